#!/usr/bin/env bash
# Root's profile packs L, with a private folder of root's in it, into ZIP
# packages. Every package, wherever it is built (the private temporary
# folder, or in place at the top of R) and wherever it lands, is readable by
# root only, while the run works and after it. A package name another
# account put at the top of R beforehand keeps neither its mode nor its
# owner, even when the account changes the mode again during the run. And a
# link put where the hand-over folder for the receiving service belongs is
# not followed: nothing lands outside R.
source "$(dirname "${BASH_SOURCE[0]}")/link_swaps.bash"
export TMPDIR="$dir/tmp"
mkdir -m 700 "$TMPDIR"
outside_files keep
before=$(outside_state)

prepare() {
    rm -rf "$dir/L" "$dir/R" "$TMPDIR"/tallowmere-*
    mkdir -p "$dir/L/private" "$dir/L/pub" "$dir/R"
    printf 'geheim privat' >"$dir/L/private/p"
    chmod 700 "$dir/L/private"
    chmod 600 "$dir/L/private/p"
    printf 'a' >"$dir/L/pub/a"
    printf 'b' >"$dir/L/pub/b"
}
# private_zips WHAT FOLDER: every ZIP file (and temporary) below FOLDER is
# root's and 0600; there is at least one.
private_zips() {
    local found
    found=$(find "$2" -name '*.zip*' -printf '%p %U %m\n')
    [ -n "$found" ] || fail "$1: no package below $2: $(ls -laR "$2") $(cat "$dir/err")"
    if grep -v ' 0 600$' <<<"$found"; then
        fail "$1: packages that others may read below $2:"$'\n'"$found"
    fi
}

# WHAT  SETTINGS  WHERE-A-PACKAGE-STANDS-DURING-THE-RUN
cases=(
    "via the temporary folder||tmp"
    "built in place|ZipDirectlyToDestination=1|R"
    "no time stamp, name planted|ZipWithoutTimestamp=1|R"
    "for the receiving service|ZipViaRemoteService=1|tmp"
)
for c in "${cases[@]}"; do
    IFS='|' read -r what settings during <<<"$c"
    # shellcheck disable=SC2086
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 RightToLeft=0 \
        IncludeSubfolders=1 UnattendedSpecialWarnings=0 UseZipPackages=1 ZipDirectlyToDestination=0 \
        ZipWithoutTimestamp=0 ZipViaRemoteService=0 $settings >/dev/null
    prepare
    planted=""
    if [[ $settings == *ZipWithoutTimestamp=1* ]]; then
        # The account's own archive under the name the run will use, open
        # to everyone.
        planted="$dir/R/Backup.zip"
        python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").writestr("fremd", "fremd")' "$planted"
        chown "$account:" "$planted"
        chmod 666 "$planted"
    fi
    at_copy() {
        # The package is open now: it is private already; an account that
        # owned the name cannot open it up again.
        if [ -n "$planted" ]; then as_account chmod 666 "$planted" 2>/dev/null || true; fi
        private_zips "$what (during the run)" "$([ "$during" = tmp ] && echo "$TMPDIR" || echo "$dir/R")"
    }
    held_run copy b
    [ "$held" = "copy " ] || fail "$what: the run never came to b ($held): $(cat "$dir/err")"
    [ "$rc" = 0 ] || fail "$what: exit $rc: $(cat "$dir/err") $(cat "$(newest_log)")"
    private_zips "$what" "$dir/R"
    package=$(find "$dir/R" -name '*.zip')
    unzip -p "$package" '*private/p' | grep -q 'geheim privat' ||
        fail "$what: the private file is not in the package: $(unzip -l "$package")"
done

# The hand-over folder for the receiving service is a link to a folder
# outside R, whether packages are copied there or built there: no package
# goes there, and the run says it is incomplete.
for direct in 0 1; do
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 RightToLeft=0 \
        IncludeSubfolders=1 UnattendedSpecialWarnings=0 UseZipPackages=1 ZipDirectlyToDestination=$direct \
        ZipWithoutTimestamp=0 ZipViaRemoteService=1 >/dev/null
    prepare
    ln -s "$dir/outside" "$dir/R/Incoming Brindlewick Packages"
    at_copy() { :; }
    held_run copy b
    unchanged_outside "hand-over folder a link ($direct)"
    [ "$rc" != 0 ] || fail "hand-over folder a link ($direct): the run reported success: $(cat "$(newest_log)")"
done
echo OK
