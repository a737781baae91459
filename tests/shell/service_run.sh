#!/usr/bin/env bash
# Stored profiles run by BrindlewickService's profile runner, end to end:
# copies, nothing to do, the service's line in the run log, the special
# safety conditions cancelling the deletions, a run list with a profile that
# cannot be loaded, a missing base, and SIGTERM during a long copy.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
logs="$TALLOWMERE_HOME/state/Logs"
rep() { "$TMXPROBE" setting get --ini "$ini" Reports "rep_$1"; }
svc() {
    set +e
    timeout 120 "$BRINDLEWICK_SERVICE" "$@" "/INI=$ini" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
    [ ! -s "$dir/out" ] || fail "stdout of $*: $(cat "$dir/out")"
}
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"

svc "/RUN=Docs"
[ $rc -eq 0 ] || fail "first run: exit $rc $(cat "$dir/err")"
diff -r "$dir/L" "$dir/R" || fail "trees differ"
[ "$(stat -c %Y "$dir/L/a.txt")" = "$(stat -c %Y "$dir/R/a.txt")" ] || fail "modification time"
[ "$(rep Docs)" = "3 kopiert" ] || fail "rep_Docs: $(rep Docs)"
grep -q '^Docs: 3 kopiert' "$dir/err" || fail "result on stderr: $(cat "$dir/err")"
grep -l 'Das Profil wird vom Brindlewick Service ausgeführt.' "$logs"/Docs\ -\ *.log >/dev/null ||
    fail "run log: $(cat "$logs"/Docs\ -\ *.log)"

svc "/RUNX=Docs"
[ $rc -eq 0 ] && [ "$(rep Docs)" = "Es gab nichts zu tun." ] || fail "second run: $rc $(rep Docs)"

# With the special warnings on, the service asks nobody: the deletions are
# left out, the result and the log say so, and an empty line parts that
# note from the copies that follow.
save UnattendedSpecialWarnings=1
printf 'nur rechts' >"$dir/R/rechts.txt"
printf 'neu' >"$dir/L/neu.txt"
rm -f "$logs"/Docs\ -\ *.log
svc "/RUN=Docs"
[ -e "$dir/R/rechts.txt" ] || fail "deleted despite the special safety warnings"
[ -e "$dir/R/neu.txt" ] || fail "special safety: the copy did not happen"
rep Docs | grep -q 'Löschen deaktiviert' || fail "special safety: rep_Docs $(rep Docs)"
log=$(cat "$logs"/Docs\ -\ *.log | tr -d '\r')
grep -A1 '^Das Profile wurde ohne Löschen von Dateien und Ordnern ausgeführt wegen der$' <<<"$log" |
    grep -q '^Speziellen Sicherheitsabfragen' || fail "special safety: no log lines"
after=$(grep -A2 '^Speziellen Sicherheitsabfragen (siehe Registerblätter Beaufsichtigt und Unbeaufsichtigt$' <<<"$log" |
    tail -n +2)
[ "$(head -n 1 <<<"$after")" = "" ] && grep -q '^KOPIERE ' <<<"$(tail -n 1 <<<"$after")" ||
    fail "special safety: no empty line before the copies: $after"
rm "$dir/R/rechts.txt" "$dir/L/neu.txt" "$dir/R/neu.txt"
save UnattendedSpecialWarnings=0

# Two profiles, one of which cannot be loaded: the other runs, the caller
# learns of the failure.
"$TMXPROBE" setting set --ini "$ini" Profiles opt_Bad kaputt
printf 'vier' >"$dir/L/d.txt"
svc "/RUN=Bad" "/RUN=Docs"
[ $rc -eq 51 ] && [ "$(rep Docs)" = "1 kopiert" ] && [ -e "$dir/R/d.txt" ] || fail "run list: $rc $(rep Docs)"

save LeftPath="$dir/fehlt"
svc "/RUN=Docs"
[ $rc -eq 51 ] && [ "$(rep Docs)" = "kann nicht auf linken Dateipfad zugreifen" ] ||
    fail "missing base: $rc $(rep Docs)"

# SIGTERM during a long copy: the run stops at the next file, keeps its
# reference database, and the next run completes the sync.
mkdir -p "$dir/BL" "$dir/BR"
for i in $(seq -w 1 20); do head -c 1048576 /dev/urandom >"$dir/BL/f$i.bin"; done
"$TMXPROBE" profile save --ini "$ini" Big LeftPath="$dir/BL" RightPath="$dir/BR" LeftToRight=1 RightToLeft=1 \
    SmartTracking=1 ObeySpeedLimit=1 SpeedLimit=2 >/dev/null
set +e
"$BRINDLEWICK_SERVICE" "/RUN=Big" "/INI=$ini" >"$dir/out" 2>"$dir/err" &
pid=$!
set -e
for _ in $(seq 1 300); do
    [ -z "$(ls "$dir/BR")" ] || break
    sleep 0.1
done
[ -n "$(ls "$dir/BR")" ] || fail "the long copy did not start: $(cat "$dir/err")"
kill -TERM $pid
set +e
wait $pid
rc=$?
set -e
[ $rc -eq 51 ] || fail "SIGTERM: exit $rc $(cat "$dir/err")"
copied=$(ls "$dir/BR" | wc -l)
[ "$copied" -lt 20 ] || fail "the run did not stop: $copied files"
for f in "$dir"/BR/*; do cmp -s "$f" "$dir/BL/$(basename "$f")" || fail "half a file: $f"; done
[ -e "$TALLOWMERE_HOME/data/Database/Big.syncdb" ] || fail "no reference database: $(ls -R "$TALLOWMERE_HOME/data")"
svc "/RUN=Big"
[ $rc -eq 0 ] || fail "run after SIGTERM: exit $rc $(cat "$dir/err")"
diff -r "$dir/BL" "$dir/BR" || fail "the second run did not complete the sync"
echo OK
