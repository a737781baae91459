#!/usr/bin/env python3
"""An independent client of the service channel: connects to the socket,
optionally sends one command record, and prints what arrives, one line per
frame, until the wait is over or the server closes the connection.

  service_client.py SOCKET [--send MSGTYPE] [--wait SECONDS] [--frames N]
                    [--until-state S]

Lines: "record size=2932 state=S scheduler_on=O busy=B count=C total=T step=P
        steps=N kind=K text1=... text2=..." (one line; count to kind are the
        progress fields)
       "table size=N rows=R"
       "closed" when the server ended the connection.
"""
import argparse
import socket
import struct
import sys
import time

RECORD = 2932
ROW = 1049


def short_string(b, at):
    n = b[at]
    return b[at + 1:at + 1 + n].decode("utf-8", "replace")


def command(msg_type):
    rec = bytearray(RECORD)
    rec[0] = msg_type
    return struct.pack("<IB", len(rec), 1) + bytes(rec)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("socket")
    ap.add_argument("--send", type=int)
    ap.add_argument("--wait", type=float, default=3.0)
    ap.add_argument("--frames", type=int, default=0)
    ap.add_argument("--until-state", type=int)
    a = ap.parse_args()
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(a.socket)
    except OSError as e:
        print("connect failed: %s" % e)
        return 2
    if a.send is not None:
        try:
            s.sendall(command(a.send))
        except OSError:
            pass
    deadline = time.time() + a.wait
    buf = b""
    frames = 0
    done = False
    while time.time() < deadline and not done:
        s.settimeout(max(0.05, deadline - time.time()))
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            break
        except OSError:
            chunk = b""
        if not chunk:
            print("closed")
            break
        buf += chunk
        while len(buf) >= 5:
            length, kind = struct.unpack_from("<IB", buf)
            if len(buf) < 5 + length:
                break
            data, buf = buf[5:5 + length], buf[5 + length:]
            frames += 1
            if kind == 1 and length == RECORD:
                count, total, step, steps = struct.unpack_from("<qqii", data, 1868)
                print("record size=%d state=%d scheduler_on=%d busy=%d count=%d total=%d step=%d steps=%d "
                      "kind=%d text1=%s text2=%s" % (
                          length, data[1351], data[4], data[5], count, total, step, steps, data[3],
                          short_string(data, 1352), short_string(data, 1608).replace("\r\n", " ")))
                if a.until_state is not None and data[1351] == a.until_state:
                    done = True
            elif kind == 2:
                print("table size=%d rows=%d" % (length, length // ROW))
            else:
                print("frame kind=%d size=%d" % (kind, length))
        sys.stdout.flush()
        if a.frames and frames >= a.frames:
            break
    s.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
