#!/usr/bin/env bash
# Names starting with "." hold ordinary user data here: a profile made new
# on the command line copies them through the real TallowmereDE, while a
# stored profile that leaves them out keeps doing so.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"

mkdir -p "$dir/L/.config" "$dir/L/A"
printf 'eins' >"$dir/L/a.txt"
printf 'geheim' >"$dir/L/.hidden"
printf 'x' >"$dir/L/.config/x"
printf 'zwei' >"$dir/L/A/.b"
# new NAME RIGHT FIELD=VALUE...: a profile of that name made new, left to
# right with subfolders.
new() {
    local name=$1 right=$2
    shift 2
    "$TMXPROBE" profile delete --ini "$ini" "$name"
    "$TMXPROBE" profile save --ini "$ini" "$name" LeftPath="$dir/L" RightPath="$right" LeftToRight=1 \
        RightToLeft=0 IncludeSubfolders=1 "$@" >/dev/null
}
stored() { "$TMXPROBE" profile load --ini "$ini" "$1" | grep -E '^(ProcessHiddenFiles|SearchHiddenFolders)=' | tr '\n' ' '; }

# A new profile: both on, stored so, and every hidden file and folder copied.
new Docs "$dir/R"
[ "$(stored Docs)" = "ProcessHiddenFiles=1 SearchHiddenFolders=1 " ] || fail "new profile: $(stored Docs)"
de "/RUNX=Docs" /S
[ $rc -eq 0 ] || fail "new profile: exit $rc $(cat "$dir/err")"
[ "$(rep)" = "4 kopiert" ] || fail "new profile: rep_Docs: $(rep)"
diff -r "$dir/L" "$dir/R" || fail "new profile: trees differ"

# A stored profile that leaves them out: only a.txt comes over, and a
# hidden file on the other side is not deleted by the mirror.
new Docs "$dir/R2" ProcessHiddenFiles=0 SearchHiddenFolders=0 ExactMirror=1 MayDeleteFiles=1 \
    UnattendedSpecialWarnings=0
mkdir -p "$dir/R2"
printf 'bleibt' >"$dir/R2/.profile"
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "1 kopiert" ] || fail "stored profile: $rc $(rep) $(cat "$dir/err")"
[ "$(cd "$dir/R2" && find . -mindepth 1 | sort | tr '\n' ' ')" = "./.profile ./a.txt " ] ||
    fail "stored profile: $(cd "$dir/R2" && find . | sort)"
[ "$(stored Docs)" = "ProcessHiddenFiles=0 SearchHiddenFolders=0 " ] || fail "stored values: $(stored Docs)"
# Hidden files alone, then hidden folders alone.
new Docs "$dir/R3" ProcessHiddenFiles=1 SearchHiddenFolders=0
de "/RUNX=Docs" /S
[ $rc -eq 0 ] || fail "files only: exit $rc $(cat "$dir/err")"
[ "$(cd "$dir/R3" && find . -mindepth 1 | sort | tr '\n' ' ')" = "./.hidden ./A ./A/.b ./a.txt " ] ||
    fail "files only: $(cd "$dir/R3" && find . | sort)"
new Docs "$dir/R4" ProcessHiddenFiles=0 SearchHiddenFolders=1
de "/RUNX=Docs" /S
[ $rc -eq 0 ] || fail "folders only: exit $rc $(cat "$dir/err")"
[ "$(cd "$dir/R4" && find . -mindepth 1 | sort | tr '\n' ' ')" = "./.config ./.config/x ./a.txt " ] ||
    fail "folders only: $(cd "$dir/R4" && find . | sort)"
echo OK
