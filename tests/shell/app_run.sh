#!/usr/bin/env bash
# A stored profile run from the command line without a display, end to end
# through the real TallowmereDE: copies, nothing to do, deletions, the
# special safety warnings under /S and /M, a missing base, the run log, the
# stored result and the exit codes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
de() {
    set +e
    "$TALLOWMERE_DE" "$@" "/INI=$ini" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
    [ ! -s "$dir/out" ] || fail "stdout of $*: $(cat "$dir/out")"
}
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"

de "/RUNX=Docs" /S
[ $rc -eq 0 ] || fail "first run: exit $rc $(cat "$dir/err")"
diff -r "$dir/L" "$dir/R" || fail "trees differ"
[ "$(stat -c %Y "$dir/L/a.txt")" = "$(stat -c %Y "$dir/R/a.txt")" ] || fail "modification time"
[ "$(rep)" = "3 kopiert" ] || fail "rep_Docs: $(rep)"
ls "$TALLOWMERE_HOME/state/Logs" | grep -qE '^Docs - [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}\.[0-9]{2}\.[0-9]{2}\.log$' ||
    fail "run log: $(ls "$TALLOWMERE_HOME/state/Logs")"
[ -n "$("$TMXPROBE" setting get --ini "$ini" Main LastStartup)" ] || fail "LastStartup"

de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "Es gab nichts zu tun." ] || fail "second run: $rc $(rep)"

# The settings file is replaced once as the program starts, once as the run
# starts and once as it ends, not once for each value the run stores.
if command -v strace >/dev/null; then
    set +e
    strace -f -qq -e trace=rename,renameat,renameat2 -o "$dir/renames" \
        "$TALLOWMERE_DE" "/RUNX=Docs" /S "/INI=$ini" >/dev/null 2>&1
    rc=$?
    set -e
    [ $rc -eq 0 ] && [ "$(rep)" = "Es gab nichts zu tun." ] || fail "traced run: $rc $(rep)"
    n=$(grep -c "\"$ini\"" "$dir/renames" || true)
    [ "$n" -le 3 ] || fail "settings file replaced $n times: $(cat "$dir/renames")"
fi

printf 'nur rechts' >"$dir/R/rechts.txt"
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "0 kopiert, 1 gelöscht" ] || fail "deletion: $rc $(rep)"
[ ! -e "$dir/R/rechts.txt" ] || fail "not deleted"

# With the special warnings on, a deletion under /S aborts at once; under
# /M the headless safety dialog cancels the deletions.
save UnattendedSpecialWarnings=1
printf 'nur rechts' >"$dir/R/rechts.txt"
de "/RUNX=Docs" /S
[ $rc -eq 51 ] || fail "special safety /S: exit $rc"
[ "$(rep)" = "Abbruch Spez. Sicherheitsabfr.: s. Register (Un)beaufsichtigt" ] || fail "rep_Docs: $(rep)"
[ -e "$dir/R/rechts.txt" ] || fail "deleted despite the warning"
de "/RUNX=Docs" /M
[ "$(rep)" = "0 kopiert, Löschen deaktiviert, siehe (Un)Beaufsichtigt" ] || fail "special safety /M: $(rep)"
[ -e "$dir/R/rechts.txt" ] || fail "deleted under /M"

# "/LEFT=" takes another left base for this run; the stored paths stay.
mkdir -p "$dir/L2"
printf 'anders' >"$dir/L2/x.txt"
save UnattendedSpecialWarnings=0
de "/RUNX=Docs" /S "/LEFT=$dir/L2"
[ $rc -eq 0 ] && [ -e "$dir/R/x.txt" ] || fail "/LEFT=: $rc $(rep)"
# (Read whole first: grep -q would end the pipe early under pipefail.)
"$TMXPROBE" profile load --ini "$ini" Docs >"$dir/profile"
grep -qx "LeftPath=$dir/L" "$dir/profile" || fail "stored left path changed"

save LeftPath="$dir/fehlt"
de "/RUNX=Docs" /S
[ $rc -eq 51 ] && [ "$(rep)" = "kann nicht auf linken Dateipfad zugreifen" ] || fail "missing base: $rc $(rep)"
# Attended, without a display the message comes on standard error: in
# German alone; the system's own words go to the run log only.
save LeftPath="$dir/fehlt" Unattended=0
de "/RUNX=Docs"
[ $rc -eq 51 ] || fail "attended missing base: exit $rc $(cat "$dir/err")"
grep -qF "Kann nicht auf linken Dateipfad zugreifen: $dir/fehlt" "$dir/err" || fail "no message: $(cat "$dir/err")"
grep -qE "zugreifen: $dir/fehlt Die Datei wurde nicht gefunden\.$" "$dir/err" ||
    fail "German text alone: $(cat "$dir/err")"
log=$(ls -t "$TALLOWMERE_HOME/state/Logs"/*.log | head -n 1)
grep -q "nicht gefunden\. (" "$log" || fail "system text not in the run log: $(cat "$log")"
echo OK
