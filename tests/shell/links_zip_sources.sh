#!/usr/bin/env bash
# Root's profile packs L into ZIP packages. Another account owns L/u and
# swaps one of its folders for a link to a folder of root's outside both
# sides just before the run comes to a file there: right before the file is
# packed, or after a big file (which the package reads only when it is
# closed) was packed and before the package is closed. Root's files never
# go into a package and the folder outside is unchanged; a file left for
# its folder is named in the log once, and the run does not report success:
# also when the profile waits for locked files, a left file is neither
# waited for nor copied another way.
source "$(dirname "${BASH_SOURCE[0]}")/link_swaps.bash"
export TMPDIR="$dir/tmp"
mkdir -m 700 "$TMPDIR"
# Big files, sparse, with a text at their start: larger than what a
# package reads at once.
size=$((65 * 1024 * 1024 + 1))
sparse() {
    printf '%s' "$2" >"$1"
    truncate -s $size "$1"
    touch -d @1600000000 "$1"
}
outside_files secret zz
sparse "$dir/outside/big" 'geheim big'
chmod 600 "$dir/outside/big"
chmod 700 "$dir/outside"
before=$(outside_state)

prepare() {
    rm -rf "$dir/L" "$dir/R" "$TMPDIR"/tallowmere-*
    mkdir -p "$dir/L/u/c" "$dir/L/u/d" "$dir/R"
    sparse "$dir/L/u/c/big" 'mein big'
    printf 'mein zz' >"$dir/L/u/c/zz"
    printf 'mein secret' >"$dir/L/u/d/secret"
    ln -s "$dir/outside" "$dir/L/u/x"
    chown -hR "$account:" "$dir/L/u"
}
# What every package below R and the temporary folder holds, member by
# member.
package_texts() {
    find "$dir/R" "$TMPDIR" -name '*.zip*' -type f -print0 | xargs -0r python3 -c '
import sys, zipfile
for p in sys.argv[1:]:
    try:
        z = zipfile.ZipFile(p)
    except zipfile.BadZipFile:
        print(p, "(no archive)", open(p, "rb").read(200))
        continue
    for n in z.namelist():
        print(p, n, z.read(n)[:20])'
}

# WHAT  HELD-BEFORE  SWAPPED  LEFT (-: none, the folder was held already)
# SETTINGS
cases=(
    "exchanged before the copy|secret|d|u/d/secret|"
    "moved aside for a link before the copy|secret|d-link|u/d/secret|"
    "swapped after a big file was packed|zz|c-link|-|"
    "exchanged, waiting for locked files|secret|d|u/d/secret|WaitForFileAccess=1 WaitMinutes=1"
)
for c in "${cases[@]}"; do
    IFS='|' read -r what name swap left settings <<<"$c"
    # shellcheck disable=SC2086
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 RightToLeft=0 \
        IncludeSubfolders=1 UnattendedSpecialWarnings=0 UseZipPackages=1 MaxSizeForPackage=100000000 \
        WaitForFileAccess=0 $settings >/dev/null
    prepare
    case $swap in
    d) at_copy() { as_account sh -c 'cd "$1" && mv d d.tmp && mv x d && mv d.tmp x' swap "$dir/L/u"; } ;;
    d-link) at_copy() { to_link "$dir/L/u/d"; } ;;
    c-link) at_copy() { to_link "$dir/L/u/c"; } ;;
    esac
    held_run copy "$name"
    [ "$held" = "copy " ] || fail "$what: the run never came to $name ($held): $(cat "$dir/err")"
    texts=$(package_texts)
    [ -n "$texts" ] || fail "$what: no package: $(cat "$dir/err") $(cat "$(newest_log)")"
    if grep -a geheim <<<"$texts"; then fail "$what: root's file went into a package:"$'\n'"$texts"; fi
    grep -aq "u/c/big b'mein big" <<<"$texts" || fail "$what: the big file is not packed:"$'\n'"$texts"
    unchanged_outside "$what"
    if [ "$left" = - ]; then
        # What follows in the folder comes from the folder held already.
        [ "$rc" = 0 ] || fail "$what: exit $rc: $(cat "$dir/err") $(cat "$(newest_log)")"
        grep -aq "u/c/zz b'mein zz" <<<"$texts" || fail "$what: zz is not packed:"$'\n'"$texts"
        continue
    fi
    [ "$rc" = 51 ] || fail "$what: exit $rc, not 51: $(cat "$dir/err") $(cat "$(newest_log)")"
    lines=$(grep -acF "Nicht kopiert, ein Ordner auf dem Pfad ist kein Ordner mehr (symbolischer Link?): $dir/L/$left" \
        "$(newest_log)" || true)
    [ "$lines" = 1 ] || fail "$what: $lines log lines for $left, not 1: $(cat "$(newest_log)")"
    # Not copied past the package either.
    if find "$dir/R" -path "*/$left" | grep -q .; then fail "$what: $left copied plainly: $(ls -laR "$dir/R")"; fi
done
echo OK
