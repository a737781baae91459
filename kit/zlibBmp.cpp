/*
 * Converts between plain bitmap files and ZBM streams, keeping the picture in memory as the bytes
 * of a plain, unfiltered bitmap file. Loading peeks at the signature, then either takes the bytes
 * as they are or inflates them, checks the headers and undoes the row filter. Saving as ZBM runs
 * the other way: filter a copy, compress it and put the 13-byte header in front. Both directions
 * rely on the layout that ParseHeader derives and checks, because the filter loops do no bounds
 * checks of their own. The filter method travels in byte 8 of the public Header array, which must
 * therefore be set before rows are filtered or unfiltered.
 */
#include "kit/zlibBmp.h"

#include <QIODevice>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zlibBmp {

// The size test comes first because memcmp would otherwise read past the end of a short array; too
// few bytes simply count as no signature.
bool HasSignature(const QByteArray& Head) {
    return Head.size() >= qsizetype(Signature.size()) &&
           std::memcmp(Head.constData(), Signature.data(), Signature.size()) == 0;
}

} // namespace zlibBmp

namespace {

constexpr qint64 FileHeaderSize = 14;
constexpr qint64 CoreHeaderSize = 12; // the oldest info header, 16-bit sizes
constexpr qint64 Chunk = 64 * 1024;

// Does no bounds check: the caller must know that four bytes exist at the offset. Going through
// unsigned char keeps bytes of 0x80 and above from being sign-extended into the higher bits.
quint32 Le32(const QByteArray& b, qint64 at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 Le16(const QByteArray& b, qint64 at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    return quint16(p[0] | p[1] << 8);
}

bool KnownInfoHeaderSize(quint32 Size) {
    switch (Size) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void Invalid(const QString& What) {
    throw EInvalidGraphic(QStringLiteral("Invalid bitmap: ") + What);
}

// How many leading bytes of a bitmap file ParseHeader needs: the file header
// and the size of the info header first, then the whole info header.
qint64 HeaderBytesNeeded(const QByteArray& Head) {
    // Works in two steps because the info header states its own size. With fewer than 18 bytes the
    // answer is 18; once those are there, an info header of 40 bytes gives 14 + 40 = 54.
    if (Head.size() < FileHeaderSize + 4) return FileHeaderSize + 4;
    const quint32 infoSize = Le32(Head, FileHeaderSize);
    // Refusing other sizes also bounds the result: at most 14 + 124 = 138 bytes are ever asked
    // for.
    if (!KnownInfoHeaderSize(infoSize)) Invalid(QStringLiteral("unknown info header size %1").arg(infoSize));
    return FileHeaderSize + infoSize;
}

// Picks whichever of left (a), above (b) and above-left (c) is nearest to a + b - c, with ties
// going to a, then b. For a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6,
// and the result is 20. The tie order must be the same for filtering and unfiltering, or the bytes
// do not come back.
std::uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

std::uint8_t Predictor(std::uint8_t Filter, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    switch (Filter) {
    case zlibBmp::fPaeth:
        return Paeth(a, b, c);
    case zlibBmp::fSub:
        return a;
    case zlibBmp::fUp:
        return b;
    case zlibBmp::fAverage:
        // The sum is formed in unsigned, so it does not wrap at 8 bits: 200 and 101 give 301 / 2 =
        // 150.
        return std::uint8_t((unsigned(a) + unsigned(b)) / 2);
    default:
        return 0;
    }
}

// The bytes of a row the filters touch.
qint64 FilteredRowBytes(const TZLIBBitmap::TLayout& L, int Bpp) {
    switch (L.BitCount) {
    case 1:
        return L.Width / 8;
    case 4:
        return L.Width / 2;
    default:
        return L.Width * Bpp;
    }
}

// Scan line Line (0 = the picture's top row) of a file laid out as L.
qint64 RowOffset(const TZLIBBitmap::TLayout& L, qint64 Line) {
    return L.PixelOffset + (L.TopDown ? Line : L.Height - 1 - Line) * L.Stride;
}

// Filters (Forward) or unfilters the rows of File. Forward reads the
// neighbours from Source (the unfiltered rows) and writes Target; backward
// works in place, reading neighbours it has already decoded.
void RunFilter(const TZLIBBitmap::TLayout& L, int Bpp, std::uint8_t Filter, const QByteArray& Source,
               QByteArray& Target, bool Forward) {
    const qint64 rowBytes = FilteredRowBytes(L, Bpp);
    const std::vector<std::uint8_t> zeroRow(std::size_t(rowBytes), 0);
    // Taken before src, because data() may detach the array and move its bytes; the backward pass
    // then reads and writes the same memory through both pointers.
    auto* out = reinterpret_cast<std::uint8_t*>(Target.data());
    const auto* src = Forward ? reinterpret_cast<const std::uint8_t*>(Source.constData()) : out;
    // The order from top to bottom and left to right matters when unfiltering: the row above and
    // the pixel to the left must already hold decoded values, since the prediction was made from
    // those.
    for (qint64 line = 0; line < L.Height; ++line) {
        const qint64 at = RowOffset(L, line);
        const std::uint8_t* above = line == 0 ? zeroRow.data() : src + RowOffset(L, line - 1);
        const std::uint8_t* cur = src + at;
        std::uint8_t* dst = out + at;
        for (qint64 i = 0; i < rowBytes; ++i) {
            // The left neighbour is the same colour byte one pixel back, hence the step of Bpp;
            // the first pixel of a row has none and uses 0.
            const std::uint8_t a = i >= Bpp ? cur[i - Bpp] : 0;
            const std::uint8_t c = i >= Bpp ? above[i - Bpp] : 0;
            const std::uint8_t p = Predictor(Filter, a, above[i], c);
            // Arithmetic is modulo 256, so nothing is lost: 5 - 10 is stored as 251, and 251 + 10
            // wraps back to 5.
            dst[i] = Forward ? std::uint8_t(cur[i] - p) : std::uint8_t(dst[i] + p);
        }
    }
}

// For a filter byte that comes out of Header, which a stream or a caller may have filled directly;
// SetFilterType reports a bad argument with a different exception.
void CheckFilter(std::uint8_t Filter) {
    if (Filter > zlibBmp::fAverage)
        throw EInvalidGraphic(QStringLiteral("Invalid ZBM filter method %1!").arg(Filter));
}

// Inflates the zlib stream of a ZBM picture whose length field says Length.
// Nothing is reserved for Length until the bitmap header at the start of the
// data agrees with it, and the data may be neither shorter nor longer.
QByteArray Inflate(QIODevice& Stream, quint32 Length) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw EZDecompressionError(QStringLiteral("ZBM: zlib cannot start"));
    // Frees zlib's state on every way out, including the exceptions thrown below. It is declared
    // only after inflateInit has succeeded.
    struct End {
        z_stream& zs;
        ~End() { inflateEnd(&zs); }
    } end{zs};

    QByteArray out;
    std::vector<char> in(Chunk), piece(Chunk);
    bool headerChecked = false;
    for (;;) {
        if (zs.avail_in == 0) {
            const qint64 got = Stream.read(in.data(), Chunk);
            if (got <= 0)
                throw EZDecompressionError(
                    QStringLiteral("ZBM data ends after %1 of %2 bytes").arg(out.size()).arg(Length));
            zs.next_in = reinterpret_cast<Bytef*>(in.data());
            zs.avail_in = uInt(got);
        }
        zs.next_out = reinterpret_cast<Bytef*>(piece.data());
        zs.avail_out = uInt(Chunk);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        // Z_BUF_ERROR only means that this call could make no progress; the loop then offers fresh
        // output space and, when the input is used up, more input.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw EZDecompressionError(QStringLiteral("ZBM data is damaged: %1")
                                           .arg(QString::fromLatin1(zs.msg ? zs.msg : "zlib error")));
        const qint64 produced = Chunk - zs.avail_out;
        // Tested before appending, so out never grows beyond Length however far the stream would
        // expand.
        if (out.size() + produced > qint64(Length))
            throw EInvalidGraphic(
                QStringLiteral("ZBM data is longer than its length field (%1 bytes)").arg(Length));
        out.append(piece.data(), produced);
        if (!headerChecked && out.size() >= HeaderBytesNeeded(out)) {
            // Checked against the promised length, not the bytes received so far, so a bad header
            // ends the work early. The returned layout is dropped; SetBitmap parses the complete
            // data again.
            TZLIBBitmap::ParseHeader(out, Length);
            // The bitmap class writes its file's size into the header.
            const quint32 fileSize = Le32(out, 2);
            // A size of zero in the header is accepted as not stated; any other value must match
            // exactly.
            if (fileSize != 0 && fileSize != Length)
                Invalid(QStringLiteral("its header gives %1 bytes, the ZBM length field %2")
                            .arg(fileSize)
                            .arg(Length));
            out.reserve(Length);
            headerChecked = true;
        }
        // Left only after the last piece has been appended, since the call that reports the end
        // can also deliver data.
        if (rc == Z_STREAM_END) break;
    }
    if (out.size() != qint64(Length))
        throw EInvalidGraphic(
            QStringLiteral("ZBM data holds %1 bytes, its length field says %2").arg(out.size()).arg(Length));
    // A picture inside a larger stream: what was read beyond the zlib stream
    // is not ours.
    if (zs.avail_in > 0 && !Stream.isSequential()) Stream.seek(Stream.pos() - zs.avail_in);
    return out;
}

} // namespace

