#!/usr/bin/env bash
# The service as another account, end to end on a machine without systemd:
# root registers it for tmxsvc, the built-in manager starts it in a session
# of its own with no terminal as tmxsvc, with tmxsvc's own settings; its
# scheduler runs the due profile "Docs" in a worker process of tmxsvc; a
# client of tmxsvc gets the service's record and one of uid 65534 is
# refused; pause and continue; a stop during a copy ends in time and leaves
# the profile's reference database readable; uninstall leaves no process,
# socket or record behind. Needs root (exit 77 otherwise).
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root (useradd, a service of another account)"; exit 77; }
command -v useradd >/dev/null && command -v runuser >/dev/null || { echo "SKIP: useradd or runuser missing"; exit 77; }
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM NOTIFY_SOCKET
export TMX_SERVICE_SYSTEMD=0
account=tmxsvc
created=0
dir=$(mktemp -d)
pid=
cleanup() {
    [ -z "$pid" ] || kill -KILL -- "-$pid" 2>/dev/null || true
    rm -rf "$dir"
    if [ "$created" = 1 ]; then userdel -r "$account" 2>/dev/null || true; fi
}
trap cleanup EXIT
if ! id "$account" >/dev/null 2>&1; then
    useradd -m "$account"
    created=1
fi
source "$(dirname "${BASH_SOURCE[0]}")/service_account.bash"
name=Brindlewick_Service
record="$home/machine/services/$name.state"

# The account's own settings.
as_account "$bin/tmxprobe" setting set --registry Main TimerLogFile "$home/state/timer.log"
as_account "$bin/tmxprobe" setting set --registry Main MaxThreadsPerProcess 1
as_account "$bin/tmxprobe" setting set --registry Main SeparateProcesses 2
# "Docs": both ways with its reference database, due 20 s from now and
# every minute after that.
trees="$dir/trees"
mkdir -p "$trees/L/A" "$trees/R"
printf 'eins' >"$trees/L/a.txt"
printf 'zwei' >"$trees/L/A/b.txt"
chown -R "$account:" "$trees"
due_in() { python3 -c 'import sys, time; t = time.time() + float(sys.argv[1]); print(repr((t + time.localtime(t).tm_gmtoff) / 86400 + 25569))' "$1"; }
save_docs() {
    as_account "$bin/tmxprobe" profile save --registry Docs LeftPath="$trees/L" RightPath="$trees/R" LeftToRight=1 \
        RightToLeft=1 SmartTracking=1 IncludeSubfolders=1 UnattendedSpecialWarnings=0 Scheduled=1 RepeatSchedule=1 \
        RepeatMinutes=1 NextRun="$1" ScheduleStart="$1" >/dev/null
}
save_docs "$(due_in 20)"

out=$("$bin/BrindlewickService" /INSTALL "/USER=$account" /SILENT 2>&1) || fail "install: $out"
[ -z "$out" ] || fail "install said: $out"
[ -f "$record" ] || fail "no record"

# Started from a shell that ends at once.
bash -c "\"$bin/tmxprobe\" service start $name" || fail "start"
pid=$(sed -n 's/^Pid=//p' "$record")
sleep 1
read -r user sid tty < <(ps -o user=,sid=,tty= -p "$pid")
[ "$user" = "$account" ] && [ "$sid" = "$pid" ] && [ "$tty" = "?" ] || fail "ps: $user $sid $tty"
[ "$(stat -c '%U %a' "$home/runtime")" = "$account 700" ] || fail "runtime folder: $(stat -c '%U %a' "$home/runtime")"
grep -q "The service is logged on as" "$home/state/timer.log" 2>/dev/null && fail "no account was configured to log on"

sock="$home/runtime/service/Tallowmere.InterProcessCommunicationFile"
client() { as_account python3 "$bin/service_client.py" "$sock" "$@"; }
rep() { as_account "$bin/tmxprobe" setting get --registry Reports rep_Docs; }
# wait_worker TRIES: $worker := the account's worker running "Docs", looked
# for every 0.1 s up to TRIES times (empty when none came).
wait_worker() {
    worker=""
    for _ in $(seq 1 "$1"); do
        worker=$(pgrep -u "$account" -f -- "/RUNX=Docs /S /M /P" || true)
        [ -n "$worker" ] && return
        sleep 0.1
    done
}

