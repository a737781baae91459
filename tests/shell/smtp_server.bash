# Sourced after scratch.bash by the checks that mail a report; they skip
# without aiosmtpd. An SMTP server without TLS or login listens as $pid on
# the free port $smtp_port of 127.0.0.1 and writes what it gets to
# $dir/events (its output in $dir/smtp.out). set_main NAME VALUE sets NAME
# in the section Main of $ini, whose mail settings already name the server.
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null ||
    { echo "SKIP: python3-aiosmtpd is not installed"; exit 77; }
smtp_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../app/email/smtp_test_server.py" plain "$smtp_port" "$dir/events" \
    >"$dir/smtp.out" 2>&1 &
pid=$!
for _ in $(seq 50); do grep -q listening "$dir/smtp.out" 2>/dev/null && break; sleep 0.1; done
grep -q listening "$dir/smtp.out" || fail "SMTP server: $(cat "$dir/smtp.out")"
set_main() { "$TMXPROBE" setting set --ini "$ini" Main "$1" "$2"; }
set_main EmailSMTPServer 127.0.0.1
set_main EmailSMTPPort "$smtp_port"
