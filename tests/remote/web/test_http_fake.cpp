// The HTTP source against scripted pages: links of ordinary pages, query
// names, the parse limit, failed URLs asked once, refusals that must not
// look like empty folders, late entries and the base-folder rule, Cancel
// and skip, broken connections.
#include "base/RunLogHook.h"
#include "remote/UrlHtmlUtils.h"
#include "tests/remote/web/WebBackEnds.h"
#include "tests/remote/web/WebServers.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using P = TInternetProtocolSettings;

// One scripted server serves every test here, so pages, request log and pending resets carry over
// unless SetUp starts them afresh.
webtest::TFakeWeb& Fake() {
    return webtest::TheFake();
}

// Builds the JSON object that describes one scripted page. Only backslash, quote and newline are
// escaped, so a Body with other control characters would make the script invalid JSON.
QByteArray page(const QByteArray& Body, const char* Type = "text/html", int Status = 200) {
    QByteArray escaped = Body;
    // The backslash goes first. Done later, it would double the backslashes that the quote and
    // newline steps add: a"b must become a\"b, not a\\"b.
    escaped.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return "{\"body\": \"" + escaped + "\", \"type\": \"" + Type +
           "\", \"status\": " + QByteArray::number(Status) +
           ", \"headers\": {\"Last-Modified\": \"Thu, 04 Mar 2010 05:06:07 GMT\"}}";
}

// Requests of Method for Path (the raw request target).
int count(const QByteArray& Method, const QByteArray& Path) {
    int n = 0;
    // The log is a JSON array with one object per request. The comparison is exact, so a query
    // string is part of Path and "/site/page.php" would not match "/site/page.php?id=1".
    for (const QJsonValue& v : QJsonDocument::fromJson(Fake().LogJson()).array()) {
        const QJsonObject o = v.toObject();
        n += o.value(QStringLiteral("method")).toString().toLatin1() == Method &&
             o.value(QStringLiteral("path")).toString().toLatin1() == Path;
    }
    return n;
}

// One link for each case a listing must tell apart: a folder without a slash, pages, a dynamic
// page, a file, an image in a subfolder, other schemes, a fragment, a parent path and a foreign
// host. "sub" and "missing.txt" have no scripted page in SetUp.
const QByteArray SitePage = R"(<html><body>
<a href="sub">Sub</a> <a href="page.html">Page</a> <a href="mailto:x@example.test">mail</a>
<a href="https://127.0.0.1:1/secure.html">secure</a> <a href="#top">top</a>
<a href="page.php?id=1">dynamic</a> <a href="data.bin">data</a> <a href="missing.txt">gone</a>
<img src="img/logo.png"> <a href="../outside.html">up</a> <a href="http://127.0.0.2:1/x.html">other</a>
</body></html>)";

class FakeHttp : public ::testing::Test {
protected:
    // The port check is an ASSERT, so a server that did not start ends the test here with its
    // error instead of failing each request later.
    void SetUp() override {
        ASSERT_GT(Fake().Port, 0) << Fake().Error.toStdString();
        Fake().Reset();
        // The keys are request targets as the client sends them, query included. page.html leads
        // to p2.html and that one to p3.html, which gives the parse tests a chain of known depth.
        Fake().Control(R"({"dav": false, "pages": {)"
                       "\"/site/\": " +
                       page(SitePage) +
                       ","
                       "\"/site/page.html\": " +
                       page(R"(<html><a href="p2.html">2</a> <a href="missing.txt">m</a>)") +
                       ","
                       "\"/site/p2.html\": " +
                       page(R"(<html><a href="p3.html">3</a>)") +
                       ","
                       "\"/site/p3.html\": " +
                       page("<html>end") +
                       ","
                       "\"/site/page.php?id=1\": " +
                       page(R"(<html><a href="fromphp.txt">x</a>)") +
                       ","
                       "\"/site/fromphp.txt\": " +
                       page("x", "text/plain") +
                       ","
                       "\"/site/data.bin\": " +
                       page("0123456789", "application/octet-stream") +
                       ","
                       "\"/site/img/logo.png\": " +
                       page("png", "image/png") +
                       ","
                       "\"/locked/\": " +
                       page("no", "text/html", 403) +
                       ","
                       "\"/down/\": " +
                       page("later", "text/html", 503) +
                       ","
                       "\"/moved/\": " +
                       page("", "text/html", 301) + "}}");
    }
    std::unique_ptr<TdmCIShttp> Connect(const QString& Path = QStringLiteral("/site")) {
        auto b = webtest::Connect<TdmCIShttp>(
            QStringLiteral("http://"), QStringLiteral("127.0.0.1:") + QString::number(Fake().Port), Path);
        // The folder is set through the field, so relative names resolve below Path without an
        // FTPChangeDirectory before them.
        b->CurrentFolder = Path;
        return b;
    }
    // Lists the current folder and returns the entries sorted by name. Two entries of the same
    // name would collapse into the later one.
    static std::map<QString, TRemoteListItem> list(TdmCIShttp& B) {
        B.FTPListDirectory(QString(), true, true);
        std::map<QString, TRemoteListItem> r;
        for (const TRemoteListItem& i : B.FTPDirectoryListing()->Items)
            r[i.FileName] = i;
        return r;
    }
};

