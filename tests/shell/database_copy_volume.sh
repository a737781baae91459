#!/usr/bin/env bash
# The copies of the reference database at the top of a volume, through the
# real TallowmereDE as root. The sides lie on two volumes whose tops another
# account owns (as it would own a removable drive): on the roomy one of the
# right side the copy is plain, on the nearly full one of the left side it
# is zipped. Before root's first run the account plants both names on both
# volumes: a file open to everyone and an archive with a member of its own.
# Root's copies are then new private files of root, and the archive holds
# only the database. When the account later puts a newer database of its
# own in place of the plain copy, the next run does not take it as its
# reference (a log line says so) and deletes nothing because of it.
set -euo pipefail
[ "$(id -u)" = 0 ] || { echo "SKIP: mounting a file system needs root"; exit 77; }
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
for tool in useradd userdel runuser python3 cmp; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
account=tmxdb$$
useradd --system --no-create-home --shell /usr/sbin/nologin "$account"
chmod 755 "$dir"
volL="$dir/volL"
volR="$dir/volR"
mkdir -p "$volL" "$volR"
cleanup() {
    for v in "$volL" "$volR"; do umount "$v" 2>/dev/null || umount -l "$v" 2>/dev/null || true; done
    userdel "$account" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
mount -t tmpfs -o "size=32m,mode=0755,uid=$(id -u "$account")" tmxdbR "$volR" 2>"$dir/mount.err" ||
    { echo "SKIP: a tmpfs cannot be mounted here: $(cat "$dir/mount.err")"; exit 77; }
mount -t tmpfs -o "size=1m,mode=0755,uid=$(id -u "$account")" tmxdbL "$volL" 2>"$dir/mount.err" ||
    { echo "SKIP: a tmpfs cannot be mounted here: $(cat "$dir/mount.err")"; exit 77; }
"$TMXPROBE" setting set --ini "$ini" Main Logging 3
"$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$volL/L" RightPath="$volR/R" LeftToRight=1 RightToLeft=1 \
    SmartTracking=1 DeletionMode=1 MoveDeletedFiles=1 DeletedFilesFolderLeft="$dir/deleted" MayDeleteFiles=1 \
    IncludeSubfolders=1 UnattendedSpecialWarnings=0 >/dev/null
home_db="$TALLOWMERE_HOME/data/Database/Docs.syncdb"
newest_log() { ls -t "$TALLOWMERE_HOME/state/Logs"/*.log | head -n 1; }
as_account() { runuser -u "$account" -- "$@"; }

mkdir -p "$volL/L" "$volR/R"
for i in 1 2 3 4 5 6 7 8 9; do printf 'datei %s' $i >"$volL/L/a$i"; done
printf 'bleibt' >"$volL/L/c"
touch -d @1600000000 "$volL/L"/*

for v in "$volL" "$volR"; do
    as_account sh -c 'printf gepflanzt >"$1/Docs.syncdb" && chmod 666 "$1/Docs.syncdb"' plant "$v"
    as_account python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("Docs.syncdb", "gepflanzt")
    z.writestr("planted.txt", "von einem anderen Benutzer")
' "$v/Docs.syncdb.zip"
    as_account chmod 666 "$v/Docs.syncdb.zip"
done
# The left volume so full that a tenth of its free space cannot hold the
# database: its copy is zipped.
dd if=/dev/zero of="$volL/filler" bs=4096 2>/dev/null || true
truncate -s -32768 "$volL/filler"

# private FILE: a regular file of root, 0600.
private() {
    [ -f "$1" ] && [ ! -L "$1" ] || fail "$1 is missing or no file: $(ls -la "$(dirname "$1")")"
    [ "$(stat -c '%u %a' "$1")" = "0 600" ] || fail "$1 is not private to root: $(stat -c '%U %a' "$1")"
}
de "/RUNX=Docs" /S
[ $rc -eq 0 ] || fail "first run: $rc $(rep) $(cat "$dir/err") $(cat "$(newest_log)")"
private "$volR/Docs.syncdb"
cmp -s "$volR/Docs.syncdb" "$home_db" || fail "the plain copy is not the database"
[ ! -e "$volR/Docs.syncdb.zip" ] || fail "the planted archive beside the plain copy stayed"
private "$volL/Docs.syncdb.zip"
[ ! -e "$volL/Docs.syncdb" ] || fail "the planted file beside the zipped copy stayed"
members=$(python3 -c '
import sys, zipfile
print(" ".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$volL/Docs.syncdb.zip")
[ "$members" = Docs.syncdb ] || fail "the zipped copy holds: $members"

# The database that knew c on both sides, as anyone could write it.
cp "$home_db" "$dir/forged"
# c goes from both sides; the run after it records that.
rm "$volL/L/c" "$volR/R/c"
de "/RUNX=Docs" /S
[ $rc -eq 0 ] || fail "second run: $rc $(rep) $(cat "$dir/err")"
# c is back on the left, as it was, and new to the right.
printf 'bleibt' >"$volL/L/c"
touch -d @1600000000 "$volL/L/c"
# The account replaces root's plain copy by the older database, dated newer
# than every copy of root's.
cp "$dir/forged" "$volR/forged"
chown "$account:" "$volR/forged"
as_account sh -c 'touch -d "@$2" "$1/forged" && mv -f "$1/forged" "$1/Docs.syncdb"' swap "$volR" \
    $(($(date +%s) + 3600))
de "/RUNX=Docs" /S
log=$(cat "$(newest_log)")
[ -f "$volL/L/c" ] || fail "the run deleted c after the account's database: $rc $(rep) $log"
[ "$(cat "$volR/R/c" 2>/dev/null)" = bleibt ] || fail "c was not copied to the right: $rc $(rep) $log"
grep -q "Die Kopie der Referenzdatenbank wird nicht verwendet (sie gehört einem anderen Benutzer): $volR/Docs.syncdb" \
    <<<"$log" || fail "no log line for the account's database: $log"
[ $rc -eq 0 ] || fail "third run: $rc $(rep) $(cat "$dir/err")"
private "$volR/Docs.syncdb"
echo OK
