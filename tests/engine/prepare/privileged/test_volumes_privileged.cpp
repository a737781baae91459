// Base folders and drive properties on a real labelled volume: an ext4 loop
// image mounted as root (this kernel cannot mount vfat). They skip when not
// run as root or when the system refuses the mount.
#include "platform/DriveTypes.h"
#include "platform/Fs.h"
#include "platform/Volumes.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::HeadlessHost;
using testsupport::mountImage;
using testsupport::run;

namespace {

// One label per test process: tests run in parallel, and a label must
// name exactly one mounted volume.
const QString Label = QStringLiteral("TMX%1").arg(::getpid());

class LabelledVolume : public testsupport::TwoSidedFixture {
protected:
    void SetUp() override {
        TwoSidedFixture::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root";
        const QString image = Root() + QStringLiteral("/vol.img");
        ASSERT_TRUE(run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("16M"), image}));
        ASSERT_TRUE(run(QStringLiteral("mkfs.ext4"),
                        {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-L"), Label, image}));
        point = Root() + QStringLiteral("/vol");
        ASSERT_TRUE(platform::forceDirectories(point));
        if (!mountImage(mount, image, point)) GTEST_SKIP() << "loop mount refused";
    }

    testsupport::Mount mount;
    QString point;
};

} // namespace

TEST_F(LabelledVolume, BasePathNamedByItsLabel) {
    Profile().LeftPath = Label + QStringLiteral(":/docs");
    HeadlessHost& h = Run();
    EXPECT_EQ(h.LeftPathExpanded, point + QStringLiteral("/docs"));
    EXPECT_TRUE(RunLogText().contains("LINKS : " + (point + "/docs").toUtf8() +
                                      " (identifiziert über Datenträgerbezeichnung)"));
    EXPECT_TRUE(h.CaseSensitiveLeft) << "ext4 tells names apart by case";

    Profile().LeftPath = QStringLiteral("NOSUCHLABEL:/docs");
    Run();
    EXPECT_EQ(ResultText(), QByteArray("Datenträger konnte nicht gefunden werden:  NOSUCHLABEL"));
    ExpectTree(sdLeft, QString());
}

TEST_F(LabelledVolume, RightSideMovesToTheVolumeWithTheRequiredLabel) {
    // The right base lies on another volume: the same path below that
    // volume's mount point is used on the labelled one.
    platform::MountEntry m;
    QString rest;
    ASSERT_TRUE(platform::mountOf(Right(), platform::readMountInfo(), m, &rest));
    Profile().RightVolumeLabel = Label;
    HeadlessHost& h = Run();
    EXPECT_EQ(h.RightPathExpanded, point + rest);
    EXPECT_EQ(h.RightLogNote, QByteArray(" (identifiziert über Datenträgerbezeichnung)"));

    // On the labelled volume already: nothing changes.
    Profile().RightPath = point + QStringLiteral("/backup");
    HeadlessHost& h2 = Run();
    EXPECT_EQ(h2.RightPathExpanded, point + QStringLiteral("/backup"));
    EXPECT_TRUE(h2.RightLogNote.isEmpty());

    Profile().RightVolumeLabel = QStringLiteral("OTHERLABEL");
    Run();
    EXPECT_EQ(ResultText(), QByteArray("Datenträger konnte nicht gefunden werden:  OTHERLABEL"));
}

TEST_F(LabelledVolume, DeletedFilesFolderAtAMountPointIsSwitchedOff) {
    Profile().MoveDeletedFiles = true;
    Profile().DeletedFilesFolderLeft = Root() + QStringLiteral("/deleted-left");
    Profile().DeletedFilesFolderRight = point;
    HeadlessHost& h = Run();
    EXPECT_TRUE(h.LeftDeletedFilesFolderValid);
    EXPECT_FALSE(h.RightDeletedFilesFolderValid);
    const QByteArray log = RunLogText();
    EXPECT_TRUE(
        log.contains("Die Option \"Gelöschte Dateien ablegen in...\" wird ausgeschaltet,\r\nda der Ordner "
                     "nicht geeignet ist (entweder ein Hauptverzeichnis\r\noder kein Ordner)."));
    EXPECT_TRUE(log.contains("Der Ordner, in dem rechts gelöschte Dateien abgelegt werden sollten, ist: " +
                             point.toUtf8() + " (OK: FALSE)"));
    EXPECT_TRUE(log.contains("(OK: TRUE)"));
}

// Which side is the removable medium follows the device's removable flag;
// the test gives the loop device a fake flag.
TEST_F(LabelledVolume, RemovableMediumFromTheDevicesFlag) {
    platform::MountEntry m;
    ASSERT_TRUE(platform::mountOf(point, m));
    const QString sys = Root() + QStringLiteral("/sys");
    const QString dev = sys + QStringLiteral("/dev/block/%1:%2").arg(m.devMajor).arg(m.devMinor);
    ASSERT_TRUE(platform::forceDirectories(dev));
    QFile flag(dev + QStringLiteral("/removable"));
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    flag.write("1\n");
    flag.close();

    Profile().RightPath = point + QStringLiteral("/backup");
    platform::setSysfsRoot(sys);
    HeadlessHost& h = Run();
    platform::setSysfsRoot(QString());
    EXPECT_EQ(h.RightDriveType, std::uint32_t(platform::DRIVE_REMOVABLE));
    EXPECT_TRUE(h.RightIsRemovable);
    EXPECT_TRUE(h.RightIsRemovableMedium);
    EXPECT_FALSE(h.LeftIsRemovableMedium);
    platform::VolumeInfo vi;
    ASSERT_TRUE(platform::volumeInfo(point, vi));
    EXPECT_EQ(h.MediumSerial, vi.serial);
    EXPECT_NE(h.MediumSerial, 0u);

    // Without the flag the loop device is a fixed disk; its small size
    // still makes it the medium.
    HeadlessHost& h2 = Run();
    EXPECT_EQ(h2.RightDriveType, std::uint32_t(platform::DRIVE_FIXED));
    EXPECT_FALSE(h2.RightIsRemovable);
    EXPECT_TRUE(h2.RightSmallVolume);
    EXPECT_TRUE(h2.RightIsRemovableMedium);
}

// A log folder the run's account cannot write: logging is off for the run,
// with the reason kept; the run goes on.
TEST(RunLogPrivileged, UnwritableLogFolderSwitchesLoggingOff) {
    REQUIRE_ROOT();
    QTemporaryDir tmp;
    ::chmod(testsupport::enc(tmp.path()).constData(), 0755);
    const QString logs = tmp.path() + QStringLiteral("/logs");
    ASSERT_TRUE(platform::forceDirectories(logs));
    ::chmod(testsupport::enc(logs).constData(), 0755);
    const int rc = testsupport::asNobody([&] {
        HeadlessHost h(nullptr, "Docs");
        h.LogFolder = logs.toUtf8();
        h.LeftPathExpanded = QStringLiteral("/l");
        h.RightPathExpanded = QStringLiteral("/r");
        h.OpenRunLog();
        if (h.RunLogOn) return 1;
        if (!h.RunLogProblem.startsWith("Das Logbuch kann nicht geschrieben werden: ")) return 2;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(QDir(logs).isEmpty());
}
