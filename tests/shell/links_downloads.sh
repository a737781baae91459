#!/usr/bin/env bash
# Root's profile brings 200 new files from an FTP server (proftpd) into L,
# over the side's pool of connections; another account owns L/u. Once the
# run has listed L/u/d and copied the first files into it, the account
# swaps L/u/d for a link to a folder of root's. No file of the server's
# lands there; the files the run brings go into the folder it had reached
# from the base, or the run names the ones it could not bring.
source "$(dirname "${BASH_SOURCE[0]}")/link_swaps.bash"
source "$(dirname "${BASH_SOURCE[0]}")/proftpd_server.bash"
have_proftpd || { echo "SKIP: proftpd needs root and /usr/sbin/proftpd"; exit 77; }
trap 'cleanup; [ -z "${proftpd_pid:-}" ] || kill -TERM "$proftpd_pid" 2>/dev/null || true' EXIT

data="$dir/server"
mkdir -p "$data/u/d"
for i in $(seq -w 0 199); do head -c $((1000 + 10#$i * 37)) /dev/urandom >"$data/u/d/f$i"; done
start_proftpd "$data"
outside_files f150 f199
before=$(outside_state)

mkdir -p "$dir/L/u/d"
chown -R "$account:" "$dir/L/u"
"$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="ftp://tuser:tpass@127.0.0.1/" \
    RightProtocol.Protocol=1 RightProtocol.Port="$ftp_port" RightProtocol.Passive=1 RightProtocol.AbsolutePath=0 \
    LeftToRight=0 RightToLeft=1 IncludeSubfolders=1 UnattendedSpecialWarnings=0 >/dev/null
at_copy() { to_link "$dir/L/u/d"; }
held_run copy f010
[ "$held" = "copy " ] || fail "the run never came to f010 ($held): $(cat "$dir/err")"
unchanged_outside "downloads"
# Every file arrived whole where the run had reached its folder, or the
# run says it was not complete.
for i in $(seq -w 0 199); do
    f="$dir/L/u/d.moved/f$i"
    if [ ! -e "$f" ]; then
        [ $rc -ne 0 ] || fail "f$i is missing, yet the run reports success: $(rep)"
        continue
    fi
    cmp -s "$f" "$data/u/d/f$i" || fail "f$i is not whole"
done
ls -A "$dir/L/u/d.moved" | grep -q tmxpart && fail "temporary files left: $(ls -A "$dir/L/u/d.moved")"
echo "moved: $(ls "$dir/L/u/d.moved" | wc -l) rc=$rc $(rep)"; cat "$(newest_log)" | head -60; echo OK
