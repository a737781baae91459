#!/usr/bin/env bash
# BrindlewickService /TIMERASAPP runs a due profile while an independent
# client watches the whole run: between "running" and "finished" the client
# gets the run's progress (state 7, a few records a second at most, the
# bytes among them) and both of its waits (state 8): the one before the list
# is built again and the one for a file another process holds. A profile
# whose account cannot be taken ends with state 9 and the reason, which its
# run log holds too; so does the same run in a worker process and in a run
# thread of one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
here="$(dirname "${BASH_SOURCE[0]}")"
client="$here/service_client.py"
sock="$TALLOWMERE_HOME/runtime/service/Tallowmere.InterProcessCommunicationFile"
source "$here/three_files.bash"

# A day as the scheduler counts it: local time in days since 1899-12-30.
at() { python3 -c 'import sys, time; t = time.time() + float(sys.argv[1]); print(repr((t + time.localtime(t).tm_gmtoff) / 86400 + 25569))' "$1"; }
# Waits up to $2 seconds for a line matching $1 in the client's output $3.
await() {
    for _ in $(seq 1 $(($2 * 10))); do grep -q -- "$1" "$3" && return 0; sleep 0.1; done
    fail "no \"$1\" within $2 s: $(cat "$3")"
}

# Enough to copy that the run takes a moment, and bytes to count.
for i in $(seq 1 1500); do printf 'Datei %d' "$i" >"$dir/L/f$i.txt"; done
head -c 8388608 /dev/urandom >"$dir/L/gross.bin"
due=$(at 0)
save Scheduled=1 RepeatSchedule=0 NextRun="$due" ScheduleStart="$due" RetryBuildingFileList=1 RetryAfterSeconds=10 \
    WaitForFileAccess=1 WaitMinutes=2
# A profile far ahead keeps the scheduler running after the first run.
mkdir -p "$dir/OL" "$dir/OR"
later=$(at 86400)
"$TMXPROBE" profile save --ini "$ini" Later LeftPath="$dir/OL" RightPath="$dir/OR" Scheduled=1 \
    NextRun="$later" ScheduleStart="$later" >/dev/null
# The left side is away when the run begins: the list waits and tries again.
mv "$dir/L" "$dir/L.away"

# The client starts the scheduler: it sees the due run from its start.
"$BRINDLEWICK_SERVICE" /TIMERASAPP /NOSTART "/INI=$ini" >"$dir/out" 2>"$dir/err" &
pid=$!
for _ in $(seq 1 100); do [ -S "$sock" ] && break; sleep 0.1; done
[ -S "$sock" ] || fail "no socket: $(cat "$dir/err")"
began=$(date +%s.%N)
python3 "$client" "$sock" --send 3 --wait 120 --until-state 5 >"$dir/c" &
cpid=$!

await 'state=8 .*text1=Warte auf Zugriff text2=$' 30 "$dir/c"
# It is back for the next try, with a file that another process holds
# until the run has waited for it.
mv "$dir/L.away" "$dir/L"
python3 - "$dir/L/a.txt" "$dir/release" >"$dir/lock" <<'EOF' &
import fcntl, os, struct, sys, time
# The marks by which our own processes deny others reading and writing.
fd = os.open(sys.argv[1], os.O_RDONLY)
for mark in (2, 3):
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhxxxxqqixxxx", fcntl.F_RDLCK, 0, 0x7FFFFFFF00000000 + mark, 1, 0))
print("locked", flush=True)
for _ in range(1200):
    if os.path.exists(sys.argv[2]):
        break
    time.sleep(0.1)
EOF
lpid=$!
await '^locked$' 10 "$dir/lock"
await 'state=8 .*text1=Warte auf Dateizugriff text2=$' 60 "$dir/c"
touch "$dir/release"
wait $lpid
wait $cpid
ended=$(date +%s.%N)

# Everything of the run lies between its start and its end.
run=$(sed -n '/state=3 .*text1=Docs text2=$/,/state=5 /p' "$dir/c")
[ -n "$run" ] || fail "no run seen: $(cat "$dir/c")"
grep -q 'state=5 .*text2=Profilausführung abgeschlossen\.$' <<<"$run" || fail "no end: $(cat "$dir/c")"
progress=$(grep -c '^record size=2932 state=7 ' <<<"$run" || true)
[ "$progress" -ge 3 ] || fail "progress records: $progress: $(cat "$dir/c")"
grep -q 'state=7 .*text1=Fehler - warte auf Neuversuch text2=' <<<"$run" || fail "no retry status: $run"
grep -Eq 'state=7 .* count=[1-9][0-9]* total=[1-9][0-9]* step=0 .*text1= text2=$' <<<"$run" ||
    fail "no byte progress: $run"
grep -q 'state=8 .*text1=Warte auf Zugriff text2=$' <<<"$run" || fail "retry wait: $run"
grep -q 'state=8 .*text1=Warte auf Dateizugriff text2=$' <<<"$run" || fail "access wait: $run"
# Never a flood: about four a second at most, however many files and blocks.
limit=$(python3 -c "import sys; print(int((float(sys.argv[2]) - float(sys.argv[1])) * 5) + 5)" "$began" "$ended")
[ "$progress" -le "$limit" ] || fail "$progress progress records in $(cat "$dir/c" | wc -l) lines, limit $limit"
diff -r "$dir/L" "$dir/R" || fail "trees differ"

# A profile of an account that does not exist: the run fails, and the
# clients and the run log say why.
due=$(at 3)
save Scheduled=1 RepeatSchedule=0 NextRun="$due" ScheduleStart="$due" RunAsUser=tmxkeinkonto
python3 "$client" "$sock" --send 10 --wait 60 --until-state 5 >"$dir/c2"
grep -q '^record size=2932 state=9 .*text1= text2=tmxkeinkonto: .' "$dir/c2" || fail "no state 9: $(cat "$dir/c2")"
log=$(grep -rl "Fehler beim Anmelden als Benutzer tmxkeinkonto" "$TALLOWMERE_HOME/state" || true)
[ -n "$log" ] || fail "no run log with the log-on failure"
stop_service

# The same run in a worker process, and in a run thread of one: the clients
# learn it from the scheduler all the same.
"$TMXPROBE" setting set --ini "$ini" Main SeparateProcesses 1
for threads in 0 2; do
    "$TMXPROBE" setting set --ini "$ini" Main MaxThreadsPerProcess $threads
    due=$(at 0)
    save Scheduled=1 RepeatSchedule=0 NextRun="$due" ScheduleStart="$due" RunAsUser=tmxkeinkonto
    "$BRINDLEWICK_SERVICE" /TIMERASAPP /NOSTART "/INI=$ini" >"$dir/out" 2>"$dir/err" &
    pid=$!
    for _ in $(seq 1 100); do [ -S "$sock" ] && break; sleep 0.1; done
    python3 "$client" "$sock" --send 3 --wait 60 --until-state 9 >"$dir/c3"
    grep -q '^record size=2932 state=9 .*text1= text2=tmxkeinkonto: .' "$dir/c3" ||
        fail "worker ($threads threads): no state 9: $(cat "$dir/c3") $(cat "$dir/err")"
    stop_service
    # A thread-mode worker ends by itself once it has been idle a while.
    for _ in $(seq 1 300); do pgrep -f -- "/INI=$ini" >/dev/null || break; sleep 0.1; done
done
echo OK
