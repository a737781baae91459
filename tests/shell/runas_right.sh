#!/usr/bin/env bash
# The service runs a profile as another account only while that account has
# the right to run as a service (as "Dienst installieren..." records it in
# the machine's account rights). Without it the run fails as a refused
# log-on does: the reason (error 1385) stands in the run log and in "rep_",
# and nothing of the account runs. The interactive program as root needs no
# such right.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
source "$(dirname "${BASH_SOURCE[0]}")/own_account.bash"
make_account tmxrecht
reachable_copies "$dir/svc" "$BRINDLEWICK_SERVICE"
service="$dir/svc/$(basename "$BRINDLEWICK_SERVICE")"
source "$(dirname "${BASH_SOURCE[0]}")/account_docs.bash"
logs="$TALLOWMERE_HOME/state/Logs"
svc() {
    rm -f "$logs"/*.log
    set +e
    timeout 120 "$service" "/RUN=Docs" "/INI=$ini" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
}
refused="Fehler beim Anmelden als Benutzer $account: Anmeldefehler: Dem Benutzer wurde der angeforderte Anmeldetyp auf diesem Computer nicht erteilt."
check_refused() {
    [ $rc -eq 51 ] && [ "$(rep)" = "$refused" ] || fail "$1: exit $rc, rep_Docs $(rep) $(cat "$dir/err")"
    tr -d '\r' <"$logs"/Docs\ -\ *.log | grep -qF "Dem Benutzer wurde der angeforderte Anmeldetyp" ||
        fail "$1: run log $(cat "$logs"/*.log)"
    ! pgrep -u "$account" >/dev/null || fail "$1: a process of $account ran"
}

svc
check_refused "no right"
[ -z "$(ls "$dir/R")" ] || fail "no right, yet copied: $(ls "$dir/R")"

"$TMXPROBE" accountright add "$account"
svc
[ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] || fail "with the right: exit $rc, rep_Docs $(rep) $(cat "$dir/err")"
[ "$(stat -c %U "$dir/R/a.txt")" = "$account" ] || fail "with the right: owner of a.txt"

"$TMXPROBE" accountright remove "$account"
printf 'neu' >"$dir/L/a.txt"
svc
check_refused "right removed"
[ "$(cat "$dir/R/a.txt")" = eins ] || fail "right removed, yet copied"

# The interactive program as root logs on interactively, which needs no
# such right.
set +e
timeout 120 "$de_copy" "/RUNX=Docs" /S "/INI=$ini" >"$dir/out" 2>"$dir/err"
rc=$?
set -e
[ $rc -eq 0 ] && [ "$(cat "$dir/R/a.txt")" = neu ] || fail "TallowmereDE: exit $rc $(rep) $(cat "$dir/err")"
echo OK
