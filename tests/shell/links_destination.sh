#!/usr/bin/env bash
# Symbolic links on the destination through the real TallowmereDE: a link
# standing where the source has a folder or a file is an entry of its own (a
# conflict), never a way into what it points at. The folder outside the base
# stays byte-identical, run after run, in a mirror, in an exact mirror with
# deletions and in a two-way SmartTracking run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
save() {
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 RightToLeft=0 \
        IncludeSubfolders=1 UnattendedSpecialWarnings=0 "$@" >/dev/null
}
# The outside folder as it is: names, kinds, bytes and times.
snapshot() { (cd "$dir/outside" && find . -printf '%p %y %s %T@\n' | sort && find . -type f -exec md5sum {} + | sort); }

mkdir -p "$dir/L/sub" "$dir/R" "$dir/outside"
for f in a b c; do printf "neu $f" >"$dir/L/sub/$f.txt"; done
printf 'links'   >"$dir/L/file.txt"
printf 'alt a'   >"$dir/outside/a.txt"
printf 'fremd'   >"$dir/outside/only-outside.txt"
printf 'ziel'    >"$dir/outside/target.txt"
ln -s "$dir/outside" "$dir/R/sub"
ln -s "$dir/outside/target.txt" "$dir/R/file.txt"
before=$(snapshot)

for mode in "ExactMirror=0 MayDeleteFiles=0" "ExactMirror=1 MayDeleteFiles=1" "RightToLeft=1 SmartTracking=1 MayDeleteFiles=1"; do
    # shellcheck disable=SC2086
    save $mode
    for run in 1 2; do
        de "/RUNX=Docs" /S
        [ "$(snapshot)" = "$before" ] || fail "$mode run $run wrote below a link: $(snapshot)"
        [ -L "$dir/R/sub" ] && [ -L "$dir/R/file.txt" ] || fail "$mode run $run replaced a link"
        [ "$(rep)" = "0 kopiert, 2 Konflikte" ] || fail "$mode run $run: $rc $(rep)"
    done
done

# Nothing on the source side: the exact mirror deletes nothing below the
# link either.
rm -rf "$dir/L/sub" "$dir/L/file.txt"
de "/RUNX=Docs" /S
[ "$(snapshot)" = "$before" ] || fail "deleted below a link: $(snapshot)"
echo OK
