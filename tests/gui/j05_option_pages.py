"""Option pages: exact mirror on the Modi page and a file mask on the Masken
page, saved; the stored record holds both and a headless run honours them.
On the options page, a one-of-several choice made through the accessibility
bus is stored."""
import os
import subprocess

import pyatspi

import runs
from journey import Journey, states


def body(j):
    left, right = runs.folders(j, {"a.txt": "eins", "b.doc": "zwei", "keep.txt": "k"})
    # Half the right side goes: under the unattended limit on deletions.
    runs.write_files(right, {"keep.txt": "k", "old.txt": "alt"}, mtime=1_700_000_000)
    # Deletions are allowed and unattended runs may carry them out; exact
    # mirror and the mask come from the pages.
    runs.save_profile(j, "Docs", left, right, "LeftToRight=1", "RightToLeft=0", "MayDeleteFiles=1",
                      "UnattendedSpecialWarnings=0", "WarnDeletingFilesLimit=-1")
    runs.advanced_start(j)
    j.start()
    runs.open_profile(j, "Docs", left)

    j.step = "exact mirror on the Modi page"
    j.click("page tab", "Modi")
    j.check("Exakte Spiegelung", True)
    j.step = "a file mask on the Masken page"
    j.click("page tab", "Masken")
    masks = j.labelled("Dateimasken (Einschluss):")
    edit = j.find("text", "Dateimasken (Einschluss):", masks)
    j.type_into(edit, "*.txt")
    j.step = "save"
    j.click("push button", "Speichern")

    j.step = "the stored record"
    def stored():
        out = j.probe("profile", "load", "--ini", j.ini, "Docs").splitlines()
        return "ExactMirror=1" in out and "FileMasks=*.txt" in out
    j.wait(stored, "ExactMirror=1 and FileMasks=*.txt in the record")
    j.quit()

    j.step = "a headless run honours them"
    r = subprocess.run([j.args.app, "/RUNX=Docs", "/S", "/INI=" + j.ini], env=j.env(),
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, (r.returncode, r.stderr)
    assert sorted(os.listdir(right)) == ["a.txt", "keep.txt"], os.listdir(right)
    assert j.get_setting("Reports", "rep_Docs") == "1 kopiert, 1 gelöscht", j.get_setting("Reports", "rep_Docs")

    j.setting("Main", "Logging", 0)
    j.start()
    j.step = "a log file per profile, chosen as a screen reader chooses"
    runs.menu(j, "Bereiche", "Optionen")
    log = j.find("panel", "Logbuch")
    j.choose("eigene Datei pro Profil", log)
    off = j.find("radio button", "keins", log)
    j.wait(lambda: pyatspi.STATE_CHECKED not in states(off), "'keins' no longer checked")
    j.wait(lambda: j.get_setting("Main", "Logging") == "2", "Logging=2 stored")
    # The picture of the choice is taken while the window still shows it.
    j.step = "the choice is stored"
    j.quit()


if __name__ == "__main__":
    Journey("j05_option_pages").run(body)
