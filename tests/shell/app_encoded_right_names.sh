#!/usr/bin/env bash
# Right files kept under encoded names (compressed one by one, or encrypted)
# moved and deleted by TallowmereDE: the run reaches each under the name it
# has on disk, so the move arrives and the deletion takes place, and the
# next run has nothing left to do.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
"$TMXPROBE" setting set --ini "$ini" Main Logging 3

for kind in zip crypt; do
    case $kind in
    zip)
        encoding=(CompressIndividually=1 EncryptionMethod=0)
        suffix=.s5000.zip
        ;;
    crypt)
        encoding=(CompressIndividually=0 EncryptionMethod=2 EncryptionPassword=geheim12)
        suffix=.s5000.2crypt
        ;;
    esac
    for change in move delete; do
        what="$kind $change"
        rm -rf "$dir/L" "$dir/R"
        mkdir -p "$dir/L/d1" "$dir/L/d2" "$dir/R"
        head -c 5000 /dev/urandom >"$dir/L/d1/m.bin"
        # Files that stay, so that no safety check sees a side emptied.
        for i in 1 2 3 4 5 6 7 8 9; do printf '%s' $i >"$dir/L/k$i.txt"; done
        "$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 \
            RightToLeft=0 IncludeSubfolders=1 UnattendedSpecialWarnings=0 DetectMoved=1 \
            ExactMirror=$([ $change = delete ] && echo 1 || echo 0) MayDeleteFiles=1 "${encoding[@]}" >/dev/null
        de "/RUNX=Docs" /S
        [ $rc -eq 0 ] && [ "$(rep)" = "10 kopiert" ] || fail "$what, first run: $rc $(rep)"
        [ -f "$dir/R/d1/m.bin$suffix" ] || fail "$what, stored as: $(cd "$dir/R" && find . -type f)"

        if [ $change = move ]; then
            mv "$dir/L/d1/m.bin" "$dir/L/d2/"
            de "/RUNX=Docs" /S
            [ $rc -eq 0 ] && [ "$(rep)" = "0 kopiert, 1 verschoben" ] || fail "$what: $rc $(rep)"
            [ -f "$dir/R/d2/m.bin$suffix" ] && [ ! -e "$dir/R/d1/m.bin$suffix" ] ||
                fail "$what, right side: $(cd "$dir/R" && find . -type f)"
        else
            rm "$dir/L/d1/m.bin"
            de "/RUNX=Docs" /S
            [ $rc -eq 0 ] && [ "$(rep)" = "0 kopiert, 1 gelöscht" ] || fail "$what: $rc $(rep)"
            [ ! -e "$dir/R/d1/m.bin$suffix" ] || fail "$what: the right file stayed"
        fi
        de "/RUNX=Docs" /S
        [ $rc -eq 0 ] && [ "$(rep)" = "Es gab nichts zu tun." ] || fail "$what, next run: $rc $(rep)"
    done
done
exit 0
