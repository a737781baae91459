#!/usr/bin/env bash
# tmxprobe copyentry: one entry through the run's file copy. Sizes around
# the slice size copy cmp-equal with the modification time to 100 ns, by
# the block copy, with slice digests and by the system copy; a read-only
# source gives a read-only copy; a move on one file system keeps the inode;
# a conflict copy takes the first free number.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/L/d" "$dir/R" "$dir/logs"

for way in --block --digests --system; do
    rm -rf "$dir/R/d"
    for size in 0 1 199999 200000 1048577; do
        f="$dir/L/d/f$size"
        [ -e "$f" ] || { head -c "$size" /dev/urandom >"$f"; touch -d '2024-03-01 12:34:56.1234567' "$f"; }
        got=$("$TMXPROBE" copyentry "$dir/L" "$dir/R" "d/f$size" $way)
        [ "$got" = 0 ] || fail "$way f$size: result $got"
        cmp -s "$f" "$dir/R/d/f$size" || fail "$way f$size differs"
        [ "$(stat -c %.7Y "$f")" = "$(stat -c %.7Y "$dir/R/d/f$size")" ] || fail "$way f$size: time"
    done
done

printf 'ro' >"$dir/L/ro"
chmod 0444 "$dir/L/ro"
[ "$("$TMXPROBE" copyentry "$dir/L" "$dir/R" ro)" = 0 ] || fail "read-only source"
[ "$(stat -c %a "$dir/R/ro")" = 444 ] || fail "mode $(stat -c %a "$dir/R/ro")"

printf 'moving' >"$dir/L/m"
inode=$(stat -c %i "$dir/L/m")
[ "$("$TMXPROBE" copyentry "$dir/L" "$dir/R" m --move --log "$dir/logs")" = 0 ] || fail "move"
[ ! -e "$dir/L/m" ] || fail "source left after the move"
[ "$(stat -c %i "$dir/R/m")" = "$inode" ] || fail "move copied instead of renaming"
grep -q "VERSCHIEBE L->R $dir/L/m" "$dir/logs/"*.log || fail "no VERSCHIEBE line"

printf 'left' >"$dir/L/a.txt"
printf 'right' >"$dir/R/a.txt"
printf 'taken' >"$dir/R/a-1.txt"
out=$("$TMXPROBE" copyentry "$dir/L" "$dir/R" a.txt --conflict)
[ "$out" = "$(printf '0\n%s' "$dir/R/a-2.txt")" ] || fail "conflict copy: $out"
[ "$(cat "$dir/L/a-2.txt")" = left ] && [ "$(cat "$dir/R/a-2.txt")" = left ] || fail "conflict names"
[ "$(cat "$dir/R/a.txt")" = right ] || fail "conflict copy replaced the other file"

ls -A "$dir/R" "$dir/R/d" | grep -q tmxpart && fail "temporary file left"
echo OK
