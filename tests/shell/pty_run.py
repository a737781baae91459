#!/usr/bin/env python3
"""pty_run.py REPORT PROGRAM ARGS...: runs PROGRAM in a session of its own
with a new pseudo-terminal as its controlling terminal and as its standard
input, output and error, as root's shell would. Writes to REPORT the
terminal's name, the program's session id, its exit code and what stands in
the terminal's input once it ended (what somebody pushed in, for the shell
to run), one "key value" line each."""
import fcntl
import os
import select
import subprocess
import sys
import termios

report, argv = sys.argv[1], sys.argv[2:]
master, slave = os.openpty()
name = os.ttyname(slave)


def take_terminal():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


child = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, preexec_fn=take_terminal,
                         close_fds=True)
sid = child.pid
output = b""
# The terminal's output is read while the program runs, or it would wait.
while child.poll() is None:
    ready, _, _ = select.select([master], [], [], 0.2)
    if ready:
        try:
            output += os.read(master, 65536)
        except OSError:
            break
code = child.wait()
# Input that waits in the terminal, whole lines or not.
attrs = termios.tcgetattr(slave)
attrs[3] &= ~(termios.ICANON | termios.ECHO)
attrs[6][termios.VMIN] = 0
attrs[6][termios.VTIME] = 0
termios.tcsetattr(slave, termios.TCSANOW, attrs)
os.set_blocking(slave, False)
try:
    pending = os.read(slave, 4096)
except BlockingIOError:
    pending = b""
with open(report, "w") as out:
    out.write("tty %s\nsid %d\nexit %d\npending %r\n" % (name, sid, code, pending))
sys.stdout.buffer.write(output)
