#include "platform/DiskInfo.h"

#include "platform/FileNames.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

QString diskInterfaceTypeOfSysPath(const QString& devicePath) {
    const QString p = devicePath;
    const QString name = QFileInfo(p).fileName();
    // USB first: a USB stick also shows a SCSI host below its USB port.
    if (p.contains(QLatin1String("/usb"))) return QStringLiteral("USB");
    if (name.startsWith(QLatin1String("nvme")) || p.contains(QLatin1String("/nvme")))
        return QStringLiteral("SCSI");
    // libata ports ("ata1") sit above their SCSI host.
    static const QRegularExpression ata(QStringLiteral("/ata\\d+/"));
    if (p.contains(ata)) return QStringLiteral("IDE");
    if (p.contains(QLatin1String("/host")) && p.contains(QLatin1String("/target")))
        return QStringLiteral("SCSI");
    if (p.contains(QLatin1String("/end_device-")) || p.contains(QLatin1String("/sas_")))
        return QStringLiteral("SCSI");
    return QStringLiteral("Unknown");
}

QString diskInterfaceTypeOfDevice(std::uint32_t major, std::uint32_t minor, const QString& sysRoot) {
    QString dev =
        QFileInfo(sysRoot + QStringLiteral("/dev/block/%1:%2").arg(major).arg(minor)).canonicalFilePath();
    // Partitions lead to their disk, mapped devices (LVM, encryption) to the
    // first device below them.
    for (int depth = 0; depth < 8 && !dev.isEmpty(); ++depth) {
        if (QFileInfo::exists(dev + QStringLiteral("/partition"))) {
            dev = QFileInfo(dev).absolutePath();
            continue;
        }
        const QStringList slaves = QDir(dev + QStringLiteral("/slaves"))
                                       .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        if (slaves.isEmpty()) break;
        dev = QFileInfo(sysRoot + QStringLiteral("/class/block/") + slaves.first()).canonicalFilePath();
    }
    if (dev.isEmpty()) return QStringLiteral("Unknown");
    return diskInterfaceTypeOfSysPath(dev);
}

QString diskInterfaceType(const QString& path) {
    MountEntry m;
    if (path.isEmpty() || !mountOf(path, m)) return QStringLiteral("Unknown");
    std::uint32_t major = m.devMajor, minor = m.devMinor;
    // File systems on anonymous device numbers (btrfs) name their device as
    // the mount source.
    if (major == 0 && m.source.startsWith(QLatin1String("/dev/"))) {
        struct stat st;
        if (::stat(encodeFileName(m.source).constData(), &st) == 0 && S_ISBLK(st.st_mode)) {
            major = ::major(st.st_rdev);
            minor = ::minor(st.st_rdev);
        }
    }
    if (major == 0) return QStringLiteral("Unknown");
    return diskInterfaceTypeOfDevice(major, minor);
}

} // namespace platform
