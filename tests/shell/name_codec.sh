#!/bin/bash
# Encoded destination names and the time tolerances through tmxprobe.
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }

expect() { # expected, then the tmxprobe arguments
    local want=$1 got
    shift
    got=$("$TMXPROBE" "$@") || fail "$* exited with $?"
    [ "$got" = "$want" ] || fail "$*: got '$got', expected '$want'"
}

T=2024-01-31T23:59:59
expect 'report.d20240131-t235959.txt' name encode report.txt 0x8 0 0 $T --utc
expect 'README.d20240131-t235959' name encode README 0x8 0 0 $T --utc
expect 'a.d20240131-t235959.txt.s12345.zip' name encode a.txt 0x18 0 12345 $T --utc
expect 'a.txt.s100.d20240131-t235959.3crypt' name encode a.txt 0x388 0x8000 100 $T --utc
expect 'a.txt;7' name encode a.txt 0 0x70000 0 $T
expect 'a.txt.d20240131-t235959.s5000.incomplete' name encode a.txt 0 0x200 0 $T 5000 --utc
local_stamp=$(TZ=Europe/Berlin "$TMXPROBE" name encode report.txt 8 0 0 2024-01-31T22:59:59)
[ "$local_stamp" = 'report.d20240131-t235959.txt' ] || fail "local stamp: $local_stamp"
# Times are UTC, also those the local zone skips; "--" ends the options.
export TZ=Europe/Berlin
expect 'report.d20240331-t023000.txt' name encode report.txt 8 0 0 2024-03-31T02:30:00 --utc
expect true timesmatch 2024-03-31T02:30:00 2024-03-31T02:30:01.5 s 0 2
expect '--a.d20240131-t235959.txt' name encode --utc -- --a.txt 8 0 0 $T
expect '--a.txt time=2024-01-31T23:59:59Z size=-1 attr=0x80000 marker=0x0' \
    name decode --utc -- --a.d20240131-t235959.txt
unset TZ
expect 'report.bak.txt' name encode report.txt 8 0 0 $T --tag bak
expect 'report.txt.bak' name encode report.txt 8 0 0 $T --tag bak --after-ext

expect 'report.txt time=2024-01-31T23:59:59Z size=-1 attr=0x80000 marker=0x0' \
    name decode report.D20240131-T235959.txt --utc
expect 'report.d20240231-t120000.txt time=0 size=-1 attr=0x0 marker=0x0' name decode report.d20240231-t120000.txt --utc
expect 'a.txt time=0 size=12345 attr=0x100000 marker=0x0' name decode a.txt.s12345.zip 2000
expect 'a.txt time=0 size=2000 attr=0x0 marker=0x100' name decode a.txt.s12345.zip 2000 --left
expect 'a.txt time=0 size=100 attr=0x3800000 marker=0x0' name decode a.txt.s100.3crypt 150
expect 'a.txt time=0 size=-1 attr=0x0 marker=0x70000' name decode 'a.txt;7'
expect 'a.txt;4096 time=0 size=-1 attr=0x0 marker=0x0' name decode 'a.txt;4096'
expect 'a.txt.sX1.zip time=0 size=500 attr=0x0 marker=0x0' name decode a.txt.sX1.zip 500
expect 'report.S2 time=0 size=-1 attr=0x1000000 marker=0x0' name decode report.S2.1crypt
expect 'report.S2.1crypt' name encode report.S2 0x100 0 2 $T
expect 'a.txt time=0 size=9223372036854775807 attr=0x100000 marker=0x0' \
    name decode a.txt.s9223372036854775807.zip

for d in 2:true 3:false 3598:true 3601:true 7200:false; do
    secs=${d%%:*}
    b=$(date -u -d "@$((1709632800 + secs))" +%Y-%m-%dT%H:%M:%S)
    expect "${d##*:}" timesmatch 2024-03-05T10:00:00 "$b" sh 1 2
done
expect false timesmatch 2024-03-05T10:00:00 2024-03-07T10:00:00 sh 1000 100000

for bad in "name" "name encode a.txt x 0 0 $T" "name decode" "timesmatch a b sh 1 2" "name decode a.txt --bogus" \
    "name encode report.s2 0x100 0 2 $T"; do
    # shellcheck disable=SC2086
    if "$TMXPROBE" $bad >/dev/null 2>"$TALLOWMERE_HOME/err"; then fail "'$bad' succeeded"; fi
    [ -s "$TALLOWMERE_HOME/err" ] || fail "'$bad' gave no message"
done
echo ok
