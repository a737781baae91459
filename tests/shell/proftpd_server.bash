# Sourced after scratch.bash by the checks that need a real FTP server:
# start_proftpd DATA serves the folder DATA (given to the user 2001, who
# logs in as tuser/tpass) on the free port $ftp_port of 127.0.0.1 as
# $proftpd_pid. It needs root and /usr/sbin/proftpd; without them the
# caller decides whether to skip.
have_proftpd() { [ "$(id -u)" = 0 ] && [ -x /usr/sbin/proftpd ]; }
free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# Waits up to 10 s until something listens on port $1.
await_port() {
    /usr/bin/python3 - "$1" <<'PY' || fail "no server on port $1"
import socket, sys, time
end = time.time() + 10
while True:
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()
        break
    except OSError:
        if time.time() > end:
            sys.exit(1)
        time.sleep(0.05)
PY
}
start_proftpd() {
    local data=$1 conf="$dir/proftpd"
    mkdir -p "$conf"
    chown -R 2001:2001 "$data"
    printf 'tuser:%s:2001:2001::%s:/bin/false\n' "$(openssl passwd -6 tpass)" "$data" >"$conf/passwd"
    printf 'tgroup:x:2001:\n' >"$conf/group"
    chmod 600 "$conf/passwd" "$conf/group"
    ftp_port=$(free_port)
    cat >"$conf/proftpd.conf" <<CONF
ServerName "tallowmere test"
ServerType standalone
Port $ftp_port
DefaultAddress 127.0.0.1
SocketBindTight on
UseIPv6 off
PidFile $conf/proftpd.pid
ScoreboardFile $conf/proftpd.scoreboard
DelayTable $conf/proftpd.delay
ControlsEngine off
SystemLog $conf/proftpd.log
UseReverseDNS off
DelayEngine off
WtmpLog off
User nobody
Group nogroup
RequireValidShell off
AuthPAM off
AuthOrder mod_auth_file.c
AuthUserFile $conf/passwd
AuthGroupFile $conf/group
DefaultRoot ~
CONF
    /usr/sbin/proftpd -n -c "$conf/proftpd.conf" >"$conf/out" 2>&1 &
    proftpd_pid=$!
    await_port "$ftp_port"
}
