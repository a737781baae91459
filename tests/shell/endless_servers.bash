# Sourced after scratch.bash by the checks against endless_servers.py: the
# servers run as $pid (their output in $dir/servers.log), and $http and $ftp
# are the ports on 127.0.0.1 of their HTTP and FTP sides.
/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/endless_servers.py" "$dir" >"$dir/servers.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
    [ -s "$dir/ftp_port" ] && [ -s "$dir/http_port" ] && break
    sleep 0.1
done
[ -s "$dir/ftp_port" ] || fail "servers did not start: $(cat "$dir/servers.log")"
http=$(cat "$dir/http_port")
ftp=$(cat "$dir/ftp_port")
