#!/usr/bin/env bash
# A "/S" run of a profile that verifies both sides after the run writes the
# verification report at the end of its run log, framed by dash lines, after
# the run itself has closed the log.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"
save UnattendedSpecialWarnings=0 VerifyResults=1
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] || fail "run: exit $rc, $(rep) $(cat "$dir/err")"
log=$(ls "$TALLOWMERE_HOME/state/Logs"/*.log | head -1)
tr -d '\r' <"$log" >"$dir/log"
dashes=$(printf -- '-%.0s' $(seq 66))
# The report's own block: an empty line, the dashes, the report, the
# dashes, an empty line, after everything of the run.
/usr/bin/python3 - "$dir/log" "$dashes" <<'PY' || fail "run log: $(cat "$dir/log")"
import sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
dashes = sys.argv[2]
at = lines.index("Verifikations-Ergebnisse für Profil Docs")
assert lines[at - 1] == dashes and lines[at - 2] == "", lines[at - 3:at + 1]
end = lines.index(dashes, at)
assert lines[end + 1] == "", lines[end:end + 2]
assert all(l == "" for l in lines[end + 1:]), lines[end:]
assert any(l.startswith("Zusammenfassung: 3 kopiert") for l in lines[:at])
assert "Dateien, die nur auf der linken Seite existieren:    0" in lines[at:end]
PY
echo OK
