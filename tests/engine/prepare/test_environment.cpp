// The environment services: deletion statistics, folders for deleted files,
// destination folders with their source's times and modes, the account a
// profile runs as, and network connections (through a fake connector).
#include "engine/prepare/SyncProfilePrep.h"
#include "platform/Fs.h"
#include "platform/Identity.h"
#include "platform/NetworkMounts.h"
#include "platform/Volumes.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::enc;
using testsupport::HeadlessHost;

namespace {

// Files of one folder: name, exists left, exists right, deleted.
void addFiles(HeadlessHost& P, const char* Folder, int Present, int Deleted, bool Left = true) {
    for (int i = 0; i < Present; ++i) {
        auto e = std::make_unique<TFileListEntry>();
        e->Folder = SysUtilsW::PackWide(QString::fromUtf8(Folder));
        e->Name = SysUtilsW::PackWide(QStringLiteral("f%1").arg(i));
        (Left ? e->Lexists : e->Rexists) = true;
        e->Included = true;
        if (i < Deleted) e->Action = cmDelete;
        P.FileList.push_back(std::move(e));
    }
}

} // namespace

TEST(DeletionStatistics, SharesPerFolderAgainstTheLimit) {
    HeadlessHost p(nullptr);
    p.WarnDeletingFolderPercent = 30;
    addFiles(p, "", 3, 3);          // the base folder: all deleted
    addFiles(p, "/a", 3, 1);        // 33 %: over 30
    addFiles(p, "/b", 4, 1);        // 25 %: not over
    addFiles(p, "/c", 2, 1, false); // right side: 50 %
    auto hidden = std::make_unique<TFileListEntry>();
    hidden->Folder = SysUtilsW::PackWide(QStringLiteral("/b"));
    hidden->Lexists = true;
    hidden->Action = cmDelete; // not shown: does not count
    p.FileList.push_back(std::move(hidden));
    QStringList left, right;
    p.CalcDeletionStatistics(&left, &right);
    EXPECT_EQ(p.DeletedFoldersLeft, 1);
    EXPECT_EQ(p.FoldersOverLimitLeft, 1);
    EXPECT_EQ(p.MaxDeletedPercentLeft, 33);
    EXPECT_EQ(left, QStringList({"Basisordner: 3 Datei(en)", "/a: 1 Datei(en)"}));
    EXPECT_EQ(p.FoldersOverLimitRight, 1);
    EXPECT_EQ(p.MaxDeletedPercentRight, 50);

    p.WarnDeletingFolderPercent = 33;
    p.CalcDeletionStatistics(nullptr, nullptr);
    EXPECT_EQ(p.FoldersOverLimitLeft, 0) << "33 % is not over 33";
    p.WarnDeletingFolderPercent = -40; // switched off
    p.CalcDeletionStatistics(&left, nullptr);
    EXPECT_EQ(p.FoldersOverLimitLeft, 0);
    EXPECT_EQ(p.FoldersOverLimitRight, 0);
    EXPECT_EQ(p.DeletedFoldersLeft, 1);
    EXPECT_EQ(left, QStringList({"Basisordner: 3 Datei(en)"}));
}

class Environment : public testsupport::TwoSidedFixture {};

