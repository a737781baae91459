#!/usr/bin/env bash
# A run that could not read every folder of a side is incomplete through the
# real TallowmereDE: its stored result carries "UNVOLLSTÄNDIG: " (never "Es
# gab nichts zu tun."), the command line exits 51, nothing below the unread
# folder is deleted on the other side, and a profile that repeats incomplete
# runs does not repeat one that only failed to read. Two causes: a folder of
# mode 000 read by an unprivileged user, and a path longer than the system
# allows.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"

# Everything of the runs lives below $dir/u, open to the user of the runs.
user=()
if [ "$(id -u)" = 0 ]; then
    command -v setpriv >/dev/null || { echo "SKIP: setpriv missing"; exit 77; }
    user=(setpriv --reuid 65534 --regid 65534 --clear-groups)
fi
u="$dir/u"
mkdir -p "$u/home"
ini="$u/s.ini"
chmod 711 "$dir"
# The user runs copies of the programs: the build tree may be closed to it.
source "$(dirname "${BASH_SOURCE[0]}")/reachable_copies.bash"
reachable_copies "$dir/bin" "$TMXPROBE" "$TALLOWMERE_DE"
TMXPROBE="$dir/bin/$(basename "$TMXPROBE")" TALLOWMERE_DE="$dir/bin/$(basename "$TALLOWMERE_DE")"
probe() { "${user[@]}" env TALLOWMERE_HOME="$u/home" "$TMXPROBE" "$@"; }
rep() { probe setting get --ini "$ini" Reports rep_Docs; }
run() {
    set +e
    "${user[@]}" env TALLOWMERE_HOME="$u/home" timeout 60 "$TALLOWMERE_DE" "/RUNX=Docs" /S "/INI=$ini" \
        >"$u/out" 2>"$u/err"
    rc=$?
    set -e
}
save() {
    probe profile save --ini "$ini" Docs LeftPath="$L" RightPath="$R" LeftToRight=1 RightToLeft=0 \
        IncludeSubfolders=1 ExactMirror=1 MayDeleteFiles=1 UnattendedSpecialWarnings=0 "$@" >/dev/null
}

# A folder of mode 000.
L="$u/L" R="$u/R"
mkdir -p "$L/geheim" "$R/geheim/tief" "$u/Z"
printf 'eins' >"$L/a.txt"
printf 'innen' >"$L/geheim/innen.txt"
printf 'alt' >"$R/geheim/alt.txt"
printf 'alt' >"$R/geheim/tief/alt.txt"
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$u"
chmod 000 "$L/geheim"
save
run
[ $rc -eq 51 ] || fail "mode 000: exit $rc $(cat "$u/err")"
[ "$(rep)" = "UNVOLLSTÄNDIG: 1 kopiert" ] || fail "mode 000: rep_Docs: $(rep)"
[ "$(cat "$R/a.txt")" = eins ] || fail "a.txt not copied"
[ -e "$R/geheim/alt.txt" ] && [ -e "$R/geheim/tief/alt.txt" ] || fail "deleted below the unread folder"
# Nothing else to do: still incomplete, never "nothing to do".
run
[ $rc -eq 51 ] && [ "$(rep)" = "UNVOLLSTÄNDIG: 0 kopiert" ] || fail "second run: $rc $(rep)"
[ -e "$R/geheim/alt.txt" ] || fail "deleted on the second run"
# Repeating until success must not wait for a folder that stays unreadable
# (a repeated run would wait 10 s a pass until the timeout ends it).
save RetryRunningProfile=1 RetryUntilSuccess=1 RetryAfterSeconds=10
run
[ $rc -eq 51 ] && [ "$(rep)" = "UNVOLLSTÄNDIG: 0 kopiert" ] || fail "with retries: $rc $(rep)"
# A run through an intermediate folder still brings over what it could read.
save IntermediateRightPath="$u/Z"
rm "$R/a.txt"
run
[ $rc -eq 51 ] && [ "$(rep)" = "UNVOLLSTÄNDIG: 1 kopiert" ] || fail "intermediate: $rc $(rep)"
[ "$(cat "$R/a.txt")" = eins ] && [ -e "$R/geheim/alt.txt" ] || fail "intermediate: $(ls -R "$R")"
save IntermediateRightPath=
chmod 755 "$L/geheim"
run
[ $rc -eq 0 ] && [ "$(rep)" = "1 kopiert, 2 gelöscht" ] || fail "readable again: $rc $(rep)"

# A path longer than the system allows: the left base is the longer one, so
# the same folder on the right can still be read.
L="$u/$(printf 'L%.0s' {1..200})" R="$u/R2"
long=$(printf 'n%.0s' {1..250})
mkdir -p "$L" "$R"
printf 'eins' >"$L/a.txt"
(
    cd "$L" && for i in $(seq 16); do mkdir "$long" && cd "$long"; done
    printf 'tief' >f.txt
)
(
    cd "$R" && for i in $(seq 16); do mkdir "$long" && cd "$long"; done
    printf 'alt' >alt.txt
)
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$u"
save
run
[ $rc -eq 51 ] || fail "long path: exit $rc $(cat "$u/err")"
[ "$(rep)" = "UNVOLLSTÄNDIG: 1 kopiert" ] || fail "long path: rep_Docs: $(rep)"
(cd "$R" && for i in $(seq 16); do cd "$long"; done && [ -e alt.txt ]) || fail "deleted below the long path"
echo OK
