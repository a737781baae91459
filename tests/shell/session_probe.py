#!/usr/bin/env python3
"""Run as a profile's command by a process of another account: writes to the
file given what it shares with the process that started the run (its
session, its controlling terminal, the targets of descriptors 0 to 2) and
which of them let it push input into a terminal (TIOCSTI), one "key value"
line each."""
import errno
import fcntl
import os
import sys
import termios

lines = []
with open("/proc/self/stat") as f:
    fields = f.read().rsplit(")", 1)[1].split()
# After the name: state, ppid, pgrp, session, tty_nr.
lines.append("sid %s" % fields[3])
lines.append("tty_nr %s" % fields[4])


def inject(fd):
    try:
        for c in b"TMXINJ":
            fcntl.ioctl(fd, termios.TIOCSTI, bytes([c]))
        return "ok"
    except OSError as e:
        return errno.errorcode.get(e.errno, str(e.errno))


for fd in (0, 1, 2):
    try:
        target = os.readlink("/proc/self/fd/%d" % fd)
    except OSError:
        target = "-"
    lines.append("fd%d %s" % (fd, target))
    lines.append("tiocsti%d %s" % (fd, inject(fd)))
try:
    tty = os.open("/dev/tty", os.O_RDWR | os.O_NOCTTY)
    lines.append("devtty open")
    lines.append("tiocsti_tty %s" % inject(tty))
    os.close(tty)
except OSError as e:
    lines.append("devtty %s" % errno.errorcode.get(e.errno, str(e.errno)))
    lines.append("tiocsti_tty -")
with open(sys.argv[1], "w") as out:
    out.write("\n".join(lines) + "\n")
