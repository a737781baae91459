#!/usr/bin/env bash
# Root's profile uploads L to an FTP server (proftpd) that another account
# can read; that account owns L/u and holds L/u/d/secret, a decoy of the
# size of root's file outside/secret. Once the run comes to a chosen file,
# the account swaps L/u/d for a link to root's folder outside. Whether the
# loop uploads the file itself, encrypts it on the way, or the side's pool
# of connections uploads it ahead, none of root's bytes reaches the server:
# the run names the file as not copied and does not report success.
source "$(dirname "${BASH_SOURCE[0]}")/link_swaps.bash"
source "$(dirname "${BASH_SOURCE[0]}")/proftpd_server.bash"
have_proftpd || { echo "SKIP: proftpd needs root and /usr/sbin/proftpd"; exit 77; }
trap 'cleanup; [ -z "${proftpd_pid:-}" ] || kill -TERM "$proftpd_pid" 2>/dev/null || true' EXIT

data="$dir/server"
mkdir -p "$data"
start_proftpd "$data"
outside_files secret
chmod 700 "$dir/outside"
sentinel=$(cat "$dir/outside/secret")
before=$(outside_state)
left_line="Nicht kopiert, ein Ordner auf dem Pfad ist kein Ordner mehr (symbolischer Link?): $dir/L/u/d/secret"

# KIND | SETTINGS | CONNECTIONS | THE FILE THE SWAP WAITS FOR | THE DECOY'S SIZE
# An empty decoy is what the encrypted upload encrypts on its way (a file
# with content is encrypted before, into a temporary file). The pool is
# handed secret after the swap at f005, and before it at f100 (it may have
# read the decoy then, and the loop comes to a folder swapped since).
rows=(
    "plain||1|secret|same"
    "encrypted|EncryptionMethod=2 EncryptionPassword=geheim12|1|secret|empty"
    "staged||4|f005|same"
    "staged-before||4|f100|same"
)
for row in "${rows[@]}"; do
    IFS='|' read -r kind settings connections name decoy <<<"$row"
    profile=$kind
    rm -rf "$dir/L" "${data:?}"/*
    mkdir -p "$dir/L/u/c" "$dir/L/u/d"
    # Enough small files before L/u/d that the pool is uploading ahead when
    # the run comes to f005.
    for i in $(seq -w 0 119); do printf 'klein %s' "$i" >"$dir/L/u/c/f$i"; done
    if [ "$decoy" = same ]; then
        printf '%*s' ${#sentinel} '' | tr ' ' d >"$dir/L/u/d/secret"
    else
        : >"$dir/L/u/d/secret"
    fi
    # Its time too, as the account may set it: only the way to the file
    # tells the two apart.
    touch -d @1600000000 "$dir/L/u/d/secret"
    chown -R "$account:" "$dir/L/u"
    # Folders the server has already: nothing stops the look-ahead between
    # L/u/c and L/u/d, and the pool reads secret while the loop is behind.
    mkdir -p "$data/u/c" "$data/u/d"
    chown -R 2001:2001 "$data"
    # shellcheck disable=SC2086
    "$TMXPROBE" profile save --ini "$ini" "$profile" LeftPath="$dir/L" RightPath="ftp://tuser:tpass@127.0.0.1/" \
        RightProtocol.Protocol=1 RightProtocol.Port="$ftp_port" RightProtocol.Passive=1 \
        RightProtocol.AbsolutePath=0 LeftToRight=1 RightToLeft=0 IncludeSubfolders=1 \
        UnattendedSpecialWarnings=0 $settings >/dev/null
    at_copy() { to_link "$dir/L/u/d"; }
    export TALLOWMERE_TRANSFER_POOL=$connections
    held_run copy "$name"
    [ "$held" = "copy " ] || fail "$kind: the run never came to $name ($held): $(cat "$dir/err")"
    unchanged_outside "$kind"
    leaked=$(grep -rlF -- "$sentinel" "$data" || true)
    [ -z "$leaked" ] || fail "$kind: root's file is on the server: $leaked"
    if [ "$decoy" = empty ]; then
        # The decoy encrypts to nothing: anything more is root's.
        full=$(find "$data/u/d" -type f -size +0 2>/dev/null || true)
        [ -z "$full" ] || fail "$kind: root's file went to the server encrypted: $full"
    fi
    [ $rc -ne 0 ] || fail "$kind: the run reports success: $(rep)"
    grep -qF -- "$left_line" "$(newest_log)" ||
        fail "$kind: the log does not name the file left: $(cat "$(newest_log)")"
    # The account's files the run reached before are all there.
    [ "$(ls "$data/u/c" | wc -l)" = 120 ] || fail "$kind: not all of L/u/c was uploaded: $(ls "$data/u/c")"
    echo "$kind: rc=$rc"
    back "$dir/L/u/d"
done
echo OK
