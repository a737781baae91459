#!/usr/bin/env bash
# A folder the copy makes on the right takes its times and mode from the
# left folder as the run reaches it from the base. Another account owns
# L/u; while root's run is held before the file L/u/a, it swaps its folder
# L/u/d (with its own file f) for a link to root's folder outside (0700,
# with root's f). When the run then makes R/u/d, it takes nothing from what
# the link leads to: R/u/d does not get the link's mode, root's f never
# arrives in R, the folder outside stays as it was, and the run does not
# end as a plain success.
source "$(dirname "${BASH_SOURCE[0]}")/link_swaps.bash"
outside_files f
chmod 700 "$dir/outside"
before=$(outside_state)

"$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 RightToLeft=0 \
    IncludeSubfolders=1 UnattendedSpecialWarnings=0 >/dev/null
mkdir -p "$dir/L/u/d" "$dir/R"
printf 'erst' >"$dir/L/u/a"
printf 'mein f' >"$dir/L/u/d/f"
chmod 750 "$dir/L/u/d"
chown -R "$account:" "$dir/L/u"

at_copy() { to_link "$dir/L/u/d"; }
held_run copy a
[ "$held" = "copy " ] || fail "the run never came to L/u/a ($held): $(cat "$dir/err")"
unchanged_outside "new folder"
[ -d "$dir/R/u/d" ] && [ ! -L "$dir/R/u/d" ] || fail "R/u/d was not made: $(ls -la "$dir/R/u")"
mode=$(stat -c %a "$dir/R/u/d")
[ "$mode" != 777 ] || fail "R/u/d took the mode of the link: $mode"
[ $rc -ne 0 ] || fail "the run reported a plain success: $(rep) $(cat "$(newest_log)")"
grep -q "ein Ordner auf dem Pfad ist kein Ordner mehr (symbolischer Link?): $dir/L/u/d" "$(newest_log)" ||
    fail "the log does not name the folder left: $(cat "$(newest_log)")"
# The file below the folder is read through the folders the run holds too.
found=$(grep -rl geheim "$dir/R" || true)
[ -z "$found" ] || fail "root's file arrived in R: $found"
echo OK
