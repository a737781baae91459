#!/usr/bin/env bash
# A stored selection in the older ":" form: BrindlewickService uses the text
# as stored, while TallowmereDE resolves it against the base folders before
# the run lists them, without any window, and copies what it names.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
svc() {
    set +e
    timeout 120 "$BRINDLEWICK_SERVICE" "$@" "/INI=$ini" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
}
stored_items() {
    "$TMXPROBE" profile load --ini "$ini" Docs >"$dir/profile"
    sed -n 's/^BaseFolderItems=//p' "$dir/profile"
}

mkdir -p "$dir/L/sub" "$dir/L/other" "$dir/R"
printf 'oben' >"$dir/L/top.txt"
printf 'unten' >"$dir/L/sub/s.txt"
printf 'anders' >"$dir/L/other/o.txt"
"$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 RightToLeft=0 \
    IncludeSubfolders=1 UnattendedSpecialWarnings=0 SelectBaseFolderItems=1 BaseFolderItems=:1:sub: >/dev/null

svc "/RUNX=Docs"
[ $rc -eq 0 ] || fail "service run: exit $rc $(cat "$dir/err")"
[ -z "$(ls -A "$dir/R")" ] || fail "the service resolved the text: $(cd "$dir/R" && find .)"
[ "$(stored_items)" = ":1:sub:" ] || fail "the service changed the text: $(stored_items)"

de "/RUNX=Docs" /S
[ $rc -eq 0 ] || fail "TallowmereDE run: exit $rc $(cat "$dir/err")"
[ "$(cat "$dir/R/sub/s.txt" 2>/dev/null)" = unten ] || fail "sub/s.txt not copied: $(cd "$dir/R" && find .)"
[ ! -e "$dir/R/top.txt" ] && [ ! -e "$dir/R/other" ] || fail "more than the selection: $(cd "$dir/R" && find .)"
[ "$(rep)" = "1 kopiert" ] || fail "rep_Docs: $(rep)"
exit 0
