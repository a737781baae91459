#!/usr/bin/env bash
# A profile of an account without a home, run by root, while another account
# has taken that account's folder name below /tmp first (a folder of its
# own, then a link to one): root gives the account's process a private
# folder where no other account can make a name, and the run succeeds. The
# settings a killed worker left there (the profile's stored values, open to
# the account alone) are gone after the account's next run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
source "$(dirname "${BASH_SOURCE[0]}")/own_account.bash"
make_account tmxohneheim
source "$(dirname "${BASH_SOURCE[0]}")/account_docs.bash"
run() {
    set +e
    timeout 120 "$de_copy" "/RUNX=$1" /S "/INI=$ini" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
}
planted="/tmp/tallowmere-$account_uid"
folders="$TALLOWMERE_HOME/accounts"
mkdir -p "$dir/elsewhere"
chown nobody: "$dir/elsewhere"

for kind in folder link; do
    rm -rf "$planted" "$dir/R"/*
    if [ $kind = folder ]; then
        mkdir -m 700 "$planted"
        chown nobody: "$planted"
    else
        ln -s "$dir/elsewhere" "$planted"
        chown -h nobody: "$planted"
    fi
    run Docs
    [ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] || fail "planted $kind: exit $rc, rep_Docs $(rep) $(cat "$dir/err")"
    cmp -s "$dir/L/A/B/c.txt" "$dir/R/A/B/c.txt" || fail "planted $kind: not copied"
    [ -z "$(ls -A "$dir/elsewhere")" ] || fail "planted $kind: written through: $(ls -A "$dir/elsewhere")"
done
[ "$(stat -c '%U %a' "$folders")" = "root 711" ] || fail "$folders: $(stat -c '%U %a' "$folders")"
[ "$(stat -c '%U %a' "$folders/$account_uid")" = "$account 700" ] ||
    fail "$folders/$account_uid: $(stat -c '%U %a' "$folders/$account_uid")"

# A worker killed while its command before the run waits leaves its
# settings behind; they are the account's alone, and go at its next run.
"$TMXPROBE" profile save --ini "$ini" Lang LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 RightToLeft=0 \
    RunAsOtherUser=1 RunAsUser="$account" ExecuteBefore="sleep 60" >/dev/null
"$de_copy" "/RUNX=Lang" /S "/INI=$ini" >"$dir/out" 2>"$dir/err" &
pid=$!
left=""
for _ in $(seq 1 600); do
    left=$(ls -d "$folders/$account_uid"/*/account-run-*/Einstellungen.ini 2>/dev/null || true)
    if [ -n "$left" ] && pgrep -u "$account_uid" -x sleep >/dev/null; then break; fi
    sleep 0.1
done
[ -n "$left" ] || fail "no settings of the worker: $(cat "$dir/err")"
[ "$(stat -c '%U %a' "$left")" = "$account 600" ] || fail "settings file: $(stat -c '%U %a' "$left")"
[ "$(stat -c '%U %a' "$(dirname "$left")")" = "$account 700" ] || fail "settings folder"
worker=$(pgrep -u "$account_uid" -f -- '/ACCOUNTRUN')
kill -KILL $worker $(pgrep -u "$account_uid" -x sleep)
set +e
wait $pid
set -e
pid=""
[ -e "$left" ] || fail "the killed worker left nothing to test with"
rm -rf "$dir/R"/*
run Docs
[ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] || fail "after the kill: exit $rc, rep_Docs $(rep) $(cat "$dir/err")"
[ ! -e "$(dirname "$left")" ] || fail "the killed worker's settings are still there: $left"
echo OK
