/*
 * Runs the calls that take a held folder plus a single name in place of a path, mostly through
 * heldChild() on an open PinnedPath. The tests hold a folder, change what surrounds it or put a
 * link at the name, and then check with ordinary paths which file was really touched. The order
 * matters: the folder has to be held before it is moved or replaced, as the descriptor taken then
 * decides where later steps act.
 */
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// In steps of 100 ns since 1601; as a Unix time it is 1704067200, the value compared with st_mtime
// below.
constexpr FileTime64 kNewYear2024 = 133485408000000000LL; // 2024-01-01 00:00:00 UTC

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

// A file that can't be opened gives the marker text, so it can't be mistaken for an empty one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray enc(const QString& p) {
    return encodeFileName(p);
}

// Uses lstat, so a link counts as existing even when its target is gone. The move test relies on
// this after the link's target has been moved away.
bool exists(const QString& path) {
    struct stat st;
    return ::lstat(enc(path).constData(), &st) == 0;
}

} // namespace

// A held name is one level: anything that would walk on is refused before
// the system is asked, and nothing happens to the files around it.
TEST(FsAt, NamesThatArePathsAreRefused) {
    QTemporaryDir tmp;
    const QString d = tmp.path();
    ASSERT_TRUE(createDirectory(d + "/in"));
    writeFile(d + "/in/f", "kept");
    writeFile(d + "/top", "kept");
    PinnedPath in;
    ASSERT_TRUE(in.open(d + "/in"));
    // "../top" and the absolute path both lead to a file that exists, so a lookup would succeed if
    // they were let through. The absolute one would make the system ignore the held folder
    // altogether.
    for (const QString name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../top"),
                               QStringLiteral("sub/f"), d + "/top"}) {
        SCOPED_TRACE(name.toStdString());
        const HeldName at = heldChild(in, name);
        FileInfo info;
        // Cleared so that the code seen next must come from statAt.
        setLastError(0);
        EXPECT_FALSE(statAt(at, info));
        EXPECT_EQ(lastError(), ERROR_INVALID_NAME);
        EXPECT_FALSE(deleteFileAt(at));
        EXPECT_EQ(lastError(), ERROR_INVALID_NAME);
        EXPECT_LT(openFileAt(at, OpenOptions()), 0);
        // Here the source is fine and only the target name is bad. The move must stop before it
        // touches the source, which is read again at the end.
        EXPECT_FALSE(moveFileAt(heldChild(in, "f"), at, MOVEFILE_REPLACE_EXISTING));
        EXPECT_EQ(lastError(), ERROR_INVALID_NAME);
    }
    EXPECT_EQ(readFile(d + "/top"), "kept");
    EXPECT_EQ(readFile(d + "/in/f"), "kept");
    FileInfo info;
    // A default HeldName has neither a folder nor a name to look up and must fail like the others.
    EXPECT_FALSE(statAt(HeldName(), info));
}

// The folder is swapped for a link after it was held: every step still acts
// in the folder that was held, never where the link points.
TEST(FsAt, StepsStayInTheHeldFolderWhenItIsSwappedForALink) {
    QTemporaryDir tmp;
    const QString d = tmp.path();
    ASSERT_TRUE(createDirectory(d + "/sub"));
    ASSERT_TRUE(createDirectory(d + "/outside"));
    writeFile(d + "/sub/f", "ours");
    writeFile(d + "/outside/f", "theirs");
    PinnedPath sub;
    ASSERT_TRUE(sub.openFolderBelow(d, d + "/sub"));
    // From here on the path d/sub leads to "outside", while the held descriptor still belongs to
    // the folder now called "moved".
    ASSERT_EQ(::rename(enc(d + "/sub").constData(), enc(d + "/moved").constData()), 0);
    ASSERT_EQ(::symlink("outside", enc(d + "/sub").constData()), 0);

    FileInfo info;
    ASSERT_TRUE(statAt(heldChild(sub, "f"), info));
    // The size alone tells the two files apart: "ours" has 4 bytes, "theirs" has 6.
    EXPECT_EQ(info.size, 4);
    OpenOptions ro;
    ro.noFollow = true;
    const int fd = openFileAt(heldChild(sub, "f"), ro);
    ASSERT_GE(fd, 0);
    char buf[8] = {};
    EXPECT_EQ(::read(fd, buf, sizeof buf), 4);
    EXPECT_EQ(QByteArray(buf, 4), "ours");
    ::close(fd);

    // Each step is checked under "moved", the folder's present path, and undone before the next
    // part, so the folder ends up with neither f nor g.
    ASSERT_TRUE(renameNoReplaceAt(heldChild(sub, "f"), heldChild(sub, "g")));
    EXPECT_TRUE(exists(d + "/moved/g"));
    ASSERT_TRUE(createDirectoryAt(heldChild(sub, "new")));
    EXPECT_TRUE(exists(d + "/moved/new"));
    ASSERT_TRUE(removeDirectoryAt(heldChild(sub, "new")));
    ASSERT_TRUE(deleteFileAt(heldChild(sub, "g")));
    EXPECT_FALSE(exists(d + "/moved/g"));

    const int unnamed = createUnnamedFileAt(sub.descriptor(), 0600);
    ASSERT_GE(unnamed, 0);
    ASSERT_TRUE(linkUnnamedFileAt(unnamed, heldChild(sub, "h")));
    // The first link gave the file the name h, so the second attempt meets its own earlier result
    // and must not replace it.
    EXPECT_FALSE(linkUnnamedFileAt(unnamed, heldChild(sub, "h")));
    EXPECT_EQ(lastError(), ERROR_ALREADY_EXISTS);
    ::close(unnamed);
    EXPECT_TRUE(exists(d + "/moved/h"));

    EXPECT_EQ(readFile(d + "/outside/f"), "theirs");
    EXPECT_FALSE(exists(d + "/outside/g"));
    EXPECT_FALSE(exists(d + "/outside/h"));
    // The held folder still answers after all this: g was deleted there, so it is reported as a
    // missing file and not as a missing folder.
    EXPECT_FALSE(statAt(heldChild(sub, "g"), info));
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
}

