#!/usr/bin/python3
"""Servers that list a file of 5 bytes and then send its body without end,
and answer a folder's listing without end: for WebDAV, the HTTP source, S3
and FTP alike. Besides, a WebDAV tree without a bottom, and listings that
trickle in a few bytes a second (WebDAV and FTP).

usage: endless_servers.py DIR
Writes DIR/http_port and DIR/ftp_port once both listen on 127.0.0.1. The FTP
server serves DIR/ftp (made here) to the user tuser with the password tpass.

HTTP, by path:
  /dav/t/          PROPFIND: five.bin (5 bytes) and the folder huge/
  /dav/t/huge/     PROPFIND: an answer that never ends; each of its entries
                   carries a dead property of 4 KiB, as servers send under
                   allprop, so that the answer's bytes far outweigh what a
                   listing keeps of them
  /web/t/          an index page: five.bin ("5"), rounded.bin ("1.5K") and huge/
  /web/t/huge/     a page that never ends
  /web/t/rounded.bin  1500 bytes, chunked (the index page rounded its size)
  /                S3 bucket list: bucket, hugebucket
  /bucket?...      S3 object list: t/five.bin (5 bytes)
  /hugebucket?...  an object list that never ends
  any five.bin     GET: a body without length that never ends
  /dav/deep/...    PROPFIND: every folder holds one folder d/, without end
  /dav/slow/       PROPFIND: an answer of 4 bytes a second

FTP: /t as over HTTP; LIST and MLSD of /slow send 4 bytes a second.

"Never" is 300 MB here, so that a client that does not stop still ends.
"""
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

ENOUGH = 300 << 20
# How long a trickle goes on: far beyond what any client should wait.
TRICKLE_SECONDS = 600
DATE = "Mon, 15 Jan 2024 10:30:00 GMT"
top = sys.argv[1]


class Endless:
    """Chunks of Piece until ENOUGH bytes went out: a producer for pyftpdlib."""

    def __init__(self, piece):
        self.piece, self.sent = piece, 0

    def more(self):
        if self.sent >= ENOUGH:
            return b""
        self.sent += len(self.piece)
        return self.piece


class Trickle(Endless):
    """A few bytes a second of Piece, for TRICKLE_SECONDS."""

    def __init__(self, piece):
        Endless.__init__(self, piece)
        self.end = time.monotonic() + TRICKLE_SECONDS

    def more(self):
        if time.monotonic() >= self.end:
            return b""
        time.sleep(1)
        chunk = self.piece[self.sent % len(self.piece):][:4] or self.piece[:4]
        self.sent += len(chunk)
        return chunk


def dav_entry(href, size=None, dead=""):
    prop = "<D:getlastmodified>%s</D:getlastmodified>" % DATE
    if dead:
        prop += '<Z:thumbnail xmlns:Z="urn:x-thumbs">%s</Z:thumbnail>' % dead
    if size is None:
        prop += "<D:resourcetype><D:collection/></D:resourcetype>"
    else:
        prop += "<D:getcontentlength>%d</D:getcontentlength><D:resourcetype/>" % size
    return ("<D:response><D:href>%s</D:href><D:propstat><D:prop>%s</D:prop>"
            "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>" % (href, prop))


DAV_HEAD = '<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">'
INDEX = ("<html><head><title>Index of /web/t/</title></head><body><h1>Index of /web/t/</h1><pre>\n"
         '<a href="five.bin">five.bin</a>                 15-Jan-2024 10:30    5\n'
         '<a href="rounded.bin">rounded.bin</a>           15-Jan-2024 10:30    1.5K\n'
         '<a href="huge/">huge/</a>                       15-Jan-2024 10:30    -\n'
         "</pre></body></html>\n")
S3_HEAD = '<?xml version="1.0" encoding="UTF-8"?>'
BUCKETS = (S3_HEAD + '<ListAllMyBucketsResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">'
           "<Owner><ID>x</ID></Owner><Buckets><Bucket><Name>bucket</Name></Bucket>"
           "<Bucket><Name>hugebucket</Name></Bucket></Buckets></ListAllMyBucketsResult>")
OBJECTS = (S3_HEAD + '<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">'
           "<Name>bucket</Name><IsTruncated>false</IsTruncated><Contents><Key>t/five.bin</Key>"
           "<LastModified>2024-01-15T10:30:00.000Z</LastModified><Size>5</Size></Contents>"
           "</ListBucketResult>")


