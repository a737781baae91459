#!/usr/bin/env bash
# Workers on the coordination socket, end to end, for each program that the
# scheduler and the overview start as one (BrindlewickService, and
# TallowmereDE where the service is not beside it):
# - a thread-mode worker ("/P /T") runs the profile of its command line in a
#   thread, tells the scheduler its statuses and its end, takes a second job
#   over the socket, copies both, and ends 10 to 12.5 s after it has become
#   idle;
# - a worker of one profile ("/P") tells the scheduler its statuses and its
#   end.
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

# fresh: both destinations empty again, so that every run has to copy.
fresh() {
    rm -rf "$dir/R" "$dir/R2"
    mkdir -p "$dir/R" "$dir/R2"
}
# statuses WHAT NAME: the probe saw a status of NAME while it ran and the one
# that tells its end.
statuses() {
    grep -q "^status $2|.*|1 0\$" "$dir/probe" || fail "$1: no status of $2 while it ran: $(cat "$dir/probe")"
    grep -q "^status $2|.*|0 1\$" "$dir/probe" || fail "$1: no end of $2: $(cat "$dir/probe")"
}

for program in "$BRINDLEWICK_SERVICE" "$TALLOWMERE_DE"; do
    what=$(basename "$program")

    # A thread-mode worker; the probe serves the socket as the scheduler
    # would.
    fresh
    serve_scheduler --job Docs2 --timeout 90
    "$program" "/RUNX=Docs" /S /M /P /T "/INI=$ini" >"$dir/out" 2>"$dir/err" &
    worker=$!
    wait $probe || fail "$what: the jobs did not end: $(cat "$dir/probe") $(cat "$dir/err")"
    idle=$(now)
    set +e
    wait $worker
    rc=$?
    set -e
    ms=$((($(now) - idle) / 1000000))
    [ $rc -eq 0 ] || fail "$what: worker exit $rc: $(cat "$dir/err") $(cat "$dir/probe")"
    statuses "$what" Docs
    grep -q '^delegated Docs2 1|0' "$dir/probe" || fail "$what: the second job: $(cat "$dir/probe")"
    statuses "$what" Docs2
    diff -r "$dir/L" "$dir/R" || fail "$what: Docs: trees differ"
    diff -r "$dir/L2" "$dir/R2" || fail "$what: Docs2: trees differ"
    [ "$(rep Docs)" = "3 kopiert" ] || fail "$what: rep_Docs: $(rep Docs)"
    [ "$(rep Docs2)" = "1 kopiert" ] || fail "$what: rep_Docs2: $(rep Docs2)"
    # The worker ticks every 2.5 s: the first tick after the last run cleans
    # it out, the next finds the worker idle, and the worker ends on the tick
    # that is past 10 s idle. So 12.5 s after becoming idle, which is up to
    # 17.5 s after the run's end, by where the run's end falls between two
    # ticks.
    [ $ms -ge 10000 ] && [ $ms -le 18000 ] || fail "$what: the worker ended $ms ms after its last run"

    # A worker of one profile.
    fresh
    serve_scheduler --timeout 90
    "$program" "/RUNX=Docs" /S /M /P "/INI=$ini" >"$dir/out" 2>"$dir/err" &
    worker=$!
    wait $probe || fail "$what /P: the run did not end: $(cat "$dir/probe") $(cat "$dir/err")"
    set +e
    wait $worker
    rc=$?
    set -e
    [ $rc -eq 0 ] || fail "$what /P: worker exit $rc: $(cat "$dir/err") $(cat "$dir/probe")"
    statuses "$what /P" Docs
    diff -r "$dir/L" "$dir/R" || fail "$what /P: Docs: trees differ"
done
echo OK
