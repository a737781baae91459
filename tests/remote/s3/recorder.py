#!/usr/bin/python3
"""Recording HTTP server of the S3 transport tests.

usage: recorder.py DIR [KEY CERT]
Listens on 127.0.0.1 (a free port, printed as "listening PORT"), with TLS
when a key and its certificate are given. For each
connection N (from 1) it reads one request (header block, then the body of
its Content-Length; an "Expect: 100-continue" gets "HTTP/1.1 100 Continue"
first), stores the raw bytes in DIR/request-N.bin, and answers with the bytes
of DIR/response.bin, where "{MD5}" stands for the hex MD5 of the request body.
DIR/response.mode chooses the ending: "close" (default) closes in order
(with the TLS close notice), "cut" closes without the TLS close notice,
"reset" closes with a reset, "hold" keeps the connection until the client
closes it (at most 10 s).
"""
import hashlib
import os
import socket
import ssl
import struct
import sys

out = sys.argv[1]
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(8)
tls = None
if len(sys.argv) > 3:
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(sys.argv[3], sys.argv[2])
print("listening", srv.getsockname()[1], flush=True)


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data, b""
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    expect = False
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
        if name.strip().lower() == b"expect" and b"100-continue" in value.lower():
            expect = True
    if expect:
        conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body, body


def read_file(name, default=b""):
    try:
        with open(os.path.join(out, name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return default


n = 0
while True:
    conn, _ = srv.accept()
    if tls:
        try:
            conn.settimeout(10)
            conn = tls.wrap_socket(conn, server_side=True)
            conn.settimeout(None)
        except OSError:
            conn.close()
            continue
    n += 1
    raw, body = read_request(conn)
    with open(os.path.join(out, "request-%d.bin.tmp" % n), "wb") as f:
        f.write(raw)
    os.rename(os.path.join(out, "request-%d.bin.tmp" % n), os.path.join(out, "request-%d.bin" % n))
    reply = read_file("response.bin").replace(b"{MD5}", hashlib.md5(body).hexdigest().encode())
    mode = read_file("response.mode", b"close").strip()
    try:
        conn.sendall(reply)
        if mode == b"reset":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif mode == b"hold":
            conn.settimeout(10)
            while conn.recv(65536):
                pass
        elif mode == b"close" and tls:
            conn.settimeout(10)
            conn.unwrap()
    except OSError:
        pass
    conn.close()
