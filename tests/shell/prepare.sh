#!/usr/bin/env bash
# tmxprobe prepare: a stored profile is prepared headless; one line per
# entry (path, action, sizes and times of both sides) in list order.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

mkdir -p "$dir/L/A/S" "$dir/R/A" "$dir/R/B"
printf 'new' >"$dir/L/A/f"
printf 'old' >"$dir/R/A/f"
printf 'same' >"$dir/L/A/g"
printf 'same' >"$dir/R/A/g"
printf 'x' >"$dir/L/A/S/only"
printf 'r' >"$dir/R/B/ronly"
touch -d @1704103200 "$dir/L/A/f" "$dir/L/A/g" "$dir/R/A/g"
touch -d @1704016800 "$dir/R/A/f"
ini="$dir/store.ini"
"$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="$dir/R" LeftToRight=1 RightToLeft=1 \
    IncludeSubfolders=1 >/dev/null
"$TMXPROBE" prepare --ini "$ini" Docs >"$dir/out" || fail "prepare failed"

line() { grep -P "^$1\t" "$dir/out" || fail "no line for $1: $(cat "$dir/out")"; }
[ "$(line 'A/f')" = "$(printf 'A/f\t1\t3\t3\t2024-01-01T10:00:00Z\t2023-12-31T10:00:00Z')" ] || fail "A/f: $(line 'A/f')"
[ "$(line 'A/g' | cut -f2)" = 0 ] || fail "equal file"
[ "$(line 'A/S/only' | cut -f2-4)" = "$(printf '1\t1\t-')" ] || fail "left-only file"
[ "$(line 'B/ronly' | cut -f2-4)" = "$(printf '2\t-\t1')" ] || fail "right-only file"
[ "$(cut -f1 "$dir/out" | tr '\n' ' ')" = "A/ A/f A/g A/S/ A/S/only B/ B/ronly " ] || fail "order: $(cut -f1 "$dir/out")"

# Unattended, equal entries are not kept.
"$TMXPROBE" prepare --ini "$ini" --unattended Docs | grep -qP '^A/g\t' && fail "equal entry kept unattended"
"$TMXPROBE" prepare --ini "$ini" --sequential Docs | cmp -s - "$dir/out" || fail "sequential reading differs"

# A source base that cannot be reached fails with the run's texts (a
# two-way profile would create it).
"$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/missing" RightToLeft=0 >/dev/null
"$TMXPROBE" prepare --ini "$ini" Docs 2>"$dir/err" && fail "missing base accepted"
grep -q "kann nicht auf linken Dateipfad zugreifen" "$dir/err" || fail "message: $(cat "$dir/err")"
echo OK
