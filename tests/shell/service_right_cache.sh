#!/usr/bin/env bash
# BrindlewickService /TIMERASAPP with "SeparateProcesses" 0 runs two
# left-to-right profiles every few seconds. "Cached" keeps its right listing
# ("Dateiliste der rechten Seite zwischenspeichern"): a file deleted on its
# right after the first run is not copied again, since the next runs are
# answered from the kept listing (their logs show its counts). "Plain" reads
# its right side every time and copies the file again.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
client="$(dirname "${BASH_SOURCE[0]}")/service_client.py"
sock="$TALLOWMERE_HOME/runtime/service/Tallowmere.InterProcessCommunicationFile"
logs="$TALLOWMERE_HOME/state/Logs"
# runs NAME: the number of run logs of a profile so far.
runs() { find "$logs" -maxdepth 1 -name "$1 - *.log" 2>/dev/null | wc -l; }
# wait_runs NAME N: until the profile has N run logs.
wait_runs() {
    for _ in $(seq 1 120); do
        [ "$(runs "$1")" -ge "$2" ] && return 0
        sleep 0.5
    done
    fail "$1 ran $(runs "$1") times, not $2: $(cat "$dir/err")"
}
lastlog() { ls -t "$logs/$1 - "*.log | head -1; }

due=$(python3 -c 'import time; t = time.time() + 8; print(repr((t + time.localtime(t).tm_gmtoff) / 86400 + 25569))')
for p in Cached Plain; do
    mkdir -p "$dir/$p/L/A" "$dir/$p/R"
    printf 'eins' >"$dir/$p/L/a.txt"
    printf 'zwei' >"$dir/$p/L/A/b.txt"
    cache=0
    [ $p = Cached ] && cache=1
    "$TMXPROBE" profile save --ini "$ini" $p LeftPath="$dir/$p/L" RightPath="$dir/$p/R" LeftToRight=1 \
        RightToLeft=0 IncludeSubfolders=1 UnattendedSpecialWarnings=0 CacheRightFileList=$cache Scheduled=1 \
        RepeatSchedule=1 RepeatSeconds=3 NextRun="$due" ScheduleStart="$due" >/dev/null
done
"$TMXPROBE" setting set --ini "$ini" Main Logging 3
"$TMXPROBE" setting set --ini "$ini" Main SeparateProcesses 0

"$BRINDLEWICK_SERVICE" /TIMERASAPP /LOGLIST "/INI=$ini" >"$dir/out" 2>"$dir/err" &
pid=$!
for _ in $(seq 1 100); do [ -S "$sock" ] && break; sleep 0.1; done
[ -S "$sock" ] || fail "no socket: $(cat "$dir/err")"

# A run's log is there from its start: the first runs are over once a
# later one has begun. Then the file goes.
wait_runs Cached 2
wait_runs Plain 2
for p in Cached Plain; do
    diff -r "$dir/$p/L" "$dir/$p/R" || fail "$p: first run"
done
seen=$(runs Cached)
rm "$dir/Cached/R/a.txt" "$dir/Plain/R/a.txt"
wait_runs Cached $((seen + 2))
wait_runs Plain $((seen + 2))
stop_service

[ ! -e "$dir/Cached/R/a.txt" ] || fail "copied again despite the kept listing"
[ -e "$dir/Plain/R/a.txt" ] || fail "not copied again without the kept listing"
# The last run of Cached saw the kept right listing (a.txt and A: 2 items),
# the last of Plain the right side as it is now, after its copy.
log=$(lastlog Cached)
grep -qE "Find Files: $dir/Cached/L/\* = 2 and $dir/Cached/R/\* = 2([^0-9]|$)" "$log" ||
    fail "Cached: $(grep -a 'Find Files' "$log")"
grep -q "Es gab nichts zu tun" "$log" || fail "Cached did something: $(cat "$log")"
echo OK
