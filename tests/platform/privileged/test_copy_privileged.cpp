// Verified copy and folder listing against a full file system and another
// user's rights. They skip when not run as root or when a mount is refused.
#include "base/KrFileCopy.h"
#include "base/KrFolderTraverse.h"
#include "base/KrutilsMessages.h"
#include "platform/FileNames.h"

#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::asNobody;
using testsupport::enc;
using testsupport::Mount;
using testsupport::mountImage;
using testsupport::mountTmpfs;
using testsupport::namesIn;
using testsupport::run;

// ASSERT_TRUE leaves this helper but not the test that called it, so after a failed open the test
// runs on without the file.
void writeFile(const QString& path, qsizetype size) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'q'));
}

// Counts the questions in both hooks below; each use sets it to 0 first.
int askCount = 0;
// Agrees to one retry and refuses the next, so a copy that keeps failing asks twice.
bool yesOnceThenNo(const QByteArray&, bool, bool, int) {
    return ++askCount == 1;
}

bool alwaysYes(const QByteArray&, bool, bool, int) {
    ++askCount;
    return true;
}

// The third flag is what makes the copy silent; the calls that expect a question pass false there.
// A null digests copies without MD5 sums, so the tests run both ways.
std::int64_t silentCopy(const QString& src, const QString& dst, KrMD5Utils::TMD5* digests) {
    return KrFileCopy::CopyFile(src, dst, false, false, true, false, nullptr, false, nullptr, digests,
                                nullptr, nullptr, nullptr);
}

} // namespace

// A 5 MiB file goes to a file system of 1 MiB, so the write has to fail part of the way through.
TEST(PrivilegedCopy, FullDestinationGives101AndNoPartialFile) {
    REQUIRE_ROOT();
    QTemporaryDir tmp, src;
    // Declared after the folders and so destroyed before them, while the mount point still exists.
    Mount m;
    if (!mountTmpfs(m, tmp.path(), "size=1M")) GTEST_SKIP() << "tmpfs mount refused";
    writeFile(src.path() + "/five", 5 * 1024 * 1024);
    KrMD5Utils::TMD5 digests;
    for (KrMD5Utils::TMD5* d : {static_cast<KrMD5Utils::TMD5*>(nullptr), &digests}) {
        EXPECT_EQ(silentCopy(src.path() + "/five", tmp.path() + "/five", d), KrFileCopy::ResultWriteFailed);
        EXPECT_FALSE(QFile::exists(tmp.path() + "/five"));
    }
    // A failed copy must not leave a digest behind.
    EXPECT_TRUE(digests.isEmpty());

    // A former version stays whole, and the new file's remains are gone.
    const QByteArray old(300 * 1024, 'o');
    // The old 300 KiB fit and leave about 724 KiB, too little for the new file. The listing below
    // would also show a temporary file under another name.
    testsupport::writeAll(tmp.path() + "/five", old);
    for (KrMD5Utils::TMD5* d : {static_cast<KrMD5Utils::TMD5*>(nullptr), &digests}) {
        EXPECT_EQ(silentCopy(src.path() + "/five", tmp.path() + "/five", d), KrFileCopy::ResultWriteFailed);
        EXPECT_TRUE(testsupport::readAll(tmp.path() + "/five") == old);
        EXPECT_EQ(namesIn(tmp.path()), QStringList{"five"});
    }
    // Removed so that the checks for a missing file below speak of the new copy alone.
    QFile::remove(tmp.path() + "/five");

    // Not silent: the retry question is asked until the answer is no.
    const auto oldHook = Krutils::OnAskQuestion.exchange(yesOnceThenNo);
    askCount = 0;
    EXPECT_EQ(KrFileCopy::CopyFile(src.path() + "/five", tmp.path() + "/five", false, false, false, false,
                                   nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr),
              KrFileCopy::ResultWriteFailed);
    Krutils::OnAskQuestion = oldHook;
    // The first answer, yes, brings one retry; the second, no, ends the copy.
    EXPECT_EQ(askCount, 2);
    EXPECT_FALSE(QFile::exists(tmp.path() + "/five"));

    // An answer that is always yes (a headless default) must not retry for ever.
    const auto oldHook2 = Krutils::OnAskQuestion.exchange(alwaysYes);
    askCount = 0;
    EXPECT_EQ(KrFileCopy::CopyFile(src.path() + "/five", tmp.path() + "/five", false, false, false, false,
                                   nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr),
              KrFileCopy::ResultWriteFailed);
    Krutils::OnAskQuestion = oldHook2;
    // The copy gives up by itself after the tenth question, although the answer is still yes.
    EXPECT_EQ(askCount, 10);
    EXPECT_FALSE(QFile::exists(tmp.path() + "/five"));
}

