#!/usr/bin/env bash
# An exact mirror whose source turned a file into a folder and a folder into
# a file: one run through the real TallowmereDE makes the destination what
# rsync -a --delete makes of it, the replaced items are kept in the folder
# for deleted files, and the next run has nothing to do.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
command -v rsync >/dev/null || { echo "SKIP: rsync is not installed"; exit 77; }
# Types, names and file times of a tree, one line each.
listing() { (cd "$1" && find . -mindepth 1 -printf '%y %P\n' && find . -type f -printf '%P %Ts\n') | sort; }
# What rsync -a --delete makes of the destination, in $dir/expect.
expect_rsync() {
    rm -rf "$dir/expect"
    cp -a "$dir/R" "$dir/expect"
    rsync -a --delete "$dir/L/" "$dir/expect/"
}
# The destination equals that, types and times included.
like_rsync() {
    diff -r "$dir/expect" "$dir/R" || fail "$1: the mirror differs from rsync's"
    [ "$(listing "$dir/expect")" = "$(listing "$dir/R")" ] ||
        fail "$1: types or times differ: $(diff <(listing "$dir/expect") <(listing "$dir/R"))"
}
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"
save MoveDeletedFiles=1 DeletedFilesFolderRight="$dir/deleted"

de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] || fail "first run: $rc $(rep) $(cat "$dir/err")"

rm "$dir/L/a.txt"
mkdir "$dir/L/a.txt"
printf 'x' >"$dir/L/a.txt/inner.txt"
rm -r "$dir/L/A/B"
printf 'jetzt Datei' >"$dir/L/A/B"
expect_rsync

de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "2 kopiert, 2 gelöscht" ] || fail "type changes: $rc $(rep) $(cat "$dir/err")"
like_rsync "type changes"
[ "$(cat "$dir/deleted/a.txt")" = "eins" ] || fail "replaced file not kept"
[ "$(cat "$dir/deleted/A/B/c.txt")" = "drei" ] || fail "contents of the replaced folder not kept"

de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "Es gab nichts zu tun." ] || fail "second run: $rc $(rep)"

# A folder with a subfolder in it becomes a file, in a profile that creates
# empty folders: the destination's subfolder goes with the rest of the folder.
save MoveDeletedFiles=1 DeletedFilesFolderRight="$dir/deleted" CreateEmptyFolders=1
mkdir -p "$dir/L/P/S"
printf 'zett' >"$dir/L/P/S/z"
printf 'be' >"$dir/L/P/b"
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "2 kopiert" ] || fail "nested folder: $rc $(rep) $(cat "$dir/err")"
rm -r "$dir/L/P"
printf 'jetzt Datei P' >"$dir/L/P"
expect_rsync

de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "1 kopiert, 2 gelöscht" ] || fail "nested type change: $rc $(rep) $(cat "$dir/err")"
like_rsync "nested type change"
[ "$(cat "$dir/deleted/P/S/z")" = "zett" ] && [ "$(cat "$dir/deleted/P/b")" = "be" ] ||
    fail "contents of the replaced nested folder not kept"

de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "Es gab nichts zu tun." ] || fail "after the nested type change: $rc $(rep)"
echo OK
