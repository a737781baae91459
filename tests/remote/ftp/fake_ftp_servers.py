#!/usr/bin/python3
"""FTP servers with chosen behaviour, for what the real servers cannot show.

usage: fake_ftp_servers.py ROOT LOGDIR NAME=PORT...

Every server listens on 127.0.0.1:PORT, serves ROOT to the user tuser with
the password tpass, and appends each command it receives to LOGDIR/NAME.log
(the argument of PASS hidden). The NAME picks the behaviour:

  plain         an ordinary server
  microsoft     greets with "Microsoft FTP Service"
  featprecise   FEAT names "MDTM YYYYMMDDHHMMSS[+-TZ] filename"; setting a time fails
  featplain     FEAT names "MDTM" only; setting a time fails
  mdtm2         "MDTM yyyymmddhhmmss[+0] name" sets the time (UTC), reply 213
  siteutime     FEAT names "MDTM" and "SITE UTIME"; only the form with the name
                first sets the time ("SITE UTIME name atime mtime ctime UTC"),
                the one with the time first gets 501, MDTM with a time 550
  dos           LIST answers in the DOS format
  vms           LIST answers in the VMS format
  abort426      RETR of "abort.bin" answers "426 ..."
  norest        refuses "REST 1"
  pasvother     PASV names 10.255.255.1 (the data port listens on 127.0.0.1)
  drop          RETR of "drop.bin" closes the control connection without a reply
  modez         offers MODE Z: uploads are inflated, downloads and listings deflated
  proxy         a proxy's log-in: any USER and PASS, SITE and OPEN accepted, nothing else
  activeforeign for RETR after PORT, a first data connection from 127.0.0.2
                (sends "FOREIGN"), then the real one from 127.0.0.1
  cutstor       an upload to a name holding "cut" breaks off where the file
                reaches 500 KB: "426 ..." and the data connection closed, in
                every attempt (also one that continues with REST)
  unlistable    LIST, MLSD and NLST of a folder named "cut" send the first line
                of the listing, then close the data connection and answer "426 ...";
                CWD into a folder named "gone" answers "550 No such file or directory."
"""
import calendar
import errno
import os
import re
import socket
import socketserver
import sys
import threading
import time
import zlib

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, logdir = sys.argv[1], sys.argv[2]
servers = [a.split("=", 1) for a in sys.argv[3:]]


def logger(name):
    path = os.path.join(logdir, name + ".log")
    lock = threading.Lock()

    def write(line):
        if line.upper().startswith("PASS "):
            line = "PASS (hidden)"
        with lock, open(path, "a") as f:
            f.write(line + "\n")
    return write


auth = DummyAuthorizer()
auth.add_user("tuser", "tpass", root, perm="elradfmwMT")

DOS_LISTING = (b"01-15-24  10:30AM       <DIR>          Folder One\r\n"
               b"01-15-24  10:31AM                 1234 file one.txt\r\n")
VMS_LISTING = (b"Directory DISK$USER:[TUSER]\r\n\r\n"
               b"A^.B.TXT;3          5/9       12-MAR-2008 10:15:00  [GROUP,OWNER]  (RWED,RWED,RE,)\r\n"
               b"SUB.DIR;1           1/3       01-JAN-2020 00:00:00  [GROUP,OWNER]  (RWE,RWE,RE,E)\r\n"
               b"\r\nTotal of 2 files, 6/12 blocks.\r\n")


CUT_AT = 500 * 1024


class CuttingFile:
    """The file of an upload that breaks off at CUT_AT bytes."""

    def __init__(self, fd):
        self.fd, self.name = fd, fd.name

    @property
    def closed(self):
        return self.fd.closed

    def write(self, data):
        room = CUT_AT - self.fd.tell()
        if len(data) > room:
            self.fd.write(data[:max(room, 0)])
            raise OSError(errno.ECONNABORTED, "upload cut at %d bytes" % CUT_AT)
        return self.fd.write(data)

    def seek(self, *args):
        return self.fd.seek(*args)

    def tell(self):
        return self.fd.tell()

    def close(self):
        self.fd.close()


