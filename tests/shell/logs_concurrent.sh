#!/bin/bash
# The schedule as the scheduler sees it, and the program-wide logs written by
# several processes at once: whole lines only, a missing folder created, and
# a file held by another writer reported in the run log.
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }
export TZ=Europe/Berlin LC_ALL=C

expect() { # output, expected line
    grep -qxF -- "$2" <<<"$1" || fail "expected '$2' in: $1"
}

# ---- Schedule ----
win="UseTimeWindow=1 TimeWindowStart=22:00 TimeWindowEnd=06:00"
# shellcheck disable=SC2086
for t in 2024-03-04T23:00 2024-03-04T05:00 2024-03-04T21:59:40; do
    out=$("$TMXPROBE" schedule --now "$t" $win) || fail "schedule at $t"
    expect "$out" allowed=1
done
# shellcheck disable=SC2086
out=$("$TMXPROBE" schedule --now 2024-03-04T12:00 $win) || fail "schedule at noon"
expect "$out" allowed=0
expect "$out" allowednext=2024-03-04T22:00:00
out=$("$TMXPROBE" schedule --now 2024-03-09T20:00 UseTimeWindow=1 TimeWindowStart=08:00 TimeWindowEnd=18:00 \
    IgnoreTimeWindowOnWeekends=1) || fail "weekend"
expect "$out" allowed=1

out=$("$TMXPROBE" schedule --now 2024-03-04T12:00 RepeatSeconds=30 NextRun=2024-03-04T11:00) || fail "every 30 s"
expect "$out" next=2024-03-04T12:00:02
out=$("$TMXPROBE" schedule --now 2024-03-04T10:05 RepeatDays=1 ScheduleStart=2024-01-01T10:00 \
    LastStart=2024-03-04T10:00 NextRun=2024-03-04T10:00) || fail "daily"
expect "$out" next=2024-03-05T10:00:00

missed="RepeatDays=1 Weekdays=31 SettingsChanged=2023-01-01T00:00 LastStart=2024-03-01T10:00 ScheduleStart=2024-01-01T10:00"
# shellcheck disable=SC2086
out=$("$TMXPROBE" schedule --now 2024-03-04T10:00 $missed) || fail "missed on Monday"
expect "$out" missed=0
# shellcheck disable=SC2086
out=$("$TMXPROBE" schedule --now 2024-03-05T10:00 $missed) || fail "missed on Tuesday"
expect "$out" missed=1

timer="$TALLOWMERE_HOME/timer/timer.log"
out=$("$TMXPROBE" schedule --now 2024-03-04T12:00 --timer-log "$timer" RepeatDays=30 NextRun=1942-01-04T12:00) ||
    fail "impossible schedule"
expect "$out" scheduled=0
expect "$out" next=0
grep -qF "                    FindNextProfileTime failed for Probe."$'\r' "$timer" || fail "no failure line in the timer log"
[ "$(stat -c %a "$timer")" = 600 ] || fail "timer log mode $(stat -c %a "$timer")"

# ---- Deletions log: four processes at once ----
log="$TALLOWMERE_HOME/neu/ordner/del.log"
"$TMXPROBE" logs deletion --log "$log" /erste.txt >/dev/null || fail "first deletion"
[ -f "$log" ] || fail "the log and its folder were not created"
for p in 1 2 3 4; do
    "$TMXPROBE" logs deletion --count 1000 "/p$p/datei" >"$TALLOWMERE_HOME/out$p" &
done
wait
lines=$(wc -l <"$log")
[ "$lines" = 4001 ] || fail "expected 4001 lines, got $lines"
host=$(hostname)
user=$(id -un)
bad=$(grep -cvE "^[^,]+,${host},\\\\${user},v[^,]*,/(erste\.txt|p[1-4]/datei [0-9]+)"$'\r$' "$log")
[ "$bad" = 0 ] || fail "$bad broken lines"
for p in 1 2 3 4; do
    n=$(grep -c "/p$p/datei " "$log")
    [ "$n" = 1000 ] || fail "process $p wrote $n lines"
    [ -s "$TALLOWMERE_HOME/out$p" ] && fail "process $p reported: $(cat "$TALLOWMERE_HOME/out$p")"
done

# ---- A writer that holds the file for longer than the retries last ----
# Held until the probe has given up, however long its start took: a fixed
# hold just beyond the retries was too short on a loaded machine.
flock -x "$log" sleep 120 &
holder=$!
# The probe must start only once the lock is held; a fixed pause was too
# short on a loaded machine.
until ! flock -n "$log" true 2>/dev/null; do sleep 0.05; done
out=$("$TMXPROBE" logs deletion /gesperrt.txt) || fail "deletion while held"
pkill -P "$holder" sleep
wait "$holder"
grep -qF "Error 32 logging the following deletion:" <<<"$out" || fail "no run-log line: $out"
grep -qF "/gesperrt.txt" <<<"$out" || fail "the run log lacks the lost line: $out"
grep -qF "/gesperrt.txt" "$log" && fail "the line was written although the file was held"

# The user tag comes from the system, not from USERNAME.
USERNAME=jemand USERDOMAIN=FIRMA "$TMXPROBE" logs deletion USERNAME=jemand /danach.txt >/dev/null || fail "after"
tail -n 1 "$log" | grep -qF ",${host},\\${user},v" || fail "user tag changed: $(tail -n 1 "$log")"
exit 0
