// Replacing a user's file: what the new file inherits, what a failure leaves.
#include "platform/ErrorCodes.h"
#include "platform/FileDevice.h"
#include "platform/FileNames.h"
#include "tests/support/FsFixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// lstat reports a link as itself. EXPECT is used because ASSERT cannot return from a function with
// a result; after a failure the caller gets a zeroed struct.
struct stat statOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(encodeFileName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

} // namespace

TEST(ReplacementFile, NewFileTakesTheUmaskAndAReplacedOneItsModeAndOwner) {
    QTemporaryDir dir;
    const QString fresh = dir.filePath("fresh"), kept = dir.filePath("kept");
    // umask can be read only by setting it, so a throwaway value goes in and the real one is put
    // back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);

    ReplacementFile f;
    ASSERT_TRUE(f.create(fresh));
    // Before the commit the temporary file is the sole entry in the folder, so the first name is
    // its name. value(0) gives an empty string if there is none.
    EXPECT_EQ(statOf(dir.filePath(testsupport::namesIn(dir.path()).value(0))).st_mode & 07777, 0600u)
        << "private while it is written";
    EXPECT_EQ(f.write("abc"), 3);
    // Seeking back to 1 and writing one byte turns "abc" into "aXc", so the device allows random
    // access until it is committed.
    ASSERT_TRUE(f.seek(1));
    EXPECT_EQ(f.write("X"), 1);
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(testsupport::readAll(fresh), "aXc");
    // The private mode is widened at commit: with a umask of 022 this gives 0644.
    EXPECT_EQ(statOf(fresh).st_mode & 07777, 0666u & ~mask);

    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    ASSERT_EQ(::chmod(encodeFileName(kept).constData(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(encodeFileName(kept).constData(), 65534, 65534), 0);
    }
    // The same object is used again after its commit; create starts a new replacement.
    ASSERT_TRUE(f.create(kept));
    f.write("new");
    ASSERT_TRUE(f.commit());
    const struct stat st = statOf(kept);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
    }
    EXPECT_EQ(testsupport::readAll(kept), "new");

    // Discarding, or dropping the object, leaves the file as it was.
    ASSERT_TRUE(f.create(kept));
    f.write("lost");
    f.discard();
    {
        // Destroyed at the end of this scope without a commit, which must have the same effect as
        // discard.
        ReplacementFile g;
        ASSERT_TRUE(g.create(kept));
        g.write("lost too");
    }
    EXPECT_EQ(testsupport::readAll(kept), "new");
    // Neither abandoned replacement may leave a temporary file beside the two real ones.
    EXPECT_EQ(testsupport::namesIn(dir.path()), (QStringList{"fresh", "kept"}));
}

TEST(ReplacementFile, FoldersSpecialFilesAndHeldFilesAreRefused) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo"), held = dir.filePath("held");
    ASSERT_EQ(::mkfifo(encodeFileName(fifo).constData(), 0600), 0);
    QFile h(held);
    ASSERT_TRUE(h.open(QIODevice::WriteOnly));
    h.close();
    OpenOptions o;
    o.share = Share::None; // another of our opens that lets nobody in
    // Has to stay open through the loop, as the sharing violation lasts only while this descriptor
    // holds the file.
    const int fd = openFile(held, o);
    ASSERT_GE(fd, 0);

    ReplacementFile f;
    const struct {
        QString path;
        std::uint32_t error;
    } cases[] = {{dir.path(), ERROR_ACCESS_DENIED},
                 {fifo, ERROR_ACCESS_DENIED},
                 {held, ERROR_SHARING_VIOLATION},
                 {dir.filePath("no folder/x"), ERROR_PATH_NOT_FOUND}};
    for (const auto& c : cases) {
        EXPECT_FALSE(f.create(c.path)) << c.path.toStdString();
        EXPECT_EQ(lastError(), c.error) << c.path.toStdString();
    }
    closeFile(fd);
    // A refused create must clean up after itself, so the folder holds just what the test put
    // there.
    EXPECT_EQ(testsupport::namesIn(dir.path()), (QStringList{"fifo", "held"}));
}

// The text files of the older parts: a device may be assigned, a folder, a
// FIFO or a socket never, and none of them blocks the open.
TEST(NamedFile, OpensFilesAndDevicesOnly) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(encodeFileName(fifo).constData(), 0600), 0);
    for (const QString& name : {fifo, dir.path()}) {
        // Both directions matter, since a plain open of a FIFO for reading waits for a writer and
        // one for writing waits for a reader.
        for (QIODevice::OpenMode how :
             {QIODevice::OpenMode(QIODevice::ReadOnly), QIODevice::WriteOnly | QIODevice::Append}) {
            NamedFile f(name);
            EXPECT_FALSE(f.open(how)) << name.toStdString();
            EXPECT_FALSE(f.isOpen());
        }
    }
    NamedFile null(QStringLiteral("/dev/null"));
    ASSERT_TRUE(null.open(QIODevice::WriteOnly | QIODevice::Append));
    // A device takes the data and reports all 9 bytes as written.
    EXPECT_EQ(null.write("discarded"), 9);

    // The byte 0xFF never occurs in valid UTF-8, so this name reaches the disk unchanged only if
    // NamedFile encodes it with the platform's own functions.
    const QString odd = decodeFileName(encodeFileName(dir.path()) + "/log\xFF");
    NamedFile log(odd);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Append));
    log.write("a");
    log.close();
    // Opening again with Append must keep the "a" already there, which the read below confirms as
    // "ab".
    ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Append));
    log.write("b");
    log.close();
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("ab"));
    log.close();
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.close();
    EXPECT_EQ(statOf(odd).st_size, 0) << "a plain write empties it";
    ::unlink(encodeFileName(odd).constData());
}
