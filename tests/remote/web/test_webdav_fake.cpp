// The WebDAV back-end against the scripted server, for what the real
// servers here do not do: the time-stamp modes and server kinds (checked on
// the requests sent), ISO dates, iscollection, absolute and hostile hrefs,
// refused PROPPATCH, and connections that break; and multistatus answers
// read in pieces of any size.
#include "platform/Fs.h"
#include "remote/webdav/WebDavXml.h"
#include "tests/remote/web/WebBackEnds.h"
#include "tests/remote/web/WebServers.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using P = TInternetProtocolSettings;

// One scripted server serves every test in this process, so its log and its settings outlast a
// test. That is why the fixture and the loops below reset it before they count requests.
webtest::TFakeWeb& Fake() {
    return webtest::TheFake();
}

// 2010-03-04 05:06:07 UTC
const FileTime64 When = platform::kUnixEpochAsFileTime + FileTime64(1267679167) * 10000000;
// The same instant as When in the form of an HTTP date. The two must change together, since tests
// hand over When and look for this text in headers and bodies.
const QByteArray WhenText = "Thu, 04 Mar 2010 05:06:07 GMT";

// Reads the server's log anew on each call, so a result is a snapshot and later requests do not
// show up in it. A log that is not a JSON array reads as no requests.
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

// Header names are matched without regard to case, as HTTP wants it. A missing header gives an
// empty string, which the callers use as their test for "not sent".
QString header(const QJsonObject& Request, const QString& Name) {
    const QJsonObject h = Request.value(QStringLiteral("headers")).toObject();
    for (auto it = h.begin(); it != h.end(); ++it)
        if (it.key().compare(Name, Qt::CaseInsensitive) == 0) return it.value().toString();
    return QString();
}

// Every test starts from a reset server and a small file to upload; Connect then gives it a
// back-end standing in /dav.
class FakeDav : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test goes on without a
    // listening server.
    void SetUp() override {
        ASSERT_GT(Fake().Port, 0) << Fake().Error.toStdString();
        Fake().Reset();
        Local = testsupport::testHome() + QStringLiteral("/up.txt");
        ASSERT_TRUE(webtest::WriteFile(Local, "upload"));
    }
    // Makes /dav on the server and enters it, so that tests can use bare names. These requests are
    // logged too and are answered under whatever Control has already set.
    std::unique_ptr<TdmCISWebDAV> Connect(P Settings = {}) {
        auto b = webtest::Connect<TdmCISWebDAV>(QStringLiteral("http://"),
                                                QStringLiteral("127.0.0.1:") + QString::number(Fake().Port),
                                                QStringLiteral("/dav"), Settings);
        // Relative names are resolved against CurrentFolder, so it has to be the root before "dav"
        // is made, or the folder would not end up as /dav.
        b->CurrentFolder = QStringLiteral("/");
        b->FTPMakeDirectory(QStringLiteral("dav"));
        b->FTPChangeDirectory(QStringLiteral("/dav"));
        return b;
    }
    // Path of the file to upload. It holds "upload", whose length is the 6 that the tests pass to
    // FTPPutFile.
    QString Local;
};

