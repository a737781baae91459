#!/usr/bin/env python3
"""Known answers for the pass-phrase keys of the file ciphers.

Computes, independently of the C++ code, the key the earlier cipher library
derives from a pass phrase (its 2048-bit message digest, cut to the key
size) and prints the table that tests/base/test_cipherkeys.cpp holds.
Run: python3 tests/base/lmd_known_answers.py
"""
import struct

M = 0xFFFFFFFF

# The first 2048 bits of the fraction of pi.
PI = bytes.fromhex(
    "243F6A8885A308D313198A2E03707344A4093822299F31D0082EFA98EC4E6C89"
    "452821E638D01377BE5466CF34E90C6CC0AC29B7C97C50DD3F84D5B5B5470917"
    "9216D5D98979FB1BD1310BA698DFB5AC2FFD72DBD01ADFB7B8E1AFED6A267E96"
    "BA7C9045F12C7F9924A19947B3916CF70801F2E2858EFC16636920D871574E69"
    "A458FEA3F4933D7E0D95748F728EB658718BCD5882154AEE7B54A41DC25A59B5"
    "9C30D5392AF26013C5D1B023286085F0CA417918B8DB38EF8E79DCB0603A180E"
    "6C9E0E8BB01E8A3ED71577C1BD314B2778AF2FDA55605C60E65525F3AA55AB94"
    "5748986263E8144055CA396A2AAB10B6B4CC5C341141E8CEA15486AF7C72E993"
)
assert len(PI) == 256


def mix(a, b, c, d):
    a = (a + d) & M; d = (d + a) & M; a ^= a >> 7
    b = (b + a) & M; a = (a + b) & M; b ^= (b << 13) & M
    c = (c + b) & M; b = (b + c) & M; c ^= c >> 17
    d = (d + c) & M; c = (c + d) & M; d ^= (d << 9) & M
    a = (a + d) & M; d = (d + a) & M; a ^= a >> 3
    b = (b + a) & M; a = (a + b) & M; b ^= (b << 7) & M
    c = (c + b) & M; b = (b + c) & M; c ^= d >> 15
    d = (d + c) & M; c = (c + d) & M; d ^= (d << 11) & M
    return a, b, c, d


def subkeys(key):
    k = struct.unpack("<4I", key)
    out = []
    for salt in (0x55555555, 0xAAAAAAAA, 0x33333333, 0xCCCCCCCC):
        a, b, c, d, e, f, g, h = k[0], salt, k[1], salt, k[2], salt, k[3], salt
        for _ in range(8):
            a ^= (b << 11) & M; d = (d + a) & M; b = (b + c) & M
            b ^= c >> 2; e = (e + b) & M; c = (c + d) & M
            c ^= (d << 8) & M; f = (f + c) & M; d = (d + e) & M
            d ^= e >> 16; g = (g + d) & M; e = (e + f) & M
            e ^= (f << 10) & M; h = (h + e) & M; f = (f + g) & M
            f ^= g >> 4; a = (a + f) & M; g = (g + h) & M
            g ^= (h << 8) & M; b = (b + g) & M; h = (h + a) & M
            h ^= a >> 9; c = (c + h) & M; a = (a + b) & M
        out += [a, b, c, d, e, f, g, h]
    return out


def encrypt_block(sub, block):
    r0, r1, l0, l1 = struct.unpack("<4I", block)
    for r in range(8):
        a, b, c, d = mix(r0, sub[2 * r], r1, sub[2 * r + 1])
        a, b, c, d = mix(c, d, a, b)
        w0, w1 = l0 ^ a ^ b, l1 ^ c ^ d
        l0, l1, r0, r1 = r0, r1, w0, w1
    return struct.pack("<4I", l0, l1, r0, r1)


def digest(data, size):
    dig = bytearray(PI)
    di = 0
    key = bytearray(b"\x55" * 16)
    ki = 0

    def feed(byte):
        nonlocal di, ki, key
        dig[di] ^= byte
        di = (di + 1) % 256
        key[ki] ^= byte
        ki += 1
        if ki == 8:
            w = struct.unpack("<4I", key)
            a, b, c, d = w[3], w[2], w[1], w[0]
            for _ in range(4):
                a, b, c, d = mix(a, b, c, d)
            key = bytearray(struct.pack("<4I", a, b, c, d))
            ki = 0

    for byte in data:
        feed(byte)
    for byte in bytes([1, 0, 0, 0, 0, 0, 0, 0])[: 8 - ki]:
        feed(byte)
    sub = subkeys(bytes(key))
    out = b"".join(encrypt_block(sub, bytes(dig[i:i + 16])) for i in range(0, 256, 16))
    return out[:size]


if __name__ == "__main__":
    for phrase in ["", "geheim", "Tallowmere", "abcdefgh", "pässwört 2026", "x" * 300]:
        for size in (16, 24, 32):
            print(f'{{"{phrase if len(phrase) < 20 else "x*300"}", {size}, "{digest(phrase.encode("utf-8"), size).hex()}"}},')
