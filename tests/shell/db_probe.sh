#!/bin/bash
# The reference database file through tmxprobe: exact layout of three stored
# entries, the text dump with CR LF, and the slice digests against md5sum.
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }
P=$TMXPROBE
d=$TALLOWMERE_HOME/db
mkdir -p "$d"
db=$d/P.syncdb

out=$("$P" db store "$db" "sub/b.txt" "a.txt" "sub/a.txt") || fail "store"
[ "$out" = "records 3" ] || fail "store said: $out"
[ "$(stat -c %s "$db")" = 1824 ] || fail "size $(stat -c %s "$db")"
i32() { od -An -t d4 -j "$1" -N 4 "$db" | tr -d ' '; }
[ "$(i32 312)" = 14 ] || fail "version $(i32 312)"
[ "$(i32 316)" = 3 ] || fail "path count $(i32 316)"
for r in 1 2 3; do
    len=$(od -An -t u1 -j $((456 * r + 5)) -N 1 "$db" | tr -d ' ')
    paths+=("$(dd if="$db" bs=1 skip=$((456 * r + 6)) count="$len" 2>/dev/null)")
done
[ "${paths[*]}" = "/a.txt /sub/a.txt /sub/b.txt" ] || fail "order: ${paths[*]}"

# Storing a known path again changes nothing but its record.
"$P" db store "$db" "a.txt" >/dev/null || fail "store again"
[ "$(stat -c %s "$db")" = 1824 ] || fail "a second store of a.txt added a record"

dump=$("$P" db dump "$db") || fail "dump"
printf '%s' "$dump" | head -1 | grep -q $'^Database dump. LeftVolIdx:0, RightVolIdx:0, ThirdVolIdx:0, Next File ID:4\r$' \
    || fail "dump header: $(printf '%s' "$dump" | head -1)"
printf '%s\n' "$dump" | grep -q $'^     1, ID=     3 : /a.txt\r$' || fail "dump path line"
[ "$(printf '%s\n' "$dump" | grep -vc $'\r$')" = 0 ] || fail "line without CR"

# A missing database dumps as empty; a folder in its place is an error.
"$P" db dump "$d/none.syncdb" | grep -q "List of files." || fail "missing database"
mkdir "$d/dir.syncdb"
"$P" db store "$d/dir.syncdb" x.txt 2>/dev/null && fail "store into a folder succeeded"
[ -d "$d/dir.syncdb" ] || fail "folder replaced"

# Slice digests equal md5sum of 200,000-byte pieces.
head -c 400001 /dev/urandom >"$d/f"
(cd "$d" && split -b 200000 f p_ && md5sum p_* | cut -d' ' -f1) >"$d/expected"
"$P" digests "$d/f" >"$d/got" || fail "digests"
cmp -s "$d/expected" "$d/got" || fail "digests differ from md5sum"
[ "$(wc -l <"$d/got")" = 3 ] || fail "slice count"
head -c 400000 /dev/urandom >"$d/g"
[ "$("$P" digests "$d/g" | wc -l)" = 2 ] || fail "400,000 bytes are two slices"
echo ok
