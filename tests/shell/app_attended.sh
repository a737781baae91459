#!/usr/bin/env bash
# An attended command-line run on a display (offscreen), which goes through
# the program's window: the deletion question comes as the program's choice
# window, and the answer clicked in it decides whether the file goes. The clicks come from TMX_TEST_CLICKS,
# which the windows read only while TALLOWMERE_HOME is set; a window that was
# not answered would wait, so every run has a hard time limit.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
tree() { (cd "$1" && find . -mindepth 1 -printf '%P\n' | sort | tr '\n' ' '); }

mkdir -p "$dir/L" "$dir/R"
printf 'eins' >"$dir/L/a.txt"
cp -a "$dir/L/a.txt" "$dir/R/a.txt"
# Attended (Unattended=0), every deletion asked, no percentage checks.
"$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" IncludeSubfolders=1 \
    LeftToRight=1 RightToLeft=0 ExactMirror=1 MayDeleteFiles=1 WarnDeletions=1 Unattended=0 \
    WarnDeletingFilesLimit=-1 WarnDeletingFolder=0 WarnDeletingFolderPercent=-1 >/dev/null
# The window reports on screen, not on standard error: the run log tells.
mkdir -p "$dir/logs"
"$TMXPROBE" setting set --ini "$ini" Main Logging 2
"$TMXPROBE" setting set --ini "$ini" Main LogFolder "$dir/logs"

# attended CLICKS: one run with the windows offscreen and CLICKS answered.
attended() {
    set +e
    QT_QPA_PLATFORM=offscreen TMX_TEST_CLICKS="$1" timeout -s KILL 120 \
        "$TALLOWMERE_DE" "/RUNX=Docs" "/INI=$ini" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
    [ $rc -ne 137 ] || fail "a window was left waiting ($1): $(cat "$dir/err")"
}

printf 'alt' >"$dir/R/weg.txt"
attended 'Start|Diese Datei nicht löschen|OK'
[ $rc -eq 51 ] || fail "refused deletion: exit $rc $(cat "$dir/err")"
[ "$(tree "$dir/R")" = "a.txt weg.txt " ] || fail "refused deletion: $(tree "$dir/R")"
grep -q 'weg.txt (Bestätigung vom Benutzer verweigert)' "$dir/logs/Docs.log" ||
    fail "refusal not reported: $(cat "$dir/logs/Docs.log")"

attended 'Start|Diese Datei löschen|OK'
[ $rc -eq 0 ] || fail "deletion: exit $rc $(cat "$dir/err")"
[ "$(tree "$dir/R")" = "a.txt " ] || fail "deletion: $(tree "$dir/R")"
[ "$(rep)" = "0 kopiert, 1 gelöscht" ] || fail "rep_Docs: $(rep)"
echo OK
