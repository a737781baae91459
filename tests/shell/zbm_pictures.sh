#!/bin/bash
# ZBM pictures through tmxprobe, checked with Python's zlib: the header, the
# inflated bitmap file, round trips at every depth and filter, and crafted
# files that fail with a message instead of a crash or a picture.
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }
P=$TMXPROBE
d=$TALLOWMERE_HOME
command -v python3 >/dev/null || { echo "python3 is missing"; exit 77; }

# Bitmap files of 21 x 5 pixels with a grey palette up to 8 bits.
python3 - "$d" <<'EOF' || fail "cannot make the bitmaps"
import random, struct, sys
random.seed(7)
for bits in (1, 4, 8, 24, 32):
    w, h = 21, 5
    stride = (w * bits + 31) // 32 * 4
    colours = 1 << bits if bits <= 8 else 0
    palette = b"".join(bytes((g, g, g, 0)) for g in (i * 255 // (colours - 1) for i in range(colours))) if colours else b""
    offset = 14 + 40 + len(palette)
    rows = bytes(random.randrange(256) for _ in range(stride * h))
    size = offset + len(rows)
    data = b"BM" + struct.pack("<IHHI", size, 0, 0, offset)
    data += struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(rows), 2835, 2835, 0, 0)
    open(f"{sys.argv[1]}/p{bits}.bmp", "wb").write(data + palette + rows)
EOF

for bits in 1 4 8 24 32; do
    for filter in 0 1 2 3 4; do
        z=$d/p$bits-$filter.zbm
        "$P" zbm encode "$filter" "$d/p$bits.bmp" "$z" || fail "encode $bits bits, filter $filter"
        python3 - "$z" "$d/p$bits.bmp" "$filter" <<'EOF' || fail "$bits bits, filter $filter"
import struct, sys, zlib
z = open(sys.argv[1], "rb").read()
plain = open(sys.argv[2], "rb").read()
filter = int(sys.argv[3])
assert z[:8] == bytes.fromhex("D55A424D0D0A1A0A"), z[:8].hex()
assert z[8] == filter, z[8]
inner = zlib.decompress(z[13:])
(length,) = struct.unpack_from("<I", z, 9)
assert inner[:2] == b"BM" and len(inner) == length == len(plain), (len(inner), length, len(plain))
offset = struct.unpack_from("<I", plain, 10)[0]
assert inner[:offset] == plain[:offset], "headers or palette changed"
assert (inner == plain) == (filter == 0), "rows filtered or not as asked"
EOF
        "$P" zbm decode "$z" "$d/back.bmp" || fail "decode $bits bits, filter $filter"
        cmp -s "$d/back.bmp" "$d/p$bits.bmp" || fail "$bits bits, filter $filter did not round-trip"
    done
done

# A plain bitmap is no ZBM picture.
err=$("$P" zbm decode "$d/p8.bmp" "$d/out.bmp" 2>&1) && fail "a plain bitmap decoded as ZBM"
grep -q 'Invalid ZBM signature!' <<<"$err" || fail "plain bitmap: $err"

# Crafted files: a length field of 4 GiB, and a header of 100000 x 100000
# pixels in 4 KiB of data. Each fails with a message (exit
# 2, not a signal) and leaves no output file.
python3 - "$d" <<'EOF' || fail "cannot craft the files"
import struct, sys, zlib
d = sys.argv[1]
z = bytearray(open(f"{d}/p24-1.zbm", "rb").read())
z[9:13] = struct.pack("<I", 0xFFFFFFFF)
open(f"{d}/4gib.zbm", "wb").write(z)
w = h = 100000
size = 54 + 4096
header = b"BM" + struct.pack("<IHHI", size, 0, 0, 54)
header += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, 0, 0, 0, 0, 0)
sig = bytes.fromhex("D55A424D0D0A1A0A")
open(f"{d}/huge.zbm", "wb").write(sig + bytes([0]) + struct.pack("<I", size) + zlib.compress(header + bytes(4096)))
EOF
for case in "4gib:Invalid ZBM length field: 4294967295" "huge:Invalid bitmap: 100000 rows"; do
    name=${case%%:*} message=${case#*:}
    rm -f "$d/out.bmp"
    err=$("$P" zbm decode "$d/$name.zbm" "$d/out.bmp" 2>&1)
    rc=$?
    [ "$rc" -eq 2 ] || fail "$name: exit $rc: $err"
    grep -qF "$message" <<<"$err" || fail "$name: $err"
    [ -e "$d/out.bmp" ] && fail "$name: a picture was written"
done
exit 0
