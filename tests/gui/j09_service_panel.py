"""The service panel: BrindlewickService registered and started by the test
under the program's own service manager; the timer page's panel shows it
running, "Dienst beenden" stops it, the panel shows it stopped and its
process is gone."""
import getpass
import os
import signal
import subprocess

import pyatspi

import runs
from journey import Journey, JourneyFailure

NAME = "Brindlewick_Service"


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state != "Z"
    except OSError:
        return False


def body(j):
    j.install_together()
    env = j.env()
    record = os.path.join(j.home, "machine", "services", NAME + ".state")

    def service(*args):
        r = subprocess.run([j.args.service, *args], env=env, capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise JourneyFailure("BrindlewickService %s: %s %s" % (" ".join(args), r.returncode, r.stderr))

    service("/INSTALL", "/USER=" + getpass.getuser(), "/SILENT")
    j.cleanup.append(lambda: service("/UNINSTALL", "/SILENT"))
    j.probe("service", "start", NAME)
    with open(record) as f:
        pid = int(next(line for line in f.read().splitlines() if line.startswith("Pid="))[4:])
    j.cleanup.append(lambda: alive(pid) and os.killpg(pid, signal.SIGKILL))
    assert alive(pid)

    runs.advanced_start(j)
    j.start()
    j.step = "the panel shows the service running"
    runs.menu(j, "Bereiche", "Timer")
    service_choice = j.choose("Dienst")
    panel = j.find("panel", "Brindlewick-Dienst")
    # Toggling the choice already made (as a screen reader may) keeps it.
    j.press(service_choice, "Toggle")
    j.wait(lambda: j.find("radio button", "Dienst").getState().contains(pyatspi.STATE_CHECKED),
           "'Dienst' still chosen")
    j.find("label", "Der Service läuft.", panel)

    j.step = "stop it from the panel"
    j.click("push button", "Dienst beenden", panel)
    j.find("label", "Der Service ist angehalten.", panel)
    j.wait(lambda: not alive(pid), "the service's process to end")


if __name__ == "__main__":
    Journey("j09_service_panel").run(body)
