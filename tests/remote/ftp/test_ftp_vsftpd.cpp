// The FTP personalities against vsftpd: times set with two-argument
// "MDTM", client certificates for a server that requires one, and the
// conformance table.
#include "remote/Certificates.h"
#include "tests/remote/TestCertificates.h"
#include "tests/remote/ftp/FtpServers.h"
#include "tests/remote/ftp/FtpTestSupport.h"
#include "tests/support/Privileges.h"
#include "tests/support/RemoteConformance.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace {

// Stays null when the run is not made as root. The fixture and the conformance targets both have
// to allow for that.
ftptest::TVsftpd* server = nullptr;

class VsftpdEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Returning without a failure matters here: a fatal one would stop googletest from running
        // the tests, and they could not report themselves as skipped.
        if (::geteuid() != 0) return; // the tests skip themselves
        server = new ftptest::TVsftpd;
        QString error;
        ASSERT_TRUE(server->Start(true, error)) << error.toStdString();
    }
    // Also runs when SetUp returned early; deleting a null pointer does nothing.
    void TearDown() override {
        delete server;
        server = nullptr;
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new VsftpdEnvironment);

class Vsftpd : public ::testing::Test {
protected:
    // The root check comes first because server is null without root, and the assertion would then
    // turn a skip into a failure. ClientCertificates is a global list, so it is emptied before and
    // after each test to keep one test's entries out of the next.
    void SetUp() override {
        REQUIRE_ROOT();
        ASSERT_TRUE(server);
        ftptest::UseKeyStore(ftptest::CaFile());
        ClientCertificates = TCertificates{};
    }
    void TearDown() override { ClientCertificates = TCertificates{}; }
    // Logs in with the account the server object supplies instead of the default one that
    // ftptest::Connect uses in the proftpd tests.
    static std::unique_ptr<TdmSyncFTP_Base> connect(const TInternetProtocolSettings& S) {
        return ftptest::Connect(S, server->Account, server->AccountPassword);
    }
};

TEST_F(Vsftpd, TwoArgumentMdtmSetsTheUtcTime) {
    const FileTime64 when = ftptest::FileTimeOf(2020, 7, 3, 4, 5, 6);
    // 1593749106, computed by Qt independently of the FileTime64 value that is sent.
    const std::int64_t epoch = QDateTime(QDate(2020, 7, 3), QTime(4, 5, 6), Qt::UTC).toSecsSinceEpoch();
    for (const int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        const QString name = QStringLiteral("t%1.txt").arg(code);
        auto b = connect(ftptest::Side(code, 0, server->Port));
        ftptest::Put(*b, name, "time");
        EXPECT_EQ(b->TimeSetMode(), 2);
        const auto mark = server->Commands.Mark();
        EXPECT_TRUE(b->FTPSetFileTime(name, &when));
        EXPECT_EQ(ftptest::MTimeOf(server->Root + u'/' + name), epoch);
        // Sends a PWD, which marks the end of the log stretch read below. Exactly one MDTM may
        // appear in it, so a personality that needed a second try would fail.
        b->FTPCurrentDirectory();
        EXPECT_EQ(server->Commands.Since(mark, QStringLiteral("PWD")).filter(QStringLiteral("MDTM")),
                  QStringList{QStringLiteral("MDTM 20200703040506 ") + name});
    }
}

