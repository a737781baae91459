#pragma once
// Small Windows bitmap files for the ZBM tests: a 40-byte info header, a grey
// palette up to 8 bits, and pixel bytes (padding included) drawn from a fixed
// seed, so that every filter has something to predict.
#include "kit/zlibBmp.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>

namespace bitmapfixture {

inline void PutLe(QByteArray& b, int At, std::uint32_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i)
        b[At + i] = char(V >> (8 * i));
}

// Height < 0 stores the rows top-down.
inline QByteArray Bitmap(int Width, int Height, int BitCount, std::uint32_t Seed = 1) {
    const int rows = Height < 0 ? -Height : Height;
    const int stride = (Width * BitCount + 31) / 32 * 4;
    const int colours = BitCount <= 8 ? 1 << BitCount : 0;
    const int offset = 14 + 40 + colours * 4;
    QByteArray b(offset + stride * rows, '\0');
    b[0] = 'B';
    b[1] = 'M';
    PutLe(b, 2, std::uint32_t(b.size()), 4);
    PutLe(b, 10, std::uint32_t(offset), 4);
    PutLe(b, 14, 40, 4);
    PutLe(b, 18, std::uint32_t(Width), 4);
    PutLe(b, 22, std::uint32_t(Height), 4);
    PutLe(b, 26, 1, 2);
    PutLe(b, 28, std::uint32_t(BitCount), 2);
    PutLe(b, 34, std::uint32_t(stride * rows), 4);
    for (int i = 0; i < colours; ++i) {
        const auto grey = std::uint8_t(i * 255 / (colours - 1));
        PutLe(b, 54 + i * 4, grey | grey << 8 | grey << 16, 4);
    }
    std::uint32_t x = Seed;
    for (int i = offset; i < b.size(); ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 16);
    }
    return b;
}

// Plain as a ZBM file written with Filter.
inline QByteArray Encode(const QByteArray& Plain, std::uint8_t Filter) {
    TZLIBBitmap bmp;
    bmp.SetBitmap(Plain);
    bmp.SetFilterType(Filter);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    bmp.WriteData(out);
    return out.data();
}

} // namespace bitmapfixture
