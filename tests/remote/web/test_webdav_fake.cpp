// The WebDAV back-end against the scripted server, for what the real
// servers here do not do: the time-stamp modes and server kinds (checked on
// the requests sent), ISO dates, iscollection, absolute and hostile hrefs,
// refused PROPPATCH, and connections that break.
#include "platform/Fs.h"
#include "tests/remote/web/WebBackEnds.h"
#include "tests/remote/web/WebServers.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using P = TInternetProtocolSettings;

webtest::TFakeWeb& Fake() {
    return webtest::TheFake();
}

// 2010-03-04 05:06:07 UTC
const FileTime64 When = platform::kUnixEpochAsFileTime + FileTime64(1267679167) * 10000000;
const QByteArray WhenText = "Thu, 04 Mar 2010 05:06:07 GMT";

QJsonArray requests() {
    return QJsonDocument::fromJson(Fake().LogJson()).array();
}

// The requests of Method, in order.
QList<QJsonObject> requestsOf(const QString& Method) {
    QList<QJsonObject> r;
    for (const QJsonValue& v : requests())
        if (v.toObject().value(QStringLiteral("method")).toString() == Method) r << v.toObject();
    return r;
}

QString header(const QJsonObject& Request, const QString& Name) {
    const QJsonObject h = Request.value(QStringLiteral("headers")).toObject();
    for (auto it = h.begin(); it != h.end(); ++it)
        if (it.key().compare(Name, Qt::CaseInsensitive) == 0) return it.value().toString();
    return QString();
}

class FakeDav : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(Fake().Port, 0) << Fake().Error.toStdString();
        Fake().Reset();
        Local = testsupport::testHome() + QStringLiteral("/up.txt");
        ASSERT_TRUE(webtest::WriteFile(Local, "upload"));
    }
    std::unique_ptr<TdmCISWebDAV> Connect(P Settings = {}) {
        auto b = webtest::Connect<TdmCISWebDAV>(QStringLiteral("http://"),
                                                QStringLiteral("127.0.0.1:") + QString::number(Fake().Port),
                                                QStringLiteral("/dav"), Settings);
        b->CurrentFolder = QStringLiteral("/");
        b->FTPMakeDirectory(QStringLiteral("dav"));
        b->FTPChangeDirectory(QStringLiteral("/dav"));
        return b;
    }
    QString Local;
};

