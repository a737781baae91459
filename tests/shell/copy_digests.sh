#!/usr/bin/env bash
# tmxprobe copy: result codes and one MD5 per 200,000-byte block, checked
# against md5sum of the same byte ranges.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

head -c 450000 /dev/urandom >"$dir/src"
mapfile -t out < <("$TMXPROBE" copy "$dir/src" "$dir/dst" --digests)
[ "${out[0]}" = 0 ] || fail "result ${out[0]}"
[ "${#out[@]}" = 4 ] || fail "expected 3 digests, got $((${#out[@]} - 1))"
cmp -s "$dir/src" "$dir/dst" || fail "copy differs"
for k in 0 1 2; do
    want=$(dd if="$dir/src" bs=50000 skip=$((k * 4)) count=4 2>/dev/null | md5sum | cut -d' ' -f1)
    [ "${out[k + 1]}" = "$want" ] || fail "digest $((k + 1)) is ${out[k + 1]}, expected $want"
done
want=$(dd if="$dir/src" bs=50000 skip=8 count=1 2>/dev/null | md5sum | cut -d' ' -f1)
[ "${out[3]}" = "$want" ] || fail "digest 3 does not cover bytes 400,000-449,999"

: >"$dir/empty"
mapfile -t out < <("$TMXPROBE" copy "$dir/empty" "$dir/dst0" --digests)
[ "${out[*]}" = 0 ] || fail "empty copy gave '${out[*]}'"
[ -f "$dir/dst0" ] && [ ! -s "$dir/dst0" ] || fail "empty copy not 0 bytes"

[ "$("$TMXPROBE" copy "$dir/src" "$dir/plain")" = 0 ] || fail "copy without digests"
cmp -s "$dir/src" "$dir/plain" || fail "plain copy differs"
[ "$("$TMXPROBE" copy "$dir/missing" "$dir/x")" = 2 ] || fail "missing source"
[ ! -e "$dir/x" ] || fail "a failed copy left a file"
[ "$("$TMXPROBE" copy "$dir/src" "$dir/nofolder/x")" = 3 ] || fail "missing destination folder"
echo OK
