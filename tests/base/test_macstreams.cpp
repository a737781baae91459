// AppleDouble companions of Mac streams, path lists of the shell operation
// and deleting to the Trash.
#include "base/KrAppleDouble.h"
#include "base/WinFile64.h"
#include "base/WqFileOp.h"
#include "base/WqGlueStr.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "platform/Streams.h"
#include "tests/support/FsFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>

using namespace KrAppleDouble;

namespace {

// The 32 bytes run from A0 to BF without a repeat, so a block copied from a wrong offset cannot
// compare equal.
QByteArray finderInfo() {
    QByteArray f;
    for (int i = 0; i < 32; ++i)
        f.append(char(0xA0 + i));
    return f;
}

// Builds 8 + 8 + 32 + 12 = 60 bytes, with the finder info at offset 16. The explicit length 8 is
// needed because the literal holds zero bytes, at which a plain C string would end.
QByteArray afpInfo(const QByteArray& finder) {
    return QByteArray("AFP\0\0\0\1\0", 8) + QByteArray(8, '\0') + finder + QByteArray(12, '\0');
}

// A failed ASSERT in here returns from this helper only; the calling test goes on, with the
// failure recorded.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The marker keeps a stream that cannot be read apart from one that is there but empty.
QByteArray stream(const QString& path, const QString& name) {
    QByteArray d;
    return platform::readStream(path, name, d) ? d : QByteArray("<none>");
}

class MacStreams : public ::testing::Test {
protected:
    // The first stream write doubles as a probe. Where the file system keeps no user attributes,
    // the skip in SetUp also keeps the test body from running. Otherwise each test starts with a
    // source that has finder info but no resource fork, and a target that has neither.
    void SetUp() override {
        src = dir.filePath("source");
        ad = dir.filePath("._source");
        target = dir.filePath("target");
        writeFile(src, "data");
        writeFile(target, "data");
        if (!platform::writeStream(src, "AFP_AfpInfo", afpInfo(finderInfo())))
            GTEST_SKIP() << "no user extended attributes here";
    }
    QTemporaryDir dir;
    QString src, ad, target;
};

} // namespace

TEST_F(MacStreams, StreamsAreSambaStyleAttributes) {
    // The leading colon of the stream name is dropped, and the type suffix is added.
    EXPECT_EQ(platform::streamAttributeName(":AFP_AfpInfo"), "user.DosStream.AFP_AfpInfo:$DATA");
    EXPECT_EQ(platform::streamSize(src, "AFP_AfpInfo"), 60);
    EXPECT_EQ(stream(src, "AFP_AfpInfo"), afpInfo(finderInfo()));
    QByteArray none;
    EXPECT_FALSE(platform::readStream(src, "AFP_Resource", none));
    EXPECT_EQ(platform::lastError(), 2u);
}

TEST_F(MacStreams, FinderInfoOnlyGivesSeventyBytesAndComesBack) {
    ASSERT_TRUE(AfpStreamsToAppleDouble(src, ad));
    const QByteArray file = readFile(ad);
    // 26 bytes of header, one table entry of 12 and 32 bytes of finder info make 70.
    ASSERT_EQ(file.size(), 70);
    // The header is 8 bytes of magic and version, 16 zero bytes (32 hex digits) and a big-endian
    // count of 1.
    EXPECT_EQ(file.left(26).toHex(), "0005160700020000" + QByteArray(32, '0') + "0001");
    EXPECT_EQ(file.mid(26, 12).toHex(), "000000090000002600000020"); // id 9 at 38, 32 bytes
    EXPECT_EQ(file.mid(38), finderInfo());

    // Reading it back restores the stream and keeps the last-write time.
    platform::FileInfo before, after;
    // The old time makes a change visible: if writing the streams set the time to now, it could
    // not match by chance.
    ASSERT_TRUE(platform::setFileTimes(target, 0, 0, platform::fileTimeFromUnix(1000000000, 0)));
    ASSERT_TRUE(platform::statPath(target, before));
    AppleDoubleToAfpStreams(ad, target);
    EXPECT_EQ(stream(target, "AFP_AfpInfo"), afpInfo(finderInfo()));
    ASSERT_TRUE(platform::statPath(target, after));
    EXPECT_EQ(after.lastWriteTime, before.lastWriteTime);
}

