"""The special deletion confirmation: most files went on the left of an
exact mirror; the run lists the files it would delete on the right and the
user runs it without deleting. Nothing goes, and the result says so."""
import os

import runs
from journey import Journey, text_of

FILES = {"keep.txt": "k", "x1.txt": "1", "x2.txt": "2", "x3.txt": "3"}


def body(j):
    left, right = runs.folders(j, FILES)
    runs.write_files(right, FILES, mtime=1_700_000_000)
    for name in ("x1.txt", "x2.txt", "x3.txt"):
        os.remove(os.path.join(left, name))
    runs.save_profile(j, "Docs", left, right, "LeftToRight=1", "RightToLeft=0", "ExactMirror=1",
                      "MayDeleteFiles=1", "WarnDeletions=0", "WarnDeletingFilesLimit=50")
    j.start()
    preview = runs.run_attended(j, "Docs")
    j.step = "the preview proposes the deletions"
    _grid, rows = runs.preview_rows(j, preview)
    assert sorted(n for n, _a in rows) == ["x1.txt", "x2.txt", "x3.txt"], rows
    j.click("push button", "Start", preview)

    j.step = "the special confirmation lists the files"
    ask = j.window("Spezielle Sicherheits-Bestätigung zum Löschen erforderlich")
    listed = j.find("text", "Zu löschende Dateien rechts", ask)
    shown = text_of(listed)
    for name in ("x1.txt", "x2.txt", "x3.txt"):
        assert name in shown, shown
    assert "keep.txt" not in shown, shown
    j.click("push button", "Ausführen ohne Löschen", ask)

    j.step = "the run ends without deleting"
    # With nothing left to do the run says so in a message instead of the
    # results window.
    box = j.window("Tallowmere", role="alert")
    j.find("label", "Es wurden keine Dateien kopiert oder Ordner angelegt.", box)
    j.click("push button", "OK", box)
    j.gone(box, "the message")
    assert sorted(os.listdir(right)) == sorted(FILES), os.listdir(right)
    j.wait(lambda: j.get_setting("Reports", "rep_Docs"), "a stored result")
    rep = j.get_setting("Reports", "rep_Docs")
    assert rep == "0 kopiert, Löschen deaktiviert, siehe (Un)Beaufsichtigt", rep

if __name__ == "__main__":
    Journey("j04_safety_confirmation").run(body)