// The listing holds more than the folder page names: p2.html comes from page.html, p3.html from
// p2.html, and fromphp.txt from the answer of page.php?id=1. Links found on pages of the folder
// count as entries of the folder.
TEST_F(FakeHttp, OrdinaryPageLinksBecomeEntries) {
    auto b = Connect();
    // With 0 the chain is followed to its end; compare ParseLimitStopsFurtherPages, where 2 ends
    // it early.
    b->Options.ParseLimit = 0;
    const auto entries = list(*b);
    QStringList names;
    for (const auto& [name, item] : entries)
        names << name + (item.ItemType == ItemFolder ? QStringLiteral("/") : QString());
    // The order is that of the map, with the folder slash added afterwards. "img/" is there only
    // because of the link to img/logo.png, and U+00BF takes the place of the question mark in a
    // local name. The links to other hosts, to https and above /site add nothing.
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("data.bin"), QStringLiteral("fromphp.txt"), QStringLiteral("img/"),
                           QStringLiteral("p2.html"), QStringLiteral("p3.html"), QStringLiteral("page.html"),
                           QString::fromUtf8("page.php\u00BFid=1"), QStringLiteral("sub/")}));
    EXPECT_EQ(entries.at(QStringLiteral("data.bin")).Size, 10);
    // Dates count days from the end of 1899, so the scripted 4 March 2010 is about 40241. An unset
    // date of 0 fails the check.
    EXPECT_GT(entries.at(QStringLiteral("data.bin")).ModifiedDate, 40000.0);
    // The query is sent as it stands; the missing file was asked once.
    EXPECT_EQ(count("GET", "/site/page.php?id=1"), 1);
    // SitePage and page.html both link to missing.txt. The second link has to be answered from
    // what the first request found.
    EXPECT_EQ(count("HEAD", "/site/missing.txt"), 1);
    EXPECT_EQ(b->ListProgress().Missing, 2); // each link to it counts
    // mailto, https and "#top" never became requests.
    EXPECT_EQ(count("HEAD", "/site/mailto:x@example.test"), 0);
    // The local name with U+00BF must lead back to the URL with the question mark, or the entry
    // could be listed but not fetched.
    EXPECT_EQ(webtest::GetBytes(*b, QString::fromUtf8("page.php\u00BFid=1")).left(6), QByteArray("<html>"));
}

// The limit bounds the pages that are read, not the entries that are listed.
TEST_F(FakeHttp, ParseLimitStopsFurtherPages) {
    auto b = Connect();
    b->Options.ParseLimit = 2;
    const auto entries = list(*b);
    // Only page.html names p2.html, so this entry shows that page.html was still parsed, while the
    // zero GET count below shows that p2.html itself was not.
    EXPECT_TRUE(entries.count(QStringLiteral("p2.html")));
    EXPECT_EQ(count("GET", "/site/"), 1);
    EXPECT_EQ(count("GET", "/site/page.html"), 1);
    EXPECT_EQ(count("GET", "/site/p2.html"), 0);
    // Reaching the limit switches parsing off in the progress state, which outlives the single
    // listing.
    EXPECT_FALSE(b->ListProgress().ParseHTML);
    // Later listings parse no linked pages either.
    list(*b);
    // The request log was not reset in between, so the zero covers both listings.
    EXPECT_EQ(count("GET", "/site/p2.html"), 0);
}

