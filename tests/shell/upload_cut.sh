#!/usr/bin/env bash
# An upload that the server breaks off halfway, through the real
# TallowmereDE against a scripted FTP server (pyftpdlib) that closes the
# data connection once a file holding "cut" in its name reaches 500 KB:
# with each FTP method the run ends incomplete with exit 51, the older
# file on the server stays byte for byte, nothing of the cut upload is
# left there, and a file the server takes whole replaces its former one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"

python=/usr/bin/python3
script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../remote/ftp" && pwd)/fake_ftp_servers.py"
"$python" -c 'import pyftpdlib' 2>/dev/null || { echo "SKIP: pyftpdlib missing"; exit 77; }

port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
root="$dir/server"
mkdir -p "$root/R" "$dir/logs" "$dir/L"
"$python" "$script" "$root" "$dir/logs" "cutstor=$port" >"$dir/server.out" 2>&1 &
pid=$!
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done

head -c 3000000 /dev/urandom >"$dir/L/cutvictim.bin"
head -c 3000000 /dev/urandom >"$dir/L/whole.bin"
for method in 0 1 2; do
    head -c 200000 /dev/urandom >"$root/R/cutvictim.bin"
    head -c 200000 /dev/urandom >"$root/R/whole.bin"
    touch -d @1600000000 "$root/R/cutvictim.bin" "$root/R/whole.bin"
    cp "$root/R/cutvictim.bin" "$dir/former.bin"
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="ftp://tuser:tpass@127.0.0.1/R" \
        LeftToRight=1 RightToLeft=0 IncludeSubfolders=1 UnattendedSpecialWarnings=0 \
        RightProtocol.Protocol=$method RightProtocol.Port="$port" RightProtocol.Passive=1 \
        RightProtocol.AbsolutePath=1 >/dev/null
    set +e
    timeout 120 "$TALLOWMERE_DE" "/RUNX=Docs" /S "/INI=$ini" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
    [ $rc -eq 51 ] || fail "method $method: exit $rc $(cat "$dir/err")"
    [ "$(rep)" = "UNVOLLSTÄNDIG: 1 kopiert von 2" ] || fail "method $method: rep_Docs: $(rep)"
    cmp -s "$root/R/cutvictim.bin" "$dir/former.bin" || fail "method $method: the former file was not kept"
    cmp -s "$root/R/whole.bin" "$dir/L/whole.bin" || fail "method $method: the whole upload did not arrive"
    leftover=$(ls "$root/R" | grep -v -x -e cutvictim.bin -e whole.bin || true)
    [ -z "$leftover" ] || fail "method $method: left on the server: $leftover"
    # The server saw the cut file stored under another name, and never a
    # deletion of it.
    ! grep -q -x -e "STOR cutvictim.bin" -e "DELE cutvictim.bin" "$dir/logs/cutstor.log" ||
        fail "method $method: $(grep -e STOR -e DELE -e RNTO "$dir/logs/cutstor.log" | tr '\n' '|')"
    rm -f "$dir/logs/cutstor.log"
done
echo OK
