/*
 * Checks how a path is matched to the mount, drive and server it lies on, and how volume labels,
 * serials and sizes are read. Many tests feed one fixed mount table through parseMountInfo() and
 * pass the result on, so they do not depend on the machine. Others work on the real system: they
 * format image files, ask for the root volume, or point the library at another mount table. That
 * last setting outlives the call, so the test that changes it must put it back.
 */
#include "platform/ErrorCodes.h"
#include "platform/Volumes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/statvfs.h>

using namespace platform;

namespace {

// Lines as the kernel writes them; "\040" is an escaped blank.
const QByteArray kMountInfo = "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                              "40 27 0:50 / /mnt/e\\040share rw,relatime shared:7 - cifs //srv/share "
                              "rw,username=DOM\\134user,vers=3.0\n"
                              "41 27 0:51 / /mnt/nfs rw - nfs4 nas.example:/export/home rw,vers=4.2\n"
                              "42 27 0:52 / /mnt/stack rw - tmpfs first rw\n"
                              "43 42 0:53 / /mnt/stack rw - tmpfs second rw\n"
                              "garbage line\n";

// True only if the tool is found, ends normally within 60 s and returns 0. Callers therefore
// cannot tell a missing tool from a failing one.
bool runTool(const QString& program, const QStringList& args) {
    if (QStandardPaths::findExecutable(program).isEmpty() &&
        QStandardPaths::findExecutable(program, {"/sbin", "/usr/sbin"}).isEmpty())
        return false;
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST(Volumes, ParsesMountInfoWithEscapes) {
    const QList<MountEntry> t = parseMountInfo(kMountInfo);
    // Six lines go in and five entries come out: the garbage line is dropped without spoiling the
    // rest.
    ASSERT_EQ(t.size(), 5);
    // Escapes are octal: \040 is 32, a blank, and \134 is 92, a backslash, as in the user name
    // below.
    EXPECT_EQ(t[1].mountPoint, "/mnt/e share");
    // This line has an extra field, "shared:7", before the "-", so type and source must be found
    // from the "-" and not by counting from the start.
    EXPECT_EQ(t[1].fsType, "cifs");
    EXPECT_EQ(t[1].source, "//srv/share");
    EXPECT_EQ(t[1].devMajor, 0u);
    EXPECT_EQ(t[1].devMinor, 50u);
    EXPECT_EQ(networkUserName(t[1]), "DOM\\user");
    EXPECT_EQ(t[2].source, "nas.example:/export/home");
}

TEST(Volumes, MountOfTakesTheLongestAndLastMountPoint) {
    const QList<MountEntry> t = parseMountInfo(kMountInfo);
    MountEntry m;
    QString rest;
    ASSERT_TRUE(mountOf("/mnt/e share/dir/file", t, m, &rest));
    EXPECT_EQ(m.fsType, "cifs");
    // The rest keeps its leading slash, so mount point and rest joined give the path again.
    EXPECT_EQ(rest, "/dir/file");
    ASSERT_TRUE(mountOf("/mnt/e shareX", t, m, &rest)) << "a longer name is not below the mount";
    EXPECT_EQ(m.mountPoint, "/");
    // Both entries for /mnt/stack are equally long, so length alone cannot decide; the later line
    // wins.
    ASSERT_TRUE(mountOf("/mnt/stack/x", t, m));
    EXPECT_EQ(m.source, "second") << "the later mount hides the earlier one";
    // Dots are resolved before the match: the path becomes /mnt/nfs/a, which leaves "/a".
    ASSERT_TRUE(mountOf("/mnt/nfs/../nfs/./a", t, m, &rest));
    EXPECT_EQ(m.mountPoint, "/mnt/nfs");
    EXPECT_EQ(rest, "/a");
    EXPECT_FALSE(mountOf(QString(), t, m));
    EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Volumes, DrivePartIsTheDeepestMountedOrDeclaredMountPoint) {
    const QList<MountEntry> t = parseMountInfo(kMountInfo);
    // Five lines give three mount points. The comment and the swap line, whose mount point is
    // "none", are dropped; leading blanks and tabs are accepted, \040 is decoded and a closing
    // slash is cut off.
    const QStringList fstab = parseFstabMountPoints("# comment\n"
                                                    "UUID=1 / ext4 defaults 0 1\n"
                                                    "//nas/backup /mnt/nas\\040b cifs noauto 0 0\n"
                                                    "/dev/sdb2 none swap sw 0 0\n"
                                                    "  srv:/x\t/mnt/e\\040share/deep/ nfs noauto 0 0\n");
    EXPECT_EQ(fstab, (QStringList{"/", "/mnt/nas b", "/mnt/e share/deep"}));
    const struct {
        const char* path;
        const char* part;
    } cases[] = {
        {"/mnt/nas b/photos/2024", "/mnt/nas b"}, // declared, not mounted
        {"/mnt/nas bX/photos", "/"},
        {"/mnt/e share/dir", "/mnt/e share"},
        {"/mnt/e share/deep/x/../y", "/mnt/e share/deep"},
        {"/mnt/e share", "/mnt/e share"},
        {"/home/u", "/"},
    };
    // Mounted and declared points compete by depth: /mnt/e share/deep is only declared, yet wins
    // over the mounted /mnt/e share. A name that merely starts alike, such as "/mnt/nas bX", falls
    // back to "/".
    for (const auto& c : cases)
        EXPECT_EQ(drivePartOf(QString::fromUtf8(c.path), t, fstab), QString::fromUtf8(c.part)) << c.path;
}

TEST(Volumes, DrivePartIsReachableOnlyWhenMounted) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder that exists but where nothing is mounted is not the drive.
    EXPECT_FALSE(drivePartReachable(dir.path()));
    EXPECT_TRUE(drivePartReachable(QStringLiteral("/")));
    EXPECT_FALSE(drivePartReachable(QString()));
}

TEST(Volumes, NetworkSourcesAndServers) {
    const QList<MountEntry> t = parseMountInfo(kMountInfo);
    // A local file system has no network source, and the answer is empty.
    EXPECT_EQ(networkSource(t[0]), "");
    EXPECT_EQ(networkSource(t[1]), "//srv/share");
    EXPECT_EQ(networkSource(t[2]), "nas.example:/export/home");
    EXPECT_EQ(serverOfNetworkSource("//srv/share"), "srv");
    EXPECT_EQ(serverOfNetworkSource("nas.example:/export"), "nas.example");
    // An IPv6 address holds colons itself, so the server ends at the bracket, not at the first
    // colon, and the brackets are removed.
    EXPECT_EQ(serverOfNetworkSource("[fe80::1]:/x"), "fe80::1");
    EXPECT_TRUE(isCaseInsensitiveFileSystem("vfat"));
    EXPECT_FALSE(isCaseInsensitiveFileSystem("ext4"));
}

TEST(Volumes, SerialFromUuid) {
    // The serial is the first eight hex digits with the dash skipped: 1234-ABCD gives 0x1234ABCD,
    // and longer ids are cut after eight. "12-34" has only four digits and gives 0.
    EXPECT_EQ(serialFromUuid("1234-ABCD"), 0x1234ABCDu);
    EXPECT_EQ(serialFromUuid("0b1e3c5a-9f00-4d2e-8a11-223344556677"), 0x0B1E3C5Au);
    EXPECT_EQ(serialFromUuid("01D9A2B3C4D5E6F7"), 0x01D9A2B3u);
    EXPECT_EQ(serialFromUuid("12-34"), 0u);
    EXPECT_EQ(serialFromUuid(""), 0u);
}

TEST(Volumes, ProbesLabelAndSerialOfFileSystemImages) {
    QTemporaryDir tmp;
    const QString vfat = tmp.path() + "/vfat.img";
    // Opening creates the file and the resize grows it, so the probe needs neither a device nor a
    // mount.
    QFile(vfat).open(QIODevice::WriteOnly);
    QFile::resize(vfat, 4 * 1024 * 1024);
    // The skip ends the whole test, so the ext4 and empty image checks below do not run either.
    if (!runTool("mkfs.vfat", {"-i", "1234ABCD", "-n", "BACKUP", vfat})) GTEST_SKIP() << "mkfs.vfat missing";
    QString label, uuid, type;
    ASSERT_TRUE(probeFileSystem(vfat, label, uuid, type));
    EXPECT_EQ(label, "BACKUP");
    EXPECT_EQ(type, "vfat");
    EXPECT_EQ(serialFromUuid(uuid), 0x1234ABCDu);

    const QString ext4 = tmp.path() + "/ext4.img";
    QFile(ext4).open(QIODevice::WriteOnly);
    QFile::resize(ext4, 8 * 1024 * 1024);
    // Without this tool only the ext4 block is left out.
    if (runTool("mkfs.ext4",
                {"-q", "-F", "-L", "data", "-U", "0b1e3c5a-9f00-4d2e-8a11-223344556677", ext4})) {
        ASSERT_TRUE(probeFileSystem(ext4, label, uuid, type));
        EXPECT_EQ(label, "data");
        EXPECT_EQ(serialFromUuid(uuid), 0x0B1E3C5Au);
    }

    // Nothing was formatted here, so there is no file system to recognize.
    const QString empty = tmp.path() + "/empty.img";
    QFile(empty).open(QIODevice::WriteOnly);
    QFile::resize(empty, 1024 * 1024);
    EXPECT_FALSE(probeFileSystem(empty, label, uuid, type));
    EXPECT_FALSE(probeFileSystem(tmp.path() + "/missing", label, uuid, type));
    // Belongs to the missing file, the last call before it.
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Volumes, RootVolumeHasSizeAndSerial) {
    VolumeInfo v;
    ASSERT_TRUE(volumeInfo("/etc/passwd", v));
    // Holds only where neither /etc nor the file is a mount of its own.
    EXPECT_EQ(v.mountPoint, "/");
    struct statvfs sv;
    ASSERT_EQ(::statvfs("/", &sv), 0);
    // f_blocks counts units of f_frsize, not f_bsize. The cast comes first so that the product is
    // formed in 64 bits.
    EXPECT_EQ(v.totalBytes, std::uint64_t(sv.f_blocks) * sv.f_frsize);
    EXPECT_NE(v.serial, 0u);
    VolumeInfo again;
    ASSERT_TRUE(volumeInfo("/", again));
    EXPECT_EQ(again.serial, v.serial) << "the serial is stable";
    std::uint64_t total = 0, free = 0;
    ASSERT_TRUE(volumeSize("/", total, free));
    // Only the total is compared; free space may change between two calls.
    EXPECT_EQ(total, v.totalBytes);
}

TEST(Volumes, MountInfoFileCanBeReplaced) {
    QTemporaryDir tmp;
    QFile f(tmp.path() + "/mountinfo");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kMountInfo);
    f.close();
    setMountInfoFile(f.fileName());
    MountEntry m;
    // The lookups are only stored here and judged after the real table is back, because a failed
    // ASSERT leaves the test at once and later tests would read the replaced file.
    const bool found = mountOf("/mnt/nfs/x", m);
    // Unmounted meanwhile: the next look sees the table as it is now.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Rewrites the table without its nfs4 line. /mnt/nfs/x is then still found, but on "/", the
    // longest mount point left above it.
    for (const QByteArray& line : kMountInfo.split('\n'))
        if (!line.contains("nfs4")) f.write(line + '\n');
    f.close();
    MountEntry after;
    const bool foundAfter = mountOf("/mnt/nfs/x", after);
    setMountInfoFile(QString());
    ASSERT_TRUE(found);
    EXPECT_EQ(m.fsType, "nfs4");
    ASSERT_TRUE(foundAfter);
    EXPECT_NE(after.fsType, "nfs4");
    ASSERT_TRUE(mountOf("/mnt/nfs/x", m));
    EXPECT_NE(m.fsType, "nfs4") << "back to the real table";
}

TEST(Volumes, LocalSharesFromUsershareFiles) {
    QTemporaryDir tmp;
    QFile f(tmp.path() + "/docs");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The share takes its name from the file, "docs", and its folder from the path line; the
    // header and the empty comment must not get in the way.
    f.write("#VERSION 2\npath=/srv/docs\ncomment=\nusershare_acl=S-1-1-0:F,\nguest_ok=n\n");
    f.close();
    const QList<LocalShare> shares = localShares(tmp.path());
    ASSERT_EQ(shares.size(), 1);
    EXPECT_EQ(shares[0].name, "docs");
    EXPECT_EQ(shares[0].path, "/srv/docs");
    // A folder that does not exist means no shares.
    EXPECT_TRUE(localShares(tmp.path() + "/none").isEmpty());
}
