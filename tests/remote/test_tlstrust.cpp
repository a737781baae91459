// The one trust rule of every TLS client, shown in complete handshakes with
// a server in memory: chain, host name, minimum version, and a client
// certificate from the certificate list.
#include "base/KrutilsSettings.h"
#include "remote/Certificates.h"
#include "remote/TlsTrust.h"
#include "tests/remote/TestCertificates.h"

#include "tests/remote/FreshStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

using P = TInternetProtocolSettings;

// One server context lasts for a whole test, while makeClient replaces the client context as often
// as needed. The handshake joins the two in memory and leaves the reason of a refusal in a member
// for the messages.
class TlsTrustTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_FAIL leaves SetUp at once; GoogleTest then skips the test body but still runs
        // TearDown. Both contexts are null at that point, which SSL_CTX_free accepts.
        if (!testcerts::Files().Ok) GTEST_FAIL() << testcerts::Files().Error.toStdString();
        testsupport::UseFreshKeyStore();
        trust(testcerts::Files().CaCert);
        server = SSL_CTX_new(TLS_server_method());
        const auto& f = testcerts::Files();
        ASSERT_EQ(SSL_CTX_use_certificate_file(server, QFile::encodeName(f.ServerCert).constData(),
                                               SSL_FILETYPE_PEM),
                  1);
        ASSERT_EQ(
            SSL_CTX_use_PrivateKey_file(server, QFile::encodeName(f.ServerKey).constData(), SSL_FILETYPE_PEM),
            1);
    }
    void TearDown() override {
        SSL_CTX_free(server);
        SSL_CTX_free(client);
        Krutils::DeleteSetting(TlsTrust::TrustedCAFileKey, "Main");
    }
    static void trust(const QString& File) {
        Krutils::WriteSetting(TlsTrust::TrustedCAFileKey, QFile::encodeName(File), "Main");
    }
    // A fresh client context under the rule; false when it cannot be made.
    bool makeClient() {
        // A test that changes the trust setting makes a new context afterwards, so the rule is
        // applied afresh and nothing loaded for the old one remains.
        SSL_CTX_free(client);
        client = SSL_CTX_new(TLS_client_method());
        error.clear();
        return TlsTrust::ConfigureClientContext(client, error);
    }
    // A whole handshake through a pair of memory BIOs.
    bool handshake(const QString& Host) {
        SSL* c = SSL_new(client);
        SSL* s = SSL_new(server);
        BIO *cb = nullptr, *sb = nullptr;
        BIO_new_bio_pair(&cb, 0, &sb, 0);
        // SSL_set_bio takes over the BIO, and SSL_free releases it later; freeing the pair here as
        // well would free it twice. One BIO serves both directions of its end.
        SSL_set_bio(c, cb, cb);
        SSL_set_bio(s, sb, sb);
        EXPECT_TRUE(TlsTrust::ExpectPeer(c, Host));
        SSL_set_connect_state(c);
        SSL_set_accept_state(s);
        bool done = false, failed = false;
        // Both ends run in one thread, so neither can wait for the other: each round lets both
        // take a step, and WANT_READ or WANT_WRITE only means that the peer has to act first. An
        // end that has finished keeps returning 1. The bound of 50 stops a handshake that gets
        // nowhere.
        for (int i = 0; i < 50 && !done && !failed; ++i) {
            const int rc = SSL_do_handshake(c);
            const int rs = SSL_do_handshake(s);
            done = rc == 1 && rs == 1;
            for (const auto& [ssl, r] : {std::pair{c, rc}, std::pair{s, rs}}) {
                const int e = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, r);
                if (e != SSL_ERROR_NONE && e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
                    failed = true;
            }
        }
        // This has to come before SSL_free, as the result of the verification belongs to the
        // connection.
        why = TlsTrust::VerifyFailure(c);
        SSL_free(c);
        SSL_free(s);
        // OpenSSL keeps its error queue per thread. Entries left by a refused handshake could make
        // SSL_get_error misjudge the next one.
        ERR_clear_error();
        return done && !failed;
    }
    SSL_CTX* server = nullptr;
    SSL_CTX* client = nullptr;
    QString error, why;
};

