// Deleting into the Trash and for good: links are removed, never followed,
// and names that Qt would spell differently are refused.
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/Trash.h"
#include "tests/support/FsFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

using namespace platform;
using testsupport::enc;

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
