#!/usr/bin/env bash
# Files whose names look like a copy's temporary files: a user's are synced
# like any other file and survive runs that write into their folders; what
# a killed copy left beside a destination is still cleared.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"
save ExactMirror=0 RightToLeft=1 SmartTracking=1 DatabaseNotOnLeft=1 DatabaseNotOnRight=1 ProcessHiddenFiles=1

# A user's files on each side, in folders the run writes into.
printf 'Entwurf' >"$dir/L/A/.draft.tmxpart"
printf 'Notizen' >"$dir/R/.notes.tmxpart"
mkdir -p "$dir/R/A"
printf 'rechts' >"$dir/R/A/r.txt"
de "/RUNX=Docs" /S
[ $rc -eq 0 ] || fail "first run: exit $rc $(rep) $(cat "$dir/err")"
[ "$(rep)" = "6 kopiert" ] || fail "rep_Docs: $(rep)"
for side in L R; do
    [ "$(cat "$dir/$side/A/.draft.tmxpart")" = Entwurf ] || fail "$side/A/.draft.tmxpart"
    [ "$(cat "$dir/$side/.notes.tmxpart")" = Notizen ] || fail "$side/.notes.tmxpart"
done
diff -r "$dir/L" "$dir/R" || fail "trees differ"

# Changed on one side (an hour later, not within the second of the last
# run), it propagates; the run writes into its folder on both sides
# without touching it.
printf 'Entwurf 2' >"$dir/L/A/.draft.tmxpart"
touch -d '+1 hour' "$dir/L/A/.draft.tmxpart"
printf 'neu' >"$dir/L/A/n.txt"
printf 'neu' >"$dir/R/n2.txt"
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] || fail "second run: $rc $(rep)"
[ "$(cat "$dir/R/A/.draft.tmxpart")" = "Entwurf 2" ] || fail "change not synced"
[ "$(cat "$dir/L/.notes.tmxpart")" = Notizen ] || fail "L/.notes.tmxpart"
diff -r "$dir/L" "$dir/R" || fail "trees differ after the second run"

# What a killed copy of a.txt left goes when the run writes there again.
leftover=$("$TMXPROBE" temppath "$dir/R/a.txt")
printf 'halb' >"$leftover"
printf 'eins neu' >"$dir/L/a.txt"
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "1 kopiert" ] || fail "third run: $rc $(rep)"
[ ! -e "$leftover" ] || fail "leftover of a killed copy stays"
[ "$(cat "$dir/R/.notes.tmxpart")" = Notizen ] || fail "user file gone with the leftover"
diff -r "$dir/L" "$dir/R" || fail "trees differ after the third run"
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "Es gab nichts zu tun." ] || fail "fourth run: $rc $(rep)"
echo OK
