#!/bin/bash
# Two processes writing 1,000 distinct keys each into one INI file and into
# one key store leave all 2,000.
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }
P=$TMXPROBE
ini=$TALLOWMERE_HOME/shared.ini

for store in "--ini $ini" "--registry"; do
    # shellcheck disable=SC2086
    "$P" setting fill $store Main a 1000 & pa=$!
    # shellcheck disable=SC2086
    "$P" setting fill $store Main b 1000 & pb=$!
    wait $pa || fail "writer a ($store) failed"
    wait $pb || fail "writer b ($store) failed"
    # shellcheck disable=SC2086
    for prefix in a b; do
        got=$("$P" setting check $store Main $prefix 1000)
        [ "$got" = 1000 ] || fail "$store: only $got of 1000 '$prefix' keys survived"
    done
done
[ "$(grep -c '^[ab][0-9]*=' "$ini")" = 2000 ] || fail "INI file does not hold 2000 keys"
echo ok
