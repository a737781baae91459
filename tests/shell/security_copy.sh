#!/usr/bin/env bash
# A profile that copies owners, groups and access lists, run by the real
# TallowmereDE: the copies carry them, the run log says that both sides
# keep them, an unchanged tree leaves nothing to do, and a changed owner or
# access list on the source is carried by the next run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
[ "$(id -u)" = 0 ] || { echo "SKIP: giving files to other accounts needs root"; exit 77; }
command -v setfacl >/dev/null && command -v getfacl >/dev/null ||
    { echo "SKIP: setfacl and getfacl (Debian package acl) are not installed"; exit 77; }
touch "$dir/probe"
setfacl -m u:nobody:r "$dir/probe" 2>/dev/null ||
    { echo "SKIP: the file system of $dir ($(stat -f -c %T "$dir")) keeps no ACLs"; exit 77; }
rm "$dir/probe"
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"
# Copy and update owner, group and permissions (bit 6: the dialog was applied).
save SecurityFlags=127 SecurityOptions=32

# What ls and getfacl say of a path, without its name.
security() { stat -c '%U:%G %a' "$1"; getfacl -cp "$1"; }
same_trees() {
    local rel
    for rel in a.txt A A/b.txt A/B A/B/c.txt; do
        [ "$(security "$dir/L/$rel")" = "$(security "$dir/R/$rel")" ] ||
            fail "$1: security of $rel differs:"$'\n'"$(security "$dir/L/$rel")"$'\n'"---"$'\n'"$(security "$dir/R/$rel")"
    done
}
newest_log() { ls -t "$TALLOWMERE_HOME/state/Logs"/*.log | head -n 1; }

chown nobody:nogroup "$dir/L/a.txt"
setfacl -m u:daemon:rw-,g:daemon:r-- "$dir/L/a.txt"
setfacl -m u:nobody:rwx "$dir/L/A"
setfacl -d -m u:nobody:r-x "$dir/L/A"
chown daemon "$dir/L/A/b.txt"
setfacl -m g:nogroup:r-- "$dir/L/A/B/c.txt"

de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] || fail "first run: $rc $(rep) $(cat "$dir/err")"
same_trees "first run"
log=$(newest_log)
grep -qxF "Linke Seite unterstützt Sicherheitseinstellungen:  Ja"$'\r' "$log" || fail "left side line: $(cat "$log")"
grep -qxF "Rechte Seite unterstützt Sicherheitseinstellungen: Ja"$'\r' "$log" || fail "right side line"
grep -q "^Datenträgerbezeichnung linke Seite: " "$log" || fail "left label line"
! grep -q "WARNUNG\|Unable to set security" "$log" || fail "warnings in a run both sides can take: $(cat "$log")"

de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "Es gab nichts zu tun." ] || fail "unchanged tree: $rc $(rep)"

# A new owner, a new group entry and an entry less on the source: the next
# run carries them, and the one after has nothing to do.
chown daemon:daemon "$dir/L/a.txt"
setfacl -m g:nogroup:rw- "$dir/L/A/b.txt"
setfacl -x u:nobody "$dir/L/A"
de "/RUNX=Docs" /S
[ $rc -eq 0 ] || fail "run after the change: exit $rc $(cat "$dir/err")"
[ "$(rep)" != "Es gab nichts zu tun." ] || fail "changed security left nothing to do"
same_trees "run after the change"
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "Es gab nichts zu tun." ] || fail "after the update: $rc $(rep)"

# Copying without updating: a changed owner stays as it was copied.
save SecurityFlags=85
chown nobody "$dir/L/a.txt"
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "Es gab nichts zu tun." ] || fail "copy only: $rc $(rep)"
[ "$(stat -c %U "$dir/R/a.txt")" = daemon ] || fail "owner updated without the option"
echo OK
