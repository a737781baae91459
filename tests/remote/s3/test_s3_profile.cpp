// A profile whose right side is a folder of a bucket on the local S3
// server, run through the engine: a first copy of a larger tree, a second
// run with nothing to do, a two-way run that carries a change on each side,
// downloads over several connections (files ahead, objects in ranges) and
// an empty file that goes up like any other.
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "remote/s3/SyncFTP_AmazonDM.h"
#include "tests/remote/s3/S3Servers.h"
#include "tests/support/RemoteProfileFixture.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

const QString Bucket = QStringLiteral("e2ebucket");
const QString Folder = QStringLiteral("docs");

class S3Profile : public testsupport::RemoteProfileFixture {
protected:
    void SetUp() override {
        RemoteProfileFixture::SetUp();
        QString error;
        ASSERT_TRUE(server.Start(false, error)) << error.toStdString();
        Krutils::WriteSetting(uS3Storage::EndpointKey, server.Endpoint().toUtf8(), "Main");
        TInternetProtocolSettings s;
        s.Protocol = TInternetProtocolSettings::AmazonS3;
        // The secret holds "/": the credentials end at the separator.
        UseServerOnTheRight(QStringLiteral("s3://") + s3test::AccessKey + u':' + s3test::SecretKey +
                                Krutils::CredentialSeparator + Bucket + u'/' + Folder,
                            s);
    }
    std::unique_ptr<TdmAmazon> backEnd() {
        auto b = std::make_unique<TdmAmazon>();
        b->FTPSetConnection(QStringLiteral("s3://"), Bucket, s3test::AccessKey, s3test::SecretKey, QString(),
                            20000, TInternetProtocolSettings{}, false);
        b->FTPConnect(20000, true);
        return b;
    }
    // The objects below the folder, read back through their own requests.
    std::map<QString, std::pair<QByteArray, qint64>> ServerFiles(const QString& ServerFolder, bool) override {
        std::map<QString, std::pair<QByteArray, qint64>> files;
        auto b = backEnd();
        b->FTPChangeDirectory(u'/' + ServerFolder);
        b->FTPListDirectory(QString(), true, true);
        QStringList keys;
        for (const TRemoteListItem& i : b->FTPDirectoryListing()->Items)
            keys << i.FileName;
        b->FTPChangeDirectory(QStringLiteral("/"));
        for (const QString& key : keys) {
            QByteArray data;
            QBuffer sink(&data);
            sink.open(QIODevice::ReadWrite);
            b->FTPGet(key, sink, false);
            files[key.mid(ServerFolder.size() + 1)] = {data, 0};
        }
        return files;
    }
    // Objects take the time of their upload: Seconds cannot be kept.
    void WriteOnServer(const QString& Path, const QByteArray& Data, qint64) override {
        auto b = backEnd();
        b->FTPChangeDirectory(u'/' + Folder);
        QByteArray body = Data;
        QBuffer source(&body);
        source.open(QIODevice::ReadOnly);
        b->FTPPut(source, nullptr, Path, body.size(), 0);
    }
    void ClearServerFolder() override {
        auto b = backEnd();
        b->FTPChangeDirectory(u'/' + Folder);
        b->FTPListDirectory(QString(), true, true);
        QStringList keys;
        for (const TRemoteListItem& i : b->FTPDirectoryListing()->Items)
            keys << i.FileName;
        b->FTPChangeDirectory(QStringLiteral("/"));
        for (const QString& key : keys)
            b->FTPDeleteFile(key);
    }
    s3test::TS3rver server;
};

TEST_F(S3Profile, CopiesATreeThenHasNothingToDo) {
    CopiesATreeThenHasNothingToDo(Folder, false);
}

TEST_F(S3Profile, TwoWayCarriesAChangeOnEachSide) {
    TwoWayCarriesAChangeOnEachSide(Folder, false);
}

TEST_F(S3Profile, PooledDownloadEqualsOneConnection) {
    PooledDownloadEqualsOneConnection(Folder);
}

// Every file of a few bytes cut into ranges of two, the small ones by the
// pool's connections and the rest by the loop's: what arrives, the log and
// the records are those of one connection.
TEST_F(S3Profile, RangedDownloadEqualsOneConnection) {
    TdmAmazon::UseRangedSizes(8, 2);
    PooledDownloadEqualsOneConnection(Folder);
    TdmAmazon::UseRangedSizes(0, 0);
}

// Objects take the time of their upload, which no two runs share.
TEST_F(S3Profile, PooledUploadEqualsOneConnection) {
    PooledUploadEqualsOneConnection(Folder, false);
}

// A file the loop uploads itself may show more than one start (one per
// request that sends its bytes): fewer files arrive before the 40th start.
TEST_F(S3Profile, CancelledPooledUploadIsConsistent) {
    CancelledPooledUploadIsConsistent(Folder, false, 20);
}

// An empty file is an object of 0 bytes, found again by the next scan.
TEST_F(S3Profile, AnEmptyFileGoesUpLikeAnyOther) {
    Build(sdLeft, QStringLiteral("E/empty=, E/full=x, top="));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(ResultText(), QByteArray("3 kopiert")) << RunLogText().toStdString();
    ExpectServerFolderMatchesLeft(Folder, false);
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    ExpectNothingToDo();
}

} // namespace
