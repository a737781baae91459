"""What every journey shares: the program started on the X display, its
windows found through the accessibility bus by role and visible name, and on
failure a screenshot and the accessibility tree written for the reader.

A journey reaches the program only the way an assistive tool does: it finds
nodes, presses their actions, types into fields and sends keys. Every wait
polls with a time-out; nothing sleeps for a fixed time to let a window come.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import traceback

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
import pyatspi  # noqa: E402

STEP_TIMEOUT = 30.0
POLL = 0.1

KEYSYMS = {
    "Return": 0xFF0D,
    "Escape": 0xFF1B,
    "Tab": 0xFF09,
    "Down": 0xFF54,
    "Up": 0xFF52,
    "Left": 0xFF51,
    "Right": 0xFF53,
    "Alt_L": 0xFFE9,
    "space": 0x0020,
    "Delete": 0xFFFF,
    **{"F%d" % n: 0xFFBE + n - 1 for n in range(1, 13)},
}


class JourneyFailure(Exception):
    pass


def _matches(value, pattern):
    if pattern is None:
        return True
    if callable(pattern):
        return bool(pattern(value))
    if isinstance(pattern, re.Pattern):
        return pattern.search(value or "") is not None
    return value == pattern


def states(node):
    try:
        return set(node.getState().getStates())
    except Exception:
        return set()


def showing(node):
    return pyatspi.STATE_SHOWING in states(node)


def text_of(node):
    """The text a field or label shows (its name when it has no text)."""
    try:
        t = node.queryText()
        return t.getText(0, t.characterCount)
    except Exception:
        return node.name or ""


class Journey:
    def __init__(self, name):
        parser = argparse.ArgumentParser()
        parser.add_argument("--app", required=True)
        parser.add_argument("--probe", required=True)
        parser.add_argument("--service", default="")
        parser.add_argument("--screens", required=True)
        parser.add_argument("--source", default="")
        self.args = parser.parse_args()
        self.name = name
        self.tmp = tempfile.mkdtemp(prefix="tmx-gui-%s-" % name)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.ini = os.path.join(self.tmp, "settings.ini")
        self.procs = []
        # What a journey set up outside the program, undone at its end.
        self.cleanup = []
        self.app = None
        self.proc = None
        # scripts/screens asks for a picture at every step (of the test, not
        # the program: the program is never told).
        self.pictures = os.environ.get("TMX_GUI_STEP_SCREENS") == "1"
        self.steps = 0
        self._step = "start"

    @property
    def step(self):
        return self._step

    @step.setter
    def step(self, what):
        """Names the step the journey is at; the failure report quotes it."""
        if self.pictures and self.app is not None:
            self.steps += 1
            slug = re.sub(r"[^A-Za-z0-9]+", "-", self._step).strip("-")[:40]
            try:
                self.screenshot(os.path.join(self.args.screens, "%s-%02d-%s.png" % (self.name, self.steps, slug)))
            except Exception as e:
                print("no picture of %r: %s" % (self._step, e), file=sys.stderr)
        self._step = what

    # ---- the program ----

    def install_together(self):
        """Puts the program and the service program in one folder, as they are
        installed: the program offers the service only when it is beside it.
        The program's windows module goes along: the program loads it from
        its own folder."""
        d = os.path.join(self.tmp, "program")
        os.makedirs(d)
        module = os.path.join(os.path.dirname(self.args.app), "TallowmereDE-windows.so")
        for src in (self.args.app, module, self.args.service):
            dst = os.path.join(d, os.path.basename(src))
            try:
                os.link(src, dst)
            except OSError:
                shutil.copy2(src, dst)
        self.args.app = os.path.join(d, os.path.basename(self.args.app))
        self.args.service = os.path.join(d, os.path.basename(self.args.service))

    def env(self):
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env["TALLOWMERE_HOME"] = self.home
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        return env

    def start(self, *args):
        """Starts the program on the settings file and waits for it on the bus."""
        self.step = "start the program"
        log = open(os.path.join(self.tmp, "app-%d.log" % len(self.procs)), "w")
        self.proc = subprocess.Popen([self.args.app, "/INI=" + self.ini, *args],
                                     env=self.env(), stdout=log, stderr=subprocess.STDOUT)
        self.procs.append(self.proc)
        pid = self.proc.pid
        self.app = self.wait(lambda: self._app_node(pid), "the program on the accessibility bus")
        return self.proc

    def _app_node(self, pid):
        if self.proc.poll() is not None:
            raise JourneyFailure("the program ended with %s" % self.proc.returncode)
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            try:
                if a is not None and a.get_process_id() == pid:
                    # The windows change under the journey: read them afresh.
                    a.set_cache_mask(Atspi.Cache.NONE)
                    return a
            except Exception:
                continue
        return None

    def wait_exit(self, timeout=STEP_TIMEOUT):
        self.step = "the program ends"
        self.wait(lambda: self.proc.poll() is not None, "the program to end", timeout)
        self.app = None
        return self.proc.returncode

    def quit(self):
        """Ends the program as a user would not need to: at the end of a journey."""
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    def probe(self, *args, check=True):
        r = subprocess.run([self.args.probe, *args], env=self.env(), capture_output=True, text=True,
                           timeout=120)
        if check and r.returncode != 0:
            raise JourneyFailure("tmxprobe %s: %s %s" % (" ".join(args), r.returncode, r.stderr))
        return r.stdout

    def setting(self, section, key, value):
        self.probe("setting", "set", "--ini", self.ini, section, key, str(value))

    def get_setting(self, section, key):
        return self.probe("setting", "get", "--ini", self.ini, section, key, check=False).strip()

    # ---- waiting and finding ----

    def wait(self, predicate, what, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = predicate()
            except JourneyFailure:
                raise
            except Exception:
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                raise JourneyFailure("waited %.0f s for %s" % (timeout, what))
            time.sleep(POLL)

    def _walk(self, node, role, name, only_showing, found, first):
        for i in range(node.childCount):
            try:
                c = node.getChildAtIndex(i)
            except Exception:
                continue
            if c is None:
                continue
            if only_showing and not showing(c):
                continue
            try:
                if (role is None or c.getRoleName() == role) and _matches(c.name, name):
                    found.append(c)
                    if first:
                        return True
            except Exception:
                continue
            if self._walk(c, role, name, only_showing, found, first):
                return True
        return False

    def find_all(self, role=None, name=None, root=None, only_showing=True):
        found = []
        root = root if root is not None else self.app
        self._walk(root, role, name, only_showing, found, False)
        return found

    def find(self, role=None, name=None, root=None, timeout=STEP_TIMEOUT, only_showing=True):
        """The first node under root (the program by default) with this role
        and name, waiting for it to appear."""
        def look():
            if root is None and self.app is None:
                return None
            found = []
            self._walk(root if root is not None else self.app, role, name, only_showing, found, True)
            return found[0] if found else None
        return self.wait(look, "%s %r" % (role or "node", name), timeout)

    def labelled(self, label, root=None, timeout=STEP_TIMEOUT):
        """The control a label names (its buddy), as a screen reader finds it."""
        def look():
            for node in self.find_all("label", label, root if root is not None else self.app):
                for rel in node.getRelationSet():
                    if rel.getRelationType() == pyatspi.RELATION_LABEL_FOR and rel.getNTargets() > 0:
                        return rel.getTarget(0)
            return None
        return self.wait(look, "the control labelled %r" % label, timeout)

    def window(self, name, role=None, timeout=STEP_TIMEOUT):
        """A top-level window of the program, by its caption."""
        def look():
            for i in range(self.app.childCount):
                w = self.app.getChildAtIndex(i)
                if w is not None and (role is None or w.getRoleName() == role) and _matches(w.name, name) \
                        and showing(w):
                    return w
            return None
        return self.wait(look, "window %r" % (name,), timeout)

    def gone(self, node, what, timeout=STEP_TIMEOUT):
        self.wait(lambda: not showing(node), "%s to close" % what, timeout)

    # ---- acting ----

    def press(self, node, action=None):
        """Runs the node's action as a click would: its first one, or the one named."""
        act = node.queryAction()
        index = 0
        if action is not None:
            names = [act.getName(i) for i in range(act.nActions)]
            if action not in names:
                raise JourneyFailure("%r has no action %r (%s)" % (node.name, action, names))
            index = names.index(action)
        if not act.doAction(index):
            raise JourneyFailure("%r did not take action %d" % (node.name, index))

    def click(self, role, name, root=None):
        node = self.find(role, name, root)
        self.wait(lambda: pyatspi.STATE_ENABLED in states(node), "%r to be enabled" % name)
        self.press(node)
        return node

    def check(self, name, on=True, root=None):
        node = self.find("check box", name, root)
        if (pyatspi.STATE_CHECKED in states(node)) != on:
            self.press(node)
            self.wait(lambda: (pyatspi.STATE_CHECKED in states(node)) == on, "%r checked=%s" % (name, on))
        return node

    def choose(self, name, root=None):
        """Picks a radio button and waits until it is the checked one."""
        node = self.find("radio button", name, root)
        if pyatspi.STATE_CHECKED not in states(node):
            self.click("radio button", name, root)
        self.wait(lambda: pyatspi.STATE_CHECKED in states(node), "%r chosen" % name)
        return node

    def type_into(self, node, text):
        node.queryEditableText().setTextContents(text)
        if node.getRoleName() == "password text":
            # A password field shows (and tells) only as many bullets.
            self.wait(lambda: node.queryText().characterCount == len(text), "%r to hold the password" % node.name)
        else:
            self.wait(lambda: text_of(node) == text, "%r to hold %r" % (node.name, text))

    def field(self, name, text, root=None, role="text"):
        node = self.find(role, name, root)
        self.type_into(node, text)
        return node

    def key(self, name):
        pyatspi.Registry.generateKeyboardEvent(KEYSYMS[name], None, pyatspi.KEY_SYM)

    def mouse_click(self, node, button=1, double=False):
        """Clicks the middle of the node with the mouse, where a row has no
        action of its own."""
        x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if w <= 0 or h <= 0:
            raise JourneyFailure("%r has no place on the screen" % node.name)
        pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, "b%d%s" % (button, "d" if double else "c"))

    def select_row(self, view, name):
        """Clicks the row whose cell shows name in a list, tree or table, and
        waits until it is the selected one."""
        cell = self.find(None, name, view)
        self.mouse_click(cell)
        self.wait(lambda: pyatspi.STATE_SELECTED in states(cell), "row %r selected" % name)
        return cell

    def table_rows(self, table, columns):
        """The texts of the given columns of every row of a table."""
        t = table.queryTable()
        return [[t.getAccessibleAt(r, c).name for c in columns] for r in range(t.nRows)]

    # ---- files ----

    def wait_file(self, path, predicate=None, what=None, timeout=STEP_TIMEOUT):
        def ok():
            if not os.path.exists(path):
                return False
            return predicate is None or predicate(path)
        return self.wait(ok, what or "file %s" % path, timeout)

    # ---- on failure ----

    def failure_dir(self):
        d = os.path.join(self.args.screens, "gui-failures")
        os.makedirs(d, exist_ok=True)
        return d

    def screenshot(self, path):
        raw = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, timeout=30).stdout
        image = xwd_to_image(raw)
        image.save(path)

    def dump_tree(self, path):
        with open(path, "w") as f:
            if self.app is None:
                f.write("(the program is not on the bus)\n")
                return

            # A grid can hold thousands of cells: the dump stops early
            # rather than outlast the test's time-out.
            deadline = time.monotonic() + 20

            def walk(node, depth):
                if time.monotonic() > deadline:
                    return
                try:
                    st = ",".join(sorted(pyatspi.stateToString(s) for s in states(node)
                                         if s in (pyatspi.STATE_SHOWING, pyatspi.STATE_FOCUSED,
                                                  pyatspi.STATE_CHECKED, pyatspi.STATE_SELECTED,
                                                  pyatspi.STATE_ENABLED)))
                    line = '%s%s "%s" [%s]' % ("  " * depth, node.getRoleName(), node.name, st)
                    if node.getRoleName() in ("text", "password text"):
                        line += " = %r" % text_of(node)
                    f.write(line + "\n")
                    count = node.childCount
                    if count > 60:
                        f.write("%s(%d children, the first 60 follow)\n" % ("  " * (depth + 1), count))
                    for i in range(min(count, 60)):
                        c = node.getChildAtIndex(i)
                        if c is not None:
                            walk(c, depth + 1)
                except Exception as e:
                    f.write("%s(error %s)\n" % ("  " * depth, e))
            walk(self.app, 0)

    def run(self, body):
        rc = 0
        try:
            body(self)
            self.step = "end"
            print("OK")
        except Exception as e:
            rc = 1
            print("FAIL at step %r: %s" % (self.step, e), file=sys.stderr)
            traceback.print_exc()
            d = self.failure_dir()
            for what, fn in (("png", self.screenshot), ("tree.txt", self.dump_tree)):
                path = os.path.join(d, "%s.%s" % (self.name, what))
                try:
                    fn(path)
                    print("wrote %s" % path, file=sys.stderr)
                except Exception as e2:
                    print("could not write %s: %s" % (path, e2), file=sys.stderr)
            for log in sorted(os.listdir(self.tmp)):
                if log.startswith("app-") and log.endswith(".log"):
                    with open(os.path.join(self.tmp, log), errors="replace") as f:
                        text = f.read()
                    if text.strip():
                        print("---- %s ----\n%s" % (log, text[-4000:]), file=sys.stderr)
        finally:
            self.quit()
            for undo in reversed(self.cleanup):
                try:
                    undo()
                except Exception as e:
                    print("clean-up: %s" % e, file=sys.stderr)
            if rc == 0:
                shutil.rmtree(self.tmp, ignore_errors=True)
            else:
                print("kept %s" % self.tmp, file=sys.stderr)
        sys.exit(rc)