TEST_F(Environment, DeletedFilesFolders) {
    Profile().MoveDeletedFiles = true;
    Profile().DeletedFilesFolderLeft = Root() + QStringLiteral("/deleted/$YEAR");
    Profile().DeletedFilesFolderRight = Right() + QStringLiteral("/deleted"); // inside the base it serves
    HeadlessHost& h = Run();
    EXPECT_TRUE(h.LeftDeletedFilesFolderValid);
    EXPECT_TRUE(QDir(h.LeftDeletedFilesFolder).exists()) << "a missing folder is made";
    EXPECT_FALSE(h.LeftDeletedFilesFolder.contains(QLatin1String("$YEAR")));
    EXPECT_FALSE(h.RightDeletedFilesFolderValid);
    EXPECT_FALSE(QDir(Right() + QStringLiteral("/deleted")).exists()) << "nothing made inside the base";
    const QByteArray log = RunLogText();
    EXPECT_TRUE(log.contains("Die Option \"Gelöschte Dateien ablegen in...\" ist AN."));
    EXPECT_TRUE(log.contains("wird ausgeschaltet,"));
    EXPECT_TRUE(log.contains("Der Ordner, in dem links  gelöschte Dateien abgelegt werden sollten, ist: " +
                             h.LeftDeletedFilesFolder.toUtf8() + " (OK: TRUE)"));

    // A relative folder is refused and nothing is made for it.
    Profile().DeletedFilesFolderRight = QStringLiteral("relative-deleted");
    EXPECT_FALSE(Run().RightDeletedFilesFolderValid);
    EXPECT_FALSE(QDir(QStringLiteral("relative-deleted")).exists());

    // A file where the folder should be, and a remote side's rules.
    testsupport::writeAll(Root() + QStringLiteral("/afile"), "x");
    Profile().DeletedFilesFolderLeft = Root() + QStringLiteral("/afile");
    // A remote side cannot be scanned in this build, so its check runs on
    // its own.
    Profile().RightPath = QStringLiteral("ftp://host/base");
    const auto checkOnly = [&](bool& LeftValid, bool& RightValid) {
        StoreProfile();
        auto r = LoadHost();
        auto scope = r->EnterRunThread();
        r->ResolveBasePaths(true);
        r->OpenRunLog();
        r->CheckDeletedFilesFolder();
        r->CloseRunLogFile();
        LeftValid = r->LeftDeletedFilesFolderValid;
        RightValid = r->RightDeletedFilesFolderValid;
        return testsupport::readAll(r->RunLogPath());
    };
    for (const char* folder : {"old", "/a:b"}) {
        Profile().DeletedFilesFolderRight = QString::fromUtf8(folder);
        bool leftValid = true, rightValid = true;
        const QByteArray log = checkOnly(leftValid, rightValid);
        EXPECT_FALSE(leftValid);
        EXPECT_FALSE(rightValid) << folder;
        EXPECT_TRUE(log.contains("für die FTP-Seite nicht gültig"));
    }
    Profile().DeletedFilesFolderRight = QStringLiteral("/old");
    bool leftValid = true, rightValid = false;
    checkOnly(leftValid, rightValid);
    EXPECT_TRUE(rightValid);

    Profile().RightPath = Right();
    Profile().MoveDeletedFiles = false;
    QFile::remove(Host().RunLogPath());
    Run();
    EXPECT_TRUE(RunLogText().contains("Die Option \"Gelöschte Dateien ablegen in...\" ist AUS."));
    EXPECT_FALSE(RunLogText().contains("wird ausgeschaltet"));
}

// A created folder gets its source's time (to the FILETIME's 100 ns) and
// permission bits through a descriptor of its own; a link in its place is
// left alone.
TEST_F(Environment, DestinationFolderTakesSourceTimeAndMode) {
    Build(sdLeft, QStringLiteral("A/a1"));
    const QString src = Left() + QStringLiteral("/A");
    ASSERT_EQ(::chmod(enc(src).constData(), 0750), 0);
    const FileTime64 when = testsupport::DefaultFixtureTime() + 1234567; // 0.1234567 s later
    ASSERT_TRUE(platform::setFileTimes(src, 0, when, when));
    HeadlessHost& h = Run();
    std::int32_t created = 0;
    h.CreateFolderWithSecurity(src, Right() + QStringLiteral("/A/B"), cmLeftToRight, created);
    // Only the last folder gets the source's status; both were made.
    EXPECT_EQ(created, 2);
    EXPECT_TRUE(h.CreatedFolders.contains(Right() + QStringLiteral("/A")));
    h.MatchTimeOrSecurity(src, Right() + QStringLiteral("/A"), true, true, false, cmLeftToRight);
    platform::FileInfo info;
    ASSERT_TRUE(platform::statPath(Right() + QStringLiteral("/A"), info));
    EXPECT_EQ(info.lastWriteTime, when);
    EXPECT_EQ(info.mode & 07777, 0750u);

    // A read-only file stays read-only; its time is set all the same.
    Write(sdLeft, QStringLiteral("ro"), "x", when);
    ASSERT_EQ(::chmod(enc(Left() + QStringLiteral("/ro")).constData(), 0444), 0);
    Write(sdRight, QStringLiteral("ro"), "x");
    h.MatchTimeOrSecurity(Left() + QStringLiteral("/ro"), Right() + QStringLiteral("/ro"), false, true, false,
                          cmLeftToRight);
    ASSERT_TRUE(platform::statPath(Right() + QStringLiteral("/ro"), info));
    EXPECT_EQ(info.mode & 07777, 0444u);
    EXPECT_EQ(info.lastWriteTime, when);

    // A link at the destination: neither it nor its target changes.
    const QString target = Root() + QStringLiteral("/target");
    testsupport::writeAll(target, "t");
    ASSERT_EQ(::chmod(enc(target).constData(), 0600), 0);
    ASSERT_EQ(::symlink(enc(target).constData(), enc(Right() + QStringLiteral("/link")).constData()), 0);
    h.OpenRunLog();
    h.MatchTimeOrSecurity(src, Right() + QStringLiteral("/link"), false, true, false, cmLeftToRight);
    h.CloseRunLogFile();
    ASSERT_TRUE(platform::statPath(target, info));
    EXPECT_EQ(info.mode & 07777, 0600u);
    EXPECT_NE(info.lastWriteTime, when);
    EXPECT_TRUE(
        RunLogText().contains("Unable to open file for setting attributes: " + Right().toUtf8() + "/link"));
}

