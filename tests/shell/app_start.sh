#!/usr/bin/env bash
# TallowmereDE's start: without a display the line that says how to run a
# profile without the window, with one the window, "/uninstall", refused starts and their exit
# codes, the settings store of "/INI=", profiles that do not exist, and a
# run that this build cannot carry out yet. Nothing ever goes to stdout.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# de ARGS...: runs the program; $rc, $dir/out and $dir/err hold what it did.
de() {
    set +e
    "$TALLOWMERE_DE" "$@" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
    [ ! -s "$dir/out" ] || fail "stdout of $*: $(cat "$dir/out")"
}

de
[ $rc -eq 1 ] || fail "no switch, no display: exit $rc"
[ "$(wc -l <"$dir/err")" -eq 1 ] || fail "one line: $(cat "$dir/err")"
grep -q 'braucht eine grafische Anzeige.*"/RUNX=Profilname" /S' "$dir/err" || fail "hint: $(cat "$dir/err")"
# With a display and no run switch the window opens (tmxprobe builds it as
# the program does, and closes it again).
"$TMXPROBE" mainwindow --registry dump 2>/dev/null | grep -qx 'caption=Tallowmere 3.77' || fail "no window"
# The program itself stays up with its window until it is ended.
set +e
QT_QPA_PLATFORM=offscreen timeout -s TERM 3 "$TALLOWMERE_DE" >"$dir/out" 2>"$dir/err"
rc=$?
set -e
[ $rc -eq 124 ] || fail "the window did not stay open: exit $rc $(cat "$dir/err")"
# A start refused for its settings file closes the window at once: exit 1.
set +e
QT_QPA_PLATFORM=offscreen timeout 60 "$TALLOWMERE_DE" "/INI=$dir/missing/s.ini" /R >"$dir/out" 2>"$dir/err"
rc=$?
set -e
[ $rc -eq 1 ] && [ ! -e "$dir/missing" ] || fail "refused start with a display: exit $rc $(cat "$dir/err")"
# An argument that is no switch: the box that says so, then exit 1.
set +e
QT_QPA_PLATFORM=offscreen TMX_TEST_CLICKS=OK timeout -s KILL 60 "$TALLOWMERE_DE" /BOGUS >"$dir/out" 2>"$dir/err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "unknown switch with a display: exit $rc $(cat "$dir/err")"

# "/uninstall" asks; without a window the answer is No and nothing goes.
"$TMXPROBE" profile save --registry Docs LeftPath=/l RightPath=/r >/dev/null
de /uninstall
[ $rc -eq 1 ] || fail "/uninstall: exit $rc"
grep -q 'Deinstallation des Tallowmere: .* -> Nein' "$dir/err" || fail "question: $(cat "$dir/err")"
"$TMXPROBE" profile load --registry Docs >/dev/null || fail "/uninstall deleted the profile"
# With a display it asks in a box; the answer clicked decides, exit 1 either
# way.
uninstall() {
    set +e
    QT_QPA_PLATFORM=offscreen TMX_TEST_CLICKS="$1" timeout -s KILL 60 "$TALLOWMERE_DE" /uninstall \
        >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
    [ $rc -eq 1 ] || fail "/uninstall, $1: exit $rc $(cat "$dir/err")"
}
uninstall Nein
"$TMXPROBE" profile load --registry Docs >/dev/null || fail "/uninstall answered No deleted the profile"
uninstall Ja
"$TMXPROBE" profile load --registry Docs >/dev/null 2>&1 && fail "/uninstall answered Yes kept the profile"
"$TMXPROBE" profile save --registry Docs LeftPath=/l RightPath=/r >/dev/null
de /UNINSTALL
grep -q 'Deinstallation' "$dir/err" && fail "only the exact first argument uninstalls"
de /RUNX=Docs /uninstall /S
grep -q 'Deinstallation' "$dir/err" && fail "only the first argument uninstalls"

