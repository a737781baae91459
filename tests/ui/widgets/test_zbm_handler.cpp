/*
 * Tests the image format handler that lets Qt read and write ZBM pictures. Test bitmaps are built
 * in memory and turned into ZBM data by Encode, and the result is compared with what Qt reads from
 * the plain bitmap. Further tests go through files, where name and content may disagree, and
 * through damaged data, which must give a null image.
 */
#include "tests/kit/BitmapFixture.h"

#include "kit/zlibBmp.h"
#include "ui/widgets/ZbmImageFormat.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

namespace {

using bitmapfixture::Encode;

// A short write counts as failure. The file is closed when f goes out of scope, so a caller can
// read it straight away.
bool SaveFile(const QString& Path, const QByteArray& Data) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Data) == Data.size();
}

class ZbmHandler : public ::testing::Test {
protected:
    void SetUp() override {
        ZbmImageFormat::Register();
        ZbmImageFormat::Register(); // a second call does nothing
    }
    QTemporaryDir dir;
};

TEST_F(ZbmHandler, ZbmPicturesShowTheSamePixelsAsTheirBitmap) {
    for (int bits : {1, 4, 8, 24, 32}) {
        // A width of 21 makes rows need padding at every depth but 32 bits, as bitmap rows are
        // filled up to a multiple of 4 bytes: 21 bytes become 24 at 8 bits.
        const QByteArray plain = bitmapfixture::Bitmap(21, 5, bits, std::uint32_t(bits));
        const QImage expected = QImage::fromData(plain, "bmp");
        ASSERT_FALSE(expected.isNull()) << bits;
        if (bits == 8) {
            // The top-left pixel is the first byte of the last stored row,
            // an index into the grey palette.
            const int index = quint8(plain[plain.size() - 24]);
            // In a grey palette red, green and blue are equal, so qGray gives back the palette
            // index.
            EXPECT_EQ(qGray(expected.pixel(0, 0)), index);
        }
        for (std::uint8_t filter = 0; filter <= 4; ++filter) {
            SCOPED_TRACE(testing::Message() << bits << " bits, filter " << int(filter));
            const QByteArray zbm = Encode(plain, filter);
            QBuffer buffer;
            buffer.setData(zbm);
            buffer.open(QIODevice::ReadOnly);
            EXPECT_EQ(QImageReader::imageFormat(&buffer), "zbm");
            const QImage image = QImage::fromData(zbm); // found by its content
            ASSERT_FALSE(image.isNull());
            // Both sides are brought to one format because QImage's comparison can fail on
            // differing formats, and only the pixels matter here.
            EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32),
                      expected.convertToFormat(QImage::Format_ARGB32));
        }
    }
}

TEST_F(ZbmHandler, FilesLoadByNameAndSaveAsAskedFor) {
    const QByteArray plain = bitmapfixture::Bitmap(9, 4, 24);
    const QByteArray zbm = Encode(plain, 1);
    const QImage expected = QImage::fromData(plain, "bmp");
    // ZBM data under either name, and a plain bitmap, load.
    for (const auto& [name, data] : {std::pair{"a.zbm", zbm}, {"b.bmp", zbm}, {"c.bmp", plain}}) {
        const QString path = dir.filePath(QLatin1String(name));
        ASSERT_TRUE(SaveFile(path, data));
        EXPECT_EQ(QImage(path), expected) << name;
    }

    const QString zbmPath = dir.filePath(QStringLiteral("out.zbm"));
    ASSERT_TRUE(expected.save(zbmPath));
    QFile saved(zbmPath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // peek leaves the read position where it was.
    EXPECT_TRUE(zlibBmp::HasSignature(saved.peek(8)));
    EXPECT_EQ(QImage(zbmPath), expected);

    const QString bmpPath = dir.filePath(QStringLiteral("out.bmp"));
    ASSERT_TRUE(expected.save(bmpPath));
    QFile plainSaved(bmpPath);
    ASSERT_TRUE(plainSaved.open(QIODevice::ReadOnly));
    EXPECT_EQ(plainSaved.peek(2), "BM");

    EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("zbm"));
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("zbm"));
}

TEST_F(ZbmHandler, CraftedPicturesLoadAsNoPicture) {
    const QByteArray plain = bitmapfixture::Bitmap(9, 4, 24);
    QByteArray huge = Encode(plain, 2);
    // One picture gets four bytes of 0xFF at offset 9, the other loses its last 20 bytes.
    bitmapfixture::PutLe(huge, 9, 0xFFFFFFFFu, 4);
    QByteArray cut = Encode(plain, 2);
    cut.chop(20);
    for (const QByteArray& data : {huge, cut}) {
        const QString path = dir.filePath(QStringLiteral("bad.zbm"));
        ASSERT_TRUE(SaveFile(path, data));
        QImageReader reader(path);
        EXPECT_TRUE(reader.read().isNull());
        // InvalidDataError, not UnsupportedFormatError, shows that a handler accepted the file and
        // then turned down its data.
        EXPECT_EQ(reader.error(), QImageReader::InvalidDataError);
        EXPECT_TRUE(QImage::fromData(data).isNull());
    }
}

} // namespace
