# Sourced by the Trash checks: a profile "Docs" that mirrors $1/L to $1/R
# exactly and deletes into the Trash, one run of it, such a run that deletes
# a file whose name is not UTF-8, and the check of a Trash entry.
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
save() {
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$1/L" RightPath="$1/R" IncludeSubfolders=1 \
        LeftToRight=1 RightToLeft=0 ExactMirror=1 MayDeleteFiles=1 RecycleDeleted=1 \
        UnattendedSpecialWarnings=0 >/dev/null
}
# One run: it ends well and reports the deletion, no failure.
mirror() {
    de "/RUNX=Docs" /S
    [ $rc -eq 0 ] || fail "run: exit $rc $(cat "$dir/err")"
    case "$(rep)" in
    *UNVOLLSTÄNDIG* | *FEHLER*) fail "run reports a failure: $(rep)" ;;
    *", 1 gelöscht") ;;
    *) fail "run: $(rep)" ;;
    esac
}
# mirror_odd BASE: BASE/L holds a.txt, BASE/R the same and the file $odd
# ("weg"), whose name is not UTF-8; Docs mirrors BASE/L to BASE/R once, with
# $dir/data as XDG_DATA_HOME, and so deletes $odd into a Trash.
mirror_odd() {
    export XDG_DATA_HOME="$dir/data"
    mkdir -p "$1/L" "$1/R"
    printf 'eins' >"$1/L/a.txt"
    cp -a "$1/L/a.txt" "$1/R/a.txt"
    odd=$'alt\xe4.txt'
    printf 'weg' >"$1/R/$odd"
    save "$1"
    mirror
}
# check_info TRASH NAME ORIGINAL: the entry's info file names ORIGINAL
# (its bytes, percent-encoded) and the time of the deletion.
check_info() {
    local info="$1/info/$2.trashinfo"
    [ -f "$info" ] || fail "no info file: $(ls "$1/info")"
    [ "$(head -n1 "$info")" = "[Trash Info]" ] || fail "info: $(cat "$info")"
    local path
    path=$(sed -n 's/^Path=//p' "$info")
    [ "$(printf '%s' "$path" | python3 -c 'import sys, urllib.parse; sys.stdout.buffer.write(urllib.parse.unquote_to_bytes(sys.stdin.buffer.read()))')" = "$3" ] ||
        fail "info path $path is not $3"
    grep -qE '^DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}$' "$info" ||
        fail "no deletion date: $(cat "$info")"
}
