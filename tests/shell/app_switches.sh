#!/usr/bin/env bash
# Arguments that are no switch of the command line end the start of both
# programs before anything runs: one line names the argument and the valid
# switches, and the exit code is 1. "/AUTOSTART" with letters after it is
# still passed over, and the service program's own switches stay valid there.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"

# prog PROGRAM ARGS...: $rc, $dir/out and $dir/err hold what it did.
prog() {
    local program=$1
    shift
    set +e
    timeout 60 "$program" "$@" "/INI=$ini" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
}

# program | the arguments it refuses ("/UNINSTALL" is one of the service's own)
while IFS='|' read -r program args <&3; do
    for arg in $args; do
        prog "$program" "/RUNX=Docs" /S "$arg"
        what="$(basename "$program") $arg"
        [ $rc -eq 1 ] || fail "$what: exit $rc $(cat "$dir/err")"
        [ "$(wc -l <"$dir/err")" -eq 1 ] || fail "$what: not one line: $(cat "$dir/err")"
        grep -qF "Unbekannter Schalter \"$arg\"" "$dir/err" && grep -qF "Gültige Schalter: /AUTOSTART, /INI=" "$dir/err" ||
            fail "$what: $(cat "$dir/err")"
        [ -z "$(ls -A "$dir/R")" ] && [ -z "$(rep)" ] || fail "$what: the run went ahead"
    done
done 3<<EOF
$TALLOWMERE_DE|/DRYRUN /PREVIEW /SIMULATE -n /X Docs /UNINSTALL /uninstall
$BRINDLEWICK_SERVICE|/DRYRUN /PREVIEW /SIMULATE -n /X Docs
EOF
# The service program names its own switches too, and refuses before its
# scheduler starts.
prog "$BRINDLEWICK_SERVICE" /TIMERASAPP /NOSTART /DRYRUN
[ $rc -eq 1 ] && grep -qF "/TIMERASAPP, /INSTALL" "$dir/err" || fail "service scheduler: $rc $(cat "$dir/err")"

prog "$TALLOWMERE_DE" "/RUNX=Docs" /S /AUTOSTARTX
[ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] || fail "/AUTOSTARTX: $rc $(rep) $(cat "$dir/err")"
echo OK