# A settings file that can neither be read nor written refuses the start.
de "/INI=$dir/missing/s.ini" /R "/RUNX=Docs"
[ $rc -eq 1 ] && [ ! -e "$dir/missing" ] || fail "unusable store: exit $rc"
de "/INI=$dir/missing/s.ini" "/RUNX=Docs"
[ $rc -eq 1 ] && grep -q 'Eine neue INI-Datei erstellen? -> Nein' "$dir/err" || fail "question: $(cat "$dir/err")"
long="$dir/$(printf 'x%.0s' $(seq 1 300)).ini"
de "/INI=$long" "/RUNX=Docs"
[ $rc -eq 1 ] && grep -q '/INI=.*länger als 300 Zeichen' "$dir/err" || fail "long value: $rc $(cat "$dir/err")"
[ -e "$long" ] && fail "a long value was used"

# "/INI=" is the store; "Preferences" is neither read nor written.
"$TMXPROBE" setting del --registry '**REGISTRY**' Preferences
ini="$dir/s.ini"
"$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" >/dev/null
de "/RUNX=Nope" /S "/INI=$ini"
[ $rc -eq 51 ] || fail "missing profile: exit $rc"
grep -q Hinweis "$dir/err" && fail "/S shows no message: $(cat "$dir/err")"
[ -n "$("$TMXPROBE" setting get --ini "$ini" Main LastStartup)" ] || fail "LastStartup not written"
[ -z "$("$TMXPROBE" setting get --registry '**REGISTRY**' Preferences)" ] || fail "Preferences touched"
de "/RUNX=docs" "/INI=$ini"
[ $rc -eq 51 ] && grep -q 'Profil, "docs", ist nicht vorhanden.' "$dir/err" &&
    grep -q 'dass Profilnamen case-sensitive sind' "$dir/err" || fail "case: $(cat "$dir/err")"
# Under "/S" no box is shown: the terminal and the error log say it, for a
# name that differs from a stored one only in case too.
mkdir -p "$dir/L"
printf 'eins' >"$dir/L/a.txt"
for pair in T:t Übung:übung; do
    stored=${pair%%:*} wanted=${pair#*:}
    "$TMXPROBE" profile save --ini "$ini" "$stored" LeftPath="$dir/L" RightPath="$dir/R" >/dev/null
    rm -f "$TALLOWMERE_HOME/state/ERRORS.LOG"
    de "/RUNX=$wanted" /S "/INI=$ini"
    said="Das in der Kommandozeile angegebene Profil, \"$wanted\", ist nicht vorhanden."
    [ $rc -eq 51 ] && grep -qF "$said" "$dir/err" && grep -q 'case-sensitive' "$dir/err" ||
        fail "/S, $wanted: exit $rc $(cat "$dir/err")"
    grep -F "$said" "$TALLOWMERE_HOME/state/ERRORS.LOG" | grep -q 'case-sensitive' ||
        fail "/S, $wanted: ERRORS.LOG $(cat "$TALLOWMERE_HOME/state/ERRORS.LOG" 2>/dev/null)"
    grep -q Hinweis "$dir/err" && fail "/S showed a box: $(cat "$dir/err")"
    [ -z "$(ls "$dir/R" 2>/dev/null)" ] || fail "/S, $wanted: something ran"
done
de "/RUN=Nix*" "/INI=$ini"
[ $rc -eq 51 ] && grep -q 'Profil nicht gefunden.' "$dir/err" || fail "empty expansion: $(cat "$dir/err")"

# "/LOGFTP" starts the protocol log in the state folder, private to the user.
de /LOGFTP "/RUNX=Nope" /S "/INI=$ini"
ftplog="$TALLOWMERE_HOME/state/FTPLOG.TXT"
[ "$(stat -c %a "$ftplog")" = 600 ] || fail "FTPLOG.TXT mode"
[ "$(head -1 "$ftplog" | tr -d '\r')" = "FTP Log for Tallowmere v3.77" ] || fail "FTPLOG.TXT: $(head -1 "$ftplog")"

if [ "${TMX_ENGINE_EXECUTE:-0}" = 0 ]; then
    # Until the engine carries runs out, a run fails cleanly and says why.
    de "/RUNX=Docs" /S "/INI=$ini"
    [ $rc -eq 51 ] || fail "run without the run driver: exit $rc"
    "$TMXPROBE" setting get --ini "$ini" Reports rep_Docs | grep -q 'noch keine Profile ausführen' ||
        fail "rep_Docs: $("$TMXPROBE" setting get --ini "$ini" Reports rep_Docs)"
    grep -q '^Docs: Dieses Programm kann noch keine Profile' "$dir/err" || fail "summary: $(cat "$dir/err")"
fi
echo OK
