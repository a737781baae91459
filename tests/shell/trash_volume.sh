#!/usr/bin/env bash
# A file deleted into the Trash from a base on another file system goes into
# that volume's own Trash (".Trash-<uid>" at the top of its mount), not into
# the Trash of $XDG_DATA_HOME: the real TallowmereDE on a tmpfs mounted here.
# Its entry names the file relative to the top of the volume, so that it
# goes back there wherever the volume is mounted then.
set -euo pipefail
[ "$(id -u)" = 0 ] || { echo "SKIP: mounting a file system needs root"; exit 77; }
source "$(dirname "${BASH_SOURCE[0]}")/trash.bash"
vol="$dir/vol"
mkdir -p "$vol"
mount -t tmpfs -o size=16m,mode=1777 tmxtrash "$vol" 2>"$dir/mount.err" ||
    { echo "SKIP: a tmpfs cannot be mounted here: $(cat "$dir/mount.err")"; exit 77; }
trap '[ -z "$pid" ] || kill -KILL $pid 2>/dev/null || true; umount "$vol" 2>/dev/null || umount -l "$vol"; rm -rf "$dir"' EXIT

mirror_odd "$vol"
trash="$vol/.Trash-$(id -u)"
[ "$(cat "$trash/files/$odd")" = weg ] || fail "not in the volume's Trash: $(ls -a "$vol")"
check_info "$trash" "$odd" "R/$odd"
[ "$(stat -c %a "$trash")" = 700 ] || fail "the volume's Trash is open to others: $(stat -c %a "$trash")"
[ ! -e "$dir/data/Trash/files/$odd" ] || fail "went into the home Trash"
echo OK