TZLIBBitmap::TZLIBBitmap() : CompressOnSave(zlibBmp::DefaultCompressOnSave) {
    Header[8] = zlibBmp::DefaultFilterType;
}

void TZLIBBitmap::SetFilterType(std::uint8_t Filter) {
    if (Filter > zlibBmp::fAverage)
        throw ERangeError(QStringLiteral("ZBM filter method %1 does not exist").arg(Filter));
    Header[8] = Filter;
}

TZLIBBitmap::TLayout TZLIBBitmap::ParseHeader(const QByteArray& Head, qint64 FileSize) {
    // The size test must stay first, as it guards the two index accesses and the read of the info
    // header size in HeaderBytesNeeded.
    if (Head.size() < FileHeaderSize + 4 || Head[0] != 'B' || Head[1] != 'M')
        Invalid(QStringLiteral("no BM header"));
    if (Head.size() < HeaderBytesNeeded(Head)) Invalid(QStringLiteral("the info header is cut short"));
    const quint32 infoSize = Le32(Head, FileHeaderSize);
    const qint64 info = FileHeaderSize;
    TLayout l;
    l.PixelOffset = Le32(Head, 10);
    int planes = 0;
    quint32 compression = 0;
    // The 12-byte header has unsigned 16-bit sizes and no compression field, so such a file is
    // taken as bottom-up with plain rows.
    if (infoSize == CoreHeaderSize) {
        l.Width = Le16(Head, info + 4);
        l.Height = Le16(Head, info + 6);
        planes = Le16(Head, info + 8);
        l.BitCount = Le16(Head, info + 10);
    } else {
        l.Width = qint32(Le32(Head, info + 4));
        // A negative height marks rows stored from the top down. It is widened to 64 bits before
        // the sign is turned, because -2147483648 has no positive counterpart in 32 bits.
        const qint64 height = qint32(Le32(Head, info + 8));
        l.TopDown = height < 0;
        l.Height = height < 0 ? -height : height;
        planes = Le16(Head, info + 12);
        l.BitCount = Le16(Head, info + 14);
        // The compression field occupies bytes 16 to 19 of the info header, so a 16-byte header
        // does not have it and keeps 0.
        if (infoSize >= 20) compression = Le32(Head, info + 16);
    }
    if (l.Width <= 0 || l.Height <= 0) Invalid(QStringLiteral("%1 x %2 pixels").arg(l.Width).arg(l.Height));
    if (planes != 1) Invalid(QStringLiteral("%1 planes").arg(planes));
    switch (l.BitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        Invalid(QStringLiteral("%1 bits per pixel").arg(l.BitCount));
    }
    // 0 plain rows, 1 and 2 run-length coded, 3 and 6 plain rows with masks.
    switch (compression) {
    case 0:
    case 3:
    case 6:
        break;
    case 1:
    case 2:
        l.Compressed = true;
        break;
    default:
        Invalid(QStringLiteral("compression %1").arg(compression));
    }
    if (l.PixelOffset < FileHeaderSize + infoSize || l.PixelOffset > FileSize)
        Invalid(QStringLiteral("pixel data at %1 in a file of %2 bytes").arg(l.PixelOffset).arg(FileSize));
    // Rounds the row up to whole 32-bit units. Three pixels of 24 bits are 72 bits: (72 + 31) / 32
    // = 3 units, so 12 bytes, 3 of them padding. Since Width is positive, the stride is at least 4
    // and can serve as a divisor below.
    l.Stride = (l.Width * l.BitCount + 31) / 32 * 4;
    // The rows must lie inside the file; divided, so that no product of the
    // header's numbers can overflow.
    if (!l.Compressed && (FileSize - l.PixelOffset) / l.Stride < l.Height)
        Invalid(QStringLiteral("%1 rows of %2 bytes do not fit into %3 bytes")
                    .arg(l.Height)
                    .arg(l.Stride)
                    .arg(FileSize - l.PixelOffset));
    return l;
}

