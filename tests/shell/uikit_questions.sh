#!/bin/bash
# Questions without a display and the folder selection codec through tmxprobe.
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }
P=$TMXPROBE
ini=$TALLOWMERE_HOME/questions.ini

# No display: the default comes at once, also with a long countdown, and the
# run log gets one line.
start=$(date +%s%N)
out=$("$P" ask "Weiter" J 60) || fail "ask exited with $?"
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$elapsed" -lt 5000 ] || fail "headless question took ${elapsed} ms"
grep -qx 'answer=1' <<<"$out" || fail "default Yes not taken: $out"
grep -qx 'runlog=Frage: Weiter? -> Ja' <<<"$out" || fail "no run-log line: $out"
out=$("$P" ask "Weiter" N 0) || fail "ask exited with $?"
grep -qx 'answer=0' <<<"$out" || fail "default No not taken: $out"

# Remembered answers from the store: question 3 is not asked.
printf '[Main]\r\nSkippedQuestions=NNY\r\nSkippedQuestionsAnswers=**N\r\n' >"$ini"
for case in "2 0" "3 1" "4 0"; do
    set -- $case
    out=$("$P" ask --ini "$ini" "Q3" J 0 3 "$1") || fail "ask kind $1"
    grep -qx "answer=$2" <<<"$out" || fail "kind $1: $out"
    grep -q '^runlog=' <<<"$out" && fail "remembered question logged as unattended"
done
out=$("$P" ask --ini "$ini" "Q5" J 0 5 2) || fail "ask 5"
grep -qx 'SkippedQuestions=NNYNN' <<<"$out" || fail "not padded in memory: $out"
grep -q 'SkippedQuestions=NNY' "$ini" || fail "store changed without a ticked box"

# Selection lines survive the codec.
line=$("$P" selection encode '/srv/a*b:c|d' '*?' 'a|b.txt' '-') || fail "encode"
[ "$line" = '\srv\a%2Ab%3Ac%7Cd*?<a%7Cb.txt|%2D>' ] || fail "encoded as $line"
out=$("$P" selection decode "$line") || fail "decode"
[ "$out" = $'path=/srv/a*b:c|d\nmarks=*?\nfile=a|b.txt\nfile=-' ] || fail "decoded as $out"
[ "$("$P" selection encode /srv/media '*n')" = '\srv\media*<|>' ] || fail "no-own-files line"
"$P" selection decode '\A<x.txt' >/dev/null 2>&1 && fail "unterminated file part accepted"
out=$("$P" selection split '"\srv\my docs*",\b/\c') || fail "split"
[ "$out" = $'kind=halves\nleft=\\srv\\my docs*\nleft=\\b\nright=\\c' ] || fail "split as $out"
exit 0
