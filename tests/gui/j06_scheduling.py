"""Scheduling: every minute on the schedule page, the internal timer on; the
scheduled run happens by itself and the timer's list shows its last run."""
import os
import re

import runs
from journey import Journey


def body(j):
    left, right = runs.folders(j, {"a.txt": "eins"})
    runs.save_profile(j, "Docs", left, right, "LeftToRight=1", "RightToLeft=0")
    runs.advanced_start(j)
    j.start()
    runs.open_profile(j, "Docs", left)

    j.step = "every minute on the schedule page"
    j.click("page tab", "Termin")
    j.click("page tab", "Std.")
    j.check("Vereinfachte Zeitplanung verwenden", True)
    j.choose("Alle")
    j.field("Minuten", "1")
    j.click("push button", "Speichern")
    j.wait(lambda: "Scheduled=1" in j.probe("profile", "load", "--ini", j.ini, "Docs").splitlines(),
           "the schedule stored")

    j.step = "the internal timer on"
    runs.menu(j, "Bereiche", "Timer")
    # Without the service the internal timer is the only one, and its choice is not shown.
    j.click("push button", "Timer starten")
    runs.write_files(left, {"neu.txt": "neu"})

    j.step = "the scheduled run happens by itself"
    j.wait_file(os.path.join(right, "neu.txt"), timeout=90)
    j.wait_file(os.path.join(right, "a.txt"))
    table = j.find("table", "Profile")
    # The row's "Letzter Start / Status" cell: the start's time over its result.
    last = re.compile(r"^\d+ \w+ \d{4} \d\d:\d\d:\d\d\n(\d+ kopiert|Es gab nichts zu tun\.)$")
    j.wait(lambda: j.find_all("table cell", last, table), "the last run in the timer's list")

if __name__ == "__main__":
    Journey("j06_scheduling").run(body)