// Taking a refusal for an empty folder would make a sync believe that the files are gone. Only a
// folder that does not exist may list as empty; the other answers must throw with a class the
// caller can act on.
TEST_F(FakeHttp, RefusalsAreNotEmptyFolders) {
    auto b = Connect(QStringLiteral("/"));
    struct TCase {
        const char* Folder;
        RemoteErrors::TRemoteErrorClass Class; // Retry means: some failure other than these
        bool Empty;
    };
    // "/gone" has no scripted page. The others answer 403, 503 and 301, which must classify as
    // Denied, Retry and Fatal.
    for (const TCase c : {TCase{"/gone", RemoteErrors::TRemoteErrorClass::NotFound, true},
                          TCase{"/locked", RemoteErrors::TRemoteErrorClass::Denied, false},
                          TCase{"/down", RemoteErrors::TRemoteErrorClass::Retry, false},
                          TCase{"/moved", RemoteErrors::TRemoteErrorClass::Fatal, false}}) {
        SCOPED_TRACE(c.Folder);
        b->FTPChangeDirectory(QString::fromLatin1(c.Folder));
        if (c.Empty) {
            EXPECT_TRUE(list(*b).empty());
            continue;
        }
        try {
            list(*b);
            // ADD_FAILURE does not leave the function, so the remaining folders are still tried.
            ADD_FAILURE() << "listed";
        } catch (const std::exception& e) {
            EXPECT_EQ(RemoteErrors::Classify(e), c.Class) << RemoteErrors::MessageOf(e).toStdString();
        }
    }
    try {
        webtest::PutBytes(*b, QStringLiteral("x"), "x");
        ADD_FAILURE() << "uploaded";
    } catch (const std::exception& e) {
        // The exact text shows that the upload was turned down for being HTTP and not for some
        // answer of the server.
        EXPECT_EQ(RemoteErrors::MessageOf(e), QStringLiteral("Forbidden: HTTP Put not supported."));
    }
    // Callers can learn the same from the capabilities before they try an upload.
    EXPECT_FALSE(b->Capabilities().CanWrite);
}

// Receives what a scan hands over outside the normal listing and keeps it as text, so that a test
// can compare whole lists.
class RecordingHost : public THttpScanHost {
public:
    void AddLateEntry(const QString& RelativePath, bool AnalyseHtml, TDateTime, std::int64_t, bool IsFolder,
                      bool OtherDomain) override {
        Late << RelativePath + (IsFolder ? QStringLiteral("/") : QString()) +
                    (AnalyseHtml ? QStringLiteral(" html") : QString()) +
                    (OtherDomain ? QStringLiteral(" other") : QString());
    }
    bool SaveLocalCopy(const QString& RelativePath, const QByteArray&, TDateTime) override {
        Saved << RelativePath;
        // True tells the back-end that the copy was stored, though only its path is recorded.
        return true;
    }
    QStringList Late, Saved;
};

// With a scan host set, PrefetchListings reports the links through AddLateEntry instead of leaving
// them in the directory listing.
TEST_F(FakeHttp, LateEntriesStayInsideTheBaseFolder) {
    // Declared before the back-end, which gets a pointer to it, so that it is destroyed after the
    // back-end.
    RecordingHost host;
    QStringList runLog;
    const RunLogHook::TRunLogWriter writer = [&](const QByteArray& Line) {
        runLog << QString::fromUtf8(Line);
    };
    RunLogHook::TRunLogScope scope(writer);
    auto b = Connect();
    b->SetScanHost(&host);
    // Without HEAD requests nobody learns that missing.txt does not exist, so it stays in the
    // expected list below.
    b->Options.HeadRequests = false;
    b->Options.OtherDomains = 1;
    b->PrefetchListings(QByteArray(), true, true);
    EXPECT_TRUE(b->FTPDirectoryListing()->Items.empty());
    // Sorted because the order of the callbacks is not part of what is tested.
    host.Late.sort();
    // p2.html is absent: page.html is only marked for analysis here, and its own links are not yet
    // read. The https link is absent as well.
    EXPECT_EQ(host.Late, (QStringList{QStringLiteral("127.0.0.2:1/x.html other"), QStringLiteral("data.bin"),
                                      QStringLiteral("img/"), QStringLiteral("img/logo.png"),
                                      QStringLiteral("missing.txt"), QStringLiteral("page.html html"),
                                      QString::fromUtf8("page.php\u00BFid=1 html"), QStringLiteral("sub/")}));
    // "../outside.html" seen from /site/ is /outside.html, which lies above the base folder. It is
    // dropped, and the log names the resolved URL.
    EXPECT_TRUE(runLog.join(u'\n').contains(QStringLiteral("Ignoring link: http://127.0.0.1:") +
                                            QString::number(Fake().Port) + QStringLiteral("/outside.html")))
        << runLog.join(u'\n').toStdString();
    EXPECT_EQ(host.Saved, QStringList{QStringLiteral("$index.html")}); // the folder's page, kept locally
}

