#!/usr/bin/env bash
# tmxprobe stat: attribute word, size, FILETIMEs and last error of real files.
set -euo pipefail
dir=$(mktemp -d)
trap 'chmod -R u+w "$dir"; rm -rf "$dir"' EXIT

field() { "$TMXPROBE" stat "$1" | awk -v k="$2" '$1 == k { print $2 }'; }
expect() {
    local got
    got=$(field "$1" "$2")
    [ "$got" = "$3" ] || { echo "FAIL: $2 of $1 is '$got', expected '$3'"; exit 1; }
}

echo -n hello >"$dir/file"
mkdir "$dir/sub"
echo x >"$dir/.hidden"
echo x >"$dir/ro"; chmod a-w "$dir/ro"
ln -s file "$dir/link"
truncate -s 5G "$dir/sparse"

expect "$dir/file" attributes 0x00000020
expect "$dir/file" size 5
expect "$dir/sub" attributes 0x00000010
expect "$dir/sub" size -1
expect "$dir/.hidden" attributes 0x00000022
expect "$dir/ro" attributes 0x00000021
expect "$dir/link" attributes 0x00000420
expect "$dir/sparse" size 5368709120

# 2024-01-01 00:00:00 UTC as a FILETIME.
touch -d @1704067200 "$dir/file"
expect "$dir/file" write 133485408000000000
expect "$dir/file" lasterror 0

expect "$dir/missing" lasterror 2
expect "$dir/missing" attributes 0x00000000
expect "$dir/nodir/missing" lasterror 3
expect "$dir/$(printf 'n%.0s' $(seq 1 300))" lasterror 206

# A name that is not valid UTF-8 reaches the same file.
printf 'abc' >"$dir/$(printf 'f\xff.t')"
expect "$dir/$(printf 'f\xff.t')" size 3
echo OK
