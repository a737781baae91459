#!/usr/bin/env bash
# tmxprobe scan: a generated tree of 100,000 files in 1,000 folders lists
# completely; links are listed but never entered; a removed folder is an error
# of that folder only.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

mkdir "$dir/tree"
(cd "$dir/tree" && mkdir d{0..999} && printf '%s\n' d{0..999}/f{0..99} | xargs touch)
"$TMXPROBE" scan "$dir/tree" >"$dir/out"
files=$(awk -F'\t' '$2 == "0x00000020"' "$dir/out" | wc -l)
folders=$(awk -F'\t' '$2 == "0x00000010"' "$dir/out" | wc -l)
[ "$files" = 100000 ] || fail "listed $files files"
[ "$folders" = 1000 ] || fail "listed $folders folders"
[ "$(wc -l <"$dir/out")" = 101000 ] || fail "unexpected lines"

# One line per entry: relative path, attribute word, size, FILETIME.
mkdir -p "$dir/small/sub"
printf 'hello' >"$dir/small/sub/file"
touch -d @1704067200 "$dir/small/sub/file"
ln -s .. "$dir/small/sub/up"      # would loop if followed
ln -s self "$dir/small/self"      # a link loop of its own
line=$(grep -P '^sub/file\t' <("$TMXPROBE" scan "$dir/small"))
[ "$line" = "$(printf 'sub/file\t0x00000020\t5\t133485408000000000')" ] || fail "entry line '$line'"
"$TMXPROBE" scan "$dir/small" >"$dir/small.out"
grep -qP '^sub/up\t0x00000410\t' "$dir/small.out" || fail "folder link not shown as link"
grep -qP '^self\t0x00000420\t' "$dir/small.out" || fail "link loop not listed"
[ "$(wc -l <"$dir/small.out")" = 4 ] || fail "a link was followed: $(cat "$dir/small.out")"

"$TMXPROBE" scan "$dir/missing" 2>/dev/null && fail "missing folder accepted"
echo OK