TEST_F(MacStreams, ResourceForkGoesAfterTheFinderInfo) {
    ASSERT_TRUE(platform::writeStream(src, "AFP_Resource", "0123456789"));
    ASSERT_TRUE(AfpStreamsToAppleDouble(src, ad));
    const QByteArray file = readFile(ad);
    // A second table entry moves the data back by 12 bytes: 26 + 2 * 12 = 50 (0x32) for the finder
    // info, 50 + 32 = 82 (0x52) for the fork, and 10 fork bytes end the file at 92.
    ASSERT_EQ(file.size(), 92);
    EXPECT_EQ(file.mid(24, 2).toHex(), "0002");
    EXPECT_EQ(file.mid(26, 24).toHex(), "000000090000003200000020"
                                        "00000002000000520000000a");
    EXPECT_EQ(file.mid(50, 32), finderInfo());
    EXPECT_EQ(file.mid(82), "0123456789");
    AppleDoubleToAfpStreams(ad, target);
    EXPECT_EQ(stream(target, "AFP_Resource"), "0123456789");
    EXPECT_EQ(stream(target, "AFP_AfpInfo"), afpInfo(finderInfo()));
}

TEST_F(MacStreams, WriterRefusesMissingOrDamagedInfo) {
    const QString plain = dir.filePath("plain");
    writeFile(plain, "x");
    EXPECT_FALSE(AfpStreamsToAppleDouble(plain, ad));
    EXPECT_FALSE(QFileInfo::exists(ad)) << "nothing written without the stream";

    // A former companion stays as it was.
    QByteArray bad = afpInfo(finderInfo());
    // Byte 3 belongs to the leading signature. The size stays 60, so a check of the length alone
    // would let this stream through.
    bad[3] = 'X';
    ASSERT_TRUE(platform::writeStream(src, "AFP_AfpInfo", bad));
    writeFile(ad, "former companion");
    EXPECT_FALSE(AfpStreamsToAppleDouble(src, ad));
    EXPECT_EQ(readFile(ad), "former companion");
    // The exact list of names also proves that the refused writes left no temporary file in the
    // folder.
    EXPECT_EQ(testsupport::namesIn(dir.path()), (QStringList{"._source", "plain", "source", "target"}));
}

TEST_F(MacStreams, LinksAreNeitherWrittenThroughNorFollowed) {
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("outside");
    writeFile(outside, "not ours");
    // Finder info filled with 'O' differs from that of the source, so a write through the link
    // would show up in the comparison below.
    const QByteArray outsideInfo = afpInfo(QByteArray(32, 'O'));
    ASSERT_TRUE(platform::writeStream(outside, "AFP_AfpInfo", outsideInfo));

    // The companion replaces a link at its path.
    ASSERT_TRUE(QFile::link(outside, ad));
    ASSERT_TRUE(AfpStreamsToAppleDouble(src, ad));
    EXPECT_FALSE(QFileInfo(ad).isSymLink());
    EXPECT_EQ(readFile(ad).size(), 70);
    EXPECT_EQ(readFile(outside), "not ours");

    // A target that is a link gets no streams, and neither does its target.
    const QString link = dir.filePath("link");
    ASSERT_TRUE(QFile::link(outside, link));
    AppleDoubleToAfpStreams(ad, link);
    EXPECT_EQ(stream(outside, "AFP_AfpInfo"), outsideInfo);
    EXPECT_EQ(readFile(outside), "not ours");
}

