"""An attended run: the preview lists the files with their actions, Start
copies them, the results window counts them, and the folders, the stored
result and the run log say the same."""
import os

import runs
from journey import Journey, describe

FILES = {"a.txt": "eins", "sub1/b.txt": "zwei", "sub2/c.txt": "drei"}


def body(j):
    left, right = runs.folders(j, FILES)
    runs.save_profile(j, "Docs", left, right, "LeftToRight=1", "RightToLeft=0")
    logs = os.path.join(j.tmp, "logs")
    runs.log_to(j, logs)
    j.start()
    preview = runs.run_attended(j, "Docs")

    j.step = "the preview lists the files"
    _grid, rows = runs.preview_rows(j, preview)
    files = sorted((n, a) for n, a in rows if not n.startswith("/"))
    assert files == [("a.txt", "→"), ("b.txt", "→"), ("c.txt", "→")], rows

    j.step = "start the copy"
    j.click("push button", "Start", preview)
    results = j.window("Ergebnisse")
    copied = j.find("label", "Dateien kopiert nach: Rechts", results)
    assert copied.description.startswith("3 "), copied.description
    j.click("push button", "OK", results)
    j.gone(results, "the results window")

    j.step = "the folders, the stored result and the run log"
    assert describe(right) == describe(left), (describe(left), describe(right))
    j.wait(lambda: j.get_setting("Reports", "rep_Docs") == "3 kopiert",
           "rep_Docs to be '3 kopiert' (is %r)" % j.get_setting("Reports", "rep_Docs"))
    log = os.path.join(logs, "Docs.log")
    j.wait_file(log, lambda p: os.path.getsize(p) > 0, "the run log")


if __name__ == "__main__":
    Journey("j02_attended_run").run(body)
