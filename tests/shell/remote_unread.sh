#!/usr/bin/env bash
# A server folder that cannot be listed makes the run incomplete through the
# real TallowmereDE, as an unreadable local folder does: the stored result
# carries "UNVOLLSTÄNDIG: " (never "Es gab nichts zu tun."), the command line
# exits 51, and nothing below that folder is deleted on either side. A
# mirror from the server is the run where a folder read as empty would cost
# the local files below it. Three causes: a folder of mode 000 on proftpd
# (CWD answered 550 "Permission denied"), a LIST that the server cuts with
# 426 after its first line, and a folder that the server lists but then
# answers CWD with 550 "No such file or directory".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
python=/usr/bin/python3
"$python" -c 'import pyftpdlib' 2>/dev/null || { echo "SKIP: pyftpdlib missing"; exit 77; }
fake="$(cd "$(dirname "${BASH_SOURCE[0]}")/../remote/ftp" && pwd)/fake_ftp_servers.py"

proftpd_pid=""
trap '[ -z "$pid" ] || kill -KILL $pid 2>/dev/null || true
      [ -z "$proftpd_pid" ] || kill -TERM $proftpd_pid 2>/dev/null || true
      rm -rf "$dir"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/proftpd_server.bash"

L="$dir/L"
# mirror PORT FOLDER: the server's FOLDER mirrored into $L (FTP library 2).
mirror() {
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$L" \
        RightPath="ftp://tuser:tpass@127.0.0.1/$2" RightProtocol.Protocol=1 RightProtocol.Port="$1" \
        RightProtocol.Passive=1 RightProtocol.AbsolutePath=1 LeftToRight=0 RightToLeft=1 \
        IncludeSubfolders=1 ExactMirror=1 MayDeleteFiles=1 UnattendedSpecialWarnings=0 >/dev/null
    de "/RUNX=Docs" /S
}
# check CAUSE UNREAD: two runs mirror the server's folder, whose subfolder
# UNREAD cannot be listed, into $L, which holds UNREAD/alt.txt; the first
# run brings b.txt over.
check() {
    local cause=$1 unread=$2
    rm -rf "$L"
    mkdir -p "$L/$unread"
    printf 'alt' >"$L/$unread/alt.txt"
    mirror "$port" "$folder"
    [ $rc -eq 51 ] || fail "$cause: exit $rc $(cat "$dir/err")"
    [ "$(rep)" = "UNVOLLSTÄNDIG: 1 kopiert" ] || fail "$cause: rep_Docs: $(rep)"
    [ "$(cat "$L/b.txt")" = b ] || fail "$cause: b.txt not copied"
    [ -e "$L/$unread/alt.txt" ] || fail "$cause: deleted below the unread folder"
    mirror "$port" "$folder"
    [ $rc -eq 51 ] && [ "$(rep)" = "UNVOLLSTÄNDIG: 0 kopiert" ] || fail "$cause, second run: $rc $(rep)"
    [ -e "$L/$unread/alt.txt" ] || fail "$cause: deleted on the second run"
}

# The scripted server: "cut" is cut by 426, "gone" cannot be entered.
root="$dir/fake"
mkdir -p "$root/c426/cut" "$root/g550/gone" "$dir/fakelog"
for f in c426 g550; do printf 'b' >"$root/$f/b.txt"; done
printf 'eins' >"$root/c426/cut/one.txt"
printf 'zwei' >"$root/c426/cut/two.txt"
printf 'weg' >"$root/g550/gone/g.txt"
port=$(free_port)
"$python" "$fake" "$root" "$dir/fakelog" "unlistable=$port" >"$dir/fake.out" 2>&1 &
pid=$!
await_port "$port"
folder=c426 check "LIST cut by 426" cut
folder=g550 check "CWD 550 not found" gone
[ "$(cat "$root/c426/cut/one.txt" "$root/c426/cut/two.txt" "$root/g550/gone/g.txt")" = einszweiweg ] ||
    fail "server files changed"

# proftpd serves as the user 2001 after its log-in: the folder of mode 000
# is closed to it.
if ! have_proftpd; then
    echo "SKIP (part): proftpd needs root and /usr/sbin/proftpd"
    echo OK
    exit 0
fi
chmod 711 "$dir"
data="$dir/proftpd-data"
mkdir -p "$data/p/geheim"
printf 'b' >"$data/p/b.txt"
printf 'innen' >"$data/p/geheim/innen.txt"
start_proftpd "$data"
chmod 000 "$data/p/geheim"
port=$ftp_port
folder=p check "proftpd, mode 000" geheim
chmod 700 "$data/p/geheim"
[ "$(cat "$data/p/geheim/innen.txt")" = innen ] || fail "proftpd: server file changed"
echo OK
