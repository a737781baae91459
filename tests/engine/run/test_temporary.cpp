// The temporary file beside a destination: one writer at a time, leftovers
// of killed runs cleared, never a link followed, names that fit.
#include "engine/run/CopyTemporary.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "tests/support/FsFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace testsupport;

TEST(CopyTemporary, HeldFileIsNotTakenAndLeftoverIs) {
    QTemporaryDir dir;
    const QString dest = dir.path() + "/report.doc";
    QString temp;
    const int fd = CopyTemporary::Create(dest, temp);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(temp.startsWith(dir.path() + "/.report.doc.")) << temp.toStdString();
    EXPECT_TRUE(CopyTemporary::IsTemporaryName(temp.mid(temp.lastIndexOf('/') + 1)));
    QString again;
    EXPECT_LT(CopyTemporary::Create(dest, again), 0);
    EXPECT_EQ(platform::lastError(), platform::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(CopyTemporary::SweepFolder(dir.path()), 0) << "a file being written stays";
    ::close(fd);
    // Closed without a rename: what a killed run leaves.
    const int fd2 = CopyTemporary::Create(dest, again);
    EXPECT_GE(fd2, 0);
    ::close(fd2);
    EXPECT_EQ(CopyTemporary::SweepFolder(dir.path()), 1);
    EXPECT_EQ(namesIn(dir.path()), QStringList());
}

TEST(CopyTemporary, LinkAtTheTemporaryNameIsNeverFollowed) {
    QTemporaryDir dir, outside;
    const QString victim = outside.path() + "/victim";
    writeAll(victim, "keep");
    const QString dest = dir.path() + "/a";
    ASSERT_EQ(::symlink(enc(victim).constData(), enc(CopyTemporary::PathFor(dest)).constData()), 0);
    QString temp;
    const int fd = CopyTemporary::Create(dest, temp);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_EQ(readAll(victim), QByteArray("keep"));
    platform::FileInfo i;
    ASSERT_TRUE(platform::statPath(temp, i));
    EXPECT_FALSE(i.isSymlink());
}

TEST(CopyTemporary, LongNamesGetAShortFormThatStillSweeps) {
    QTemporaryDir dir;
    const QString longName = QString(250, QChar(u'ä'));
    const QString temp = CopyTemporary::PathFor(dir.path() + "/" + longName.left(120));
    const QString name = temp.mid(temp.lastIndexOf('/') + 1);
    EXPECT_LE(platform::encodeFileName(name).size(), 255);
    EXPECT_TRUE(CopyTemporary::IsTemporaryName(name));
    EXPECT_NE(CopyTemporary::PathFor(dir.path() + "/" + longName.left(121)), temp);
    // Only names this program made: a user's file of a like name is not one.
    for (const char* user :
         {".tmxpart", "report.tmxpart", ".draft.tmxpart", ".report.doc.0123abcd.tmxpart", ".~.tmxpart"})
        EXPECT_FALSE(CopyTemporary::IsTemporaryName(user)) << user;
}
