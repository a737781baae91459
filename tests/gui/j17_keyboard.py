"""Keyboard alone: a first start has a focused control, Tab goes round the
wizard's buttons and back, and Enter presses the focused one."""
import pyatspi

from journey import Journey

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


if __name__ == "__main__":
    Journey("j17_keyboard").run(body)
