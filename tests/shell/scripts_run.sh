#!/usr/bin/env bash
# A new user's first step: scripts/run without arguments syncs the shipped
# example into an empty folder and exits with the run's code (here with the
# program already built).
set -euo pipefail
if [ "${TMX_ENGINE_EXECUTE:-0}" = 0 ]; then
    echo "SKIP: the engine's run driver (Execute) is not in this build (TMX_ENGINE_EXECUTE=OFF)"
    exit 77
fi
fail() { echo "FAIL: $*" >&2; exit 1; }
# The example runs without a display: nobody is there to answer a window.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
out="$tmp/out"
trap 'rm -rf "$tmp"' EXIT
TMPDIR=$tmp TMX_RUN_PROGRAM=$TALLOWMERE_DE "$root/scripts/run" >"$out" 2>&1 || fail "exit $?: $(cat "$out")"
work=$(sed -n 's/^Ordner: \([^ ]*\) .*/\1/p' "$out")
[ -d "$work" ] || fail "no folder named: $(cat "$out")"
diff -r "$root/scripts/example/Beispiel" "$work/Ziel" || fail "example not synced"
grep -q '^Ergebnis: 3 kopiert' "$out" || fail "result: $(cat "$out")"
echo OK
