"""Keyboard alone: a first start has a focused control, Tab goes round the
wizard's buttons and back, and Enter presses the focused one. In the
advanced mode F10 opens the menu bar's first menu, the arrow keys go from
menu to menu and item to item, and Enter picks one; Alt and Down open the
first menu too."""
import pyatspi

import runs
from journey import Journey, showing

NEW = "Synchronisation oder Backup durchführen (neues Profil erstellen)"


def focused(j, root):
    """The control that has the keyboard focus, waited for."""
    found = []

    def look():
        found[:] = j.find_all(None, lambda n: True, root=root)
        found[:] = [n for n in found if pyatspi.STATE_FOCUSED in set(n.getState().getStates())]
        return bool(found)

    j.wait(look, "a focused control")
    return found[0]


def highlighted(menu):
    """The name of the menu's highlighted item, or None."""
    for i in range(menu.childCount):
        item = menu.getChildAtIndex(i)
        if item is not None and pyatspi.STATE_FOCUSED in set(item.getState().getStates()):
            return item.name
    return None


def body(j):
    j.start()
    win = j.window("Tallowmere 3.77")

    j.step = "the first start has a focus"
    first = focused(j, win)
    assert first.name == NEW, "first focus on %r" % first.name

    j.step = "Tab goes round and comes back"
    seen = [first.name]
    for _ in range(12):
        j.key("Tab")
        j.wait(lambda: focused(j, win).name != seen[-1], "the focus to move on from %r" % seen[-1])
        name = focused(j, win).name
        if name == NEW:
            break
        seen.append(name)
    else:
        raise AssertionError("Tab never came back to the first button: %s" % seen)
    assert len(seen) > 1, seen

    j.step = "Enter presses the focused button"
    j.key("Return")
    j.find("text", "Linke Seite:")
    j.quit()

    runs.advanced_start(j)
    # No tip of the day in front of the window.
    j.setting("Main", "AvoidTip", "J")
    j.start()
    win = j.window("Tallowmere 3.77")
    focused(j, win)

    j.step = "F10 opens the first menu"
    j.key("F10")
    first = j.find("menu item", "Profile bearbeiten", timeout=10)
    j.step = "Right goes on to the help menu and Left comes back"
    j.key("Right")
    j.find("menu item", "Einleitung", timeout=10)
    j.wait(lambda: not showing(first), "the first menu to close")
    j.key("Left")
    j.find("menu item", "Profile bearbeiten", timeout=10)

    j.step = "Down reaches the password item, Enter picks it"
    wanted = j.find("menu item", "Passwortschutz...")
    menu = wanted.parent
    for _ in range(15):
        at = highlighted(menu)
        if at == wanted.name:
            break
        j.key("Down")
        j.wait(lambda: highlighted(menu) not in (None, at), "the highlight to move on from %r" % at)
    assert highlighted(menu) == wanted.name, "the arrow keys never reached %r" % wanted.name
    j.key("Return")
    box = j.window("Bitte angeben:")
    j.find("password text", "Geben Sie das Passwort für Tallowmere ein:", box)
    j.click("push button", "Abbrechen", box)
    j.gone(box, "the password dialog")

    j.step = "Alt and Down still open the first menu"
    j.window("Tallowmere 3.77")
    j.key("Alt_L")
    j.key("Down")
    j.find("menu item", "Profile bearbeiten", timeout=10)
    j.key("Escape")


if __name__ == "__main__":
    Journey("j17_keyboard").run(body)
