#!/usr/bin/env bash
# A command-line run without a display mails its report: the real
# TallowmereDE under /S sends to an SMTP server on 127.0.0.1 (aiosmtpd, no
# TLS, no login), with the run log attached; a run with nothing to do sends
# nothing and its log says why.
set -euo pipefail
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/engine_runs.bash"
source "$here/three_files.bash"
source "$here/smtp_server.bash"

# On, after manual runs, the run log attached.
set_main EmailOptions 13
set_main EmailRecipients "eins@example.test,zwei@example.test"
set_main EmailSenderName "Sync Test"
set_main EmailSenderEmail "sync@example.test"

# messages: how many the server received; message N FIELD: one of them.
messages() { [ -e "$dir/events" ] && grep -c '"event": "message"' "$dir/events" || echo 0; }
message() {
    /usr/bin/python3 - "$dir/events" "$1" "$2" <<'EOF'
import base64, email, email.header, email.policy, json, sys
found = [json.loads(l) for l in open(sys.argv[1]) if '"message"' in l]
m = found[int(sys.argv[2]) - 1]
msg = email.message_from_bytes(base64.b64decode(m["data"]), policy=email.policy.default)
field = sys.argv[3]
if field == "to":
    print(",".join(m["to"]))
elif field == "subject":
    print(msg["Subject"])
elif field == "text":
    part = msg.get_body(("plain",))
    sys.stdout.write(part.get_content())
elif field == "attachment":
    for a in msg.iter_attachments():
        sys.stdout.buffer.write(a.get_content())
EOF
}

de "/RUNX=Docs" /S
[ $rc -eq 0 ] || fail "run: exit $rc $(cat "$dir/err")"
for _ in $(seq 50); do [ "$(messages)" -ge 1 ] && break; sleep 0.1; done
[ "$(messages)" = 1 ] || fail "messages: $(messages)"
[ "$(message 1 to)" = "eins@example.test,zwei@example.test" ] || fail "to: $(message 1 to)"
[ "$(message 1 subject)" = "Docs: 3 kopiert" ] || fail "subject: $(message 1 subject)"
message 1 text >"$dir/text"
head -c 60 "$dir/text" | grep -q "^Tallowmere v3.77 Bericht" || fail "body: $(head -5 "$dir/text")"
grep -q "Zusammenfassung: 3 kopiert" "$dir/text" || fail "summary: $(cat "$dir/text")"
grep -q "Das Profil ist manuell gestartet worden." "$dir/text" || fail "start kind: $(cat "$dir/text")"
grep -q "Logdatei als Anlage beigefügt." "$dir/text" || fail "attachment line"
message 1 attachment >"$dir/attached"
grep -q "Logbuch für Profil Docs" "$dir/attached" || fail "attached log: $(head -5 "$dir/attached")"
log=$(ls "$TALLOWMERE_HOME/state/Logs"/Docs*.log)
grep -q "Vor dem Email-Versand." "$log" || fail "log: no notification line"
grep -q "Email-Versand erfolgreich." "$log" || fail "log: $(tail -20 "$log")"

# Nothing to do: no message, the log says why.
rm -f "$TALLOWMERE_HOME/state/Logs"/Docs*.log
sleep 1
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "Es gab nichts zu tun." ] || fail "second run: $rc $(rep)"
sleep 0.5
[ "$(messages)" = 1 ] || fail "nothing to do sent: $(messages)"
grep -q "Kein Emailversand, da das Profil nichts zu tun hatte." "$TALLOWMERE_HOME/state/Logs"/Docs*.log ||
    fail "log of the second run: $(tail -20 "$TALLOWMERE_HOME/state/Logs"/Docs*.log)"
echo OK
