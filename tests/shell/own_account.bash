# Sourced after scratch.bash by the checks that run profiles as an account
# they make themselves, as root: make_account NAME makes NAME, an account
# without a home (/nonexistent, as system accounts have), with its own
# group; $account_uid is its id. The account, its processes and its folder
# below /tmp go at the end together with $dir. The folders of TALLOWMERE_HOME
# are opened for passing (root keeps the accounts' private folders there),
# and the programs are run from copies the account can reach.
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root (useradd, processes of another account)"; exit 77; }
command -v useradd >/dev/null && command -v userdel >/dev/null || { echo "SKIP: useradd missing"; exit 77; }
account=""
account_uid=""
remove_account() {
    [ -n "$account" ] || return 0
    local pids
    pids=$(pgrep -u "$account_uid" || true)
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
    userdel "$account" 2>/dev/null || true
    rm -rf "/tmp/tallowmere-$account_uid"
}
trap '[ -z "$pid" ] || kill -KILL $pid 2>/dev/null || true; remove_account; rm -rf "$dir"' EXIT
make_account() {
    local name=$1 try
    if id "$name" >/dev/null 2>&1; then
        echo "SKIP: the account $name exists already"
        exit 77
    fi
    # Checks that run at the same time may hold the account files' lock.
    for try in 1 2 3 4 5 6 7 8 9 10; do
        useradd -M -d /nonexistent -s /usr/sbin/nologin -U "$name" 2>"$dir/useradd.err" && break
        [ $try -lt 10 ] || fail "useradd $name: $(cat "$dir/useradd.err")"
        sleep 1
    done
    account=$name
    account_uid=$(id -u "$name")
    # Left by an account of the same id before.
    rm -rf "/tmp/tallowmere-$account_uid"
}
chmod 711 "$dir" "$TALLOWMERE_HOME"
source "$(dirname "${BASH_SOURCE[0]}")/reachable_copies.bash"
reachable_copies "$dir/bin" "$TALLOWMERE_DE"
de_copy="$dir/bin/$(basename "$TALLOWMERE_DE")"
