#!/usr/bin/python3
"""A small web server for what real servers do not send: chosen Server
headers, ISO 8601 property dates, hrefs without host or with hostile names,
connection resets, refused PROPPATCH, and plain pages for the HTTP source.

usage: fake_web.py PORTFILE
Listens on a free port of 127.0.0.1 and writes it to PORTFILE.

Control (JSON bodies):
  POST /__control  merge settings: server, iso_dates, absolute_hrefs,
                   extra_hrefs [href...], iscollection, proppatch ("ok",
                   "409", "403"), resets {path: count}, pages {path:
                   {"body", "type", "status", "headers"}}, dav (true: the
                   store answers WebDAV methods), ranges ("": no byte
                   ranges; "honour": "Accept-Ranges: bytes" and 206 for a
                   Range; "ignore": announced, but always 200 with the whole
                   file; "shifted": 206 with the range one byte further on),
                   cuts {path: count} (a GET without Range gets its headers
                   and an eighth of its body, then a reset)
  POST /__reset    forget the log, the store, the settings
  GET  /__log      the requests so far: [{method, path, headers, length, body}]
"""
import email.utils
import json
import socket
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
state = {}


def reset_state():
    state.clear()
    state.update(settings={"server": "FakeWeb/1.0", "iso_dates": False, "absolute_hrefs": False,
                           "extra_hrefs": [], "iscollection": False, "proppatch": "ok",
                           "resets": {}, "pages": {}, "dav": True, "ranges": "", "cuts": {}},
                 log=[], files={}, folders={"/"})


reset_state()


def http_date(t):
    return email.utils.formatdate(t, usegmt=True)


