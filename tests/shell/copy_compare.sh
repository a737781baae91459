#!/usr/bin/env bash
# tmxprobe compare: equal 0, changed byte 32767, other size 103.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
expect() { # code, A, B
    local got
    got=$("$TMXPROBE" compare "$2" "$3")
    [ "$got" = "$1" ] || fail "compare $(basename "$2") $(basename "$3"): $got, expected $1"
}

head -c 1000000 /dev/urandom >"$dir/a"
cp "$dir/a" "$dir/same"
cp "$dir/a" "$dir/changed"
printf '\x00' | dd of="$dir/changed" bs=1 seek=654321 conv=notrunc 2>/dev/null
cmp -s "$dir/a" "$dir/changed" && printf '\x01' | dd of="$dir/changed" bs=1 seek=654321 conv=notrunc 2>/dev/null
head -c 999999 "$dir/a" >"$dir/shorter"
{ cat "$dir/a"; printf 'x'; } >"$dir/longer"
head -c 65512 "$dir/a" >"$dir/one"
head -c 70000 "$dir/a" >"$dir/one-longer"

expect 0 "$dir/a" "$dir/same"
expect 32767 "$dir/a" "$dir/changed"
expect 103 "$dir/a" "$dir/shorter"
expect 103 "$dir/a" "$dir/longer"
expect 103 "$dir/one" "$dir/one-longer"
expect 2 "$dir/missing" "$dir/a"
echo OK
