"""What a screen reader hears is what the screen shows: in the results window
of a run that only copied to the right and in the main window with editing
locked, every object that says it is showing has a place on the screen and
showing parents; the rows without counts, the hidden page tabs and the
wizard's tab are not among them. The settings location is heard with the
file's path after each switch, and the help window is a window whose links
a screen reader lists and follows by the keyboard."""
import os

import pyatspi

import runs
from journey import Journey, showing, states, text_of

SECRET = "Fledermaus-2261"
# Rows of the results window a run that only copied to the right fills not.
EMPTY_ROWS = ["Dateien kopiert nach: Links", "Verschobene Dateien: Links", "Verschobene Dateien: Rechts",
              "Gelöschte Dateien: Links", "Gelöschte Dateien: Rechts", "Umbenannt (ältere): Links",
              "Umbenannt (ältere): Rechts", "Erzeugte Ordner: Links", "Erzeugte Ordner: Rechts",
              "Entfernte Ordner: Links", "Entfernte Ordner: Rechts", "Besitzer/Rechte aktualisiert",
              "Konflikte", "Fehler", "Letzte Meldung"]
# Lists are checked as a whole, not cell by cell.
LISTS = {"table", "tree table", "tree", "list", "list box"}


def extents(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def shown_wrongly(window):
    """Every object under window that says it is showing although it is not
    on the screen: a parent not showing, or no place on the screen."""
    wrong = []

    def walk(node, parents_showing, path):
        for i in range(node.childCount):
            c = node.getChildAtIndex(i)
            if c is None:
                continue
            is_showing = showing(c)
            where = "%s/%s %r" % (path, c.getRoleName(), c.name)
            if is_showing:
                x, y, w, h = extents(c)
                if not parents_showing:
                    wrong.append(where + " (under a hidden parent)")
                elif w <= 0 or h <= 0:
                    wrong.append(where + " (no place on the screen)")
            if c.getRoleName() not in LISTS:
                walk(c, parents_showing and is_showing, where)

    walk(window, showing(window), "")
    return wrong


def results_window(j):
    # No folder to create: one row of counts, one side.
    left, right = runs.folders(j, {"a.txt": "eins", "b.txt": "zwei"})
    runs.save_profile(j, "Nach rechts", left, right, "LeftToRight=1", "RightToLeft=0")
    j.start()
    preview = runs.run_attended(j, "Nach rechts")
    j.step = "the results of a run that only copied to the right"
    j.click("push button", "Start", preview)
    results = j.window("Ergebnisse")
    copied = j.find("label", "Dateien kopiert nach: Rechts", results)
    assert copied.description.startswith("2 "), copied.description
    wrong = shown_wrongly(results)
    assert not wrong, "\n".join(wrong)
    heard = [n.name for n in j.find_all("label", lambda name: name in EMPTY_ROWS, results)]
    assert not heard, heard
    j.click("push button", "OK", results)
    j.gone(results, "the results window")
    j.quit()


def settings_location(j):
    runs.advanced_start(j)
    j.setting("Main", "AvoidTip", "J")
    j.start()
    j.window("Tallowmere 3.77")
    j.step = "the options page"
    runs.menu(j, "Bereiche", "Optionen")
    group = j.find("panel", "Einstellungen speichern")
    for choice in ("getrennte INI-Datei für jeden Benutzer", "eine INI-Datei für alle Benutzer"):
        j.step = "the settings move: " + choice
        j.choose(choice, group)

        def heard():
            for link in j.find_all("link", lambda name: (name or "").startswith("Aktuelle INI-Datei:"), group):
                path = link.name[len("Aktuelle INI-Datei: "):]
                if os.path.isabs(path) and path.endswith(".ini"):
                    return link, path
            return None
        link, path = j.wait(heard, "the settings file's path heard")
        assert path.startswith(j.home), (path, j.home)
        assert text_of(link) == "Aktuelle INI-Datei:\n" + path, repr(text_of(link))
    j.step = "back to the registry: no file to name"
    j.choose("Registrierung (benutzerspezifisch)", group)
    j.wait(lambda: not j.find_all("link", lambda name: (name or "").startswith("Aktuelle INI-Datei"), group),
           "the settings file's label gone")


def locked_main_window(j):
    runs.set_password(j, SECRET, "Profile zu bearbeiten")
    j.quit()

    j.start()
    win = j.window("Tallowmere 3.77")
    j.step = "the locked main window shows four areas"
    j.find("page tab", "Übersicht Profile", win)
    tabs = [n.name.strip() for n in j.find_all("page tab", None, win)]
    assert tabs == ["Übersicht Profile", "Timer", "Optionen", "Über"], tabs
    for hidden in ("Profile bearbeiten", "Assistentenmodus"):
        node = j.find("page tab", hidden, win, only_showing=False)
        assert pyatspi.STATE_VISIBLE not in states(node), hidden
    wrong = shown_wrongly(win)
    assert not wrong, "\n".join(wrong)
    return win


def help_window(j):
    j.step = "the help window"
    runs.menu(j, "Hilfe", "Einleitung")
    help = j.window("Tallowmere Hilfe", role="frame")
    links = [n.name for n in j.find_all("link", None, help)]
    assert links[:5] == ["Profile bearbeiten", "Übersicht Profile", "Timer", "Optionen",
                         "Synchronisations-Vorschau"], links
    text = j.find(None, "Hilfetext", help)

    j.step = "Tab goes to the link, Enter follows it"
    link = j.find("link", "Synchronisations-Vorschau", help)
    for _ in range(40):
        if pyatspi.STATE_FOCUSED in states(link):
            break
        before = [n.name for n in j.find_all(None, lambda n: True, help) if pyatspi.STATE_FOCUSED in states(n)]
        j.key("Tab")
        j.wait(lambda: [n.name for n in j.find_all(None, lambda n: True, help)
                        if pyatspi.STATE_FOCUSED in states(n)] != before, "the focus to move on from %s" % before)
    assert pyatspi.STATE_FOCUSED in states(link), "Tab never reached the link"
    j.key("Return")
    j.wait(lambda: text_of(text).startswith("Synchronisations-Vorschau"), "the page of the preview")
    j.find("link", "Befehle der Vorschau", help)


def body(j):
    results_window(j)
    settings_location(j)
    locked_main_window(j)
    help_window(j)


if __name__ == "__main__":
    Journey("j20_screen_reader").run(body)