TEST_F(TlsTrustTest, ChainAndHostName) {
    ASSERT_TRUE(makeClient()) << error.toStdString();
    EXPECT_TRUE(handshake(QStringLiteral("127.0.0.1"))) << why.toStdString();
    EXPECT_TRUE(handshake(QStringLiteral("localhost"))) << why.toStdString();
    EXPECT_TRUE(handshake(QStringLiteral("[::1]"))) << why.toStdString();
    EXPECT_FALSE(handshake(QStringLiteral("example.org")));
    EXPECT_TRUE(why.contains(QLatin1String("mismatch"))) << why.toStdString();
    EXPECT_FALSE(handshake(QStringLiteral("127.0.0.2")));

    // Without the private CA only the system's CAs count.
    Krutils::DeleteSetting(TlsTrust::TrustedCAFileKey, "Main");
    ASSERT_TRUE(makeClient()) << error.toStdString();
    EXPECT_FALSE(handshake(QStringLiteral("127.0.0.1")));
    // The reason names the issuer, so it is the chain that fails here and not the host name.
    EXPECT_TRUE(why.contains(QLatin1String("issuer"))) << why.toStdString();
}

TEST_F(TlsTrustTest, OlderProtocolsAreRefused) {
    ASSERT_TRUE(makeClient());
    // At level 0 the server itself is ready to speak the old versions, so the refusal has to come
    // from the client's rule.
    SSL_CTX_set_security_level(server, 0);
    SSL_CTX_set_min_proto_version(server, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(server, TLS1_1_VERSION);
    EXPECT_FALSE(handshake(QStringLiteral("127.0.0.1")));
    // 0 lifts the upper bound to the highest version the library supports. The low minimum stays,
    // and the client connects all the same.
    SSL_CTX_set_max_proto_version(server, 0);
    EXPECT_TRUE(handshake(QStringLiteral("127.0.0.1"))) << why.toStdString();
}

TEST_F(TlsTrustTest, UnusableTrustFileStopsTheConnection) {
    trust(testcerts::Files().Dir + QStringLiteral("/missing.pem"));
    EXPECT_FALSE(makeClient());
    EXPECT_TRUE(error.contains(QLatin1String("missing.pem"))) << error.toStdString();
    // A file that exists but holds no certificate must stop the connection as well, with a text of
    // its own that tells the two mistakes apart.
    trust(testcerts::Files().ServerKey); // a key, no certificate
    EXPECT_FALSE(makeClient());
    EXPECT_TRUE(error.contains(QLatin1String("no PEM certificate"))) << error.toStdString();
}

TEST_F(TlsTrustTest, ClientCertificateFromTheList) {
    const auto& f = testcerts::Files();
    // SSL_VERIFY_PEER alone asks for a certificate but accepts a client without one; the second
    // flag makes it compulsory.
    SSL_CTX_set_verify(server, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    SSL_CTX_load_verify_locations(server, QFile::encodeName(f.CaCert).constData(), nullptr);
    ASSERT_TRUE(makeClient());
    // Under TLS 1.3 the client can finish before the server has judged its certificate, which is
    // why success is demanded of both ends.
    EXPECT_FALSE(handshake(QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(makeClient());
    ASSERT_TRUE(Certificates::UseClientCertificate(client, f.ClientCert, f.ClientKeyEnc, "keypass", error))
        << error.toStdString();
    EXPECT_TRUE(handshake(QStringLiteral("127.0.0.1"))) << why.toStdString();
    ASSERT_TRUE(makeClient());
    // A PKCS #12 file carries certificate and key together, hence the empty key path.
    ASSERT_TRUE(Certificates::UseClientCertificate(client, f.ClientP12, QString(), "p12pass", error));
    EXPECT_TRUE(handshake(QStringLiteral("127.0.0.1"))) << why.toStdString();
}

TEST(TlsVersionSetting, NotedOnlyWhereItIsAVersion) {
    P s;
    s.Protocol = P::FtpLibrary2;
    EXPECT_TRUE(TlsTrust::VersionSettingNote(s).isEmpty());
    s.Security = P::SecurityExplicit;
    EXPECT_TRUE(TlsTrust::VersionSettingNote(s).contains(QLatin1String("\"SSL v2\"")));
    s.SslVersion = 3;
    EXPECT_TRUE(TlsTrust::VersionSettingNote(s).contains(QLatin1String("\"TLS v1\"")));
    EXPECT_TRUE(TlsTrust::VersionSettingNote(s).contains(QLatin1String("TLS 1.2")));
    s.Protocol = P::AmazonS3;
    EXPECT_FALSE(TlsTrust::VersionSettingNote(s).isEmpty());
    for (const int other : {int(P::Sftp), int(P::WebDav1), int(P::Http)}) {
        s.Protocol = other;
        s.SslVersion = 12; // WebDAV keeps its retries there
        EXPECT_TRUE(TlsTrust::VersionSettingNote(s).isEmpty()) << other;
    }
}

} // namespace
