"""Steps that several journeys share: a profile stored as the program
stores it, and an attended run started from the wizard's profile choice."""
import os

from journey import JourneyFailure, text_of, write_files  # noqa: F401 (write_files is shared)

PREVIEW = "Synchronizations-Vorschau: "
# The preview grid's columns.
NAME, ACTION = 1, 4


def folders(j, files):
    left, right = os.path.join(j.tmp, "L"), os.path.join(j.tmp, "R")
    write_files(left, files, mtime=1_700_000_000)
    os.makedirs(right, exist_ok=True)
    return left, right


def save_profile(j, name, left, right, *settings):
    j.probe("profile", "save", "--ini", j.ini, name, "LeftPath=" + left, "RightPath=" + right,
            "IncludeSubfolders=1", "Unattended=0", *settings)


def log_to(j, folder):
    """Every profile writes its own run log into folder."""
    os.makedirs(folder, exist_ok=True)
    j.setting("Main", "Logging", 2)
    j.setting("Main", "LogFolder", folder)


def run_attended(j, name):
    """Chooses the profile in the wizard's list and runs it; returns the preview."""
    j.step = "choose %s" % name
    j.click("push button", "Ein gespeichertes Profil bearbeiten oder starten")
    tree = j.find("tree", "Profile")
    j.select_row(tree, name)
    j.step = "run %s" % name
    j.click("push button", "Ausführen")
    return j.window(PREVIEW + name)


def preview_rows(j, preview):
    """(file name, action arrow) of every row the preview lists."""
    grid = j.find("table", "Vorschau", preview)
    return grid, [(n.strip(), a) for n, a in j.table_rows(grid, (NAME, ACTION))]


def row_of(rows, name):
    for i, (n, _a) in enumerate(rows):
        if n == name:
            return i
    raise JourneyFailure("no row %r in %s" % (name, rows))


def advanced_start(j):
    """Later starts come back to the advanced mode's profile page."""
    j.setting("Main", "StartupOption", 2)
    j.setting("Main", "WizardMode", "N")


def open_profile(j, name, left):
    """Chooses the profile in the advanced mode's profile selector."""
    j.step = "open %s" % name
    combo = j.find("combo box", "Profil:")
    j.press(combo, "ShowMenu")
    j.mouse_click(j.find("table cell", name))
    j.wait(lambda: text_of(j.find("text", "Linker Pfad:")) == left, "%s loaded" % name)


def menu(j, top, item):
    """Opens a menu of the menu bar and picks an item, with the mouse."""
    j.mouse_click(j.find("menu item", top))
    j.mouse_click(j.find("menu item", item))


def set_password(j, secret, needed_for):
    """Sets the program password through "Passwortschutz..." for what
    needed_for names ("Profile zu bearbeiten", "das Programm zu starten")
    and enters it once more as asked."""
    j.step = "set the password"
    menu(j, "Bereiche", "Passwortschutz...")
    box = j.window("Bitte angeben:")
    j.type_into(j.find("password text", "Geben Sie das Passwort für Tallowmere ein:", box), secret)
    j.check(needed_for, True, box)
    j.click("push button", "OK", box)
    j.gone(box, "the password dialog")
    j.step = "repeat it"
    box = j.window("Bitte angeben:")
    j.find("label", "Bitte geben Sie das Passwort zur Sicherheit noch einmal ein:", box)
    j.type_into(j.find("password text", None, box), secret)
    j.click("push button", "OK", box)
    j.gone(box, "the repeated password")
