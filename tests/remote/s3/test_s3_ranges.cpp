// Large objects come in byte ranges over several connections at once:
// whole and exact from the local S3 server, in one stream with the pool
// pinned to one connection, and against a server with scripted faults per
// range (its first request): a refused range comes over the first
// connection (and so does the rest), ranges not served as asked have the
// file come in one stream, a broken range or a cancel fails the file and
// leaves the local file alone.
#include "base/KrutilsSettings.h"
#include "remote/SyncFTPTraverser.h"
#include "remote/TransferPool.h"
#include "remote/s3/SyncFTP_AmazonDM.h"
#include "tests/remote/FreshStore.h"
#include "tests/remote/s3/S3Servers.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <thread>

namespace {

using P = TInternetProtocolSettings;

class TOwner : public TBackEndOwner {
public:
    void ShowStatus(const QString&, bool) override {}
    void Work(bool, std::int64_t Bytes) override { LastWork = Bytes; }
    void WorkBegin(bool, std::int64_t) override {}
    std::int64_t LastWork = 0;
};

// Bytes that differ at every offset of a range, so that a range written at
// the wrong place shows.
QByteArray pattern(int Size) {
    QByteArray b(Size, Qt::Uninitialized);
    for (int i = 0; i < Size; ++i)
        b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

QByteArray readAll(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class S3RangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::UseFreshKeyStore();
        // 100,000 bytes in four ranges of 25,000.
        TdmAmazon::UseRangedSizes(1000, 1000);
        TransferPool::UseConnectionCount(4);
        folder = testsupport::testHome() + QStringLiteral("/ranges");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        local = folder + QStringLiteral("/kept.bin");
        keep();
    }
    void keep() const {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("kept");
    }
    void TearDown() override {
        TdmAmazon::UseRangedSizes(0, 0);
        TransferPool::UseConnectionCount(0);
    }
    std::unique_ptr<TdmAmazon> backEnd(const QString& Endpoint, const QString& Key, const QString& Secret) {
        Krutils::WriteSetting(uS3Storage::EndpointKey, Endpoint.toUtf8(), "Main");
        auto b = std::make_unique<TdmAmazon>();
        b->Owner = &owner;
        b->FTPSetConnection(QStringLiteral("s3://"), QStringLiteral("testbucket"), Key, Secret, QString(), 20000,
                            P{}, false);
        return b;
    }
    // Downloads Name of Size bytes as the transfer engine does.
    void get(TdmAmazon& B, const QString& Name, std::int64_t Size) {
        B.DownloadLimit = Size;
        B.FTPGetFile(Name, local, true, false);
        B.DownloadLimit = -1;
    }
    // Only the destination stands in the folder: no temporary file is left.
    void expectOnlyTheDestination() const {
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.bin")});
    }

    TOwner owner;
    QString folder, local;
};

TEST_F(S3RangesTest, TheLocalServerGivesTheSameBytesInRangesAndInOneStream) {
    s3test::TS3rver server;
    QString error;
    ASSERT_TRUE(server.Start(false, error)) << error.toStdString();
    auto b = backEnd(server.Endpoint(), s3test::AccessKey, s3test::SecretKey);
    b->FTPConnect(20000, true);
    const QByteArray object = pattern(100001);
    {
        QByteArray body = object;
        QBuffer source(&body);
        source.open(QIODevice::ReadOnly);
        b->FTPPut(source, nullptr, QStringLiteral("big.bin"), body.size(), 0);
    }
    for (const unsigned connections : {4u, 1u}) {
        SCOPED_TRACE(connections);
        TransferPool::UseConnectionCount(connections);
        owner.LastWork = 0;
        keep();
        get(*b, QStringLiteral("big.bin"), object.size());
        EXPECT_TRUE(readAll(local) == object);
        // The ranges' progress comes to the whole file.
        if (connections > 1) { EXPECT_EQ(owner.LastWork, object.size()); }
        expectOnlyTheDestination();
    }
}

class S3RangeFaultsTest : public S3RangesTest {
protected:
    void SetUp() override {
        S3RangesTest::SetUp();
        QString error;
        ASSERT_TRUE(server.Start(error)) << error.toStdString();
        server.Serve(object);
    }
    std::unique_ptr<TdmAmazon> backEnd() { return backEnd(server); }
    std::unique_ptr<TdmAmazon> backEnd(const s3test::TRangeServer& Server) {
        return S3RangesTest::backEnd(Server.Endpoint(), QStringLiteral("id"), QStringLiteral("secret"));
    }

