#!/usr/bin/env bash
# The error log: abnormal exit codes are recorded once, normal ones not at
# all, and concurrent writers never tear each other's lines.
set -euo pipefail
log="$TALLOWMERE_HOME/state/ERRORS.LOG"
exe=$(readlink -f "$TMXPROBE")
fail() { echo "FAIL: $*" >&2; exit 1; }

for code in 0 1 255; do
    set +e; "$TMXPROBE" exit "$code"; rc=$?; set -e
    [ "$rc" -eq "$code" ] || fail "exit $code returned $rc"
done
[ ! -s "$log" ] || fail "exit codes 0, 1 and 255 wrote to the log"

set +e; "$TMXPROBE" exit 51; rc=$?; set -e
[ "$rc" -eq 51 ] || fail "exit 51 returned $rc"
expected=$(printf '%s %s  ExitCode 51, ErrorAddr=00000000\r' "$exe" "$exe")
[ "$(wc -l < "$log")" -eq 1 ] || fail "exit 51 wrote $(wc -l < "$log") lines"
[ "$(cat "$log")" = "$expected" ] || fail "unexpected line: $(cat -A "$log")"
[ "$(stat -c %a "$log")" = 600 ] || fail "log mode $(stat -c %a "$log")"
[ "$(stat -c %a "$TALLOWMERE_HOME/state")" = 700 ] || fail "state folder mode"

# Two writers at once, 1,000 lines each: 2,000 whole lines.
rm -f "$log"
a=$(printf 'A%.0s' $(seq 1 300))
b=$(printf 'B%.0s' $(seq 1 300))
"$TMXPROBE" errline 1000 "$a" & pa=$!
"$TMXPROBE" errline 1000 "$b" & pb=$!
wait "$pa"; wait "$pb"
[ "$(wc -l < "$log")" -eq 2000 ] || fail "$(wc -l < "$log") lines instead of 2000"
whole=$(grep -c -x -e "$exe $a"$'\r' -e "$exe $b"$'\r' "$log" || true)
[ "$whole" -eq 2000 ] || fail "only $whole of 2000 lines are whole"

# A log folder that cannot be written (here: a file in its place, which
# holds for root too): the line is dropped without a word.
mkdir "$TALLOWMERE_HOME/blocked"
touch "$TALLOWMERE_HOME/blocked/state"
out=$(TALLOWMERE_HOME="$TALLOWMERE_HOME/blocked" "$TMXPROBE" errline 1 lost 2>&1) || fail "errline failed on a blocked log folder"
[ -z "$out" ] || fail "blocked log folder produced output: $out"
set +e; TALLOWMERE_HOME="$TALLOWMERE_HOME/blocked" "$TMXPROBE" exit 51 2>/dev/null; rc=$?; set -e
[ "$rc" -eq 51 ] || fail "exit 51 with a blocked log folder returned $rc"
echo "errorlog: ok"
