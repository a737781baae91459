"""Export and import: all settings saved to a file, a fresh store, the file
loaded, the restart the program asks for; the profile and its schedule are
back."""
import os

import runs
from journey import Journey

SCHEDULE = ["Scheduled=1", "RepeatSchedule=1", "RepeatMinutes=5", "SimplifiedScheduling=1"]


def file_dialog(j, title, path, button):
    box = j.window(title)
    j.field("Dateiname:", path, box)
    j.click("push button", button, box)
    j.gone(box, "the file dialog")


def body(j):
    left, right = runs.folders(j, {"a.txt": "eins"})
    runs.save_profile(j, "Docs", left, right, *SCHEDULE)
    runs.advanced_start(j)
    exported = os.path.join(j.tmp, "export.ini")
    j.start()
    j.step = "export"
    runs.menu(j, "Bereiche", "Optionen")
    j.click("push button", "Speichern in INI...")
    file_dialog(j, "Speichern der Einstellungen in INI Datei:", exported, "Speichern")
    j.wait_file(exported, lambda p: os.path.getsize(p) > 0)
    j.quit()

    j.step = "import into a fresh store"
    j.ini = os.path.join(j.tmp, "fresh.ini")
    j.start()
    # The first start with an empty store is the wizard's.
    j.find("push button", "Synchronisation oder Backup durchführen (neues Profil erstellen)")
    j.mouse_click(j.find("menu item", "Fortgeschrittener Modus"))
    runs.menu(j, "Bereiche", "Optionen")
    j.click("push button", "Laden von INI...")
    file_dialog(j, "Profile von INI-Datei laden:", exported, "Öffnen")
    box = j.window("Hinweis", role="alert")
    j.find("label", "Um den Import abzuschließen, muss das Programm nun neu gestartet werden.", box)
    j.click("push button", "OK", box)
    j.wait_exit()

    j.step = "after the restart"
    j.start()
    runs.open_profile(j, "Docs", left)
    record = j.probe("profile", "load", "--ini", j.ini, "Docs").splitlines()
    for want in SCHEDULE + ["LeftPath=" + left, "RightPath=" + right]:
        assert want in record, "%s not in %s" % (want, record)


if __name__ == "__main__":
    Journey("j08_export_import").run(body)
