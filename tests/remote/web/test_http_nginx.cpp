// The HTTP source against nginx autoindex pages (exact and rounded sizes),
// a tree of 100 files copied into an empty folder, refusals, HTTPS and an
// HTTP proxy (tinyproxy, with CONNECT for HTTPS).
#include "base/KrutilsDates.h"
#include "base/KrutilsSettings.h"
#include "platform/Fs.h"
#include "remote/TlsTrust.h"
#include "tests/remote/FreshStore.h"
#include "tests/remote/web/WebBackEnds.h"
#include "tests/remote/web/WebServers.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

namespace {

using P = TInternetProtocolSettings;

// Spreads the files over five folders of twenty: file 7 is tree/d2/f7.txt.
QString TreeFile(int I) {
    return QStringLiteral("tree/d%1/f%2.txt").arg(I % 5).arg(I);
}
// The number in the first line and the I * 37 letters after it give every file its own content and
// length: file 0 is only its first line, file 27 goes on with 999 times 'b'. A mixed-up download
// cannot pass unnoticed.
QByteArray TreeData(int I) {
    return "file " + QByteArray::number(I) + '\n' + QByteArray(I * 37, char('a' + I % 26));
}

// Starts and fills the server at the first call and keeps it for the whole process. The outcome is
// remembered, so after a failed start each call adds a failure with the server's error.
webtest::TNginx& Nginx() {
    static webtest::TNginx server;
    static const bool started = [] {
        testsupport::UseFreshKeyStore();
        if (!server.Start()) return false;
        QString error;
        const QString d = server.Data;
        // The sizes are chosen for the listings: 100000 bytes gets rounded on a page with short
        // sizes, and the second name needs escaping in the page as well as in the URL.
        bool ok = webtest::WriteFile(d + QStringLiteral("/up.bin"), QByteArray(100000, 'u')) &&
                  webtest::WriteFile(d + QStringLiteral("/a file & \u00FC.txt"), "hi\n") &&
                  webtest::WriteFile(d + QStringLiteral("/sub/inner.txt"), "inner");
        for (int i = 0; i < 100; ++i)
            ok = ok && webtest::WriteFile(d + u'/' + TreeFile(i), TreeData(i));
        // Has to follow the writing of up.bin, which would set the time to now again.
        ok = ok && webtest::Run(QStringLiteral("touch"),
                                {QStringLiteral("-d"), QStringLiteral("2020-01-02 03:04:05 UTC"),
                                 d + QStringLiteral("/up.bin")},
                                error);
        if (!ok) server.Error = QStringLiteral("cannot seed the files ") + error;
        return ok;
    }();
    if (!started) ADD_FAILURE() << server.Error.toStdString();
    return server;
}

std::unique_ptr<TdmCIShttp> Http(const QString& Path, P Settings = {}, int Port = 0,
                                 const QString& Scheme = QStringLiteral("http://")) {
    auto b = webtest::Connect<TdmCIShttp>(
        Scheme, QStringLiteral("127.0.0.1:") + QString::number(Port ? Port : Nginx().Port), Path, Settings);
    b->CurrentFolder = Path;
    return b;
}

// Changes to Folder first and lists it. Exceptions pass through, which the refusal tests rely on,
// and the back-end stays in Folder for later relative names.
std::map<QString, TRemoteListItem> list(TdmCIShttp& B, const QString& Folder) {
    B.FTPChangeDirectory(Folder);
    B.FTPListDirectory(QString(), true, true);
    std::map<QString, TRemoteListItem> r;
    for (const TRemoteListItem& i : B.FTPDirectoryListing()->Items)
        r[i.FileName] = i;
    return r;
}

int countLines(const QList<QByteArray>& Lines, const QByteArray& Text) {
    int n = 0;
    // Counts lines, not occurrences; contains() adds 0 or 1.
    for (const QByteArray& l : Lines)
        n += l.contains(Text);
    return n;
}

// 2020-01-02 03:04 UTC as a local date-time
TDateTime upBinListed() {
    // An index page shows minutes only, so the five seconds given to touch are lost: 1577934240 is
    // 03:04:00. A file time counts units of 100 ns, hence the factor 10000000.
    return Krutils::FileTimeToLocalDateTime(platform::kUnixEpochAsFileTime +
                                            FileTime64(1577934240) * 10000000);
}

TEST(NginxIndex, ColumnsFillSizeAndDate) {
    auto b = Http(QStringLiteral("/exact"));
    // Moves past what earlier tests logged, so that Since() returns the requests of this listing.
    Nginx().Log.Skip();
    const auto entries = list(*b, QStringLiteral("/exact"));
    ASSERT_TRUE(entries.count(QStringLiteral("up.bin")));
    EXPECT_EQ(entries.at(QStringLiteral("up.bin")).Size, 100000);
    // 1e-6 of a day is less than a tenth of a second, so the seconds must really be zero.
    EXPECT_NEAR(entries.at(QStringLiteral("up.bin")).ModifiedDate, upBinListed(), 1e-6);
    EXPECT_EQ(entries.at(QStringLiteral("sub")).ItemType, ItemFolder);
    EXPECT_EQ(entries.at(QStringLiteral("tree")).ItemType, ItemFolder);
    ASSERT_TRUE(entries.count(QString::fromUtf8("a file & \u00FC.txt")));
    EXPECT_EQ(entries.at(QString::fromUtf8("a file & \u00FC.txt")).Size, 3);
    // up.bin, the file with the umlaut, sub and tree.
    EXPECT_EQ(entries.size(), 4u); // and no "../"
    // Sizes and dates came from the page: no HEAD for the files.
    const auto lines = Nginx().Log.Since();
    EXPECT_EQ(countLines(lines, "HEAD /exact/up.bin"), 0) << lines.join('\n').toStdString();
}

TEST(NginxIndex, RoundedSizesAskTheServerWhenPreciseDataIsWanted) {
    for (const bool precise : {true, false}) {
        SCOPED_TRACE(precise);
        auto b = Http(QStringLiteral("/approx"));
        b->Options.PreciseData = precise;
        Nginx().Log.Skip();
        const auto entries = list(*b, QStringLiteral("/approx"));
        ASSERT_TRUE(entries.count(QStringLiteral("up.bin")));
        // The page says 98K for 100000 bytes, as 100000 / 1024 is 97.7. Without precise data the
        // size is therefore 98 * 1024 = 100352, and only a HEAD brings back the exact value.
        EXPECT_EQ(entries.at(QStringLiteral("up.bin")).Size, precise ? 100000 : 98 * 1024);
        // The blank after the name ends the path in the log line, so a longer name cannot match.
        EXPECT_EQ(countLines(Nginx().Log.Since(), "HEAD /approx/up.bin "), precise ? 1 : 0);
    }
}

TEST(NginxIndex, TreeOfHundredFilesIntoAnEmptyFolder) {
    // What a run from an HTTP left side into an empty right folder does
    // through the back-end: walk the index pages, fetch every file.
    auto b = Http(QStringLiteral("/exact/tree"));
    const QString target = testsupport::testHome() + QStringLiteral("/copy");
    int copied = 0;
    // Folders still to be listed, as full server paths. Taking from the back and pushing
    // subfolders avoids recursion.
    std::vector<QString> folders{QStringLiteral("/exact/tree")};
    while (!folders.empty()) {
        const QString folder = folders.back();
        folders.pop_back();
        for (const auto& [name, item] : list(*b, folder)) {
            if (item.ItemType == ItemFolder) {
                folders.push_back(folder + u'/' + name);
                continue;
            }
            // Cuts off "/exact/", so folder /exact/tree/d2 and name f7.txt give tree/d2/f7.txt,
            // the same path TreeFile(7) gives.
            const QString rel = folder.mid(QStringLiteral("/exact/").size()) + u'/' + name;
            platform::forceDirectories(target + u'/' + rel.left(rel.lastIndexOf(u'/')));
            // The plain name is enough, because list() left the back-end in this folder and it
            // changes only with the next round of the outer loop.
            b->FTPGetFile(name, target + u'/' + rel, true, false);
            ++copied;
        }
    }
    // The count catches entries that are no files of the tree, which the comparison below would
    // not see.
    EXPECT_EQ(copied, 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(webtest::ReadLocal(target + u'/' + TreeFile(i)), TreeData(i)) << i;
}

TEST(NginxIndex, RefusalsAndAuthentication) {
    auto b = Http(QStringLiteral("/"));
    EXPECT_TRUE(list(*b, QStringLiteral("/nothere")).empty());
    // A refused folder must throw, while the missing one above lists as empty.
    EXPECT_THROW(list(*b, QStringLiteral("/forbidden")), EKrFTPAccessDenied);
    try {
        list(*b, QStringLiteral("/broken"));
        FAIL() << "listed";
    } catch (const std::exception& e) {
        // The server's status stays readable from the exception.
        EXPECT_EQ(HttpClient::StatusOf(e), 503);
    }
    // Empty user and password replace the defaults of Connect. The same folder opens below when
    // those defaults are used.
    auto anonymous = webtest::Connect<TdmCIShttp>(
        QStringLiteral("http://"), QStringLiteral("127.0.0.1:") + QString::number(Nginx().Port),
        QStringLiteral("/private"), P{}, QString(), QString());
    EXPECT_THROW(list(*anonymous, QStringLiteral("/private")), EKrFTPAccessDenied);
    auto authorised = webtest::Connect<TdmCIShttp>(
        QStringLiteral("http://"), QStringLiteral("127.0.0.1:") + QString::number(Nginx().Port),
        QStringLiteral("/private"));
    EXPECT_TRUE(list(*authorised, QStringLiteral("/private")).count(QStringLiteral("up.bin")));
}

TEST(NginxIndex, HttpsAndProxy) {
    // Runs before TrustTestCa, because the first call of Nginx() changes to the fresh store and
    // the trust must be set there.
    ASSERT_GT(Nginx().Port, 0); // (starts from a fresh key store)
    QString error;
    ASSERT_TRUE(webtest::TrustTestCa(error)) << error.toStdString();
    auto tls = Http(QStringLiteral("/exact"), {}, Nginx().TlsPort, QStringLiteral("https://"));
    EXPECT_TRUE(list(*tls, QStringLiteral("/exact")).count(QStringLiteral("up.bin")));

    static webtest::TTinyproxy proxy;
    // A proxy that is already running is used again, so repeating the test in one process does not
    // start a second one.
    ASSERT_TRUE(proxy.Port > 0 || proxy.Start()) << proxy.Error.toStdString();
    P s;
    s.ProxyType = 2;
    s.ProxyHost = "127.0.0.1";
    s.ProxyPort = proxy.Port;
    // Without the proxy's credentials: 407, refused access.
    auto refused = Http(QStringLiteral("/exact"), s);
    EXPECT_THROW(list(*refused, QStringLiteral("/exact")), EKrFTPAccessDenied);
    // Http takes the settings by value, so the change reaches only connections made from here on.
    s.ProxyUser = "puser";
    s.ProxyPassword = "ppass";
    Nginx().Log.Skip();
    auto proxied = Http(QStringLiteral("/exact"), s);
    EXPECT_TRUE(list(*proxied, QStringLiteral("/exact")).count(QStringLiteral("up.bin")));
    // The request shows up in nginx's own log, so the listing came from the server behind the
    // proxy.
    EXPECT_GE(countLines(Nginx().Log.Since(), "GET /exact/ "), 1);
    // HTTPS through CONNECT.
    auto tunnel = Http(QStringLiteral("/exact"), s, Nginx().TlsPort, QStringLiteral("https://"));
    EXPECT_EQ(webtest::GetBytes(*tunnel, QStringLiteral("sub/inner.txt")), QByteArray("inner"));
    s.ProxyPassword = "wrong";
    auto wrongTunnel = Http(QStringLiteral("/exact"), s, Nginx().TlsPort, QStringLiteral("https://"));
    // Here the proxy already refuses the CONNECT, before any TLS with nginx. The caller must get
    // the same exception as for a refused plain request.
    EXPECT_THROW(webtest::GetBytes(*wrongTunnel, QStringLiteral("sub/inner.txt")), EKrFTPAccessDenied);
    // Takes back the trust set above, so that later tests do not inherit it.
    Krutils::DeleteSetting(TlsTrust::TrustedCAFileKey, "Main");
}

} // namespace
