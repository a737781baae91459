// A profile whose right side is a real sshd, run through the engine: a first
// copy of a larger tree, a second run with nothing to do, and a two-way run
// that carries a change on each side.
#include "tests/remote/sftp/SftpTestSupport.h"
#include "tests/support/RemoteProfileFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace sshtest;

namespace {

const bool installed = (InstallServer(TSshServer::TKind::KeyOnly), true);

// 2024-01-01T10:00:00Z, the fixture's default time, in seconds.
constexpr qint64 DefaultSeconds = 1704103200;

class SftpProfile : public testsupport::RemoteProfileFixture {
protected:
    void SetUp() override {
        RemoteProfileFixture::SetUp();
        ASSERT_EQ(ServerError(), QString());
        TrustServer();
        folder = Server().Data + QStringLiteral("/e2e-") +
                 QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        struct stat owner {};
        ASSERT_EQ(::stat(QFile::encodeName(Server().Data).constData(), &owner), 0);
        uid = owner.st_uid;
        gid = owner.st_gid;
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), uid, gid), 0);
        TInternetProtocolSettings s = ServerSettings("plain");
        s.AbsolutePath = true;
        UseServerOnTheRight(QStringLiteral("ftp://%1@127.0.0.1%2").arg(Server().User, folder), s);
    }
    // A file changed on the server behind the engine's back.
    void WriteOnServer(const QString& Path, const QByteArray& Data, qint64 Seconds) {
        const QString path = folder + u'/' + Path;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Data);
        f.close();
        const utimbuf times{Seconds, Seconds};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0);
    }
    QString folder;
    uid_t uid = 0;
    gid_t gid = 0;
};

TEST_F(SftpProfile, CopiesATreeThenHasNothingToDo) {
    Build(sdLeft, ManyFiles(200));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(ResultText(), QByteArray("200 kopiert")) << RunLogText().toStdString();
    ExpectServerFolderMatchesLeft(folder);

    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    ExpectNothingToDo();
}

TEST_F(SftpProfile, TwoWayCarriesAChangeOnEachSide) {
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
    ExpectServerFolderMatchesLeft(folder);
    QFile left(Left() + QStringLiteral("/D3/f3"));
    ASSERT_TRUE(left.open(QIODevice::ReadOnly));
    EXPECT_EQ(left.readAll(), QByteArray("server edit"));

    Run();
    ExpectNothingToDo();
}

} // namespace