TEST_F(MacStreams, HeldFormsGoThroughTheDescriptorsOnly) {
    ASSERT_TRUE(platform::writeStream(src, "AFP_Resource", "0123456789"));
    ASSERT_TRUE(AfpStreamsToAppleDouble(src, ad));
    const QByteArray byPath = readFile(ad);

    // The companion written into an open file is the one the path form
    // writes.
    platform::OpenOptions r;
    r.access = platform::Access::Read;
    const int in = platform::openFile(src, r);
    ASSERT_GE(in, 0);
    const QString companion = dir.filePath("companion");
    platform::OpenOptions w;
    w.access = platform::Access::Write;
    // CreateNew works only while the name is still free, so the bytes compared below come from
    // this call alone.
    w.disposition = platform::Disposition::CreateNew;
    const int out = platform::openFile(companion, w);
    ASSERT_GE(out, 0);
    EXPECT_TRUE(AfpStreamsToAppleDoubleFd(in, out));
    platform::closeFile(out);
    EXPECT_EQ(readFile(companion), byPath);
    const QString plain = dir.filePath("plain");
    writeFile(plain, "x");
    const int none = platform::openFile(plain, r);
    // The output descriptor is -1 on purpose: the missing stream has to be noticed on the input.
    EXPECT_FALSE(AfpStreamsToAppleDoubleFd(none, -1)) << "no streams, nothing to write";
    platform::closeFile(none);
    platform::closeFile(in);

    // Read back into a name of a held folder: streams and times as the
    // path form leaves them; a link there gets nothing, nor does its target.
    platform::PinnedPath folder;
    // From here on the target is named relative to the held folder, not by a full path.
    ASSERT_TRUE(folder.openFolderBelow(dir.path(), dir.path()));
    const int adFd = platform::openFile(ad, r);
    ASSERT_GE(adFd, 0);
    platform::FileInfo before, after;
    ASSERT_TRUE(platform::setFileTimes(target, 0, 0, platform::fileTimeFromUnix(1000000000, 0)));
    ASSERT_TRUE(platform::statPath(target, before));
    AppleDoubleToAfpStreamsAt(adFd, platform::heldChild(folder, "target"));
    EXPECT_EQ(stream(target, "AFP_AfpInfo"), afpInfo(finderInfo()));
    EXPECT_EQ(stream(target, "AFP_Resource"), "0123456789");
    ASSERT_TRUE(platform::statPath(target, after));
    EXPECT_EQ(after.lastWriteTime, before.lastWriteTime);
    // "plain" has no streams of its own, so one that appeared there would prove that the link was
    // followed.
    ASSERT_TRUE(QFile::link(plain, dir.filePath("link")));
    AppleDoubleToAfpStreamsAt(adFd, platform::heldChild(folder, "link"));
    EXPECT_EQ(stream(plain, "AFP_AfpInfo"), "<none>");
    platform::closeFile(adFd);
}

TEST_F(MacStreams, DamagedCompanionChangesNothing) {
    // A 4-byte fork gives a companion of 82 + 4 = 86 bytes. The second table entry starts at 38,
    // with the fork's offset at 42 and its length at 46; the cases below patch these places.
    ASSERT_TRUE(platform::writeStream(src, "AFP_Resource", "fork"));
    ASSERT_TRUE(AfpStreamsToAppleDouble(src, ad));
    const QByteArray good = readFile(ad);
    // The streams already on the target differ from those in the companion, so even a partial
    // restore becomes visible.
    const QByteArray existing = afpInfo(QByteArray(32, 'E'));
    ASSERT_TRUE(platform::writeStream(target, "AFP_AfpInfo", existing));
    ASSERT_TRUE(platform::writeStream(target, "AFP_Resource", "old fork"));

    struct Damage {
        const char* what;
        int at;
        QByteArray bytes;
        int resizeTo; // cut short, or filled up with 'R'
    };
    // The count 0102 is 258 entries, but a reader that took only its low byte would see the
    // correct 2. With 00FF the table would need 26 + 255 * 12 = 3086 bytes of a file of 86. A cut
    // at 60 falls inside the finder info, which spans 50 to 81, and a cut at 20 comes before the
    // count at 24. In the last case the fork ends exactly at the end of the file, so bounds checks
    // against the file pass and the size limit of a stream has to refuse it.
    const std::vector<Damage> cases = {
        {"bad magic", 0, QByteArray::fromHex("00051600"), -1},
        {"no entries", 24, QByteArray::fromHex("0000"), -1},
        {"high byte of the count", 24, QByteArray::fromHex("0102"), -1},
        {"table past the end", 24, QByteArray::fromHex("00FF"), -1},
        {"fork offset past the end", 42, QByteArray::fromHex("00000100"), -1},
        {"finder info cut short", 0, {}, 60},
        {"header only", 0, {}, 20},
        // Inside the file, but more than one stream can hold.
        {"fork larger than a stream", 46, QByteArray::fromHex("00010000"), 82 + 65536},
    };
    for (const Damage& d : cases) {
        QByteArray file = good;
        // Resizing comes first, because the patch has to land in the file at its final size. Cases
        // that only cut the file have no bytes, and their replace at 0 changes nothing.
        if (d.resizeTo >= 0) file.resize(d.resizeTo, 'R');
        file.replace(d.at, d.bytes.size(), d.bytes);
        writeFile(ad, file);
        AppleDoubleToAfpStreams(ad, target);
        // In the cases that damage only the fork, the finder info is still good. It must not be
        // written before the fork has been checked, or the old stream would be lost.
        EXPECT_EQ(stream(target, "AFP_AfpInfo"), existing) << d.what;
        EXPECT_EQ(stream(target, "AFP_Resource"), "old fork") << d.what;
    }
}