// Modes 2 and 4 carry the time in headers of the PUT, while 0, 1 and 3 send it afterwards in a
// PROPPATCH, each with its own property element. The value of TimeSetMode does not tell the two
// ways apart here: modes 1 and 3 report 4 and still send a PROPPATCH.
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
        // Without this the requests of the previous mode would still be in the log and the counts
        // of exactly one PUT and one PROPPATCH would fail.
        Fake().Reset();
        P s;
        s.TimeStampMode = c.Mode;
        auto b = Connect(s);
        EXPECT_EQ(b->TimeSetMode(), c.Mode > 0 ? 4 : 1);
        b->FTPPutFile(Local, &When, QStringLiteral("f.txt"), 6, 0);
        b->FTPListDirectory(QString(), true, true); // HTTP dates listed
        // True is expected in every mode, also in 2 and 4, where the upload has already carried
        // the time and no PROPPATCH may follow.
        EXPECT_TRUE(b->FTPSetFileTime(QStringLiteral("f.txt"), &When));
        const auto puts = requestsOf(QStringLiteral("PUT"));
        ASSERT_EQ(puts.size(), 1);
        for (const QByteArray& h : c.PutHeaders) {
            // Splits at the first colon only, because the date has colons of its own. For
            // "Last-Modified: Thu, ..." the name is 13 characters long and the value starts at 15,
            // past the colon and the blank.
            const QByteArray name = h.left(h.indexOf(':'));
            EXPECT_EQ(header(puts[0], QString::fromLatin1(name)).toLatin1(), h.mid(name.size() + 2));
        }
        if (c.PutHeaders.isEmpty()) {
            EXPECT_TRUE(header(puts[0], QStringLiteral("Last-Modified")).isEmpty());
        }
        const auto patches = requestsOf(QStringLiteral("PROPPATCH"));
        // The empty case needs its own branch: every text contains the empty one, so the check
        // below would prove nothing.
        if (c.PatchBody.isEmpty()) {
            EXPECT_TRUE(patches.isEmpty());
        } else {
            ASSERT_EQ(patches.size(), 1);
            EXPECT_TRUE(patches[0].value(QStringLiteral("body")).toString().toUtf8().contains(c.PatchBody))
                << patches[0].value(QStringLiteral("body")).toString().toStdString();
        }
    }
}

// The form of the dates in the listing decides the form sent back. After ISO dates the PROPPATCH
// has to hold 2010-03-04T05-06-07Z, with hyphens in the time as well, so the listing must come
// before FTPSetFileTime.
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

// With the default settings the server's name picks the way. Header kinds report mode 4, get the
// time with the PUT and see no PROPPATCH; the others report 1 and get one PROPPATCH. The two
// CrushFTP versions lie on either side of the border, 4.3.4 being the first of them to use the
// header.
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
        // Puts the name into a JSON text such as {"server": "CrushFTP Version 4.3.3"}. Nothing is
        // escaped, so a name with a quote or a backslash would break it. It is set before Connect
        // so that the very first answers come under this name.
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

// The first call sends the PROPPATCH and is refused. The second must fail as well but without
// asking again, hence one request for two calls. Each answer gets a new back-end, as the old one
// has already given up.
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

// Decoded, the extra hrefs include ../../etc/passwd, a/b and "..", and there are also ".", a path
// two levels down and the listed folder itself. None of these may become an entry. The two names
// with blanks must, whether the blank came as %20 or raw.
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
    // The list is compared in order and so relies on the entries being sorted by name: a blank
    // (0x20) comes before a dot (0x2E), which puts "with blank raw.txt" ahead of "with blank.txt".
    EXPECT_EQ(names, (QStringList{QStringLiteral("plain.txt"), QStringLiteral("sub"),
                                  QStringLiteral("with blank raw.txt"), QStringLiteral("with blank.txt")}));
    EXPECT_EQ(entries.at(QStringLiteral("sub")).ItemType, ItemFolder);
    EXPECT_EQ(entries.at(QStringLiteral("plain.txt")).Size, 3);
}

