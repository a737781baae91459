#!/usr/bin/env bash
# A right side on ramfs, which keeps owners and groups but no access lists:
# a profile that copies all three copies the owners and groups, says once
# that the access lists stay behind, and a changed owner on the source is
# carried by the next run while the access lists never count as a change.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
[ "$(id -u)" = 0 ] || { echo "SKIP: mounting a file system needs root"; exit 77; }
command -v setfacl >/dev/null || { echo "SKIP: setfacl (Debian package acl) is not installed"; exit 77; }
mkdir "$dir/R"
mount -t ramfs ramfs "$dir/R" 2>"$dir/mount.err" ||
    { echo "SKIP: mounting ramfs is refused here: $(cat "$dir/mount.err")"; exit 77; }
trap 'umount "$dir/R" 2>/dev/null || true; rm -rf "$dir"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"
save SecurityFlags=127 SecurityOptions=32
chown nobody:nogroup "$dir/L/a.txt"
chown daemon "$dir/L/A/b.txt"
setfacl -m u:daemon:rw- "$dir/L/A/b.txt"
owners() {
    local rel
    for rel in a.txt A A/b.txt A/B A/B/c.txt; do stat -c "$rel %U:%G" "$1/$rel"; done
}

de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] || fail "run onto ramfs: $rc $(rep) $(cat "$dir/err")"
[ "$(owners "$dir/L")" = "$(owners "$dir/R")" ] ||
    fail "owners differ:"$'\n'"$(owners "$dir/L")"$'\n'"---"$'\n'"$(owners "$dir/R")"
log=$(ls -t "$TALLOWMERE_HOME/state/Logs"/*.log | head -n 1)
grep -qxF "Rechte Seite unterstützt Sicherheitseinstellungen: Ja"$'\r' "$log" || fail "right side line: $(cat "$log")"
grep -qxF "Linke Seite unterstützt Sicherheitseinstellungen:  Ja"$'\r' "$log" || fail "left side line"
[ "$(grep -c "^WARNUNG: Die rechte Seite (Dateisystem ramfs) speichert keine Zugriffsrechte;" "$log")" = 1 ] ||
    fail "one warning for the access lists: $(cat "$log")"
! grep -q "speichert keine Besitzer\|^WARNUNG: Die linke Seite\|Unable to set security\|FEHLER beim Schreiben der Sicherheit" "$log" ||
    fail "warnings: $(cat "$log")"

# The access list that ramfs cannot hold is no difference; an owner is.
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "Es gab nichts zu tun." ] || fail "unchanged tree: $rc $(rep)"
chown daemon:daemon "$dir/L/a.txt"
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" != "Es gab nichts zu tun." ] || fail "changed owner: $rc $(rep) $(cat "$dir/err")"
[ "$(stat -c %U:%G "$dir/R/a.txt")" = daemon:daemon ] || fail "owner not updated: $(stat -c %U:%G "$dir/R/a.txt")"
echo OK