TEST_F(MacStreams, ForkTheFileSystemRefusesPutsTheFormerStreamsBack) {
    const QByteArray big(70000, 'R');
    // 70,000 bytes exceed the 65,536 that Linux allows for the value of one attribute; the refusal
    // is reported as a full disk.
    EXPECT_FALSE(platform::writeStream(target, "AFP_Resource", big));
    EXPECT_EQ(platform::lastError(), 112u);

    // A fork within the limit of a stream that this file system still
    // cannot keep in one attribute (ext4 keeps about one block).
    const QByteArray fork(20000, 'F');
    // The probe is a file of its own, so the target still has no resource fork when the real
    // attempt starts.
    const QString probe = dir.filePath("probe");
    writeFile(probe, "");
    if (platform::writeStream(probe, "AFP_Resource", fork))
        GTEST_SKIP() << "this file system keeps 20,000-byte streams";
    // The source cannot hold the big fork either, so the companion is made with 10 bytes and then
    // edited: the length at 46 becomes 0x4E20 = 20,000, the file is cut at 82 where the fork
    // starts, and the long fork is appended.
    ASSERT_TRUE(platform::writeStream(src, "AFP_Resource", fork.left(10)));
    ASSERT_TRUE(AfpStreamsToAppleDouble(src, ad));
    QByteArray file = readFile(ad);
    file.replace(46, 4, QByteArray::fromHex("00004E20")); // 20,000
    file.truncate(82);
    file.append(fork);
    writeFile(ad, file);
    const QByteArray existing = afpInfo(QByteArray(32, 'E'));
    ASSERT_TRUE(platform::writeStream(target, "AFP_AfpInfo", existing));
    AppleDoubleToAfpStreams(ad, target);
    // The finder info in the companion is valid and would fit, yet the former one must be there
    // afterwards. The two streams are restored together or not at all, and a fork that did not
    // exist before stays absent.
    EXPECT_EQ(stream(target, "AFP_AfpInfo"), existing);
    EXPECT_EQ(stream(target, "AFP_Resource"), "<none>");
}

TEST(ShellFileOperation, GlueStrings) {
    QString text;
    const QStringList list{"a", "b"};
    // The first character goes between the items and the second after the last one. The explicit
    // length 4 in the check keeps the zero characters in the comparison.
    WqGlueStr::GlueStrings(&list, QChar(0), QChar(0), text);
    EXPECT_EQ(text, QString::fromUtf8("a\0b\0", 4));
    // Without a list only the end character is written, and the former content of the text is
    // replaced.
    WqGlueStr::GlueStrings(nullptr, QChar('|'), QChar('#'), text);
    EXPECT_EQ(text, "#");
    const QStringList one{"x"};
    WqGlueStr::GlueStrings(&one, QChar('|'), QChar('#'), text);
    EXPECT_EQ(text, "x#");
}

TEST(ShellFileOperation, DeleteToRecycleBinUsesTheTrash) {
    QTemporaryDir dir;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // Points the Trash into the temporary folder, so the test neither touches the user's own Trash
    // nor depends on it. The folder lies beside the deleted file and thus on the same file system.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    QDir().mkpath(dir.filePath("data"));
    const QString file = dir.filePath("x.txt");
    writeFile(file, "bye");
    EXPECT_TRUE(WqFileOp::DeleteToRecycleBin(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(readFile(dir.filePath("data/Trash/files/x.txt")), "bye");
    const QByteArray info = readFile(dir.filePath("data/Trash/info/x.txt.trashinfo"));
    EXPECT_TRUE(info.contains("Path=")) << info.toStdString();
    EXPECT_TRUE(info.contains("DeletionDate=")) << info.toStdString();

    EXPECT_THROW(WqFileOp::DeleteToRecycleBin(dir.filePath("missing")), Exception);
    WqFileOp::TWqFileOperation op;
    // The source exists, but Destinations is still empty when the copy is tried; that ends in an
    // exception.
    op.Sources = {dir.filePath("data")};
    EXPECT_THROW(op.Execute(WqFileOp::FO_COPY), Exception);
    op.Destinations = {"a", "b"};
    op.WantMappingHandle = true;
    // The flags follow from the fields as they are now: with two destinations and the mapping
    // handle wanted they add up to 0x61.
    EXPECT_EQ(op.Flags(), 0x40u | 0x20u | 0x1u);
    // A null value means the variable was not set at all. It must then be removed, because setting
    // it to an empty text would be a different state for later tests.
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
}
