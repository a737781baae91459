#!/usr/bin/env bash
# Root runs a profile that names another account from its terminal: the
# account's process, and the command before the run it starts, are in a
# session of their own without a controlling terminal, and none of their
# descriptors leads to root's terminal (which is also root's standard
# error). No input pushed with TIOCSTI reaches root's terminal, where root's
# shell would run it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
source "$(dirname "${BASH_SOURCE[0]}")/own_account.bash"
here=$(dirname "${BASH_SOURCE[0]}")
python=/usr/bin/python3
[ -x "$python" ] || { echo "SKIP: $python missing"; exit 77; }
make_account tmxsitzung
cp "$here/session_probe.py" "$dir/bin/"
chmod 755 "$dir/bin/session_probe.py"
source "$here/three_files.bash"
chmod -R go+rX "$dir/L"
mkdir "$dir/probe"
chown "$account:" "$dir/R" "$dir/probe"
save RunAsOtherUser=1 RunAsUser="$account" ExecuteBefore="$python $dir/bin/session_probe.py $dir/probe/report"

"$python" "$here/pty_run.py" "$dir/root" "$de_copy" "/RUNX=Docs" /S "/INI=$ini" >"$dir/out" 2>&1 ||
    fail "pty_run: $(cat "$dir/out")"
value() { sed -n "s/^$1 //p" "$2"; }
[ -s "$dir/probe/report" ] || fail "the command before the run did not report: $(rep) $(cat "$dir/out")"
[ "$(value exit "$dir/root")" = 0 ] && cmp -s "$dir/L/a.txt" "$dir/R/a.txt" ||
    fail "run: $(cat "$dir/root") $(rep) $(cat "$dir/out")"
tty=$(value tty "$dir/root")
report=$(cat "$dir/probe/report")
[ "$(value sid "$dir/probe/report")" != "$(value sid "$dir/root")" ] || fail "in root's session: $report"
[ "$(value tty_nr "$dir/probe/report")" = 0 ] || fail "with a controlling terminal: $report"
for fd in 0 1 2; do
    target=$(value "fd$fd" "$dir/probe/report")
    [ "$target" != "$tty" ] && [[ "$target" != /dev/pts/* ]] && [[ "$target" != /dev/tty* ]] ||
        fail "descriptor $fd on a terminal: $report"
done
[ "$(value devtty "$dir/probe/report")" != open ] || fail "/dev/tty opens: $report"

if [ "$(cat /proc/sys/dev/tty/legacy_tiocsti 2>/dev/null || echo 1)" = 0 ]; then
    echo "TIOCSTI not tried: the kernel refuses it to every account (dev.tty.legacy_tiocsti = 0)"
else
    for key in tiocsti0 tiocsti1 tiocsti2 tiocsti_tty; do
        [ "$(value $key "$dir/probe/report")" != ok ] || fail "$key pushed input: $report"
    done
    [ "$(value pending "$dir/root")" = "b''" ] || fail "input arrived in root's terminal: $(cat "$dir/root")"
fi
echo OK
