#!/bin/bash
# Several processes storing into one reference database at once: each one
# holds the database from load to save, so every record is kept.
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }
P=$TMXPROBE
d=$TALLOWMERE_HOME/conc
mkdir -p "$d"
db=$d/C.syncdb

for round in 1 2; do
    pids=()
    for i in $(seq 1 17); do
        "$P" db store "$db" "r$round/p$i" >/dev/null 2>"$d/err.$round.$i" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || fail "round $round: a store failed: $(cat "$d"/err.$round.*)"
    done
done
n=$("$P" db dump "$db" | grep -c ' : /r[12]/p')
[ "$n" = 34 ] || fail "$n of 34 records kept"
[ -e "$d/.C.syncdb.lock" ] && fail "lock file left behind"
echo ok
