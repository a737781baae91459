# The stored profile "Docs" of the end-to-end runs, sourced by them: three
# files in two levels below $dir/L, mirrored (with deletions allowed) into
# $dir/R, stored in the INI file $ini with one run log per run.
# save FIELD=VALUE...: stores Docs again with these fields changed.
save() {
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 RightToLeft=0 \
        IncludeSubfolders=1 ExactMirror=1 MayDeleteFiles=1 "$@" >/dev/null
}

mkdir -p "$dir/L/A/B" "$dir/R"
printf 'eins' >"$dir/L/a.txt"
printf 'zwei' >"$dir/L/A/b.txt"
printf 'drei' >"$dir/L/A/B/c.txt"
touch -d @1704103200 "$dir/L/a.txt"
save UnattendedSpecialWarnings=0
"$TMXPROBE" setting set --ini "$ini" Main Logging 3
