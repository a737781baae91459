// Profiles whose left side is a web site, run through the engine: an nginx
// index tree copied into an empty folder, and scripted pages whose links
// name folders and files the scan had already passed (late entries), with
// the pages kept as local copies and read from them on the next run.
#include "tests/remote/FreshStore.h"
#include "tests/remote/web/WebServers.h"
#include "tests/support/RemoteProfileFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QString TreeFile(int I) {
    return QStringLiteral("d%1/f%2.txt").arg(I % 5).arg(I);
}
QByteArray TreeData(int I) {
    return "file " + QByteArray::number(I) + '\n' + QByteArray(I * 37, char('a' + I % 26));
}

webtest::TNginx& Nginx() {
    static webtest::TNginx server;
    static const bool started = [] {
        testsupport::UseFreshKeyStore();
        if (!server.Start()) return false;
        bool ok = true;
        for (int i = 0; i < 100; ++i)
            ok = ok && webtest::WriteFile(server.Data + QStringLiteral("/tree/") + TreeFile(i), TreeData(i));
        if (!ok) server.Error = QStringLiteral("cannot seed the tree");
        return ok;
    }();
    if (!started) ADD_FAILURE() << server.Error.toStdString();
    return server;
}

webtest::TFakeWeb& Fake() {
    static const bool fresh = [] {
        testsupport::UseFreshKeyStore();
        return true;
    }();
    (void)fresh;
    return webtest::TheFake();
}

class HttpProfile : public testsupport::RemoteProfileFixture {
protected:
    void UseSiteOnTheLeft(const QString& Url) {
        CopyPhase = true;
        Profile().LeftPath = Url;
        Profile().LeftProtocol = TInternetProtocolSettings();
        Profile().LeftProtocol.Protocol = 7;
    }
    QByteArray ReadRight(const QString& Path) const {
        QFile f(Right() + u'/' + Path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST_F(HttpProfile, CopiesAnIndexTreeIntoAnEmptyFolder) {
    const int port = Nginx().Port;
    UseSiteOnTheLeft(QStringLiteral("http://127.0.0.1:%1/exact/tree").arg(port));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(ResultText(), QByteArray("100 kopiert")) << RunLogText().toStdString();
    const auto files = FilesBelow(Right(), false);
    int copied = 0;
    for (const auto& [path, data] : files) {
        if (path.endsWith(QLatin1String("$index.html"))) continue; // the kept index pages
        ++copied;
    }
    EXPECT_EQ(copied, 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(ReadRight(TreeFile(i)), TreeData(i)) << i;

    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    ExpectNothingToDo();
}

QByteArray page(const QByteArray& Body, const char* Type = "text/html") {
    QByteArray escaped = Body;
    escaped.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return "{\"body\": \"" + escaped + "\", \"type\": \"" + Type +
           "\", \"headers\": {\"Last-Modified\": \"Thu, 04 Mar 2010 05:06:07 GMT\"}}";
}

int gets(const QByteArray& Path) {
    int n = 0;
    for (const QJsonValue& v : QJsonDocument::fromJson(Fake().LogJson()).array()) {
        const QJsonObject o = v.toObject();
        n += o.value(QStringLiteral("method")).toString() == QLatin1String("GET") &&
             o.value(QStringLiteral("path")).toString().toLatin1() == Path;
    }
    return n;
}

TEST_F(HttpProfile, LinksToPassedFoldersJoinTheListLate) {
    ASSERT_GT(Fake().Port, 0) << Fake().Error.toStdString();
    Fake().Reset();
    // The subfolder's page links back into the top folder (already merged)
    // and to a folder no page of the top names; that folder's page is read
    // after the scan.
    Fake().Control(R"({"dav": false, "pages": {)"
                   "\"/site/\": " + page(R"(<a href="sub/">s</a> <a href="a.txt">a</a>)") +
                   ", \"/site/a.txt\": " + page("A", "text/plain") +
                   ", \"/site/sub/\": " +
                   page(R"(<a href="b.txt">b</a> <a href="../late.txt">l</a> <a href="../more/">m</a>
                           <a href="../../outside.txt">o</a>)") +
                   ", \"/site/sub/b.txt\": " + page("B", "text/plain") +
                   ", \"/site/late.txt\": " + page("LATE", "text/plain") +
                   ", \"/site/more/\": " + page(R"(<a href="c.txt">c</a>)") +
                   ", \"/site/more/c.txt\": " + page("C", "text/plain") + "}}");
    UseSiteOnTheLeft(QStringLiteral("http://127.0.0.1:%1/site").arg(Fake().Port));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(ResultText(), QByteArray("4 kopiert")) << RunLogText().toStdString();
    EXPECT_EQ(ReadRight(QStringLiteral("a.txt")), QByteArray("A"));
    EXPECT_EQ(ReadRight(QStringLiteral("sub/b.txt")), QByteArray("B"));
    EXPECT_EQ(ReadRight(QStringLiteral("late.txt")), QByteArray("LATE"));
    EXPECT_EQ(ReadRight(QStringLiteral("more/c.txt")), QByteArray("C"));
    EXPECT_FALSE(QFile::exists(Root() + QStringLiteral("/outside.txt")));
    EXPECT_TRUE(RunLogText().contains("Late adding  : late.txt (new=True")) << RunLogText().toStdString();
    // The walked pages are kept beside the files.
    EXPECT_TRUE(ReadRight(QStringLiteral("sub/$index.html")).contains("../late.txt"));

    // The second run reads the unchanged subfolder page from its local
    // copy, and finds what it copied in place.
    const int before = gets("/site/sub/");
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    ExpectNothingToDo();
    EXPECT_EQ(gets("/site/sub/"), before);
}

} // namespace

namespace {

// An exact mirror of a site deletes a local file only when the site lacks
// it: the walk lists what pages link to, not what the site holds.
TEST_F(HttpProfile, LocalOnlyFilesOfAMirrorAreCheckedOnTheSite) {
    ASSERT_GT(Fake().Port, 0) << Fake().Error.toStdString();
    struct TCase {
        bool AssumeLocalFilesExist, HiddenKept, GoneKept;
    };
    for (const TCase& c : {TCase{true, true, true}, TCase{false, true, false}}) {
        SCOPED_TRACE(c.AssumeLocalFilesExist);
        Fake().Reset();
        Fake().Control(R"({"dav": false, "pages": {)"
                       "\"/site/\": " + page(R"(<a href="a.txt">a</a>)") +
                       ", \"/site/a.txt\": " + page("A", "text/plain") +
                       ", \"/site/hidden.txt\": " + page("H", "text/plain") + "}}");
        UseSiteOnTheLeft(QStringLiteral("http://127.0.0.1:%1/site").arg(Fake().Port));
        Profile().ExactMirror = true;
        Profile().MayDeleteFiles = true;
        Profile().HtmlAssumeLocalFilesExist = c.AssumeLocalFilesExist;
        Write(sdRight, QStringLiteral("hidden.txt"), "H");
        Write(sdRight, QStringLiteral("gone.txt"), "G");
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_EQ(ReadRight(QStringLiteral("a.txt")), QByteArray("A"));
        EXPECT_EQ(QFile::exists(Right() + QStringLiteral("/hidden.txt")), c.HiddenKept)
            << RunLogText().toStdString();
        EXPECT_EQ(QFile::exists(Right() + QStringLiteral("/gone.txt")), c.GoneKept) << RunLogText().toStdString();
    }
}

} // namespace
