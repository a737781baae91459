#!/usr/bin/env bash
# Security copied onto a loop-mounted vfat image, which keeps no owners and
# no access lists (see security_side.bash).
fs_type=vfat label=BACKUP
mount_right() {
    command -v mkfs.vfat >/dev/null || { echo "SKIP: mkfs.vfat (Debian package dosfstools) is not installed"; exit 77; }
    truncate -s 8M "$dir/img"
    mkfs.vfat -n BACKUP "$dir/img" >/dev/null
    mount -o loop "$dir/img" "$dir/R" 2>"$dir/mount.err" ||
        { echo "SKIP: a loop-mounted vfat image is refused here: $(cat "$dir/mount.err")"; exit 77; }
}
source "$(dirname "${BASH_SOURCE[0]}")/security_side.bash"
