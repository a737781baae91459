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
        // An "sftp://" side: the scheme and the URL's port win over a
        // record that still holds an FTP library and the FTP port.
        TInternetProtocolSettings s = ServerSettings("plain");
        s.AbsolutePath = true;
        s.Protocol = TInternetProtocolSettings::FtpLibrary1;
        s.Port = 21;
        UseServerOnTheRight(
            QStringLiteral("sftp://%1@127.0.0.1:%2%3").arg(Server().User).arg(Server().Port).arg(folder), s);
    }
    // A file changed on the server behind the engine's back.
    void WriteOnServer(const QString& Path, const QByteArray& Data, qint64 Seconds) override {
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
    CopiesATreeThenHasNothingToDo(folder, true);
}

TEST_F(SftpProfile, TwoWayCarriesAChangeOnEachSide) {
    TwoWayCarriesAChangeOnEachSide(folder, true);
}

} // namespace
