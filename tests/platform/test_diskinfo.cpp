/*
 * Checks how a disk's transport is named: from the text of a sysfs path alone, then by major and
 * minor number in a small imitation sysfs tree, and last against the disks of the machine running
 * the test. Real hardware differs from host to host, so the last test mostly holds results to the
 * four known texts.
 */
#include "platform/DiskInfo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace platform;

TEST(DiskInfo, TransportOfSysPaths) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "USB"},
        {"/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", "IDE"},
        {"/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", "SCSI"},
        {"/sys/devices/pci0000:00/0000:00:10.0/host2/target2:0:1/2:0:1:0/block/sdc", "SCSI"},
        {"/sys/devices/pci0000:00/0000:00:03.0/host7/port-7:0/end_device-7:0/target7:0:0/7:0:0:0/block/sdd",
         "SCSI"},
        {"/sys/devices/pci0000:00/0000:00:02.0/virtio1/block/vda", "Unknown"},
        {"/sys/devices/virtual/block/loop0", "Unknown"},
        {"/sys/devices/platform/mmc/mmc0/mmc0:0001/block/mmcblk0", "Unknown"},
    };
    // The answer has to come from the path text, since these devices need not exist here. The USB
    // and ata rows also contain host and target parts, so those two must win over the general SCSI
    // form.
    for (const Case& c : cases)
        EXPECT_EQ(diskInterfaceTypeOfSysPath(c.path), c.type) << c.path;
}

TEST(DiskInfo, PartitionsAndMappedDevicesLeadToTheirDisk) {
    QTemporaryDir sys;
    ASSERT_TRUE(sys.isValid());
    const QString root = sys.path();
    const QString disk =
        root + "/devices/pci0000:00/0000:00:14.0/usb2/2-1/host6/target6:0:0/6:0:0:0/block/sdb";
    QDir().mkpath(disk + "/sdb1");
    QFile(disk + "/sdb1/partition").open(QIODevice::WriteOnly);
    const QString dm = root + "/devices/virtual/block/dm-0";
    QDir().mkpath(dm + "/slaves");
    QDir().mkpath(root + "/dev/block");
    QDir().mkpath(root + "/class/block");
    QFile::link(disk + "/sdb1", root + "/dev/block/8:17");
    QFile::link(disk + "/sdb1", root + "/class/block/sdb1");
    // The mapped device is found in steps: 254:0 links to dm-0, its slaves entry to
    // class/block/sdb1, and that to the partition below usb2.
    QFile::link(root + "/class/block/sdb1", dm + "/slaves/sdb1");
    QFile::link(dm, root + "/dev/block/254:0");
    EXPECT_EQ(diskInterfaceTypeOfDevice(8, 17, root), "USB");
    EXPECT_EQ(diskInterfaceTypeOfDevice(254, 0, root), "USB");
    // No link exists for 1:99, so an unresolvable number gives a text, not a failure.
    EXPECT_EQ(diskInterfaceTypeOfDevice(1, 99, root), "Unknown");
}

TEST(DiskInfo, RealDisksGiveKnownTexts) {
    const QStringList known{"USB", "IDE", "SCSI", "Unknown"};
    EXPECT_TRUE(known.contains(diskInterfaceType("/")));
    EXPECT_EQ(diskInterfaceType("/proc"), "Unknown");
    for (const QFileInfo& e : QDir("/sys/block").entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        QFile dev(e.filePath() + "/dev");
        if (!dev.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> mm = dev.readAll().trimmed().split(':');
        if (mm.size() != 2) continue;
        // A dev file holds text such as "8:0" and a newline; trimmed and split it gives 8 and 0.
        const QString t = diskInterfaceTypeOfDevice(mm[0].toUInt(), mm[1].toUInt());
        EXPECT_TRUE(known.contains(t)) << e.fileName().toStdString();
        if (e.fileName().startsWith("loop") || e.fileName().startsWith("vd")) {
            EXPECT_EQ(t, "Unknown") << e.fileName().toStdString();
        }
    }
}
