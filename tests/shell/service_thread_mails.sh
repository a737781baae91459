#!/usr/bin/env bash
# A thread-mode worker of the service mails the report of each of its run
# threads: both run logs say how long the thread waited for its turn, and
# the SMTP server (aiosmtpd on 127.0.0.1) sees one session after the other.
set -euo pipefail
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/engine_runs.bash"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$dir"' EXIT
source "$here/smtp_server.bash"
source "$here/three_files.bash"
mkdir -p "$dir/L2" "$dir/R2"
printf 'zweiter Auftrag' >"$dir/L2/x.txt"
"$TMXPROBE" profile save --ini "$ini" Docs2 LeftPath="$dir/L2" RightPath="$dir/R2" LeftToRight=1 RightToLeft=0 \
    >/dev/null

# On, after scheduled and after manual runs.
set_main EmailOptions 7
set_main EmailRecipients "eins@example.test"
set_main EmailSenderEmail "sync@example.test"

serve_scheduler --job Docs2 --timeout 90

"$BRINDLEWICK_SERVICE" "/RUNX=Docs" /S /M /P /T "/INI=$ini" >"$dir/out" 2>"$dir/err" &
worker=$!
wait $probe || fail "the jobs did not end: $(cat "$dir/probe") $(cat "$dir/err")"
set +e
wait $worker
rc=$?
set -e
[ $rc -eq 0 ] || fail "worker exit $rc: $(cat "$dir/err") $(cat "$dir/probe")"

messages=$(grep -c '"event": "message"' "$dir/events" || true)
[ "$messages" = 2 ] || fail "messages: $messages $(cat "$dir/events")"
for name in Docs Docs2; do
    log=$(ls "$TALLOWMERE_HOME/state/Logs/$name - "*.log)
    grep -q "^Waiting to send email at " "$log" || fail "$name: no wait line: $(tail -30 "$log")"
    grep -q "^Now sending email at " "$log" || fail "$name: no turn line"
    grep -q "Email-Versand erfolgreich." "$log" || fail "$name: not sent: $(tail -30 "$log")"
done
# One session after the other.
/usr/bin/python3 - "$dir/events" <<'EOF' || fail "sessions overlap: $(cat "$dir/events")"
import json, sys
opened, closed = {}, {}
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e["event"] == "connect":
        opened[e["session"]] = e["time"]
    elif e["event"] == "close":
        closed[e["session"]] = e["time"]
assert len(opened) == 2 and len(closed) == 2
assert closed[1] <= opened[2]
EOF
echo OK