    const QByteArray object = pattern(100000);
    const QList<QByteArray> fourRanges{"0-24999", "25000-49999", "50000-74999", "75000-99999"};
    s3test::TRangeServer server;
};

TEST_F(S3RangeFaultsTest, AFaultyRangeIsFetchedAgainOrFailsTheFile) {
    struct TCase {
        QByteArray Fault;
        bool Whole;             // the file arrives
        QList<QByteArray> Then; // requests after the four ranges
        int Next = 4;           // requests of the next download of the connection
    };
    const TCase cases[] = {
        {"", true, {}},
        // The server takes no further connection now: the range comes over
        // the first one, and so does every later download.
        {"503", true, {"50000-74999"}, 1},
        // Ranges not served, or not as asked: the file once more in one stream.
        {"whole", true, {"-"}, 1},
        {"shift", true, {"-"}},
        {"etag", true, {"-"}},
        // A range that breaks fails the file as a broken stream would.
        {"reset", false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fault.toStdString());
        s3test::TRangeServer fresh;
        QString error;
        ASSERT_TRUE(fresh.Start(error)) << error.toStdString();
        fresh.Serve(object);
        if (!c.Fault.isEmpty()) fresh.Fault(50000, c.Fault);
        auto b = backEnd(fresh);
        keep();
        owner.LastWork = 0;
        const QString message = s3test::MessageOf([&] { get(*b, QStringLiteral("big.bin"), object.size()); });
        if (c.Whole) {
            EXPECT_EQ(message, QStringLiteral("<no failure>"));
            EXPECT_TRUE(readAll(local) == object);
            // The ranges' progress comes to the whole file.
            if (!c.Then.contains("-")) { EXPECT_EQ(owner.LastWork, object.size()); }
        } else {
            EXPECT_NE(message, QStringLiteral("<no failure>"));
            EXPECT_EQ(readAll(local), "kept");
        }
        expectOnlyTheDestination();
        QList<QByteArray> ranges = fresh.Ranges();
        ASSERT_GE(ranges.size(), 4);
        QList<QByteArray> first = ranges.mid(0, 4);
        std::sort(first.begin(), first.end(), [](const QByteArray& a, const QByteArray& b) {
            return a.left(a.indexOf('-')).toLongLong() < b.left(b.indexOf('-')).toLongLong();
        });
        EXPECT_EQ(first, fourRanges);
        EXPECT_EQ(ranges.mid(4), c.Then);
        if (!c.Whole) continue;
        get(*b, QStringLiteral("big.bin"), object.size());
        EXPECT_TRUE(readAll(local) == object);
        EXPECT_EQ(fresh.Ranges().size() - ranges.size(), qsizetype(c.Next));
    }
}

TEST_F(S3RangeFaultsTest, ACancelStopsEveryRangeAndLeavesTheFileAlone) {
    server.Fault(50000, "hold");
    auto b = backEnd();
    std::thread canceller([&] {
        QThread::msleep(300);
        b->FTPAbort();
    });
    QElapsedTimer timer;
    timer.start();
    const QString message = s3test::MessageOf([&] { get(*b, QStringLiteral("big.bin"), object.size()); });
    canceller.join();
    EXPECT_TRUE(message.startsWith(QLatin1String("SOCKET ERROR"))) << message.toStdString();
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(readAll(local), "kept");
    expectOnlyTheDestination();
}

TEST_F(S3RangeFaultsTest, OneConnectionOrASmallObjectIsOneStream) {
    auto b = backEnd();
    TransferPool::UseConnectionCount(1);
    get(*b, QStringLiteral("big.bin"), object.size());
    TransferPool::UseConnectionCount(4);
    TdmAmazon::UseRangedSizes(object.size() + 1, 1000);
    get(*b, QStringLiteral("big.bin"), object.size());
    // Nor does a download whose size the listing did not tell.
    TdmAmazon::UseRangedSizes(1000, 1000);
    b->FTPGetFile(QStringLiteral("big.bin"), local, true, false);
    EXPECT_TRUE(readAll(local) == object);
    EXPECT_EQ(server.Ranges(), (QList<QByteArray>{"-", "-", "-"}));
}

} // namespace
