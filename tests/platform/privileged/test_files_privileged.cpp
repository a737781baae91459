// File-layer checks that need real mounts or another user. They skip when
// not run as root or when the system refuses the mount.
#include "base/KrutilsDrives.h"
#include "base/KrutilsFiles.h"
#include "base/WinFile64.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/Security.h"

#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::asNobody;
using testsupport::enc;
using testsupport::Mount;
using testsupport::mountImage;
using testsupport::mountTmpfs;
using testsupport::run;

constexpr uid_t kNobody = testsupport::kNobodyId;

} // namespace

// Root is not held back by mode bits, so both calls run as another user. Each lambda gives back 0
// on success and the error number on failure, so a call that wrongly succeeds shows up as 0
// against 5.
TEST(PrivilegedFiles, DeniedAsAnotherUserIs5) {
    REQUIRE_ROOT();
    // QTemporaryDir makes a folder that only its owner can enter. Mode 0755 lets the other user
    // reach the file but create nothing, so the first refusal comes from the file's own 0600 and
    // the second from the folder's missing write bit.
    QTemporaryDir tmp;
    ::chmod(enc(tmp.path()).constData(), 0755);
    const QString secret = tmp.path() + "/secret";
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ::chmod(enc(secret).constData(), 0600);
    EXPECT_EQ(asNobody([&] {
                  WinFile64::tWinFile64 w;
                  w.FileName = secret;
                  return w.OpenRead(false) ? 0 : int(w.LastError);
              }),
              5);
    EXPECT_EQ(asNobody([&] {
                  return platform::createDirectory(tmp.path() + "/x") ? 0 : int(platform::lastError());
              }),
              5);
}

TEST(PrivilegedFiles, ReadOnlyMountIs19) {
    REQUIRE_ROOT();
    QTemporaryDir tmp;
    // Declared after tmp so that it is destroyed first: a folder that is still a mount point
    // cannot be removed.
    Mount m;
    if (!mountTmpfs(m, tmp.path(), "size=1M", MS_RDONLY)) GTEST_SKIP() << "tmpfs mount refused";
    EXPECT_FALSE(platform::createDirectory(tmp.path() + "/x"));
    EXPECT_EQ(platform::lastError(), 19u);
    WinFile64::tWinFile64 w;
    w.FileName = tmp.path() + "/new";
    EXPECT_FALSE(w.Rewrite());
    EXPECT_EQ(w.LastError, 19u);
}

TEST(PrivilegedFiles, DiskFullIs112AndLeavesNoPartialCopy) {
    REQUIRE_ROOT();
    QTemporaryDir tmp, src;
    Mount m;
    if (!mountTmpfs(m, tmp.path(), "size=1M")) GTEST_SKIP() << "tmpfs mount refused";
    WinFile64::tWinFile64 w;
    w.FileName = tmp.path() + "/big";
    ASSERT_TRUE(w.Rewrite());
    const QByteArray block(2 * 1024 * 1024, 'z');
    const std::int32_t n = w.Write(block.constData(), std::int32_t(block.size()));
    EXPECT_LT(n, block.size());
    EXPECT_EQ(w.LastError, 112u);
    w.Close();
    // Frees the mount again. If it stayed full, the copy below could fail before there was any
    // partial file to clean up.
    ASSERT_TRUE(w.Delete());

    const QString source = src.path() + "/five";
    // The source lies outside the small mount. Its 5 MiB cannot fit into 1 MiB, and a move to
    // another file system cannot be a plain rename, so the bytes must be copied first.
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5 * 1024 * 1024, 'q'));
    f.close();
    EXPECT_FALSE(platform::copyFile(source, tmp.path() + "/five", false));
    EXPECT_EQ(platform::lastError(), 112u);
    EXPECT_FALSE(QFile::exists(tmp.path() + "/five"));
    EXPECT_FALSE(Krutils::MoveFileLong(source, tmp.path() + "/five", false));
    EXPECT_TRUE(QFile::exists(source)) << "a failed move keeps its source";
}

TEST(PrivilegedFiles, PruningCountsOnlyDeletedFiles) {
    REQUIRE_ROOT();
    QTemporaryDir tmp;
    ::chmod(enc(tmp.path()).constData(), 01777); // sticky: others' files cannot be deleted
    const FileTime64 base = 133485408000000000LL;
    for (int i = 0; i < 4; ++i) {
        const QString p = tmp.path() + QStringLiteral("/f%1.log").arg(i);
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        // Files made in quick succession may carry nearly equal times, so the age order is set by
        // hand: f0 is the oldest, and each further file is 10000000 units later.
        ASSERT_TRUE(platform::setFileTimes(p, 0, 0, base + i * 10000000LL));
        // In a sticky folder a user who owns neither the folder nor the file cannot delete it. So
        // the other user can delete f1 to f3, but not f0.
        if (i > 0) {
            ASSERT_EQ(::chown(enc(p).constData(), kNobody, kNobody), 0);
        }
    }
    // The oldest file belongs to root: its deletion fails and does not count.
    const int left = asNobody([&] { return Krutils::DeleteOldestFiles(-2, tmp.path() + "/*.log", "", 0); });
    // f0 is tried and stays, f1 and f2 go, f3 is spared: two are left. Had the failed attempt
    // counted, f2 would have stayed too and the result would be 3.
    EXPECT_EQ(left, 2);
    EXPECT_TRUE(QFile::exists(tmp.path() + "/f0.log"));
    EXPECT_FALSE(QFile::exists(tmp.path() + "/f1.log"));
    EXPECT_FALSE(QFile::exists(tmp.path() + "/f2.log"));
    EXPECT_TRUE(QFile::exists(tmp.path() + "/f3.log"));
}

