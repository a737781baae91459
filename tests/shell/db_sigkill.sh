#!/bin/bash
# A save killed with SIGKILL at random points leaves the old database or the
# new one, never a mix: 50 bounded trials against a database of about 2 MB.
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }
P=$TMXPROBE
d=$TALLOWMERE_HOME/kill
mkdir -p "$d"
db=$d/K.syncdb

seq -f "base/f%05g" 5000 | xargs "$P" db store "$db" >/dev/null || fail "fill"
# Loading and storing nothing prints the path count without writing.
count() { "$P" db store "$db" | sed -n 's/^records //p'; }
n=$(count)
[ "$n" = 5000 ] || fail "filled $n"

for trial in $(seq 1 50); do
    "$P" db store "$db" "new/t$trial" >/dev/null 2>&1 &
    pid=$!
    # From process start-up to past the end of the save.
    sleep "$(awk -v r=$RANDOM 'BEGIN { printf "%.3f", 0.03 + (r % 170) / 1000 }')"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    m=$(count)
    [ -n "$m" ] || fail "trial $trial: database unreadable"
    size=$(stat -c %s "$db")
    [ "$size" = $(((m + 1) * 456)) ] || fail "trial $trial: size $size for $m records"
    if [ "$m" = $((n + 1)) ]; then
        n=$m
    elif [ "$m" != "$n" ]; then
        fail "trial $trial: $m records, expected $n or $((n + 1))"
    fi
    # A killed save leaves its temporary file behind; it is never the database.
    rm -f "$d"/.K.syncdb.tmp-*
done
echo "ok ($((n - 5000)) of 50 saves completed)"
