# Sourced by the shell checks: fail, a scratch folder $dir with the INI file
# $ini in it, removed at the end together with the process $pid if one is
# still running, and no display.
fail() { echo "FAIL: $*" >&2; exit 1; }
dir=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill -KILL $pid 2>/dev/null || true; rm -rf "$dir"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
ini="$dir/s.ini"
