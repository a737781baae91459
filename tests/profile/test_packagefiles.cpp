// The run's own files: names claimed in the private temporary folder, steps
// that reach only what lies directly in it, and the package folder at the
// top of the right base, held from the base.
#include "profile/PackageFiles.h"

#include "platform/ErrorCodes.h"
#include "platform/Fs.h"

#include "tests/support/FsFixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::readAll;
using testsupport::writeAll;

// TMPDIR pointed at a fresh folder of the test home for the life of the
// object.
struct TempBase {
    QString path = QString::fromLocal8Bit(qgetenv("TALLOWMERE_HOME")) + "/packagefiles";
    QByteArray old = qgetenv("TMPDIR");
    TempBase() {
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        qputenv("TMPDIR", path.toLocal8Bit());
    }
    ~TempBase() {
        if (old.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", old);
        QDir(path).removeRecursively();
    }
    QString folder() const { return path + "/tallowmere-" + QString::number(getuid()); }
};

mode_t modeOf(const QString& Path) {
    struct stat st {};
    return lstat(QFile::encodeName(Path).constData(), &st) == 0 ? st.st_mode : 0;
}

} // namespace

// Each claim takes the first name nothing holds, a link at a name included
// (it is never followed), and makes a private file.
TEST(PackageFiles, ClaimsTakeFreshPrivateNamesAndNeverFollowALink) {
    TempBase base;
    PackageFiles::TempFolder temp;
    ASSERT_TRUE(temp.hold());
    EXPECT_EQ(temp.path(), base.folder());
    ASSERT_EQ(symlink(QFile::encodeName(base.path + "/target").constData(),
                      QFile::encodeName(base.folder() + "/2-a.zip").constData()),
              0);
    QStringList claimed;
    for (int i = 0; i < 3; ++i) {
        QString path;
        const int fd = temp.claim("a.zip", path);
        ASSERT_GE(fd, 0) << platform::lastError();
        EXPECT_EQ(platform::writeFull(fd, "x", 1), 1);
        platform::closeFile(fd);
        EXPECT_EQ(modeOf(path) & 07777, 0600u) << path.toStdString();
        claimed << path.mid(base.folder().size() + 1);
    }
    EXPECT_EQ(claimed, QStringList({"a.zip", "1-a.zip", "3-a.zip"}));
    EXPECT_FALSE(QFile::exists(base.path + "/target"));
    QString path;
    EXPECT_LT(temp.claim("sub/a.zip", path), 0);
}

// Only a file directly in the temporary folder is reached; any other path
// is refused, whatever it names.
TEST(PackageFiles, OnlyFilesDirectlyInTheTemporaryFolderAreReached) {
    TempBase base;
    PackageFiles::TempFolder temp;
    ASSERT_TRUE(temp.hold());
    QDir().mkpath(base.folder() + "/sub");
    const QString own = base.folder() + "/own";
    writeAll(own, "own");
    const QStringList others = {base.path + "/outside", base.folder() + "/sub/inner", "own", base.folder() + "/",
                                base.folder() + "/../outside"};
    for (const QString& other : others) {
        SCOPED_TRACE(other.toStdString());
        writeAll(base.path + "/outside", "outside");
        writeAll(base.folder() + "/sub/inner", "inner");
        EXPECT_FALSE(temp.at(other).isValid());
        EXPECT_FALSE(PackageFiles::deleteTempFile(other));
        EXPECT_EQ(platform::lastError(), platform::ERROR_INVALID_PARAMETER);
        EXPECT_TRUE(QFile::exists(base.path + "/outside"));
        EXPECT_TRUE(QFile::exists(base.folder() + "/sub/inner"));
    }
    platform::OpenOptions read;
    const int fd = PackageFiles::openTempFile(own, read);
    ASSERT_GE(fd, 0);
    platform::closeFile(fd);
    EXPECT_TRUE(PackageFiles::deleteTempFile(own));
    EXPECT_FALSE(QFile::exists(own));
}

// The hand-over folder is made below the base and held from it; a link in
// its place is refused and nothing is made where it leads. Packages that
// are gone no longer wait.
TEST(PackageFiles, TheHandOverFolderIsHeldFromTheBase) {
    TempBase base;
    const QString right = base.path + "/R", outside = base.path + "/outside";
    QDir().mkpath(right);
    QDir().mkpath(outside);
    const QString handOver = right + "/" + PackageFiles::HandOverFolderName;
    EXPECT_EQ(PackageFiles::packageFolder(right + "/", true), handOver);
    EXPECT_EQ(PackageFiles::packageFolder(right, false), right);

    platform::PinnedPath folder;
    ASSERT_TRUE(PackageFiles::holdPackageFolder(folder, right, true, false)) << platform::lastError();
    EXPECT_TRUE(QFileInfo(handOver).isDir());
    writeAll(handOver + "/p1.zip", "1");
    writeAll(handOver + "/p2.zip", "2");
    QStringList waiting = {"p1.zip", "p2.zip", "p3.zip"};
    PackageFiles::keepWaitingPackages(waiting, right, true, false);
    EXPECT_EQ(waiting, QStringList({"p1.zip", "p2.zip"}));

    QDir(handOver).removeRecursively();
    ASSERT_TRUE(QFile::link(outside, handOver));
    EXPECT_FALSE(PackageFiles::holdPackageFolder(folder, right, true, false));
    EXPECT_FALSE(folder.isOpen());
    writeAll(outside + "/p1.zip", "1");
    PackageFiles::keepWaitingPackages(waiting, right, true, false);
    EXPECT_TRUE(waiting.isEmpty());
    // A profile that follows links on purpose goes through it.
    ASSERT_TRUE(PackageFiles::holdPackageFolder(folder, right, true, true));
    waiting = {"p1.zip"};
    PackageFiles::keepWaitingPackages(waiting, right, true, true);
    EXPECT_EQ(waiting, QStringList({"p1.zip"}));
}
