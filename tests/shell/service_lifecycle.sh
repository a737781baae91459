#!/usr/bin/env bash
# BrindlewickService as a system service under the built-in manager (no
# systemd), as the current user: registration with and without "/SILENT",
# refused accounts and passwords, a start in a session of its own without a
# terminal, pause and continue through its control signals, a bounded stop
# that leaves the release line in the timer log, and an uninstall that
# leaves nothing behind. The unit writer runs against a fake systemctl.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
dir=$(mktemp -d)
pid=
cleanup() {
    [ -z "$pid" ] || kill -KILL -- "-$pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM NOTIFY_SOCKET
export TMX_SERVICE_SYSTEMD=0
me=$(id -un)
name=Brindlewick_Service
record="$TALLOWMERE_HOME/machine/services/$name.state"

svc() {
    set +e
    timeout 60 "$BRINDLEWICK_SERVICE" "$@" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
}
query() { "$TMXPROBE" service query "$name"; }
# A live process (PID 1 here may not reap: a zombie has ended).
# A process that ends while it is read counts as gone.
alive() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != Z ]
}
# The manager reports the stop before the process has finished exiting
# (a sanitizer build checks for leaks at exit): up to 5 seconds.
gone() {
    local i
    for i in $(seq 50); do alive "$1" || return 0; sleep 0.1; done
    return 1
}

# Without its manager the service mode says so (the switches have case).
svc /timerasapp
[ $rc -eq 1 ] && grep -q 'kein Dienst-Manager' "$dir/err" || fail "/timerasapp: $rc $(cat "$dir/err")"

# Refused registrations write nothing.
for bad in "/USER=no-such-user-tmx" "/USER=$me x" "/USER=OTHERDOMAIN\\$me" "/PASS=secret"; do
    svc /INSTALL "$bad" /SILENT
    [ $rc -eq 1 ] && [ -s "$dir/err" ] && [ ! -e "$record" ] || fail "$bad: $rc $(cat "$dir/err")"
done

svc /INSTALL "/USER=$me"
[ $rc -eq 0 ] && grep -q '^Service installed successfully$' "$dir/out" || fail "install: $rc $(cat "$dir/out" "$dir/err")"
svc /INSTALL "/USER=$me" /SILENT
[ $rc -eq 0 ] && [ ! -s "$dir/out" ] && [ ! -s "$dir/err" ] || fail "silent install: $rc $(cat "$dir/out" "$dir/err")"
[ -f "$record" ] || fail "no record"
[ "$(query)" = STOPPED ] || fail "query after install: $(query)"

# The timer log of the service's own settings.
"$TMXPROBE" setting set --registry Main TimerLogFile "$dir/timer.log"

"$TMXPROBE" service start "$name" || fail "start"
pid=$(sed -n 's/^Pid=//p' "$record")
[ -n "$pid" ] && [ "$pid" -gt 0 ] || fail "no pid in the record"
[ "$(query)" = RUNNING ] || fail "query after start: $(query)"
read -r user sid tty < <(ps -o user=,sid=,tty= -p "$pid")
[ "$user" = "$me" ] && [ "$sid" = "$pid" ] && [ "$tty" = "?" ] || fail "ps: $user $sid $tty"
tr '\0' ' ' </proc/"$pid"/cmdline | grep -q 'BrindlewickService /MANAGED' || fail "cmdline"
! "$TMXPROBE" service start "$name" 2>"$dir/err" && grep -q 'error 1056' "$dir/err" || fail "second start"

# Pause and continue reach the service, which keeps running.
"$TMXPROBE" service pause "$name"
sleep 0.5
[ "$(query)" = PAUSED ] && kill -0 "$pid" || fail "pause: $(query)"
"$TMXPROBE" service continue "$name"
sleep 0.5
[ "$(query)" = RUNNING ] && kill -0 "$pid" || fail "continue: $(query)"

start=$(date +%s)
"$TMXPROBE" service stop "$name" || fail "stop"
took=$(($(date +%s) - start))
[ "$took" -le 20 ] || fail "stop took $took s"
[ "$(query)" = STOPPED ] || fail "query after stop: $(query)"
gone "$pid" || fail "service process still there"
grep -q '^\*\*\*\*\*\*\*\*\*\* Releasing MainForm from within Timer \*\*\*\*\*\*\*\*\*\*' "$dir/timer.log" ||
    fail "timer log: $(cat "$dir/timer.log" 2>/dev/null)"

svc /UNINSTALL /SILENT
[ $rc -eq 0 ] && [ ! -s "$dir/out" ] && [ ! -s "$dir/err" ] || fail "uninstall: $rc $(cat "$dir/out" "$dir/err")"
[ ! -e "$record" ] || fail "record left behind"
! pgrep -r R,S,D,T,t,I -s "$pid" >/dev/null || fail "processes of the service's session left"
pid=

# The unit writer, with systemd faked: argument lists, not a shell line.
mkdir -p "$dir/fake" "$dir/units"
cat >"$dir/fake/systemctl" <<FAKE
#!/bin/sh
for a in "\$@"; do printf '[%s]' "\$a" >>"$dir/calls"; done
echo >>"$dir/calls"
FAKE
chmod 755 "$dir/fake/systemctl"
export TMX_SERVICE_SYSTEMD=1 TMX_SERVICE_UNIT_DIR="$dir/units" PATH="$dir/fake:$PATH"
svc /INSTALL "/USER=no-such-user-tmx" /SILENT
[ $rc -eq 1 ] && [ ! -e "$dir/calls" ] && [ -z "$(ls "$dir/units")" ] || fail "systemd: unknown user"
svc /INSTALL "/USER=$me" /SILENT
[ $rc -eq 0 ] && [ ! -s "$dir/out" ] || fail "systemd install: $rc $(cat "$dir/err")"
unit="$dir/units/$name.service"
grep -qx "User=$me" "$unit" && grep -qx 'Type=notify' "$unit" && grep -qx 'KillMode=control-group' "$unit" ||
    fail "unit: $(cat "$unit")"
grep -qx "ExecStart=\"$(readlink -f "$BRINDLEWICK_SERVICE")\" /MANAGED" "$unit" || fail "ExecStart: $(cat "$unit")"
[ "$(cat "$dir/calls")" = "$(printf '[daemon-reload]\n[enable][%s.service]' "$name")" ] || fail "calls: $(cat "$dir/calls")"
svc /UNINSTALL
[ $rc -eq 0 ] && grep -q '^Service uninstalled successfully$' "$dir/out" && [ ! -e "$unit" ] || fail "systemd uninstall"
echo OK