TEST(PrivilegedCopy, ReadErrorKeepsTheFormerDestination) {
    REQUIRE_ROOT();
    // A source on a small ext2 image whose indirect block is damaged: its
    // first 48 KiB read, the rest fails with an I/O error.
    QTemporaryDir tmp;
    const QString image = tmp.path() + "/img", point = tmp.path() + "/mnt", data = tmp.path() + "/data";
    ASSERT_TRUE(QDir().mkdir(point));
    // At 4096 bytes a block this takes 25 blocks. An ext2 inode points to 12 directly, which is
    // the 48 KiB that can be read; the other 13 are found through the indirect block.
    testsupport::writeAll(data, QByteArray(100000, 'n'));
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(4 * 1024 * 1024));
    }
    // debugfs writes the file into the image without a mount, so the damage can be done before the
    // kernel reads any of it.
    if (!run("mkfs.ext2", {"-q", "-F", "-b", "4096", image}) ||
        !run("debugfs", {"-w", "-R", "write " + data + " f", image}))
        GTEST_SKIP() << "no mkfs.ext2 or debugfs";
    QProcess stat;
    stat.start("debugfs", {"-R", "stat f", image});
    ASSERT_TRUE(stat.waitForFinished(30000));
    // debugfs lists the indirect block as (IND) followed by its block number, which times 4096
    // gives its byte offset in the image.
    const QRegularExpressionMatch ind =
        QRegularExpression(R"(\(IND\):(\d+))").match(QString::fromLatin1(stat.readAllStandardOutput()));
    ASSERT_TRUE(ind.hasMatch());
    {
        QFile f(image);
        // ReadWrite keeps the contents; WriteOnly alone would truncate the image.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(ind.captured(1).toLongLong() * 4096));
        // Replaces the first pointer in the block, the one for the file's 13th block. Read as
        // little-endian it is 268435440, while the image has 1024 blocks.
        f.write(QByteArray::fromHex("f0ffff0f")); // far beyond the file system
    }
    Mount m;
    if (!mountImage(m, image, point)) GTEST_SKIP() << "loop mount refused";

    const QString dest = tmp.path() + "/dest";
    const QByteArray old = "the former version";
    KrMD5Utils::TMD5 digests;
    for (KrMD5Utils::TMD5* d : {static_cast<KrMD5Utils::TMD5*>(nullptr), &digests}) {
        // Written anew for each pass, so that the second does not depend on what the first left.
        testsupport::writeAll(dest, old);
        const std::int64_t result = silentCopy(point + "/f", dest, d);
        EXPECT_NE(result, 0);
        EXPECT_NE(result, KrFileCopy::ResultWriteFailed) << "a read error, not a write error";
        EXPECT_EQ(testsupport::readAll(dest), old);
        // The exact listing also rules out a temporary file beside the destination.
        EXPECT_EQ(namesIn(tmp.path()), (QStringList{"data", "dest", "img", "mnt"}));
    }
    EXPECT_TRUE(digests.isEmpty());
}

