#!/usr/bin/python3
"""Byte-range HTTP server of the S3 download tests.

usage: ranges.py DIR
Listens on 127.0.0.1 (a free port, printed as "listening PORT") and answers
every GET, whatever its key, from DIR/object.bin: a "Range: bytes=A-B"
request with 206 and "Content-Range: bytes A-B/SIZE", any other with 200 and
the whole object; both with the ETag "v1". Each request's range ("-" for
none) is appended to DIR/ranges.log as it arrives. DIR/faults holds lines
"A MODE" that change the answer to the first request of the range starting
at A (later ones are answered as asked):
  503    "503 Slow Down" (the server takes no more now)
  whole  200 with the whole object (ranges not served)
  shift  206 of the range one byte further on
  etag   206 as asked, of another version (ETag "v2")
  reset  206 as asked, half the body, then a reset
  hold   206 as asked, a few bytes, then nothing until the client goes
"""
import os
import socket
import socketserver
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

out = sys.argv[1]
log_lock = threading.Lock()
# The ranges whose fault was answered.
used = set()


def read_file(name, default=b""):
    try:
        with open(os.path.join(out, name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return default


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, code, headers, body):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        data = read_file("object.bin")
        asked = self.headers.get("Range", "")
        with log_lock:
            with open(os.path.join(out, "ranges.log"), "a") as f:
                f.write((asked[len("bytes="):] if asked else "-") + "\n")
        if not asked.startswith("bytes="):
            self.answer(200, [("ETag", '"v1"')], data)
            return
        first, _, last = asked[len("bytes="):].partition("-")
        first, last = int(first), int(last)
        mode = ""
        with log_lock:
            for line in read_file("faults").decode().splitlines():
                start, _, what = line.partition(" ")
                if start and int(start) == first and first not in used:
                    mode = what.strip()
            if mode:
                used.add(first)
        etag = '"v2"' if mode == "etag" else '"v1"'
        if mode == "503":
            self.answer(503, [], b"<Error><Code>SlowDown</Code></Error>")
            return
        if mode == "whole":
            self.answer(200, [("ETag", etag)], data)
            return
        if mode == "shift":
            first, last = first + 1, min(last + 1, len(data) - 1)
        body = data[first:last + 1]
        self.send_response(206)
        self.send_header("ETag", etag)
        self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if mode == "reset":
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            return
        if mode == "hold":
            self.wfile.write(body[:4])
            self.wfile.flush()
            self.connection.settimeout(10)
            try:
                while self.connection.recv(65536):
                    pass
            except OSError:
                pass
            return
        self.wfile.write(body)


class Server(ThreadingHTTPServer):
    # Without the name lookup of HTTPServer, which may wait on a resolver.
    def server_bind(self):
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


srv = Server(("127.0.0.1", 0), Handler)
srv.daemon_threads = True
print("listening", srv.server_address[1], flush=True)
srv.serve_forever()
