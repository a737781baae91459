#!/usr/bin/env bash
# BrindlewickService as a thread-mode worker, end to end: it runs the
# profile of its command line in a thread, takes a second job from the
# scheduler over the coordination socket, copies both, and ends 10 to
# 12.5 s after it has become idle.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$dir"' EXIT
rep() { "$TMXPROBE" setting get --ini "$ini" Reports "rep_$1"; }
now() { date +%s%N; }
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"
mkdir -p "$dir/L2" "$dir/R2"
printf 'zweiter Auftrag' >"$dir/L2/x.txt"
"$TMXPROBE" profile save --ini "$ini" Docs2 LeftPath="$dir/L2" RightPath="$dir/R2" LeftToRight=1 RightToLeft=0 \
    >/dev/null

# The probe serves the coordination socket as the scheduler would.
serve_scheduler --job Docs2 --timeout 90

"$BRINDLEWICK_SERVICE" "/RUNX=Docs" /S /M /P /T "/INI=$ini" >"$dir/out" 2>"$dir/err" &
worker=$!
wait $probe || fail "the jobs did not end: $(cat "$dir/probe") $(cat "$dir/err")"
idle=$(now)
set +e
wait $worker
rc=$?
set -e
ms=$((($(now) - idle) / 1000000))
[ $rc -eq 0 ] || fail "worker exit $rc: $(cat "$dir/err") $(cat "$dir/probe")"
grep -q '^delegated Docs2 1|0' "$dir/probe" || fail "the second job: $(cat "$dir/probe")"
diff -r "$dir/L" "$dir/R" || fail "Docs: trees differ"
diff -r "$dir/L2" "$dir/R2" || fail "Docs2: trees differ"
[ "$(rep Docs)" = "3 kopiert" ] || fail "rep_Docs: $(rep Docs)"
[ "$(rep Docs2)" = "1 kopiert" ] || fail "rep_Docs2: $(rep Docs2)"
# The worker ticks every 2.5 s: the first tick after the last run cleans it
# out, the next finds the worker idle, and the worker ends on the tick that
# is past 10 s idle. So 12.5 s after becoming idle, which is up to 17.5 s
# after the run's end, by where the run's end falls between two ticks.
[ $ms -ge 10000 ] && [ $ms -le 18000 ] || fail "the worker ended $ms ms after its last run"
echo OK
