// The program's own files reached by a path it chose itself: whatever
// another account put at their names at the top of a volume or a base is
// never taken for ours nor written through, and no folder below a base is
// made by its path.
#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/Volumes.h"
#include "profile/StateFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray read(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& Path, const QByteArray& Data, mode_t Mode) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
    f.write(Data);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(Path).constData(), Mode), 0);
}

// The top of a removable volume (a tmpfs in the mount table), a base on it
// and the home copy of a database elsewhere.
class VolumeTop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(top.isValid() && data.isValid());
        const QString table = data.path() + QStringLiteral("/mountinfo");
        QFile f(table);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
        f.write("2 1 0:77 / " + QFile::encodeName(top.path()) + " rw - tmpfs tmpfs rw\n");
        f.close();
        platform::setMountInfoFile(table);
        base = top.path() + QStringLiteral("/L");
        ASSERT_TRUE(QDir().mkdir(base));
        home = data.path() + QStringLiteral("/Docs.syncdb");
        write(home, Home, 0600);
    }
    void TearDown() override { platform::setMountInfoFile(QString()); }

    QString copy() const { return top.path() + QStringLiteral("/Docs.syncdb"); }

    QTemporaryDir top, data;
    QString base, home;
    const QByteArray Home = QByteArray("the reference database");
};

} // namespace

// Each plant stands at the copy's name before the save: it is neither used
// as a copy of ours, nor kept as a current one (even with the home copy's
// size and time), nor written through; the save leaves a new private file.
TEST_F(VolumeTop, PlantedCopiesAreNeitherUsedNorKept) {
    const QString outside = data.path() + QStringLiteral("/elsewhere");
    const QByteArray same = QByteArray(Home.size(), 'x');
    struct Plant {
        const char* what;
        std::function<void()> make;
        platform::PrivateCopy verdict;
    };
    std::vector<Plant> plants = {
        {"a link to a file elsewhere",
         [&] {
             write(outside, same, 0600);
             ASSERT_TRUE(QFile::link(outside, copy()));
         },
         platform::PrivateCopy::Link},
        {"a file everyone may write, with the home copy's size and time", [&] { write(copy(), same, 0666); },
         platform::PrivateCopy::OpenToOthers},
    };
    if (::geteuid() == 0)
        plants.push_back({"a file of another account, private to it",
                          [&] {
                              write(copy(), same, 0600);
                              ASSERT_EQ(::chown(QFile::encodeName(copy()).constData(), 65534, 65534), 0);
                          },
                          platform::PrivateCopy::OtherOwner});
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.what);
        QFile::remove(copy());
        p.make();
        platform::FileInfo homeInfo;
        ASSERT_TRUE(platform::statPath(home, homeInfo));
        platform::setFileTimes(copy(), 0, homeInfo.lastWriteTime, homeInfo.lastWriteTime);

        platform::PrivateCopy verdict = platform::PrivateCopy::Ok;
        EXPECT_EQ(StateFiles::openVolumeCopy(base, home, false, verdict), -1);
        EXPECT_EQ(verdict, p.verdict);

        const StateFiles::SavedCopy saved = StateFiles::saveVolumeCopy(base, home, Home.size());
        EXPECT_TRUE(saved.attempted && saved.ok && !saved.zipped);
        EXPECT_EQ(saved.path, copy());
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(copy()).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(read(copy()), Home);
        if (QFile::exists(outside)) {
            EXPECT_EQ(read(outside), same);
        }

        const int fd = StateFiles::openVolumeCopy(base, home, false, verdict);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(verdict, platform::PrivateCopy::Ok);
        if (fd >= 0) platform::closeFile(fd);
        QFile::remove(outside);
    }
}

// A link planted at the request's name at the top of the right base is
// replaced by the request, never written through.
TEST_F(VolumeTop, ChecksumRequestReplacesALinkAtItsName) {
    const QString outside = data.path() + QStringLiteral("/elsewhere");
    write(outside, "keep", 0600);
    const QString request = base + QStringLiteral("/Tmx.checksumrequest.$$$");
    ASSERT_TRUE(QFile::link(outside, request));
    QString path;
    ASSERT_TRUE(StateFiles::writeChecksumRequest(base + QLatin1Char('/'), "a\\b\r\n", path));
    EXPECT_EQ(path, request);
    EXPECT_TRUE(StateFiles::checksumRequestPresent(base));
    EXPECT_FALSE(QFileInfo(request).isSymLink());
    EXPECT_EQ(read(request), QByteArray("a\\b\r\n"));
    EXPECT_EQ(read(outside), QByteArray("keep"));
}

// Folders made by their path are a base itself or lie outside the bases: a
// folder below a base, here through a link planted in it, is left to the
// walk from the base and nothing is made.
TEST(StateFolders, NothingBelowABaseIsMadeByItsPath) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString base = tmp.path() + QStringLiteral("/base");
    const QString elsewhere = tmp.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkdir(base) && QDir().mkdir(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, base + QStringLiteral("/in")));
    int count = 0;
    EXPECT_FALSE(StateFiles::makeOutsideBases(base + QStringLiteral("/in/new"), {base}, count));
    EXPECT_EQ(platform::lastError(), platform::ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(StateFiles::makeDeletedFilesFolder(base + QStringLiteral("/in/deleted"), {base}));
    EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("/new")));
    EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("/deleted")));
    EXPECT_EQ(count, 0);

    // The base itself, and a log folder beside it with its parents.
    EXPECT_TRUE(StateFiles::makeOutsideBases(base, {base}, count));
    EXPECT_TRUE(StateFiles::makeOutsideBases(tmp.path() + QStringLiteral("/logs/2026"), {base}, count));
    EXPECT_EQ(count, 2);
    // Something that is no folder never serves for deleted files.
    write(tmp.path() + QStringLiteral("/file"), "x", 0600);
    EXPECT_FALSE(StateFiles::makeDeletedFilesFolder(tmp.path() + QStringLiteral("/file"), {base}));
    EXPECT_TRUE(StateFiles::makeDeletedFilesFolder(tmp.path() + QStringLiteral("/deleted"), {base}));
    EXPECT_TRUE(QFileInfo(tmp.path() + QStringLiteral("/deleted")).isDir());
}
