# Sourced by the shell checks: fail, a scratch folder $dir with the INI file
# $ini in it, removed at the end together with the process $pid if one is
# still running, and no display.
fail() { echo "FAIL: $*" >&2; exit 1; }
dir=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill -KILL $pid 2>/dev/null || true; rm -rf "$dir"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
ini="$dir/s.ini"
# await_tcp PORT: waits up to 10 s until something listens on PORT of
# 127.0.0.1.
await_tcp() {
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
