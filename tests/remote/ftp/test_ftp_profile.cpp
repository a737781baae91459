// A profile whose right side is a real proftpd, run through the engine: a
// first copy of a larger tree, a second run with nothing to do, and a
// two-way run that carries a change on each side.
#include "tests/remote/ftp/FtpServers.h"
#include "tests/support/RemoteProfileFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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

// 2024-01-01T10:00:00Z, the fixture's default time, in seconds.
constexpr qint64 DefaultSeconds = 1704103200;

class FtpProfile : public testsupport::RemoteProfileFixture {
protected:
    void SetUp() override {
        RemoteProfileFixture::SetUp();
        ASSERT_TRUE(server);
        folder = QStringLiteral("e2e-") + QString::fromLatin1(
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(server->Path(folder)).removeRecursively();
        QDir().mkpath(server->Path(folder));
        ::chown(QFile::encodeName(server->Path(folder)).constData(), server->FileOwner, server->FileOwner);
        TInternetProtocolSettings s;
        s.Protocol = TInternetProtocolSettings::FtpLibrary2;
        s.Port = server->Port;
        s.Passive = true;
        s.AbsolutePath = true;
        UseServerOnTheRight(QStringLiteral("ftp://%1:%2@127.0.0.1/%3")
                                .arg(ftptest::User, ftptest::Password, folder),
                            s);
    }
    // A file changed on the server behind the engine's back.
    void WriteOnServer(const QString& Path, const QByteArray& Data, qint64 Seconds) {
        const QString path = server->Path(folder + u'/' + Path);
        const QByteArray name = QFile::encodeName(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Data);
        f.close();
        const utimbuf times{Seconds, Seconds};
        ::utime(name.constData(), &times);
        ::chown(name.constData(), server->FileOwner, server->FileOwner);
    }
    QString serverFolder() const { return server->Path(folder); }
    QString folder;
};

TEST_F(FtpProfile, CopiesATreeThenHasNothingToDo) {
    Build(sdLeft, ManyFiles(200));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(ResultText(), QByteArray("200 kopiert")) << RunLogText().toStdString();
    ExpectServerFolderMatchesLeft(serverFolder(), false);

    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    ExpectNothingToDo();
}

TEST_F(FtpProfile, TwoWayCarriesAChangeOnEachSide) {
    TwoWaySmartTracking();
    Build(sdLeft, ManyFiles(20));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(ResultText(), QByteArray("20 kopiert")) << RunLogText().toStdString();

    // Edits made now, later than the server's own times of the uploads.
    const qint64 now = QDateTime::currentSecsSinceEpoch() + 120;
    Write(sdLeft, QStringLiteral("D1/f1"), "left edit",
          testsupport::DefaultFixtureTime() + (now - DefaultSeconds) * 10000000LL);
    WriteOnServer(QStringLiteral("D3/f3"), "server edit", now + 60);
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(ResultText(), QByteArray("2 kopiert")) << RunLogText().toStdString();
    ExpectServerFolderMatchesLeft(serverFolder(), false);
    QFile left(Left() + QStringLiteral("/D3/f3"));
    ASSERT_TRUE(left.open(QIODevice::ReadOnly));
    EXPECT_EQ(left.readAll(), QByteArray("server edit"));

    Run();
    ExpectNothingToDo();
}

} // namespace
