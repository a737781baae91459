#!/usr/bin/env bash
# BrindlewickService and its window: the program links no window library;
# it loads its window module only as an ordinary application on a display
# (offscreen here), never without one, and a missing module costs the
# window, not the work. Nothing ever goes to stdout.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scratch.bash"
module="$(dirname "$BRINDLEWICK_SERVICE")/BrindlewickService-windows.so"
sock="$TALLOWMERE_HOME/runtime/service/Tallowmere.InterProcessCommunicationFile"

[ -f "$module" ] || fail "no window module beside the program"
readelf -d "$BRINDLEWICK_SERVICE" >"$dir/needed"
! grep -q 'NEEDED.*\(Widgets\|Gui\)' "$dir/needed" || fail "the program links a window library: $(cat "$dir/needed")"
! ldd "$BRINDLEWICK_SERVICE" | grep -q 'Widgets' || fail "ldd: the program needs Qt Widgets"
readelf -d "$module" | grep -q 'NEEDED.*libQt6Widgets' || fail "the module does not link Qt Widgets"

# scheduler NAME [VAR=VALUE...]: the background scheduler (not started) in
# that environment until its channel is served; its memory map goes to
# $dir/maps.NAME, then SIGTERM ends it with 0.
scheduler() {
    local name=$1 rc=0
    shift
    rm -f "$sock"
    env "$@" "$BRINDLEWICK_SERVICE" /TIMERASAPP /NOSTART "/INI=$ini" >"$dir/out" 2>"$dir/err.$name" &
    pid=$!
    for _ in $(seq 1 150); do [ -S "$sock" ] && break; sleep 0.1; done
    [ -S "$sock" ] || fail "$name: no channel: $(cat "$dir/err.$name")"
    cat "/proc/$pid/maps" >"$dir/maps.$name"
    kill -TERM "$pid"
    wait "$pid" || rc=$?
    pid=""
    [ $rc -eq 0 ] || fail "$name: exit $rc after SIGTERM: $(cat "$dir/err.$name")"
    [ ! -s "$dir/out" ] || fail "$name: stdout: $(cat "$dir/out")"
}
scheduler headless
! grep -q 'Widgets\|BrindlewickService-windows' "$dir/maps.headless" || fail "loaded windows without a display"
scheduler minimal QT_QPA_PLATFORM=minimal
! grep -q 'Widgets\|BrindlewickService-windows' "$dir/maps.minimal" || fail "loaded windows on the minimal platform"
scheduler display QT_QPA_PLATFORM=offscreen
grep -q 'BrindlewickService-windows\.so' "$dir/maps.display" && grep -q 'libQt6Widgets' "$dir/maps.display" ||
    fail "no window module on a display: $(cat "$dir/err.display")"
! grep -q 'Programmfenster' "$dir/err.display" || fail "display: $(cat "$dir/err.display")"

# A profile run ends the same with the window as without it, and without
# the module (a copy of the program alone) it goes on without the window.
mkdir -p "$dir/L" "$dir/R" "$dir/alone"
printf 'eins' >"$dir/L/a.txt"
"$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" >/dev/null
cp "$BRINDLEWICK_SERVICE" "$dir/alone/"
# runner NAME PROGRAM [VAR=VALUE...]: "/RUN=Docs"; $rc holds its exit code.
runner() {
    local name=$1 program=$2
    shift 2
    set +e
    env "$@" timeout 120 "$program" "/RUN=Docs" "/INI=$ini" >"$dir/out" 2>"$dir/err.$name"
    rc=$?
    set -e
    [ ! -s "$dir/out" ] || fail "$name: stdout: $(cat "$dir/out")"
}
runner headless "$BRINDLEWICK_SERVICE"
headless=$rc
[ -n "$("$TMXPROBE" setting get --ini "$ini" Reports rep_Docs)" ] || fail "headless: no result"
"$TMXPROBE" setting del --ini "$ini" Reports rep_Docs >/dev/null
runner window "$BRINDLEWICK_SERVICE" QT_QPA_PLATFORM=offscreen
[ $rc -eq $headless ] || fail "with the window: exit $rc, without: $headless $(cat "$dir/err.window")"
! grep -q 'Programmfenster' "$dir/err.window" || fail "window: $(cat "$dir/err.window")"
[ -n "$("$TMXPROBE" setting get --ini "$ini" Reports rep_Docs)" ] || fail "window: no result"
"$TMXPROBE" setting del --ini "$ini" Reports rep_Docs >/dev/null
runner alone "$dir/alone/BrindlewickService" QT_QPA_PLATFORM=offscreen
[ $rc -eq $headless ] || fail "without the module: exit $rc, with it: $headless $(cat "$dir/err.alone")"
grep -q '^BrindlewickService: Das Programmfenster lässt sich nicht laden (.*); es geht ohne Fenster weiter\.$' \
    "$dir/err.alone" || fail "without the module: $(cat "$dir/err.alone")"
[ -n "$("$TMXPROBE" setting get --ini "$ini" Reports rep_Docs)" ] || fail "without the module: no result"
# A minimised worker outside thread mode would show nothing: it does not
# look for the module at all.
set +e
QT_QPA_PLATFORM=offscreen timeout 120 "$dir/alone/BrindlewickService" "/RUNX=Docs" /S /M /P "/INI=$ini" \
    >"$dir/out" 2>"$dir/err.worker"
rc=$?
set -e
[ $rc -eq $headless ] || fail "minimised worker: exit $rc $(cat "$dir/err.worker")"
! grep -q 'Programmfenster' "$dir/err.worker" || fail "minimised worker: $(cat "$dir/err.worker")"
echo OK