class CutListing:
    """A listing producer that fails after its first line."""

    def __init__(self, data, isproducer):
        self.producer = data if isproducer else None
        self.pending = b"" if isproducer else (data if isinstance(data, bytes) else data.encode())
        self.sent = False

    def more(self):
        if self.sent:
            raise OSError(errno.EIO, "listing cut")
        while self.producer and b"\n" not in self.pending:
            chunk = self.producer.more()
            if not chunk:
                break
            self.pending += chunk if isinstance(chunk, bytes) else chunk.encode()
        self.sent = True
        return self.pending.split(b"\n", 1)[0] + b"\n"


class InflatingFile:
    """The file of a compressed upload: what arrives is inflated first."""

    def __init__(self, fd):
        self.fd, self.name, self.z = fd, fd.name, zlib.decompressobj()

    @property
    def closed(self):
        return self.fd.closed

    def write(self, data):
        self.fd.write(self.z.decompress(data))

    def seek(self, *args):
        return self.fd.seek(*args)

    def close(self):
        if not self.fd.closed:
            self.fd.write(self.z.flush())
            self.fd.close()


def make_handler(name):
    log = logger(name)

    class Handler(FTPHandler):
        authorizer = auth
        banner = "Microsoft FTP Service" if name == "microsoft" else "fake " + name
        masquerade_address = "10.255.255.1" if name == "pasvother" else None
        use_sendfile = False
        compressed = False
        listing_cut = False

        def ftp_MODE(self, line):
            if name == "modez" and line.upper() in ("Z", "S"):
                self.compressed = line.upper() == "Z"
                return self.respond("200 Mode set to %s." % line.upper())
            return FTPHandler.ftp_MODE(self, line)

        def run_as_current_user(self, function, *args, **kwargs):
            result = FTPHandler.run_as_current_user(self, function, *args, **kwargs)
            if self.compressed and getattr(function, "__name__", "") == "open" and args[1] != "rb":
                return InflatingFile(result)
            if (name == "cutstor" and getattr(function, "__name__", "") == "open" and args[1] != "rb"
                    and "cut" in os.path.basename(args[0])):
                return CuttingFile(result)
            return result

        def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
            if self.listing_cut:
                self.listing_cut = False
                data, isproducer = CutListing(data, isproducer), True
            if self.compressed:
                if isproducer:
                    chunks = []
                    while True:
                        c = data.more()
                        if not c:
                            break
                        chunks.append(c if isinstance(c, bytes) else c.encode())
                    data = b"".join(chunks)
                elif isinstance(data, str):
                    data = data.encode()
                data, isproducer = zlib.compress(data, 6), False
            return FTPHandler.push_dtp_data(self, data, isproducer, file, cmd)

        def pre_process_command(self, line, cmd, arg):
            log(line)
            if cmd == "MDTM" and arg and re.match(r"^\d{14}(\+0)?[ ;]", arg):
                return self.set_time(arg)
            if cmd == "SITE" and name == "siteutime" and arg.upper().startswith("UTIME "):
                return self.site_utime(arg[6:])
            if cmd == "REST" and name == "norest":
                return self.respond("502 REST not implemented.")
            if cmd == "RETR" and name == "abort426" and arg.endswith("abort.bin"):
                return self.respond("426 Connection closed; transfer aborted.")
            if cmd == "RETR" and name == "drop" and arg.endswith("drop.bin"):
                return self.close()
            return FTPHandler.pre_process_command(self, line, cmd, arg)

        def set_time(self, arg):
            if name != "mdtm2":
                return self.respond("550 Cannot set the time.")
            m = re.match(r"^(\d{14})(\+0)?[ ;](.*)$", arg)
            stamp, path = m.group(1), m.group(3)
            secs = calendar.timegm(time.strptime(stamp, "%Y%m%d%H%M%S"))
            real = self.fs.ftp2fs(path)
            try:
                os.utime(real, (secs, secs))
            except OSError as e:
                return self.respond("550 %s." % e.strerror)
            self.respond("213 File modification time set.")

        def site_utime(self, arg):
            m = re.match(r"^(.*) (\d{14}) (\d{14}) (\d{14}) UTC$", arg)
            if not m:
                return self.respond("501 Invalid number of arguments.")
            secs = calendar.timegm(time.strptime(m.group(3), "%Y%m%d%H%M%S"))
            try:
                os.utime(self.fs.ftp2fs(m.group(1)), (secs, secs))
            except OSError as e:
                return self.respond("550 %s." % e.strerror)
            self.respond("200 Timestamps set.")

        def ftp_FEAT(self, line):
            feats = {"featprecise": ["MDTM YYYYMMDDHHMMSS[+-TZ] filename", "REST STREAM", "SIZE"],
                     "featplain": ["MDTM", "REST STREAM", "SIZE"],
                     "mdtm2": ["MDTM", "REST STREAM", "SIZE"],
                     "siteutime": ["MDTM", "REST STREAM", "SITE UTIME", "SIZE"],
                     "modez": ["EPRT", "EPSV", "MDTM", "MODE Z", "REST STREAM", "SIZE", "UTF8"],
                     # No "EPSV": every personality has to take the PASV reply.
                     "pasvother": ["MDTM", "REST STREAM", "SIZE"]}.get(name)
            if feats is None:
                return FTPHandler.ftp_FEAT(self, line)
            self.push("211-Features:\r\n" + "".join(" %s\r\n" % f for f in feats))
            self.respond("211 End")

        def ftp_CWD(self, path):
            if name == "unlistable" and os.path.basename(path.rstrip("/")) == "gone":
                return self.respond("550 No such file or directory.")
            return FTPHandler.ftp_CWD(self, path)

        def cut_listing(self, path, verb):
            self.listing_cut = name == "unlistable" and os.path.basename(path.rstrip("/")) == "cut"
            return getattr(FTPHandler, verb)(self, path)

        def ftp_MLSD(self, path):
            return self.cut_listing(path, "ftp_MLSD")

        def ftp_NLST(self, path):
            return self.cut_listing(path, "ftp_NLST")

        def ftp_LIST(self, path):
            if name == "unlistable":
                return self.cut_listing(path, "ftp_LIST")
            if name == "dos":
                return self.push_dtp_data(DOS_LISTING, cmd="LIST")
            if name == "vms":
                return self.push_dtp_data(VMS_LISTING, cmd="LIST")
            return FTPHandler.ftp_LIST(self, path)

    return Handler


