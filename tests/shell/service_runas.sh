#!/usr/bin/env bash
# A profile that names another account (RunAsUser), run by the real programs
# as root: a worker of that account carries the run out, without any
# password. What it creates belongs to the account, a file only root may
# read is not copied (an error, the rest is copied), and root's run log and
# "rep_" hold the worker's log and result. A profile whose account cannot be
# taken (none of that name; a program that does not run as root) fails, and
# the reason stands in the run log and in "rep_".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root"; exit 77; }
getent passwd nobody >/dev/null || { echo "SKIP: no account nobody"; exit 77; }
command -v setpriv >/dev/null || { echo "SKIP: setpriv missing"; exit 77; }
logs="$TALLOWMERE_HOME/state/Logs"
rep() { "$TMXPROBE" setting get --ini "$ini" Reports "rep_$1"; }
# The worker starts the program that started it: a copy every account can
# reach (the build tree may be closed to nobody).
chmod 711 "$dir" "$TALLOWMERE_HOME"
source "$(dirname "${BASH_SOURCE[0]}")/reachable_copies.bash"
reachable_copies "$dir/bin" "$BRINDLEWICK_SERVICE" "$TALLOWMERE_DE"
service="$dir/bin/$(basename "$BRINDLEWICK_SERVICE")"
de="$dir/bin/$(basename "$TALLOWMERE_DE")"
svc() {
    set +e
    timeout 120 "$service" "$@" "/INI=$ini" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
    [ ! -s "$dir/out" ] || fail "stdout of $*: $(cat "$dir/out")"
}
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"
# Root's tree, readable by everybody but one file; the other side is the
# account's.
chmod -R go+rX "$dir/L"
printf 'nur root' >"$dir/L/A/geheim.txt"
chmod 600 "$dir/L/A/geheim.txt"
chown 65534:65534 "$dir/R"
save RunAsOtherUser=1 RunAsUser=nobody
# The service starts processes only of accounts that may run as a service.
"$TMXPROBE" accountright add nobody

svc "/RUN=Docs"
[ $rc -eq 51 ] || fail "run as nobody: exit $rc $(cat "$dir/err") rep_Docs: $(rep Docs)"
for f in a.txt A/b.txt A/B/c.txt; do
    cmp -s "$dir/L/$f" "$dir/R/$f" || fail "$f not copied: $(rep Docs)"
done
[ ! -e "$dir/R/A/geheim.txt" ] || fail "a file only root may read was copied"
owners=$(find "$dir/R" -mindepth 1 -printf '%U:%G %P\n' | sort)
[ "$(printf '%s\n' "$owners" | grep -vc '^65534:65534 ')" = 0 ] || fail "owners: $owners"
[ "$(printf '%s\n' "$owners" | wc -l)" = 5 ] || fail "created: $owners"
[ "$(rep Docs)" = "UNVOLLSTÄNDIG: 3 kopiert von 4" ] || fail "rep_Docs: $(rep Docs)"
log=$(cat "$logs"/Docs\ -\ *.log | tr -d '\r')
for line in 'Das Profil wird vom Brindlewick Service ausgeführt.' \
    'Das Profil wird in einem eigenen Prozess als Benutzer nobody ausgeführt.' \
    'Erfolgreich angemeldet als Benutzer nobody' 'geheim.txt'; do
    grep -qF "$line" <<<"$log" || fail "run log without \"$line\": $log"
done

# The interactive program as root does the same; the account's file is
# replaced by the account.
printf 'neu' >"$dir/L/a.txt"
chmod 644 "$dir/L/a.txt"
set +e
"$de" "/RUNX=Docs" /S "/INI=$ini" >"$dir/out" 2>"$dir/err"
rc=$?
set -e
[ $rc -eq 51 ] && [ "$(cat "$dir/R/a.txt")" = neu ] || fail "TallowmereDE: exit $rc $(rep Docs) $(cat "$dir/err")"
[ "$(stat -c %U "$dir/R/a.txt")" = nobody ] || fail "TallowmereDE: owner of a.txt"