// A link at the name is the item itself: looked at, timed, held and renamed
// as a link, its target left as it is; statTargetAt goes through it.
TEST(FsAt, ALinkAtTheNameIsNeverFollowed) {
    QTemporaryDir tmp;
    const QString d = tmp.path();
    writeFile(d + "/target", "t");
    ::chmod(enc(d + "/target").constData(), 0644);
    ASSERT_EQ(::symlink("target", enc(d + "/link").constData()), 0);
    PinnedPath folder;
    ASSERT_TRUE(folder.open(d));
    // Only the name is stored with the folder; the calls below look the item up again each time,
    // until it is renamed to "link2".
    const HeldName link = heldChild(folder, "link");

    FileInfo info;
    ASSERT_TRUE(statAt(link, info));
    EXPECT_TRUE(info.isSymlink());
    ASSERT_TRUE(statTargetAt(link, info));
    EXPECT_FALSE(info.isSymlink());
    EXPECT_EQ(info.size, 1);

    // Reported as success though the target keeps mode 0644: the attribute is meant for the link,
    // not for what it points to.
    EXPECT_EQ(setAttributesAt(link, FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
    ASSERT_TRUE(setFileTimesAt(link, 0, kNewYear2024, kNewYear2024));
    struct stat st;
    ASSERT_EQ(::stat(enc(d + "/target").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // The new time went to the link, so the target must still have the time it was written.
    EXPECT_NE(st.st_mtime, 1704067200);

    OpenOptions ro;
    ro.noFollow = true;
    EXPECT_LT(openFileAt(link, ro), 0);
    // Opening with noFollow fails on a link, but holdItemAt gets a descriptor for the link itself,
    // as fstat confirms.
    const int held = holdItemAt(link);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::fstat(held, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ::close(held);

    ASSERT_TRUE(moveFileAt(link, heldChild(folder, "link2"), MOVEFILE_REPLACE_EXISTING));
    ASSERT_EQ(::lstat(enc(d + "/link2").constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(deleteFileAt(heldChild(folder, "link2")));
    EXPECT_EQ(readFile(d + "/target"), "t");
}

// Across file systems a file is copied from its descriptor (content, mode,
// time) and its name removed; a link is not carried over.
TEST(FsAt, MoveAcrossFileSystemsCopiesFromTheDescriptor) {
    QTemporaryDir here;
    QTemporaryDir there(QStringLiteral("/dev/shm/fsat-XXXXXX"));
    struct stat a, b;
    // Needs two devices, or the move would be a plain rename and the copy would never run. A
    // folder that could not be made in /dev/shm counts as no second file system.
    if (!there.isValid() || ::stat(enc(here.path()).constData(), &a) != 0 ||
        ::stat(enc(there.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    writeFile(here.path() + "/f", "content");
    ::chmod(enc(here.path() + "/f").constData(), 0640);
    ASSERT_EQ(::symlink("f", enc(here.path() + "/l").constData()), 0);
    PinnedPath from, to;
    ASSERT_TRUE(from.open(here.path()));
    ASSERT_TRUE(to.open(there.path()));
    ASSERT_TRUE(setFileTimesAt(heldChild(from, "f"), 0, kNewYear2024, kNewYear2024));

    // Replacing is allowed but copying is not, so the move fails and the file stays for the next
    // call.
    EXPECT_FALSE(moveFileAt(heldChild(from, "f"), heldChild(to, "f"), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(lastError(), ERROR_NOT_SAME_DEVICE);
    ASSERT_TRUE(moveFileAt(heldChild(from, "f"), heldChild(to, "f"),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
    EXPECT_FALSE(exists(here.path() + "/f"));
    EXPECT_EQ(readFile(there.path() + "/f"), "content");
    struct stat st;
    ASSERT_EQ(::stat(enc(there.path() + "/f").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtime, 1704067200);

    // By now f has moved away and this link dangles. It is refused even with the copy flag, and
    // neither side may change.
    EXPECT_FALSE(moveFileAt(heldChild(from, "l"), heldChild(to, "l"), MOVEFILE_COPY_ALLOWED));
    EXPECT_TRUE(exists(here.path() + "/l"));
    EXPECT_FALSE(exists(there.path() + "/l"));
}
