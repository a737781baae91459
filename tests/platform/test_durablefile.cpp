#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/Locations.h"
#include "tests/support/Privileges.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
QStringList leftovers(const QString& dir) {
    return QDir(dir).entryList(QStringList{QStringLiteral(".*.tmp-*")}, QDir::Files | QDir::Hidden);
}
} // namespace

TEST(DurableFile, NewFileIs0600AndReplacedFileKeepsItsMode) {
    const QString dir = testsupport::testHome() + QStringLiteral("/durable");
    ASSERT_TRUE(ensureDir(dir));
    const QString path = dir + QStringLiteral("/a.ini");
    ASSERT_TRUE(writeFileDurably(path, "one"));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0644), 0);
    const ino_t oldInode = st.st_ino;
    ASSERT_TRUE(writeFileDurably(path, "two"));
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_NE(st.st_ino, oldInode); // replaced by rename, never rewritten in place
    EXPECT_EQ(readFile(path), QByteArray("two"));
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

TEST(DurableFile, SymlinkedTargetStaysALink) {
    const QString dir = testsupport::testHome() + QStringLiteral("/durable-link");
    ASSERT_TRUE(ensureDir(dir));
    ASSERT_TRUE(writeFileDurably(dir + QStringLiteral("/real.ini"), "old"));
    ASSERT_EQ(symlink("real.ini", QFile::encodeName(dir + QStringLiteral("/link.ini")).constData()), 0);
    ASSERT_TRUE(writeFileDurably(dir + QStringLiteral("/link.ini"), "new"));
    EXPECT_EQ(QFileInfo(dir + QStringLiteral("/link.ini")).isSymLink(), true);
    EXPECT_EQ(readFile(dir + QStringLiteral("/real.ini")), QByteArray("new"));
}

TEST(DurableFile, ReplaceModeReplacesAPlantedLinkWhereFollowWritesThroughIt) {
    const QString dir = testsupport::testHome() + QStringLiteral("/durable-replace");
    ASSERT_TRUE(ensureDir(dir));
    const QString victim = dir + QStringLiteral("/victim.txt");
    const QString link = dir + QStringLiteral("/copy.db");
    ASSERT_TRUE(writeFileDurably(victim, "victim"));
    ASSERT_EQ(chmod(QFile::encodeName(victim).constData(), 0444), 0);
    ASSERT_EQ(symlink(QFile::encodeName(victim).constData(), QFile::encodeName(link).constData()), 0);

    // Follow: the file behind the link gets the content and keeps its mode.
    ASSERT_TRUE(writeFileDurably(link, "through"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(victim), QByteArray("through"));

    // Replace: the link itself becomes a regular file with the new-file mode
    // (not the mode of what it pointed to); the former target is untouched.
    struct stat before {};
    ASSERT_EQ(stat(QFile::encodeName(victim).constData(), &before), 0);
    ASSERT_TRUE(writeFileDurably(link, "copy", 0640, nullptr, LinkAtTarget::Replace));
    struct stat st {};
    ASSERT_EQ(lstat(QFile::encodeName(link).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(link), QByteArray("copy"));
    EXPECT_EQ(readFile(victim), QByteArray("through"));
    struct stat after {};
    ASSERT_EQ(stat(QFile::encodeName(victim).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0444u);

    // A read-only regular file lends its mode, but its owner keeps write
    // access so the next replacement still works.
    ASSERT_EQ(chmod(QFile::encodeName(link).constData(), 0444), 0);
    ASSERT_TRUE(writeFileDurably(link, "again", 0600, nullptr, LinkAtTarget::Replace));
    ASSERT_EQ(lstat(QFile::encodeName(link).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

TEST(DurableFile, FailuresLeaveTheOldFileAndSetTheLastError) {
    const QString dir = testsupport::testHome() + QStringLiteral("/durable-fail");
    ASSERT_TRUE(ensureDir(dir));
    EXPECT_FALSE(writeFileDurably(dir + QStringLiteral("/missing/x.ini"), "x"));
    EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);

    // An uncommitted file changes nothing.
    const QString path = dir + QStringLiteral("/keep.ini");
    ASSERT_TRUE(writeFileDurably(path, "keep"));
    {
        DurableFile f;
        ASSERT_TRUE(f.open(path));
        ASSERT_TRUE(f.write(QByteArray("half")));
    }
    EXPECT_EQ(readFile(path), QByteArray("keep"));
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

TEST(DurableFile, DiskFullKeepsTheOldFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a tmpfs";
    char tmpl[] = "/tmp/tmxfull.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    if (mount("tmpfs", tmpl, "tmpfs", 0, "size=1m") != 0) {
        rmdir(tmpl);
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    const QString dir = QString::fromLocal8Bit(tmpl);
    const QString path = dir + QStringLiteral("/s.ini");
    const QByteArray old(600 * 1024, 'o');
    ASSERT_TRUE(writeFileDurably(path, old));
    // Old and new cannot both fit, so the new copy fails part-way.
    EXPECT_FALSE(writeFileDurably(path, QByteArray(700 * 1024, 'n')));
    EXPECT_EQ(lastError(), ERROR_DISK_FULL);
    EXPECT_EQ(readFile(path), old);
    EXPECT_TRUE(leftovers(dir).isEmpty());
    umount(tmpl);
    rmdir(tmpl);
}

TEST(DurableFile, SpecialFileAtTheTargetIsRefusedAtOnce) {
    const QString dir = testsupport::testHome() + QStringLiteral("/durable-fifo");
    ASSERT_TRUE(ensureDir(dir));
    const QString fifo = dir + QStringLiteral("/fifo.ini");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int rc = testsupport::inChild([&] {
        if (writeFileDurably(fifo, "x") || lastError() != ERROR_ACCESS_DENIED) return 1;
        FileUpdateLock lock;
        if (lock.lock(fifo, true) || lastError() != ERROR_ACCESS_DENIED) return 2;
        QByteArray content;
        if (readWholeFile(fifo, content) != ReadResult::Failed || lastError() != ERROR_ACCESS_DENIED)
            return 3;
        return isSpecialFile(fifo) ? 0 : 4;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile()); // still the FIFO
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

TEST(FileUpdateLock, MissingFileWithoutCreateIsNotFound) {
    FileUpdateLock lock;
    EXPECT_FALSE(lock.lock(testsupport::testHome() + QStringLiteral("/nothing.ini"), false));
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
}
