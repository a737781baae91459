#!/bin/bash
# The Select Items dialog confirmed at once through tmxprobe: the stored
# marks come back, an older ":" text is converted, and a side whose tree
# cannot be shown keeps its stored half instead of widening to "*".
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }
P=$TMXPROBE
d=$TALLOWMERE_HOME/si
mkdir -p "$d/left/a/x" "$d/left/b" "$d/right/a"
printf 'x' >"$d/left/top.txt"
lf() { tr / '\\' <<<"$1"; }
L=$(lf "$d/left")
R=$(lf "$d/right")

out=$("$P" selectitems "$d/left" "$d/right" "$L\\a*/") || fail "exited with $?"
[ "$out" = "$L\\a*/" ] || fail "marks not kept: $out"

# Every folder of the left side, none on the right: everything.
out=$("$P" selectitems "$d/left" "$d/right" "$L*/") || fail "exited with $?"
[ "$out" = "*" ] || fail "fully marked left: $out"

# A line whose folder is gone is dropped.
out=$("$P" selectitems "$d/left" "$d/right" "$L\\gone*,$L\\b*/") || fail "exited with $?"
[ "$out" = "$L\\b*/" ] || fail "gone folder: $out"

# A missing right root keeps its stored half, also with the left fully marked.
out=$("$P" selectitems "$d/left" "$d/missing" "$L*/$R\\a*") || fail "exited with $?"
[ "$out" = "$L*/$R\\a*" ] || fail "missing right root: $out"
out=$("$P" selectitems "$d/left" "sftp://u:p@host/x" "$L\\b*/$R\\a*") || fail "exited with $?"
[ "$out" = "$L\\b*/$R\\a*" ] || fail "remote right side: $out"

# The older form: folders become lines, a kind code 2 an obsolete-files
# folder, a base-folder file the base folder's file part; the last entry
# without a closing ":" is not read.
legacy=$(printf ':1:a:\x02:b:1:top.txt:1:zz')
out=$("$P" selectitems "$d/left" "$d/right" "$legacy") || fail "exited with $?"
[ "$out" = "$L<top.txt>,$L\\a*,$L\\b*?/$R\\a*" ] || fail "legacy: $out"
exit 0