class RawHandler(socketserver.StreamRequestHandler):
    """The proxy log-in and the foreign active data connection."""

    def reply(self, text):
        self.wfile.write((text + "\r\n").encode())
        self.wfile.flush()

    def handle(self):
        name = self.server.fake_name
        log = self.server.fake_log
        port_to = None
        self.reply("220 fake " + name)
        while True:
            raw = self.rfile.readline()
            if not raw:
                return
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            log(line)
            cmd, _, arg = line.partition(" ")
            cmd = cmd.upper()
            if cmd == "USER":
                self.reply("331 Password required.")
            elif cmd == "PASS":
                self.reply("230 Logged in.")
            elif cmd in ("SITE", "OPEN"):
                self.reply("220 Connected to " + arg)
            elif cmd == "QUIT":
                self.reply("221 Bye.")
                return
            elif cmd in ("TYPE", "NOOP", "PBSZ", "PROT"):
                self.reply("200 OK.")
            elif cmd == "PWD":
                self.reply('257 "/" is the current directory.')
            elif cmd == "CWD":
                self.reply("250 OK.")
            elif cmd == "FEAT":
                self.reply("211 No features.")
            elif cmd == "PORT" and name == "activeforeign":
                n = [int(x) for x in arg.split(",")]
                port_to = ("%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5])
                self.reply("200 PORT command successful.")
            elif cmd == "RETR" and port_to:
                self.reply("150 Opening data connection.")
                foreign = socket.create_connection(port_to, source_address=("127.0.0.2", 0))
                try:
                    foreign.sendall(b"FOREIGN")
                except OSError:
                    pass
                real = socket.create_connection(port_to, source_address=("127.0.0.1", 0))
                real.sendall(b"GENUINE DATA")
                real.close()
                foreign.close()
                port_to = None
                self.reply("226 Transfer complete.")
            else:
                self.reply("502 Not implemented.")


class RawServer(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


ftp_servers = []
for name, port in servers:
    if name in ("proxy", "activeforeign"):
        raw = RawServer(("127.0.0.1", int(port)), RawHandler)
        raw.fake_name, raw.fake_log = name, logger(name)
        threading.Thread(target=raw.serve_forever, daemon=True).start()
    else:
        ftp_servers.append(FTPServer(("127.0.0.1", int(port)), make_handler(name)))

# Every pyftpdlib server shares one IO loop; serving one serves all.
if ftp_servers:
    ftp_servers[0].serve_forever()
else:
    threading.Event().wait()
