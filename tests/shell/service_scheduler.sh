#!/usr/bin/env bash
# BrindlewickService /TIMERASAPP runs a profile that is due 20 seconds after
# the start, with no display; an independent client watches it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
client="$(dirname "${BASH_SOURCE[0]}")/service_client.py"
sock="$TALLOWMERE_HOME/runtime/service/Tallowmere.InterProcessCommunicationFile"
rep() { "$TMXPROBE" setting get --ini "$ini" Reports "rep_$1"; }
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"

"$TMXPROBE" setting set --ini "$ini" Main TimerLogFile "$dir/timer.log"
# Local time as days since 1899-12-30. The due time is taken after the other
# set-up: on a loaded machine each probe start can take seconds, and a profile
# already due when the service starts would run before the first look at it.
due=$(python3 -c 'import time; t = time.time() + 30; print(repr((t + time.localtime(t).tm_gmtoff) / 86400 + 25569))')
save Scheduled=1 RepeatSchedule=0 NextRun="$due" ScheduleStart="$due"

"$BRINDLEWICK_SERVICE" /TIMERASAPP "/INI=$ini" >"$dir/out" 2>"$dir/err" &
pid=$!
for _ in $(seq 1 100); do [ -S "$sock" ] && break; sleep 0.1; done
[ -S "$sock" ] || fail "no socket: $(cat "$dir/err")"
sleep 2
python3 "$client" "$sock" --wait 2 --frames 1 >"$dir/c1"
grep -q '^record size=2932 state=[0-9]* scheduler_on=1 ' "$dir/c1" || fail "record: $(cat "$dir/c1")"
python3 "$client" "$sock" --send 8 --wait 2 --frames 2 >"$dir/c2"
grep -q '^table size=1049 rows=1$' "$dir/c2" || fail "table: $(cat "$dir/c2")"

for _ in $(seq 1 90); do
    [ -n "$(rep Docs)" ] && break
    sleep 1
done
[ -n "$(rep Docs)" ] || fail "no run: $(cat "$dir/err") $(cat "$dir/timer.log" 2>/dev/null)"
diff -r "$dir/L" "$dir/R" || fail "trees differ"
grep -q ' Running Docs' "$dir/timer.log" || fail "timer log: $(cat "$dir/timer.log")"
# Not scheduled any more: it ran once (the schedule is stored just after
# the result). The listing goes to a file first: grep -q would end the pipe
# early, and pipefail would count that as a failure.
for _ in $(seq 1 20); do
    "$TMXPROBE" profile load --ini "$ini" Docs >"$dir/profile"
    grep -q '^Scheduled=0$' "$dir/profile" && break
    sleep 0.5
done
grep -q '^Scheduled=0$' "$dir/profile" || fail "still scheduled"
stop_service
echo OK
