#include "tests/kit/BitmapFixture.h"

#include "kit/zlibBmp.h"

#include <gtest/gtest.h>

#include <QBuffer>

namespace {

using bitmapfixture::Bitmap;
using bitmapfixture::Encode;
using bitmapfixture::PutLe;

QByteArray Load(const QByteArray& Data) {
    QBuffer in;
    in.setData(Data);
    in.open(QIODevice::ReadOnly);
    TZLIBBitmap bmp;
    bmp.LoadFromStream(in);
    EXPECT_EQ(bmp.FilterType(), zlibBmp::DefaultFilterType);
    return bmp.Bitmap();
}

// The zlib stream of a ZBM file, inflated apart from the reader.
QByteArray Inflated(const QByteArray& Zbm) {
    const quint32 length = quint32(quint8(Zbm[9])) | quint32(quint8(Zbm[10])) << 8 |
                           quint32(quint8(Zbm[11])) << 16 | quint32(quint8(Zbm[12])) << 24;
    QByteArray prefixed;
    for (int shift = 24; shift >= 0; shift -= 8)
        prefixed += char(length >> shift);
    return qUncompress(prefixed + Zbm.mid(13));
}

// The message ReadData fails with, or empty.
QString ReadError(const QByteArray& Data, TZLIBBitmap* Into = nullptr) {
    TZLIBBitmap own;
    TZLIBBitmap& bmp = Into ? *Into : own;
    QBuffer in;
    in.setData(Data);
    in.open(QIODevice::ReadOnly);
    try {
        bmp.ReadData(in);
    } catch (const Exception& e) {
        return e.message();
    }
    return {};
}

TEST(ZlibBitmap, EveryFilterRoundTripsEveryDepth) {
    // Odd widths leave partial bytes at 1 and 4 bits and padding at every
    // depth; the top-down case stores its rows the other way round.
    struct Shape {
        int width, height;
    };
    for (const Shape shape : {Shape{21, 5}, Shape{19, -3}}) {
        for (int bits : {1, 4, 8, 24, 32}) {
            const QByteArray plain = Bitmap(shape.width, shape.height, bits, std::uint32_t(bits));
            for (std::uint8_t filter = 0; filter <= 4; ++filter) {
                SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << " " << bits
                                                << " bits, filter " << int(filter));
                const QByteArray zbm = Encode(plain, filter);
                ASSERT_EQ(zbm.left(8).toHex(' '), "d5 5a 42 4d 0d 0a 1a 0a");
                EXPECT_EQ(quint8(zbm[8]), filter);
                const QByteArray inner = Inflated(zbm);
                ASSERT_EQ(inner.size(), plain.size());
                EXPECT_TRUE(inner.startsWith("BM"));
                // The headers and the palette travel as they are.
                const int rows = int(quint8(plain[10])) | int(quint8(plain[11])) << 8;
                EXPECT_EQ(inner.left(rows), plain.left(rows));
                EXPECT_EQ(inner == plain, filter == 0);
                EXPECT_EQ(Load(zbm), plain);
            }
        }
    }
}

TEST(ZlibBitmap, FiltersPredictFromTheTopRowDown) {
    // An 8-bit picture one pixel wide and two rows high, stored bottom-up:
    // the top row (stored second) filters against zero, the bottom row
    // against the top row.
    QByteArray twoRows = Bitmap(1, 2, 8);
    const int rows = twoRows.size() - 8;
    twoRows[rows] = char(7);     // bottom row
    twoRows[rows + 4] = char(5); // top row
    TZLIBBitmap bmp;
    bmp.SetBitmap(twoRows);
    bmp.SetFilterType(zlibBmp::fUp);
    const QByteArray up = bmp.FilterRows();
    EXPECT_EQ(int(quint8(up[rows + 4])), 5);
    EXPECT_EQ(int(quint8(up[rows])), 2);

    // One row of four 8-bit pixels against the all-zero row above.
    QByteArray oneRow = Bitmap(4, 1, 8);
    const int at = oneRow.size() - 4;
    const char pixels[] = {10, 30, 25, char(200)};
    for (int i = 0; i < 4; ++i)
        oneRow[at + i] = pixels[i];
    struct Case {
        std::uint8_t filter;
        int expected[4];
    };
    const Case cases[] = {
        {zlibBmp::fNone, {10, 30, 25, 200}},
        {zlibBmp::fPaeth, {10, 20, 251, 175}}, // nothing above: the left byte
        {zlibBmp::fSub, {10, 20, 251, 175}},
        {zlibBmp::fUp, {10, 30, 25, 200}},
        {zlibBmp::fAverage, {10, 25, 10, 188}}, // x - left / 2
    };
    bmp.SetBitmap(oneRow);
    for (const Case& c : cases) {
        bmp.SetFilterType(c.filter);
        const QByteArray filtered = bmp.FilterRows();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(int(quint8(filtered[at + i])), c.expected[i]) << int(c.filter) << i;
    }

    // 24 bits: the left neighbour is three bytes back; Paeth picks from a,
    // b, c. Two pixels over two rows, top row stored second.
    QByteArray wide = Bitmap(2, 2, 24);
    const int bottom = wide.size() - 16, top = wide.size() - 8;
    const char topRow[] = {1, 2, 3, 50, 60, 70};
    const char bottomRow[] = {4, 4, 4, 40, 90, 2};
    for (int i = 0; i < 6; ++i) {
        wide[top + i] = topRow[i];
        wide[bottom + i] = bottomRow[i];
    }
    bmp.SetBitmap(wide);
    bmp.SetFilterType(zlibBmp::fPaeth);
    const QByteArray paeth = bmp.FilterRows();
    // Bottom row, first pixel: a = c = 0, b = 1,2,3 -> b. Second pixel:
    // a = 4, b = 50, c = 1: p = 53 -> b = 50; a = 4, b = 60, c = 2: p = 62
    // -> b; a = 4, b = 70, c = 3: p = 71 -> b.
    const int expected[] = {3, 2, 1, 40 - 50, 90 - 60, 2 - 70};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(int(quint8(paeth[bottom + i])), quint8(expected[i])) << i;
    EXPECT_EQ(int(quint8(paeth[top + 3])), 50 - 1); // top row, second pixel: Sub
}

