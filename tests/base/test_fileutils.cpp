/*
 * Exercises the Krutils file, drive and process routines on real files in temporary directories
 * and on one fake mount table. Small helpers write, read and stat files, so that a test can check
 * an outcome by another route than the routine it examines. File times travel as integers in
 * 100-nanosecond units, which allows exact comparison. Some state outlives a single test, namely
 * the names in the Krutils temp directory, the question hook and the mount table setting, so the
 * tests that change these put them back.
 */
#include "base/Exceptions.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsFiles.h"
#include "base/KrutilsMessages.h"
#include "base/SysUtilsW.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/Locations.h"
#include "platform/Volumes.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// 2024-01-01 00:00 UTC in 100-nanosecond units since 1601: 13348540800 seconds times 10000000.
constexpr FileTime64 kNewYear2024 = 133485408000000000LL;

// A lastWrite of 0 keeps the time that the write itself produced. The file is closed before the
// stamp is set, because data flushed afterwards would move the time again. A failed ASSERT returns
// from this helper only; the calling test runs on.
void writeFile(const QString& path, const QByteArray& data, FileTime64 lastWrite = 0) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
    f.close();
    if (lastWrite) {
        ASSERT_TRUE(platform::setFileTimes(path, 0, 0, lastWrite));
    }
}

// An unreadable file yields a marker text, so it cannot pass for an empty one in a comparison.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

FileTime64 lastWriteOf(const QString& path) {
    platform::FileInfo info;
    return platform::statPath(path, info) ? info.lastWriteTime : -1;
}

} // namespace

TEST(FileUtils, SizeTimeAndReadability) {
    QTemporaryDir tmp;
    const QString p = tmp.path() + "/f";
    writeFile(p, "12345", kNewYear2024);
    FileTime64 t = 1;
    EXPECT_EQ(Krutils::GetFileSizeAndTime(p, t), 5);
    EXPECT_EQ(t, kNewYear2024);
    // Failure has to reset the time too: t still holds the 2024 stamp here, so the 0 checked next
    // was written by this call.
    EXPECT_EQ(Krutils::GetFileSizeAndTime(tmp.path(), t), -1);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(Krutils::GetFileSizeAndTime(tmp.path() + "/missing", t), -1);
    EXPECT_TRUE(Krutils::CanOpenForReading(p));
    EXPECT_FALSE(Krutils::CanOpenForReading(tmp.path()));
    EXPECT_TRUE(Krutils::DirectoryExistsW(tmp.path()));
    EXPECT_FALSE(Krutils::DirectoryExistsW(p));
}

TEST(FileUtils, CopyAndSetFileTimes) {
    QTemporaryDir tmp;
    const QString a = tmp.path() + "/a", b = tmp.path() + "/b";
    writeFile(a, "a", kNewYear2024);
    writeFile(b, "b");
    EXPECT_TRUE(Krutils::CopyFileTimes(a, b));
    EXPECT_EQ(lastWriteOf(b), kNewYear2024);
    EXPECT_TRUE(Krutils::CopyFileTimes(tmp.path() + "/missing", b)) << "failures are skipped";

    // 2024-01-01 01:00 local (Berlin) is midnight UTC.
    const TDateTime local = QDate(2024, 1, 1).toJulianDay() - QDate(1899, 12, 30).toJulianDay() + 1.0 / 24;
    EXPECT_TRUE(Krutils::SetFileTimes(b, local));
    // 10000 units make one millisecond. A double near 45292 days moves in steps of about 0.6
    // microseconds, so the result cannot be compared exactly.
    EXPECT_LT(std::abs(lastWriteOf(b) - kNewYear2024), 10000)
        << "within a millisecond (a day count is a double)";
}

