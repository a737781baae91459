# Shared set-up of scripts/run and scripts/test: install what is missing, then configure.
set -euo pipefail

TMX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the build and the tests need.
TMX_PACKAGES=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-translations-l10n libgtest-dev libgmock-dev
    zlib1g-dev libssl-dev openssl
    libblkid-dev dosfstools
    libacl1-dev acl
    libzip-dev zip unzip
    libssh-dev openssh-server openssh-client
    libcurl4-openssl-dev apache2 apache2-utils nginx rclone tinyproxy
    e2fsprogs samba samba-common-bin
    rsync time unison
    s3cmd
    proftpd-basic proftpd-mod-proxy python3-pyftpdlib python3-openssl libwrap0 lftp
    python3-aiosmtpd python3-dbusmock
    xvfb xauth fonts-liberation2 poppler-utils
    openbox trayer
    dbus-x11 at-spi2-core python3-pyatspi python3-pil x11-apps xdotool
)

tmx_install_packages() {
    local missing=()
    local p
    for p in "${TMX_PACKAGES[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing missing packages: ${missing[*]}"
        local sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        "${sudo[@]}" apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
    fi
    tmx_unpack_vsftpd
}

# vsftpd conflicts with proftpd as a package: the FTP tests run it unpacked
# from build/servers/vsftpd (its libraries come with the packages above).
tmx_unpack_vsftpd() {
    local dir="$TMX_ROOT/build/servers/vsftpd"
    [ -x "$dir/usr/sbin/vsftpd" ] && return 0
    local tmp
    tmp=$(mktemp -d)
    chmod 755 "$tmp"
    (cd "$tmp" && apt-get download vsftpd >/dev/null) &&
        mkdir -p "$dir" && dpkg-deb -x "$tmp"/vsftpd_*.deb "$dir"
    local rc=$?
    rm -rf "$tmp"
    return $rc
}

# tmx_desktop_run COMMAND...: runs COMMAND on a virtual screen (1280x1024,
# 96 dpi) with a window manager and a notification area, so that windows get
# frames and the tray icon, its menu and its balloons have somewhere to show.
tmx_desktop_run() {
    local tmp display xvfb wm tray rc=0
    tmp=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$tmp" >/dev/null 2>&1 &
    xvfb=$!
    local tries=0
    while [ ! -s "$tmp" ] && [ $tries -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    display=":$(tr -d '[:space:]' <"$tmp")"
    rm -f "$tmp"
    if [ "$display" = ":" ]; then
        kill "$xvfb" 2>/dev/null || true
        echo "Xvfb did not start" >&2
        return 1
    fi
    DISPLAY=$display openbox >/dev/null 2>&1 &
    wm=$!
    DISPLAY=$display trayer --edge bottom --align right --widthtype request --height 28 \
        --SetDockType true --transparent false >/dev/null 2>&1 &
    tray=$!
    # The notification area is claimed a moment after trayer starts.
    sleep 1
    DISPLAY=$display QT_QPA_PLATFORM=xcb "$@" || rc=$?
    kill "$tray" "$wm" "$xvfb" 2>/dev/null || true
    wait "$tray" "$wm" "$xvfb" 2>/dev/null || true
    return $rc
}

tmx_jobs() {
    nproc 2>/dev/null || echo 2
}

# tmx_build DIR BUILD_TYPE [extra cmake args...]
tmx_build() {
    local dir=$1 type=$2
    shift 2
    cmake -S "$TMX_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
    cmake --build "$dir" -j "$(tmx_jobs)"
}
