#!/bin/bash
# A writer killed with SIGKILL in the middle of its writes leaves the old file
# or the new one, never a mix: everything written before stays, and the keys
# it wrote form an unbroken run.
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }
P=$TMXPROBE
ini=$TALLOWMERE_HOME/big.ini

# About 2 MB, so that each rewrite takes a while.
awk 'BEGIN { print "[Big]\r"; for (i = 0; i < 20000; i++) printf "key%d=%090d\r\n", i, i }' >"$ini"
size0=$(stat -c %s "$ini")

check_run() { # store, prefix: the keys prefix1..N must be there without gaps
    local n
    # shellcheck disable=SC2086
    n=$("$P" setting check $1 Kill "$2" 100000) || fail "check failed"
    # shellcheck disable=SC2086
    [ "$("$P" setting check $1 Kill "$2" "$n")" = "$n" ] || fail "gap in the run of $2"
    echo "$n"
}

# The kill is timed from the writer's first stored key, not from its start,
# so a slow start never lets it land before anything was written.
wait_for_writes() { # file, prefix
    for _ in $(seq 1 400); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
}

for round in 1 2 3 4; do
    "$P" setting fill --ini "$ini" Kill "r$round-" 100000 & pid=$!
    wait_for_writes "$ini" "^r$round-"
    sleep "0.$((round * 2))"
    kill -9 $pid
    wait $pid 2>/dev/null
    [ "$(grep -c '^key[0-9]*=' "$ini")" = 20000 ] || fail "round $round: old keys lost"
    [ "$(tail -c 2 "$ini" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "round $round: file cut"
    n=$(check_run "--ini $ini" "r$round-")
    [ "$(grep -c "^r$round-[0-9]*=" "$ini")" = "$n" ] || fail "round $round: stray keys"
done
[ "$(stat -c %s "$ini")" -gt "$size0" ] || fail "nothing was written at all"

# The key store likewise.
"$P" setting fill --registry Main base 200 || fail "fill registry"
for round in 1 2 3; do
    "$P" setting fill --registry Kill "r$round-" 100000 & pid=$!
    wait_for_writes "$TALLOWMERE_HOME/config/registry.dat" "r$round-"
    sleep "0.$((round * 2))"
    kill -9 $pid
    wait $pid 2>/dev/null
    [ "$("$P" setting check --registry Main base 200)" = 200 ] || fail "registry round $round: old keys lost"
    [ "$(tail -n 1 "$TALLOWMERE_HOME/config/registry.dat")" = END ] || fail "registry round $round: file cut"
    check_run "--registry" "r$round-" >/dev/null
done
echo ok
