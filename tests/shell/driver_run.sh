#!/usr/bin/env bash
# The run driver through tmxprobe run: a stored profile carried out headless
# through Execute; equal paths, the command before the run with an awkward
# base name, the special safety warnings under /S and /M, and a complete run
# with its summary.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ini="$dir/s.ini"
rep() { "$TMXPROBE" setting get --ini "$ini" Reports rep_Docs; }
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"
runp() {
    set +e
    "$TMXPROBE" run --ini "$ini" --log "$dir/logs" Docs "$@" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
}

runp /S
[ $rc -eq 0 ] || fail "first run: $rc $(cat "$dir/out" "$dir/err")"
grep -qx 'Ergebnis: 3 kopiert' "$dir/out" && grep -qx 'RunState: 1' "$dir/out" || fail "output: $(cat "$dir/out")"
diff -r "$dir/L" "$dir/R" || fail "trees differ"
log=$(sed -n 's/^Logbuch: //p' "$dir/out")
tr -d '\r' <"$log" | grep -qx 'ZUSAMMENFASSUNG' || fail "no summary in $log"
tr -d '\r' <"$log" | grep -qx 'Zusammenfassung: 3 kopiert' || fail "summary line"

# Equal paths: nothing touched.
save RightPath="$dir/L/"
runp /S
[ $rc -ne 0 ] && grep -qx 'RunState: 0' "$dir/out" || fail "equal paths: $rc $(cat "$dir/out")"
[ "$(rep)" = "Die Pfadangaben für die linke und die rechte Seite müssen unterschiedlich sein!" ] || fail "rep: $(rep)"

# The command before the run gets the base as one argument.
odd="$dir/a b;c"
mkdir -p "$odd"
save LeftPath="$odd" ExecuteBefore='touch "$LEFT/ran"'
runp /S
[ $rc -eq 0 ] || fail "before command: $rc $(cat "$dir/out")"
[ "$(ls "$odd")" = "ran" ] || fail "in the base: $(ls "$odd")"
[ ! -e "$dir/a" ] && [ ! -e "$dir/ran" ] || fail "made beside the base: $(ls "$dir")"

# Special safety warnings: /S stops, /M runs without the deletions.
save UnattendedSpecialWarnings=1
printf 'nur rechts' >"$dir/R/rechts.txt"
runp /S
[ $rc -ne 0 ] && grep -qx 'RunState: 2' "$dir/out" || fail "/S: $rc $(cat "$dir/out")"
[ "$(rep)" = "Abbruch Spez. Sicherheitsabfr.: s. Register (Un)beaufsichtigt" ] || fail "/S rep: $(rep)"
[ -e "$dir/R/rechts.txt" ] || fail "deleted under /S"
runp /M
grep -q '^Ergebnis: .*Löschen deaktiviert, siehe (Un)Beaufsichtigt$' "$dir/out" || fail "/M: $(cat "$dir/out")"
[ -e "$dir/R/rechts.txt" ] || fail "deleted under /M"
echo OK
