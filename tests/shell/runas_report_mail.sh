#!/usr/bin/env bash
# A run as another account mails its report from root's process, as root's
# settings say: the real service as root runs "Docs" as an account it makes,
# and an SMTP server on 127.0.0.1 (aiosmtpd, no TLS, no login) gets one
# message whose subject holds the worker's result and whose attachment is
# root's run log with the worker's lines behind its mark and root's e-mail
# notification block.
set -euo pipefail
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/engine_runs.bash"
source "$here/smtp_server.bash"
source "$here/own_account.bash"
make_account tmxpost
reachable_copies "$dir/svc" "$BRINDLEWICK_SERVICE"
service="$dir/svc/$(basename "$BRINDLEWICK_SERVICE")"
source "$here/account_docs.bash"
"$TMXPROBE" accountright add "$account"

# On, after timer and manual runs, the run log attached ("/I": a run started
# by hand).
set_main EmailOptions 15
set_main EmailRecipients "admin@example.test"
set_main EmailSenderEmail "sync@example.test"
messages() { [ -e "$dir/events" ] && grep -c '"event": "message"' "$dir/events" || true; }
message() {
    /usr/bin/python3 - "$dir/events" "$1" "$2" <<'PY'
import base64, email, email.policy, json, sys
found = [json.loads(l) for l in open(sys.argv[1]) if '"message"' in l]
msg = email.message_from_bytes(base64.b64decode(found[int(sys.argv[2]) - 1]["data"]), policy=email.policy.default)
if sys.argv[3] == "subject":
    print(msg["Subject"])
else:
    for a in msg.iter_attachments():
        sys.stdout.buffer.write(a.get_content() if isinstance(a.get_content(), bytes) else a.get_content().encode())
PY
}

set +e
timeout 120 "$service" "/RUNX=Docs" /I "/INI=$ini" >"$dir/out" 2>"$dir/err"
rc=$?
set -e
[ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] || fail "run: exit $rc, rep_Docs $(rep) $(cat "$dir/err")"
for _ in $(seq 50); do [ "$(messages)" -ge 1 ] && break; sleep 0.1; done
sleep 0.5
[ "$(messages)" = 1 ] || fail "messages: $(messages) $(tr -d '\r' <"$TALLOWMERE_HOME/state/Logs"/Docs*.log | tail -40)"
[ "$(message 1 subject)" = "Docs: 3 kopiert" ] || fail "subject: $(message 1 subject)"
message 1 attachment | tr -d '\r' >"$dir/attached"
grep -qF "[$account] Logbuch für Profil Docs" "$dir/attached" || fail "attached log: $(head -20 "$dir/attached")"
grep -qF "Das Profil wird in einem eigenen Prozess als Benutzer $account ausgeführt." "$dir/attached" ||
    fail "attached log without root's lines: $(head -20 "$dir/attached")"
# The notification block tells what root's process does, not what the
# worker's settings would have done.
grep -qF "Emailbenachrichtigung ist AUS." "$dir/attached" && fail "the worker's block: $(cat "$dir/attached")"
for line in "Profil wurde manuell gestartet, und die Benachrichtigung für manuelle Starts ist AN." \
    "Profil wurde ausgeführt, und die Email sollte versandt werden, falls die obigen Optionen entsprechend eingestellt sind." \
    "Diese Einstellungen wurden gespeichert in:"; do
    [ "$(grep -cxF "$line" "$dir/attached")" = 1 ] || fail "attached log without '$line': $(cat "$dir/attached")"
done
grep -q "Email-Versand erfolgreich." "$TALLOWMERE_HOME/state/Logs"/Docs*.log || fail "log: $(tail -20 "$TALLOWMERE_HOME/state/Logs"/Docs*.log)"
echo OK