TEST_F(Environment, ProfileRunsOnlyAsTheAccountThatRunsIt) {
    HeadlessHost& h = Run();
    EXPECT_TRUE(h.LogonAsUser()) << "no account named";
    h.RunAsUser = platform::effectiveUserName();
    EXPECT_TRUE(h.LogonAsUser());
    EXPECT_EQ(h.LogonMessages, "Erfolgreich angemeldet als Benutzer " + h.RunAsUser.toUtf8() + "\r\n\r\n");
    h.LogonMessages.clear();
    h.RunAsUser = QStringLiteral("someone-else");
    h.RunAsPassword = QStringLiteral("pw-secret");
    EXPECT_FALSE(h.LogonAsUser());
    EXPECT_TRUE(h.LogonFailed);
    EXPECT_TRUE(h.LogonMessages.startsWith("Fehler beim Anmelden als Benutzer someone-else:\r\n\r\n"));
    // The messages go into the next log header; never the password.
    h.OpenRunLog();
    h.CloseRunLogFile();
    EXPECT_TRUE(RunLogText().contains("Fehler beim Anmelden als Benutzer someone-else:"));
    EXPECT_FALSE(RunLogText().contains("pw-secret"));
}

namespace {

// A connector that records what it was asked; "mounting" writes a mount
// table line so the base then lies on the share.
struct FakeConnector : platform::NetworkConnector {
    QString mountInfo;
    QString mountedAt, mountedSource, mountedUser;
    std::uint32_t result = 0;
    // Answer success without the share showing up anywhere.
    bool mountNowhere = false;
    int connects = 0, disconnects = 0;
    QString lastPassword;