# The scheduler hands "Docs" to a worker of the account.
wait_worker 400
[ -n "$worker" ] || fail "no worker within 40 s: $(cat "$home/state/timer.log" 2>/dev/null)"
# The worker's arguments, read again for a moment: a process caught while
# it starts may show another command line for an instant.
want="$bin/BrindlewickService /RUNX=Docs /S /M /P "
for _ in $(seq 1 20); do
    args=$(tr '\0' ' ' <"/proc/${worker%%$'\n'*}/cmdline" 2>/dev/null || true)
    [ "$args" = "$want" ] && break
    sleep 0.1
done
[ "$args" = "$want" ] || fail "worker $worker: $(od -c "/proc/${worker%%$'\n'*}/cmdline" 2>&1 | head -5)"
for _ in $(seq 1 60); do
    [ -n "$(rep)" ] && diff -r "$trees/L" "$trees/R" >/dev/null && break
    sleep 0.5
done
[ -n "$(rep)" ] || fail "no result: $(cat "$home/state/timer.log" 2>/dev/null)"
diff -r "$trees/L" "$trees/R" || fail "trees differ"
db="$home/data/Database/Docs.syncdb"
records=$(as_account "$bin/tmxprobe" db store "$db" | sed -n 's/^records //p')
[ -n "$records" ] && [ "$records" -gt 0 ] || fail "no reference database: $db"

# The record as the account's client gets it; another account gets nothing.
out=$(client --wait 2 --frames 1)
grep -q '^record size=2932 state=[0-9]* scheduler_on=1 ' <<<"$out" || fail "record: $out"
out=$(setpriv --reuid 65534 --regid 65534 --clear-groups env PATH=/usr/bin:/bin python3 "$bin/service_client.py" \
    "$sock" --wait 1 --frames 1 2>&1 || true)
grep -q '^connect failed: .*Permission denied' <<<"$out" || fail "uid 65534: $out"

"$bin/tmxprobe" service pause "$name"
sleep 0.5
[ "$("$bin/tmxprobe" service query "$name")" = PAUSED ] && kill -0 "$pid" || fail "pause"
"$bin/tmxprobe" service continue "$name"
sleep 0.5
[ "$("$bin/tmxprobe" service query "$name")" = RUNNING ] && kill -0 "$pid" || fail "continue"

# A stop while the next run of "Docs" copies a large file: the worker ends
# with the service, within the stop's time, and the reference database
# still reads.
head -c 400M /dev/urandom >"$trees/L/big.bin"
chown "$account:" "$trees/L/big.bin"
wait_worker 900
[ -n "$worker" ] || fail "no second run: $(cat "$home/state/timer.log" 2>/dev/null)"
# Until the copy has written something (hidden files included).
for _ in $(seq 1 600); do
    [ "$(du -sb "$trees/R" | cut -f1)" -gt 1000000 ] && break
    kill -0 "$worker" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$worker" 2>/dev/null || echo "note: the copy ended before the stop"
started=$(date +%s)
"$bin/tmxprobe" service stop "$name" || fail "stop"
took=$(($(date +%s) - started))
[ "$took" -le 30 ] || fail "stop took $took s"
echo "stop during the copy: $took s, $(du -sb "$trees/R" | cut -f1) bytes below R"
after=$(as_account "$bin/tmxprobe" db store "$db" | sed -n 's/^records //p')
[ -n "$after" ] && [ "$after" -ge "$records" ] || fail "reference database after the stop: '$after' (was $records)"
out=$("$bin/BrindlewickService" /UNINSTALL /SILENT 2>&1) || fail "uninstall: $out"
[ -z "$out" ] || fail "uninstall said: $out"
pid=
[ ! -e "$record" ] || fail "record left behind"
# PID 1 here may not reap: zombies have ended.
! pgrep -r R,S,D,T,t,I -u "$account" >/dev/null || fail "processes of $account left: $(pgrep -a -u "$account")"
[ -z "$(find "$home" -type s)" ] || fail "sockets left: $(find "$home" -type s)"
grep -q 'Releasing MainForm from within Timer' "$home/state/timer.log" || fail "timer log: $(cat "$home/state/timer.log" 2>/dev/null)"
echo OK