TEST(FileUtils, MovesAndProtection) {
    QTemporaryDir tmp;
    const QString a = tmp.path() + "/a", b = tmp.path() + "/b";
    writeFile(a, "A");
    writeFile(b, "B");
    // Without the overwrite flag an existing target blocks the move. Both files must survive that,
    // since the next call moves a over b.
    EXPECT_FALSE(Krutils::MoveFileLong(a, b, false));
    EXPECT_EQ(platform::lastError(), 183u);
    EXPECT_TRUE(Krutils::MoveFileLong(a, b, true));
    EXPECT_EQ(readFile(b), "A");

    ::chmod(platform::encodeFileName(b).constData(), 0444);
    // Mode 0444 made b read-only. Afterwards the attributes must be exactly 0x20, with no
    // read-only bit left beside it.
    Krutils::ClearFileAttributes(b);
    EXPECT_EQ(SysUtilsW::FileGetAttrW(b), 0x20);
    EXPECT_TRUE(Krutils::MoveFileWithRetry(b, a, false));
    EXPECT_EQ(readFile(a), "A");
}

// A rename cannot cross file systems, so the content has to be copied and the source removed. The
// 2024 stamp shows that the write time is carried over, as a plain copy would have the current
// time. Different st_dev values prove that the two directories really lie on separate file
// systems.
TEST(FileUtils, MoveWithRetryAcrossFileSystemsKeepsContentAndTime) {
    struct stat shm, here;
    QTemporaryDir tmp;
    if (::stat("/dev/shm", &shm) != 0 ||
        ::stat(platform::encodeFileName(tmp.path()).constData(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "needs /dev/shm on another file system";
    QTemporaryDir onShm(QStringLiteral("/dev/shm/tmxtest-XXXXXX"));
    const QString src = onShm.path() + "/m", dst = tmp.path() + "/m";
    writeFile(src, QByteArray(100000, 'm'), kNewYear2024);
    writeFile(dst, "old");
    ASSERT_TRUE(Krutils::MoveFileWithRetry(src, dst, true));
    EXPECT_FALSE(QFile::exists(src));
    EXPECT_EQ(readFile(dst), QByteArray(100000, 'm'));
    EXPECT_EQ(lastWriteOf(dst), kNewYear2024);
}

TEST(FileUtils, TempFilesAreCreatedPrivatelyAndNeverThroughALink) {
    const QString dir = Krutils::GetTempDir();
    ASSERT_FALSE(dir.isEmpty());
    struct stat st;
    // lstat describes the entry itself; stat would follow a link and report the mode and owner of
    // its target.
    ASSERT_EQ(::lstat(platform::encodeFileName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());

    // A link planted under the first name is skipped, not followed.
    QTemporaryDir victim;
    const QString planted = dir + "/KrTEMP1.$$$";
    // A leftover entry of this name would make symlink fail.
    QFile::remove(planted);
    ASSERT_EQ(::symlink(platform::encodeFileName(victim.path() + "/target").constData(),
                        platform::encodeFileName(planted).constData()),
              0);
    const QString name = Krutils::GetTempFileName();
    EXPECT_EQ(name, dir + "/KrTEMP2.$$$");
    EXPECT_FALSE(QFile::exists(victim.path() + "/target"));
    ASSERT_EQ(::lstat(platform::encodeFileName(name).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Name 1 is the link and name 2 was just created, so filling 3 to 1000 uses up the whole range
    // and the next request must throw.
    for (int n = 3; n <= 1000; ++n)
        writeFile(dir + "/KrTEMP" + QString::number(n) + ".$$$", "");
    try {
        Krutils::GetTempFileName();
        ADD_FAILURE() << "no name should be left";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "No temp file name can be generated");
    }
    // Frees the names for later calls that use the same directory. Removing name 1 deletes the
    // link, not what it points to.
    for (int n = 1; n <= 1000; ++n)
        QFile::remove(dir + "/KrTEMP" + QString::number(n) + ".$$$");
}

namespace {
// The hook is a plain function that can capture nothing, so the questions are gathered in a
// global. Its size decides the answer, which is why the test clears it first.
QStringList gQuestions;
bool answerNoOnSecond(const QByteArray& q, bool, bool, int) {
    gQuestions << QString::fromUtf8(q);
    // The size is taken after the append: 1 answers yes, 2 answers no.
    return gQuestions.size() < 2;
}
} // namespace

TEST(FileUtils, DeleteOldestFilesPrunesByLastWriteTime) {
    QTemporaryDir tmp;
    const QString d = tmp.path();
    // log0 is stamped 5 seconds after New Year and log4 only 1 second, so the higher number is the
    // older file. The hidden file and other.txt are older still, yet must be spared because the
    // mask does not match them.
    for (int i = 0; i < 5; ++i)
        writeFile(d + QStringLiteral("/log%1.log").arg(i), "x", kNewYear2024 + (5 - i) * 10000000LL);
    writeFile(d + "/.hidden.log", "x", kNewYear2024 - 1);
    writeFile(d + "/other.txt", "x", kNewYear2024 - 1);
    ASSERT_TRUE(platform::createDirectory(d + "/dir.log"));

    // The result is the number of matching files that remain, not the number deleted. Five also
    // shows that the directory dir.log is not counted.
    EXPECT_EQ(Krutils::DeleteOldestFiles(10, d + "/*.log", "", 0), 5) << "Keep above the count";
    // A negative count removes that many of the oldest files: 5 - 2 = 3 stay, while log4 and log3
    // go.
    EXPECT_EQ(Krutils::DeleteOldestFiles(-2, d + "/*.log", "", 0), 3);
    EXPECT_FALSE(QFile::exists(d + "/log4.log"));
    EXPECT_FALSE(QFile::exists(d + "/log3.log"));
    EXPECT_TRUE(QFile::exists(d + "/log2.log"));
    EXPECT_TRUE(QFile::exists(d + "/.hidden.log"));
    EXPECT_TRUE(QFile::exists(d + "/other.txt"));

    const auto previous = Krutils::OnAskQuestion.exchange(&answerNoOnSecond);
    gQuestions.clear();
    // Keeping 0 would remove all three files left. log2 is the oldest and gets a yes, log1 gets
    // the no, so log1 and log0 remain.
    EXPECT_EQ(Krutils::DeleteOldestFiles(0, d + "/*.log", "Löschen? ", 5), 2) << "No stops the pruning";
    // Restored ahead of the ASSERT below, which would otherwise leave the test with the hook still
    // set.
    Krutils::OnAskQuestion = previous;
    ASSERT_EQ(gQuestions.size(), 2);
    EXPECT_EQ(gQuestions[0], QString::fromUtf8("Löschen? ") + d + "/log2.log ");
}

TEST(Drives, ComputersAndNetworkForms) {
    QTemporaryDir tmp;
    QFile f(tmp.path() + "/mountinfo");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("27 1 254:0 / / rw - ext4 /dev/vda rw\n"
            "40 27 0:50 / /mnt/tmx-share rw - cifs //srv/share rw,username=DOMAIN\\134user\n"
            "41 27 0:51 / /mnt/tmx-nfs rw - nfs4 nas:/export rw\n");
    f.close();
    platform::setMountInfoFile(f.fileName());

    QString c, r, prefix, server;
    Krutils::ComputerOfPath("/mnt/tmx-share/rest", c);
    EXPECT_EQ(c, "srv");
    Krutils::ComputerOfPath("//SRV2/share/x", c);
    EXPECT_EQ(c, "SRV2");
    Krutils::ComputerOfPath("/home/x", c);
    EXPECT_EQ(c, Krutils::LocalComputerName);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(Krutils::LocalComputerName, QString::fromUtf8(host));

    // The mount point is replaced by its source and the rest of the path is kept. A path on no
    // network mount returns false and comes back unchanged.
    EXPECT_TRUE(Krutils::ExpandMappedDrive("/mnt/tmx-share/rest", r));
    EXPECT_EQ(r, "//srv/share/rest");
    EXPECT_TRUE(Krutils::ExpandMappedDrive("/mnt/tmx-nfs/a/b", r));
    EXPECT_EQ(r, "nas:/export/a/b");
    EXPECT_FALSE(Krutils::ExpandMappedDrive("/home/x", r));
    EXPECT_EQ(r, "/home/x");
    Krutils::DriveToUNC("/mnt/tmx-share", r);
    EXPECT_EQ(r, "//srv/share");
    Krutils::DriveToUNC("/home", r);
    EXPECT_EQ(r, "/home") << "neither mapped nor shared";
    EXPECT_EQ(Krutils::GetNetworkConnection("/mnt/tmx-share"), "//srv/share");
    EXPECT_EQ(Krutils::GetNetworkConnection("/home"), "");
    EXPECT_EQ(Krutils::GetNetworkUserName("/mnt/tmx-share"), "user");
    EXPECT_FALSE(Krutils::IsNotMappedNetworkDrive("/mnt/tmx-share/x"));
    EXPECT_TRUE(Krutils::IsNotMappedNetworkDrive("/home"));
    EXPECT_TRUE(Krutils::IsNotMappedNetworkDrive("//srv/share"));
    EXPECT_FALSE(Krutils::IsNotMappedNetworkDrive("/"));

    Krutils::ComputerPrefixOfPath("/home/x", prefix, server);
    EXPECT_EQ(prefix, "//" + Krutils::LocalComputerName);
    EXPECT_TRUE(server.isEmpty());
    Krutils::ComputerPrefixOfPath("/mnt/tmx-share/x", prefix, server);
    EXPECT_EQ(prefix, "//srv");
    EXPECT_EQ(server, "//srv");
    // The setting is global and tmp is about to delete the file it names.
    platform::setMountInfoFile(QString());
}

TEST(Drives, VolumeLabelSizeAndSmallRoutines) {
    QString label;
    try {
        Krutils::GetVolumeLabel("  ", "", "", "", 0, label);
        ADD_FAILURE() << "an empty path must raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "Invalid parameter");
    }
    Krutils::GetVolumeLabel("/", "", "", "", 0, label);
    EXPECT_NE(Krutils::LastVolumeSerial, 0u);
    struct statvfs sv;
    ASSERT_EQ(::statvfs("/", &sv), 0);
    // statvfs counts f_blocks in units of f_frsize. Both factors are widened first so that the
    // product is formed in 64 bits.
    EXPECT_EQ(Krutils::GetDiskSize("/"), std::int64_t(sv.f_blocks) * std::int64_t(sv.f_frsize));
    EXPECT_EQ(Krutils::GetDiskSize("/no/such/volume/path"), 0);
    EXPECT_EQ(Krutils::DiskApiRootPath("//srv/share"), "//srv/share/");
    EXPECT_EQ(Krutils::DiskApiRootPath("/x"), "/x");
    Krutils::DetectWine();
    EXPECT_FALSE(Krutils::RunningUnderWine);
    EXPECT_FALSE(Krutils::RunningUnderXandros);
    EXPECT_EQ(Krutils::GetFavoritesFolder(), "");
    EXPECT_GE(Krutils::GetAllocatedMemory(), 0);
}

TEST(Drives, StartProcessRunsWithoutAShell) {
    QTemporaryDir tmp;
    const QString out = tmp.path() + "/out";
    // The started sh gets "a b;c" as $0 and the output path as $1. An extra shell in between would
    // expand $0 and $1 too early, and the expected line would not appear.
    const pid_t pid = Krutils::StartProcess("/bin/sh", "-c \"echo $0 > $1\" \"a b;c\" " + out);
    // The check also protects waitpid, for which a pid of 0 means any child in the process group.
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(readFile(out), "a b;c\n");
    EXPECT_EQ(Krutils::StartProcess(tmp.path() + "/missing", ""), 0);
}
