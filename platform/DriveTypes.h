#pragma once
// The kind of "drive" (mount) a path lies on, in the numbers of the Windows
// drive types that the engine's rules are written in: network file systems
// are remote, tmpfs and ramfs are RAM disks, optical file systems and
// devices are CD-ROMs, a block device whose removable flag is set is
// removable, everything else is a fixed disk.
#include "platform/Volumes.h"

#include <QString>
#include <cstdint>

namespace platform {

enum : std::uint32_t {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

// The drive type of a mount; SysRoot is "/sys" except in tests.
std::uint32_t driveTypeOfMount(const MountEntry& Mount, const QString& SysRoot);
// The drive type of the mount that holds Path (its existing part);
// DRIVE_NO_ROOT_DIR when no mount holds it.
std::uint32_t driveType(const QString& Path);
// True when the block device Major:Minor (or, for a partition, its disk) is
// marked removable; false for device 0 and anything sysfs does not tell.
bool isRemovableDevice(std::uint32_t Major, std::uint32_t Minor);
// Where driveType and isRemovableDevice read the removable flags of block devices; empty restores
// "/sys". Tests point it at a fake tree.
void setSysfsRoot(const QString& Root);

} // namespace platform
