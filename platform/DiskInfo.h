#pragma once
// The bus a disk is attached by, read from sysfs, in the words the callers
// know: "USB", "IDE" (ata and sata), "SCSI" (scsi, sas and nvme) or
// "Unknown" (virtual disks such as loop, virtio-blk, zram, and anything the
// tree does not tell).
#include <QString>
#include <cstdint>

namespace platform {

// The interface type of the disk that holds `path` (through its mount).
QString diskInterfaceType(const QString& path);
// The same for a block device number; partitions and device-mapper devices
// lead to the disk below them. sysRoot is "/sys" except in tests.
QString diskInterfaceTypeOfDevice(std::uint32_t major, std::uint32_t minor,
                                  const QString& sysRoot = QStringLiteral("/sys"));
// Classifies the resolved sysfs path of a whole disk.
QString diskInterfaceTypeOfSysPath(const QString& devicePath);

} // namespace platform
