"""The report e-mail: with the e-mail settings pointing at a local SMTP
server that offers STARTTLS (its certificate from a test CA the program is
told to trust), an attended run sends one report over TLS whose subject
starts with the profile name and the result text."""
import base64
import email
import email.policy
import json
import os
import socket
import subprocess

import runs
from journey import Journey, JourneyFailure

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "email", "smtp_test_server.py")


def make_certificates(d):
    os.makedirs(d)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for args in (
        ["req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=Test CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
        ["req", "-x509", "-CA", "ca.crt", "-CAkey", "ca.key", *ec, "-keyout", "server.key", "-out",
         "server.crt", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
         "-addext", "basicConstraints=critical,CA:FALSE", "-addext", "extendedKeyUsage=serverAuth"],
    ):
        subprocess.run(["openssl", *args], cwd=d, check=True, capture_output=True)
    return [os.path.join(d, n) for n in ("ca.crt", "server.crt", "server.key")]


def messages(events):
    if not os.path.exists(events):
        return []
    with open(events) as f:
        return [json.loads(line) for line in f if '"message"' in line]


def body(j):
    ca, cert, key = make_certificates(os.path.join(j.tmp, "certs"))
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    events = os.path.join(j.tmp, "events")
    out = open(os.path.join(j.tmp, "smtp.out"), "w")
    server = subprocess.Popen(["/usr/bin/python3", SERVER, "starttls", str(port), events, cert, key],
                              stdout=out, stderr=subprocess.STDOUT)
    j.procs.append(server)
    j.wait(lambda: "listening" in open(os.path.join(j.tmp, "smtp.out")).read(), "the SMTP server")

    left, right = runs.folders(j, {"a.txt": "eins", "sub1/b.txt": "zwei", "sub2/c.txt": "drei"})
    runs.save_profile(j, "Docs", left, right, "LeftToRight=1", "RightToLeft=0")
    # On, after manual runs, the run log attached; the server's CA trusted.
    for k, v in (("EmailOptions", 13), ("EmailRecipients", "eins@example.test"),
                 ("EmailSenderName", "Sync Test"), ("EmailSenderEmail", "sync@example.test"),
                 ("EmailSMTPServer", "127.0.0.1"), ("EmailSMTPPort", port), ("TrustedCAFile", ca)):
        j.setting("Main", k, v)

    j.start()
    preview = runs.run_attended(j, "Docs")
    j.click("push button", "Start", preview)
    results = j.window("Ergebnisse")
    j.step = "the report is sent"
    j.wait(lambda: messages(events), "the report at the SMTP server")
    j.click("push button", "OK", results)
    j.gone(results, "the results window")

    found = messages(events)
    if len(found) != 1:
        raise JourneyFailure("%d messages" % len(found))
    m = found[0]
    assert m["tls"], m
    msg = email.message_from_bytes(base64.b64decode(m["data"]), policy=email.policy.default)
    assert msg["Subject"].startswith("Docs: 3 kopiert"), msg["Subject"]
    assert m["to"] == ["eins@example.test"], m["to"]


if __name__ == "__main__":
    Journey("j10_report_email").run(body)
