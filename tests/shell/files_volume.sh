#!/usr/bin/env bash
# tmxprobe volume: mount point, label, serial and size of the volume of a path.
set -euo pipefail
field() { "$TMXPROBE" volume "$1" | awk -v k="$2" '$1 == k { sub(/^[^ ]+ ?/, ""); print }'; }
fail() { echo "FAIL: $*"; exit 1; }

[ "$(field / mountpoint)" = "/" ] || fail "mount point of /"
total=$(field / total)
want=$(stat -f -c '%b %S' / | awk '{ printf "%.0f", $1 * $2 }')
[ "$total" = "$want" ] || fail "total of / is $total, statvfs says $want"
serial=$(field / serial)
[[ "$serial" =~ ^0x[0-9A-F]{8}$ ]] || fail "serial '$serial'"
[ "$(field /no/such/path mountpoint)" = "/" ] || fail "a missing path lies on its nearest mount"
if msg=$("$TMXPROBE" volume " " 2>&1); then fail "an empty path must fail"; fi
[[ "$msg" == *"Invalid parameter"* ]] || fail "text of the empty-path failure: $msg"

# A loop-mounted vfat image, where the kernel and our privileges allow it.
if [ "$(id -u)" = 0 ] && command -v mkfs.vfat >/dev/null; then
    dir=$(mktemp -d)
    trap 'umount "$dir/mnt" 2>/dev/null || true; rm -rf "$dir"' EXIT
    truncate -s 4M "$dir/img"
    mkfs.vfat -i 1234ABCD -n BACKUP "$dir/img" >/dev/null
    mkdir "$dir/mnt"
    if mount -o loop "$dir/img" "$dir/mnt" 2>/dev/null; then
        [ "$(field "$dir/mnt" label)" = "BACKUP" ] || fail "vfat label"
        [ "$(field "$dir/mnt" serial)" = "0x1234ABCD" ] || fail "vfat serial"
        [ "$(field "$dir/mnt" mountpoint)" = "$dir/mnt" ] || fail "vfat mount point"
    else
        echo "vfat cannot be mounted here; skipped"
    fi
fi
echo OK
