#pragma once
// Volumes as the system sees them: a "drive" is a mount point, its label and
// 32-bit serial come from the file system (libblkid), a network path is the
// source of a cifs or nfs mount.
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>

namespace platform {

struct MountEntry {
    QString mountPoint;
    QString root;   // the part of the file system mounted there
    QString fsType; // "ext4", "vfat", "cifs", "nfs4", ...
    QString source; // "/dev/sda1", "//srv/share", "srv:/export", ...
    QString mountOptions;
    QString superOptions;
    std::uint32_t devMajor = 0;
    std::uint32_t devMinor = 0;
};

// Parses the text of /proc/self/mountinfo (octal escapes of the kernel undone,
// names through the lossless mapping). Malformed lines are skipped.
QList<MountEntry> parseMountInfo(const QByteArray& text);
// The current mount table; a file set by setMountInfoFile is read instead
// (tests use fixtures where real mounts are impossible).
QList<MountEntry> readMountInfo();
void setMountInfoFile(const QString& path);

// The mount that holds `path` (the longest mount point that is a prefix of
// the path, the last mounted one when several share it). The path need not
// exist; its existing part is resolved first. False with error 3 when
// nothing matches.
// `rest` receives the resolved path below the mount point ("" or "/a/b").
bool mountOf(const QString& path, MountEntry& out);
bool mountOf(const QString& path, const QList<MountEntry>& table, MountEntry& out, QString* rest = nullptr);

// Mount points that an fstab text declares (the second field; swap and
// "none" entries left out, octal escapes undone).
QStringList parseFstabMountPoints(const QByteArray& text);
// Those of /etc/fstab, or of the file set by setFstabFile (tests declare
// their own mount points this way).
QStringList readFstabMountPoints();
void setFstabFile(const QString& path);

// The "drive part" of a path: the deepest mount point above it, among the
// mounted ones and those fstab declares, so that a share that is not
// mounted still stands for the paths below it. Found from the text of the
// path alone: nothing below a mount point is touched, which could hang on
// a network share that stopped answering.
QString drivePartOf(const QString& path, const QList<MountEntry>& table, const QStringList& fstabPoints);
QString drivePartOf(const QString& path);

// A drive part is reachable when something is mounted exactly there and a
// stat of it answers within TimeoutMs. The stat runs on a thread of its
// own, so a hung mount costs the caller only the wait; Abort, when given and
// set meanwhile, ends the wait early (not reachable).
bool drivePartReachable(const QString& drivePart, int TimeoutMs = 5000, const std::atomic<bool>* Abort = nullptr);

bool isNetworkFileSystem(const QString& fsType);
bool isCaseInsensitiveFileSystem(const QString& fsType);
// Whether files on the mount keep the owner and group they are given; `acls`
// says that the mount keeps POSIX ACLs, which implies it.
bool keepsOwners(const MountEntry& m, bool acls);
// "//srv/share" of a cifs mount, "srv:/export" of an nfs mount, else empty.
QString networkSource(const MountEntry& mount);
// The server of a network source: "srv" for "//srv/share" and "srv:/x".
QString serverOfNetworkSource(const QString& source);
// The user a cifs mount was made as ("username=" or "user=" of its options).
QString networkUserName(const MountEntry& mount);

// Label, UUID and type of a block device or file-system image (libblkid);
// false with the last error set when it cannot be read or holds no file system.
bool probeFileSystem(const QString& device, QString& label, QString& uuid, QString& type);

// The 32-bit serial of a file system: the vfat serial exactly, else the first
// 8 hex digits of its UUID; 0 when the UUID has fewer.
std::uint32_t serialFromUuid(const QString& uuid);

// Windows file-system flags that describe a mount.
enum : std::uint32_t {
    FILE_CASE_SENSITIVE_SEARCH = 0x1,
    FILE_CASE_PRESERVED_NAMES = 0x2,
    FILE_UNICODE_ON_DISK = 0x4,
    FILE_PERSISTENT_ACLS = 0x8,
    FILE_SUPPORTS_SPARSE_FILES = 0x40,
    FILE_READ_ONLY_VOLUME = 0x80000,
};

struct VolumeInfo {
    QString mountPoint;
    QString fsType;
    QString source;
    QString label;
    std::uint32_t serial = 0;
    std::uint32_t fileSystemFlags = 0;
    bool keepsOwners = false; // also without access lists (ramfs, say)
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
};

// Everything known about the volume that holds `path`. Label and UUID come
// from the device when it can be read, else from /dev/disk/by-label and
// by-uuid; without a UUID the serial is a hash of the file-system id.
bool volumeInfo(const QString& path, VolumeInfo& out);
// Total bytes of the volume that holds `path` (f_blocks * f_frsize); false
// with the last error set when it cannot be asked.
bool volumeSize(const QString& path, std::uint64_t& total, std::uint64_t& free);

struct LocalShare {
    QString name;
    QString path;
};
// Samba user shares of this machine (one file per share, "path=" inside);
// empty when none are set up.
QList<LocalShare> localShares(const QString& usershareDir = QStringLiteral("/var/lib/samba/usershares"));

// Name of this machine (gethostname).
QString hostName();

} // namespace platform
