// Deleting into the Trash and for good: links are removed, never followed;
// the Trash takes any name and never replaces what it holds, and a deletion
// for good refuses names that Qt would spell differently.
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/Trash.h"
#include "tests/support/FsFixtures.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

using namespace platform;
using testsupport::enc;

namespace {

// Files by their bytes: Qt's file classes spell names that are not UTF-8
// their own way.
void put(const QByteArray& Path, const QByteArray& Data) {
    const int fd = ::open(Path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << Path.constData();
    ASSERT_EQ(::write(fd, Data.constData(), size_t(Data.size())), Data.size());
    ::close(fd);
}

QByteArray get(const QByteArray& Path) {
    const int fd = ::open(Path.constData(), O_RDONLY);
    if (fd < 0) return QByteArray();
    QByteArray data(4096, '\0');
    const ssize_t n = ::read(fd, data.data(), size_t(data.size()));
    ::close(fd);
    return data.left(n < 0 ? 0 : n);
}

} // namespace

TEST(Trash, DeletesWhatIsThereAndNothingBehindALink) {
    QTemporaryDir tmp;
    const QString d = tmp.path();
    ASSERT_TRUE(QDir().mkpath(d + "/keep"));
    testsupport::writeAll(d + "/keep/file", "keep");
    ASSERT_TRUE(QDir().mkpath(d + "/tree/sub"));
    testsupport::writeAll(d + "/tree/sub/file", "x");
    ASSERT_EQ(::symlink(enc(d + "/keep").constData(), enc(d + "/tree/link").constData()), 0);
    ASSERT_EQ(::symlink(enc(d + "/keep").constData(), enc(d + "/link").constData()), 0);
    const QString odd = decodeFileName(enc(d) + "/bad\xFF");
    const int fd = ::open(enc(odd).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);

    EXPECT_TRUE(deleteItem(d + "/tree", false));
    EXPECT_TRUE(deleteItem(d + "/link", false));
    EXPECT_FALSE(deleteItem(d + "/missing", false));
    EXPECT_FALSE(deleteItem(odd, false));
    FileInfo left;
    EXPECT_FALSE(statPath(d + "/tree", left));
    EXPECT_FALSE(statPath(d + "/link", left));
    EXPECT_TRUE(statPath(odd, left));
    ::unlink(enc(odd).constData());
    EXPECT_EQ(testsupport::readAll(d + "/keep/file"), QByteArray("keep"));

    // Into the Trash of a home of our own.
    ASSERT_TRUE(QDir().mkpath(d + "/data"));
    qputenv("XDG_DATA_HOME", enc(d + "/data"));
    testsupport::writeAll(d + "/old.txt", "old");
    EXPECT_TRUE(deleteItem(d + "/old.txt", true));
    qunsetenv("XDG_DATA_HOME");
    EXPECT_FALSE(QFileInfo::exists(d + "/old.txt"));
    EXPECT_EQ(testsupport::readAll(d + "/data/Trash/files/old.txt"), QByteArray("old"));
}

TEST(Trash, TakesAnyNameAndNeverReplacesWhatItHolds) {
    QTemporaryDir tmp;
    const QByteArray d = enc(QFileInfo(tmp.path()).canonicalFilePath());
    const QByteArray trash = d + "/data/Trash";
    qputenv("XDG_DATA_HOME", d + "/data");
    ASSERT_TRUE(QDir().mkpath(decodeFileName(d + "/side")));
    ASSERT_TRUE(QDir().mkpath(decodeFileName(trash + "/files")));
    ASSERT_TRUE(QDir().mkpath(decodeFileName(trash + "/info")));
    const QByteArray odd = "f\xe4 %#.txt";
    // An entry without its info file, and an info file without its entry:
    // neither name is taken over.
    put(trash + "/files/" + odd, "stray");
    put(trash + "/info/" + odd + ".2.trashinfo", "claimed");

    const QByteArray item = d + "/side/" + odd;
    put(item, "mine");
    EXPECT_TRUE(deleteItem(decodeFileName(item), true));
    FileInfo left;
    EXPECT_FALSE(statPath(decodeFileName(item), left));
    EXPECT_EQ(get(trash + "/files/" + odd), QByteArray("stray"));
    EXPECT_EQ(get(trash + "/info/" + odd + ".2.trashinfo"), QByteArray("claimed"));
    EXPECT_EQ(get(trash + "/files/" + odd + ".3"), QByteArray("mine"));
    const QList<QByteArray> lines = get(trash + "/info/" + odd + ".3.trashinfo").split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QByteArray("[Trash Info]"));
    ASSERT_TRUE(lines[1].startsWith("Path="));
    EXPECT_EQ(QByteArray::fromPercentEncoding(lines[1].mid(5)), item);
    EXPECT_FALSE(lines[1].contains(' ') || lines[1].contains('#') || lines[1].contains('\xe4'));
    EXPECT_TRUE(QDateTime::fromString(QString::fromLatin1(lines[2].mid(13)), Qt::ISODate).isValid())
        << lines[2].constData();

