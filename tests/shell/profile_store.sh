#!/bin/bash
# Stored profiles across processes: one process saves, others load, build
# the record and delete, over an INI file and over the key store.
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }

ini="$TALLOWMERE_HOME/Tallowmere.ini"
name='Täglich = Backup'
for store in "--ini $ini" "--registry"; do
    # shellcheck disable=SC2086
    "$TMXPROBE" profile save $store "$name" LeftPath=/data/links RightPath=/data/rechts LeftToRight=1 \
        'FileMasks=*.txt' ExecuteBefore='echo vorher' RepeatDays=3 Weekdays=31 ||
        fail "save into $store"
    # shellcheck disable=SC2086
    out=$("$TMXPROBE" profile load $store "$name") || fail "load from $store"
    for line in loaded=1 LeftPath=/data/links RightPath=/data/rechts LeftToRight=1 'FileMasks=*.txt' \
        'ExecuteBefore=echo vorher' RepeatDays=3 Weekdays=31 MaxDeletePercent=90; do
        grep -qxF -- "$line" <<<"$out" || fail "$store: no line '$line'"
    done
    stamp=$(grep '^SettingsChanged=' <<<"$out")
    # A second save without a change keeps the stamp.
    # shellcheck disable=SC2086
    "$TMXPROBE" profile save $store "$name" LeftToRight=1 'FileMasks=*.txt' || fail "second save"
    # shellcheck disable=SC2086
    again=$("$TMXPROBE" profile load $store "$name" | grep '^SettingsChanged=')
    [ "$again" = "$stamp" ] || fail "$store: stamp changed from $stamp to $again"

    # shellcheck disable=SC2086
    hex=$("$TMXPROBE" profile record $store "$name") || fail "record"
    [ "$(wc -w <<<"$hex")" = 2046 ] || fail "record is not 2046 bytes"
    grep -q ' 00 ' <<<" $hex " && fail "record holds a NUL"

    # A value too long for its column is refused and stores nothing.
    # shellcheck disable=SC2086
    if "$TMXPROBE" profile save $store zu-lang TargetDomain=123456789012345678901234567890123 \
        2>"$TALLOWMERE_HOME/err"; then fail "too long a domain was stored"; fi
    grep -q TargetDomain "$TALLOWMERE_HOME/err" || fail "the error does not name the field"
    # shellcheck disable=SC2086
    "$TMXPROBE" profile load $store zu-lang >/dev/null && fail "the refused profile was stored"

    # shellcheck disable=SC2086
    "$TMXPROBE" profile delete $store "$name" || fail "delete"
    # shellcheck disable=SC2086
    "$TMXPROBE" profile load $store "$name" >/dev/null && fail "$store: still loadable after delete"
done
# Only the owner may read the INI file.
[ "$(stat -c %a "$ini")" = 600 ] || fail "INI mode is $(stat -c %a "$ini")"
echo ok
