#!/usr/bin/env bash
# Encrypted files against the openssl command, AppleDouble companions and
# security comparison through tmxprobe.
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/tmxtransforms.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

key=000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F
head -c 1000 /dev/urandom > "$work/plain"

# AES-256 CBC: size, round trip, and the data after the IV block decrypts
# with openssl given that block as IV (plain, zeros, count 8 = 1000 mod 16).
"$TMXPROBE" crypt enc aes cbc $key "$work/plain" "$work/enc"
[ "$(stat -c %s "$work/enc")" = 1024 ] || fail "CBC size"
"$TMXPROBE" crypt dec aes cbc $key "$work/enc" "$work/dec"
cmp -s "$work/plain" "$work/dec" || fail "CBC round trip"
if command -v openssl >/dev/null; then
    iv=$(head -c 16 "$work/enc" | od -An -tx1 | tr -d ' \n')
    tail -c +17 "$work/enc" | openssl enc -d -aes-256-cbc -K $key -iv "$iv" -nopad > "$work/raw"
    { cat "$work/plain"; head -c 7 /dev/zero; printf '\010'; } | cmp -s - "$work/raw" || fail "openssl CBC"
    # Triple DES ECB equals openssl on the padded blocks.
    "$TMXPROBE" crypt enc 3des ecb 00112233445566778899AABBCCDDEEFF "$work/plain" "$work/des"
    { cat "$work/plain"; printf '\0\0\0\0\0\0\0\0'; } | openssl enc -des-ede-ecb -K 00112233445566778899AABBCCDDEEFF -nopad \
        | cmp -s - "$work/des" || fail "openssl 3DES ECB"
fi
head -c 17 /dev/zero > "$work/seventeen"
if err=$("$TMXPROBE" crypt dec aes ecb $key "$work/seventeen" "$work/out" 2>&1); then fail "17 bytes decrypted"; fi
[[ $err == *"Invalid file format"* ]] || fail "17 bytes: $err"

# AppleDouble: Finder information only gives 70 bytes and comes back.
touch "$work/mac" "$work/copy"
if "$TMXPROBE" appledouble stream "$work/mac" AFP_AfpInfo \
    "41465000 00000100 0000000000000000 $(printf 'AB%.0s' {1..32}) 000000000000000000000000" 2>/dev/null; then
    "$TMXPROBE" appledouble pack "$work/mac" "$work/._mac" >/dev/null
    [ "$(stat -c %s "$work/._mac")" = 70 ] || fail "AppleDouble size"
    [ "$(head -c 8 "$work/._mac" | od -An -tx1 | tr -d ' \n')" = 0005160700020000 ] || fail "AppleDouble header"
    "$TMXPROBE" appledouble unpack "$work/._mac" "$work/copy"
    [ "$("$TMXPROBE" appledouble stream "$work/copy" AFP_AfpInfo)" = "$("$TMXPROBE" appledouble stream "$work/mac" AFP_AfpInfo)" ] \
        || fail "AppleDouble round trip"
fi

# Security: equal modes compare equal, different ones give the log lines.
touch "$work/a" "$work/b"
chmod 640 "$work/a" "$work/b"
"$TMXPROBE" security compare "$work/a" "$work/b" | grep -q "owner same group same acl same" || fail "same"
chmod 600 "$work/b"
out=$("$TMXPROBE" security compare "$work/a" "$work/b" || true)
[[ $out == *"Access Control List Different for $work/a:"* ]] || fail "difference not logged: $out"
[[ $out == *"acl different"* ]] || fail "verdict: $out"
"$TMXPROBE" security copy "$work/a" "$work/b" acl | grep -q "result 0" || fail "copy"
[ "$(stat -c %a "$work/b")" = 640 ] || fail "copied mode"
echo OK