def iso_date(t):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def version_string(self):
        return state["settings"]["server"]

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def send(self, status, body=b"", ctype="text/plain", headers=None, head=False):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def path_only(self):
        return urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)

    def handle_any(self):
        data = self.body()
        path = self.path_only()
        if path.startswith("/__"):
            return self.control(path, data)
        with lock:
            state["log"].append({"method": self.command, "path": self.path, "headers": dict(self.headers),
                                 "length": len(data),
                                 "body": data.decode("utf-8", "replace") if len(data) < 4096 else ""})
            resets = state["settings"]["resets"]
            left = resets.get(self.path, resets.get(path, 0))
            if left > 0:
                resets[self.path if self.path in resets else path] = left - 1
        if left > 0:
            # Close with a reset, answering nothing.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            self.connection.close()
            return
        pages = state["settings"]["pages"]
        if self.path in pages or path in pages:
            p = pages.get(self.path) or pages[path]
            return self.send(p.get("status", 200), p.get("body", "").encode("utf-8"),
                             p.get("type", "text/html"), p.get("headers"), head=self.command == "HEAD")
        if not state["settings"]["dav"]:
            return self.send(404, b"not found", head=self.command == "HEAD")
        getattr(self, "dav_" + self.command, self.dav_unknown)(path, data)

    def control(self, path, data):
        with lock:
            if path == "/__control":
                state["settings"].update(json.loads(data or b"{}"))
                return self.send(200, b"ok")
            if path == "/__reset":
                reset_state()
                return self.send(200, b"ok")
            if path == "/__log":
                return self.send(200, json.dumps(state["log"]).encode(), "application/json")
        self.send(404)

    # ---- WebDAV over an in-memory store ----
    def entry_xml(self, path, is_folder):
        s = state["settings"]
        href = urllib.parse.quote(path)
        if is_folder and not href.endswith("/"):
            href += "/"
        if s["absolute_hrefs"]:
            href = "http://%s%s" % (self.headers.get("Host"), href)
        t = state["files"].get(path, (b"", time.time()))[1] if not is_folder else 1262304000
        date = iso_date(t) if s["iso_dates"] else http_date(t)
        props = "<D:getlastmodified>%s</D:getlastmodified>" % date
        if is_folder:
            props += "<D:resourcetype><D:collection/></D:resourcetype>"
            if s["iscollection"]:
                props = "<D:getlastmodified>%s</D:getlastmodified><D:iscollection>1</D:iscollection>" \
                        "<D:resourcetype/>" % date
        else:
            props += "<D:getcontentlength>%d</D:getcontentlength><D:resourcetype/>" % len(state["files"][path][0])
        return ("<D:response><D:href>%s</D:href><D:propstat><D:prop>%s</D:prop>"
                "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>" % (href, props))

    def multistatus(self, parts):
        body = ('<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">%s</D:multistatus>'
                % "".join(parts)).encode()
        self.send(207, body, "application/xml; charset=utf-8")

    def dav_PROPFIND(self, path, data):
        with lock:
            folder = path.rstrip("/") or "/"
            if folder in state["files"]:
                return self.multistatus([self.entry_xml(folder, False)])
            if folder not in state["folders"]:
                return self.send(404, b"no such folder")
            parts = [self.entry_xml(folder, True)]
            if self.headers.get("Depth", "1") != "0":
                prefix = folder.rstrip("/") + "/"
                for f in sorted(state["folders"]):
                    if f != folder and f.startswith(prefix) and "/" not in f[len(prefix):]:
                        parts.append(self.entry_xml(f, True))
                for f in sorted(state["files"]):
                    if f.startswith(prefix) and "/" not in f[len(prefix):]:
                        parts.append(self.entry_xml(f, False))
                for h in state["settings"]["extra_hrefs"]:
                    parts.append("<D:response><D:href>%s</D:href><D:propstat><D:prop><D:getcontentlength>1"
                                 "</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
                                 "</D:propstat></D:response>" % h)
        self.multistatus(parts)

    def dav_PUT(self, path, data):
        with lock:
            state["files"][path] = (data, time.time())
        self.send(201)

    def dav_GET(self, path, data, head=False):
        with lock:
            f = state["files"].get(path)
        if f is None:
            return self.send(404, b"not found", head=head)
        headers = {"Last-Modified": http_date(f[1])}
        body, mode, asked = f[0], state["settings"]["ranges"], self.headers.get("Range", "")
        if mode:
            headers["Accept-Ranges"] = "bytes"
        with lock:
            cuts = state["settings"]["cuts"]
            cut = not asked and not head and cuts.get(path, 0) > 0
            if cut:
                cuts[path] -= 1
        if cut:
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            for k, v in headers.items():
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(body[:len(body) // 8])
            self.wfile.flush()
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            self.connection.close()
            return
        if mode in ("honour", "shifted") and asked.startswith("bytes="):
            first, last = asked[6:].split("-")
            first, last = int(first), min(int(last or len(body) - 1), len(body) - 1)
            if mode == "shifted":
                first, last = first + 1, min(last + 1, len(body) - 1)
            headers["Content-Range"] = "bytes %d-%d/%d" % (first, last, len(body))
            return self.send(206, body[first:last + 1], "application/octet-stream", headers, head=head)
        self.send(200, body, "application/octet-stream", headers, head=head)

    def dav_HEAD(self, path, data):
        self.dav_GET(path, data, head=True)

    def dav_DELETE(self, path, data):
        with lock:
            p = path.rstrip("/") or "/"
            if p in state["files"]:
                del state["files"][p]
            elif p in state["folders"]:
                for f in [f for f in state["files"] if f.startswith(p + "/")]:
                    del state["files"][f]
                state["folders"] = {f for f in state["folders"] if f != p and not f.startswith(p + "/")}
            else:
                return self.send(404)
        self.send(204)

    def dav_MKCOL(self, path, data):
        with lock:
            state["folders"].add(path.rstrip("/"))
        self.send(201)

    def dav_MOVE(self, path, data):
        dest = urllib.parse.unquote(urllib.parse.urlsplit(self.headers.get("Destination", "")).path)
        with lock:
            if path not in state["files"]:
                return self.send(404)
            state["files"][dest] = state["files"].pop(path)
        self.send(201)

    def dav_PROPPATCH(self, path, data):
        mode = state["settings"]["proppatch"]
        if mode == "403":
            return self.send(403, b"forbidden")
        status = "HTTP/1.1 409 Conflict" if mode == "409" else "HTTP/1.1 200 OK"
        self.multistatus(['<D:response><D:href>%s</D:href><D:propstat><D:prop/><D:status>%s</D:status>'
                          '</D:propstat></D:response>' % (urllib.parse.quote(path), status)])

    def dav_unknown(self, path, data):
        self.send(405)

    do_GET = do_HEAD = do_PUT = do_DELETE = do_MKCOL = do_MOVE = do_PROPFIND = do_PROPPATCH = do_POST = \
        handle_any


class Server(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A client that stops reading on purpose (a download cut short)
        # is no fault of the server's.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


server = Server(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
