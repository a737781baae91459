#pragma once
// The interface type of the disk behind a drive, which tells the preparation
// whether the system's copy function suits the drive.
#include <QByteArray>

namespace KrWMIUtils {

// Drive is a mount point or any path on it. InterfaceType: "USB", "IDE",
// "SCSI", or "Unknown" when nothing is found.
void GetDiskInterfaceType(const QByteArray& Drive, QByteArray& InterfaceType);

} // namespace KrWMIUtils