// Checks the conversions between URLs, local relative paths and the internal paths of foreign
// hosts.
TEST_F(FakeHttp, LocalPathsAndUrls) {
    auto b = Connect();
    const QByteArray site = b->SiteRoot();
    struct TCase {
        QByteArray Url;
        QString Relative;
    };
    // An empty Relative means that the URL must not get a local path. The base has to match up to
    // a slash, so /siteX is not below /site. An encoded "%2F..%2F" would climb out of the folder
    // once decoded. In a query, "?" and "/" become U+00BF and U+00B4, since a slash would
    // otherwise make a subfolder.
    for (const TCase& c : {TCase{site + "/site/a/b.html", QStringLiteral("a/b.html")},
                           TCase{site + "/site/a/", QStringLiteral("a/$index.html")},
                           TCase{site + "/site/p.php?id=1/2", QString::fromUtf8("p.php\u00BFid=1\u00B42")},
                           TCase{site + "/other/x.html", QString()}, TCase{site + "/siteX/a", QString()},
                           TCase{site + "/site/a%2F..%2F..%2Fetc", QString()},
                           TCase{"http://other.test/x/y", QStringLiteral("other.test/x/y")},
                           TCase{"http://other.test/../../x", QString()}}) {
        SCOPED_TRACE(c.Url.toStdString());
        EXPECT_EQ(b->LocalRelativePath(c.Url), c.Relative);
    }
    // After the question mark the text is sent as it stands, blank included; in the path part, as
    // the next check shows, a blank becomes %20.
    EXPECT_EQ(b->BuildURL(QString::fromUtf8("page.php\u00BFid=1 2"), false, false),
              site + "/site/page.php?id=1 2");
    EXPECT_EQ(b->BuildURL(QStringLiteral("a b.html"), false, false), site + "/site/a%20b.html");
    // A foreign host is written as "/../Host/...". The scheme is recognised in any case, and the
    // host keeps its spelling.
    EXPECT_EQ(b->RelativePath("HTTP://Host/p"), QByteArray("/../Host/p"));
    b->CurrentFolder = QStringLiteral("/../H/a");
    // While the current folder is on host H, a link starting with a slash belongs to H and not to
    // the connected site.
    EXPECT_EQ(b->ResolveLink("/y.html"), QByteArray("/../H/y.html"));
    EXPECT_EQ(UrlHtmlUtils::NormalizeUrlPath(b->BuildURL(QStringLiteral("/../H/y.html"), false, true)),
              QByteArray("http://H/y.html"));
}

// The first press of Cancel gives up one step and changes the caption; the second sets Skip for
// all that follows.
TEST_F(FakeHttp, CancelSkipsThenSkipsTheRest) {
    auto b = Connect();
    // A reference into the back-end, so setting the flag acts like the button, and later reads see
    // what the listing made of it.
    auto& progress = b->ListProgress();
    progress.CancelPressed = true;
    list(*b);
    EXPECT_EQ(progress.Text(TListProgressState::TText::CancelCaption), QStringLiteral("Rest überspringen"));
    EXPECT_FALSE(progress.Skip);
    // The press must be used up. Left set, it would count as the second press at the next listing.
    EXPECT_FALSE(progress.CancelPressed);
    progress.CancelPressed = true;
    list(*b);
    EXPECT_TRUE(progress.Skip);
    // Skipping: the folder's own page is still read, linked pages are not.
    Fake().Control("{\"pages\": {\"/site/\": " + page(SitePage) + "}}");
    // Earlier listings may have read page.html already, so only the difference counts.
    const int before = count("GET", "/site/page.html");
    const auto entries = list(*b);
    EXPECT_TRUE(entries.count(QStringLiteral("page.html")));
    EXPECT_EQ(count("GET", "/site/page.html"), before);
}

TEST_F(FakeHttp, BrokenConnectionsAreRetried) {
    auto b = Connect();
    Fake().Control(R"({"resets": {"/site/data.bin": 2}})");
    EXPECT_EQ(webtest::GetBytes(*b, QStringLiteral("data.bin")), QByteArray("0123456789"));
    // Two broken attempts and the one that succeeds.
    EXPECT_EQ(count("GET", "/site/data.bin"), 3);
    std::int64_t size = 0;
    TDateTime date = 0;
    Fake().Control(R"({"resets": {"/site/data.bin": 1}})");
    // A query for size and date survives a broken connection like a download does.
    EXPECT_TRUE(b->QueryFileInfo(QStringLiteral("data.bin"), size, date, false));
    EXPECT_EQ(size, 10);
    // A file that does not exist is reported by the return value, not by an exception.
    EXPECT_FALSE(b->QueryFileInfo(QStringLiteral("nothing.bin"), size, date, false));
}

} // namespace
