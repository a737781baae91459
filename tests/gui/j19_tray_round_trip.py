"""The program in the tray and back. A long run's progress window is
minimised through the window manager and the program goes to the tray; the
tray icon's menu, opened with the mouse, is on the accessibility bus with
its items and their states; its "Abbrechen" asks, and after the answer the
run stops and the main window comes back where and as it was left: at its
place, on its page, with its profile in the "Profil:" box and its inner
page."""
import subprocess

import pyatspi

import runs
from journey import Journey, JourneyFailure, showing, states

MAIN = "Tallowmere 3.77"
STATUS = "Synchronisations-Fortschritt"
# A file that takes about a minute under the speed limit (in MB/s).
BIG = 24 * 1024 * 1024
LIMIT = "0.4"


def xdotool(*args):
    r = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)
    return r.stdout.strip() if r.returncode == 0 else None


def x_window(title, only_visible=True):
    """The X window with exactly this title."""
    args = ["search", "--onlyvisible"] if only_visible else ["search"]
    found = xdotool(*args, "--name", "^%s$" % title)
    return found.split()[0] if found else None


def position(window):
    """Where the window stands on the screen, as the X server says."""
    out = xdotool("getwindowgeometry", "--shell", window) or ""
    fields = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(fields["X"]), int(fields["Y"])


def start_tray(j):
    """A notification area at the screen's bottom right, as a panel gives."""
    tray = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                             "--height", "28", "--SetDockType", "true", "--transparent", "false"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop():
        tray.terminate()
        tray.wait(10)
    j.cleanup.append(stop)
    return j.wait(lambda: xdotool("search", "--onlyvisible", "--class", "trayer"), "the notification area")


def selected_tab(j, name, sibling):
    """Whether name is the shown page of the page control that has a page
    sibling (a tab list is named after its shown page)."""
    return j.find("page tab", sibling).parent.name == name


def profile_value(j):
    """What a screen reader hears as the "Profil:" box's value."""
    combo = j.find("combo box", "Profil:")
    t = combo.queryText()
    return t.getText(0, t.characterCount)


def check_as_left(j, where, what):
    j.step = "the main window as it was left (%s)" % what
    main = j.window(MAIN)
    window = j.wait(lambda: x_window(MAIN), "the main window on the display")
    j.wait(lambda: position(window) == where,
           "the main window back at %s (is at %s)" % (where, position(window)))
    j.wait(lambda: selected_tab(j, "Profile bearbeiten", "Übersicht Profile"), "'Profile bearbeiten' the page shown")
    j.wait(lambda: selected_tab(j, "Mehr", "Masken"), "'Mehr' the inner page shown")
    j.find("push button", "Starten", main)
    welcome = j.find_all("push button", "Ein gespeichertes Profil bearbeiten oder starten", main)
    assert not welcome, "the wizard's welcome page shows in the advanced mode"
    j.wait(lambda: profile_value(j) == "Gross", "'Gross' in the 'Profil:' box (is %r)" % profile_value(j))


def body(j):
    left, right = runs.folders(j, {"small.txt": "eins"})
    with open("%s/big.bin" % left, "wb") as f:
        f.write(b"\0" * BIG)
    runs.save_profile(j, "Gross", left, right, "LeftToRight=1", "RightToLeft=0", "ObeySpeedLimit=1",
                      "SpeedLimit=" + LIMIT)
    runs.advanced_start(j)
    # No tip at start: it would stand in the pictures.
    j.setting("Main", "AvoidTip", "J")
    tray_area = start_tray(j)
    j.start()
    runs.open_profile(j, "Gross", left)

    j.step = "the window at a place of the user's and the inner page 'Mehr'"
    main = j.wait(lambda: x_window(MAIN), "the main window on the display")
    placed = position(main)
    xdotool("windowmove", main, "160", "120")
    where = j.wait(lambda: position(main) != placed and position(main), "the main window moved")
    j.click("page tab", "Mehr")
    j.wait(lambda: selected_tab(j, "Mehr", "Masken"), "'Mehr' shown")
    assert profile_value(j) == "Gross", profile_value(j)

    j.step = "start the run"
    j.click("push button", "Starten")
    preview = j.window(runs.PREVIEW + "Gross")
    j.click("push button", "Start", preview)
    j.window(STATUS)

    j.step = "minimise the progress window"
    status = j.wait(lambda: x_window(STATUS), "the progress window on the display")
    xdotool("windowminimize", status)
    j.wait(lambda: x_window(MAIN) is None, "the program to go to the tray")

    j.step = "open the tray icon's menu"
    area = tray_area.split()[0]
    j.wait(lambda: xdotool("getwindowgeometry", area), "the notification area's place")
    out = xdotool("getwindowgeometry", "--shell", area)
    fields = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    x = int(fields["X"]) + int(fields["WIDTH"]) // 2
    y = int(fields["Y"]) + int(fields["HEIGHT"]) // 2
    # The icon is embedded into the area when the program goes to the tray;
    # on a busy machine a click may come before it is there, so it is
    # repeated until the menu opens.
    menu = None
    for _ in range(4):
        xdotool("mousemove", str(x), str(y), "click", "3")
        try:
            menu = j.find("popup menu", "Tallowmere", timeout=8)
            break
        except JourneyFailure:
            pass
    if menu is None:
        raise JourneyFailure("the tray icon's menu did not open after four right clicks")
    cancel = j.find("menu item", "Abbrechen", menu)
    assert pyatspi.STATE_ENABLED in states(cancel), "'Abbrechen' disabled while the run goes on"
    restore = j.find("menu item", "Programm zeigen", menu)
    assert pyatspi.STATE_ENABLED in states(restore)
    balloons = j.find("menu item", "Sprechblasen-Infos", menu)
    assert balloons is not None

    j.step = "cancel from the tray"
    # The item's own action would wait for the question it opens: a click.
    j.mouse_click(cancel)
    question = j.find("label", "Soll der Vorgang abgebrochen werden?")
    j.click("push button", "Ja", question.parent)

    check_as_left(j, where, "after the question")

    j.step = "the run stops"
    results = j.window("Ergebnisse")
    j.click("push button", "OK", results)
    j.gone(results, "the results window")
    check_as_left(j, where, "after the results")
    if not showing(j.find("combo box", "Profil:")):
        raise JourneyFailure("the 'Profil:' box is not shown")


if __name__ == "__main__":
    Journey("j19_tray_round_trip").run(body)
