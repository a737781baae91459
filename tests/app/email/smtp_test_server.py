#!/usr/bin/python3
"""One SMTP server for the e-mail tests, on 127.0.0.1.

Usage: smtp_test_server.py MODE PORT EVENTS [CERT KEY [USER PASSWORD]]

MODE is one of
  starttls  - offers STARTTLS; AUTH LOGIN only after it
  plain     - no TLS at all; AUTH LOGIN offered in clear
  implicit  - TLS from the first byte; AUTH LOGIN offered
  silent    - accepts connections and never says a word

Every event is one JSON line appended to EVENTS (flushed at once):
  {"event": "connect", "session": n, "tls": bool, "time": t}
  {"event": "close", "session": n, "time": t}
  {"event": "message", "session": n, "from": ..., "to": [...],
   "data": base64, "tls": bool, "login": ..., "mechanism": ..., "time": t}
"""
import asyncio
import base64
import json
import signal
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

MODE = sys.argv[1]
PORT = int(sys.argv[2])
EVENTS = sys.argv[3]
CERT = sys.argv[4] if len(sys.argv) > 4 else None
KEY = sys.argv[5] if len(sys.argv) > 5 else None
USER = sys.argv[6] if len(sys.argv) > 6 else "mailer"
PASSWORD = sys.argv[7] if len(sys.argv) > 7 else "s3cret"

events = open(EVENTS, "a", encoding="utf-8")
sessions = 0


def record(**fields):
    fields["time"] = time.time()
    events.write(json.dumps(fields) + "\n")
    events.flush()


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword)
          and auth_data.login.decode("utf-8", "replace") == USER
          and auth_data.password.decode("utf-8", "replace") == PASSWORD)
    if ok:
        session.test_mechanism = mechanism
        session.test_login = USER
    return AuthResult(success=ok, handled=False)


class Handler:
    async def handle_DATA(self, server, session, envelope):
        record(event="message", session=session.test_number,
               tls=bool(session.test_tls or session.ssl is not None),
               login=getattr(session, "test_login", ""),
               mechanism=getattr(session, "test_mechanism", ""),
               **{"from": envelope.mail_from},
               to=list(envelope.rcpt_tos),
               data=base64.b64encode(envelope.original_content).decode("ascii"))
        return "250 OK"


class RecordingSmtp(SMTP):
    def connection_made(self, transport):
        fresh = self.transport is None
        super().connection_made(transport)
        if fresh:
            global sessions
            sessions += 1
            self.session.test_number = sessions
            self.session.test_tls = transport.get_extra_info("ssl_object") is not None
            record(event="connect", session=sessions, tls=self.session.test_tls)
        else:
            self.session.test_number = sessions_of[id(self)]
            self.session.test_tls = True
        sessions_of[id(self)] = self.session.test_number

    def connection_lost(self, error):
        number = sessions_of.pop(id(self), None)
        if number is not None:
            record(event="close", session=number)
        super().connection_lost(error)


sessions_of = {}


class Silent(asyncio.Protocol):
    def connection_made(self, transport):
        global sessions
        sessions += 1
        self.number = sessions
        self.transport = transport
        record(event="connect", session=self.number, tls=False)

    def connection_lost(self, error):
        record(event="close", session=self.number)


def server_context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(CERT, KEY)
    return ctx


def factory():
    if MODE == "starttls":
        return RecordingSmtp(Handler(), hostname="mail.test", tls_context=server_context(),
                             authenticator=authenticate, auth_require_tls=True, timeout=30)
    if MODE == "plain":
        return RecordingSmtp(Handler(), hostname="mail.test", authenticator=authenticate,
                             auth_require_tls=False, timeout=30)
    if MODE == "implicit":
        # The server library counts only STARTTLS as TLS for AUTH.
        return RecordingSmtp(Handler(), hostname="mail.test", authenticator=authenticate,
                             auth_require_tls=False, timeout=30)
    return Silent()


async def main():
    loop = asyncio.get_running_loop()
    stop = loop.create_future()
    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, lambda: stop.done() or stop.set_result(None))
    server = await loop.create_server(factory, "127.0.0.1", PORT,
                                      ssl=server_context() if MODE == "implicit" else None,
                                      reuse_address=True)
    print("listening", MODE, PORT, flush=True)
    await stop
    server.close()


if MODE not in ("starttls", "plain", "implicit", "silent"):
    sys.exit("unknown mode " + MODE)
asyncio.run(main())
