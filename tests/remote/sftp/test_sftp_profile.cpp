// A profile whose right side is a real sshd, run through the engine: a first
// copy of a larger tree, a second run with nothing to do, and a two-way run
// that carries a change on each side.
#include "tests/remote/sftp/SftpTestSupport.h"
#include "tests/support/RemoteProfileFixture.h"
#include "tests/support/PatternBytes.h"

#include <QCryptographicHash>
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
        struct stat owner {};
        ASSERT_EQ(::stat(QFile::encodeName(Server().Data).constData(), &owner), 0);
        uid = owner.st_uid;
        gid = owner.st_gid;
        ClearServerFolder();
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
        WriteServerFile(folder + u'/' + Path, Data, Seconds, int(uid), int(gid));
    }
    void ClearServerFolder() override {
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), uid, gid), 0);
    }
    QString folder;
    uid_t uid = 0;
    gid_t gid = 0;
};

TEST_F(SftpProfile, CopiesATreeThenHasNothingToDo) {
    CopiesATreeThenHasNothingToDo(folder, true);
}

TEST_F(SftpProfile, PooledUploadEqualsOneConnection) {
    PooledUploadEqualsOneConnection(folder);
}

TEST_F(SftpProfile, CancelledPooledUploadIsConsistent) {
    CancelledPooledUploadIsConsistent(folder);
}

TEST_F(SftpProfile, PooledDownloadEqualsOneConnection) {
    PooledDownloadEqualsOneConnection(folder);
}

TEST_F(SftpProfile, CancelledPooledDownloadIsConsistent) {
    CancelledPooledDownloadIsConsistent();
}

TEST_F(SftpProfile, TwoWayCarriesAChangeOnEachSide) {
    TwoWayCarriesAChangeOnEachSide(folder, true);
}

TEST_F(SftpProfile, NamesArriveAsTheServerHoldsThem) {
    NamesArriveAsTheServerHoldsThem(folder);
}

QByteArray pattern(qsizetype Size, int Seed) {
    return testsupport::PatternBytes(Size, Seed);
}

QByteArray md5(const QByteArray& Data) {
    return QCryptographicHash::hash(Data, QCryptographicHash::Md5).toHex();
}

// With partial updating on, an upload over an existing server file writes
// only the slices whose digest changed, into that same file, and a source
// that shrank cuts the server's file to its size.
TEST_F(SftpProfile, PartialUpdateWritesChangedSlicesInPlace) {
    Profile().PartialUpdating = true;
    Profile().DatabaseNotOnLeft = Profile().DatabaseNotOnRight = true;
    const auto at = [](int Seconds) {
        return testsupport::DefaultFixtureTime() + FileTime64(Seconds) * 10000000;
    };
    const QString onServer = folder + QStringLiteral("/big");
    const auto serverFile = [&] {
        QFile f(onServer);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(onServer).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const auto partial = [&] { return Host().Results->Partial; };

    Build(sdLeft, QString());
    QByteArray data = pattern(1000000, 1);
    Write(sdLeft, QStringLiteral("big"), data, at(0));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    ASSERT_EQ(md5(serverFile()), md5(data)) << RunLogText().toStdString();

    const ino_t before = inode();

    // Slice 3 changes.
    data.replace(400000, 200000, pattern(200000, 3));
    Write(sdLeft, QStringLiteral("big"), data, at(200));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(md5(serverFile()), md5(data)) << RunLogText().toStdString();
    EXPECT_EQ(partial().Written, 200000);
    EXPECT_EQ(partial().Saved, 800000);
    EXPECT_EQ(inode(), before);

    // The source shrinks: three unchanged slices kept, the cut fourth
    // written, nothing of the old end left behind.
    data.truncate(700000);
    Write(sdLeft, QStringLiteral("big"), data, at(300));
    Run();
    EXPECT_EQ(serverFile().size(), 700000) << RunLogText().toStdString();
    EXPECT_EQ(md5(serverFile()), md5(data));
    EXPECT_EQ(partial().Saved, 600000);
    EXPECT_EQ(partial().Written, 100000);
    EXPECT_EQ(inode(), before);

    // Nothing is left to do, and the digests recorded for the short file
    // serve the next change.
    Run();
    ExpectNothingToDo();
    data.replace(0, 10, "0123456789");
    Write(sdLeft, QStringLiteral("big"), data, at(400));
    Run();
    EXPECT_EQ(md5(serverFile()), md5(data)) << RunLogText().toStdString();
    EXPECT_EQ(partial().Saved, 500000);
}

} // namespace
