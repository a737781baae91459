#!/usr/bin/env bash
# What root takes from a process of another account: that process may be
# steered by the account, so root bounds its run log, marks each of its lines
# as the account's, and counts a run as done only by one well-formed result
# record. A worker made to send a line that looks like root's, 8 MiB of log
# and a bare "20 kopiert" with exit code 0, without running anything (the
# tests' TMX_TEST_ACCOUNT_WORKER), leaves a failed run with the reason, and
# root's log grows by no more than the limit and the line that says the rest
# was left out.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
source "$(dirname "${BASH_SOURCE[0]}")/own_account.bash"
make_account tmxflut
source "$(dirname "${BASH_SOURCE[0]}")/account_docs.bash"
logs="$TALLOWMERE_HOME/state/Logs"
limit=1048576
mark="[$account] "

set +e
TMX_TEST_WORKER_LOG_LIMIT=$limit TMX_TEST_ACCOUNT_WORKER=flood:8388608 \
    timeout 120 "$de_copy" "/RUNX=Docs" /S "/INI=$ini" >"$dir/out" 2>"$dir/err"
rc=$?
set -e
why="Der Prozess des Benutzers $account endete ohne gültiges Ergebnis (Code 0)."
[ $rc -ne 0 ] && [ "$(rep)" = "$why" ] || fail "bare result: exit $rc, rep_Docs $(rep) $(cat "$dir/err")"
[ -z "$(ls "$dir/R")" ] || fail "the worker ran: $(ls "$dir/R")"
log=$(ls "$logs"/Docs\ -\ *.log)
size=$(stat -c %s "$log")
[ "$size" -le $((limit + 16384)) ] || fail "root's log grew to $size bytes"
tr -d '\r' <"$log" >"$dir/log"
grep -q 'FLUT ' "$dir/log" || fail "no line of the worker taken: $(head -c 2000 "$dir/log")"
# Every line of the worker behind its mark, the forged one included.
unmarked=$(grep -F -e 'FLUT ' -e 'vom Brindlewick Service' "$dir/log" | grep -cvF "$mark" || true)
[ "$unmarked" = 0 ] || fail "$unmarked lines of the worker without its mark"
grep -qxF "${mark}Das Profil wird vom Brindlewick Service ausgeführt." "$dir/log" || fail "forged line not marked"
taken=$(grep -F "$mark" "$log" | wc -c)
[ "$taken" -le $limit ] || fail "$taken bytes of the worker taken"
[ "$(grep -c '^Der Rest des Logbuchs des Benutzerprozesses wurde ausgelassen' "$dir/log")" = 1 ] ||
    fail "no line says the rest was left out: $(tail -c 2000 "$dir/log")"
grep -qF "$why" "$dir/log" || fail "the reason is not in the log"

# The same worker run for real: its result counts, its lines are marked.
rm -f "$logs"/*.log
set +e
timeout 120 "$de_copy" "/RUNX=Docs" /S "/INI=$ini" >"$dir/out" 2>"$dir/err"
rc=$?
set -e
[ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] || fail "real run: exit $rc, rep_Docs $(rep) $(cat "$dir/err")"
grep -qF "${mark}Logbuch für Profil Docs" "$logs"/Docs\ -\ *.log || fail "the worker's log: $(cat "$logs"/*.log)"
echo OK
