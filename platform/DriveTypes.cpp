/*
 * Sorts a mount into a drive type number, first by file system name, then by device number, and
 * last by the removable flag in sysfs. driveType finds the mount of a path and passes it on with
 * the current sysfs root. That root is the only shared state here, and a mutex guards it.
 */
#include "platform/DriveTypes.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <QMutex>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

QMutex gRootLock;
QString gSysRoot;

// Returns a copy made under the lock, so the sysfs reads that follow run without holding it.
QString sysRoot() {
    QMutexLocker lock(&gRootLock);
    return gSysRoot.isEmpty() ? QStringLiteral("/sys") : gSysRoot;
}

// The first byte of a small sysfs attribute; 0 when it cannot be read.
// Read by the kernel's path rules: "../removable" of a partition's link
// leads to the disk.
char firstByte(const QString& Path) {
    const int fd = ::open(encodeFileName(Path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char c = 0;
    if (::read(fd, &c, 1) != 1) c = 0;
    ::close(fd);
    return c;
}

bool removableIn(const QString& SysRoot, std::uint32_t Major, std::uint32_t Minor) {
    const QString dev = SysRoot + QStringLiteral("/dev/block/%1:%2").arg(Major).arg(Minor);
    char removable = firstByte(dev + QStringLiteral("/removable"));
    // The character '0' is not the value 0: a disk that answers "0" ends the search here, and only
    // an unreadable attribute leads to the parent.
    if (removable == 0) removable = firstByte(dev + QStringLiteral("/../removable")); // a partition
    return removable == '1';
}

} // namespace

std::uint32_t driveTypeOfMount(const MountEntry& Mount, const QString& SysRoot) {
    const QString& t = Mount.fsType;
    // Names are tested before the device number because network and tmpfs mounts usually have
    // major 0, which would make them fixed below.
    if (isNetworkFileSystem(t) || t.startsWith(QLatin1String("fuse.sshfs")) || t == QLatin1String("davfs") ||
        t == QLatin1String("9p") || t == QLatin1String("afs"))
        return DRIVE_REMOTE;
    if (t == QLatin1String("tmpfs") || t == QLatin1String("ramfs")) return DRIVE_RAMDISK;
    if (t == QLatin1String("iso9660") || t == QLatin1String("udf")) return DRIVE_CDROM;
    if (Mount.devMajor == 0) return DRIVE_FIXED;
    if (Mount.devMajor == 11) return DRIVE_CDROM; // SCSI optical drives
    return removableIn(SysRoot, Mount.devMajor, Mount.devMinor) ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

std::uint32_t driveType(const QString& Path) {
    MountEntry m;
    if (!mountOf(Path, m)) return DRIVE_NO_ROOT_DIR;
    return driveTypeOfMount(m, sysRoot());
}

bool isRemovableDevice(std::uint32_t Major, std::uint32_t Minor) {
    return Major != 0 && removableIn(sysRoot(), Major, Minor);
}

void setSysfsRoot(const QString& Root) {
    QMutexLocker lock(&gRootLock);
    gSysRoot = Root;
}

} // namespace platform
