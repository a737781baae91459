#!/usr/bin/env bash
# Folders that a run empties are removed only where the other side does not
# keep them, through the real TallowmereDE: an exact mirror ends with the
# tree `rsync -a --delete` makes and its next run has nothing to do, a
# two-way run keeps a folder that the other side still holds, and a run that
# only created or removed folders does not say "Es gab nichts zu tun.".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
run() {
    set +e
    "$TALLOWMERE_DE" "/RUNX=Docs" /S "/INI=$ini" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
    [ $rc -eq 0 ] || fail "run $*: exit $rc $(cat "$dir/err")"
    [ "$(rep)" = "$1" ] || fail "run $*: rep_Docs: $(rep)"
}
tree() { (cd "$1" && find . -mindepth 1 -printf '%y %P\n' | sort); }
save() {
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" IncludeSubfolders=1 \
        UnattendedSpecialWarnings=0 MayDeleteFiles=1 CreateEmptyFolders=1 "$@" >/dev/null
}

# Exact mirror: the source holds the empty folder Proj/d, the destination
# an empty folder below it.
mkdir -p "$dir/L/Proj/d" "$dir/R/Proj/d/x.dat"
printf 'eins' >"$dir/L/Proj/a.txt"
cp -a "$dir/L/Proj/a.txt" "$dir/R/Proj/a.txt"
cp -a "$dir/R" "$dir/rsync"
rsync -a --delete "$dir/L/" "$dir/rsync/"
save LeftToRight=1 RightToLeft=0 ExactMirror=1
run "0 kopiert" "mirror"
[ "$(tree "$dir/R")" = "$(tree "$dir/rsync")" ] || fail "mirror: $(tree "$dir/R")"
run "Es gab nichts zu tun." "mirror again"
# A run that only creates a folder.
mkdir "$dir/L/neu"
run "0 kopiert" "new folder"
[ -d "$dir/R/neu" ] || fail "new folder not created"

# Two-way with SmartTracking: the left moves d/b to deep/a and keeps d.
rm -rf "$dir/L" "$dir/R"
mkdir -p "$dir/L/d" "$dir/R"
printf 'bee' >"$dir/L/d/b"
printf 'see' >"$dir/L/c"
save LeftToRight=1 RightToLeft=1 ExactMirror=0 SmartTracking=1 SmartTrackingCopy1=1 BothChangedMode=0 \
    DeletionMode=1 MoveDeletedFiles=1 DeletedFilesFolderLeft="$dir/geloescht"
run "2 kopiert" "two-way first"
mkdir "$dir/L/deep"
mv "$dir/L/d/b" "$dir/L/deep/a"
run "1 kopiert, 1 gelöscht" "two-way move"
[ -d "$dir/L/d" ] && [ -d "$dir/R/d" ] || fail "two-way: d removed: $(tree "$dir/R")"
[ "$(tree "$dir/L")" = "$(tree "$dir/R")" ] || fail "two-way: sides differ: $(tree "$dir/R")"
[ "$(cat "$dir/geloescht/d/b")" = bee ] || fail "two-way: the deleted file was not kept"
run "Es gab nichts zu tun." "two-way again"
echo OK
