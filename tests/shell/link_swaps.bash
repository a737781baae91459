# Sourced by the checks in which another local account, which owns folders
# inside root's sides, swaps one of them for a link to a folder outside both
# sides while root's run is held before a chosen file step (TMX_TEST_HOLD,
# which only a program started with TALLOWMERE_HOME listens to): the swap
# falls between what the run checked and what it does, every time.
# Provides $account, the folder $dir/outside with root's files, its state,
# held_run and the swaps.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
[ "$(id -u)" = 0 ] || { echo "SKIP: giving folders to another account needs root"; exit 77; }
for tool in useradd userdel runuser sha256sum; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
account=tmxsw$$
useradd --system --no-create-home --shell /usr/sbin/nologin "$account"
run_pid=""
cleanup() {
    [ -z "$run_pid" ] || kill -KILL "$run_pid" 2>/dev/null || true
    [ -z "$pid" ] || kill -TERM "$pid" 2>/dev/null || true
    userdel "$account" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
chmod 755 "$dir"
mkdir "$dir/outside"
"$TMXPROBE" setting set --ini "$ini" Main Logging 3

# outside_files NAME...: root's files outside both sides, 0600, dated back.
outside_files() {
    local f
    for f in "$@"; do printf 'geheim %s' "$f" >"$dir/outside/$f"; done
    chmod 600 "$dir/outside"/*
    touch -d @1600000000 "$dir/outside"/*
}
# Names, owners, modes, sizes, times and contents of everything outside.
outside_state() {
    (cd "$dir/outside" && find . -printf '%p %U:%G %m %s %T@\n' | sort &&
        find . -type f -exec sha256sum {} + | sort)
}
as_account() { runuser -u "$account" -- "$@"; }
# to_link FOLDER: the account moves FOLDER aside (FOLDER.moved) and puts a
# link to the outside folder in its place; away FOLDER: only moves it
# aside; back FOLDER: undoes either.
to_link() { as_account sh -c 'mv "$1" "$1.moved" && ln -s "$2" "$1"' swap "$1" "$dir/outside"; }
link_again() { as_account ln -s "$dir/outside" "$1"; }
away() { as_account mv "$1" "$1.moved"; }
back() {
    if [ -L "$1" ]; then rm "$1"; fi
    if [ -e "$1.moved" ]; then mv "$1.moved" "$1"; fi
}
newest_log() { ls -t "$TALLOWMERE_HOME/state/Logs"/*.log | head -n 1; }

# held_run STEPS NAME: runs the profile $profile (Docs when unset) as root,
# held before each step
# of STEPS (comma-separated, in the order the run reaches them) for the file
# NAME; at each, the function at_<step> does its swap before the run is let
# go. A step the run never reaches is passed over. $rc: the exit code;
# $held: the steps that were reached.
held_run() {
    local steps=$1 name=$2 step list
    rm -rf "$dir/hold"
    mkdir "$dir/hold"
    TMX_TEST_HOLD=$steps TMX_TEST_HOLD_DIR="$dir/hold" TMX_TEST_HOLD_NAME=$name \
        timeout 280 "$TALLOWMERE_DE" "/RUNX=${profile:-Docs}" /S "/INI=$ini" >"$dir/out" 2>"$dir/err" &
    run_pid=$!
    IFS=, read -ra list <<<"$steps"
    for step in "${list[@]}"; do
        while [ ! -e "$dir/hold/$step.held" ] && kill -0 "$run_pid" 2>/dev/null; do sleep 0.05; done
        [ -e "$dir/hold/$step.held" ] || break
        "at_$step"
        touch "$dir/hold/$step.go"
    done
    rc=0
    wait "$run_pid" || rc=$?
    run_pid=""
    held=$(cd "$dir/hold" && for f in *.held; do [ ! -e "$f" ] || printf '%s ' "${f%.held}"; done)
}
# unchanged_outside WHAT: nothing outside both sides changed.
unchanged_outside() {
    local now
    now=$(outside_state)
    [ "$now" = "$before" ] || fail "$1: the folder outside changed:"$'\n'"$now"$'\n'"(was)"$'\n'"$before"
}
