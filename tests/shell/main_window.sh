#!/usr/bin/env bash
# The main window, built offscreen by tmxprobe over a settings file: its
# caption, the profile tree grouped by first word, the scheduler grid, the
# page it stores at close and brings back, and "Speichern unter".
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ini="$dir/s.ini"
win() { timeout 120 "$TMXPROBE" mainwindow --ini "$ini" "$@" 2>"$dir/err"; }

"$TMXPROBE" profile save --ini "$ini" "Backup Documents" LeftPath=/data/docs RightPath=/bak/docs >/dev/null
"$TMXPROBE" profile save --ini "$ini" "Backup Photos" LeftPath=/data/fotos RightPath=/bak/fotos >/dev/null
"$TMXPROBE" profile save --ini "$ini" "Einzeln" LeftPath=/data/e RightPath=/bak/e >/dev/null

out=$(win dump)
grep -qx 'caption=Tallowmere 3.77' <<<"$out" || fail "caption: $out"
grep -qx 'page=0 Assistentenmodus' <<<"$out" || fail "first start is not the wizard: $out"
# Later starts in the advanced mode come back to the page they left.
"$TMXPROBE" setting set --ini "$ini" Main StartupOption 2
"$TMXPROBE" setting set --ini "$ini" Main WizardMode N
out=$(win dump)
grep -qx 'page=1 Profile bearbeiten' <<<"$out" || fail "advanced start: $out"
[ "$(grep '^tree=' <<<"$out")" = $'tree=Backup/Documents\ntree=Backup/Photos\ntree=Einzeln' ] || fail "tree: $out"

# The scheduler page fills the grid; a cell's two lines are split by #1.
out=$(win --page 3 dump)
grep -qx 'page=3 Timer' <<<"$out" || fail "page: $out"
grep -qx 'grid=0:Termin|Profilname|Linke/Rechte Ordner|Letzter Start / Status|Steuerung' <<<"$out" ||
    fail "grid header: $out"
grep -q '^grid=[0-9]*:[^|]*|Backup Photos|L: /data/fotos\\nR: /bak/fotos|' <<<"$out" || fail "grid row: $out"

# Closing on a page stores it; the next start comes back to it.
win --page 2 close || fail "close: $(cat "$dir/err")"
[ "$("$TMXPROBE" setting get --ini "$ini" Main CurrentTabSheet)" = 1 ] || fail "CurrentTabSheet"
win dump | grep -qx 'page=2 Übersicht Profile' || fail "page not restored"

# "Speichern unter" stores the shown profile under the typed name.
win --page 1 save-as "Kopie Docs" || fail "save-as: $(cat "$dir/err")"
"$TMXPROBE" profile load --ini "$ini" "Kopie Docs" >/dev/null || fail "no copy stored"
"$TMXPROBE" profile load --ini "$ini" "Backup Documents" >/dev/null || fail "the original went"
# A key store that cannot be read: the window still opens and says which key
# it could not open (as an unprivileged user, since root reads anything).
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    home="$dir/home"
    mkdir -p "$home"
    TALLOWMERE_HOME="$home" "$TMXPROBE" profile save --registry Docs LeftPath=/l RightPath=/r >/dev/null
    chown -R 65534:65534 "$home"
    chmod 000 "$home/config/registry.dat"
    chmod 755 "$dir"
    source "$(dirname "${BASH_SOURCE[0]}")/reachable_copies.bash"
    reachable_copies "$dir/bin" "$TMXPROBE"
    out=$(setpriv --reuid=65534 --regid=65534 --clear-groups env TALLOWMERE_HOME="$home" \
        timeout 120 "$dir/bin/tmxprobe" mainwindow --registry dump 2>"$home/err") || fail "unreadable store: $(cat "$home/err")"
    grep -qx 'caption=Tallowmere 3.77' <<<"$out" || fail "unreadable store: $out"
    grep -q '^tree=' <<<"$out" && fail "profiles listed from an unreadable store: $out"
    grep -qF 'Could not open registry key Software\Tallowmere' "$home/err" || fail "no warning: $(cat "$home/err")"
fi
echo OK
