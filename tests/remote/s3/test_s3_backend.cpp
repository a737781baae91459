// The S3 back-end against the local S3 server (bucket creation, prefix
// listings and paging, key encoding, TLS, proxies) and against the
// recording server for what a real server does not do (a wrong ETag) and
// for what must never reach a server (bad bucket names, objects of 5 GB).
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "base/RunLogHook.h"
#include "remote/ProtocolLog.h"
#include "remote/SyncFTPTraverser.h"
#include "remote/TlsTrust.h"
#include "remote/s3/SyncFTP_AmazonDM.h"
#include "tests/remote/FreshStore.h"
#include "tests/remote/TestCertificates.h"
#include "tests/remote/s3/S3Servers.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <functional>
#include <set>
#include <thread>

namespace {

using P = TInternetProtocolSettings;

// Reads the log file from disk at each call. A file that cannot be opened gives an empty array, so
// a check that some text is absent means something only beside a check that other text is present.
QByteArray protocolLog() {
    QFile f(ProtocolLog::FileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Progress as the traverser sees it.
class TOwner : public TBackEndOwner {
public:
    // Keeps the texts in order. The tests look for whole entries, since contains on a QStringList
    // compares complete strings.
    void ShowStatus(const QString& Text, bool) override { Statuses.append(Text); }
    // Holds only the latest byte count, as each call overwrites the one before.
    void Work(bool, std::int64_t Bytes) override { LastWork = Bytes; }
    void WorkBegin(bool, std::int64_t) override { ++Begins; }
    QStringList Statuses;
    std::int64_t LastWork = 0;
    int Begins = 0;
};

// Each test gets its own server and key store. The back-ends are locals of the test bodies, so
// they are gone before the server and the owner they point to.
class S3BackEndTest : public ::testing::Test {
protected:
    // The store is replaced before the endpoint is written, so that the setting lands in the fresh
    // store. If the server does not start, the ASSERT ends SetUp and the test body is not run.
    void SetUp() override {
        testsupport::UseFreshKeyStore();
        QString error;
        ASSERT_TRUE(server.Start(false, error)) << error.toStdString();
        endpoint(server.Endpoint());
    }
    // Only some tests open the protocol log. Closing it here, after a failed test too, keeps the
    // next test from writing on into it.
    void TearDown() override { ProtocolLog::Close(); }
    // Tests call this again to point the back-ends they make next at another server, such as the
    // TLS one.
    static void endpoint(const QString& E) {
        Krutils::WriteSetting(uS3Storage::EndpointKey, E.toUtf8(), "Main");
    }

    // Hands over the connection data but does not connect. Tests that need the bucket created call
    // FTPConnect themselves, and others leave it out on purpose.
    std::unique_ptr<TdmAmazon> backEnd(const QString& Bucket = QStringLiteral("testbucket"),
                                       const P& S = P{}) {
        auto b = std::make_unique<TdmAmazon>();
        b->Owner = &owner;
        b->FTPSetConnection(QStringLiteral("s3://"), Bucket, s3test::AccessKey, s3test::SecretKey, QString(),
                            20000, S, false);
        return b;
    }
    // Name counts from the back-end's current directory: "a.txt" after a change to /docs becomes
    // the key docs/a.txt. Data is taken by value because QBuffer works on a QByteArray that it may
    // change and that must outlive it.
    void put(TdmAmazon& B, const QString& Name, QByteArray Data) {
        QBuffer source(&Data);
        source.open(QIODevice::ReadOnly);
        B.FTPPut(source, nullptr, Name, Data.size(), 0);
    }
    // The buffer writes straight into data. A failed download leaves by its exception, which the
    // callers catch with MessageOf.
    QByteArray get(TdmAmazon& B, const QString& Name) {
        QByteArray data;
        QBuffer sink(&data);
        sink.open(QIODevice::ReadWrite);
        B.FTPGet(Name, sink, false);
        return data;
    }
    // Leaves the back-end in Folder, so names passed to put and get afterwards count from there.
    // The result holds whole keys such as docs/a.txt, not names within the folder.
    QStringList list(TdmAmazon& B, const QString& Folder, const QString& Mask = QString()) {
        B.FTPChangeDirectory(Folder);
        B.FTPListDirectory(Mask, true, true);
        QStringList names;
        for (const TRemoteListItem& i : B.FTPDirectoryListing()->Items)
            names << i.FileName;
        return names;
    }

    s3test::TS3rver server;
    TOwner owner;
};

TEST_F(S3BackEndTest, AnUnattendedRunCreatesAMissingBucket) {
    QStringList runLog;
    const RunLogHook::TRunLogWriter writer = [&](const QByteArray& L) { runLog << QString::fromUtf8(L); };
    RunLogHook::TRunLogScope scope(writer);
    auto b = backEnd(QStringLiteral("newbucket"));
    b->FTPConnect(20000, true);
    EXPECT_TRUE(runLog.contains(QStringLiteral("Amazon S3-Bucket wird erstelltnewbucket")))
        << runLog.join(u'|').toStdString();
    EXPECT_TRUE(owner.Statuses.contains(QStringLiteral("S3 Connect Successful")));
    put(*b, QStringLiteral("x.txt"), "x");
    // Found the next time: nothing is created.
    runLog.clear();
    // A new back-end object is used, so the bucket has to be found on the server and cannot be
    // remembered from the first connect.
    backEnd(QStringLiteral("newbucket"))->FTPConnect(20000, true);
    EXPECT_TRUE(runLog.isEmpty());
    // A bucket that was never made is missing when listed.
    auto missing = backEnd(QStringLiteral("nobucket"));
    // The back-end is listed without FTPConnect, because connecting would create the bucket as it
    // did for newbucket.
    EXPECT_EQ(s3test::MessageOf([&] { list(*missing, QStringLiteral("/")); }),
              QStringLiteral("Bucket does not exist"));
}

TEST_F(S3BackEndTest, ListsFoldersByPrefixAndFilesByOneKey) {
    ASSERT_TRUE(ProtocolLog::Open());
    auto b = backEnd();
    b->FTPConnect(20000, true);
    b->FTPChangeDirectory(QStringLiteral("/docs"));
    // Each object's content is its own name, which makes the sizes predictable: a.txt holds 5
    // bytes.
    for (const char* n : {"a.txt", "b.txt", "sub/c.txt"})
        put(*b, QString::fromLatin1(n), n);
    b->FTPChangeDirectory(QStringLiteral("/"));
    // This key begins with "docs" but lies outside the folder. It would turn up in the listing
    // below if the prefix were sent without its closing slash.
    put(*b, QStringLiteral("docsother.txt"), "o");
    // The folder: the whole subtree, as whole keys.
    EXPECT_EQ(list(*b, QStringLiteral("/docs")),
              QStringList({QStringLiteral("docs/a.txt"), QStringLiteral("docs/b.txt"),
                           QStringLiteral("docs/sub/c.txt")}));
    EXPECT_EQ(b->ListedRoot, QStringLiteral("/docs/"));
    EXPECT_TRUE(protocolLog().contains("GET /testbucket?prefix=docs/ HTTP/1.0"));
    // One file.
    EXPECT_EQ(list(*b, QStringLiteral("/docs"), QStringLiteral("a.txt")),
              QStringList({QStringLiteral("docs/a.txt")}));
    // A mask without wildcards becomes part of the prefix. Keys are listed in ascending order, so
    // an object named exactly docs/a.txt comes before longer keys with the same start, and one key
    // is enough.
    EXPECT_TRUE(protocolLog().contains("GET /testbucket?prefix=docs/a.txt&max-keys=1 HTTP/1.0"));
    // A mask lists the folder.
    EXPECT_EQ(list(*b, QStringLiteral("/docs"), QStringLiteral("*.txt")).size(), 3);
    // The first item of the masked listing is docs/a.txt, hence the size of 5 checked next.
    const TRemoteListItem& item = b->FTPDirectoryListing()->Items.front();
    EXPECT_EQ(item.Size, 5);
    EXPECT_EQ(item.ItemType, ItemFile);
    EXPECT_GT(item.ModifiedDate, 45000.0); // a date of this century, not 0
    EXPECT_TRUE(b->Capabilities().NamesContainPaths);
    EXPECT_FALSE(b->Capabilities().NamesRelativeToDir);
}

// The traverser over a bucket folder, asked the way a scan asks: a URL per
// folder, paths not absolute. Every folder below the side's folder lists
// its own files, from the one listing of the whole subtree.
TEST_F(S3BackEndTest, ATraverserFindsTheFilesOfEveryFolderBelowTheSide) {
    auto b = backEnd();
    b->FTPConnect(20000, true);
    b->FTPChangeDirectory(QStringLiteral("/docs"));
    for (const char* n : {"top.txt", "D0/a", "D0/b", "D1/sub/c"})
        put(*b, QString::fromLatin1(n), n);
    b->FTPChangeDirectory(QStringLiteral("/"));
    put(*b, QStringLiteral("outside.txt"), "o");

    // The traverser receives the address of this object, so it is declared first and destroyed
    // last. It answers without a profile and never reports a cancel.
    struct : SyncFTPTraverser::tRemoteRun {
        tSyncProfileBase* Profile() override { return nullptr; }
        bool IsCancelled() override { return false; }
        bool IsUnattended() override { return true; }
        bool IsScheduledRun() override { return false; }
    } run;
    tKrFTPFolderTraverse t(P::AmazonS3, &run);
    // The secret contains a slash itself, so the separator is what marks the end of the
    // credentials and the start of the bucket.
    const QString side = QStringLiteral("S3://") + s3test::AccessKey + u':' + s3test::SecretKey +
                         Krutils::CredentialSeparator + QStringLiteral("testbucket/docs");
    P settings;
    settings.Protocol = P::AmazonS3;
    ASSERT_TRUE(t.Connect(side, true, settings, nullptr, nullptr, false, false, true));
    std::set<QString> tree;
    std::function<void(const QString&)> walk = [&](const QString& Rel) {
        SysUtilsW::TSearchRecW rec;
        QStringList folders;
        const QString url = side + (Rel.isEmpty() ? QString() : u'/' + Rel) + QStringLiteral("/*");
        for (int code = t.FindFirst(url, 63, 1, 2, Rel.isEmpty(), false, rec); code == 0; code = t.FindNext(rec)) {
            const QString path = Rel.isEmpty() ? rec.Name : Rel + u'/' + rec.Name;
            tree.insert(path + (rec.Attr == 16 ? "/" : ""));
            // Subfolders are only noted here and walked after the loop. All levels share the one
            // traverser, and a nested FindFirst would start a new search on it before this one has
            // reached its end.
            if (rec.Attr == 16) folders << path;
        }
        for (const QString& f : folders)
            walk(f);
    };
    walk(QString());
    // The set sorts the paths, so the order in which the traverser returns them does not matter. A
    // closing slash marks a folder, and outside.txt must not appear.
    EXPECT_EQ(QStringList(tree.begin(), tree.end()).join(u' ').toStdString(),
              "D0/ D0/a D0/b D1/ D1/sub/ D1/sub/c top.txt");
}

TEST_F(S3BackEndTest, PagesThroughMoreThanAThousandKeys) {
    auto b = backEnd();
    b->FTPChangeDirectory(QStringLiteral("/many"));
    // Creates k0000 to k1000, one key more than a page of 1000 holds. The padding to four digits
    // makes the order of the keys that of the numbers; without it k1000 would sort between k100
    // and k101.
    for (int i = 0; i < 1001; ++i)
        put(*b, QStringLiteral("k%1").arg(i, 4, 10, QLatin1Char('0')), "");
    // Opened after the uploads, so the log holds the listing requests and not a thousand PUTs.
    ASSERT_TRUE(ProtocolLog::Open());
    const QStringList names = list(*b, QStringLiteral("/many"));
    EXPECT_EQ(names.size(), 1001);
    EXPECT_EQ(names.back(), QStringLiteral("many/k1000"));
    // The second page is asked for with the last key of the first as its marker: k0000 to k0999
    // are 1000 keys, which leaves k1000.
    EXPECT_TRUE(protocolLog().contains("GET /testbucket?marker=many/k0999&prefix=many/ HTTP/1.0"));
    EXPECT_TRUE(owner.Statuses.contains(QStringLiteral("Getting S3 Listing From many/k0999")));
}

TEST_F(S3BackEndTest, KeysTravelEncodedAndComeBackAsNamed) {
    ASSERT_TRUE(ProtocolLog::Open());
    auto b = backEnd();
    b->FTPChangeDirectory(QStringLiteral("/docs"));
    // The names cover a letter of two UTF-8 bytes, a question mark that would otherwise begin the
    // query, and the percent sign, ampersand, plus and space that have a meaning of their own in
    // URLs.
    const QStringList names{QString::fromUtf8("ü.txt"), QStringLiteral("a?b"),
                            QStringLiteral("100% & more+.txt")};
    for (const QString& n : names)
        put(*b, n, n.toUtf8() + " content");
    EXPECT_TRUE(protocolLog().contains("PUT /testbucket/docs/%C3%BC.txt HTTP/1.0"));
    EXPECT_TRUE(protocolLog().contains("PUT /testbucket/docs/a%3Fb HTTP/1.0"));
    QStringList listed = list(*b, QStringLiteral("/docs"));
    QStringList expected;
    for (const QString& n : names)
        expected << QStringLiteral("docs/") + n;
    // Both lists are sorted because the server returns keys in its own order, not in the order of
    // the uploads.
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
    for (const QString& n : names)
        EXPECT_EQ(get(*b, n), n.toUtf8() + " content");
    // Progress went to the owner, and the secret nowhere.
    EXPECT_GT(owner.Begins, 0);
    EXPECT_GT(owner.LastWork, 0);
    const QByteArray log = protocolLog();
    // The next check finds the masked header, which shows that requests with credentials were
    // logged and that the secret is not absent merely because the log is empty.
    EXPECT_FALSE(log.contains(s3test::SecretKey.toUtf8()));
    EXPECT_TRUE(log.contains("Authorization: ********"));
    EXPECT_FALSE(log.contains(" content")); // object bodies by size only
}

TEST_F(S3BackEndTest, DeletesAndRefusesWhatItCannotDo) {
    auto b = backEnd();
    b->FTPChangeDirectory(QStringLiteral("/d"));
    put(*b, QStringLiteral("gone.txt"), "bye");
    b->FTPDeleteFile(QStringLiteral("gone.txt"));
    // A folder without objects gives an empty list and no exception, unlike a missing bucket.
    EXPECT_TRUE(list(*b, QStringLiteral("/d")).isEmpty());
    EXPECT_EQ(s3test::MessageOf([&] { b->FTPRename(QStringLiteral("a"), QStringLiteral("b")); }),
              QStringLiteral("Cannot Rename"));
    EXPECT_EQ(s3test::MessageOf([&] { get(*b, QStringLiteral("never.txt")); }), QStringLiteral("Not Found"));
    const FileTime64 t = 1;
    // Unlike a rename, which raises an exception, setting a time is declined by returning false.
    EXPECT_FALSE(b->FTPSetFileTime(QStringLiteral("x"), &t));
    // A cancel stops the next listing step.
    b->FTPAbort();
    EXPECT_THROW(b->FTPListDirectory(QString(), true, true), EKrFTPCanceled);
}

TEST_F(S3BackEndTest, TalksTlsOnlyToAVerifiedServer) {
    s3test::TS3rver tls;
    QString error;
    ASSERT_TRUE(tls.Start(true, error)) << error.toStdString();
    endpoint(tls.Endpoint());
    P s;
    s.Security = 1;
    // The test CA is not trusted yet.
    const QString refused =
        s3test::MessageOf([&] { backEnd(QStringLiteral("testbucket"), s)->FTPConnect(20000, true); });
    // Had the connection succeeded, MessageOf would return "<no failure>", which contains neither
    // of the two texts.
    EXPECT_TRUE(refused.contains(QLatin1String("SOCKET ERROR"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QLatin1String("refused"))) << refused.toStdString();
    // Server, endpoint and settings stay as they were for the refused attempt, so trusting the CA
    // is the one change that lets the next connect succeed.
    Krutils::WriteSetting(TlsTrust::TrustedCAFileKey, QFile::encodeName(testcerts::Files().CaCert), "Main");
    auto b = backEnd(QStringLiteral("testbucket"), s);
    b->FTPConnect(20000, true);
    put(*b, QStringLiteral("tls.txt"), "over tls");
    EXPECT_EQ(get(*b, QStringLiteral("tls.txt")), "over tls");
    // The certificate names 127.0.0.1 and localhost, nothing else.
    endpoint(QStringLiteral("127.0.0.2:%1").arg(tls.Port()));
    EXPECT_TRUE(s3test::MessageOf([&] {
                    backEnd(QStringLiteral("testbucket"), s)->FTPConnect(20000, true);
                }).contains(QLatin1String("refused")));
}

TEST_F(S3BackEndTest, GoesThroughAnHttpProxyPlainAndTunnelled) {
    s3test::TTinyproxy proxy;
    QString error;
    ASSERT_TRUE(proxy.Start(QStringLiteral("puser"), QStringLiteral("ppass"), error)) << error.toStdString();
    P s;
    s.ProxyType = 1;
    s.ProxyHost = "127.0.0.1";
    s.ProxyPort = proxy.Port();
    s.ProxyUser = "puser";
    s.ProxyPassword = "ppass";
    auto b = backEnd(QStringLiteral("testbucket"), s);
    b->FTPConnect(20000, true);
    put(*b, QStringLiteral("via-proxy.txt"), "proxied");
    EXPECT_EQ(get(*b, QStringLiteral("via-proxy.txt")), "proxied");
    // Plain requests are handed to the proxy without CONNECT. This has to be checked before the
    // TLS part below, which adds to the same count.
    EXPECT_EQ(proxy.ConnectCount(), 0);

    // Works on a copy, because s with the right user is needed again for the tunnel.
    P wrong = s;
    wrong.ProxyUser.clear();
    EXPECT_EQ(
        s3test::MessageOf([&] { backEnd(QStringLiteral("testbucket"), wrong)->FTPConnect(20000, true); }),
        QStringLiteral("Proxy Authentication Required"));

    s3test::TS3rver tls;
    ASSERT_TRUE(tls.Start(true, error)) << error.toStdString();
    endpoint(tls.Endpoint());
    Krutils::WriteSetting(TlsTrust::TrustedCAFileKey, QFile::encodeName(testcerts::Files().CaCert), "Main");
    s.Security = 1;
    auto t = backEnd(QStringLiteral("testbucket"), s);
    t->FTPConnect(20000, true);
    put(*t, QStringLiteral("tunnel.txt"), "tunnelled");
    EXPECT_EQ(get(*t, QStringLiteral("tunnel.txt")), "tunnelled");
    // With TLS the proxy can only pass the encrypted bytes on, so the back-end must ask it for a
    // tunnel by CONNECT.
    EXPECT_GT(proxy.ConnectCount(), 0);
}

class S3RecordedTest : public s3test::TRecordedTest {
protected:
    // The credentials are arbitrary, since the recorder sends the scripted answer whatever the
    // request holds. No Owner is set here.
    std::unique_ptr<TdmAmazon> backEnd(const QString& Bucket) {
        auto b = std::make_unique<TdmAmazon>();
        b->FTPSetConnection(QStringLiteral("s3://"), Bucket, QStringLiteral("id"), QStringLiteral("secret"),
                            QString(), 20000, P{}, false);
        return b;
    }
};

TEST_F(S3RecordedTest, RefusesBadBucketNamesBeforeAnyRequest) {
    // One name for each rule: too short, one character over the limit of 255, a space, a slash,
    // and a letter outside ASCII.
    for (const QString& bucket : {QStringLiteral("ab"), QString(256, u'a'), QStringLiteral("a b"),
                                  QStringLiteral("a/b"), QString::fromUtf8("bück")}) {
        SCOPED_TRACE(bucket.toStdString());
        EXPECT_EQ(s3test::MessageOf([&] { backEnd(bucket)->FTPConnect(20000, true); }),
                  QStringLiteral("Bucket name is not allowed: ") + bucket);
    }
    // The longest length still accepted, the counterpart of the 256 characters refused above.
    EXPECT_TRUE(TdmAmazon::IsValidBucketName(QString(255, u'a')));
    EXPECT_TRUE(TdmAmazon::IsValidBucketName(QStringLiteral("My.bucket-name_1")));
    EXPECT_EQ(server.Count(), 0);
}

// A source that claims a size without holding the bytes.
class TClaimedSize : public QIODevice {
public:
    // Opens itself, so that FTPPut receives a device that is ready for reading.
    explicit TClaimedSize(qint64 Size) : size_(Size) { open(QIODevice::ReadOnly); }
    qint64 size() const override { return size_; }
    bool isSequential() const override { return false; }

protected:
    // Delivers no bytes, so the claimed size costs neither memory nor disk space.
    qint64 readData(char*, qint64) override { return 0; }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 size_;
};

TEST_F(S3RecordedTest, RefusesObjectsOfFiveGigabytesBeforeAnyRequest) {
    auto b = backEnd(QStringLiteral("bucket"));
    // This is 5 * 1024 * 1024 * 1024 bytes, the first size that is refused. The size argument
    // passed below is 0, so the limit is judged by the source's own size().
    TClaimedSize tooLarge(5368709120LL);
    EXPECT_EQ(s3test::MessageOf([&] { b->FTPPut(tooLarge, nullptr, QStringLiteral("big"), 0, 0); }),
              QStringLiteral("Files must be smaller than 5 GB for Amazon S3"));
    EXPECT_EQ(server.Count(), 0);
    // One byte less is sent (and fails here because the source holds none).
    TClaimedSize largest(5368709119LL);
    EXPECT_THROW(b->FTPPut(largest, nullptr, QStringLiteral("big"), 5368709119LL, 0), std::exception);
    QDeadlineTimer deadline(5000);
    // The recorder is another process and may store the request a little after FTPPut has failed
    // here, so the test waits up to five seconds for it.
    while (server.Count() == 0 && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_TRUE(server.Request(1).contains("Content-Length: 5368709119\r\n"));
}

TEST_F(S3RecordedTest, AWrongETagFailsTheUpload) {
    server.Answer(
        "HTTP/1.0 200 OK\r\nETag: \"00000000000000000000000000000000\"\r\nContent-Length: 0\r\n\r\n");
    auto b = backEnd(QStringLiteral("bucket"));
    QByteArray data = "payload";
    QBuffer source(&data);
    source.open(QIODevice::ReadOnly);
    EXPECT_EQ(s3test::MessageOf([&] { b->FTPPut(source, nullptr, QStringLiteral("p.bin"), 0, 0); }),
              QStringLiteral("MD5 Checksum Mismatch After Upload"));
    // The request did reach the server, so the failure comes from comparing the answer and not
    // from a check before the upload.
    EXPECT_TRUE(server.LastRequest().startsWith("PUT /bucket/p.bin HTTP/1.0\r\n"));
}

TEST_F(S3RecordedTest, AFailedDownloadLeavesTheLocalFileAlone) {
    const QString local = testsupport::testHome() + QStringLiteral("/kept.txt");
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    auto b = backEnd(QStringLiteral("bucket"));
    // Two ways to fail: an error status with a body of its own, and a success that promises 100
    // bytes but closes after 5. Neither body may end up in the local file.
    for (const auto& [response, mode] :
         {std::pair<QByteArray, QByteArray>{"HTTP/1.0 404 Not Found\r\nContent-Length: 7\r\n\r\n<Error>",
                                            "close"},
          {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort", "close"}}) {
        server.Answer(response, mode);
        EXPECT_THROW(b->FTPGetFile(QStringLiteral("k"), local, true, false), std::exception);
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "kept");
    }
    // A complete answer does replace the file. This shows that "kept" survived because the
    // downloads failed, not because nothing is ever written.
    server.Answer("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nnew");
    b->FTPGetFile(QStringLiteral("k"), local, true, false);
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new");
}

// Objects are read over one connection (HTTP/1.1) while the server keeps
// it; one that the server closed is made again. Other requests stay HTTP/1.0.
TEST_F(S3RecordedTest, ObjectsShareAConnectionThatIsMadeAgainWhenClosed) {
    // The mode defaults to "close", so the server ends the connection after each answer although
    // it speaks HTTP/1.1. The second download therefore has to connect again.
    server.Answer("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
    auto b = backEnd(QStringLiteral("bucket"));
    for (int i = 0; i < 2; ++i) {
        QByteArray data;
        QBuffer sink(&data);
        sink.open(QIODevice::ReadWrite);
        b->FTPGet(QStringLiteral("k"), sink, false);
        EXPECT_EQ(data, "abc");
    }
    // Answered 200, not 204: only its request line counts here.
    s3test::MessageOf([&] { b->FTPDeleteFile(QStringLiteral("k")); });
    // Exactly three requests also means that no download was sent twice.
    ASSERT_EQ(server.Count(), 3);
    EXPECT_TRUE(server.Request(1).startsWith("GET /bucket/k HTTP/1.1\r\n"));
    EXPECT_TRUE(server.Request(2).startsWith("GET /bucket/k HTTP/1.1\r\n"));
    EXPECT_TRUE(server.Request(3).startsWith("DELETE /bucket/k HTTP/1.0\r\n"));
}

TEST_F(S3RecordedTest, AnAbortEndsARunningDownload) {
    // Sends 7 of the promised 1000000 bytes and then keeps the connection open, so the download is
    // still waiting when the abort comes.
    server.Answer("HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\npartial", "hold");
    auto b = backEnd(QStringLiteral("bucket"));
    std::thread canceller([&] {
        QThread::msleep(300);
        b->FTPAbort();
    });
    QElapsedTimer timer;
    timer.start();
    QByteArray data;
    QBuffer sink(&data);
    sink.open(QIODevice::ReadWrite);
    const QString message = s3test::MessageOf([&] { b->FTPGet(QStringLiteral("k"), sink, false); });
    // MessageOf catches the exception of the download, so this join is always reached. Destroying
    // a thread that was not joined would end the program.
    canceller.join();
    EXPECT_TRUE(message.startsWith(QLatin1String("SOCKET ERROR"))) << message.toStdString();
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(S3RecordedTest, AnUnreadableListingIsAnErrorNotAShortList) {
    auto b = backEnd(QStringLiteral("bucket"));
    b->FTPChangeDirectory(QStringLiteral("/"));
    // The first body breaks off after a complete key and could pass for a list of one object. The
    // other two are no XML and nothing at all.
    for (const QByteArray& body :
         {QByteArray(
              "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Contents><Key>a</Key>"),
          QByteArray("not xml at all"), QByteArray()}) {
        SCOPED_TRACE(body.toStdString());
        // The length matches the body, so the transfer itself is complete and only reading the XML
        // can reveal the fault.
        server.Answer("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                      body);
        EXPECT_TRUE(s3test::MessageOf([&] {
                        b->FTPListDirectory(QString(), true, true);
                    }).startsWith(QLatin1String("Unreadable S3 listing reply")));
    }
}

} // namespace