TEST_F(FakeDav, BrokenConnectionsAreRetried) {
    auto b = Connect();
    // Uploaded before the resets are set: they go by path and not by method, so they would hit
    // this PUT too.
    webtest::PutBytes(*b, QStringLiteral("r.bin"), QByteArray(100000, 'r'));
    // Two resets, then the answer: the third attempt gets the whole file,
    // written once into the destination.
    Fake().Control(R"({"resets": {"/dav/r.bin": 2}})");
    const QString down = testsupport::testHome() + QStringLiteral("/r.bin");
    b->FTPGetFile(QStringLiteral("r.bin"), down, true, false);
    EXPECT_EQ(webtest::ReadLocal(down), QByteArray(100000, 'r'));
    // An upload rewinds its source for every attempt.
    Fake().Reset();
    // A new back-end goes through its folder set-up before the next resets are in force.
    b = Connect();
    Fake().Control(R"({"resets": {"/dav/u.bin": 2}})");
    webtest::PutBytes(*b, QStringLiteral("u.bin"), QByteArray(50000, 'u'));
    EXPECT_EQ(webtest::GetBytes(*b, QStringLiteral("u.bin")), QByteArray(50000, 'u'));
    // Two broken attempts and the one that was answered; the log counts the broken ones as well.
    EXPECT_EQ(requestsOf(QStringLiteral("PUT")).size(), 3);
    // A DELETE too; a 404 is not retried.
    Fake().Control(R"({"resets": {"/dav/u.bin": 1}})");
    b->FTPDeleteFile(QStringLiteral("u.bin"));
    // Taken after the first deletion, so that its repeated attempts are left out. The second
    // deletion meets a file that is gone and may add exactly one request.
    const int before = requestsOf(QStringLiteral("DELETE")).size();
    EXPECT_THROW(b->FTPDeleteFile(QStringLiteral("u.bin")), EKrFTPError);
    EXPECT_EQ(requestsOf(QStringLiteral("DELETE")).size(), before + 1);
    // Six broken attempts end the operation with a failure worth a later
    // retry.
    webtest::PutBytes(*b, QStringLiteral("r.bin"), QByteArray(10, 'r'));
    // (libcurl itself may try a dead kept-alive connection once more.)
    Fake().Control(R"({"resets": {"/dav/r.bin": 100}})");
    // A try block instead of EXPECT_THROW, because the exception itself is needed for Classify.
    try {
        webtest::GetBytes(*b, QStringLiteral("r.bin"));
        FAIL() << "read";
    } catch (const std::exception& e) {
        EXPECT_EQ(RemoteErrors::Classify(e), RemoteErrors::TRemoteErrorClass::Retry);
    }
    // The log was last reset before u.bin was uploaded, so it also holds the one GET that read
    // u.bin back; that one is taken off. The upper bound allows for two connections per attempt.
    const int gets = requestsOf(QStringLiteral("GET")).size() - 1;
    EXPECT_GE(gets, TdmCISWebDAV::Attempts);
    EXPECT_LE(gets, 2 * TdmCISWebDAV::Attempts);
}

// Whatever the server does with ranges, the local file must come out equal to the data. The
// length, 300001, leaves one byte over when split into three or four equal parts, so a mistake in
// the last part would show.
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
        // Lowers the size from which ranges are used to 65536 bytes, so that this file is well
        // above it.
        b->SetRangedGetMinSize(64 * 1024);
        webtest::PutBytes(*b, QStringLiteral("big.bin"), data);
        Fake().Control(QByteArray(R"({"ranges": ")") + c.Ranges + R"("})");
        const QString local = testsupport::testHome() + QStringLiteral("/ranged.bin");
        // The old local file is longer than the download. If it were not cut to size, 99999 bytes
        // of 'o' would be left at its end and the comparison below would fail.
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
            // The first GET asks for the file without a Range header and three more fetch ranges,
            // which makes four in all.
            EXPECT_EQ(ranged, 3);
            EXPECT_EQ(requestsOf(QStringLiteral("GET")).size(), 4);
        } else {
            // Where the ranges are of no use, only whether they were asked for is checked, not how
            // many.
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
    // Only the first answer for this path is cut; the attempt made again gets through.
    Fake().Control(R"({"ranges": "honour", "cuts": {"/dav/cut.bin": 1}})");
    const QString local = testsupport::testHome() + QStringLiteral("/cut.bin");
    b->FTPGetFile(QStringLiteral("cut.bin"), local, true, false);
    EXPECT_EQ(webtest::ReadLocal(local), data);
    int whole = 0, ranged = 0;
    // The conditional picks which of the two counters is raised: requests without a Range header
    // count as whole.
    for (const QJsonObject& r : requestsOf(QStringLiteral("GET")))
        ++(header(r, QStringLiteral("Range")).isEmpty() ? whole : ranged);
    // The cut request and its repeat both go without a Range. A fourth ranged request would mean
    // that a range already under way had been asked for twice.
    EXPECT_EQ(whole, 2);
    EXPECT_EQ(ranged, 3);
}