TEST(ZlibBitmap, PlainBitmapsLoadUnchangedAndSaveAsAskedFor) {
    const QByteArray plain = Bitmap(9, 4, 24);
    EXPECT_EQ(Load(plain), plain);
    EXPECT_EQ(ReadError(plain), QStringLiteral("Invalid ZBM signature!"));
    EXPECT_EQ(ReadError(plain.left(5)), QStringLiteral("Invalid ZBM signature!"));

    TZLIBBitmap bmp;
    EXPECT_FALSE(bmp.CompressOnSave);
    EXPECT_EQ(bmp.FilterType(), 1);
    bmp.SetBitmap(plain);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    bmp.SaveToStream(out);
    EXPECT_EQ(out.data(), plain);
    bmp.CompressOnSave = true;
    out.buffer().clear();
    out.seek(0);
    bmp.SaveToStream(out);
    EXPECT_TRUE(zlibBmp::HasSignature(out.data()));
    EXPECT_EQ(Load(out.data()), plain);

    // A picture inside a larger stream leaves the stream behind its data.
    QBuffer joined;
    joined.setData(out.data() + "TAIL");
    joined.open(QIODevice::ReadOnly);
    TZLIBBitmap again;
    again.ReadData(joined);
    EXPECT_EQ(joined.readAll(), "TAIL");
}

QByteArray WithLength(QByteArray Zbm, std::uint32_t Length) {
    PutLe(Zbm, 9, Length, 4);
    return Zbm;
}

// A ZBM file around Inner with a length field of Length.
QByteArray Wrap(const QByteArray& Inner, std::uint32_t Length, std::uint8_t Filter = 0) {
    QByteArray head(13, '\0');
    for (int i = 0; i < 8; ++i)
        head[i] = char(zlibBmp::Signature[std::size_t(i)]);
    head[8] = char(Filter);
    PutLe(head, 9, Length, 4);
    return head + qCompress(Inner, 9).mid(4);
}

TEST(ZlibBitmap, CraftedFilesFailCleanlyAndKeepThePicture) {
    const QByteArray plain = Bitmap(6, 3, 8);
    const QByteArray good = Encode(plain, 1);
    const auto size = std::uint32_t(plain.size());
    QByteArray noSize = plain; // a header without the file's size
    PutLe(noSize, 2, 0, 4);
    QByteArray cut = plain.left(plain.size() - 8);
    PutLe(cut, 2, size - 8, 4);
    QByteArray huge = Bitmap(1, 1, 8);
    PutLe(huge, 18, 100000, 4); // 100000 x 100000 pixels in a 1 KiB file
    PutLe(huge, 22, 100000, 4);
    QByteArray damaged = good;
    damaged[20] = char(damaged[20] ^ 0x55);
    QByteArray noBitmap = plain;
    noBitmap[0] = 'X';

    struct Case {
        const char* what;
        QByteArray data;
        const char* error; // the start of the message
    };
    const Case cases[] = {
        {"length field 4 GiB", WithLength(good, 0xFFFFFFFFu), "Invalid ZBM length field: 4294967295"},
        {"length field above the cap", WithLength(good, zlibBmp::MaxBitmapSize + 1),
         "Invalid ZBM length field"},
        {"length field zero", WithLength(good, 0), "Invalid ZBM length field: 0"},
        {"header size against the length field", WithLength(good, size + 1),
         "Invalid bitmap: its header gives"},
        {"rows against the length field", Wrap(cut, size - 8), "Invalid bitmap: 3 rows of 8 bytes"},
        {"rows beyond the data", Wrap(huge, std::uint32_t(huge.size())), "Invalid bitmap: 100000 rows"},
        {"more data than the length field", Wrap(noSize + "xx", size),
         "ZBM data is longer than its length field"},
        {"less data than the length field", Wrap(noSize, size + 8), "ZBM data holds"},
        {"no bitmap inside", Wrap(noBitmap, size), "Invalid bitmap: no BM header"},
        {"filter method 5", Wrap(plain, size, 5), "Invalid ZBM filter method 5!"},
        {"data cut short", good.left(good.size() - 10), "ZBM data ends after"},
        {"stream damaged", damaged, "ZBM data is damaged"},
    };
    for (const Case& c : cases) {
        TZLIBBitmap bmp;
        bmp.SetBitmap(plain);
        const QString error = ReadError(c.data, &bmp);
        EXPECT_TRUE(error.startsWith(QLatin1String(c.error))) << c.what << ": " << error.toStdString();
        EXPECT_EQ(bmp.Bitmap(), plain) << c.what;
    }
    EXPECT_EQ(ReadError(Wrap(plain, size)), QString()); // the helper itself makes good files
}

} // namespace