TEST_F(FakeDav, TimeStampModesOnTheRequestsSent) {
    struct TCase {
        int Mode;
        QList<QByteArray> PutHeaders; // "Name: value" expected on the upload
        QByteArray PatchBody;         // part of the PROPPATCH body; empty: none sent
    };
    const QList<TCase> cases = {
        {2, {"Last-Modified: " + WhenText}, {}},
        {4, {"X-Websafe-Created: " + WhenText, "X-Websafe-Modified: " + WhenText}, {}},
        {1, {}, "<D:srt_modifiedtime>" + WhenText + "</D:srt_modifiedtime>"},
        {3, {}, "<getlastmodified xmlns=\"DAV:\">" + WhenText + "</getlastmodified>"},
        {0, {}, "<D:getlastmodified>" + WhenText + "</D:getlastmodified>"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        Fake().Reset();
        P s;
        s.TimeStampMode = c.Mode;
        auto b = Connect(s);
        EXPECT_EQ(b->TimeSetMode(), c.Mode > 0 ? 4 : 1);
        b->FTPPutFile(Local, &When, QStringLiteral("f.txt"), 6, 0);
        b->FTPListDirectory(QString(), true, true); // HTTP dates listed
        EXPECT_TRUE(b->FTPSetFileTime(QStringLiteral("f.txt"), &When));
        const auto puts = requestsOf(QStringLiteral("PUT"));
        ASSERT_EQ(puts.size(), 1);
        for (const QByteArray& h : c.PutHeaders) {
            const QByteArray name = h.left(h.indexOf(':'));
            EXPECT_EQ(header(puts[0], QString::fromLatin1(name)).toLatin1(), h.mid(name.size() + 2));
        }
        if (c.PutHeaders.isEmpty()) {
            EXPECT_TRUE(header(puts[0], QStringLiteral("Last-Modified")).isEmpty());
        }
        const auto patches = requestsOf(QStringLiteral("PROPPATCH"));
        if (c.PatchBody.isEmpty()) {
            EXPECT_TRUE(patches.isEmpty());
        } else {
            ASSERT_EQ(patches.size(), 1);
            EXPECT_TRUE(patches[0].value(QStringLiteral("body")).toString().toUtf8().contains(c.PatchBody))
                << patches[0].value(QStringLiteral("body")).toString().toStdString();
        }
    }
}

TEST_F(FakeDav, IsoDatesAreListedAndSentBack) {
    Fake().Control(R"({"iso_dates": true})");
    auto b = Connect();
    webtest::PutBytes(*b, QStringLiteral("i.txt"), "iso");
    const auto entries = webtest::ListFolder(*b, QStringLiteral("/dav"));
    ASSERT_TRUE(entries.count(QStringLiteral("i.txt")));
    EXPECT_GT(entries.at(QStringLiteral("i.txt")).ModifiedDate, 40000.0);
    EXPECT_FALSE(b->HttpDatesListed());
    EXPECT_TRUE(b->FTPSetFileTime(QStringLiteral("i.txt"), &When));
    const auto patches = requestsOf(QStringLiteral("PROPPATCH"));
    ASSERT_EQ(patches.size(), 1);
    EXPECT_TRUE(
        patches[0].value(QStringLiteral("body")).toString().contains(QStringLiteral("2010-03-04T05-06-07Z")));
}

TEST_F(FakeDav, ServerKindsChooseHeaderOrPropPatch) {
    struct TCase {
        const char* Server;
        bool Header;
    };
    for (const TCase c :
         {TCase{"CrushFTP Version 4.3.4", true}, TCase{"CrushFTP Version 4.3.3", false},
          TCase{"AppleDotMacServer-1B5411", true}, TCase{"AppleDotMacServer-CrushFTP5", true}}) {
        SCOPED_TRACE(c.Server);
        Fake().Reset();
        Fake().Control(QByteArray(R"({"server": ")") + c.Server + "\"}");
        auto b = Connect();
        b->FTPPutFile(Local, &When, QStringLiteral("s.txt"), 6, 0);
        EXPECT_TRUE(b->FTPSetFileTime(QStringLiteral("s.txt"), &When));
        EXPECT_EQ(b->TimeSetMode(), c.Header ? 4 : 1);
        const auto puts = requestsOf(QStringLiteral("PUT"));
        ASSERT_EQ(puts.size(), 1);
        EXPECT_EQ(header(puts[0], QStringLiteral("Last-Modified")).toLatin1(),
                  c.Header ? WhenText : QByteArray());
        EXPECT_EQ(requestsOf(QStringLiteral("PROPPATCH")).size(), c.Header ? 0 : 1);
    }
}

TEST_F(FakeDav, RefusedPropPatchTurnsTimeSettingOff) {
    for (const char* answer : {"409", "403"}) {
        SCOPED_TRACE(answer);
        Fake().Reset();
        Fake().Control(QByteArray(R"({"proppatch": ")") + answer + "\"}");
        auto b = Connect();
        webtest::PutBytes(*b, QStringLiteral("p.txt"), "p");
        EXPECT_FALSE(b->FTPSetFileTime(QStringLiteral("p.txt"), &When));
        EXPECT_FALSE(b->FTPSetFileTime(QStringLiteral("p.txt"), &When));
        EXPECT_EQ(requestsOf(QStringLiteral("PROPPATCH")).size(), 1);
    }
}

TEST_F(FakeDav, HrefFormsAndHostileNames) {
    Fake().Control(R"({"absolute_hrefs": true, "iscollection": true, "extra_hrefs": [
        "/dav/..%2F..%2Fetc%2Fpasswd", "/dav/a%2Fb", "/dav/%2E%2E", "/dav/.", "/dav/sub/deeper/x",
        "/dav", "/dav/with%20blank.txt", "/dav/with blank raw.txt"]})");
    auto b = Connect();
    b->FTPMakeDirectory(QStringLiteral("sub"));
    webtest::PutBytes(*b, QStringLiteral("plain.txt"), "123");
    const auto entries = webtest::ListFolder(*b, QStringLiteral("/dav"));
    QStringList names;
    for (const auto& [name, item] : entries)
        names << name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("plain.txt"), QStringLiteral("sub"),
                                  QStringLiteral("with blank raw.txt"), QStringLiteral("with blank.txt")}));
    EXPECT_EQ(entries.at(QStringLiteral("sub")).ItemType, ItemFolder);
    EXPECT_EQ(entries.at(QStringLiteral("plain.txt")).Size, 3);
}

