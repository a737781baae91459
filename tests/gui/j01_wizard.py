"""First start: an empty store opens the wizard; a profile made in it with
two folders and one direction is listed and stored."""
import os

from journey import Journey, write_files

NEW = "Synchronisation oder Backup durchführen (neues Profil erstellen)"


def make_profile(j, name, left, right):
    """The wizard's steps as a user goes through them, ending in "Profil speichern"."""
    j.step = "wizard: new profile"
    j.click("push button", NEW)
    j.step = "wizard: folders"
    j.field("Linke Seite:", left)
    j.field("Rechte Seite:", right)
    j.click("push button", "Weiter >")
    j.step = "wizard: direction"
    j.check("Von links nach rechts", True)
    j.check("Von rechts nach links", False)
    j.check("Unterordner einbeziehen", True)
    for step in ("Schritt 3", "Schritt 4", "Schritt 5", "Schritt 6"):
        j.click("push button", "Weiter >")
        j.find("filler", step)
    j.step = "wizard: name and save"
    j.field("Profilname:", name)
    j.click("push button", "Profil speichern")
    j.find("push button", NEW)


def body(j):
    left, right = os.path.join(j.tmp, "L"), os.path.join(j.tmp, "R")
    write_files(left, {"a.txt": "eins", "sub1/b.txt": "zwei", "sub2/c.txt": "drei"})
    os.makedirs(right)
    j.start()
    j.window("Tallowmere 3.77")
    make_profile(j, "Docs", left, right)

    j.step = "the profile is listed"
    j.click("push button", "Ein gespeichertes Profil bearbeiten oder starten")
    tree = j.find("tree", "Profile")
    j.find(None, "Docs", tree)

    j.step = "the settings file"
    with open(j.ini, encoding="utf-8", errors="replace") as f:
        ini = f.read()
    assert any(line.startswith("opt_Docs=") for line in ini.splitlines()), ini
    out = j.probe("profile", "load", "--ini", j.ini, "Docs")
    for want in ("LeftPath=" + left, "RightPath=" + right, "LeftToRight=1", "RightToLeft=0"):
        assert want in out.splitlines(), "%s not in %s" % (want, out)


if __name__ == "__main__":
    Journey("j01_wizard").run(body)
