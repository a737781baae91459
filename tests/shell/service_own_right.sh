#!/usr/bin/env bash
# The service as an account runs profiles only while that account holds the
# right to run as a service. "/INSTALL /USER=" records the right where the
# account itself can read it. Without it the service still starts, reports
# the refused log-on (the account and error 1385 in the timer log, scheduler
# state 9 to its clients, the problem mail in the error log) and runs no
# profile, not even when a client asks it to start its scheduler; with the
# right given back, its next start runs the due profile. Needs root (exit 77
# otherwise).
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root (useradd, a service of another account)"; exit 77; }
command -v useradd >/dev/null && command -v runuser >/dev/null || { echo "SKIP: useradd or runuser missing"; exit 77; }
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM NOTIFY_SOCKET
export TMX_SERVICE_SYSTEMD=0
account=tmxdienst
if id "$account" >/dev/null 2>&1; then echo "SKIP: the account $account exists already"; exit 77; fi
dir=$(mktemp -d)
name=Brindlewick_Service
cleanup() {
    "$dir/bin/tmxprobe" service stop "$name" >/dev/null 2>&1 || true
    pkill -KILL -u "$account" 2>/dev/null || true
    userdel "$account" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
# Checks that run at the same time may hold the account files' lock.
for try in 1 2 3 4 5 6 7 8 9 10; do
    useradd -M -d /nonexistent -s /usr/sbin/nologin -U "$account" 2>"$dir/useradd.err" && break
    [ $try -lt 10 ] || fail "useradd: $(cat "$dir/useradd.err")"
    sleep 1
done
source "$(dirname "${BASH_SOURCE[0]}")/service_account.bash"

timer_log="$home/state/timer.log"
as_account "$bin/tmxprobe" setting set --registry Main TimerLogFile "$timer_log"
as_account "$bin/tmxprobe" setting set --registry Main SeparateProcesses 0
trees="$dir/trees"
mkdir -p "$trees/L" "$trees/R"
printf 'eins' >"$trees/L/a.txt"
chown -R "$account:" "$trees"
due_in() { python3 -c 'import sys, time; t = time.time() + float(sys.argv[1]); print(repr((t + time.localtime(t).tm_gmtoff) / 86400 + 25569))' "$1"; }
as_account "$bin/tmxprobe" profile save --registry Docs LeftPath="$trees/L" RightPath="$trees/R" LeftToRight=1 \
    IncludeSubfolders=1 UnattendedSpecialWarnings=0 Scheduled=1 RepeatSchedule=1 RepeatMinutes=1 \
    NextRun="$(due_in 2)" ScheduleStart="$(due_in 2)" >/dev/null
rep() { as_account "$bin/tmxprobe" setting get --registry Reports rep_Docs; }

out=$("$bin/BrindlewickService" /INSTALL "/USER=$account" /SILENT 2>&1) || fail "install: $out"
as_account "$bin/tmxprobe" accountright has "$account" || fail "the account cannot see the right the install gave it"
"$bin/tmxprobe" accountright remove "$account"
as_account "$bin/tmxprobe" accountright has "$account" && fail "the right is still seen after its removal"

sock="$home/runtime/service/Tallowmere.InterProcessCommunicationFile"
client() { as_account python3 "$bin/service_client.py" "$sock" "$@"; }
"$bin/tmxprobe" service start "$name" || fail "start without the right"
for _ in $(seq 100); do [ -S "$sock" ] && break; sleep 0.1; done
refused="$account: Anmeldefehler: Dem Benutzer wurde der angeforderte Anmeldetyp auf diesem Computer nicht erteilt."
out=$(client --wait 3 --frames 1)
grep -qF "state=9 " <<<"$out" && grep -qF "text2=$refused" <<<"$out" || fail "record: $out"
# A client's "start the scheduler" is refused the same way.
refusals() { tr -d '\r' <"$timer_log" | grep -c "Scheduler not started: $refused" || true; }
before=$(refusals)
client --send 3 --wait 2 >/dev/null
for _ in $(seq 50); do [ "$(refusals)" -gt "$before" ] && break; sleep 0.1; done
[ "$(refusals)" -gt "$before" ] || fail "a start request: $(cat "$timer_log")"
# Well past the profile's time.
sleep 6
tr -d '\r' <"$timer_log" | grep -qF "$refused" || fail "timer log: $(cat "$timer_log")"
tr -d '\r' <"$timer_log" | grep -q "Starting Scheduler" && fail "the scheduler started: $(cat "$timer_log")"
grep -qF "Brindlewick Service Problem: $refused" "$home/state/ERRORS.LOG" ||
    fail "problem mail: $(cat "$home/state/ERRORS.LOG" 2>/dev/null)"
# That problem is all the error log says: nothing of settings it could not read.
! grep -q "ReadSetting:" "$home/state/ERRORS.LOG" || fail "error log: $(cat "$home/state/ERRORS.LOG")"
[ -z "$(rep)" ] && [ -z "$(ls "$trees/R")" ] || fail "a profile ran without the right: $(rep) $(ls "$trees/R")"
"$bin/tmxprobe" service stop "$name" || fail "stop"

"$bin/tmxprobe" accountright add "$account"
"$bin/tmxprobe" service start "$name" || fail "start with the right"
for _ in $(seq 300); do [ -n "$(rep)" ] && break; sleep 0.1; done
[ "$(rep)" = "1 kopiert" ] && [ "$(cat "$trees/R/a.txt")" = eins ] ||
    fail "with the right: rep_Docs '$(rep)' $(cat "$timer_log")"
"$bin/tmxprobe" service stop "$name" || fail "stop"
out=$("$bin/BrindlewickService" /UNINSTALL /SILENT 2>&1) || fail "uninstall: $out"
echo OK
