#!/usr/bin/env bash
# An ordinary account runs a profile that copies owners, groups and access
# lists of files it does not own (root runs "Docs" as that account): the
# owners cannot be written, and every line of the log about that names the
# file as the user knows it, never the descriptor the run reached it by.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
source "$(dirname "${BASH_SOURCE[0]}")/own_account.bash"
make_account tmxfremd
source "$(dirname "${BASH_SOURCE[0]}")/account_docs.bash"
save RunAsOtherUser=1 RunAsUser="$account" SecurityFlags=127
chown daemon: "$dir/L/a.txt"
set +e
timeout 120 "$de_copy" "/RUNX=Docs" /S "/INI=$ini" >"$dir/out" 2>"$dir/err"
rc=$?
set -e
cmp -s "$dir/L/A/B/c.txt" "$dir/R/A/B/c.txt" || fail "not copied: exit $rc, $(rep) $(cat "$dir/err")"
log=$(ls -t "$TALLOWMERE_HOME/state/Logs"/*.log | head -n 1)
tr -d '\r' <"$log" >"$dir/log"
grep -q "/proc/self/fd" "$dir/log" && fail "a descriptor named: $(grep -n "/proc/self/fd" "$dir/log")"
grep -qF "FEHLER beim Schreiben der Sicherheitseinstellungen auf $dir/R/a.txt" "$dir/log" ||
    fail "the file is not named: $(cat "$dir/log")"
echo OK