TEST_F(FakeDav, BrokenConnectionsAreRetried) {
    auto b = Connect();
    webtest::PutBytes(*b, QStringLiteral("r.bin"), QByteArray(100000, 'r'));
    // Two resets, then the answer: the third attempt gets the whole file,
    // written once into the destination.
    Fake().Control(R"({"resets": {"/dav/r.bin": 2}})");
    const QString down = testsupport::testHome() + QStringLiteral("/r.bin");
    b->FTPGetFile(QStringLiteral("r.bin"), down, true, false);
    EXPECT_EQ(webtest::ReadLocal(down), QByteArray(100000, 'r'));
    // An upload rewinds its source for every attempt.
    Fake().Reset();
    b = Connect();
    Fake().Control(R"({"resets": {"/dav/u.bin": 2}})");
    webtest::PutBytes(*b, QStringLiteral("u.bin"), QByteArray(50000, 'u'));
    EXPECT_EQ(webtest::GetBytes(*b, QStringLiteral("u.bin")), QByteArray(50000, 'u'));
    EXPECT_EQ(requestsOf(QStringLiteral("PUT")).size(), 3);
    // A DELETE too; a 404 is not retried.
    Fake().Control(R"({"resets": {"/dav/u.bin": 1}})");
    b->FTPDeleteFile(QStringLiteral("u.bin"));
    const int before = requestsOf(QStringLiteral("DELETE")).size();
    EXPECT_THROW(b->FTPDeleteFile(QStringLiteral("u.bin")), EKrFTPError);
    EXPECT_EQ(requestsOf(QStringLiteral("DELETE")).size(), before + 1);
    // Six broken attempts end the operation with a failure worth a later
    // retry.
    webtest::PutBytes(*b, QStringLiteral("r.bin"), QByteArray(10, 'r'));
    // (libcurl itself may try a dead kept-alive connection once more.)
    Fake().Control(R"({"resets": {"/dav/r.bin": 100}})");
    try {
        webtest::GetBytes(*b, QStringLiteral("r.bin"));
        FAIL() << "read";
    } catch (const std::exception& e) {
        EXPECT_EQ(RemoteErrors::Classify(e), RemoteErrors::TRemoteErrorClass::Retry);
    }
    const int gets = requestsOf(QStringLiteral("GET")).size() - 1;
    EXPECT_GE(gets, TdmCISWebDAV::Attempts);
    EXPECT_LE(gets, 2 * TdmCISWebDAV::Attempts);
}