# SIGTERM to the service during a long copy stops the worker too: the run
# ends at the next file and no process of the account stays behind.
mkdir -p "$dir/BL" "$dir/BR"
for i in $(seq -w 1 20); do head -c 1048576 /dev/urandom >"$dir/BL/f$i.bin"; done
chmod -R go+rX "$dir/BL"
chown 65534:65534 "$dir/BR"
"$TMXPROBE" profile save --ini "$ini" Big LeftPath="$dir/BL" RightPath="$dir/BR" LeftToRight=1 RightToLeft=0 \
    ObeySpeedLimit=1 SpeedLimit=2 RunAsOtherUser=1 RunAsUser=nobody >/dev/null
"$service" "/RUN=Big" "/INI=$ini" >"$dir/out" 2>"$dir/err" &
pid=$!
for _ in $(seq 1 300); do
    [ -z "$(ls "$dir/BR")" ] || break
    sleep 0.1
done
[ -n "$(ls "$dir/BR")" ] || fail "the long copy did not start: $(cat "$dir/err")"
kill -TERM $pid
set +e
wait $pid
rc=$?
set -e
pid=""
[ $rc -eq 51 ] || fail "SIGTERM: exit $rc $(cat "$dir/err")"
[ "$(ls "$dir/BR" | wc -l)" -lt 20 ] || fail "the worker did not stop"
! pgrep -u 65534 -f "$service" >/dev/null || fail "a worker is still running: $(pgrep -a -u 65534 -f "$service")"

# The worker's settings went with it.
! ls -d "$TALLOWMERE_HOME"/accounts/65534/*/account-run-* /tmp/tallowmere-65534/account-run-* 2>/dev/null ||
    fail "the worker left its settings behind"

# An account this machine does not have: nothing runs, the reason is told.
rm -f "$logs"/*.log
save RunAsOtherUser=1 RunAsUser=tmx-kein-konto
svc "/RUN=Docs"
why='Fehler beim Anmelden als Benutzer tmx-kein-konto: Den Benutzer tmx-kein-konto gibt es auf diesem Rechner nicht.'
[ $rc -eq 51 ] && [ "$(rep Docs)" = "$why" ] || fail "unknown account: $rc $(rep Docs)"
cat "$logs"/Docs\ -\ *.log | tr -d '\r' | grep -qF 'Den Benutzer tmx-kein-konto gibt es auf diesem Rechner nicht.' ||
    fail "unknown account: run log $(cat "$logs"/Docs\ -\ *.log)"

# A program that does not run as root keeps refusing, and says why.
u="$dir/u"
mkdir -p "$u/home" "$u/L" "$u/R"
printf 'eins' >"$u/L/a.txt"
chown -R 65534:65534 "$u"
asnobody() { setpriv --reuid 65534 --regid 65534 --clear-groups env TALLOWMERE_HOME="$u/home" "$@"; }
asnobody "$TMXPROBE" profile save --ini "$u/s.ini" Docs LeftPath="$u/L" RightPath="$u/R" LeftToRight=1 \
    RightToLeft=0 RunAsOtherUser=1 RunAsUser=daemon >/dev/null
asnobody "$TMXPROBE" setting set --ini "$u/s.ini" Main Logging 3
set +e
asnobody timeout 60 "$service" "/RUN=Docs" "/INI=$u/s.ini" >"$dir/out" 2>"$dir/err"
rc=$?
set -e
result=$(asnobody "$TMXPROBE" setting get --ini "$u/s.ini" Reports rep_Docs)
[ $rc -eq 51 ] && [ ! -e "$u/R/a.txt" ] || fail "not root: exit $rc $result"
grep -q '^Fehler beim Anmelden als Benutzer daemon: Das Programm läuft als Benutzer nobody;' <<<"$result" ||
    fail "not root: rep_Docs $result"
cat "$u/home/state/Logs"/Docs\ -\ *.log | tr -d '\r' | grep -q 'Das Programm läuft als Benutzer nobody;' ||
    fail "not root: run log $(cat "$u/home/state/Logs"/*.log)"
echo OK
