#!/usr/bin/env bash
# "Zieldateiliste zwischenspeichern" with a remote destination: the second
# run of a left-to-right profile is answered from its reference database,
# so a file that appeared on the server after the first run is not in that
# run's listing ("Find Files" of /LOGLIST counts the right side's first
# level as the first run left it). The same over SFTP, given as "sftp://"
# and as "ftp://" with the SFTP protocol, as over FTP.
set -euo pipefail
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/engine_runs.bash"
python=/usr/bin/python3
"$python" -c 'import pyftpdlib' 2>/dev/null || { echo "SKIP: pyftpdlib missing"; exit 77; }
source "$here/sftp_server.bash"

ftp_root="$dir/ftp"
mkdir -p "$ftp_root" "$dir/ftplogs"
ftp_port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$python" "$here/../remote/ftp/fake_ftp_servers.py" "$ftp_root" "$dir/ftplogs" "plain=$ftp_port" \
    >"$dir/ftp.out" 2>&1 &
pid=$!
await_tcp "$ftp_port" || fail "no server on port $ftp_port"

"$TMXPROBE" setting set --ini "$ini" Main Logging 3
logs="$TALLOWMERE_HOME/state/Logs"
mkdir -p "$dir/L/A"
printf 'eins' >"$dir/L/a.txt"
printf 'zwei' >"$dir/L/A/b.txt"

# case NAME URL SERVERFOLDER PROTOCOL-SETTINGS...
check() {
    local name=$1 url=$2 server=$3
    shift 3
    mkdir -p "$server"
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$url" LeftToRight=1 RightToLeft=0 \
        IncludeSubfolders=1 UnattendedSpecialWarnings=0 CacheDestination=1 RefreshCacheEvery=0 \
        RightProtocol.AbsolutePath=1 "$@" >/dev/null
    rm -f "$logs"/*.log
    de "/RUNX=Docs" /S /LOGLIST
    [ $rc -eq 0 ] && [ "$(rep)" = "2 kopiert" ] || fail "$name, run 1: exit $rc, $(rep) $(cat "$dir/err")"
    [ "$(cat "$server/A/b.txt")" = zwei ] || fail "$name: not on the server"
    # Someone else puts a file there.
    printf 'fremd' >"$server/new.txt"
    rm -f "$logs"/*.log
    de "/RUNX=Docs" /S /LOGLIST
    [ $rc -eq 0 ] || fail "$name, run 2: exit $rc, $(rep) $(cat "$dir/err")"
    local log
    log=$(ls "$logs"/*.log | head -1)
    grep -qE "Find Files: $dir/L/\* = 2 and .* = 2([^0-9]|$)" "$log" ||
        fail "$name: run 2 listed the server: $(grep -a 'Find Files' "$log")"
}
check ftp "ftp://tuser:tpass@127.0.0.1/R" "$ftp_root/R" RightProtocol.Protocol=0 \
    RightProtocol.Port="$ftp_port" RightProtocol.Passive=1
sftp_side=(RightProtocol.Port="$sftp_port" RightProtocol.ClientCertificate=plain RightProtocol.Options=4)
check sftp "sftp://$sftp_user@127.0.0.1$dir/S1" "$dir/S1" RightProtocol.Protocol=3 "${sftp_side[@]}"
check "ftp with protocol 3" "ftp://$sftp_user@127.0.0.1$dir/S2" "$dir/S2" RightProtocol.Protocol=3 "${sftp_side[@]}"
echo OK
