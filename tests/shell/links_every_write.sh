#!/usr/bin/env bash
# Every kind of write a run makes on a local side, each while the folder it
# writes in (owned by another account) is swapped for a link to a folder of
# root's just before the run comes to the file: the folder outside both
# sides is never changed, whatever the run then does with the file.
source "$(dirname "${BASH_SOURCE[0]}")/link_swaps.bash"
command -v setfacl >/dev/null || { echo "SKIP: setfacl (Debian package acl) is not installed"; exit 77; }
export XDG_DATA_HOME="$dir/data"
outside_files victim Victim 'victim.$1$' victim.zip
mkdir "$dir/outside/Older"
before=$(outside_state)

# big FILE [SIZE]: random bytes, the account's.
big() { head -c "${2:-300000}" /dev/urandom >"$1"; }
# prepare KIND: L/u/d and R/u/d as the kind needs them, the account's.
prepare() {
    rm -rf "$dir/L" "$dir/R" "$dir/data" "$dir/deleted"
    mkdir -p "$dir/L/u/d" "$dir/R/u/d" "$dir/data" "$dir/deleted"
    case $1 in
    new) big "$dir/L/u/d/victim" ;;
    update | version*) big "$dir/L/u/d/victim"; big "$dir/R/u/d/victim"; touch -d @1500000000 "$dir/R/u/d/victim" ;;
    append)
        big "$dir/R/u/d/victim"
        cp "$dir/R/u/d/victim" "$dir/L/u/d/victim"
        big "$dir/more" 5000; cat "$dir/more" >>"$dir/L/u/d/victim"
        touch -d @1500000000 "$dir/R/u/d/victim" ;;
    partial*)
        big "$dir/R/u/d/victim" 2000000
        cp "$dir/R/u/d/victim" "$dir/L/u/d/victim"
        printf 'geändert' | dd of="$dir/L/u/d/victim" bs=1 seek=1000000 conv=notrunc status=none
        if [ "$1" = partial-right-to-left ]; then
            mv "$dir/L/u/d/victim" "$dir/tmp"; mv "$dir/R/u/d/victim" "$dir/L/u/d/victim"; mv "$dir/tmp" "$dir/R/u/d/victim"
            touch -d @1500000000 "$dir/L/u/d/victim"
        else
            touch -d @1500000000 "$dir/R/u/d/victim"
        fi ;;
    delete*) big "$dir/L/u/d/keep"; cp -a "$dir/L/u/d/keep" "$dir/R/u/d/keep"; big "$dir/R/u/d/victim" ;;
    rename) big "$dir/L/u/d/Victim"; cp -a "$dir/L/u/d/Victim" "$dir/R/u/d/victim" ;;
    move | zip | encrypt) big "$dir/L/u/d/victim" ;;
    security | attributes)
        # A first run copies the file; then only its security or its
        # attributes differ.
        big "$dir/L/u/d/victim"
        chown -R "$account:" "$dir/L/u" "$dir/R/u"
        de "/RUNX=$profile" /S
        [ $rc -eq 0 ] || fail "$1: first run: $rc $(cat "$dir/err")"
        if [ "$1" = security ]; then
            chmod 666 "$dir/L/u/d/victim"
            setfacl -m "u:$account:rw-" "$dir/L/u/d/victim"
        else
            chmod 444 "$dir/L/u/d/victim"
        fi ;;
    esac
    chown -R "$account:" "$dir/L/u" "$dir/R/u"
}

# KIND | SETTINGS | THE FOLDER SWAPPED | THE NAME THE RUN COMES TO
rows=(
    "new||R|victim"
    "update||R|victim"
    "append|AlwaysAppend=1|R|victim"
    "partial-left-to-right|PartialUpdating=1|R|victim"
    "partial-right-to-left|PartialUpdating=1 LeftToRight=0 RightToLeft=1|L|victim"
    "version-beside|KeepMultipleVersions=1|R|victim"
    "version-folder|KeepMultipleVersions=1 UseVersionsFolder=1 VersionsFolder=Older|R|victim"
    "version-subfolder|KeepMultipleVersions=1 UseVersionsFolder=1 VersionsFolder=Older VersionsInOlderSubfolder=1|R|victim"
    "delete|ExactMirror=1 MayDeleteFiles=1|R|victim"
    "delete-trash|ExactMirror=1 MayDeleteFiles=1 RecycleDeleted=1|R|victim"
    "delete-folder|ExactMirror=1 MayDeleteFiles=1 MoveDeletedFiles=1 DeletedFilesFolderRight=$dir/deleted|R|victim"
    "move|MoveFilesMode=1|L|victim"
    "rename|AdjustCase=1|R|Victim"
    "zip|UseZipPackages=1|R|victim"
    "encrypt|EncryptionMethod=1 EncryptionPassword=geheim12|R|victim"
    "security|SecurityFlags=127 SecurityOptions=32|R|victim"
    "attributes|AttributeComparison=1|R|victim"
)
# Each kind is a profile of its own, with a reference database of its own.
for row in "${rows[@]}"; do
    IFS='|' read -r kind settings side name <<<"$row"
    profile=$kind
    # shellcheck disable=SC2086
    "$TMXPROBE" profile save --ini "$ini" "$profile" LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 \
        RightToLeft=0 IncludeSubfolders=1 UnattendedSpecialWarnings=0 $settings >/dev/null
    prepare "$kind"
    at_copy() { to_link "$dir/$side/u/d"; }
    held_run copy "$name"
    [ "$held" = "copy " ] || fail "$kind: the run never came to $name ($held): $(cat "$dir/err")"
    unchanged_outside "$kind"
    back "$dir/$side/u/d"
done
echo OK
