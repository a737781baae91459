#!/bin/bash
# Rotation and duration texts through tmxprobe, and its refusal of bad input.
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }

expect() { # expected, subcommand, argument
    local got
    got=$("$TMXPROBE" "$2" "$3") || fail "$2 $3 exited with $?"
    [ "$got" = "$1" ] || fail "$2 $3: got '$got', expected '$1'"
}

expect "Quartal 1" dwmq 2024-01-01
expect "Monat 2" dwmq 2024-02-05
expect "Woche 2" dwmq 2024-01-08
expect "Dienstag" dwmq 2024-01-02
expect "1 Tag(e) plus 12:00:00" duration 1.5
expect "00:00:30" duration 0.000347222222222

for bad in "dwmq 2024-02-30" "dwmq yesterday" "duration abc" "duration 1e300" "dwmq"; do
    # shellcheck disable=SC2086
    if "$TMXPROBE" $bad >/dev/null 2>"$TALLOWMERE_HOME/err"; then fail "'$bad' succeeded"; fi
    [ -s "$TALLOWMERE_HOME/err" ] || fail "'$bad' gave no message"
done
echo ok
