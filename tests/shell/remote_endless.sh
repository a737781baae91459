#!/usr/bin/env bash
# Servers that list a file of 5 bytes and then send its body without end,
# and answer a folder's listing without end (WebDAV, the HTTP source, S3 and
# the three FTP clients), through the real TallowmereDE: the download fails
# with its text and the run exits 51, no local file is larger than
# announced, the endless listing fails its folder and deletes nothing there,
# and the program stays small. The listing cap is lowered for the test,
# and raised once to show that a WebDAV listing's memory does not follow the
# length of its answer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
export TMX_TEST_MAX_LISTING=$((4 << 20))

source "$(dirname "${BASH_SOURCE[0]}")/endless_servers.bash"
"$TMXPROBE" setting set --ini "$ini" Main Logging 3
"$TMXPROBE" setting set --ini "$ini" Main S3Endpoint "127.0.0.1:$http"

# run LEFT FIELD=VALUE...: the profile Docs mirrors LEFT into a fresh $dir/R
# that holds huge/keep.txt, under a guard against a run without end; $rc,
# $rss (peak KiB) and $log (the run log) tell what happened.
run() {
    rm -rf "$dir/R" "$TALLOWMERE_HOME/state/Logs"
    mkdir -p "$dir/R/huge"
    printf 'keep' >"$dir/R/huge/keep.txt"
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$1" RightPath="$dir/R" LeftToRight=1 RightToLeft=0 \
        IncludeSubfolders=1 ExactMirror=1 MayDeleteFiles=1 UnattendedSpecialWarnings=0 "${@:2}" >/dev/null
    set +e
    /usr/bin/time -f %M -o "$dir/rss" timeout -k 10 120 "$TALLOWMERE_DE" /RUNX=Docs /S "/INI=$ini" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
    rss=$(tail -n 1 "$dir/rss")
    log=$(cat "$TALLOWMERE_HOME"/state/Logs/*.log 2>/dev/null || true)
}

# What a run of the same program with nothing remote takes.
mkdir -p "$dir/L"
printf 'eins' >"$dir/L/a.txt"
run "$dir/L"
[ $rc -eq 0 ] || fail "local run: exit $rc $(cat "$dir/err")"
base=$rss
limit=$((base + 100 * 1024))

# The run ended in time and small, and nothing below huge/ was deleted.
check_run() {
    [ $rc -ne 124 ] || fail "$1: no end within 120 s"
    [ "$rss" -lt "$limit" ] || fail "$1: peak $rss KiB, a run without servers $base KiB"
    [ -e "$dir/R/huge/keep.txt" ] || fail "$1: keep.txt of the unlistable folder was deleted"
}
check_download() {
    [ $rc -eq 51 ] || fail "$1: exit $rc, rep_Docs: $(rep) $(cat "$dir/err")"
    [ -z "$(find "$dir/R" -name 'five.bin*' -size +5c)" ] ||
        fail "$1: a file larger than announced: $(find "$dir/R" -name 'five.bin*' -printf '%p %s\n')"
    [ -z "$(find "$dir/R" -name 'five.bin*')" ] || fail "$1: the failed download was left: $(find "$dir/R")"
    grep -q "der Server sendet mehr als die angek.*ndigten 5 Bytes" <<<"$log" || fail "$1: no download text: $log"
}
check_listing() {
    grep -q "Verzeichnisliste des Servers zu gro" <<<"$log" || fail "$1: no listing text: $log"
}
check() {
    check_run "$1"
    check_download "$1"
    check_listing "$1"
}

run "http://tuser:tpass@127.0.0.1:$http/dav/t" LeftProtocol.Protocol=4
check WebDAV
# The folder listing is read as it arrives: under a cap of 256 MiB the
# endless answer, whose entries are mostly a property nobody keeps, takes
# the memory of the entries kept, far below the bytes it sent.
# (A sanitizer build keeps what was freed in a quarantine of 256 MB, which
# would count here as if the program held it: kept small for this run.)
export TMX_TEST_MAX_LISTING=$((256 << 20))
saved_asan=${ASAN_OPTIONS-}
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=8"
run "http://tuser:tpass@127.0.0.1:$http/dav/t" LeftProtocol.Protocol=4
export TMX_TEST_MAX_LISTING=$((4 << 20)) ASAN_OPTIONS=$saved_asan
check_run "WebDAV under a large cap"
grep -q "Verzeichnisliste des Servers zu gro.* (mehr als $((256 << 20)) Bytes)" <<<"$log" ||
    fail "WebDAV under a large cap: the answer did not reach the cap: $log"
[ "$rss" -lt $((base + 64 * 1024)) ] ||
    fail "WebDAV under a large cap: peak $rss KiB, a run without servers $base KiB"

run "http://127.0.0.1:$http/web/t" LeftProtocol.Protocol=7
check "HTTP source"
# The index page rounded this one's size ("1.5K"): it arrives whole.
[ "$(stat -c %s "$dir/R/rounded.bin")" = 1500 ] || fail "HTTP source: rounded.bin: $(find "$dir/R" -printf '%p %s\n')"

# S3 lists no folders of its own: the endless listing is another bucket's.
run "s3://key:secret@bucket/t/" LeftProtocol.Protocol=6 MayDeleteFiles=0
check_run S3
check_download S3
run "s3://key:secret@hugebucket/t/" LeftProtocol.Protocol=6
check_run "S3 listing"
[ $rc -eq 51 ] || fail "S3 listing: exit $rc, rep_Docs: $(rep) $(cat "$dir/err")"
check_listing "S3 listing"

for client in 0 1 2; do
    run "ftp://tuser:tpass@127.0.0.1:$ftp/t" LeftProtocol.Protocol=$client LeftProtocol.Passive=1 \
        LeftProtocol.AbsolutePath=1
    check "FTP client $client"
done
# With automatic resume a download goes to a temporary name first: that goes too.
run "ftp://tuser:tpass@127.0.0.1:$ftp/t" LeftProtocol.Protocol=1 LeftProtocol.Passive=1 \
    LeftProtocol.AbsolutePath=1 AutoResume=1
check "FTP with automatic resume"
run "http://tuser:tpass@127.0.0.1:$http/dav/t" LeftProtocol.Protocol=4 AutoResume=1
check "WebDAV with automatic resume"
echo OK
