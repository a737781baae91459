#!/usr/bin/env bash
# Copying right to left with "Nur geänderte Teile von Dateien kopieren" and
# no fast mode: the left file is copied into a working copy beside it, only
# the changed slice is written into that copy, and the copy then takes the
# file's place (a new inode). A name already taken by another file is passed
# over for the next one and left as it was.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
save() {
    "$TMXPROBE" profile save --ini "$ini" Big LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=0 RightToLeft=1 \
        IncludeSubfolders=1 PartialUpdating=1 PartialFastMode=0 UnattendedSpecialWarnings=0 "$@" >/dev/null
}
# Logging with times in the run log.
"$TMXPROBE" setting set --ini "$ini" Main Logging 35
lastlog() { ls -t "$TALLOWMERE_HOME"/state/Logs/Big* | head -1; }

mkdir -p "$dir/L" "$dir/R"
# 1,000,000 bytes: five slices of 200,000.
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7 + i // 251) % 256 for i in range(1000000)))' \
    >"$dir/R/x.bin"
touch -d @1704103200 "$dir/R/x.bin"
save
de /RUNX=Big /S
[ $rc -eq 0 ] || fail "first run: exit $rc $(cat "$dir/err")"
cmp "$dir/R/x.bin" "$dir/L/x.bin" || fail "first copy differs"

# One slice changes on the right (the third: bytes 400,000 to 599,999).
python3 - "$dir/R/x.bin" <<'EOF'
import sys
with open(sys.argv[1], 'r+b') as f:
    f.seek(450000)
    f.write(b'changed in the third slice')
EOF
touch -d @1704103300 "$dir/R/x.bin"
printf 'fremd' >"$dir/L/x.bin.\$\$\$"
touch -d @1704103200 "$dir/L/x.bin.\$\$\$"
before=$(stat -c %i "$dir/L/x.bin")

tracer=()
if command -v strace >/dev/null; then tracer=(strace -f -qq -e trace=openat,rename,renameat,renameat2 -o "$dir/trace"); fi
set +e
"${tracer[@]}" "$TALLOWMERE_DE" /RUNX=Big /S "/INI=$ini" >"$dir/out" 2>"$dir/err"
rc=$?
set -e
[ $rc -eq 0 ] || fail "second run: exit $rc $(cat "$dir/err")"
log=$(lastlog)
cmp "$dir/R/x.bin" "$dir/L/x.bin" || fail "result differs from the source"
[ "$(stat -c %i "$dir/L/x.bin")" != "$before" ] || fail "the file was written in place"
[ "$(cat "$dir/L/x.bin.\$\$\$")" = fremd ] || fail "the taken name was written over"
[ ! -e "$dir/L/x.bin.\$\$\$\$" ] || fail "the working copy stayed behind"
grep -q "Arbeitskopie wird erstellt für $dir/L/x.bin" "$log" || fail "no working copy: $(cat "$log")"
grep -q " Abgeschlossen" "$log" || fail "working copy not completed: $(cat "$log")"
! grep -q "(no fast mode)" "$log" || fail "copied whole: $(cat "$log")"
# Four of five slices were not written: 800,000 bytes saved, 200,000 written.
grep -q "Durch partielles Kopieren gesparter Transferumfang: 781.3 kB" "$log" &&
    grep -q "Verbleibender tatsächlicher Transfer *: 195.3 kB" "$log" ||
    fail "saved and written bytes: $(grep -a "Transfer" "$log")"
if [ ${#tracer[@]} -gt 0 ]; then
    # Made and renamed through the held folder's descriptor, never by testing
    # a name first.
    grep -qE 'openat\([0-9]+, "x\.bin\.\$\$\$", O_RDWR\|O_CREAT\|O_EXCL.* = -1 EEXIST' "$dir/trace" ||
        fail "the taken name was not refused by the create: $(grep -a 'x.bin' "$dir/trace")"
    grep -qE 'openat\([0-9]+, "x\.bin\.\$\$\$\$", O_RDWR\|O_CREAT\|O_EXCL\|O_NOCTTY\|O_NONBLOCK\|O_NOFOLLOW\|O_CLOEXEC' \
        "$dir/trace" || fail "working copy not created exclusively: $(grep -a 'x.bin' "$dir/trace")"
    grep -qE 'rename(at2?)?\([0-9]+, "x\.bin\.\$\$\$\$", [0-9]+, "x\.bin"' "$dir/trace" ||
        fail "working copy not renamed through the folder: $(grep -a 'x.bin' "$dir/trace")"
fi
echo OK
