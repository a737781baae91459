#!/usr/bin/env bash
# Root's profile keeps older versions of replaced files, in three forms:
# beside the file, in the versions folder at the top of the side, and in a
# versions folder below the file's own folder. Another account owns the
# folders R/u (and so R/u/d and R/u/d/Older). Just before the run renames
# the older versions (one of them already there, so the numbers rotate),
# the account swaps its folder on the way for a link to a folder of
# root's. Root's files there keep their names and contents, the account's
# files never land there, and every version the run keeps lies in the
# folders it had reached from the base.
source "$(dirname "${BASH_SOURCE[0]}")/link_swaps.bash"

save() {
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 RightToLeft=0 \
        IncludeSubfolders=1 UnattendedSpecialWarnings=0 KeepMultipleVersions=1 MaxVersions=3 "$@" >/dev/null
}
# prepare VERSIONS: R/u/d/victim (the account's, older than the left one)
# and its version 1 in the folder VERSIONS (below R).
prepare() {
    rm -rf "$dir/L" "$dir/R"
    mkdir -p "$dir/L/u/d" "$dir/R/u/d" "$dir/R/$1"
    printf 'neu' >"$dir/L/u/d/victim"
    printf 'alt' >"$dir/R/u/d/victim"
    printf 'älter' >"$dir/R/$1/victim.\$1\$"
    touch -d @1500000000 "$dir/R/u/d/victim" "$dir/R/$1/victim.\$1\$"
    chown -R "$account:" "$dir/R/u" "$dir/L/u"
}
outside_files victim 'victim.$1$'
before=$(outside_state)

# WHAT  SETTINGS  VERSIONS-FOLDER  SWAPPED  (below R, as the run reached it)
cases=(
    "beside|UseVersionsFolder=0|u/d|u/d"
    "versions folder|UseVersionsFolder=1 VersionsFolder=Older|Older|u/d"
    "subfolder|UseVersionsFolder=1 VersionsFolder=Older VersionsInOlderSubfolder=1|u/d/Older|u/d/Older"
)
for c in "${cases[@]}"; do
    IFS='|' read -r what settings versions swapped <<<"$c"
    # shellcheck disable=SC2086
    save $settings
    prepare "$versions"
    at_version() { to_link "$dir/R/$swapped"; }
    held_run version victim
    [ "$held" = "version " ] || fail "$what: the run never came to the version ($held): $(cat "$dir/err")"
    unchanged_outside "$what"
    # Where the folders went, the versions went with them.
    reached="$dir/R/$versions"
    [ "$swapped" = "$versions" ] && reached="$reached.moved"
    [ "$(cat "$reached/victim.\$1\$")" = alt ] && [ "$(cat "$reached/victim.\$2\$")" = älter ] ||
        fail "$what: versions in $reached: $(ls -la "$reached") $(cat "$(newest_log)")"
    back "$dir/R/$swapped"
done
echo OK
