"""The program password: set in the options, asked at the next start; a
wrong one is refused, the right one opens the main window, and no file
holds the password or a reversible form of it."""
import base64
import os

import runs
from journey import Journey

SECRET = "Zaunkoenig-7319"


def answer_password(j, prompt, text):
    box = j.window("Bitte angeben:")
    j.find("label", prompt, box)
    j.type_into(j.find("password text", None, box), text)
    j.click("push button", "OK", box)
    j.gone(box, "the password prompt")


def body(j):
    runs.advanced_start(j)
    j.start()
    j.window("Tallowmere 3.77")

    runs.set_password(j, SECRET, "das Programm zu starten")
    j.step = "quit"
    runs.menu(j, "Bereiche", "Beenden")
    j.wait_exit()

    j.start()
    j.step = "a wrong password is refused"
    answer_password(j, "Für den Start des Programms ist das Passwort erforderlich.", "falsch")
    warning = j.window("Hinweis", role="alert")
    j.find("label", "Das Passwort stimmte nicht.", warning)
    j.click("push button", "OK", warning)
    j.wait_exit()

    j.start()
    j.step = "the right one opens the main window"
    answer_password(j, "Für den Start des Programms ist das Passwort erforderlich.", SECRET)
    j.window("Tallowmere 3.77")
    j.quit()

    j.step = "no file holds the password"
    forms = [SECRET.encode(), SECRET.encode("utf-16-le"), base64.b64encode(SECRET.encode()),
             SECRET.encode().hex().encode(), SECRET.encode().hex().upper().encode(), SECRET[::-1].encode()]
    for dirpath, _dirs, files in os.walk(j.tmp):
        for fn in files:
            path = os.path.join(dirpath, fn)
            if fn.startswith("app-") and fn.endswith(".log"):
                continue
            with open(path, "rb") as f:
                data = f.read()
            for form in forms:
                assert form not in data, "%s holds %r" % (path, form)


if __name__ == "__main__":
    Journey("j07_program_password").run(body)