TEST(PrivilegedCopy, WhatAnotherUserMayNotWriteGives5AndChangesNothing) {
    REQUIRE_ROOT();
    // As before, a file its owner may not write is not overwritten (the copy
    // engine clears the attribute first when the user agreed), and a folder
    // the user may not write gets nothing.
    const struct {
        // Each case closes one way. With 0755 the folder belongs to root and others cannot create
        // a file in it; with 0777 they can, so the refusal has to come from the destination's own
        // mode.
        const char* what;
        unsigned folderMode;
        bool readOnlyDest;
    } cases[] = {{"unwritable folder", 0755, false}, {"read-only destination", 0777, true}};
    for (const auto& c : cases) {
        QTemporaryDir tmp;
        ::chmod(enc(tmp.path()).constData(), c.folderMode);
        // Made readable to everyone on the next line, so that the error cannot come from the
        // source.
        writeFile(tmp.path() + "/src", 1000);
        ::chmod(enc(tmp.path() + "/src").constData(), 0644);
        const QString dest = tmp.path() + "/dst";
        // The file belongs to the account that runs the copy, which makes its missing write
        // permission the obstacle and not a foreign owner.
        if (c.readOnlyDest) {
            testsupport::writeAll(dest, "read-only");
            ::chown(enc(dest).constData(), testsupport::kNobodyId, testsupport::kNobodyId);
            ::chmod(enc(dest).constData(), 0444);
        }
        EXPECT_EQ(asNobody([&] { return int(silentCopy(tmp.path() + "/src", dest, nullptr)); }), 5) << c.what;
        // Without a destination readAll is expected to give an empty result; the listing below
        // then shows that no file was made.
        EXPECT_EQ(testsupport::readAll(dest), c.readOnlyDest ? "read-only" : "") << c.what;
        EXPECT_EQ(namesIn(tmp.path()), c.readOnlyDest ? (QStringList{"dst", "src"}) : QStringList{"src"})
            << c.what;
    }
}

// The closed folder is root's with mode 0700, so the other account can see its name in the parent
// but cannot list it.
TEST(PrivilegedTraverse, UnreadableSubfolderFailsAloneAndSiblingsList) {
    REQUIRE_ROOT();
    QTemporaryDir tmp;
    ::chmod(enc(tmp.path()).constData(), 0755);
    ASSERT_TRUE(QDir().mkdir(tmp.path() + "/closed"));
    ASSERT_TRUE(QDir().mkdir(tmp.path() + "/open"));
    writeFile(tmp.path() + "/open/f", 1);
    ::chmod(enc(tmp.path() + "/closed").constData(), 0700);
    ::chmod(enc(tmp.path() + "/open").constData(), 0755);
    ::chmod(enc(tmp.path() + "/open/f").constData(), 0644);
    // Each failed step returns its own number, 1 for the closed folder, 2 for the parent and 3 for
    // the open folder, so the result alone tells where it went wrong.
    const int result = asNobody([&] {
        KrFolderTraverse::tKrWindowsFolderTraverse t;
        SysUtilsW::TSearchRecW rec;
        const int closed = t.FindFirst(tmp.path() + "/closed/*", 0x37, 1, 2, false, false, rec);
        t.FindClose(rec);
        // The error has to arrive both as the return value and in LastError.
        if (closed != 5 || t.LastError != 5) return 1;
        int entries = 0;
        int code = t.FindFirst(tmp.path() + "/*", 0x37, 1, 2, false, false, rec);
        for (; code == 0; code = t.FindNext(rec))
            ++entries;
        t.FindClose(rec);
        // The loop ends on any code but 0, so 18, no more entries, is checked to tell a full
        // listing from one broken off. The four entries are the two subfolders, . and ..
        if (code != 18 || entries != 4) return 2;
        code = t.FindFirst(tmp.path() + "/open/*", 0x27, 1, 2, false, false, rec);
        // The very first entry has to be f, with nothing listed before it.
        const bool found = code == 0 && rec.Name == "f";
        t.FindClose(rec);
        return found ? 0 : 3;
    });
    EXPECT_EQ(result, 0);
}
