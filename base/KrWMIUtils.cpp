/*
 * Looks up the interface type of a drive's disk through the platform layer; an empty drive stays
 * "Unknown".
 */
#include "base/KrWMIUtils.h"

#include "platform/DiskInfo.h"
#include "platform/FileNames.h"

namespace KrWMIUtils {

void GetDiskInterfaceType(const QByteArray& Drive, QByteArray& InterfaceType) {
    InterfaceType = "Unknown";
    if (Drive.isEmpty()) return;
    InterfaceType = platform::diskInterfaceType(platform::decodeFileName(Drive)).toLatin1();
}

} // namespace KrWMIUtils
