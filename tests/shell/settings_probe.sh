#!/bin/bash
# The settings store and the field codecs through tmxprobe.
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }
P=$TMXPROBE
ini=$TALLOWMERE_HOME/probe.ini

expect() { # expected, command...
    local want=$1 got
    shift
    got=$("$P" "$@") || fail "$* exited with $?"
    [ "$got" = "$want" ] || fail "$*: got '$got', expected '$want'"
}

# INI store: sections kept apart, continuation pieces joined.
"$P" setting set --ini "$ini" Main Greeting "hello world" || fail "set ini"
expect "hello world" setting get --ini "$ini" main GREETING
expect "" setting get --ini "$ini" Profiles Greeting
long=$(head -c 5000 /dev/zero | tr '\0' 'q')
"$P" setting set --ini "$ini" Main Long "$long" || fail "set long"
expect "$long" setting get --ini "$ini" Main Long
grep -q $'^Long_=' "$ini" || fail "no continuation key in the file"
grep -q $'\r$' "$ini" || fail "lines not written with CR LF"
"$P" setting del --ini "$ini" Main Long || fail "del"
grep -q '^Long' "$ini" && fail "pieces left after delete"
[ "$(stat -c %a "$ini")" = 600 ] || fail "INI mode $(stat -c %a "$ini")"

# Key store: sections ignored; **REGISTRY** reaches it even with an INI open.
"$P" setting set --registry Main Shared one || fail "set registry"
expect "one" setting get --registry Profiles Shared
"$P" setting set --ini "$ini" '**REGISTRY**' PosMain "1,2" || fail "set **REGISTRY**"
expect "1,2" setting get --registry Main PosMain
grep -q PosMain "$ini" && fail "**REGISTRY** value went into the INI file"
[ "$(stat -c %a "$TALLOWMERE_HOME/config")" = 700 ] || fail "config folder not 0700"
[ "$(stat -c %a "$TALLOWMERE_HOME/config/registry.dat")" = 600 ] || fail "key store not 0600"

# Codecs, both directions.
expect "20 20 20" codec EncodeInt3 0
expect "FF FF FF" codec EncodeInt3 11239423
expect "0" codec DecodeInt3 "21 21"
expect "61" codec EncodeSmallByte 33
expect "A1" codec EncodeSmallByte 65
expect "33" codec DecodeSmallByte 61
expect "E0 3A C5 99 2F" codec EncodeDateTime5 45292.5
expect "45292.5" codec DecodeDateTime5 "E0 3A C5 99 2F"
expect "20 80 80" codec EncodeTimeOfDay3 0.5
expect "0.5" codec DecodeTimeOfDay3 "20 80 80"
expect "61 FF FE 62" codec EscapeIniValue 613D62
expect "61 3D 62" codec UnescapeIniValue "61 FF FE 62"
"$P" codec Nonsense 1 2>/dev/null && fail "unknown codec accepted"
echo ok
