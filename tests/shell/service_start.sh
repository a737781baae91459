#!/usr/bin/env bash
# BrindlewickService's start: the system-service mode that this build lacks
# (also for a lower-case "/run="), a "/P" worker without a profile, profiles that do not exist or cannot be
# loaded, the current user's settings when the service was told of none, and
# a run that this build cannot carry out yet. Boxes stay silent and nothing
# ever goes to stdout.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
ini="$dir/s.ini"

# svc ARGS...: runs the program; $rc, $dir/out and $dir/err hold what it did.
svc() {
    set +e
    timeout 60 "$BRINDLEWICK_SERVICE" "$@" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
    [ ! -s "$dir/out" ] || fail "stdout of $*: $(cat "$dir/out")"
    ! grep -q '^Hinweis:\|^Frage:' "$dir/err" || fail "a box of $* was not silent: $(cat "$dir/err")"
}
rep() { "$TMXPROBE" setting get --ini "$ini" Reports "rep_$1"; }

mkdir -p "$dir/L" "$dir/R"
"$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" >/dev/null

svc
[ $rc -eq 1 ] && grep -q 'kein Dienst-Manager' "$dir/err" || fail "no switch: $rc $(cat "$dir/err")"
svc "/run=Docs" "/INI=$ini"
[ $rc -eq 1 ] && grep -q 'kein Dienst-Manager' "$dir/err" || fail "/run=: $rc $(cat "$dir/err")"
[ -z "$("$TMXPROBE" setting get --ini "$ini" Main LastStartup)" ] || fail "/run= touched the settings"
svc /P "/INI=$ini"
[ $rc -eq 0 ] && [ ! -s "$dir/err" ] || fail "/P without a profile: $rc $(cat "$dir/err")"

# A profile that is not there, and one that cannot be loaded: both count as
# failed, both leave a line in the error log, and neither stops the list.
"$TMXPROBE" setting set --ini "$ini" Profiles opt_Bad kaputt
svc "/RUN=Nope" "/RUN=Bad" "/RUN=Docs" "/INI=$ini"
[ $rc -eq 51 ] || fail "run list: exit $rc $(cat "$dir/err")"
grep -q '^Nope: nicht gefunden' "$dir/err" && grep -q '^Bad: nicht geladen' "$dir/err" ||
    fail "run list: $(cat "$dir/err")"
grep -q 'Das Profil "Bad" kann nicht geladen werden.' "$TALLOWMERE_HOME/state/ERRORS.LOG" || fail "error log"
[ -n "$(rep Docs)" ] || fail "Docs did not run after Bad"

# Told of no settings, the service uses the current user's store.
"$TMXPROBE" profile save --registry Mine LeftPath="$dir/L" RightPath="$dir/R" >/dev/null
svc "/RUNX=Mine"
grep -q '^Mine: ' "$dir/err" && ! grep -q 'nicht gefunden' "$dir/err" || fail "own store: $(cat "$dir/err")"

if [ "${TMX_ENGINE_EXECUTE:-0}" = 0 ]; then
    # Until the engine carries runs out, a run fails cleanly and says why.
    svc "/RUN=Docs" "/INI=$ini"
    [ $rc -eq 51 ] || fail "run without the run driver: exit $rc"
    rep Docs | grep -q 'noch keine Profile ausführen' || fail "rep_Docs: $(rep Docs)"
    grep -q '^Docs: Dieses Programm kann noch keine Profile' "$dir/err" || fail "summary: $(cat "$dir/err")"
fi
echo OK
