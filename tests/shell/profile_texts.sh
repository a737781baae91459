#!/bin/bash
# Mask lists, path macros and stored forms through tmxprobe.
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }

expect() { # expected, then the tmxprobe arguments
    local want=$1 got
    shift
    got=$("$TMXPROBE" "$@") || fail "$* exited with $?"
    [ "$got" = "$want" ] || fail "$*: got '$got', expected '$want'"
}

expect true mask ';;.txt' a.txt
expect false mask '(keine);*.txt' a.txt
expect true mask '*.doc;(alle)' a.txt
expect false mask '(ALLE)' a.txt
expect true mask 'file[0-9].txt' file1.txt
expect false mask '[!a]*' abc
expect false mask '[' x
expect true mask '\temp\*' x.log /temp/x.log
expect false mask '/temp/*' x.log /temp2/x.log

expect '/b/2024/3' macros '/b/$YEAR/$MONTHNUM' 2024-03-05T10:00
expect '/b/Dienstag-2' macros '/b/$WEEKDAY-$WEEKDAYNUM' 2024-03-05T10:00
expect '/b/5/$MONTH' macros '/b/$MONTHDAY/$MONTH' 2024-03-05T10:00
expect '/b/Dienstag[E:,F:' macros '/b/$DWMQ[E:,F:' 2024-03-05T10:00

expect '47 72 F6 DF 65' storage encode 'Größe'
expect '61 A0 2D A0 2A 62' storage encode $'a\r\nb'
expect '80 80 AC 20' storage encode '€'
expect 'ab' storage decode '61 62 A0'
expect 'ж' storage decode '80 80 36 A0 24'

for bad in "mask" "macros x 2024-02-30T10:00" "storage decode zz" "storage pack x"; do
    # shellcheck disable=SC2086
    if "$TMXPROBE" $bad >/dev/null 2>"$TALLOWMERE_HOME/err"; then fail "'$bad' succeeded"; fi
    [ -s "$TALLOWMERE_HOME/err" ] || fail "'$bad' gave no message"
done
echo ok