TEST(PrivilegedFiles, LoopMountedExt4GivesLabelAndUuidSerial) {
    REQUIRE_ROOT();
    QTemporaryDir tmp;
    const QString ext4 = tmp.path() + "/ext4.img", point = tmp.path() + "/mnt";
    ASSERT_TRUE(platform::createDirectory(point));
    // The static resize() does not create a file, so an empty one is made first; the unnamed QFile
    // closes it at the end of the statement.
    QFile(ext4).open(QIODevice::WriteOnly);
    QFile::resize(ext4, 8 * 1024 * 1024);
    ASSERT_TRUE(
        run("mkfs.ext4", {"-q", "-F", "-L", "DATA", "-U", "0b1e3c5a-9f00-4d2e-8a11-223344556677", ext4}));
    Mount m;
    if (!mountImage(m, ext4, point)) GTEST_SKIP() << "loop mount refused";
    QString label;
    // Nothing exists at this path, so the label must come from the volume that would hold it. The
    // serial is left in LastVolumeSerial and has to be read before another lookup.
    Krutils::GetVolumeLabel(point + "/some/file", "", "", "", 0, label);
    EXPECT_EQ(label, "DATA");
    // The first eight hex digits of the UUID given to mkfs: 0b1e3c5a becomes 0x0B1E3C5A.
    EXPECT_EQ(Krutils::LastVolumeSerial, 0x0B1E3C5Au);
    EXPECT_GT(Krutils::GetDiskSize(point), 0);
}

TEST(PrivilegedFiles, LoopMountedVfatGivesItsSerialExactly) {
    REQUIRE_ROOT();
    QTemporaryDir tmp;
    const QString point = tmp.path() + "/mnt";
    ASSERT_TRUE(platform::createDirectory(point));
    const QString vfat = tmp.path() + "/vfat.img";
    QFile(vfat).open(QIODevice::WriteOnly);
    QFile::resize(vfat, 4 * 1024 * 1024);
    ASSERT_TRUE(run("mkfs.vfat", {"-i", "1234ABCD", "-n", "BACKUP", vfat}));
    Mount m;
    if (!mountImage(m, vfat, point)) GTEST_SKIP() << "this kernel cannot mount vfat";
    QString label;
    Krutils::GetVolumeLabel(point, "", "", "", 0, label);
    EXPECT_EQ(label, "BACKUP");
    // FAT stores a 32-bit serial of its own, so the eight digits given to mkfs come back whole.
    EXPECT_EQ(Krutils::LastVolumeSerial, 0x1234ABCDu);
}

// Owners and access lists count as kept where the file system itself keeps
// POSIX ACLs: not on an ext4 mounted without them, never on vfat. A path
// that does not exist yet is judged by its volume.
TEST(PrivilegedFiles, VolumesKeepSecurityWhereTheyKeepAcls) {
    REQUIRE_ROOT();
    QTemporaryDir tmp;
    const QString ext4 = tmp.path() + "/ext4.img", vfat = tmp.path() + "/vfat.img";
    for (const QString& image : {ext4, vfat}) {
        QFile(image).open(QIODevice::WriteOnly);
        QFile::resize(image, 8 * 1024 * 1024);
    }
    ASSERT_TRUE(run("mkfs.ext4", {"-q", "-F", ext4}));
    ASSERT_TRUE(run("mkfs.vfat", {vfat}));
    // The first word of name is also the file system name expected below: "ext4 noacl" gives
    // "ext4".
    struct Case {
        const char* name;
        QString image;
        const char* options;
        bool keeps;
    } cases[] = {{"ext4", ext4, "loop", true},
                 {"ext4 noacl", ext4, "loop,noacl", false},
                 {"vfat", vfat, "loop", false}};
    int mounted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString point = tmp.path() + "/" + QString(c.name).replace(' ', '_');
        ASSERT_TRUE(platform::createDirectory(point));
        Mount m;
        m.point = point;
        m.ok = run("mount", {"-o", c.options, c.image, point});
        // A refused mount drops only its own case: without vfat in the kernel both ext4 cases are
        // still checked. The test skips only when no case could be mounted.
        if (!m.ok) continue;
        ++mounted;
        Krutils::TVolumeProperties v;
        ASSERT_TRUE(Krutils::GetVolumeProperties(point + "/not/yet/there", v));
        EXPECT_EQ(v.KeepsSecurity, c.keeps);
        EXPECT_EQ(v.FileSystem, QString(c.name).section(' ', 0, 0));
        EXPECT_FALSE(v.Network);
        // Starts as the wrong answer, so a call that reports success without setting it fails the
        // check after it.
        bool acls = !c.keeps;
        EXPECT_TRUE(platform::aclSupport(point, acls));
        EXPECT_EQ(acls, c.keeps);
    }
    if (mounted == 0) GTEST_SKIP() << "loop mounts are refused here";
}
