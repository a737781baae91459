#!/usr/bin/env bash
# Listings that trickle in at 4 bytes a second, from a WebDAV server and an
# FTP server (each FTP client): the run ends with its error within the
# connection's timeout plus a margin, and a SIGTERM while such a listing
# arrives ends the run at once with its result stored.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"

source "$(dirname "${BASH_SOURCE[0]}")/endless_servers.bash"
"$TMXPROBE" setting set --ini "$ini" Main Logging 3
now() { date +%s%N; }

# run TIMEOUT LEFT FIELD=VALUE...: the profile Docs mirrors LEFT into $dir/R
# with FTPTimeout TIMEOUT; $rc, $ms (the run's time) and $log (the run log)
# tell what happened. With $term set, a SIGTERM goes to the run after that
# many seconds and $after holds the milliseconds from it to the end.
run() {
    rm -rf "$dir/R" "$TALLOWMERE_HOME/state/Logs"
    mkdir -p "$dir/R"
    printf 'keep' >"$dir/R/keep.txt"
    "$TMXPROBE" setting set --ini "$ini" Main FTPTimeout "$1" >/dev/null
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$2" RightPath="$dir/R" LeftToRight=1 RightToLeft=0 \
        IncludeSubfolders=1 ExactMirror=1 MayDeleteFiles=1 UnattendedSpecialWarnings=0 "${@:3}" >/dev/null
    "$TMXPROBE" setting set --ini "$ini" Reports rep_Docs "" >/dev/null
    local start
    start=$(now)
    set +e
    timeout -k 10 120 "$TALLOWMERE_DE" /RUNX=Docs /S "/INI=$ini" >"$dir/out" 2>"$dir/err" &
    local run=$!
    if [ -n "${term:-}" ]; then
        sleep "$term"
        local sent
        sent=$(now)
        # The program itself, not the timeout around it.
        pkill -TERM -P $run
        wait $run
        rc=$?
        after=$((($(now) - sent) / 1000000))
    else
        wait $run
        rc=$?
    fi
    set -e
    ms=$((($(now) - start) / 1000000))
    log=$(cat "$TALLOWMERE_HOME"/state/Logs/*.log 2>/dev/null || true)
}

# The listing failed with its text within the timeout (5 s) plus a margin
# for the start, the login and a sanitizer build, and nothing was deleted.
check_slow() {
    [ $rc -ne 124 ] || fail "$1: no end within 120 s"
    [ $rc -ne 0 ] && [ $rc -lt 128 ] || fail "$1: exit $rc $(tail -c 2000 "$dir/err")"
    [ $ms -lt 25000 ] || fail "$1: the run took $ms ms with a timeout of 5 s"
    grep -q "Verzeichnisliste des Servers kommt zu langsam" <<<"$log" || fail "$1: no listing text: $log"
    [ -n "$(rep)" ] || fail "$1: no result stored"
    [ -e "$dir/R/keep.txt" ] || fail "$1: keep.txt of the unlistable side was deleted"
    echo "$1: ended after $ms ms"
}

# A SIGTERM while the listing trickles (under a timeout far longer than the
# test) ends the run within a few seconds, through its own end: its exit
# code, not the signal's, and its result stored.
check_term() {
    [ $rc -ne 124 ] || fail "$1: SIGTERM did not end the run within 120 s"
    [ $rc -lt 128 ] || fail "$1: ended by the signal (exit $rc), not by the run $(tail -c 2000 "$dir/err")"
    [ $rc -ne 0 ] || fail "$1: exit 0 for a cancelled run"
    [ $after -lt 8000 ] || fail "$1: the run ended $after ms after SIGTERM"
    [ -n "$(rep)" ] || fail "$1: no result stored"
    [ -e "$dir/R/keep.txt" ] || fail "$1: keep.txt was deleted"
    echo "$1: ended $after ms after SIGTERM, exit $rc, rep_Docs: $(rep)"
}

dav="http://tuser:tpass@127.0.0.1:$http/dav/slow"
run 5 "$dav" LeftProtocol.Protocol=4
check_slow WebDAV
for client in 0 1 2; do
    run 5 "ftp://tuser:tpass@127.0.0.1:$ftp/slow" LeftProtocol.Protocol=$client LeftProtocol.Passive=1 \
        LeftProtocol.AbsolutePath=1
    check_slow "FTP client $client"
done

term=3
run 600 "$dav" LeftProtocol.Protocol=4
check_term "WebDAV, SIGTERM"
run 600 "ftp://tuser:tpass@127.0.0.1:$ftp/slow" LeftProtocol.Protocol=1 LeftProtocol.Passive=1 \
    LeftProtocol.AbsolutePath=1
check_term "FTP, SIGTERM"
echo OK
