// A profile whose right side is a real proftpd, run through the engine: a
// first copy of a larger tree (plain and over TLS) that arrives with its
// times, a second run with nothing to do, and a two-way run that carries a
// change on each side.
#include "tests/remote/ftp/FtpServers.h"
#include "tests/remote/ftp/FtpTestSupport.h"
#include "tests/support/Privileges.h"
#include "tests/support/RemoteProfileFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>
#include <utime.h>

namespace {

ftptest::TProftpd* server = nullptr;

class ProftpdEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        server = new ftptest::TProftpd;
        QString error;
        ASSERT_TRUE(server->Start(error)) << error.toStdString();
    }
    void TearDown() override {
        delete server;
        server = nullptr;
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProftpdEnvironment);

class FtpProfile : public testsupport::RemoteProfileFixture {
protected:
    void SetUp() override {
        RemoteProfileFixture::SetUp();
        ASSERT_TRUE(server);
        folder = QStringLiteral("e2e-") +
                 QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ClearServerFolder();
        TInternetProtocolSettings s;
        s.Protocol = TInternetProtocolSettings::FtpLibrary2;
        s.Port = server->Port;
        s.Passive = true;
        s.AbsolutePath = true;
        // Forced: this server announces plain "MDTM" only, which the
        // automatic mode does not trust.
        s.TimeStampMode = 1;
        s.Security = Security;
        if (Security != 0) ftptest::UseKeyStore(ftptest::CaFile());
        UseServerOnTheRight(
            QStringLiteral("ftp://%1:%2@127.0.0.1/%3").arg(ftptest::User, ftptest::Password, folder), s);
    }
    // A file changed on the server behind the engine's back.
    void WriteOnServer(const QString& Path, const QByteArray& Data, qint64 Seconds) override {
        WriteServerFile(server->Path(folder + u'/' + Path), Data, Seconds, server->FileOwner, server->FileOwner);
    }
    void ClearServerFolder() override {
        QDir(server->Path(folder)).removeRecursively();
        QDir().mkpath(server->Path(folder));
        ::chown(QFile::encodeName(server->Path(folder)).constData(), server->FileOwner, server->FileOwner);
    }
    QString serverFolder() const { return server->Path(folder); }
    QString folder;
    int Security = 0; // explicit TLS: 2
};

class FtpsProfile : public FtpProfile {
protected:
    void SetUp() override {
        Security = 2;
        FtpProfile::SetUp();
    }
};

// Uploads keep the local times on the server, plain and over TLS.
TEST_F(FtpProfile, CopiesATreeThenHasNothingToDo) {
    CopiesATreeThenHasNothingToDo(serverFolder(), true);
}

TEST_F(FtpsProfile, CopiesATreeThenHasNothingToDo) {
    CopiesATreeThenHasNothingToDo(serverFolder(), true);
}

TEST_F(FtpProfile, PooledUploadEqualsOneConnection) {
    PooledUploadEqualsOneConnection(serverFolder());
}

TEST_F(FtpsProfile, PooledUploadEqualsOneConnection) {
    PooledUploadEqualsOneConnection(serverFolder());
}

TEST_F(FtpProfile, CancelledPooledUploadIsConsistent) {
    CancelledPooledUploadIsConsistent(serverFolder());
}

TEST_F(FtpProfile, PooledDownloadEqualsOneConnection) {
    PooledDownloadEqualsOneConnection(serverFolder());
}

TEST_F(FtpsProfile, PooledDownloadEqualsOneConnection) {
    PooledDownloadEqualsOneConnection(serverFolder());
}

TEST_F(FtpProfile, CancelledPooledDownloadIsConsistent) {
    CancelledPooledDownloadIsConsistent();
}

TEST_F(FtpProfile, TwoWayCarriesAChangeOnEachSide) {
    TwoWayCarriesAChangeOnEachSide(serverFolder(), true);
}

TEST_F(FtpProfile, NamesArriveAsTheServerHoldsThem) {
    NamesArriveAsTheServerHoldsThem(serverFolder());
}

// Names in a listing that no local name may stand for (where "\" separates
// folders, "x\..\..\up.txt" climbs out of its folder, and two backslashes
// would be read as one): each is named among the paths the run could not
// read, the run is incomplete, and the other files arrive.
TEST_F(FtpProfile, RefusedNamesAreReported) {
    Profile().LeftToRight = false;
    Profile().RightToLeft = true;
    WriteOnServer(QStringLiteral("ok.txt"), "ok", DefaultSeconds);
    WriteOnServer(QStringLiteral("x\\..\\..\\up.txt"), "up", DefaultSeconds);
    WriteOnServer(QStringLiteral("two\\\\backslashes.txt"), "two", DefaultSeconds);
    Build(sdLeft, QString());
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(ResultText(), QByteArray("UNVOLLSTÄNDIG: 1 kopiert")) << RunLogText().toStdString();
    const QString unread = Host().InaccessiblePaths.join(u'\n');
    EXPECT_EQ(Host().InaccessiblePaths.size(), 2) << unread.toStdString();
    EXPECT_TRUE(unread.contains(QStringLiteral("\"x\\..\\..\\up.txt\""))) << unread.toStdString();
    EXPECT_TRUE(unread.contains(QStringLiteral("\"two\\\\backslashes.txt\""))) << unread.toStdString();
    const std::map<QString, std::pair<QByteArray, qint64>> arrived{{QStringLiteral("ok.txt"), {"ok", 0}}};
    EXPECT_TRUE(FilesBelow(Left(), false) == arrived) << Describe(sdLeft).toStdString();
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/up.txt")));
}

// A server that takes one connection per client address: the further
// connections of the upload pool are refused, and the run goes on over its
// own connection alone.
class FtpLimitedProfile : public testsupport::RemoteProfileFixture {
protected:
    void SetUp() override {
        REQUIRE_ROOT();
        RemoteProfileFixture::SetUp();
        limited.ExtraConfig = QStringLiteral("max_per_ip=1\n");
        QString error;
        ASSERT_TRUE(limited.Start(false, error)) << error.toStdString();
        folder = limited.Root + QStringLiteral("/e2e");
        QDir().mkpath(folder);
        const passwd* pw = ::getpwnam(limited.Account.toLocal8Bit().constData());
        ASSERT_TRUE(pw);
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), pw->pw_uid, pw->pw_gid), 0);
        TInternetProtocolSettings s;
        s.Protocol = TInternetProtocolSettings::FtpLibrary2;
        s.Port = limited.Port;
        s.Passive = true;
        s.AbsolutePath = true;
        UseServerOnTheRight(
            QStringLiteral("ftp://%1:%2@127.0.0.1/e2e").arg(limited.Account, limited.AccountPassword), s);
    }
    ftptest::TVsftpd limited;
    QString folder;
};

TEST_F(FtpLimitedProfile, OneConnectionPerAddressStillCompletesTheRun) {
    Build(sdLeft, ManyFiles(60));
    RunWithConnections(4);
    EXPECT_EQ(ResultText(), QByteArray("60 kopiert")) << RunLogText().toStdString();
    ExpectServerFolderMatchesLeft(folder, false);
}

TEST_F(FtpLimitedProfile, OneConnectionPerAddressStillCompletesADownload) {
    FilesOnServerToDownload(ManyFiles(60));
    const auto uploaded = FilesBelow(Left(), false);
    ClearLeft();
    QFile::remove(DatabasePath());
    RunWithConnections(4);
    EXPECT_EQ(ResultText(), QByteArray("60 kopiert")) << RunLogText().toStdString();
    EXPECT_TRUE(FilesBelow(Left(), false) == uploaded);
}

} // namespace
