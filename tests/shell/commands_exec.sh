#!/usr/bin/env bash
# tmxprobe exec: results, exit codes and log lines of external commands, and
# outside arguments that never reach a shell.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

fail() { echo "FAIL: $*"; exit 1; }
expect_line() { # output, line
    grep -qxF -- "$2" <<<"$1" || fail "missing '$2' in:"$'\n'"$1"
}

out=$("$TMXPROBE" exec true)
expect_line "$out" "result true"
expect_line "$out" 'log \r\nErfolgreich ausgeführt: true\r\n'

out=$("$TMXPROBE" exec 'sh -c "exit 3"')
expect_line "$out" "result false"
expect_line "$out" "exitcode 3"
expect_line "$out" 'log \r\nAusgeführt sh -c "exit 3", Exit Code=3\r\n'

out=$("$TMXPROBE" exec 'sh -c "kill -KILL $$"')
expect_line "$out" "exitcode 137"

out=$("$TMXPROBE" exec --wait 1 "sh -c \"sleep 2; touch '$dir/late'\"")
expect_line "$out" "result false"
grep -qF 'Das ausgeführte Prozess läuft noch, die Wartezeit wurde überschritten.\r\n' <<<"$out" || fail "$out"
sleep 2.5
[ -e "$dir/late" ] || fail "the timed-out command was ended"

out=$("$TMXPROBE" exec "$dir/missing tool -x")
expect_line "$out" "result false"
grep -q "^log Fehler beim Ausführen von $dir/missing tool -x\\\\r\\\\nDie Datei wurde nicht gefunden" <<<"$out" || fail "$out"

mkdir "$dir/My Tools"
printf '#!/bin/sh\nfor a in "$@"; do printf "[%%s]\\n" "$a"; done >"%s/args"\n' "$dir" >"$dir/My Tools/tool"
chmod +x "$dir/My Tools/tool"
cd "$dir"
out=$("$TMXPROBE" exec --arg 'x"; touch pwned; "$(id)' "$dir/My Tools/tool /a")
expect_line "$out" "result true"
[ "$(cat "$dir/args")" = $'[/a]\n[x"; touch pwned; "$(id)]' ] || fail "arguments: $(cat "$dir/args")"
[ ! -e "$dir/pwned" ] || fail "an outside argument ran a command"
