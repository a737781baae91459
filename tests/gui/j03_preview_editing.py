"""Preview editing: a file changed on both sides is turned to right-to-left
with F8, another row is taken off the list with F5; only what the user chose
happens on disk."""
import os

import runs
from journey import Journey, showing

T = 1_700_000_000


def set_file(path, text, mtime):
    with open(path, "w") as f:
        f.write(text)
    os.utime(path, (mtime, mtime))


def read(path):
    with open(path) as f:
        return f.read()


def body(j):
    files = {"a.txt": "alt", "b.txt": "alt", "c.txt": "alt"}
    left, right = runs.folders(j, files)
    for name, text in files.items():
        set_file(os.path.join(right, name), text, T)
    # a.txt changed on both sides, the left one later; b.txt changed on the left.
    set_file(os.path.join(left, "a.txt"), "links neu", T + 200)
    set_file(os.path.join(right, "a.txt"), "rechts neu", T + 100)
    set_file(os.path.join(left, "b.txt"), "links neu", T + 300)
    runs.save_profile(j, "Docs", left, right, "LeftToRight=1", "RightToLeft=1")
    j.start()
    preview = runs.run_attended(j, "Docs")

    j.step = "the preview proposes left to right for both"
    grid, rows = runs.preview_rows(j, preview)
    assert sorted(rows) == [("a.txt", "→"), ("b.txt", "→")], rows

    j.step = "F8 on a.txt"
    j.select_row(grid, "a.txt")
    j.key("F8")
    j.wait(lambda: ("a.txt", "←") in runs.preview_rows(j, preview)[1], "a.txt to go right to left")

    j.step = "F5 on b.txt"
    j.select_row(grid, "b.txt")
    j.key("F5")
    j.wait(lambda: runs.preview_rows(j, preview)[1] == [("a.txt", "←")], "b.txt off the list")

    j.step = "start"
    j.click("push button", "Start", preview)
    # The user's choice overwrites a newer file: the run asks once more.
    j.step = "confirm overwriting the newer a.txt"
    ask = j.window("Bestätigung erforderlich")
    j.find("label", os.path.join(left, "a.txt"), ask)
    j.choose("Diese Datei überschreiben", ask)
    j.click("push button", "OK", ask)
    results = j.window("Ergebnisse")
    to_left = j.find("label", "Dateien kopiert nach: Links", results).description
    # A side without copies shows no count, and a screen reader hears none.
    count = j.find("label", "Dateien kopiert nach: Rechts", results, only_showing=False)
    to_right = count.description
    assert to_left.startswith("1 ") and to_right in ("", "0"), (to_left, to_right)
    assert to_right or not showing(count), "an empty count is showing"
    j.click("push button", "OK", results)
    j.gone(results, "the results window")

    j.step = "exactly the chosen effects"
    assert read(os.path.join(left, "a.txt")) == "rechts neu"
    assert read(os.path.join(right, "a.txt")) == "rechts neu"
    assert read(os.path.join(left, "b.txt")) == "links neu"
    assert read(os.path.join(right, "b.txt")) == "alt"
    assert read(os.path.join(left, "c.txt")) == read(os.path.join(right, "c.txt")) == "alt"


if __name__ == "__main__":
    Journey("j03_preview_editing").run(body)