// A download that fails must not have emptied or replaced the file already there, so the old text
// has to survive the error.
TEST_F(FakeDav, FailedDownloadLeavesTheLocalFile) {
    auto b = Connect();
    const QString local = testsupport::testHome() + QStringLiteral("/keep.txt");
    ASSERT_TRUE(webtest::WriteFile(local, "precious"));
    EXPECT_THROW(b->FTPGetFile(QStringLiteral("missing.txt"), local, true, false), EKrFTPError);
    EXPECT_EQ(webtest::ReadLocal(local), QByteArray("precious"));
}

// What a reader made of an answer fed in pieces of Piece bytes (0: whole).
struct TReading {
    bool Ok = false;
    QString Error;
    // Stays 0 when no part of the answer was refused; otherwise it is the status code of the first
    // refusal.
    int FirstFailure = 0;
    QStringList Resources; // href, then "namespace qualified-name=value" per property
    // Compares every member, so two readings are equal only if the error text, the first failure
    // and the resources handed on before an error agree too.
    bool operator==(const TReading&) const = default;
};

TReading readInPieces(const QByteArray& Xml, qsizetype Piece,
                      std::function<bool(const QString&)> Wanted = {}) {
    // Declared before the reader, whose callback keeps a reference to it, and so still alive when
    // the reader goes.
    TReading r;
    WebDavXml::TMultistatusReader reader(
        [&r](WebDavXml::TResource&& Res) {
            QString d = QString::fromUtf8(Res.Href);
            for (const WebDavXml::TProperty& p : Res.Properties)
                d += QStringLiteral(" | ") + p.Namespace + u' ' + p.LocalName + u' ' + p.QualifiedName +
                     u'=' + p.Value;
            r.Resources << d;
        },
        std::move(Wanted));
    // At least 1, because an empty answer would otherwise give a step of zero. In that case
    // nothing is fed and Finish alone reports the premature end.
    if (Piece <= 0) Piece = std::max<qsizetype>(1, Xml.size());
    bool ok = true;
    // Stops at the first piece refused; mid shortens the last piece to what is left. After a
    // refusal Finish is not called, so the error read below is the one from Feed.
    for (qsizetype at = 0; ok && at < Xml.size(); at += Piece)
        ok = reader.Feed(Xml.mid(at, Piece));
    r.Ok = ok && reader.Finish();
    r.Error = reader.Error();
    r.FirstFailure = reader.FirstFailure();
    return r;
}

// Lets a failed comparison print both readings in words.
std::ostream& operator<<(std::ostream& Out, const TReading& R) {
    return Out << (R.Ok ? "ok" : "failed: ") << R.Error.toStdString() << ", first failure " << R.FirstFailure
               << ", " << R.Resources.join(QStringLiteral(" // ")).toStdString();
}

// A listing with what servers put around its entries: prefixes bound to
// DAV: twice, comments, CDATA, entities, characters of 2, 3 and 4 bytes, a
// refused propstat and a refused response.
const QByteArray Listing =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- answer -->"
    "<D:multistatus xmlns:D=\"DAV:\" xmlns:lp1=\"DAV:\" xmlns:z=\"urn:z\">\n"
    "<D:response><D:href>/dav/a%20b.txt</D:href>"
    "<D:propstat><D:prop><lp1:getcontentlength>12</lp1:getcontentlength>"
    "<!-- c --><lp1:getlastmodified>Thu, 04 Mar 2010 05:06:07 GMT</lp1:getlastmodified>"
    "<D:resourcetype/><z:note>x &amp; <![CDATA[<y>]]></z:note></D:prop>"
    "<D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
    "<D:propstat><D:prop><D:quota/></D:prop>"
    "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>\n"
    "<D:response><D:href> /dav/s\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80&amp;<!--x-->/ </D:href>"
    "<D:propstat><D:prop><D:resourcetype>\n <D:collection/> </D:resourcetype></D:prop>"
    "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
    "<D:response><D:href>/dav/gone</D:href><D:status>HTTP/1.1 403 Forbidden</D:status>"
    "</D:response></D:multistatus>\n<!-- end -->\n";