TEST_F(Vsftpd, AClientCertificatePassesRequireCert) {
    const testcerts::TFiles& c = testcerts::Files();
    ASSERT_TRUE(c.Ok) << c.Error.toStdString();
    // Registers one client certificate in three forms: with an open key, with an encrypted key,
    // and as a PKCS#12 file, which carries its key inside and so gets an empty key path.
    Certificates::AddCertificate(ClientCertificates, "pem", QFile::encodeName(c.ClientCert),
                                 QFile::encodeName(c.ClientKey));
    Certificates::AddCertificate(ClientCertificates, "locked", QFile::encodeName(c.ClientCert),
                                 QFile::encodeName(c.ClientKeyEnc));
    Certificates::AddCertificate(ClientCertificates, "p12", QFile::encodeName(c.ClientP12), QByteArray());
    struct {
        int Code;
        const char* Certificate;
        const char* Password;
    } rows[] = {{1, "pem", ""}, {2, "pem", ""}, {2, "locked", "keypass"}, {1, "p12", "p12pass"}};
    const QByteArray data = ftptest::Content(100000, 21);
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.Code) + " " + r.Certificate);
        TInternetProtocolSettings s = ftptest::Side(r.Code, 2, server->Port);
        // Refers to an entry of ClientCertificates by the name given to AddCertificate, not to a
        // file.
        s.ClientCertificate = r.Certificate;
        s.CertificatePassword = r.Password;
        auto b = connect(s);
        // Data connections reuse the session, as vsftpd demands.
        ftptest::Put(*b, QStringLiteral("cert.bin"), data);
        EXPECT_TRUE(ftptest::Get(*b, QStringLiteral("cert.bin")) == data);
    }
    // Without a certificate the server refuses.
    for (const int code : {1, 2}) {
        SCOPED_TRACE(code);
        // Built outside the lambda, so that the expected failure has to come from connecting and
        // not from preparing the settings.
        auto b =
            ftptest::Prepare(ftptest::Side(code, 2, server->Port), server->Account, server->AccountPassword);
        EXPECT_TRUE(ftptest::ClassOf([&] { b->FTPConnect(20000, true); }).has_value());
    }
    // Method 1 cannot show one.
    TInternetProtocolSettings s = ftptest::Side(0, 2, server->Port);
    s.ClientCertificate = "pem";
    try {
        // Method 1 must refuse while the back-end is being prepared, before it contacts the
        // server. The certificate itself is valid, as the "pem" rows above show, so the message
        // concerns the method alone.
        ftptest::Prepare(s);
        ADD_FAILURE() << "method 1 took a client certificate";
    } catch (const std::exception& e) {
        EXPECT_EQ(RemoteErrors::MessageOf(e),
                  QStringLiteral("Client Certificates Not Supported By FTP Method 1"));
    }
}

conformance::TTarget target(const char* Name, int Code) {
    // The lambda makes its folder when a test asks for a back-end, since server->Root is not known
    // when the targets are built. mkpath succeeds on a folder that already exists, so repeated
    // calls do no harm.
    conformance::TTarget t{Name,
                           [Code]() -> std::unique_ptr<TdmSyncFTP_Base> {
                               if (!server) return nullptr; // not root: nothing to connect to
                               const QString root = server->Root + QStringLiteral("/conformance");
                               QDir().mkpath(root);
                               // The folder must belong to the login account or the table could
                               // not write there. A failed chown gives a null back-end rather than
                               // one whose uploads would fail later for an unrelated reason.
                               if (const passwd* pw = ::getpwnam(server->Account.toLocal8Bit().constData()))
                                   if (::chown(QFile::encodeName(root).constData(), pw->pw_uid, pw->pw_gid) !=
                                       0)
                                       return nullptr;
                               ftptest::UseKeyStore(ftptest::CaFile());
                               return ftptest::Connect(ftptest::Side(Code, 0, server->Port), server->Account,
                                                       server->AccountPassword);
                           },
                           QStringLiteral("/conformance")};
    // It lists times in UTC; the table's time row reads listings as local.
    t.ServerSetsTimes = false;
    return t;
}

// The targets are registered whether or not the run has root, because that happens before the
// environment starts. Without root their lambdas return null.
INSTANTIATE_TEST_SUITE_P(Vsftpd, BackEndConformance,
                         ::testing::Values(target("method1", 0), target("method2", 1), target("method3", 2)),
                         conformance::TargetName);

} // namespace