    void writeTable() {
        QFile f(mountInfo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
        if (!mountedAt.isEmpty())
            f.write(QByteArray("2 1 0:50 / ") + mountedAt.toUtf8() + " rw - cifs " + mountedSource.toUtf8() +
                    " rw,username=" + mountedUser.toUtf8() + "\n");
    }
    bool currentConnection(const QString& LocalName, QString& Source, QString& User) override {
        if (mountedAt.isEmpty() || LocalName != mountedAt) return false;
        Source = mountedSource;
        User = mountedUser;
        return true;
    }
    std::uint32_t connect(const QString& NetworkPath, const QString& LocalName, const QString& User,
                          const QString& Password) override {
        ++connects;
        lastPassword = Password;
        if (result != 0) return result;
        if (mountNowhere) return 0;
        mountedAt = LocalName;
        mountedSource = NetworkPath;
        mountedUser = User;
        writeTable();
        return 0;
    }
    std::uint32_t disconnect(const QString&) override {
        ++disconnects;
        mountedAt.clear();
        writeTable();
        return 0;
    }
};

class NetworkConnections : public testsupport::TwoSidedFixture {
protected:
    void SetUp() override {
        TwoSidedFixture::SetUp();
        fake.mountInfo = Root() + QStringLiteral("/mountinfo");
        fake.writeTable();
        platform::setMountInfoFile(fake.mountInfo);
        platform::setNetworkConnector(&fake);
        Profile().RightPath = Right() + QStringLiteral("/share/docs");
        ASSERT_TRUE(QDir().mkpath(Right() + QStringLiteral("/share")));
        Profile().RightNetworkConnection.NetworkPath = QStringLiteral("//nas/backup");
        Profile().RightNetworkConnection.UserName = QStringLiteral("anna");
        Profile().RightNetworkConnection.Password = QStringLiteral("pw-secret");
        Profile().RightNetworkConnection.Active = true;
        Profile().RightNetworkConnection.Disconnect = true;
    }
    void TearDown() override {
        platform::setNetworkConnector(nullptr);
        platform::setMountInfoFile(QString());
        TwoSidedFixture::TearDown();
    }
    FakeConnector fake;
};

} // namespace

TEST_F(NetworkConnections, ConnectsOntoTheEmptyMountPointAndChecksTheBase) {
    HeadlessHost& h = Run();
    EXPECT_EQ(fake.connects, 1);
    EXPECT_EQ(fake.mountedAt, Right() + QStringLiteral("/share"));
    EXPECT_EQ(h.RightNetworkConnection.ConnectedName, Right() + QStringLiteral("/share"));
    EXPECT_FALSE(h.ErrorOccurred);
    const QByteArray log = RunLogText();
    EXPECT_TRUE(log.contains("Successfully connected network drive //nas/backup"));
    EXPECT_FALSE(log.contains("pw-secret"));
    h.OpenRunLog();
    h.DisconnectNetworkDrives(h.RightNetworkConnection);
    h.CloseRunLogFile();
    EXPECT_EQ(fake.disconnects, 1);
    EXPECT_TRUE(h.RightNetworkConnection.ConnectedName.isEmpty());

    // Mounted already by the same user: nothing is done.
    fake.mountedAt = Right() + QStringLiteral("/share");
    fake.mountedSource = QStringLiteral("//NAS/backup/");
    fake.mountedUser = QStringLiteral("anna");
    fake.writeTable();
    Run();
    EXPECT_EQ(fake.connects, 1);
    EXPECT_TRUE(RunLogText().contains("Network drive is already connected correctly: " + Right().toUtf8() +
                                      "/share"));
}

TEST_F(NetworkConnections, AFailedConnectionMakesTheSideInaccessible) {
    fake.result = 53;
    HeadlessHost& h = Run();
    EXPECT_EQ(h.LastResult, QByteArray("Error connecting network drive"));
    EXPECT_TRUE(h.ErrorOccurred);
    EXPECT_FALSE(h.AccessErrorText.isEmpty());
    EXPECT_TRUE(RunLogText().contains("Error 53 connecting network drive //nas/backup"));
    EXPECT_FALSE(RunLogText().contains("Die Option")) << "the run stops before the deleted-files check";
}

// After connecting, the base must lie on the share: an unmounted share
// leaves an empty folder that must never be scanned as the side. A
// connection without a password is not made.
TEST_F(NetworkConnections, UnmountedShareIsNeverAnEmptyFolder) {
    fake.mountNowhere = true;
    HeadlessHost& h = Run();
    EXPECT_EQ(fake.connects, 1);
    EXPECT_EQ(h.LastResult, QByteArray("Error connecting network drive"));
    EXPECT_TRUE(h.AccessErrorText.contains("liegt nicht auf der Netzwerkfreigabe //nas/backup"));
    EXPECT_FALSE(RunLogText().contains("Die Option")) << "the run stops there";

    fake.mountNowhere = false;
    h.RightNetworkConnection = Profile().RightNetworkConnection;
    h.RightNetworkConnection.Password.clear();
    EXPECT_TRUE(h.ConnectNetworkDrives(h.RightNetworkConnection, h.RightPathExpanded));
    EXPECT_EQ(fake.connects, 1);

    // Another share holds the folder and may not be replaced.
    Profile().RightNetworkConnection.Password = QStringLiteral("pw-secret");
    fake.mountedAt = Right() + QStringLiteral("/share");
    fake.mountedSource = QStringLiteral("//other/x");
    fake.mountedUser = QStringLiteral("anna");
    fake.writeTable();
    Run();
    EXPECT_EQ(fake.connects, 1) << "not tried again";
    EXPECT_TRUE(RunLogText().contains("Error 85 connecting network drive //nas/backup"));
    // With reconnecting allowed the other share is dropped first.
    Profile().RightNetworkConnection.Reconnect = true;
    HeadlessHost& r = Run();
    EXPECT_EQ(fake.disconnects, 1);
    EXPECT_EQ(fake.connects, 2);
    EXPECT_FALSE(r.ErrorOccurred);
}
