// The WebDAV back-end against apache2 with mod_dav: the conformance table
// (the server keeps its own modification times), listings, the known
// folders, refused time setting, redirects, authentication, HTTPS under the
// trust rule, and a tree of 200 files.
#include "base/KrutilsSettings.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/ProtocolLog.h"
#include "remote/TlsTrust.h"
#include "remote/webdav/WebDavXml.h"
#include "tests/remote/FreshStore.h"
#include "tests/remote/web/WebBackEnds.h"
#include "tests/remote/web/WebServers.h"
#include "tests/support/RemoteConformance.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <functional>

namespace {

using webtest::Connect;
using P = TInternetProtocolSettings;

// Started at the first call and shared by all tests in this process. A failed start is remembered
// and reported again at each call.
webtest::TApache& Apache() {
    static webtest::TApache server;
    static const bool started = [] {
        testsupport::UseFreshKeyStore();
        return server.Start();
    }();
    if (!started) ADD_FAILURE() << server.Error.toStdString();
    return server;
}

QString hostPort(int Port) {
    return QStringLiteral("127.0.0.1:") + QString::number(Port);
}

// Each call makes a back-end of its own, with its own login state and known folders. It does not
// change to a folder, so the caller has to.
std::unique_ptr<TdmCISWebDAV> Dav(P Settings = {}) {
    return Connect<TdmCISWebDAV>(QStringLiteral("http://"), hostPort(Apache().Port), QStringLiteral("/dav"),
                                 Settings);
}

// Lines of the access log that hold Text.
int countLines(const QList<QByteArray>& Lines, const QByteArray& Text) {
    int n = 0;
    for (const QByteArray& l : Lines)
        n += l.contains(Text) ? 1 : 0;
    return n;
}

// Describes apache for the shared conformance tests. The factory is a lambda, so the server starts
// when a test asks for a back-end and not when the tests are registered.
conformance::TTarget apacheTarget() {
    conformance::TTarget t{"apache",
                           [] {
                               // Writing the file on disk creates the conformance folder before
                               // the back-end looks for it.
                               webtest::WriteFile(Apache().DavData + QStringLiteral("/conformance/.keep"),
                                                  "");
                               QString error;
                               // The test process wrote the files, but apache runs as www-data and
                               // must be able to change them.
                               webtest::GiveTo(Apache().DavData, QStringLiteral("www-data"), error);
                               return std::unique_ptr<TdmSyncFTP_Base>(Dav());
                           },
                           QStringLiteral("/dav/conformance")};
    // apache refuses to set getlastmodified, as RefusedPropPatchIsNotRepeated shows, so the table
    // must not expect an uploaded file to keep its time.
    t.ServerSetsTimes = false;
    return t;
}

class ApacheDav : public ::testing::Test {
protected:
    // Gives each test a folder named after it, so that tests sharing the server do not see each
    // other's files. Afterwards B stands in that folder.
    void SetUp() override {
        ASSERT_GT(Apache().Port, 0);
        B = Dav();
        Folder = QStringLiteral("/dav/") +
                 QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        B->FTPChangeDirectory(QStringLiteral("/dav"));
        B->CurrentFolder = QStringLiteral("/dav");
        // Names are relative to the current folder, so the five characters of "/dav/" are cut off.
        B->FTPMakeDirectory(Folder.mid(5));
        B->FTPChangeDirectory(Folder);
        // Drops the requests of this set-up from the log; the tests count only their own.
        Apache().Log.Skip();
    }
    std::unique_ptr<TdmCISWebDAV> B;
    QString Folder;
};

TEST_F(ApacheDav, ListsEntriesWithoutTheFolderItself) {
    webtest::PutBytes(*B, QStringLiteral("a.txt"), "12345");
    B->FTPMakeDirectory(QStringLiteral("sub"));
    const auto entries = webtest::ListFolder(*B, Folder);
    // A listing answer also describes the folder itself. A third entry here would be that one, and
    // a sync would descend into it without end.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at(QStringLiteral("a.txt")).ItemType, ItemFile);
    EXPECT_EQ(entries.at(QStringLiteral("a.txt")).Size, 5);
    EXPECT_GT(entries.at(QStringLiteral("a.txt")).ModifiedDate, 40000.0);
    EXPECT_EQ(entries.at(QStringLiteral("sub")).ItemType, ItemFolder);
    // apache sends HTTP dates: time setting would use them.
    EXPECT_TRUE(B->HttpDatesListed());
}

// The reader gets the answer as the network delivers it, so a cut may fall inside a tag, an entity
// or a character. Each way of cutting must give the same resources.
TEST_F(ApacheDav, ListingAnswerReadsTheSameInAnyPieces) {
    // apache's own answer (several namespaces, dead and live properties,
    // names of several bytes a character), read whole and in pieces.
    const QStringList files = {QStringLiteral("a.txt"), QStringLiteral("s\u00FC \u20AC\U0001F600.txt"),
                               QStringLiteral("long%1.bin").arg(QString(200, u'x'))};
    for (const QString& name : files)
        webtest::PutBytes(*B, name, name.toUtf8());
    B->FTPMakeDirectory(QStringLiteral("sub"));
    // A client of its own fetches the raw answer, which the back-end does not hand out.
    THttpClient client;
    client.Configure(HttpClient::ConfigFor(P{}, QStringLiteral("tuser"), QStringLiteral("tpass"), 20000,
                                           "test", "WEBDAV"));
    THttpRequest q;
    q.Method = "PROPFIND";
    q.Url = B->FullURL(QString(), true);
    // Depth 1 asks for the folder and its direct children, which makes the five resources expected
    // below.
    q.Headers = {"Depth: 1", "Content-Type: application/xml; charset=utf-8"};
    q.Bytes = WebDavXml::PropfindAllBody();
    q.HasBody = true;
    const QByteArray answer = client.Perform(q).Body;
    ASSERT_TRUE(answer.contains("multistatus")) << answer.toStdString();

    // Parses the answer in pieces of the given length and turns each resource into one line with
    // its path and all properties. Comparing the lines thus compares namespaces, names and values
    // too.
    const auto read = [&answer](qsizetype Piece) {
        QStringList got;
        WebDavXml::TMultistatusReader reader([&got](WebDavXml::TResource&& Res) {
            QString d = QString::fromUtf8(Res.Href);
            for (const WebDavXml::TProperty& p : Res.Properties)
                d += u' ' + p.Namespace + u' ' + p.QualifiedName + u'=' + p.Value;
            got << d;
        });
        bool ok = true;
        // Stops at the first piece the reader rejects. The last piece may be shorter, as mid()
        // ends with the data.
        for (qsizetype at = 0; ok && at < answer.size(); at += Piece)
            ok = reader.Feed(answer.mid(at, Piece));
        // Finish() comes after the last piece and tells whether the document was complete; after a
        // failed Feed it is not called.
        EXPECT_TRUE(ok && reader.Finish()) << reader.Error().toStdString();
        return got;
    };
    const QStringList whole = read(answer.size());
    ASSERT_EQ(whole.size(), 5) << whole.join(u'\n').toStdString(); // the folder and its four entries
    // Pieces of one to three bytes cut through every character of four bytes. The odd lengths move
    // the cuts along the text instead of repeating them at round positions.
    for (const qsizetype piece : {1, 2, 3, 7, 100, 1021, 4096})
        EXPECT_EQ(read(piece), whole) << "in pieces of " << piece;

    // The back-end's listing, read as it arrived.
    const auto entries = webtest::ListFolder(*B, Folder);
    QStringList names;
    for (const auto& [name, item] : entries) {
        names << name;
        EXPECT_EQ(item.ItemType, name == QLatin1String("sub") ? ItemFolder : ItemFile);
        if (item.ItemType == ItemFile) {
            // The files were filled with their names, so a name damaged on the way would also show
            // up as a wrong size.
            EXPECT_EQ(item.Size, name.toUtf8().size());
        }
    }
    names.sort();
    QStringList expected = {QStringLiteral("sub")};
    expected << files;
    expected.sort();
    EXPECT_EQ(names, expected);
}

// A folder that was once found is not asked for again. Folder is known since SetUp, so the single
// PROPFIND belongs to the first visit of k.
TEST_F(ApacheDav, KnownFolderSendsNoPropfind) {
    B->FTPMakeDirectory(QStringLiteral("k"));
    Apache().Log.Skip();
    B->FTPChangeDirectory(Folder + QStringLiteral("/k"));
    B->FTPChangeDirectory(Folder);
    B->FTPChangeDirectory(Folder + QStringLiteral("/k"));
    const auto lines = Apache().Log.Since();
    EXPECT_EQ(countLines(lines, "PROPFIND"), 1) << lines.join('\n').toStdString();
    // Only folders that were found are known; any other path still goes to the server and fails
    // there.
    EXPECT_THROW(B->FTPChangeDirectory(Folder + QStringLiteral("/missing")), EKrFTPError);
}

// A server that refuses to set times would refuse for every file, so after the first refusal the
// back-end stops asking.
TEST_F(ApacheDav, RefusedPropPatchIsNotRepeated) {
    webtest::PutBytes(*B, QStringLiteral("t.txt"), "time");
    webtest::ListFolder(*B, Folder);
    // 1267679167 is 4 March 2010, 05:06:07 UTC, turned into units of 100 ns since the file time
    // epoch.
    const FileTime64 when = platform::kUnixEpochAsFileTime + FileTime64(1267679167) * 10000000;
    Apache().Log.Skip();
    // getlastmodified is protected: 207 with 409 inside.
    EXPECT_FALSE(B->FTPSetFileTime(QStringLiteral("t.txt"), &when));
    EXPECT_TRUE(B->PropPatchRefused());
    EXPECT_FALSE(B->FTPSetFileTime(QStringLiteral("t.txt"), &when));
    // The second call returned false as well, but without a request.
    EXPECT_EQ(countLines(Apache().Log.Since(), "PROPPATCH"), 1);
}

// WebDAV's DELETE removes a folder with all its content, so the back-end itself has to see that
// the folder is empty before it sends one.
TEST_F(ApacheDav, NonEmptyFolderIsNotRemoved) {
    B->FTPMakeDirectory(QStringLiteral("full"));
    webtest::PutBytes(*B, QStringLiteral("full/x.txt"), "x");
    try {
        B->FTPRemoveDirectory(QStringLiteral("full"));
        FAIL() << "removed";
    } catch (const EKrFTPFolderNotEmpty& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ordner ist nicht leer"));
    }
    // The check for content must not leave the back-end in another folder, or the relative names
    // that follow would go wrong.
    EXPECT_EQ(B->FTPCurrentDirectory(), Folder);
    B->FTPDeleteFile(QStringLiteral("full/x.txt"));
    // Works now, because the line before removed the only file.
    B->FTPRemoveDirectory(QStringLiteral("full"));
    EXPECT_FALSE(webtest::ListFolder(*B, Folder).count(QStringLiteral("full")));
    // A removed folder is no longer taken as known.
    EXPECT_THROW(B->FTPChangeDirectory(Folder + QStringLiteral("/full")), EKrFTPError);
}

// Following a redirection could carry changes to another place than the profile names, so it ends
// in an exception of its own type.
TEST_F(ApacheDav, RedirectionIsRefusedAfterOneRequest) {
    Apache().Log.Skip();
    try {
        B->FTPChangeDirectory(QStringLiteral("/moved/x"));
        FAIL() << "followed";
    } catch (const EKrFTPNoRedirection& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Redirection not supported."));
    }
    const auto lines = Apache().Log.Since();
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    // The path is sent with a closing slash because it is asked for as a folder. The status at the
    // end of the line shows that the refusal answers apache's 301.
    EXPECT_TRUE(lines[0].startsWith("PROPFIND /moved/x/ ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" 301"));
}

TEST_F(ApacheDav, MissingFileIsRequestedOnce) {
    try {
        webtest::GetBytes(*B, QStringLiteral("missing.bin"));
        FAIL() << "read";
    } catch (const std::exception& e) {
        EXPECT_EQ(RemoteErrors::Classify(e), RemoteErrors::TRemoteErrorClass::NotFound)
            << RemoteErrors::MessageOf(e).toStdString();
    }
    // Asking again would not bring the file back, so a missing file must not be retried as a
    // broken connection is.
    EXPECT_EQ(countLines(Apache().Log.Since(), "GET "), 1);
}

// With a bare "?" the first upload would go to "a" with a query, and the second would overwrite
// it. Writing both files and reading both back shows that they are separate.
TEST_F(ApacheDav, ReservedCharactersAreEncodedInNames) {
    webtest::PutBytes(*B, QStringLiteral("a?b"), "query-like");
    webtest::PutBytes(*B, QStringLiteral("a"), "plain");
    const auto lines = Apache().Log.Since();
    // The blank ends the path in the log line, so the name must be exactly a%3Fb.
    EXPECT_EQ(countLines(lines, "PUT " + Folder.toUtf8() + "/a%3Fb "), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(webtest::GetBytes(*B, QStringLiteral("a?b")), QByteArray("query-like"));
    EXPECT_EQ(webtest::GetBytes(*B, QStringLiteral("a")), QByteArray("plain"));
    const auto entries = webtest::ListFolder(*B, Folder);
    EXPECT_TRUE(entries.count(QStringLiteral("a?b")));
}

TEST_F(ApacheDav, AuthenticationBasicAndDetected) {
    // Written on disk, since /digest is served from a folder other than the one B uploads to.
    webtest::WriteFile(Apache().Dir + QStringLiteral("/digest/d.txt"), "digest");
    QString error;
    ASSERT_TRUE(webtest::GiveTo(Apache().Dir + QStringLiteral("/digest"), QStringLiteral("www-data"), error));
    // Automatic detection finds Digest.
    auto detected =
        Connect<TdmCISWebDAV>(QStringLiteral("http://"), hostPort(Apache().Port), QStringLiteral("/digest"));
    detected->FTPChangeDirectory(QStringLiteral("/digest"));
    EXPECT_EQ(webtest::GetBytes(*detected, QStringLiteral("d.txt")), QByteArray("digest"));
    // Basic only is refused there, as is a wrong password on Basic.
    P basic;
    basic.AuthOptions = P::AuthBasic;
    auto forced = Connect<TdmCISWebDAV>(QStringLiteral("http://"), hostPort(Apache().Port),
                                        QStringLiteral("/digest"), basic);
    // The field is set directly because FTPChangeDirectory would already ask the server, and its
    // refusal would arrive outside the EXPECT_THROW.
    forced->CurrentFolder = QStringLiteral("/digest");
    EXPECT_THROW(webtest::GetBytes(*forced, QStringLiteral("d.txt")), EKrFTPAccessDenied);
    auto wrong =
        Connect<TdmCISWebDAV>(QStringLiteral("http://"), hostPort(Apache().Port), QStringLiteral("/dav"),
                              basic, QStringLiteral("tuser"), QStringLiteral("nope"));
    try {
        wrong->FTPChangeDirectory(Folder);
        FAIL() << "logged in";
    } catch (const std::exception& e) {
        EXPECT_EQ(RemoteErrors::Classify(e), RemoteErrors::TRemoteErrorClass::Denied);
        // The message may reach logs and dialogs, so the password must not be part of it.
        EXPECT_FALSE(RemoteErrors::MessageOf(e).contains(QStringLiteral("nope")));
    }
}

// The log is opened before the connection is made, so that it holds every request of it, and
// closed before it is read, so that it is complete.
TEST_F(ApacheDav, ProtocolLogHidesCredentials) {
    ASSERT_TRUE(ProtocolLog::Open());
    P basic;
    // Basic sends name and password merely encoded, which makes it the login where an unmasked
    // header would give them away.
    basic.AuthOptions = P::AuthBasic;
    auto logged = Connect<TdmCISWebDAV>(QStringLiteral("http://"), hostPort(Apache().Port),
                                        QStringLiteral("/dav"), basic);
    logged->FTPChangeDirectory(Folder);
    webtest::PutBytes(*logged, QStringLiteral("logged.txt"), "body text");
    ProtocolLog::Close();
    const QByteArray log = webtest::ReadLocal(ProtocolLog::FileName());
    EXPECT_TRUE(log.contains("WEBDAV REQUEST METHOD PUT")) << log.left(2000).toStdString();
    // The header line stays with its value masked, so the log still shows that a login was sent.
    EXPECT_TRUE(log.contains("Authorization: ********"));
    // Looks for the encoded form as well, since a search for the plain password alone would miss
    // it.
    EXPECT_FALSE(log.contains(QByteArray("tuser:tpass").toBase64()));
    EXPECT_FALSE(log.contains("tpass"));
    EXPECT_FALSE(log.contains("body text"));
}

TEST_F(ApacheDav, HttpsUnderTheTrustRule) {
    const QString host = hostPort(Apache().TlsPort);
    QString error;
    ASSERT_TRUE(webtest::TrustTestCa(error)) << error.toStdString();
    auto tls = Connect<TdmCISWebDAV>(QStringLiteral("https://"), host, QStringLiteral("/dav"));
    tls->FTPChangeDirectory(Folder);
    webtest::PutBytes(*tls, QStringLiteral("secure.txt"), "over tls");
    // Read through the plain connection: both ports serve the same folder, so the upload over TLS
    // has to be there.
    EXPECT_EQ(webtest::GetBytes(*B, QStringLiteral("secure.txt")), QByteArray("over tls"));
    // Takes the trust away again for the second half. The next back-end is a new one, so no
    // connection accepted earlier can be used.
    Krutils::DeleteSetting(TlsTrust::TrustedCAFileKey, "Main");
    auto untrusted = Connect<TdmCISWebDAV>(QStringLiteral("https://"), host, QStringLiteral("/dav"));
    Apache().Log.Skip();
    EXPECT_THROW(untrusted->FTPChangeDirectory(Folder), EKrFTPError);
    // The refusal happens during the handshake, so no request, and no login with it, reached
    // apache.
    EXPECT_EQ(countLines(Apache().Log.Since(), "PROPFIND"), 0);
}

TEST_F(ApacheDav, TreeOfTwoHundredFilesRoundTrips) {
    // What a sync to a WebDAV side does through the back-end: folders made,
    // files uploaded from disk, and a second look finds every file as it
    // was sent.
    const QString local = testsupport::testHome() + QStringLiteral("/tree");
    std::map<QString, QByteArray> files;
    for (int i = 0; i < 200; ++i) {
        const QString rel = QStringLiteral("d%1/f%2.dat").arg(i % 10).arg(i);
        // The length varies from file to file: file 0 holds "0" once, file 77 holds "77" five
        // times, as 77 * 13 % 997 + 1 is 5, which makes 10 bytes.
        files[rel] = QByteArray::number(i).repeated(i * 13 % 997 + 1);
        ASSERT_TRUE(webtest::WriteFile(local + u'/' + rel, files[rel]));
    }
    // The folders come first, because a WebDAV server refuses a PUT into a folder that does not
    // exist.
    for (int d = 0; d < 10; ++d)
        B->FTPMakeDirectory(QStringLiteral("d%1").arg(d));
    for (const auto& [rel, data] : files)
        B->FTPPutFile(local + u'/' + rel, nullptr, rel, data.size(), 0);
    int seen = 0;
    for (int d = 0; d < 10; ++d) {
        const QString sub = QStringLiteral("d%1").arg(d);
        for (const auto& [name, item] : webtest::ListFolder(*B, Folder + u'/' + sub)) {
            const QString rel = sub + u'/' + name;
            // Checked before files[rel] is read, since the index operator would add an empty entry
            // for an unknown name.
            ASSERT_TRUE(files.count(rel)) << rel.toStdString();
            EXPECT_EQ(item.Size, files[rel].size());
            ++seen;
        }
    }
    // Together with the check of each name this shows that no file is missing.
    EXPECT_EQ(seen, 200);
    // The listings went through the subfolders, while the relative name below starts at the test's
    // folder.
    B->FTPChangeDirectory(Folder);
    const QString back = testsupport::testHome() + QStringLiteral("/back.dat");
    B->FTPGetFile(QStringLiteral("d7/f77.dat"), back, true, false);
    EXPECT_EQ(webtest::ReadLocal(back), files[QStringLiteral("d7/f77.dat")]);
}

// Records the progress a back-end reports; a run that may obey a speed
// limit.
class TRecordingOwner : public TBackEndOwner {
public:
    void ShowStatus(const QString&, bool) override {}
    // Bytes is the running total of the transfer, not the amount since the last call. It is
    // recorded before OnWork runs, so the call that cancels a transfer is on record too.
    void Work(bool, std::int64_t Bytes) override {
        Works.push_back(Bytes);
        if (OnWork) OnWork(Bytes);
    }
    void WorkBegin(bool, std::int64_t) override {}
    // The back-end finds the speed limit setting through this profile.
    tSyncProfileBase* Run() const override { return &Profile; }
    std::vector<std::int64_t> Works;
    // Lets a test act in the middle of a transfer; left empty, progress is only recorded.
    std::function<void(std::int64_t)> OnWork;
    // Mutable, because Run() is const but hands out a pointer through which the profile can be
    // changed.
    mutable tSyncProfileBase Profile;
};

// A large file is fetched by several requests at once and put together in place. This runs for
// Basic over plain HTTP and TLS and for detected Digest, since each connection has to log in on
// its own.
TEST_F(ApacheDav, LargeFilesComeInRangesOverEveryLogin) {
    QString error;
    ASSERT_TRUE(webtest::TrustTestCa(error)) << error.toStdString();
    // An odd size: the ranges differ in length.
    const QByteArray data = webtest::PatternedBytes((qint64(1) << 20) + 3);
    struct TCase {
        const char* Scheme;
        bool Tls;
        const char* Location; // Basic at /dav, Digest (detected) at /digest
        const char* Data;     // the folder served there
    };
    for (const TCase c : {TCase{"http://", false, "dav", "data"}, TCase{"https://", true, "dav", "data"},
                          TCase{"http://", false, "digest", "digest"}}) {
        SCOPED_TRACE(std::string(c.Scheme) + c.Location);
        // One folder seen from two sides: this is its path in the URL, served is where it lies on
        // disk.
        const QString folder = u'/' + QString::fromLatin1(c.Location) + QStringLiteral("/ranges");
        const QString served = Apache().Dir + u'/' + QString::fromLatin1(c.Data);
        ASSERT_TRUE(webtest::WriteFile(served + QStringLiteral("/ranges/big.bin"), data));
        ASSERT_TRUE(webtest::WriteFile(served + QStringLiteral("/ranges/small.bin"), data.left(200000)));
        ASSERT_TRUE(webtest::GiveTo(served, QStringLiteral("www-data"), error));
        {
            // apache takes a file changed in this second as not yet settled
            // and answers its ranges whole (If-Range).
            QFile f(served + QStringLiteral("/ranges/big.bin"));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // Setting the time needs an open file, and the block closes it before the download
            // starts. One minute back is enough for apache to honour the ranges.
            f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
        }
        auto b = Connect<TdmCISWebDAV>(QString::fromLatin1(c.Scheme),
                                       hostPort(c.Tls ? Apache().TlsPort : Apache().Port), folder);
        // Lowers the threshold to 262144 bytes, so that a file of 1 MiB is split while small.bin
        // with its 200000 bytes is not.
        b->SetRangedGetMinSize(256 * 1024);
        b->CurrentFolder = folder;
        TRecordingOwner owner;
        b->Owner = &owner;
        // What the destination held before goes, longer as it was.
        const QString local = testsupport::testHome() + QStringLiteral("/ranged.bin");
        // 3 MiB, more than the download. If the old file were not cut to the new length, its tail
        // would make the comparison fail.
        ASSERT_TRUE(webtest::WriteFile(local, QByteArray(3 << 20, 'o')));
        Apache().Log.Skip();
        b->FTPGetFile(QStringLiteral("big.bin"), local, true, false);
        EXPECT_EQ(webtest::ReadLocal(local), data);
        // The log of the TLS port is the same file.
        auto lines = Apache().Log.Since();
        // (Each new connection may first meet the login's challenge: 401.)
        EXPECT_EQ(countLines(lines, " 200"), 1) << lines.join('\n').toStdString();
        // One answer with 200 and three with 206 make up the file.
        EXPECT_EQ(countLines(lines, " 206"), 3) << lines.join('\n').toStdString();
        ASSERT_FALSE(owner.Works.empty());
        // The ranges report one common total. It ends exactly at the file's size and, as the next
        // check shows, never goes beyond it on the way.
        EXPECT_EQ(owner.Works.back(), data.size());
        EXPECT_LE(*std::max_element(owner.Works.begin(), owner.Works.end()), data.size());

        // Below the threshold, and under a speed limit, one stream.
        b->FTPGetFile(QStringLiteral("small.bin"), local, true, false);
        EXPECT_EQ(webtest::ReadLocal(local), data.left(200000));
        // Several streams at once would each have to share the limit, so the same file now has to
        // come in one.
        owner.Profile.ObeySpeedLimit = true;
        b->FTPGetFile(QStringLiteral("big.bin"), local, true, false);
        EXPECT_EQ(webtest::ReadLocal(local), data);
        lines = Apache().Log.Since();
        // Since() was read above, so these are only the two later downloads: small.bin and the
        // limited big.bin.
        EXPECT_EQ(countLines(lines, " 200"), 2) << lines.join('\n').toStdString();
        EXPECT_EQ(countLines(lines, " 206"), 0);
    }
    Krutils::DeleteSetting(TlsTrust::TrustedCAFileKey, "Main");
}

TEST_F(ApacheDav, CancelStopsEveryRange) {
    // 16 MiB, so that a good part is still to come when the first progress call cancels.
    const QByteArray data = webtest::PatternedBytes(qint64(16) << 20);
    // Cuts off "/dav" and keeps the slash, which turns the server path into the path below the
    // data folder.
    ASSERT_TRUE(webtest::WriteFile(Apache().DavData + Folder.mid(4) + QStringLiteral("/c.bin"), data));
    QString error;
    ASSERT_TRUE(webtest::GiveTo(Apache().DavData, QStringLiteral("www-data"), error));
    B->SetRangedGetMinSize(256 * 1024);
    TRecordingOwner owner;
    B->Owner = &owner;
    // The abort comes from inside the progress call, while the ranges are being received.
    owner.OnWork = [&](std::int64_t) { B->FTPAbort(); };
    const QString local = testsupport::testHome() + QStringLiteral("/cancelled.bin");
    EXPECT_THROW(B->FTPGetFile(QStringLiteral("c.bin"), local, true, false), EKrFTPCanceled);
    // Nothing of the cancelled download runs on: the next one is whole.
    owner.OnWork = nullptr;
    // The same back-end must be usable again after the abort.
    B->FTPChangeDirectory(Folder);
    B->FTPGetFile(QStringLiteral("c.bin"), local, true, false);
    // A range still writing from the cancelled run would spoil this file, as both downloads go to
    // the same path.
    EXPECT_EQ(webtest::ReadLocal(local), data);
}

// The column headings of an apache index are links to the same page with a query such as
// "?C=N;O=D". Taken for dynamic pages, they would become entries and be read again for every sort
// order.
TEST(ApacheIndex, SortLinksAreIgnored) {
    ASSERT_GT(Apache().Port, 0);
    ASSERT_TRUE(webtest::WriteFile(Apache().IndexData + QStringLiteral("/up.bin"), QByteArray(100000, 'x')));
    ASSERT_TRUE(webtest::WriteFile(Apache().IndexData + QStringLiteral("/sub/in.txt"), "in"));
    auto b =
        Connect<TdmCIShttp>(QStringLiteral("http://"), hostPort(Apache().Port), QStringLiteral("/index"));
    b->CurrentFolder = QStringLiteral("/index");
    Apache().Log.Skip();
    b->FTPListDirectory(QString(), true, true);
    std::map<QString, TRemoteListItem> entries;
    for (const TRemoteListItem& i : b->FTPDirectoryListing()->Items)
        entries[i.FileName] = i;
    // up.bin and sub only: neither the sort links nor the link to the parent folder may appear.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at(QStringLiteral("sub")).ItemType, ItemFolder);
    // "98K" on the page; the exact size from HEAD.
    EXPECT_EQ(entries.at(QStringLiteral("up.bin")).Size, 100000);
    EXPECT_GT(entries.at(QStringLiteral("up.bin")).ModifiedDate, 40000.0);
    const auto lines = Apache().Log.Since();
    // The sort links must not even be requested, which the entry count alone would not show.
    EXPECT_EQ(countLines(lines, "?C="), 0) << lines.join('\n').toStdString();
}

} // namespace

// Runs the shared back-end tests with apache as their only target here; the target's own folder
// keeps them apart from the folders of the ApacheDav tests.
INSTANTIATE_TEST_SUITE_P(Apache, BackEndConformance, ::testing::Values(apacheTarget()),
                         conformance::TargetName);