    // Taken through a folder held open, recorded where that folder lies; a
    // name too long for ".trashinfo" beside it is shortened in the Trash.
    const QByteArray longName(250, 'n');
    put(d + "/side/" + longName, "long");
    const int held = ::open((d + "/side").constData(), O_PATH | O_DIRECTORY);
    ASSERT_GE(held, 0);
    EXPECT_TRUE(deleteItem(QStringLiteral("/proc/self/fd/%1/").arg(held) + QString::fromLatin1(longName), true));
    ::close(held);
    EXPECT_FALSE(statPath(decodeFileName(d + "/side/" + longName), left));
    const QByteArray shortName(245, 'n');
    EXPECT_EQ(get(trash + "/files/" + shortName), QByteArray("long"));
    EXPECT_TRUE(get(trash + "/info/" + shortName + ".trashinfo")
                    .contains("\nPath=" + trashInfoPath(d + "/side/" + longName) + "\n"));

    // A link goes as a link; what it leads to stays.
    ASSERT_EQ(::symlink((d + "/side").constData(), (d + "/link").constData()), 0);
    EXPECT_TRUE(deleteItem(decodeFileName(d + "/link"), true));
    EXPECT_TRUE(QFileInfo(decodeFileName(trash + "/files/link")).isSymLink());
    EXPECT_TRUE(QFileInfo(decodeFileName(d + "/side")).isDir());
    // Nothing there: nothing claimed.
    EXPECT_FALSE(deleteItem(decodeFileName(d + "/missing"), true));
    EXPECT_FALSE(QFileInfo::exists(decodeFileName(trash + "/info/missing.trashinfo")));
    qunsetenv("XDG_DATA_HOME");
}

TEST(Trash, HeldNameGoesFromItsFolderWhereverThatLiesNow) {
    QTemporaryDir tmp;
    const QByteArray d = enc(QFileInfo(tmp.path()).canonicalFilePath());
    qputenv("XDG_DATA_HOME", d + "/data");
    ASSERT_TRUE(QDir().mkpath(decodeFileName(d + "/side")));
    put(d + "/side/item", "mine");
    const int held = ::open((d + "/side").constData(), O_PATH | O_DIRECTORY);
    ASSERT_GE(held, 0);
    // The folder moves after it was held, and a link takes its old name:
    // the item goes from the folder held, recorded where it lies now.
    ASSERT_EQ(::rename((d + "/side").constData(), (d + "/moved").constData()), 0);
    ASSERT_TRUE(QDir().mkpath(decodeFileName(d + "/elsewhere")));
    put(d + "/elsewhere/item", "not mine");
    ASSERT_EQ(::symlink((d + "/elsewhere").constData(), (d + "/side").constData()), 0);
    EXPECT_TRUE(moveToTrashAt(HeldName(held, QStringLiteral("item"))));
    EXPECT_EQ(get(d + "/elsewhere/item"), QByteArray("not mine"));
    EXPECT_EQ(get(d + "/data/Trash/files/item"), QByteArray("mine"));
    EXPECT_TRUE(get(d + "/data/Trash/info/item.trashinfo").contains("\nPath=" + trashInfoPath(d + "/moved/item") + "\n"));

    // Nothing there, or a name that is no name in the folder: nothing is
    // taken, and nothing claimed in the Trash.
    const struct {
        const char* name;
        std::uint32_t error;
    } refused[] = {{"item", 2}, {"../elsewhere/item", 123}, {"..", 123}, {"", 123}};
    for (const auto& r : refused) {
        EXPECT_FALSE(moveToTrashAt(HeldName(held, QString::fromUtf8(r.name)))) << r.name;
        EXPECT_EQ(lastError(), r.error) << r.name;
    }
    EXPECT_EQ(get(d + "/elsewhere/item"), QByteArray("not mine"));
    EXPECT_EQ(QDir(decodeFileName(d + "/data/Trash/info")).entryList(QDir::Files), QStringList{"item.trashinfo"});
    ::close(held);
    EXPECT_FALSE(moveToTrashAt(HeldName(-1, QStringLiteral("item"))));
    qunsetenv("XDG_DATA_HOME");
}

TEST(Trash, InfoPathsEncodeEveryByteButTheSafeOnes) {
    struct Case {
        QByteArray Path, Encoded;
    } cases[] = {
        {"/a/b-c_d.e~f", "/a/b-c_d.e~f"},
        {"/x y%z", "/x%20y%25z"},
        {"/\xc3\xa4\xe4", "/%C3%A4%E4"},
        {"/a+b?c#d&e", "/a%2Bb%3Fc%23d%26e"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trashInfoPath(c.Path), c.Encoded) << c.Path.constData();
        EXPECT_EQ(QByteArray::fromPercentEncoding(c.Encoded), c.Path);
    }
}
