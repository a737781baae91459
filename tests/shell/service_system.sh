#!/usr/bin/env bash
# The service as another account, end to end on a machine without systemd:
# root registers it for tmxsvc, the built-in manager starts it in a session
# of its own with no terminal as tmxsvc, with tmxsvc's own settings; pause,
# continue, stop and uninstall leave no process, socket or record behind.
# Needs root (exit 77 otherwise).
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
chmod 755 "$dir"
bin="$dir/bin"
home="$dir/home"
mkdir -p "$bin" "$home"
# A copy of the programs the account can execute (and only root can change).
cp "$BRINDLEWICK_SERVICE" "$TMXPROBE" "$bin/"
chmod 755 "$bin" "$bin"/*
chown "$account:" "$home"
chmod 700 "$home"
export TALLOWMERE_HOME="$home"
name=Brindlewick_Service
record="$home/machine/services/$name.state"
as_account() { runuser -u "$account" -- env TALLOWMERE_HOME="$home" "$@"; }

# The account's own settings.
as_account "$bin/tmxprobe" setting set --registry Main TimerLogFile "$home/timer.log"
as_account "$bin/tmxprobe" setting set --registry Main MaxThreadsPerProcess 1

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
grep -q "The service is logged on as" "$home/timer.log" 2>/dev/null && fail "no account was configured to log on"

echo "SKIP part: the scheduled run of \"Docs\", the worker's command line and the service socket" \
    "(2,932-byte record, uid 65534 refused) need the scheduler and the worker processes"

"$bin/tmxprobe" service pause "$name"
sleep 0.5
[ "$("$bin/tmxprobe" service query "$name")" = PAUSED ] && kill -0 "$pid" || fail "pause"
"$bin/tmxprobe" service continue "$name"
sleep 0.5
[ "$("$bin/tmxprobe" service query "$name")" = RUNNING ] && kill -0 "$pid" || fail "continue"
"$bin/tmxprobe" service stop "$name" || fail "stop"
out=$("$bin/BrindlewickService" /UNINSTALL /SILENT 2>&1) || fail "uninstall: $out"
[ -z "$out" ] || fail "uninstall said: $out"
pid=
[ ! -e "$record" ] || fail "record left behind"
# PID 1 here may not reap: zombies have ended.
! pgrep -r R,S,D,T,t,I -u "$account" >/dev/null || fail "processes of $account left: $(pgrep -a -u "$account")"
[ -z "$(find "$home" -type s)" ] || fail "sockets left: $(find "$home" -type s)"
grep -q 'Releasing MainForm from within Timer' "$home/timer.log" || fail "timer log: $(cat "$home/timer.log" 2>/dev/null)"
echo OK
