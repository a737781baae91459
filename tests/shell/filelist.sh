#!/bin/bash
# The file list of one or two folders through tmxprobe: side marks, exact
# name merging, masks listed once per matching part, hidden names, 64-bit sizes.
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }
P=$TMXPROBE
d=$TALLOWMERE_HOME/fl
mkdir -p "$d/left" "$d/right"
printf 'x' >"$d/left/a.txt"
printf 'xy' >"$d/left/b.txt"
printf 'xyz' >"$d/left/File.txt"
printf 'abcd' >"$d/right/b.txt"
printf 'abcde' >"$d/right/c.txt"
printf 'abcdef' >"$d/right/file.txt"
printf 'h' >"$d/left/.secret"
truncate -s 5G "$d/left/huge.bin"

out=$("$P" filelist "$d/left" "$d/right") || fail "filelist exited with $?"
expected=$(printf '%s\n' "[L  ] a.txt	1" "[LR] b.txt	2" "[ R] c.txt	5" "[L  ] File.txt	3" \
    "[ R] file.txt	6" "[L  ] huge.bin	5368709120")
[ "$out" = "$expected" ] || fail "two folders: $out"

out=$("$P" filelist --mask '*.txt;*.*' "$d/left") || fail "mask exited with $?"
[ "$(grep -cx '\[L  \] a.txt	1' <<<"$out")" = 2 ] || fail "a.txt not listed twice: $out"
grep -q 'huge.bin' <<<"$out" || fail "second mask part not listed: $out"
grep -q 'secret' <<<"$out" && fail "hidden name listed without --hidden: $out"

out=$("$P" filelist --hidden --mask '.*' "$d/left") || fail "hidden exited with $?"
[ "$out" = "[L  ] .secret	1" ] || fail "hidden: $out"

"$P" filelist "$d/missing" >/dev/null 2>&1 && fail "missing folder accepted"
exit 0
