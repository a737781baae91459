#!/usr/bin/env bash
# Settings that another account may change are not used, through the real
# TallowmereDE run as root: a foreign or world-writable INI file, one reached
# through a symbolic link, one below a folder others may write, a key store
# in a folder open to others; the command before the run must not run from
# them. Settings of our own run, and their rewrite keeps mode and owner.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
if [ "$(id -u)" != 0 ]; then
    echo "SKIP: needs root to give files to another account"
    exit 77
fi
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"
save ExecuteBefore="touch $dir/ran"
chmod 600 "$ini"

# refused FILE WHAT CULPRIT: a start on /INI=FILE ends with exit 1 before the
# command, naming the settings and the file or folder at fault with its fix.
refused() {
    local before
    before=$(stat -c '%a %U %Y %s' "$(readlink -f "$1")")
    rm -f "$dir/ran"
    set +e
    "$TALLOWMERE_DE" "/RUNX=Docs" /S "/INI=$1" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
    [ $rc -eq 1 ] || fail "$2: exit $rc $(cat "$dir/err")"
    [ ! -e "$dir/ran" ] || fail "$2: the command before the run ran"
    grep -qF "Die Einstellungen in $1 werden nicht verwendet: $3 " "$dir/err" || fail "$2: $(cat "$dir/err")"
    grep -qF "Abhilfe: " "$dir/err" || fail "$2: no fix in $(cat "$dir/err")"
    [ "$(stat -c '%a %U %Y %s' "$(readlink -f "$1")")" = "$before" ] || fail "$2: the file was rewritten"
}
runs() {
    rm -f "$dir/ran"
    set +e
    "$TALLOWMERE_DE" "/RUNX=Docs" /S "/INI=$1" >"$dir/out" 2>"$dir/err"
    rc=$?
    set -e
    [ $rc -eq 0 ] && [ -e "$dir/ran" ] || fail "$2: exit $rc $(cat "$dir/err")"
}

# A file of another account, open to everybody.
chown nobody "$ini"
chmod 666 "$ini"
refused "$ini" "foreign 666" "$ini"
grep -qF "gehört dem Konto nobody und ist für andere beschreibbar" "$dir/err" || fail "reason: $(cat "$dir/err")"
grep -qF "chmod go-w '$ini'" "$dir/err" || fail "fix: $(cat "$dir/err")"
chmod 600 "$ini"
refused "$ini" "foreign 600" "$ini"
chown root "$ini"
chmod 620 "$ini"
refused "$ini" "group-writable" "$ini"
chmod 600 "$ini"
runs "$ini" "own 600"

# A rewrite (the write test, the result) neither widens nor narrows the
# mode and keeps owner and group.
chgrp nogroup "$ini"
chmod 640 "$ini"
runs "$ini" "own 640"
[ "$(stat -c '%a %U %G' "$ini")" = "640 root nogroup" ] || fail "after the rewrite: $(stat -c '%a %U %G' "$ini")"
[ "$(rep)" = "Es gab nichts zu tun." ] || fail "rep_Docs: $(rep)"
chgrp root "$ini"
chmod 600 "$ini"

# A symbolic link is followed; its target and the folders on the way to it
# decide, the folder that holds the link too.
mkdir -m 700 "$dir/t"
cp -p "$ini" "$dir/t/target.ini"
ln -s "$dir/t/target.ini" "$dir/link.ini"
runs "$dir/link.ini" "link to own file"
[ -L "$dir/link.ini" ] || fail "the rewrite replaced the link"
chmod 666 "$dir/t/target.ini"
refused "$dir/link.ini" "link to 666" "$dir/t/target.ini"
chmod 600 "$dir/t/target.ini"
chmod 777 "$dir/t"
refused "$dir/link.ini" "target below an open folder" "$dir/t"
chmod 700 "$dir/t"
mkdir -m 777 "$dir/open"
ln -s "$dir/t/target.ini" "$dir/open/link.ini"
refused "$dir/open/link.ini" "link in an open folder" "$dir/open"
ln -s ../t "$dir/open/t"
refused "$dir/t/../open/t/target.ini" "an open folder on the way" "$dir/open"

# Folders above the file: open to others is refused, sticky as /tmp only
# for an entry of our own.
mkdir -m 700 "$dir/a" "$dir/a/b"
cp -p "$ini" "$dir/a/b/s.ini"
chmod 770 "$dir/a"
refused "$dir/a/b/s.ini" "group-writable folder above" "$dir/a"
chown nobody "$dir/a"
chmod 700 "$dir/a"
refused "$dir/a/b/s.ini" "folder of another account above" "$dir/a"
chown root "$dir/a"
chmod 1777 "$dir/a"
runs "$dir/a/b/s.ini" "sticky folder above, own entries"
chown nobody "$dir/a/b"
refused "$dir/a/b/s.ini" "sticky folder above, foreign entry" "$dir/a/b"

# The key store is settings too, read at every start whatever the store.
mkdir -p "$TALLOWMERE_HOME/config"
chmod 777 "$TALLOWMERE_HOME/config"
rm -f "$dir/ran"
set +e
"$TALLOWMERE_DE" "/RUNX=Docs" /S "/INI=$ini" >"$dir/out" 2>"$dir/err"
rc=$?
set -e
[ $rc -eq 1 ] && [ ! -e "$dir/ran" ] || fail "open key-store folder: exit $rc $(cat "$dir/err")"
grep -qF "Die Einstellungen in $TALLOWMERE_HOME/config/registry.dat werden nicht verwendet: $TALLOWMERE_HOME/config " \
    "$dir/err" || fail "open key-store folder: $(cat "$dir/err")"
chmod 700 "$TALLOWMERE_HOME/config"
runs "$ini" "own key store"
echo OK
