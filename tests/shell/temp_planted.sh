#!/usr/bin/env bash
# Started by su or cron (no XDG_RUNTIME_DIR), the programs keep their
# sockets in the private temporary folder. When another account has made
# $TMPDIR/tallowmere-<uid> first, worker coordination still works: the
# scheduler's end (tmxprobe) and a thread-mode worker (BrindlewickService)
# both use the same private folder below the state folder, the worker takes
# a second job over the coordination socket, and the planted folder stays
# untouched. Everything, the planted folder included, lives below $dir.
set -euo pipefail
[ "$(id -u)" = 0 ] || { echo "SKIP: planting a folder of another account needs root"; exit 77; }
# Without TALLOWMERE_HOME the machine-wide folder is /etc/tallowmere: the
# programs run in a mount namespace of their own whose /etc takes their
# writes into $dir.
if [ -z "${TMX_PRIVATE_ETC:-}" ]; then
    command -v unshare >/dev/null || { echo "SKIP: unshare missing"; exit 77; }
    exec unshare --mount --propagation private env TMX_PRIVATE_ETC=1 bash "${BASH_SOURCE[0]}"
fi
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
mkdir -p "$dir/etc/up" "$dir/etc/work"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$dir/etc/up,workdir=$dir/etc/work" /etc ||
    { echo "SKIP: no overlay over /etc"; exit 77; }
trap 'kill $(jobs -p) 2>/dev/null || true; umount /etc || true; rm -rf "$dir"' EXIT
rep() { "$TMXPROBE" setting get --ini "$ini" Reports "rep_$1"; }
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"
mkdir -p "$dir/L2" "$dir/R2"
printf 'zweiter Auftrag' >"$dir/L2/x.txt"
"$TMXPROBE" profile save --ini "$ini" Docs2 LeftPath="$dir/L2" RightPath="$dir/R2" LeftToRight=1 RightToLeft=0 \
    >/dev/null

# What su or cron leave: no runtime folder, and here no TALLOWMERE_HOME
# either (it would put the sockets elsewhere); home and TMPDIR are ours.
mkdir -p "$dir/home" "$dir/tmp"
unset TALLOWMERE_HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME
export HOME="$dir/home" TMPDIR="$dir/tmp"
planted="$TMPDIR/tallowmere-$(id -u)"
mkdir -m 700 "$planted"
chown 65534:65534 "$planted"
own="$HOME/.local/state/tallowmere/tmp"

serve_scheduler --job Docs2 --timeout 90
[ -S "$own/runtime/TallowmereMultiComPipe" ] || fail "no socket in $own/runtime: $(ls -lR "$HOME")"

"$BRINDLEWICK_SERVICE" "/RUNX=Docs" /S /M /P /T "/INI=$ini" >"$dir/out" 2>"$dir/err" &
worker=$!
wait $probe || fail "the jobs did not end: $(cat "$dir/probe") $(cat "$dir/err")"
# The worker would stay on for a while, waiting for more jobs.
kill -TERM $worker 2>/dev/null || true
wait $worker || true
grep -q '^delegated Docs2 1|0' "$dir/probe" || fail "the second job: $(cat "$dir/probe")"
diff -r "$dir/L" "$dir/R" || fail "Docs: trees differ"
diff -r "$dir/L2" "$dir/R2" || fail "Docs2: trees differ"
[ "$(rep Docs)" = "3 kopiert" ] || fail "rep_Docs: $(rep Docs)"
[ "$(rep Docs2)" = "1 kopiert" ] || fail "rep_Docs2: $(rep Docs2)"

# Our own folder is private; the planted one is as it was.
[ "$(stat -c '%u %a' "$own")" = "$(id -u) 700" ] || fail "own folder: $(stat -c '%u %a' "$own")"
[ ! -L "$own" ] || fail "own folder is a link"
[ "$(stat -c '%u %a' "$planted")" = "65534 700" ] || fail "planted folder: $(stat -c '%u %a' "$planted")"
[ -z "$(ls -A "$planted")" ] || fail "something went into the planted folder: $(ls -A "$planted")"
echo OK
