// The volumes of the two sides as a run starts: which side keeps owners and
// access lists, and the run-log lines that say so. The right side is made a
// vfat or cifs mount by a mount-table fixture (this kernel may not mount
// either); the left side stays on the real root file system.
#include "engine/prepare/SyncProfilePrep.h"
#include "platform/Security.h"
#include "platform/Volumes.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using testsupport::HeadlessHost;

namespace {

class SideVolumes : public testsupport::TwoSidedFixture {
protected:
    void SetUp() override {
        TwoSidedFixture::SetUp();
        bool acls = false;
        if (!platform::aclSupport(QStringLiteral("/"), acls) || !acls)
            GTEST_SKIP() << "the root file system of this machine keeps no ACLs";
        table = Root() + QStringLiteral("/mountinfo");
        platform::setMountInfoFile(table);
        Build(sdLeft, QStringLiteral("a.txt"));
        // Owner, group and permissions copied and updated.
        Profile().SecurityFlags = 127;
    }
    void TearDown() override {
        platform::setMountInfoFile(QString());
        TwoSidedFixture::TearDown();
    }
    // The root file system, and the right base as a mount of FsType (none
    // when empty).
    void mountRight(const QByteArray& FsType, const QByteArray& Source) {
        QFile f(table);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
        if (!FsType.isEmpty())
            f.write("2 1 0:50 / " + Right().toUtf8() + " rw - " + FsType + " " + Source + " rw\n");
    }
    // Runs the preparation with the volumes read as a run reads them.
    HeadlessHost& runWithVolumes(const QString& RightOverride = QString()) {
        BeforeBuild = [RightOverride](HeadlessHost& H) {
            const QString right = H.RightPathExpanded;
            if (!RightOverride.isEmpty()) H.RightPathExpanded = RightOverride;
            H.ReadSideVolumes();
            H.RightPathExpanded = right;
        };
        return Run();
    }
    QString table;
};

const QByteArray LeftYes = "Linke Seite unterstützt Sicherheitseinstellungen:  Ja\r\n";
const QByteArray RightYes = "Rechte Seite unterstützt Sicherheitseinstellungen: Ja\r\n";
const QByteArray RightNo = "Rechte Seite unterstützt Sicherheitseinstellungen: Nein\r\n";
const QByteArray Warning =
    ") speichert keine Besitzer und Zugriffsrechte; die Sicherheitseinstellungen werden in "
    "diesem Lauf nicht kopiert.\r\n";

} // namespace

TEST_F(SideVolumes, EachSideSaysWhetherItKeepsSecurity) {
    struct Case {
        const char* name;
        QByteArray fsType, source;
        QString rightOverride;
        bool rightKeeps;
        QByteArray rightLines;
    } cases[] = {
        {"local ext4", "", "", {}, true, RightYes},
        {"vfat",
         "vfat",
         "/dev/sdz1",
         {},
         false,
         RightNo + "WARNUNG: Die rechte Seite (Dateisystem vfat" + Warning},
        // A share is judged by what its mount keeps, not by its type: this
        // one answers for POSIX ACLs.
        {"server share that keeps access lists", "cifs", "//nas/backup", {}, true, RightYes},
        {"remote", "", "", QStringLiteral("sftp://nas/backup"), false,
         "WARNUNG: Die rechte Seite (Server" + Warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mountRight(c.fsType, c.source);
        QDir(LogFolder()).removeRecursively(); // one log per case
        HeadlessHost& h = runWithVolumes(c.rightOverride);
        EXPECT_TRUE(h.LeftSupportsSecurity);
        EXPECT_EQ(h.RightSupportsSecurity, c.rightKeeps);
        const QByteArray log = RunLogText();
        EXPECT_TRUE(log.contains("Datenträgerbezeichnung linke Seite:                ")) << log.constData();
        EXPECT_TRUE(
            log.contains(LeftYes + (c.rightOverride.isEmpty()
                                        ? QByteArray("Datenträgerbezeichnung rechte Seite:               ")
                                        : QByteArray())))
            << log.constData();
        EXPECT_TRUE(log.contains(c.rightLines)) << log.constData();
        EXPECT_EQ(log.count("WARNUNG"), c.rightKeeps ? 0 : 1);
    }
}

TEST_F(SideVolumes, WithoutSecurityCopyingOnlyTheLabelsAreLogged) {
    Profile().SecurityFlags = 0;
    mountRight("vfat", "/dev/sdz1");
    HeadlessHost& h = runWithVolumes();
    EXPECT_FALSE(h.RightSupportsSecurity);
    const QByteArray log = RunLogText();
    EXPECT_TRUE(log.contains("Datenträgerbezeichnung rechte Seite:               "));
    EXPECT_FALSE(log.contains("unterstützt Sicherheitseinstellungen"));
    EXPECT_FALSE(log.contains("WARNUNG"));
}
