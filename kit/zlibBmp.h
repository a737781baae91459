#pragma once
// Bitmap pictures whose data may be stored zlib-compressed in a format of our
// own, ZBM. Some pictures of the windows are stored that way, so the windows'
// picture loader reads both ZBM and plain Windows bitmap files through here.
// This class works on the bytes of a bitmap file and needs no widgets; the
// windows library turns the bytes into an image.
//
// A ZBM stream (integers little-endian):
//   0   8  signature D5 5A 42 4D 0D 0A 1A 0A
//   8   1  filter method of the pixel rows: 0 none, 1 Paeth, 2 Sub, 3 Up,
//          4 Average (the PNG filters, numbered our way)
//   9   4  length of the uncompressed data
//   13     a zlib stream holding a complete bitmap file whose pixel rows are
//          filtered by the method at offset 8
// Rows are filtered from the picture's top row down, whatever order the file
// stores them in; the row above the top row is all zero, the padding that
// ends each stored row and the last partial byte of a 1- or 4-bit row are
// left as they are.
#include "base/Exceptions.h"

#include <QByteArray>

#include <array>
#include <cstdint>

class QIODevice;

// A picture's data is not what its reader expects.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// The zlib stream of a ZBM picture is damaged.
class EZDecompressionError : public Exception {
public:
    using Exception::Exception;
};

namespace zlibBmp {

inline constexpr std::array<std::uint8_t, 8> Signature{0xD5, 0x5A, 0x42, 0x4D, 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr int HeaderSize = 13;
inline constexpr bool DefaultCompressOnSave = false;
inline constexpr std::uint8_t DefaultFilterType = 1;
inline constexpr int CompressionLevel = 9;
// The largest bitmap file a ZBM picture may hold: a length field or a
// bitmap header above it is refused before anything is allocated for it.
inline constexpr std::uint32_t MaxBitmapSize = 256u * 1024 * 1024;

enum TFilter : std::uint8_t { fNone = 0, fPaeth = 1, fSub = 2, fUp = 3, fAverage = 4 };

// Whether Head (at least 8 bytes) begins with the signature.
bool HasSignature(const QByteArray& Head);

} // namespace zlibBmp

class TZLIBBitmap {
public:
    // The unit defaults.
    TZLIBBitmap();

    // Saving to a stream writes ZBM instead of a plain bitmap.
    bool CompressOnSave;
    // The ZBM header last read or written; its filter byte is the filter
    // method used by the next write.
    std::array<std::uint8_t, zlibBmp::HeaderSize> Header{};

    std::uint8_t FilterType() const { return Header[8]; }
    // Raises ERangeError for a method above 4.
    void SetFilterType(std::uint8_t Filter);

    // The picture as a plain bitmap file; empty until one was loaded.
    const QByteArray& Bitmap() const { return bitmap_; }
    // Takes a plain bitmap file; raises EInvalidGraphic when its header does
    // not describe a bitmap whose rows lie inside the file.
    void SetBitmap(const QByteArray& File);

    // Reads a ZBM picture; raises EInvalidGraphic ("Invalid ZBM signature!"
    // among others) or EZDecompressionError, and then keeps the picture it
    // had. A random-access stream is left just behind the zlib stream.
    void ReadData(QIODevice& Stream);
    // Writes the picture as ZBM with FilterType.
    void WriteData(QIODevice& Stream);
    // ZBM or a plain bitmap, by the signature; the filter method goes back to
    // the default afterwards.
    void LoadFromStream(QIODevice& Stream);
    // ZBM when CompressOnSave, else the plain bitmap.
    void SaveToStream(QIODevice& Stream);

    // The bytes per pixel the filters step by: 2 at 15 or 16 bits, 3 at 24,
    // 4 at 32, else 1.
    int BytesPerPixel() const;
    // A copy of the bitmap file with its rows filtered by FilterType.
    QByteArray FilterRows() const;
    // Undoes FilterType on the bitmap's rows, in place.
    void UnfilterRows();

    // Where a bitmap file keeps its rows.
    struct TLayout {
        qint64 PixelOffset = 0;
        qint64 Width = 0;
        qint64 Height = 0; // rows, always positive
        bool TopDown = false;
        int BitCount = 0;
        qint64 Stride = 0;       // bytes of a stored row, padding included
        bool Compressed = false; // run-length coded: no rows to filter
    };
    // The layout Head's headers describe, checked against a file of FileSize
    // bytes; raises EInvalidGraphic. Head needs the file header and the whole
    // info header.
    static TLayout ParseHeader(const QByteArray& Head, qint64 FileSize);

private:
    QByteArray bitmap_;
    TLayout layout_;
};