void TZLIBBitmap::SetBitmap(const QByteArray& File) {
    // Parsed first: if this throws, the former bytes and their layout both stay and still belong
    // together.
    layout_ = ParseHeader(File, File.size());
    bitmap_ = File;
}

int TZLIBBitmap::BytesPerPixel() const {
    switch (layout_.BitCount) {
    case 15:
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return 1;
    }
}

QByteArray TZLIBBitmap::FilterRows() const {
    QByteArray copy = bitmap_;
    if (FilterType() == zlibBmp::fNone || bitmap_.isEmpty()) return copy;
    // Run-length coded data has no rows of fixed stride, so RowOffset would point at meaningless
    // places. With method none it passes through untouched.
    if (layout_.Compressed)
        throw EInvalidGraphic(QStringLiteral("A run-length coded bitmap cannot be filtered"));
    copy.detach();
    RunFilter(layout_, BytesPerPixel(), FilterType(), bitmap_, copy, true);
    return copy;
}

void TZLIBBitmap::UnfilterRows() {
    if (FilterType() == zlibBmp::fNone || bitmap_.isEmpty()) return;
    if (layout_.Compressed)
        throw EInvalidGraphic(QStringLiteral("A run-length coded bitmap cannot be filtered"));
    RunFilter(layout_, BytesPerPixel(), FilterType(), bitmap_, bitmap_, false);
}