def xwd_to_image(raw):
    """An X window dump as a PIL image: the header's fields are big-endian,
    the pixels are blue, green, red (and a pad byte at 32 bits per pixel)
    in rows of bytes_per_line."""
    from PIL import Image
    fields = struct.unpack(">25I", raw[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    offset = header_size + ncolors * 12
    pixels = raw[offset:offset + bytes_per_line * height]
    if bits_per_pixel == 32:
        mode = "BGRX" if byte_order == 0 else "XRGB"
    elif bits_per_pixel == 24:
        mode = "BGR" if byte_order == 0 else "RGB"
    else:
        raise ValueError("unexpected %d bits per pixel" % bits_per_pixel)
    return Image.frombuffer("RGB", (width, height), pixels, "raw", mode, bytes_per_line, 1)


# ---- folders the journeys build and compare ----

def write_files(root, files, mtime=None):
    for rel, content in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(content)
        if mtime is not None:
            os.utime(path, (mtime, mtime))


def describe(root):
    """Every file under root with its content and modification time."""
    out = {}
    for dirpath, _dirs, files in os.walk(root):
        for fn in files:
            p = os.path.join(dirpath, fn)
            with open(p, "rb") as f:
                out[os.path.relpath(p, root)] = (f.read(), int(os.stat(p).st_mtime))
    return out
