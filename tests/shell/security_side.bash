# Sourced by the checks of a right side that keeps no owners and access
# lists: after mount_right has mounted such a file system on $dir/R (and
# set $fs_type and $label), a profile that copies security still copies the
# files, the run log says once that the right side cannot take the
# security, and no file reports a failed security write.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
[ "$(id -u)" = 0 ] || { echo "SKIP: mounting a file system needs root"; exit 77; }
command -v setfacl >/dev/null || { echo "SKIP: setfacl (Debian package acl) is not installed"; exit 77; }
mkdir "$dir/R"
mount_right
trap 'umount "$dir/R" 2>/dev/null || true; rm -rf "$dir"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"
save SecurityFlags=127 SecurityOptions=32
chown nobody "$dir/L/a.txt"
setfacl -m u:daemon:rw- "$dir/L/A/b.txt"

de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] || fail "run onto $fs_type: $rc $(rep) $(cat "$dir/err")"
cmp "$dir/L/A/B/c.txt" "$dir/R/A/B/c.txt" || fail "contents"
log=$(ls -t "$TALLOWMERE_HOME/state/Logs"/*.log | head -n 1)
grep -qxF "Datenträgerbezeichnung rechte Seite:               $label"$'\r' "$log" || fail "label line: $(cat "$log")"
grep -qxF "Linke Seite unterstützt Sicherheitseinstellungen:  Ja"$'\r' "$log" || fail "left side line"
grep -qxF "Rechte Seite unterstützt Sicherheitseinstellungen: Nein"$'\r' "$log" || fail "right side line"
[ "$(grep -c "^WARNUNG: Die rechte Seite (Dateisystem $fs_type) " "$log")" = 1 ] ||
    fail "one warning for the right side: $(cat "$log")"
! grep -q "^WARNUNG: Die linke Seite\|Unable to set security\|FEHLER beim Schreiben der Sicherheit" "$log" ||
    fail "warnings: $(cat "$log")"
echo OK
