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
stored=$((n - 5000))

# A save that changes the header alone writes it in place: killed at any
# moment it leaves the records as they were and a header that loads (the
# file is never cut, never replaced).
ino=$(stat -c %i "$db")
size=$(stat -c %s "$db")
lastused() { "$P" db dump "$db" | grep -m1 -o 'LastUsed:[^ ]*'; }
header() { head -c 456 "$db" | md5sum; }
# The kills spread over the length of one whole touch, however slow the build.
start=$(date +%s%N)
"$P" db touch "$db" >/dev/null || fail "touch"
span=$((($(date +%s%N) - start) / 1000000))
[ "$(stat -c %i "$db")" = "$ino" ] || fail "a header change replaced the file"
touched=0
for trial in $(seq 1 30); do
    before=$(header)
    "$P" db touch "$db" >/dev/null 2>&1 &
    pid=$!
    sleep "$(awk -v r=$RANDOM -v s="$span" 'BEGIN { printf "%.3f", (r % (s * 12 / 10 + 1)) / 1000 }')"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ "$(header)" != "$before" ] && touched=$((touched + 1))
    m=$(count)
    [ "$m" = "$n" ] || fail "touch trial $trial: $m records, expected $n"
    [ "$(stat -c %s "$db")" = "$size" ] || fail "touch trial $trial: size changed"
    [ "$(stat -c %i "$db")" = "$ino" ] || fail "touch trial $trial: file replaced"
    [ -n "$(lastused)" ] || fail "touch trial $trial: header unreadable"
done
echo "ok ($stored of 50 saves completed, $touched of 30 header changes)"