void TZLIBBitmap::ReadData(QIODevice& Stream) {
    const QByteArray head = Stream.read(zlibBmp::HeaderSize);
    // Header takes over whatever was read, with zeros behind a short read, before the checks;
    // FilterType below already refers to the new bytes.
    Header.fill(0);
    std::memcpy(Header.data(), head.constData(), std::size_t(head.size()));
    if (head.size() < zlibBmp::HeaderSize || !zlibBmp::HasSignature(head))
        throw EInvalidGraphic(QStringLiteral("Invalid ZBM signature!"));
    CheckFilter(FilterType());
    const quint32 length = Le32(head, 9);
    // The lower limit is 14 + 12 = 26 bytes, a file header with the smallest info header.
    if (length < FileHeaderSize + CoreHeaderSize || length > zlibBmp::MaxBitmapSize)
        throw EInvalidGraphic(QStringLiteral("Invalid ZBM length field: %1 bytes (at most %2)")
                                  .arg(length)
                                  .arg(zlibBmp::MaxBitmapSize));
    // Decoded aside, so that a failure leaves the former picture.
    TZLIBBitmap decoded;
    // The order counts: UnfilterRows needs the filter byte from Header and the layout that
    // SetBitmap fills in.
    decoded.Header = Header;
    decoded.SetBitmap(Inflate(Stream, length));
    decoded.UnfilterRows();
    bitmap_ = std::move(decoded.bitmap_);
    layout_ = decoded.layout_;
}

void TZLIBBitmap::WriteData(QIODevice& Stream) {
    // Header is public, so its filter byte may have been set without going through SetFilterType.
    CheckFilter(FilterType());
    const QByteArray plain = FilterRows();
    // Our own reader refuses more; a file it cannot read back is not written.
    if (quint64(plain.size()) > zlibBmp::MaxBitmapSize)
        throw EInvalidGraphic(QStringLiteral("A bitmap of %1 bytes is too large for ZBM").arg(plain.size()));

    z_stream zs{};
    if (deflateInit(&zs, zlibBmp::CompressionLevel) != Z_OK)
        throw EZDecompressionError(QStringLiteral("ZBM: zlib cannot start"));
    struct End {
        z_stream& zs;
        ~End() { deflateEnd(&zs); }
    } end{zs};
    // deflateBound gives the largest size the result can reach, which lets a single deflate call
    // with Z_FINISH do the whole job. The size limit above also keeps the casts to uInt from
    // cutting anything off.
    QByteArray packed(qsizetype(deflateBound(&zs, uLong(plain.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    zs.avail_in = uInt(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(packed.data());
    zs.avail_out = uInt(packed.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END)
        throw EZDecompressionError(QStringLiteral("ZBM: zlib cannot compress"));
    packed.truncate(qsizetype(zs.total_out));

    // Signature and length are filled in around byte 8, which already holds the method FilterRows
    // used. The length goes lowest byte first: 70000 is stored as 70 11 01 00 in hex.
    std::memcpy(Header.data(), zlibBmp::Signature.data(), zlibBmp::Signature.size());
    const quint32 length = quint32(plain.size());
    for (int i = 0; i < 4; ++i)
        Header[9 + i] = std::uint8_t(length >> (8 * i));
    QByteArray data(reinterpret_cast<const char*>(Header.data()), zlibBmp::HeaderSize);
    data += packed;
    // Header and data go out in one write; a partial write counts as a failure just like an error.
    if (Stream.write(data) != data.size())
        throw EInOutError(QStringLiteral("ZBM: the picture cannot be written"), 101);
}

void TZLIBBitmap::LoadFromStream(QIODevice& Stream) {
    // Peeking leaves the stream where it was, so either branch starts reading at the first byte.
    const QByteArray head = Stream.peek(zlibBmp::HeaderSize);
    if (head.size() == zlibBmp::HeaderSize && zlibBmp::HasSignature(head))
        ReadData(Stream);
    else
        SetBitmap(Stream.readAll());
    // Affects only a later ZBM write, as the rows in memory are already unfiltered.
    Header[8] = zlibBmp::DefaultFilterType;
}

void TZLIBBitmap::SaveToStream(QIODevice& Stream) {
    if (CompressOnSave) {
        WriteData(Stream);
        return;
    }
    if (Stream.write(bitmap_) != bitmap_.size())
        throw EInOutError(QStringLiteral("The bitmap cannot be written"), 101);
}
