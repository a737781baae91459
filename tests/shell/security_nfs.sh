#!/usr/bin/env bash
# A right side on an NFSv3 mount of this computer's own export, which carries
# POSIX ACLs through: the owners and access entries are copied, and they
# name the accounts as the computer that holds the export knows them (here
# the same accounts, compared on the exported folder itself).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
[ "$(id -u)" = 0 ] || { echo "SKIP: exporting and mounting a folder needs root"; exit 77; }
grep -qw nfsd /proc/filesystems && grep -qw nfs /proc/filesystems ||
    { echo "SKIP: this kernel offers no NFS server or client (nfsd and nfs are not in /proc/filesystems)"; exit 77; }
for tool in exportfs rpcbind rpc.mountd rpc.nfsd mount.nfs setfacl getfacl; do
    command -v $tool >/dev/null ||
        { echo "SKIP: $tool (Debian packages nfs-kernel-server, rpcbind, nfs-common, acl) is not installed"; exit 77; }
done
pgrep -x rpcbind >/dev/null || pgrep -x nfsd >/dev/null &&
    { echo "SKIP: an NFS server already runs on this computer; the check starts its own"; exit 77; }
mkdir "$dir/export" "$dir/R"
stop_nfs() {
    umount "$dir/R" 2>/dev/null || true
    exportfs -u "127.0.0.1:$dir/export" 2>/dev/null || true
    rpc.nfsd 0 2>/dev/null || true
    [ -z "${mountd_pid:-}" ] || kill "$mountd_pid" 2>/dev/null || true
    [ -z "${rpcbind_pid:-}" ] || kill "$rpcbind_pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap stop_nfs EXIT
rpcbind -f & rpcbind_pid=$!
sleep 1
rpc.mountd -F & mountd_pid=$!
rpc.nfsd 1 || { echo "SKIP: the kernel's NFS server does not start here"; exit 77; }
exportfs -o rw,no_root_squash,sync,no_subtree_check,acl "127.0.0.1:$dir/export"
mount -t nfs -o vers=3,acl,nolock 127.0.0.1:"$dir/export" "$dir/R" 2>"$dir/mount.err" ||
    { echo "SKIP: mounting the export is refused here: $(cat "$dir/mount.err")"; exit 77; }
touch "$dir/R/probe"
setfacl -m u:nobody:r "$dir/R/probe" 2>/dev/null ||
    { echo "SKIP: the export carries no ACLs through NFSv3 here"; exit 77; }
rm "$dir/R/probe"
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"
save SecurityFlags=127 SecurityOptions=32
chown nobody:nogroup "$dir/L/a.txt"
setfacl -m u:daemon:rw-,g:daemon:r-- "$dir/L/A/b.txt"

de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] || fail "run onto NFS: $rc $(rep) $(cat "$dir/err")"
log=$(ls -t "$TALLOWMERE_HOME/state/Logs"/*.log | head -n 1)
grep -qxF "Rechte Seite unterstützt Sicherheitseinstellungen: Ja"$'\r' "$log" || fail "right side line: $(cat "$log")"
! grep -q "WARNUNG\|Unable to set security" "$log" || fail "warnings: $(cat "$log")"
# Compared where the server keeps them, not through the mount.
[ "$(stat -c %U:%G "$dir/export/a.txt")" = nobody:nogroup ] || fail "owner on the server"
getfacl -cp "$dir/export/A/b.txt" | grep -qx "user:daemon:rw-" || fail "user entry on the server"
getfacl -cp "$dir/export/A/b.txt" | grep -qx "group:daemon:r--" || fail "group entry on the server"
echo OK
