#!/usr/bin/env bash
# Root's profile copies owners, groups and access lists into folders that
# another account owns. While the run goes on, that account replaces one of
# its destination folders by a link to a folder outside both sides (the
# swap happens when the run opens a chosen source file: the opening is held
# up until the swap is done, so that it falls between the listing and the
# entries below that folder).
# No owner, mode, access list, attribute or time reaches the files outside:
# updates of security and attributes name the file they could not reach and
# the run is not a plain success; a file copied meanwhile takes its security
# in the folder the run holds, where its data went.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
[ "$(id -u)" = 0 ] || { echo "SKIP: giving files to another account needs root"; exit 77; }
for tool in setfacl getfacl useradd userdel runuser python3; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
touch "$dir/probe"
setfacl -m u:nobody:r "$dir/probe" 2>/dev/null ||
    { echo "SKIP: the file system of $dir ($(stat -f -c %T "$dir")) keeps no ACLs"; exit 77; }
rm "$dir/probe"

account=tmxln$$
useradd --system --no-create-home --shell /usr/sbin/nologin "$account"
swapper=""
cleanup() {
    [ -z "$swapper" ] || kill -KILL "$swapper" 2>/dev/null || true
    userdel "$account" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
chmod 755 "$dir"

save() {
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 RightToLeft=0 \
        IncludeSubfolders=1 UnattendedSpecialWarnings=0 "$@" >/dev/null
}
"$TMXPROBE" setting set --ini "$ini" Main Logging 3
newest_log() { ls -t "$TALLOWMERE_HOME/state/Logs"/*.log | head -n 1; }
# Mode, owner, access list and modification time of every file outside.
outside_state() {
    (cd "$dir/outside" && find . -printf '%p %U:%G %m %T@\n' | sort && getfacl -Rcp . 2>/dev/null)
}
big() { head -c 2097152 /dev/urandom >"$1"; chown "$account:" "$1"; }
# swap_when_opened FILE: once the run opens FILE (held up meanwhile by a
# permission event), the account moves R/u/d aside (to R/u/d.moved) and puts
# a link to $dir/outside in its place.
swap_when_opened() {
    rm -f "$dir/marked"
    python3 - "$1" "$account" "$dir/R/u/d" "$dir/outside" "$dir/marked" <<'EOF' &
import ctypes, os, struct, subprocess, sys
path, account, folder, outside, ready = sys.argv[1:6]
libc = ctypes.CDLL(None, use_errno=True)
libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int, ctypes.c_char_p]
FAN_CLASS_CONTENT, FAN_CLOEXEC, FAN_MARK_ADD, FAN_OPEN_PERM, FAN_ALLOW = 0x04, 0x01, 0x01, 0x10000, 0x01
fan = libc.fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, os.O_RDONLY)
if fan < 0 or libc.fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM, -100, path.encode()) != 0:
    sys.exit(77)
open(ready, "w").close()
event = os.read(fan, 4096)
opened = struct.unpack("IBBHQii", event[:24])[5]
subprocess.run(["runuser", "-u", account, "--", "sh", "-c",
                'mv "$1" "$1.moved" && ln -s "$2" "$1"', "swap", folder, outside], check=True)
os.write(fan, struct.pack("iI", opened, FAN_ALLOW))
EOF
    swapper=$!
    for _ in $(seq 100); do
        [ -e "$dir/marked" ] && return
        kill -0 "$swapper" 2>/dev/null || { echo "SKIP: no permission events (fanotify) here"; exit 77; }
        sleep 0.1
    done
    fail "no permission event on $1"
}
swapped() {
    local rc=0
    # The run is over: a swapper that still waits never saw the opening.
    for _ in $(seq 50); do kill -0 "$swapper" 2>/dev/null && sleep 0.1; done
    kill -KILL "$swapper" 2>/dev/null || true
    wait "$swapper" || rc=$?
    swapper=""
    [ $rc -eq 0 ] && [ -L "$dir/R/u/d" ] || fail "$1: the folder was not swapped during the run ($rc)"
}
unswap() { rm "$dir/R/u/d" && mv "$dir/R/u/d.moved" "$dir/R/u/d"; }
# run_swapped WHAT FILE: a run of Docs during which R/u/d is swapped once the
# run opens FILE; nothing outside changed.
run_swapped() {
    swap_when_opened "$2"
    de "/RUNX=Docs" /S
    swapped "$1"
    [ "$(outside_state)" = "$before" ] || fail "$1 wrote below the link:"$'\n'"$(outside_state)"
}

mkdir -p "$dir/L/u/d/sub" "$dir/R" "$dir/outside/sub"
printf 'ihre' >"$dir/L/u/d/victim"
printf 'nur lesen' >"$dir/L/u/d/ro.txt"
printf 'darin' >"$dir/L/u/d/sub/f.txt"
chown -R "$account:" "$dir/L/u"
chmod 644 "$dir/L/u/d/victim" "$dir/L/u/d/ro.txt"
for f in victim ro.txt a2; do printf 'geheim' >"$dir/outside/$f"; done
chmod 600 "$dir/outside"/*
chmod 700 "$dir/outside/sub"
touch -d @1600000000 "$dir/outside"/*
# Copy and update owner, group and permissions.
save SecurityFlags=127 SecurityOptions=32
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] || fail "first run: $rc $(rep) $(cat "$dir/err")"
[ "$(stat -c %U "$dir/R/u/d")" = "$account" ] || fail "the account does not own R/u/d"
before=$(outside_state)

# Only security differs: the file's update comes after the new file in R/u,
# whose opening swaps R/u/d.
chmod 666 "$dir/L/u/d/victim"
setfacl -m "u:$account:rw-" "$dir/L/u/d/victim"
big "$dir/L/u/0.bin"
run_swapped "security update" "$dir/L/u/0.bin"
[ $rc -ne 0 ] || fail "security update: a plain success: $(rep)"
log=$(newest_log)
grep -qF "$dir/R/u/d/victim" "$log" || fail "security update: the file is not named: $(cat "$log")"
unswap

# A new file copied while the folder is swapped: its security goes with its
# data into the folder the run holds, not to the file of the same name
# outside.
big "$dir/L/u/d/a1"
big "$dir/L/u/d/a2"
setfacl -m "u:$account:rw-" "$dir/L/u/d/a2"
run_swapped "copy" "$dir/L/u/d/a2"
cmp "$dir/L/u/d/a2" "$dir/R/u/d.moved/a2" || fail "copy: a2 is not where its folder went"
[ "$(getfacl -cp "$dir/L/u/d/a2"; stat -c '%U %a' "$dir/L/u/d/a2")" = \
  "$(getfacl -cp "$dir/R/u/d.moved/a2"; stat -c '%U %a' "$dir/R/u/d.moved/a2")" ] ||
    fail "copy: a2 did not take its security: $(getfacl -cp "$dir/R/u/d.moved/a2")"
unswap

# Only the read-only attribute differs, of a file and of a folder, in a
# profile that compares attributes and copies no security.
save SecurityFlags=0 SecurityOptions=0 AttributeComparison=1
chmod 444 "$dir/L/u/d/ro.txt"
chmod 555 "$dir/L/u/d/sub"
big "$dir/L/u/1.bin"
run_swapped "attributes" "$dir/L/u/1.bin"
[ $rc -ne 0 ] || fail "attributes: a plain success: $(rep)"
log=$(newest_log)
grep -qF "$dir/R/u/d/ro.txt" "$log" && grep -qF "$dir/R/u/d/sub" "$log" ||
    fail "attributes: the unreachable file and folder are not named: $(cat "$log")"
echo OK
