// The temporary file beside a destination: one writer at a time, leftovers
// of killed runs cleared, never a link followed, names that fit.
#include "engine/run/CopyTemporary.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "tests/support/FsFixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

using namespace testsupport;

// The open descriptor is what marks a temporary file as in use. While fd is open, a second
// CreateAt, a ReserveAt and the sweep all leave the file alone; once it is closed, the same file
// counts as a leftover that can be taken over or swept.
TEST(CopyTemporary, HeldFileIsNotTakenAndLeftoverIs) {
    QTemporaryDir dir;
    platform::PinnedPath folder;
    ASSERT_TRUE(folder.open(dir.path()));
    const platform::HeldName dest = platform::heldChild(folder, "report.doc");
    QString temp;
    const int fd = CopyTemporary::CreateAt(dest, temp);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(temp.startsWith(".report.doc.")) << temp.toStdString();
    EXPECT_TRUE(CopyTemporary::IsTemporaryName(temp));
    // PathFor arrives at the same name as CreateAt, so the name follows from the destination
    // alone. That is why two writers of one destination meet at one file and the second gets a
    // sharing violation.
    EXPECT_EQ(CopyTemporary::PathFor(dir.path() + "/report.doc"), dir.path() + "/" + temp);
    QString again;
    EXPECT_LT(CopyTemporary::CreateAt(dest, again), 0);
    EXPECT_EQ(platform::lastError(), platform::ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(CopyTemporary::ReserveAt(dest, again));
    EXPECT_EQ(platform::lastError(), platform::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(CopyTemporary::SweepFolderAt(folder.descriptor()), 0) << "a file being written stays";
    ::close(fd);
    // Closed without a rename: what a killed run leaves.
    const int fd2 = CopyTemporary::CreateAt(dest, again);
    EXPECT_GE(fd2, 0);
    ::close(fd2);
    // The sweep returns the number of files it removed: 0 while the file was held, 1 now.
    EXPECT_EQ(CopyTemporary::SweepFolderAt(folder.descriptor()), 1);
    EXPECT_EQ(namesIn(dir.path()), QStringList());
}

TEST(CopyTemporary, LinkAtTheTemporaryNameIsNeverFollowed) {
    QTemporaryDir dir, outside;
    const QString victim = outside.path() + "/victim";
    writeAll(victim, "keep");
    const QString dest = dir.path() + "/a";
    // As the temporary name can be computed beforehand, a link can already be waiting there.
    // Opening through it would write into victim, which lies outside the destination folder.
    ASSERT_EQ(::symlink(enc(victim).constData(), enc(CopyTemporary::PathFor(dest)).constData()), 0);
    platform::PinnedPath folder;
    ASSERT_TRUE(folder.open(dir.path()));
    QString temp;
    const int fd = CopyTemporary::CreateAt(platform::heldChild(folder, "a"), temp);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_EQ(readAll(victim), QByteArray("keep"));
    platform::FileInfo i;
    ASSERT_TRUE(platform::statPath(dir.path() + "/" + temp, i));
    // CreateAt must have put a file of its own in place of the link, as the name no longer leads
    // anywhere else.
    EXPECT_FALSE(i.isSymlink());
}

TEST(CopyTemporary, CommitPutsTheNewVersionInPlaceThroughTheHeldFolder) {
    // The folder is swapped for a link to another after it was held: the
    // new version still lands in the folder that was held, never through
    // the link.
    QTemporaryDir dir;
    const QString real = dir.path() + "/real", outside = dir.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(real) && QDir().mkpath(outside));
    writeAll(real + "/kept", "old");
    platform::PinnedPath folder;
    ASSERT_TRUE(folder.open(real));
    // The held descriptor stays with the folder itself, not with its path. After this rename it
    // refers to "moved", while the old path becomes a link to "outside".
    ASSERT_TRUE(QDir().rename(real, dir.path() + "/moved"));
    ASSERT_EQ(::symlink(enc(outside).constData(), enc(real).constData()), 0);
    const auto write = [](int Fd, const char* Text) {
        return ::write(Fd, Text, std::strlen(Text)) == ssize_t(std::strlen(Text));
    };
    // A named case writes to a temporary file with a directory entry, an unnamed one to a file
    // without any name until the commit. A commit is refused just where replace is false and the
    // name is already there.
    struct Case {
        const char* name;
        bool named, replace, exists, committed;
    };
    // The cases share one folder and build on each other, so the order counts: "kept" must still
    // be there when the last two cases try to commit without replacing.
    for (const Case& c : {Case{"new", false, true, false, true}, Case{"kept", false, true, true, true},
                          Case{"named", true, true, false, true}, Case{"kept", true, true, true, true},
                          Case{"kept", false, false, true, false}, Case{"kept", true, false, true, false}}) {
        SCOPED_TRACE(std::string(c.name) + (c.named ? " named" : " unnamed") + (c.replace ? "" : " kept"));
        const platform::HeldName dest = platform::heldChild(folder, c.name);
        QString temp;
        const int fd = c.named ? CopyTemporary::CreateAt(dest, temp) : CopyTemporary::CreateUnnamedAt(folder.descriptor());
        // Some file systems cannot create a file without a name. This skips the whole test,
        // including the named cases still to come.
        if (fd < 0 && platform::lastError() == platform::ERROR_NOT_SUPPORTED) GTEST_SKIP() << "no unnamed files here";
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(write(fd, "new"));
        const QByteArray before = readAll(dir.path() + "/moved/" + c.name);
        EXPECT_EQ(CopyTemporary::CommitAt(fd, temp, dest, c.replace), c.committed);
        // The error is read before close, which could overwrite it.
        if (!c.committed) EXPECT_EQ(platform::lastError(), platform::ERROR_ALREADY_EXISTS);
        ::close(fd);
        EXPECT_EQ(readAll(dir.path() + "/moved/" + c.name), c.committed ? QByteArray("new") : before);
        // A refused commit leaves the named temporary behind, and it can be swept now that fd is
        // closed. An unnamed file vanishes with its last descriptor and needs no sweep.
        if (!c.committed && c.named) CopyTemporary::SweepFolderAt(folder.descriptor());
    }
    EXPECT_EQ(namesIn(outside), QStringList());
    QStringList names = namesIn(dir.path() + "/moved");
    names.sort();
    EXPECT_EQ(names, (QStringList{"kept", "named", "new"})) << "no temporary name is left";
}

TEST(CopyTemporary, LongNamesGetAShortFormThatStillSweeps) {
    QTemporaryDir dir;
    const QString longName = QString(250, QChar(u'ä'));
    // 120 letters of two bytes each in UTF-8 take 240 bytes. With the dot in front and the
    // additions behind, the plain form would pass the 255 bytes a file name may have.
    const QString temp = CopyTemporary::PathFor(dir.path() + "/" + longName.left(120));
    const QString name = temp.mid(temp.lastIndexOf('/') + 1);
    EXPECT_LE(platform::encodeFileName(name).size(), 255);
    EXPECT_TRUE(CopyTemporary::IsTemporaryName(name));
    // Shortening must not make two destinations share one temporary file: these names agree in
    // their first 120 letters and differ just by one more at the end.
    EXPECT_NE(CopyTemporary::PathFor(dir.path() + "/" + longName.left(121)), temp);
    // Only names this program made: a user's file of a like name is not one.
    for (const char* user :
         {".tmxpart", "report.tmxpart", ".draft.tmxpart", ".report.doc.0123abcd.tmxpart", ".~.tmxpart"})
        EXPECT_FALSE(CopyTemporary::IsTemporaryName(user)) << user;
}
