# Sourced by the checks that carry profiles out through the engine: they
# skip in a build without the run driver, and leave nothing behind.
if [ "${TMX_ENGINE_EXECUTE:-0}" = 0 ]; then
    echo "SKIP: the engine's run driver (Execute) is not in this build (TMX_ENGINE_EXECUTE=OFF)"
    exit 77
fi
source "$(dirname "${BASH_SOURCE[0]}")/scratch.bash"
# Ends the service started as $pid with SIGTERM; it must exit 0.
stop_service() {
    kill -TERM $pid
    local rc=0
    wait $pid || rc=$?
    pid=""
    [ $rc -eq 0 ] || fail "exit after SIGTERM: $rc $(cat "$dir/err")"
}
# The stored result of the profile Docs.
rep() { "$TMXPROBE" setting get --ini "$ini" Reports rep_Docs; }
# de ARGS...: TallowmereDE with the settings of $ini; $rc, $dir/out and
# $dir/err hold what it did.
de() {
    set +e
    "$TALLOWMERE_DE" "$@" "/INI=$ini" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
}
# serve_scheduler ARGS...: the probe serves the coordination socket as the
# scheduler would, for a thread-mode worker of the service ("tmxprobe
# multicom serve ARGS..."), as $probe with its output in $dir/probe; returns
# once it serves.
serve_scheduler() {
    "$TMXPROBE" multicom serve "$@" >"$dir/probe" 2>&1 &
    probe=$!
    for _ in $(seq 1 100); do
        grep -q '^serving' "$dir/probe" && break
        sleep 0.1
    done
    grep -q '^serving' "$dir/probe" || fail "the probe does not serve: $(cat "$dir/probe")"
}
