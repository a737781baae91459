#!/usr/bin/env bash
# The bases of a stored profile run through the real TallowmereDE: bases that
# are one folder or lie one inside the other (through links and ".." too)
# are refused unless the masks leave the inner one out, letter case tells
# folders apart, a base that names no absolute folder is refused while
# "/LEFT=" may name one below the current folder, and a profile that cannot
# be loaded leaves its failure as the last result.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"
# A listing of both trees with contents: nothing may change in a refused run.
state() { (cd "$dir" && find L R -print0 | sort -z | xargs -0 -I{} sh -c '[ -d "{}" ] && echo "{}/" || echo "{}:$(cat "{}")"'); }

mkdir -p "$dir/L/inner" "$dir/R/sub"
printf 'drin' >"$dir/L/inner/i.txt"
printf 'unten' >"$dir/R/sub/s.txt"
printf 'oben' >"$dir/R/r.txt"
ln -s "$dir/L" "$dir/link"
inside='müssen unterschiedlich sein: der rechte Pfad liegt innerhalb des linken!'
around='müssen unterschiedlich sein: der linke Pfad liegt innerhalb des rechten!'
# left | right | the refusal
while IFS='|' read -r left right text <&3; do
    save LeftPath="$left" RightPath="$right"
    before=$(state)
    de "/RUNX=Docs" /S
    [ $rc -eq 51 ] || fail "$left $right: exit $rc $(rep)"
    [ "$(rep)" = "Die Pfadangaben für die linke und die rechte Seite $text" ] || fail "$left $right: $(rep)"
    [ "$(state)" = "$before" ] || fail "$left $right: the trees changed"
done 3<<EOF
$dir/L|$dir/L/inner|$inside
$dir/L|$dir/L/A/neu|$inside
$dir/R/sub|$dir/R|$around
$dir/L|$dir/link/inner|$inside
$dir/link/A|$dir/L|$around
$dir/L|$dir/R/../L/inner/|$inside
$dir/L|$dir/link|müssen unterschiedlich sein!
EOF

# Masks that leave the inner base out make the pair a run like any other.
rm "$dir/L/inner/i.txt"
save RightPath="$dir/L/inner" ExcludeMasks=inner
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] || fail "excluded inner base: $rc $(rep)"
[ "$(cat "$dir/L/inner/A/B/c.txt")" = drei ] && [ ! -e "$dir/L/inner/inner" ] || fail "excluded inner base: copies"
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "Es gab nichts zu tun." ] || fail "excluded inner base, again: $rc $(rep)"

# Letter case names another folder here.
mkdir -p "$dir/Data" "$dir/data"
printf 'gross' >"$dir/Data/g.txt"
save LeftPath="$dir/Data" RightPath="$dir/data" ExcludeMasks=
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(cat "$dir/data/g.txt")" = gross ] || fail "Data and data: $rc $(rep)"

# A base that names no absolute folder is never taken below the current one.
mkdir -p "$dir/cwd/rel"
cd "$dir/cwd"
while IFS='|' read -r left right side given <&3; do
    save LeftPath="$left" RightPath="$right"
    de "/RUNX=Docs" /S
    # An empty side asks for a path; a relative one says a full path is needed.
    if [ -z "$given" ]; then
        want="Bitte geben Sie einen Pfad für die $side Seite an"
    else
        want="Bitte geben Sie für die $side Seite einen vollständigen Pfad an, der mit \"/\" beginnt: $given"
    fi
    [ $rc -eq 51 ] && [ "$(rep)" = "$want" ] || fail "left \"$left\", right \"$right\": $rc $(rep)"
    [ "$(ls -A "$dir/cwd")" = rel ] || fail "left \"$left\", right \"$right\": made $(ls -A "$dir/cwd")"
done 3<<EOF
|$dir/R|linke
$dir/L||rechte
not specified|$dir/R|linke
rel|$dir/R|linke|rel
$dir/L|rel/R|rechte|rel/R
EOF
"$TMXPROBE" profile load --ini "$ini" Docs >"$dir/profile"
grep -qx "RightPath=rel/R" "$dir/profile" || fail "stored right path: $(grep Path= "$dir/profile")"

# "/LEFT=" and "/RIGHT=" below the current folder: taken there once, and the
# run log names the whole path.
save LeftPath="$dir/L" RightPath="$dir/R"
mkdir -p "$dir/cwd/L2" "$dir/cwd/R2"
printf 'anders' >"$dir/cwd/L2/x.txt"
de "/RUNX=Docs" /S /LEFT=L2 /RIGHT=./R2
[ $rc -eq 0 ] && [ "$(cat "$dir/cwd/R2/x.txt")" = anders ] || fail "relative /LEFT=: $rc $(rep)"
grep -rqxF "LINKS : $dir/cwd/L2"$'\r' "$TALLOWMERE_HOME/state/Logs" ||
    fail "the run log: $(grep -rh '^LINKS' "$TALLOWMERE_HOME/state/Logs")"
cd "$dir"

# A stored record that cannot be read: the failure is the last result.
save LeftPath="$dir/L" RightPath="$dir/R"
de "/RUNX=Docs" /S
record=$("$TMXPROBE" setting get --ini "$ini" Profiles opt_Docs)
"$TMXPROBE" setting set --ini "$ini" Profiles opt_Docs "${record:0:500}"
de "/RUNX=Docs" /S
[ $rc -eq 51 ] || fail "damaged record: exit $rc"
[ "$(rep)" = 'Das Profil "Docs" kann nicht geladen werden.' ] || fail "damaged record: $(rep)"
echo OK
