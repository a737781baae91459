#!/usr/bin/env bash
# BrindlewickService as the background scheduler without any display: the
# service channel in the service's runtime folder, read and commanded by an
# independent client; a client of another user refused; a second scheduler that cannot
# serve the channel gives up after four attempts and ends.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scratch.bash"
client="$(dirname "${BASH_SOURCE[0]}")/service_client.py"
sock="$TALLOWMERE_HOME/runtime/service/Tallowmere.InterProcessCommunicationFile"
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"
# Due in an hour: the scheduler runs and waits for it.
due=$(python3 -c 'import time; t = time.time() + 3600; print(repr((t + time.localtime(t).tm_gmtoff) / 86400 + 25569))')
save Scheduled=1 RepeatSchedule=0 NextRun="$due" ScheduleStart="$due"

"$BRINDLEWICK_SERVICE" /TIMERASAPP "/INI=$ini" >"$dir/out" 2>"$dir/err" &
pid=$!
for _ in $(seq 1 100); do [ -S "$sock" ] && break; sleep 0.1; done
[ -S "$sock" ] || fail "no socket: $(cat "$dir/err")"
[ "$(stat -c %a "$sock")" = 600 ] || fail "socket mode $(stat -c %a "$sock")"
sleep 2

# The record comes at once; the scheduler was started a second after the
# start and waits for the profile.
python3 "$client" "$sock" --wait 2 --frames 1 >"$dir/c1"
grep -q '^record size=2932 state=3 scheduler_on=1 ' "$dir/c1" || fail "no record: $(cat "$dir/c1")"
grep -q 'Nächster Profilstart' "$dir/c1" || fail "no next start: $(cat "$dir/c1")"
python3 "$client" "$sock" --send 8 --wait 2 --frames 3 >"$dir/c2"
grep -q '^table size=1049 rows=1$' "$dir/c2" || fail "no table: $(cat "$dir/c2")"
grep -q '^record size=2932 state=3 ' "$dir/c2" || fail "no state after the table: $(cat "$dir/c2")"

# Stopped and started again by command (the stopped scheduler polls every
# 2.5 seconds).
python3 "$client" "$sock" --send 2 --wait 2 >"$dir/c4"
grep -q '^record size=2932 state=0 scheduler_on=0 ' "$dir/c4" || fail "stop: $(cat "$dir/c4")"
python3 "$client" "$sock" --send 3 --wait 4 >"$dir/c5"
# (The start sends the table, which drops the queued "started" record.)
grep -q '^table size=1049 rows=1$' "$dir/c5" || fail "start: $(cat "$dir/c5")"
grep -q '^record size=2932 state=3 scheduler_on=1 ' "$dir/c5" || fail "start: $(cat "$dir/c5")"

# A second scheduler cannot serve the channel: four attempts, then it ends.
set +e
timeout 30 "$BRINDLEWICK_SERVICE" /TIMERASAPP /NOSTART "/INI=$ini" >"$dir/out2" 2>"$dir/err2"
rc=$?
set -e
[ $rc -eq 1 ] || fail "second instance: exit $rc $(cat "$dir/err2")"
grep -q 'given up opening pipe: Tallowmere.InterProcessCommunicationFile' "$dir/err2" || fail "$(cat "$dir/err2")"
kill -0 $pid || fail "the first instance ended"

# A client of another user: the socket and its folders are opened up on
# purpose, so only the check of the peer's user can refuse it.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    d=$(dirname "$sock")
    while [ "$d" != / ]; do chmod o+x "$d"; d=$(dirname "$d"); done
    chmod 0666 "$sock"
    # The script and an interpreter that the other user can reach.
    py=python3
    [ ! -x /usr/bin/python3 ] || py=/usr/bin/python3
    cp "$client" "$dir/client.py"
    chmod 0711 "$dir"
    chmod 0644 "$dir/client.py"
    setpriv --reuid=65534 --regid=65534 --clear-groups "$py" "$dir/client.py" "$sock" --send 2 --wait 2 \
        >"$dir/c3" 2>&1 || true
    grep -q '^record' "$dir/c3" && fail "a client of uid 65534 got a record: $(cat "$dir/c3")"
    grep -q '^closed' "$dir/c3" || fail "uid 65534 not refused: $(cat "$dir/c3")"
    grep -q "refused a connection of user 65534" "$TALLOWMERE_HOME/state/ERRORS.LOG" ||
        fail "no log line: $(cat "$TALLOWMERE_HOME/state/ERRORS.LOG" 2>/dev/null)"
    chmod 0600 "$sock"
fi

kill -TERM $pid
set +e
wait $pid
rc=$?
set -e
pid=""
[ $rc -eq 0 ] || fail "exit after SIGTERM: $rc $(cat "$dir/err")"
[ ! -e "$sock" ] || fail "socket left behind"
echo OK
