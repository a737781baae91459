"""Closing the main window while an attended run waits in its preview: the
run is cancelled as "Abbrechen" would, the window closes as usual and the
program ends (no hidden process holding the tray icon and the first-instance
role)."""
import ctypes
import ctypes.util
import os

import runs
from journey import JourneyFailure


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(title):
    """Asks the window manager to close the window with the title, as its
    close button does (_NET_CLOSE_WINDOW); true when the window was found."""
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(_Event)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(None)
    if not d:
        raise JourneyFailure("no X display")
    try:
        root = x.XDefaultRootWindow(d)

        def find(w):
            name = ctypes.c_char_p()
            if x.XFetchName(d, w, ctypes.byref(name)) and name.value == title.encode():
                return w
            r, p, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
            kids = ctypes.POINTER(ctypes.c_ulong)()
            if not x.XQueryTree(d, w, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n)):
                return None
            for i in range(n.value):
                found = find(kids[i])
                if found:
                    return found
            return None

        w = find(root)
        if not w:
            return False
        e = _Event()
        e.xclient.type = 33  # ClientMessage
        e.xclient.send_event = 1
        e.xclient.window = w
        e.xclient.message_type = x.XInternAtom(d, b"_NET_CLOSE_WINDOW", 0)
        e.xclient.format = 32
        e.xclient.l[0] = 0
        e.xclient.l[1] = 2  # a user's request
        # SubstructureRedirectMask | SubstructureNotifyMask
        x.XSendEvent(d, root, 0, (1 << 20) | (1 << 19), ctypes.byref(e))
        x.XFlush(d)
        return True
    finally:
        x.XCloseDisplay(d)


def body(j):
    left, right = runs.folders(j, {"a.txt": "eins"})
    runs.save_profile(j, "Docs", left, right, "LeftToRight=1", "RightToLeft=0")
    j.start()
    preview = runs.run_attended(j, "Docs")
    runs.preview_rows(j, preview)

    j.step = "close the main window while the preview waits"
    if not close_window("Tallowmere 3.77"):
        raise JourneyFailure("no main window on the display")

    j.step = "the program ends"
    rc = j.wait_exit()
    if rc != 0:
        raise JourneyFailure("the program ended with %s" % rc)
    assert not os.path.exists(os.path.join(right, "a.txt")), "the cancelled run copied"


if __name__ == "__main__":
    from journey import Journey
    Journey("j16_close_during_preview").run(body)
