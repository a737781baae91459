#!/usr/bin/env bash
# Deleting into the Trash through the real TallowmereDE: an exact mirror with
# "Gelöschte Dateien in den Papierkorb" moves a right-only file whose name is
# not UTF-8 into the Trash of $XDG_DATA_HOME, with an entry whose path gives
# back the file's bytes, and reports no failure.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/trash.bash"

mirror_odd "$dir"
[ "$(cat "$dir/data/Trash/files/$odd")" = weg ] || fail "not in the Trash: $(ls "$dir/data/Trash/files")"
check_info "$dir/data/Trash" "$odd" "$(realpath "$dir/R")/$odd"
echo OK
