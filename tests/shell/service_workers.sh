#!/usr/bin/env bash
# BrindlewickService /TIMERASAPP with "SeparateProcesses" 2 and
# "MaxThreadsPerProcess" 1: two profiles due at once each run in a worker
# process of their own (the program itself with /RUNX=<name> /S /M /P), both
# trees end equal, and the timer log shows both workers.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
rep() { "$TMXPROBE" setting get --ini "$ini" Reports "rep_$1"; }
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"

# A second profile with a tree of its own.
mkdir -p "$dir/L2/X" "$dir/R2"
printf 'vier' >"$dir/L2/d.txt"
printf 'fünf' >"$dir/L2/X/e.txt"
save2() {
    "$TMXPROBE" profile save --ini "$ini" Pics LeftPath="$dir/L2" RightPath="$dir/R2" LeftToRight=1 RightToLeft=0 \
        IncludeSubfolders=1 ExactMirror=1 MayDeleteFiles=1 UnattendedSpecialWarnings=0 "$@" >/dev/null
}

# Both due 10 seconds after the start, in the same second.
due=$(python3 -c 'import time; t = time.time() + 10; print(repr((t + time.localtime(t).tm_gmtoff) / 86400 + 25569))')
save Scheduled=1 RepeatSchedule=0 NextRun="$due" ScheduleStart="$due"
save2 Scheduled=1 RepeatSchedule=0 NextRun="$due" ScheduleStart="$due"
"$TMXPROBE" setting set --ini "$ini" Main TimerLogFile "$dir/timer.log"
"$TMXPROBE" setting set --ini "$ini" Main SeparateProcesses 2
"$TMXPROBE" setting set --ini "$ini" Main MaxThreadsPerProcess 1

"$BRINDLEWICK_SERVICE" /TIMERASAPP "/INI=$ini" >"$dir/out" 2>"$dir/err" &
pid=$!

# Both workers at once: the second starts while the first still runs.
seen=""
for _ in $(seq 1 600); do
    for w in $(pgrep -P "$pid" || true); do
        line=$(tr '\0' ' ' <"/proc/$w/cmdline" 2>/dev/null || true)
        case "$line" in *"/RUNX="*) seen="$seen$w $line"$'\n' ;; esac
    done
    [ -n "$(rep Docs)" ] && [ -n "$(rep Pics)" ] && break
    sleep 0.1
done
[ -n "$(rep Docs)" ] && [ -n "$(rep Pics)" ] ||
    fail "no runs: $(cat "$dir/err") $(cat "$dir/timer.log" 2>/dev/null)"
diff -r "$dir/L" "$dir/R" || fail "Docs: trees differ"
diff -r "$dir/L2" "$dir/R2" || fail "Pics: trees differ"

log=$(tr -d '\r' <"$dir/timer.log")
for name in Docs Pics; do
    grep -q " Starting process for  $name\$" <<<"$log" || fail "no start of $name: $log"
    grep -q "/RUNX=\"$name\" /S /M /P /INI=\"$ini\" took .* Process=[1-9][0-9]* LastError=0\$" <<<"$log" ||
        fail "no worker of $name: $log"
done
grep -q ' Running Docs\| Running Pics' <<<"$log" && fail "a profile ran in the scheduler: $log"
pids=$(sed -n 's/.*\/RUNX=.* Process=\([0-9]*\) LastError=0$/\1/p' <<<"$log" | sort -u | wc -l)
[ "$pids" = 2 ] || fail "not two worker processes: $log"
# The workers' argument lists, as the scheduler gave them (when they were
# caught while they ran).
if [ -n "$seen" ]; then
    grep -q "/RUNX=Docs /S /M /P /INI=$ini \$\|/RUNX=Pics /S /M /P /INI=$ini \$" <<<"$seen" ||
        fail "command lines: $seen"
fi

stop_service
echo OK