// The size of the network's pieces must not show in the result. Pieces of one byte split every
// tag, entity and multi-byte character, and the other sizes move the cuts to other places.
TEST(WebDavXmlPieces, EveryPieceSizeReadsTheSame) {
    struct TCase {
        const char* What;
        QByteArray Xml;
        const char* Error; // nullptr: read whole
        int Resources;     // handed on before the end or the failure
    };
    // A resource is handed on as soon as it is complete, so an answer may fail and still have
    // delivered some. "cut short" ends before the third response and gives 2; text after the end
    // fails only when all 3 are out.
    const QList<TCase> cases = {
        {"listing", Listing, nullptr, 3},
        {"latin-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><D:multistatus xmlns:D=\"DAV:\">"
         "<D:response><D:href>/dav/\xFC</D:href></D:response></D:multistatus>",
         nullptr, 1},
        {"cut short", Listing.left(Listing.indexOf("<D:response><D:href>/dav/gone")),
         "Bad WebDAV answer: Premature end of document.", 2},
        {"empty", "", "Bad WebDAV answer: Premature end of document.", 0},
        {"a web page", "<html><body>busy</body></html>", "not a WebDAV multistatus answer", 0},
        {"mismatched tags", "<D:multistatus xmlns:D=\"DAV:\"><D:response></D:href></D:multistatus>",
         "Bad WebDAV answer: Opening and ending tag mismatch.", 0},
        {"element in href", "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>a<b/></D:href>",
         "Bad WebDAV answer: Expected character data.", 0},
        {"text after the end", Listing + "more", "Bad WebDAV answer: Extra content at end of document.", 3},
        {"undeclared entity", "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>&x;</D:href>",
         "Bad WebDAV answer: Entity 'x' not declared.", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TReading whole = readInPieces(c.Xml, 0);
        EXPECT_EQ(whole.Ok, c.Error == nullptr) << whole;
        if (c.Error) {
            EXPECT_EQ(whole.Error, QString::fromUtf8(c.Error));
        }
        EXPECT_EQ(whole.Resources.size(), c.Resources) << whole;
        for (const qsizetype piece : {1, 2, 3, 5, 7, 13, 64, 1000, 4093})
            EXPECT_EQ(readInPieces(c.Xml, piece), whole) << "in pieces of " << piece;

        // The whole text parsed at once says the same.
        WebDavXml::TMultistatus m;
        QString error;
        EXPECT_EQ(WebDavXml::ParseMultistatus(c.Xml, m, error), whole.Ok);
        EXPECT_EQ(error, whole.Ok ? QString() : whole.Error);
        // Unlike the reader, ParseMultistatus gives all or nothing: "cut short" hands on 2
        // resources when read in pieces but leaves m empty here.
        EXPECT_EQ(m.Resources.size(), whole.Ok ? size_t(c.Resources) : 0u);
    }

    const TReading listing = readInPieces(Listing, 0);
    // Both prefixes come out as namespace DAV:. Blanks around an href and comments inside it
    // vanish, and entity and CDATA text are joined to "x & <y>". The quota from the refused
    // propstat is missing, while the refused response still appears, with its href alone.
    EXPECT_EQ(
        listing.Resources,
        (QStringList{
            QStringLiteral("/dav/a%20b.txt | DAV: getcontentlength lp1:getcontentlength=12"
                           " | DAV: getlastmodified lp1:getlastmodified=Thu, 04 Mar 2010 05:06:07 GMT"
                           " | DAV: resourcetype D:resourcetype= | urn:z note z:note=x & <y>"),
            QStringLiteral("/dav/s\u00FC\u20AC\U0001F600&/ | DAV: resourcetype D:resourcetype=collection"),
            QStringLiteral("/dav/gone")}));
    // The first in document order: the 404 of the propstat comes before the 403 of the whole
    // response.
    EXPECT_EQ(listing.FirstFailure, 404);
    // Properties nobody wants are not kept.
    const auto sizes = [](const QString& Name) { return Name.contains(QLatin1String("getcontentlength")); };
    // Checked byte by byte and whole. A resource left without any wanted property is still handed
    // on with its href.
    for (const qsizetype piece : {1, 0}) {
        EXPECT_EQ(
            readInPieces(Listing, piece, sizes).Resources,
            (QStringList{QStringLiteral("/dav/a%20b.txt | DAV: getcontentlength lp1:getcontentlength=12"),
                         QStringLiteral("/dav/s\u00FC\u20AC\U0001F600&/"), QStringLiteral("/dav/gone")}));
    }
}

TEST(WebDavXmlPieces, AnswersWithoutEndInsideOneElementFail) {
    // Each repeats Piece after Head until the reader gives up; it must give
    // up before it held much more than its limit.
    struct TCase {
        const char* What;
        QByteArray Head, Piece;
        const char* Error;
    };
    const QByteArray head = "<D:multistatus xmlns:D=\"DAV:\"><D:response>";
    // The first two cases fill one run of text, 64 pieces of 65536 bytes being exactly 4194304. In
    // the third, comments break the text into runs of 1000, so only a sum over the resource can
    // catch it. In the fourth, 42 bytes of input bring a value of one character, so the values
    // alone would not reach the limit before the loop ends; more than they must count. The last
    // adds 100 levels a piece and passes 1024 in the eleventh.
    const QList<TCase> cases = {
        {"one href", head + "<D:href>", QByteArray(65536, 'a'), "one element holds more than 4194304 bytes"},
        {"one comment", head + "<!--", QByteArray(65536, 'c'), "one element holds more than 4194304 bytes"},
        {"one href between comments", head + "<D:href>", (QByteArray(1000, 'a') + "<!---->").repeated(50),
         "one resource holds more than 4194304 characters"},
        {"one resource's properties", head + "<D:propstat><D:prop>",
         QByteArray("<D:getcontentlength>1</D:getcontentlength>").repeated(1000),
         "one resource holds more than 4194304 characters"},
        {"elements in elements", head, QByteArray("<D:x>").repeated(100), "elements nested deeper than 1024"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        WebDavXml::TMultistatusReader reader([](WebDavXml::TResource&&) {});
        ASSERT_TRUE(reader.Feed(c.Head));
        qint64 fed = 0;
        // Only accepted pieces are added to fed. The second condition ends the loop for a reader
        // that never refuses, so that the check below fails instead of the test running on without
        // end.
        while (reader.Feed(c.Piece) && fed < 3 * WebDavXml::TMultistatusReader::MaxText)
            fed += c.Piece.size();
        EXPECT_LT(fed, 2 * WebDavXml::TMultistatusReader::MaxText);
        EXPECT_EQ(reader.Error(), QStringLiteral("Bad WebDAV answer: ") + QLatin1String(c.Error));
        // A reader that has failed stays failed: Finish must not turn a refused answer into a
        // complete one.
        EXPECT_FALSE(reader.Finish());
    }
}

// Works on the text of URLs alone and needs no server. A port written in the host wins over the
// one in the settings, the settings' port is used for http only, and 0, 21 and 22 are left out
// there as well. The scheme comes out in lower case.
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
    // Set directly, since entering the folder would need a server.
    b.CurrentFolder = QStringLiteral("/d ir");
    // Characters with a meaning in URLs are escaped when they belong to a name: ? becomes %3F, #
    // becomes %23, and ü becomes its two UTF-8 bytes, %C3%BC. The slash between folder and name
    // stays.
    EXPECT_EQ(b.FullURL(QStringLiteral("a?b#c ü"), false), QByteArray("http://h/d%20ir/a%3Fb%23c%20%C3%BC"));
    // With true as the second argument the URL ends in a slash, the form for a folder.
    EXPECT_EQ(b.FullURL(QStringLiteral("sub"), true), QByteArray("http://h/d%20ir/sub/"));
    // A name that starts with a slash is taken from the root, and CurrentFolder plays no part.
    EXPECT_EQ(b.FullURL(QStringLiteral("/x"), false), QByteArray("http://h/x"));
    TdmCISWebDAV noHost;
    noHost.FTPSetConnection(QStringLiteral("http://"), QString(), QString(), QString(), QString(), 1000, P{},
                            false);
    // FTPSetConnection accepts the empty host, being called outside the try; the error comes with
    // the first operation that needs the server.
    try {
        noHost.FTPChangeDirectory(QStringLiteral("/x"));
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(RemoteErrors::MessageOf(e), QStringLiteral("WebDAV: no server specified in the URL."));
    }
}

} // namespace