TEST_F(FakeDav, RangesOnlyWhereTheServerKeepsToThem) {
    const QByteArray data = webtest::PatternedBytes(300001);
    struct TCase {
        const char* Ranges; // the fake's way with byte ranges
        bool Asked;         // ranges are asked for at all
        bool Used;          // three ranges answered 206 make up the file
    };
    for (const TCase c : {TCase{"", false, false}, TCase{"honour", true, true}, TCase{"ignore", true, false},
                          TCase{"shifted", true, false}}) {
        SCOPED_TRACE(c.Ranges);
        Fake().Reset();
        auto b = Connect();
        b->SetRangedGetMinSize(64 * 1024);
        webtest::PutBytes(*b, QStringLiteral("big.bin"), data);
        Fake().Control(QByteArray(R"({"ranges": ")") + c.Ranges + R"("})");
        const QString local = testsupport::testHome() + QStringLiteral("/ranged.bin");
        ASSERT_TRUE(webtest::WriteFile(local, QByteArray(400000, 'o')));
        b->FTPGetFile(QStringLiteral("big.bin"), local, true, false);
        EXPECT_EQ(webtest::ReadLocal(local), data);
        int ranged = 0;
        for (const QJsonObject& r : requestsOf(QStringLiteral("GET"))) {
            if (header(r, QStringLiteral("Range")).isEmpty()) continue;
            ++ranged;
            // Of the version the first answer was about.
            EXPECT_FALSE(header(r, QStringLiteral("If-Range")).isEmpty());
        }
        if (c.Used) {
            EXPECT_EQ(ranged, 3);
            EXPECT_EQ(requestsOf(QStringLiteral("GET")).size(), 4);
        } else {
            EXPECT_EQ(ranged > 0, c.Asked);
        }
    }
}

TEST_F(FakeDav, FirstConnectionBrokenMidwayStartsItsRangeOver) {
    // Its answer breaks off within its own range, once the other ranges
    // are under way: the attempt made again writes its range from the
    // start and the ranges already asked for stay.
    const QByteArray data = webtest::PatternedBytes(3 << 20);
    auto b = Connect();
    b->SetRangedGetMinSize(64 * 1024);
    webtest::PutBytes(*b, QStringLiteral("cut.bin"), data);
    Fake().Control(R"({"ranges": "honour", "cuts": {"/dav/cut.bin": 1}})");
    const QString local = testsupport::testHome() + QStringLiteral("/cut.bin");
    b->FTPGetFile(QStringLiteral("cut.bin"), local, true, false);
    EXPECT_EQ(webtest::ReadLocal(local), data);
    int whole = 0, ranged = 0;
    for (const QJsonObject& r : requestsOf(QStringLiteral("GET")))
        ++(header(r, QStringLiteral("Range")).isEmpty() ? whole : ranged);
    EXPECT_EQ(whole, 2);
    EXPECT_EQ(ranged, 3);
}

TEST_F(FakeDav, FailedDownloadLeavesTheLocalFile) {
    auto b = Connect();
    const QString local = testsupport::testHome() + QStringLiteral("/keep.txt");
    ASSERT_TRUE(webtest::WriteFile(local, "precious"));
    EXPECT_THROW(b->FTPGetFile(QStringLiteral("missing.txt"), local, true, false), EKrFTPError);
    EXPECT_EQ(webtest::ReadLocal(local), QByteArray("precious"));
}

TEST(WebDavUrls, PortsAndPrefix) {
    struct TCase {
        const char* Scheme;
        const char* Host;
        int Port;
        const char* Prefix;
    };
    for (const TCase c :
         {TCase{"http://", "h", 21, "http://h"}, TCase{"http://", "h", 22, "http://h"},
          TCase{"http://", "h", 0, "http://h"}, TCase{"http://", "h", 8080, "http://h:8080"},
          TCase{"https://", "h", 8080, "https://h"}, TCase{"HTTPS://", "h", 21, "https://h"},
          TCase{"https://", "h:8443", 21, "https://h:8443"}, TCase{"http://", "h:81", 8080, "http://h:81"}}) {
        SCOPED_TRACE(std::string(c.Scheme) + c.Host + " " + std::to_string(c.Port));
        P s;
        s.Port = c.Port;
        TdmCISWebDAV b;
        b.FTPSetConnection(QString::fromLatin1(c.Scheme), QString::fromLatin1(c.Host), QString(), QString(),
                           QString(), 1000, s, false);
        EXPECT_EQ(b.ServerPrefixText(), QByteArray(c.Prefix));
    }
    TdmCISWebDAV b;
    b.FTPSetConnection(QStringLiteral("http://"), QStringLiteral("h"), QString(), QString(), QString(), 1000,
                       P{}, false);
    b.CurrentFolder = QStringLiteral("/d ir");
    EXPECT_EQ(b.FullURL(QStringLiteral("a?b#c ü"), false), QByteArray("http://h/d%20ir/a%3Fb%23c%20%C3%BC"));
    EXPECT_EQ(b.FullURL(QStringLiteral("sub"), true), QByteArray("http://h/d%20ir/sub/"));
    EXPECT_EQ(b.FullURL(QStringLiteral("/x"), false), QByteArray("http://h/x"));
    TdmCISWebDAV noHost;
    noHost.FTPSetConnection(QStringLiteral("http://"), QString(), QString(), QString(), QString(), 1000, P{},
                            false);
    try {
        noHost.FTPChangeDirectory(QStringLiteral("/x"));
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(RemoteErrors::MessageOf(e), QStringLiteral("WebDAV: no server specified in the URL."));
    }
}

} // namespace
