#!/usr/bin/env bash
# Root's profile copies L to R; another account owns L/u and with it the
# folder L/u/d whose files the run copies. While the run copies, the account
# puts a link to a folder of root's (0700, with 0600 files of the very sizes
# of its own) in the place of L/u/d: once at the hold before a copy, for
# each way a local copy reads its source, and then as a plain race that
# exchanges the folder and the link over and over. No copy the run makes
# ever holds root's data, the folder outside stays as it was, and a run that
# left a file behind for it does not report success.
source "$(dirname "${BASH_SOURCE[0]}")/link_swaps.bash"
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
command -v unzip >/dev/null || { echo "SKIP: unzip is not installed"; exit 77; }
touch "$dir/probe"
setfacl -m u:nobody:r "$dir/probe" 2>/dev/null ||
    { echo "SKIP: the file system of $dir ($(stat -f -c %T "$dir")) keeps no ACLs"; exit 77; }
rm "$dir/probe"

left_line="Nicht kopiert, ein Ordner auf dem Pfad ist kein Ordner mehr (symbolischer Link?): "
# files COUNT: COUNT files f000.. in L/u/d (the account's, "konto fNNN")
# and as many of root's outside ("geheim fNNN" and padding: the same sizes).
files() {
    local i n
    rm -rf "$dir/L" "$dir/R" "$dir/outside"/f*
    mkdir -p "$dir/L/u/d" "$dir/L/a" "$dir/R"
    # Root's own file, copied before anything of L/u: the hold before it
    # comes before the run has reached L/u/d in any way.
    printf 'eigen' >"$dir/L/a/x"
    for i in $(seq 0 $(($1 - 1))); do
        n=$(printf 'f%03d' "$i")
        head -c $((200 + i * 13)) /dev/zero | tr '\0' k | sed "s/^/konto $n /" >"$dir/L/u/d/$n"
        head -c $((200 + i * 13)) /dev/zero | tr '\0' g | sed "s/^/geheim $n /" >"$dir/outside/$n"
    done
    chmod 600 "$dir/outside"/f*
    chmod 700 "$dir/outside"
    chown -R "$account:" "$dir/L/u"
}
# leaked: the names of copies in R that hold root's data (members of
# compressed copies unpacked; an encrypted copy of a file the run had to
# leave must not be there at all).
leaked() {
    local f
    while IFS= read -r -d '' f; do
        case $f in
        *.zip) unzip -p -P "" "$f" 2>/dev/null | grep -q geheim && echo "$f" ;;
        *crypt) n=${f##*/}; n=${n%%.*}; [ -e "$dir/kept/$n" ] || echo "$f (encrypted, left on the source)" ;;
        *) grep -q geheim "$f" && echo "$f" ;;
        esac
    done < <(find "$dir/R" -path "$dir/R/a" -prune -o -type f -print0)
    true
}
# judge WHAT: after a run, nothing of root's leaked and nothing outside
# changed; a file not copied makes the run not a plain success, named in
# the log.
judge() {
    local what=$1 missing=0 f n log
    log=$(newest_log)
    unchanged_outside "$what"
    f=$(leaked)
    [ -z "$f" ] || fail "$what: copies hold root's data: $f"$'\n'"$(cat "$log")"
    for f in "$dir/L/u/d"/f*; do
        n=${f##*/}
        compgen -G "$dir/R/u/d/$n*" >/dev/null || missing=$((missing + 1))
    done
    [ "$what" = "${what#race}" ] && [ $missing -eq 0 ] && fail "$what: no file was left: $(cat "$log")"
    if [ $missing -gt 0 ]; then
        [ $rc -ne 0 ] || fail "$what: $missing files left, yet the run reports success: $(rep)"
        grep -qF "$left_line" "$log" || fail "$what: no line for the files left: $(cat "$log")"
    fi
    echo "$what: exit $rc, $missing of $(ls "$dir/L/u/d" | wc -l) left, $(rep)"
}
before_state() { before=$(outside_state); }

# (a) At the hold before the copy of L/a/x, before the run reaches L/u/d,
# the account swaps L/u/d for a link to outside: every way of reading the
# source meets it.
# WHAT | SETTINGS
rows=(
    "owners and rights|SecurityFlags=127 SecurityOptions=32"
    "plain copy|"
    "the system's copy function|UseWindowsCopyFunction=1"
    "compressed|CompressIndividually=1"
    "encrypted|EncryptionMethod=2 EncryptionPassword=geheim12"
)
# save SETTINGS...: the profile Docs from L to R with SETTINGS, every other
# setting of the rows back at its default.
save() {
    "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 RightToLeft=0 \
        IncludeSubfolders=1 UnattendedSpecialWarnings=0 SecurityFlags=0 SecurityOptions=0 \
        UseWindowsCopyFunction=0 CompressIndividually=0 EncryptionMethod=0 EncryptionPassword= "$@" >/dev/null
}
for row in "${rows[@]}"; do
    IFS='|' read -r what settings <<<"$row"
    # shellcheck disable=SC2086
    save $settings
    files 40
    before_state
    rm -rf "$dir/kept"; mkdir "$dir/kept"
    at_copy() {
        # What was copied before the swap is the account's own.
        for f in "$dir/R/u/d"/f*; do [ -e "$f" ] && n=${f##*/} && touch "$dir/kept/${n%%.*}"; done
        to_link "$dir/L/u/d"
    }
    held_run copy x
    [ "$held" = "copy " ] || fail "$what: the run never came to x ($held): $(cat "$dir/err")"
    back "$dir/L/u/d"
    judge "$what"
done

# (b) The copy with owners as a plain race: from the first copy on, the
# account exchanges L/u/d with a link to outside (one rename each time)
# as fast as it can, while the run copies its 200 files.
cat >"$dir/swapper.py" <<'EOF'
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
folder, stop = sys.argv[1], sys.argv[2]
os.chdir(folder)
while not os.path.exists(stop):
    libc.renameat2(-100, b"d", -100, b"x", 2)
EOF
chmod 644 "$dir/swapper.py"
save SecurityFlags=127 SecurityOptions=32
for round in 1 2 3; do
    files 200
    as_account ln -s "$dir/outside" "$dir/L/u/x"
    before_state
    rm -rf "$dir/kept" "$dir/stop"; mkdir "$dir/kept"
    at_copy() { as_account python3 "$dir/swapper.py" "$dir/L/u" "$dir/stop" & swapper=$!; }
    held_run copy x
    touch "$dir/stop"
    wait "$swapper" || true
    # The folder back under its name, the link gone.
    if [ -L "$dir/L/u/d" ]; then mv -T "$dir/L/u/x" "$dir/L/u/tmp" && mv -T "$dir/L/u/d" "$dir/L/u/x" && mv -T "$dir/L/u/tmp" "$dir/L/u/d"; fi
    rm "$dir/L/u/x"
    [ "$held" = "copy " ] || fail "race $round: the run never came to x ($held): $(cat "$dir/err")"
    judge "race $round"
done
echo OK
