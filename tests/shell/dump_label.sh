#!/usr/bin/env bash
# The SmartTracking trace of the real TallowmereDE ("/LOGST") dumps the
# reference database beside the run log: a volume label with letters beyond
# ASCII ("äbc", on an ext4 image mounted here as root) is written in UTF-8
# once, as the paths of the same dump are.
set -euo pipefail
[ "$(id -u)" = 0 ] || { echo "SKIP: mounting a file system image needs root"; exit 77; }
command -v mkfs.ext4 >/dev/null || { echo "SKIP: mkfs.ext4 is not installed"; exit 77; }
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
vol="$dir/vol"
mkdir -p "$vol"
truncate -s 8M "$dir/img"
mkfs.ext4 -q -L "äbc" "$dir/img"
mount -o loop "$dir/img" "$vol" 2>"$dir/mount.err" ||
    { echo "SKIP: a loop device cannot be mounted here: $(cat "$dir/mount.err")"; exit 77; }
trap '[ -z "$pid" ] || kill -KILL $pid 2>/dev/null || true; umount "$vol" 2>/dev/null || umount -l "$vol"; rm -rf "$dir"' EXIT

mkdir -p "$vol/L" "$vol/R"
printf 'eins' >"$vol/L/ä.txt"
"$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$vol/L" RightPath="$vol/R" IncludeSubfolders=1 \
    LeftToRight=1 RightToLeft=1 SmartTracking=1 SmartTrackingCopy1=1 UnattendedSpecialWarnings=0 >/dev/null
"$TMXPROBE" setting set --ini "$ini" Main Logging 2
"$TMXPROBE" setting set --ini "$ini" Main LogFolder "$dir/logs"
# The first run makes the database and its volume slots; the second dumps them.
for run in first second; do
    de "/RUNX=Docs" /S /LOGST
    [ $rc -eq 0 ] || fail "$run run: exit $rc $(cat "$dir/err")"
done
dump=$(find "$dir/logs" -name '*.syncdb-dump.txt' | head -n1)
[ -n "$dump" ] || fail "no dump: $(ls "$dir/logs")"
grep -q '^1\. Sys=.* Vol=[0-9]* äbc LastUsed:' "$dump" || fail "label: $(grep -a 'Sys=' "$dump")"
grep -q 'Ã' "$dump" && fail "encoded twice: $(cat "$dump")"
grep -q ' : /ä\.txt'$'\r''$' "$dump" || fail "path: $(grep -a ' : ' "$dump")"
echo OK
