# Sourced after scratch.bash by the checks that need an SFTP server: sshd on
# the free port $sftp_port of 127.0.0.1, key log-in only, for the account
# $sftp_user that runs the check. Its client key is stored as the
# certificate "plain" in $ini and its host key is known, so a side with
#   Protocol=3 Port=$sftp_port ClientCertificate=plain Options=4
# logs in without a question. The daemon is $sftp_pid; it goes when the
# check ends. Skips without sshd.
[ -x /usr/sbin/sshd ] && command -v ssh-keygen >/dev/null || { echo "SKIP: sshd is not installed"; exit 77; }
sftp_dir="$dir/sshd"
mkdir -m 700 "$sftp_dir"
ssh-keygen -q -t ed25519 -N "" -C host -f "$sftp_dir/host"
ssh-keygen -q -t ed25519 -N "" -C client -f "$sftp_dir/client"
cp "$sftp_dir/client.pub" "$sftp_dir/authorized_keys"
sftp_user=$(id -un)
sftp_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$sftp_dir/sshd_config" <<CONF
ListenAddress 127.0.0.1
HostKey $sftp_dir/host
PidFile $sftp_dir/sshd.pid
AuthorizedKeysFile $sftp_dir/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
StrictModes no
UseDNS no
PrintMotd no
DisableForwarding yes
Subsystem sftp internal-sftp
ForceCommand internal-sftp
AllowUsers $sftp_user
CONF
sshd_command="exec setpriv --pdeathsig TERM /usr/sbin/sshd -D -e -f $sftp_dir/sshd_config -p $sftp_port"
if [ "$(id -u)" = 0 ]; then
    # sshd as root insists on a root-owned /run/sshd: a private /run gives it one.
    unshare --mount --propagation private sh -c \
        "mount -t tmpfs -o mode=755 tmpfs /run && mkdir -m 755 /run/sshd && $sshd_command" 2>"$sftp_dir/log" &
else
    sh -c "$sshd_command" 2>"$sftp_dir/log" &
fi
sftp_pid=$!
trap '[ -z "$pid" ] || kill -KILL $pid 2>/dev/null || true; kill -TERM $sftp_pid 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 100); do grep -q "Server listening" "$sftp_dir/log" 2>/dev/null && break; sleep 0.1; done
grep -q "Server listening" "$sftp_dir/log" || fail "sshd: $(cat "$sftp_dir/log")"
mkdir -p "$TALLOWMERE_HOME/config"
echo "[127.0.0.1]:$sftp_port $(cut -d' ' -f1,2 "$sftp_dir/host.pub")" >"$TALLOWMERE_HOME/config/known_hosts"
"$TMXPROBE" setting set --ini "$ini" Certificates name1 plain
"$TMXPROBE" setting set --ini "$ini" Certificates cert1 "$sftp_dir/client"
"$TMXPROBE" setting set --ini "$ini" Certificates key1 "$sftp_dir/client.pub"