class Web(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, ctype="application/xml"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def endless(self, status, ctype, first, piece):
        self.pour(status, ctype, first, Endless(piece))

    def pour(self, status, ctype, first, source):
        # FIRST, then what SOURCE gives until it runs dry or the client goes.
        # No length: the body ends when the connection does.
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.end_headers()
        if self.command == "HEAD":
            return
        try:
            self.wfile.write(first)
            while True:
                chunk = source.more()
                if not chunk:
                    break
                self.wfile.write(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_PROPFIND(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        path = self.path.split("?")[0].rstrip("/")
        shallow = self.headers.get("Depth") == "0"
        if path == "/dav/deep" or path.startswith("/dav/deep/"):
            body = DAV_HEAD + dav_entry(path + "/") + ("" if shallow else dav_entry(path + "/d/"))
            return self.answer(207, (body + "</D:multistatus>").encode())
        if path == "/dav/slow":
            if shallow:
                return self.answer(207, (DAV_HEAD + dav_entry("/dav/slow/") + "</D:multistatus>").encode())
            listing = DAV_HEAD + "".join(dav_entry("/dav/slow/f%05d" % i, 1) for i in range(100))
            return self.pour(207, "application/xml", b"", Trickle(listing.encode()))
        if path == "/dav/t":
            body = DAV_HEAD + dav_entry("/dav/t/") + dav_entry("/dav/t/five.bin", 5) + \
                dav_entry("/dav/t/huge/") + "</D:multistatus>"
            return self.answer(207, body.encode())
        if path == "/dav/t/huge":
            if self.headers.get("Depth") == "0":
                return self.answer(207, (DAV_HEAD + dav_entry("/dav/t/huge/") + "</D:multistatus>").encode())
            return self.endless(207, "application/xml", DAV_HEAD.encode(),
                                "".join(dav_entry("/dav/t/huge/f%05d" % i, 1, "Q" * 4096)
                                        for i in range(200)).encode())
        if path == "/dav" or path == "":
            return self.answer(207, (DAV_HEAD + dav_entry(path + "/") + "</D:multistatus>").encode())
        self.answer(404, b"no")

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path.endswith("/five.bin"):
            return self.endless(200, "application/octet-stream", b"12345", b"x" * 65536)
        if path == "/web/t/rounded.bin":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(b"5dc\r\n" + b"r" * 1500 + b"\r\n0\r\n\r\n")
            return
        if path == "/web/t/":
            return self.answer(200, INDEX.encode(), "text/html")
        if path == "/web/t/huge/":
            return self.endless(200, "text/html", b"<html><head><title>Index of /web/t/huge/</title></head><pre>\n",
                                "".join('<a href="f%05d.txt">f%05d.txt</a>   15-Jan-2024 10:30    1\n' % (i, i)
                                        for i in range(500)).encode())
        if path == "/":
            return self.answer(200, BUCKETS.encode())
        if path == "/bucket":
            return self.answer(200, OBJECTS.encode())
        if path == "/hugebucket":
            return self.endless(200, "application/xml", (S3_HEAD + "<ListBucketResult><Name>hugebucket</Name>"
                                                         "<IsTruncated>false</IsTruncated>").encode(),
                                "".join("<Contents><Key>t/f%05d</Key><Size>1</Size></Contents>" % i
                                        for i in range(500)).encode())
        self.answer(404, b"no", "text/plain")

    def do_HEAD(self):
        self.do_GET()


class FtpHandler(FTPHandler):
    use_sendfile = False

    def ftp_RETR(self, file):
        if file.endswith("/five.bin"):
            return self.push_dtp_data(Endless(b"x" * 65536), isproducer=True, cmd="RETR")
        return FTPHandler.ftp_RETR(self, file)

    def endless_listing(self, path, cmd):
        lines = "".join("-rw-r--r--   1 tuser tuser        1 Jan 15 10:30 f%05d.txt\r\n" % i
                        for i in range(500)).encode()
        return self.push_dtp_data(Endless(lines), isproducer=True, cmd=cmd)

    def slow_listing(self, cmd):
        lines = "".join("-rw-r--r--   1 tuser tuser        1 Jan 15 10:30 f%05d.txt\r\n" % i
                        for i in range(100)).encode()
        return self.push_dtp_data(Trickle(lines), isproducer=True, cmd=cmd)

    def ftp_LIST(self, path):
        if path.rstrip("/").endswith("/huge"):
            return self.endless_listing(path, "LIST")
        if path.rstrip("/").endswith("/slow"):
            return self.slow_listing("LIST")
        return FTPHandler.ftp_LIST(self, path)

    def ftp_MLSD(self, path):
        if path.rstrip("/").endswith("/huge"):
            return self.endless_listing(path, "MLSD")
        if path.rstrip("/").endswith("/slow"):
            return self.slow_listing("MLSD")
        return FTPHandler.ftp_MLSD(self, path)


root = os.path.join(top, "ftp")
os.makedirs(os.path.join(root, "t", "huge"), exist_ok=True)
os.makedirs(os.path.join(root, "slow"), exist_ok=True)
with open(os.path.join(root, "t", "five.bin"), "wb") as f:
    f.write(b"12345")
auth = DummyAuthorizer()
auth.add_user("tuser", "tpass", root, perm="elradfmwMT")
FtpHandler.authorizer = auth
# A session of its own per thread: a trickle holds up only its own.
ftp = ThreadedFTPServer(("127.0.0.1", 0), FtpHandler)
web = ThreadingHTTPServer(("127.0.0.1", 0), Web)
web.daemon_threads = True
threading.Thread(target=web.serve_forever, daemon=True).start()
for name, port in (("http_port", web.server_address[1]), ("ftp_port", ftp.address[1])):
    with open(os.path.join(top, name + ".tmp"), "w") as f:
        f.write(str(port))
    os.rename(os.path.join(top, name + ".tmp"), os.path.join(top, name))
ftp.serve_forever()
