#!/usr/bin/env bash
# What a two-way SmartTracking run records, through the real TallowmereDE:
# sides that the user made equal by hand are recorded by a run with nothing
# to do, so a later change on one side is copied and no conflict; a path
# gone from both sides in one run is new when a file comes back to it, not
# a deletion of the other side.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
rep() { "$TMXPROBE" setting get --ini "$ini" Reports "rep_$p"; }
run() {
    set +e
    "$TALLOWMERE_DE" "/RUNX=$p" /S "/INI=$ini" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
    [ "$(rep)" = "$1" ] || fail "run $2: rep_$p: $(rep) (exit $rc)"
}
# A new profile (and database) on new trees.
start() {
    p=$1
    rm -rf "$dir/L" "$dir/R" "$dir/del"
    mkdir -p "$dir/L" "$dir/R"
    "$TMXPROBE" profile save --ini "$ini" "$p" LeftPath="$dir/L" RightPath="$dir/R" IncludeSubfolders=1 \
        UnattendedSpecialWarnings=0 MayDeleteFiles=1 LeftToRight=1 RightToLeft=1 SmartTracking=1 \
        SmartTrackingCopy1=1 BothChangedMode=0 DeletionMode=1 MoveDeletedFiles=1 \
        DeletedFilesFolderLeft="$dir/del/L" DeletedFilesFolderRight="$dir/del/R" >/dev/null
}

# A conflict settled by hand.
start Settled
printf 'eins' >"$dir/L/f"
run "1 kopiert" "first"
printf 'links' >"$dir/L/f"
touch -d '-2 min' "$dir/L/f"
printf 'rechts!' >"$dir/R/f"
run "0 kopiert, 1 Konflikt" "both edited"
cp -p "$dir/L/f" "$dir/R/f"
run "Es gab nichts zu tun." "settled"
printf 'rechts wieder' >"$dir/R/f"
run "1 kopiert" "right edited again"
[ "$(cat "$dir/L/f")" = "rechts wieder" ] || fail "settled: left holds $(cat "$dir/L/f")"

# A path gone from both sides in one run.
start Vanished
printf 'one' >"$dir/L/x"
# Files that stay: a run deletes no more than the profile's share of a side.
printf 'k' >"$dir/L/k1"
printf 'k' >"$dir/L/k2"
run "3 kopiert" "first"
rm "$dir/L/x"
mv "$dir/R/x" "$dir/R/y"
run "1 kopiert" "x gone from both"
mv "$dir/R/y" "$dir/R/x"
run "1 kopiert, 1 gelöscht" "x back on the right"
[ "$(cat "$dir/L/x")" = one ] && [ "$(cat "$dir/R/x")" = one ] || fail "back: x is not on both sides"
[ ! -e "$dir/L/y" ] && [ ! -e "$dir/R/y" ] || fail "back: y stayed"
run "Es gab nichts zu tun." "again"
echo OK
