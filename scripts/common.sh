# Shared set-up of scripts/run and scripts/test: install what is missing, then configure.
set -euo pipefail

TMX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the build and the tests need.
TMX_PACKAGES=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev libgtest-dev libgmock-dev
    zlib1g-dev libssl-dev openssl
    libblkid-dev dosfstools
    libacl1-dev
    libzip-dev zip unzip
    libssh-dev openssh-server openssh-client
    libcurl4-openssl-dev apache2 apache2-utils nginx rclone tinyproxy
    e2fsprogs
    rsync time unison
    s3cmd
    proftpd-basic proftpd-mod-proxy python3-pyftpdlib python3-openssl libwrap0 lftp
    xvfb xauth fonts-liberation2 poppler-utils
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
