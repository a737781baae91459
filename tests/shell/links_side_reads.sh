#!/usr/bin/env bash
# What a run reads of a side besides the file it copies: the contents it
# compares, the times and attributes it carries over, the Mac streams it
# packs into an AppleDouble companion. Another account owns L/u and R/u;
# just before the run reads, it swaps its folder L/u/d for a link to a
# folder of root's. Nothing of root's files (bytes, streams, times) reaches
# the account's folders, a comparison never tells it whether its guess
# equals root's file, the folder outside stays as it was, and the run that
# left the file does not end as a plain success.
source "$(dirname "${BASH_SOURCE[0]}")/link_swaps.bash"
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
outside_files f g h
# Root's g holds what the account's g holds, and a Finder information
# stream of its own: a copy of g through the link brings root's bytes only
# in the companion.
printf 'offen g!' >"$dir/outside/g"
python3 - "$dir/outside/g" <<'EOF'
import os, sys
info = b'AFP\0\0\0\1\0' + bytes(8) + b'geheim Finder-Information'.ljust(32, b'\0') + bytes(12) + b'\0'
os.setxattr(sys.argv[1], 'user.DosStream.AFP_AfpInfo:$DATA', info)
EOF
# f and g have the times of the account's files; h keeps a time of its own.
touch -d @1500000000 "$dir/outside/f" "$dir/outside/g"
before=$(outside_state)

# prepare KIND: the account's L/u/d and R/u/d as the kind needs them.
prepare() {
    rm -rf "$dir/L" "$dir/R"
    mkdir -p "$dir/L/u/d" "$dir/R/u/d"
    case $1 in
    compare-*)
        # Same size and time on both sides: only the bytes decide. The
        # account's right file is root's content (a right guess) or not.
        printf 'offen f!' >"$dir/L/u/d/f"
        if [ "$1" = compare-guessed ]; then printf 'geheim f' >"$dir/R/u/d/f"; else printf 'anders f' >"$dir/R/u/d/f"; fi
        touch -d @1500000000 "$dir/L/u/d/f" "$dir/R/u/d/f" ;;
    attributes)
        # A first run copies the file; then only its attributes differ.
        printf 'offen h!' >"$dir/L/u/d/h"
        touch -d @1500000000 "$dir/L/u/d/h"
        de "/RUNX=$profile" /S
        [ $rc -eq 0 ] || fail "$1: first run: $rc $(cat "$dir/err")"
        chmod 444 "$dir/L/u/d/h" ;;
    companion)
        printf 'offen g!' >"$dir/L/u/d/g"
        touch -d @1500000000 "$dir/L/u/d/g" ;;
    esac
    chown -R "$account:" "$dir/L/u" "$dir/R/u"
}

# KIND | SETTINGS | HOLD | THE FILE
rows=(
    "compare-differs|BinaryComparison=1|compare|f"
    "compare-guessed|BinaryComparison=1|compare|f"
    "attributes|AttributeComparison=1|copy|h"
    "companion|SplitResourceForks=1|copy|g"
)
for row in "${rows[@]}"; do
    IFS='|' read -r kind settings hold name <<<"$row"
    profile=$kind
    # shellcheck disable=SC2086
    "$TMXPROBE" profile save --ini "$ini" "$profile" LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 \
        RightToLeft=0 IncludeSubfolders=1 UnattendedSpecialWarnings=0 $settings >/dev/null
    prepare "$kind"
    right_time=$(stat -c %Y "$dir/R/u/d/$name" 2>/dev/null || true)
    eval "at_$hold() { to_link \"\$dir/L/u/d\"; }"
    held_run "$hold" "$name"
    [ "$held" = "$hold " ] || fail "$kind: the run never came to $name ($held): $(cat "$dir/err")"
    log=$(newest_log)
    unchanged_outside "$kind"
    leaked=$(grep -rla geheim "$dir/R" "$dir/L" || true)
    # The account's right guess holds root's bytes by its own doing.
    [ "$kind" != compare-guessed ] || leaked=$(grep -vx "$dir/R/u/d/f" <<<"$leaked" || true)
    [ "$kind" != compare-guessed ] || [ "$(cat "$dir/R/u/d/f")" = 'geheim f' ] ||
        fail "$kind: the guess was written over: $(cat "$dir/R/u/d/f")"
    [ -z "$leaked" ] || fail "$kind: root's bytes in $leaked: $(cat "$log")"
    if [ "$kind" = attributes ]; then
        [ "$(stat -c %Y "$dir/R/u/d/h")" = "$right_time" ] ||
            fail "$kind: the right file took root's time: $(stat -c '%Y %A' "$dir/R/u/d/h") $(cat "$log")"
    fi
    [ "$rc" != 0 ] || fail "$kind: the run that left $name ended as a success: $(cat "$log")"
    grep -q "ein Ordner auf dem Pfad ist kein Ordner mehr (symbolischer Link?)" "$log" ||
        fail "$kind: no line for the file left: $(cat "$log")"
    back "$dir/L/u/d"
done
echo OK
