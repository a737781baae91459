"""Another computer's service: the test computer (this machine through an
sshd of its own, logged in as a second account) runs that account's
BrindlewickService under the built-in service manager, with one timed
profile. The panel's "Anderer Computer:" takes its ssh destination,
connects, shows that service's profile, stops the service there and starts
it again."""
import os
import shutil
import subprocess
import tempfile

import pyatspi

import runs
from journey import Journey, JourneyFailure, text_of

HERE = os.path.dirname(os.path.abspath(__file__))
SSH_COMPUTER = os.path.join(HERE, "..", "support", "ssh-computer")


def start_computer(j, bin_dirs):
    """Starts the test computer; its folder must be open to its account, so
    it is not below the journey's own (private) folder."""
    d = tempfile.mkdtemp(prefix="tmx-gui-j18-computer-")
    os.chmod(d, 0o755)
    r = subprocess.run([SSH_COMPUTER, "start", d, ":".join(bin_dirs)], capture_output=True, text=True,
                       timeout=120)
    if r.returncode != 0:
        shutil.rmtree(d, ignore_errors=True)
        raise JourneyFailure("ssh-computer start: %s %s" % (r.returncode, r.stderr))

    def stop():
        subprocess.run([SSH_COMPUTER, "stop", d], capture_output=True, timeout=120)
        shutil.rmtree(d, ignore_errors=True)
    j.cleanup.append(stop)
    values = {}
    for line in r.stdout.splitlines():
        key, _, value = line.partition("=")
        values[key] = value
    return values


def status_shows(j, predicate, what, timeout=60):
    """Waits for a label showing such a text (the page's status line keeps
    the name it was made with: its text is read)."""
    seen = []

    def look():
        seen[:] = [text_of(n) for n in j.find_all("label")]
        return any(predicate(t) for t in seen)
    try:
        j.wait(look, what, timeout)
    except JourneyFailure as e:
        raise JourneyFailure("%s; the labels show %r" % (e, seen))


def body(j):
    # Our programs there: found in that login's search path.
    bin_dirs = [os.path.dirname(os.path.abspath(j.args.service)),
                os.path.dirname(os.path.abspath(j.args.probe))]
    c = start_computer(j, bin_dirs)
    dest, user = c["SSHC_DEST"], c["SSHC_USER"]
    home = os.path.dirname(c["SSHC_HOME"])
    ssh = ["ssh", "-F", c["SSHC_CONFIG"], "-o", "BatchMode=yes", "-p", c["SSHC_PORT"],
           "%s@127.0.0.1" % user, "--"]

    def there(*argv):
        # Plain words only: ssh hands them to the shell there.
        r = subprocess.run(ssh + list(argv), capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            raise JourneyFailure("%s there: %s %s %s" % (" ".join(argv), r.returncode, r.stdout, r.stderr))
        return r.stdout

    j.step = "that account's service, registered and started there"
    there("BrindlewickService", "/INSTALL", "/USER=" + user, "/SILENT")
    left, right = home + "/L", home + "/R"
    there("mkdir", "-p", left, right)
    # Timed far ahead: it is listed, and never runs during the journey.
    there("tmxprobe", "profile", "save", "--registry", "Fernprofil", "LeftPath=" + left, "RightPath=" + right,
          "Scheduled=1", "ScheduleStart=73051", "NextRun=73051")
    there("BrindlewickService", "/CONTROL=START")

    def state_there():
        return there("BrindlewickService", "/CONTROL=QUERY").strip()
    j.wait(lambda: state_there() == "STATE 4", "the service running there")

    # The program offers the service when the service program is beside it.
    j.install_together()
    # Our ssh uses the test computer's key and known host key.
    os.environ["TMX_SSH_CONFIG"] = c["SSHC_CONFIG"]
    runs.advanced_start(j)
    j.start()

    j.step = "choose the service and another computer"
    runs.menu(j, "Bereiche", "Timer")
    j.choose("Dienst")
    panel = j.find("panel", "Brindlewick-Dienst")
    j.choose("Anderer Computer:", panel)
    j.field("Anderer Computer:", dest, panel)

    j.step = "connect to it"
    j.click("push button", "Verbinden", panel)
    status_shows(j, lambda t: t == "Verbunden mit Dienst von  " + dest or t.startswith(dest + ": "),
                 "the page connected to the service of " + dest)
    j.find("label", "Der Service läuft.", panel, timeout=60)
    # Another computer is not installed from here.
    for name in ("Dienst installieren...", "Dienst deinstallieren"):
        node = j.find("push button", name, panel)
        if pyatspi.STATE_ENABLED in node.getState().getStates():
            raise JourneyFailure("%r is offered for another computer" % name)

    j.step = "its profile on the page"
    table = j.find("table", "Profile", timeout=60)
    j.find("table cell", "Fernprofil", table, timeout=60)

    j.step = "stop it there from the panel"
    j.click("push button", "Dienst beenden", panel)
    j.find("label", "Der Service ist angehalten.", panel, timeout=90)
    j.wait(lambda: state_there() == "STATE 1", "the service stopped there")

    j.step = "start it there again"
    j.click("push button", "Dienst starten", panel)
    j.find("label", "Der Service läuft.", panel, timeout=90)
    j.wait(lambda: state_there() == "STATE 4", "the service running there again")
    # The page connects again by itself and shows its profile.
    status_shows(j, lambda t: t == "Verbunden mit Dienst von  " + dest or t.startswith(dest + ": "),
                 "the page connected to it again")
    j.find("table cell", "Fernprofil", j.find("table", "Profile"), timeout=60)


if __name__ == "__main__":
    Journey("j18_remote_service").run(body)
