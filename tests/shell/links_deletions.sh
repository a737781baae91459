#!/usr/bin/env bash
# Root's profile mirrors L to R exactly, and deletes R/u/d/victim, which is
# gone from the left side; another account owns R/u (and so R/u/d). Just
# before the run comes to the file, the account takes R/u/d away and then,
# just before the file goes, puts a link to a folder of root's in its
# place. A folder gone on the way from the base means the
# file is gone: it counts as deleted and nothing is deleted or moved to the
# Trash through the link. A link found there already keeps the file: the
# run names it and is no plain success. Root's files outside stay as they
# were in every case.
source "$(dirname "${BASH_SOURCE[0]}")/link_swaps.bash"
export XDG_DATA_HOME="$dir/data"

save() {
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 RightToLeft=0 \
        IncludeSubfolders=1 ExactMirror=1 MayDeleteFiles=1 UnattendedSpecialWarnings=0 "$@" >/dev/null
}
prepare() {
    rm -rf "$dir/L" "$dir/R" "$dir/data"
    mkdir -p "$dir/L/u/d" "$dir/R/u/d" "$dir/data"
    printf 'bleibt' >"$dir/L/u/d/keep.txt"
    cp -a "$dir/L/u/d/keep.txt" "$dir/R/u/d/keep.txt"
    printf 'weg' >"$dir/R/u/d/victim"
    chown -R "$account:" "$dir/R/u" "$dir/L/u"
}
outside_files victim
before=$(outside_state)
at_copy() { away "$dir/R/u/d"; }
at_unlink() { link_again "$dir/R/u/d"; }
at_trash() { link_again "$dir/R/u/d"; }

# The folder gone at the deletion, a link at the step itself: for good and
# into the Trash.
for mode in unlink trash; do
    if [ $mode = trash ]; then save RecycleDeleted=1; else save RecycleDeleted=0; fi
    prepare
    held_run "copy,$mode" victim
    unchanged_outside "$mode"
    [ "$held" = "copy " ] || fail "$mode: held at: $held $(cat "$dir/err")"
    case "$rc $(rep)" in
    "0 "*UNVOLLSTÄNDIG* | "0 "*FEHLER*) fail "$mode: $(rep)" ;;
    "0 "*"1 gelöscht") ;;
    *) fail "$mode: $rc $(rep) $(cat "$dir/err")" ;;
    esac
    [ ! -e "$dir/data/Trash/files/victim" ] || fail "$mode: a file went to the Trash"
    back "$dir/R/u/d"
    [ "$(cat "$dir/R/u/d/victim")" = weg ] || fail "$mode: the account's file was touched"
done

# A link in the folder's place when the run comes to the file: the file
# stays, the run names the folder and is incomplete.
at_copy() { to_link "$dir/R/u/d"; }
save RecycleDeleted=0
prepare
held_run copy victim
unchanged_outside "link"
[ $rc -ne 0 ] || fail "link: a plain success: $(rep)"
grep -qF "Nicht gelöscht, ein Ordner auf dem Pfad ist kein Ordner mehr (symbolischer Link?): $dir/R/u/d/victim" \
    "$(newest_log)" || fail "link: the file is not named: $(cat "$(newest_log)")"
back "$dir/R/u/d"
[ "$(cat "$dir/R/u/d/victim")" = weg ] || fail "link: the account's file was touched"
echo OK
