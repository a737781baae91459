#!/usr/bin/env bash
# A WebDAV server whose every folder holds one more folder: the scan stops
# 1024 levels down, names the folder it did not read, leaves what lies
# below it on the other side alone, and the run ends incomplete with its
# result stored, not with a crash. Through TallowmereDE (the scan on the
# main thread) and through a thread-mode worker of BrindlewickService (the
# scan on a run thread's stack).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$dir"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/endless_servers.bash"
"$TMXPROBE" setting set --ini "$ini" Main Logging 3

# One level below the deepest folder the scan reads.
deep="$dir/R$(printf '/d%.0s' $(seq 1025))"

# run PROGRAM SWITCHES...: the profile Docs mirrors the endless tree into a
# fresh $dir/R that holds a file below the depth limit; $rc and $log (the
# run log) tell what happened.
run() {
    rm -rf "$dir/R" "$TALLOWMERE_HOME/state/Logs"
    mkdir -p "$deep"
    printf 'keep' >"$deep/keep.txt"
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="http://127.0.0.1:$http/dav/deep" RightPath="$dir/R" \
        LeftProtocol.Protocol=4 LeftToRight=1 RightToLeft=0 IncludeSubfolders=1 ExactMirror=1 MayDeleteFiles=1 \
        UnattendedSpecialWarnings=0 >/dev/null
    "$TMXPROBE" setting set --ini "$ini" Reports rep_Docs "" >/dev/null
    set +e
    timeout -k 10 240 "$@" "/INI=$ini" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
    log=$(cat "$TALLOWMERE_HOME"/state/Logs/*.log 2>/dev/null || true)
}

check() {
    [ $rc -ne 124 ] || fail "$1: no end within 240 s"
    [ $rc -lt 128 ] || fail "$1: ended by signal $((rc - 128)): $(tail -c 3000 "$dir/err")"
    ! grep -q "AddressSanitizer" "$dir/err" || fail "$1: $(grep -m 3 -A 3 AddressSanitizer "$dir/err")"
    [ $rc -ne 0 ] || fail "$1: exit 0 for a tree that was not read whole"
    grep -q "/dav/deep\(/d\)\{1025\}: Ordner liegt tiefer als 1024 Ebenen" <<<"$log" ||
        fail "$1: the unread folder is not named: $(tail -c 3000 <<<"$log") $(tail -c 2000 "$dir/err")"
    case "$(rep)" in
    "UNVOLLSTÄNDIG: "*) ;;
    *) fail "$1: rep_Docs: $(rep)" ;;
    esac
    [ -e "$deep/keep.txt" ] || fail "$1: the file below the unread folder was deleted"
}

run "$TALLOWMERE_DE" /RUNX=Docs /S
check TallowmereDE
[ $rc -eq 51 ] || fail "TallowmereDE: exit $rc $(tail -c 2000 "$dir/err")"

# A worker in thread mode runs the profile of its command line on a thread,
# reports to the scheduler (the probe serves its socket) and ends a while
# after it has become idle.
serve_scheduler --timeout 240
run "$BRINDLEWICK_SERVICE" /RUNX=Docs /S /M /P /T
wait $probe || fail "thread mode: the scheduler heard of no end: $(cat "$dir/probe")"
check "thread mode"
grep -q '^status Docs|.*UNVOLLSTÄNDIG.*|0 1$' "$dir/probe" || fail "thread mode: reported $(cat "$dir/probe")"
echo OK
