// The client certificate list in the settings store, and loading an
// entry's files into a TLS context.
#include "base/KrutilsSettings.h"
#include "remote/Certificates.h"
#include "tests/remote/TestCertificates.h"

#include "tests/remote/FreshStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <openssl/ssl.h>

namespace {

// The helpers below go straight to the store, so this has to be the section that the functions
// under test use.
const QByteArray Section = "Certificates";

// Reads past the list in memory, so a test sees what was really written. An empty result stands
// for a deleted key.
QByteArray stored(const QByteArray& Key) {
    QByteArray v;
    Krutils::ReadSetting(Key, Section, v);
    return v;
}

// Each test starts with a fresh store and an empty list, so numbered entries from one test cannot
// turn up in the next.
class CertificateList : public ::testing::Test {
protected:
    void SetUp() override { testsupport::UseFreshKeyStore(); }
    // Writes entry N directly, which lets a test leave gaps in the numbering. store(1, "one") sets
    // name1 to "one", cert1 to "/c/one.crt" and key1 to "/k/one.key".
    static void store(int N, const QByteArray& Name) {
        const QByteArray n = QByteArray::number(N);
        Krutils::WriteSetting("name" + n, Name, Section);
        Krutils::WriteSetting("cert" + n, "/c/" + Name + ".crt", Section);
        Krutils::WriteSetting("key" + n, "/k/" + Name + ".key", Section);
    }
    TCertificates list;
};

// Entry 3 is not loaded because number 2 is missing. The name is cut to 20 characters, while both
// paths keep their full length.
TEST_F(CertificateList, LoadStopsAtTheFirstGapAndCutsNames) {
    Certificates::LoadCertificates(list);
    EXPECT_EQ(list.Count, 0);
    EXPECT_EQ(list.StoredCount, 0);
    store(1, "first-name-that-is-too-long");
    store(3, "third");
    Certificates::LoadCertificates(list);
    // Fatal on failure, because the lines below index the first element.
    ASSERT_EQ(list.Count, 1);
    EXPECT_EQ(list.StoredCount, 1);
    EXPECT_EQ(list.Names[0], QByteArray("first-name-that-is-t"));
    EXPECT_EQ(list.CertFiles[0], QByteArray("/c/first-name-that-is-too-long.crt"));
    EXPECT_EQ(list.KeyFiles[0], QByteArray("/k/first-name-that-is-too-long.key"));
}

// Positions count from 1. Removing the second entry moves "three" down to number 2, and the keys
// numbered 3 must go, or the next load would read that entry twice.
TEST_F(CertificateList, RemovingOneOfThreeDeletesTheLastKeys) {
    store(1, "one");
    store(2, "two");
    store(3, "three");
    Certificates::LoadCertificates(list);
    ASSERT_EQ(list.Count, 3);
    Certificates::RemoveCertificate(list, 2);
    EXPECT_EQ(list.Count, 2);
    EXPECT_EQ(stored("name1"), QByteArray("one"));
    EXPECT_EQ(stored("name2"), QByteArray("three"));
    EXPECT_EQ(stored("cert2"), QByteArray("/c/three.crt"));
    for (const char* k : {"name3", "cert3", "key3"})
        EXPECT_TRUE(stored(k).isEmpty()) << k;
    TCertificates again;
    Certificates::LoadCertificates(again);
    EXPECT_EQ(again.Names, (std::vector<QByteArray>{"one", "three"}));

    // An empty list still terminates the stored one.
    Certificates::RemoveCertificate(again, 1);
    // The first removal moved "three" to position 1, so the same position is removed again.
    Certificates::RemoveCertificate(again, 1);
    for (const char* k : {"name1", "cert1", "key1", "name2"})
        EXPECT_TRUE(stored(k).isEmpty()) << k;
}

// Adding also writes to the store. Finding ignores case and returns a position from 1, with 0 for
// an unknown or empty name, so a failed search handed on to RemoveCertificate changes nothing.
TEST_F(CertificateList, AddAndFind) {
    Certificates::AddCertificate(list, "Office", "/c/o.crt", "/k/o.key");
    Certificates::AddCertificate(list, "Home", "/c/h.crt", "/k/h.key");
    EXPECT_EQ(stored("name2"), QByteArray("Home"));
    EXPECT_EQ(Certificates::FindCertificate(list, "office"), 1);
    EXPECT_EQ(Certificates::FindCertificate(list, "HOME"), 2);
    EXPECT_EQ(Certificates::FindCertificate(list, "Garage"), 0);
    EXPECT_EQ(Certificates::FindCertificate(list, ""), 0);
    Certificates::RemoveCertificate(list, 0); // out of range: nothing happens
    EXPECT_EQ(list.Count, 2);
}

class ClientCertificateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_FAIL returns from SetUp at once and the test body is skipped. TearDown still runs,
        // and SSL_CTX_free accepts the null ctx.
        if (!testcerts::Files().Ok) GTEST_FAIL() << testcerts::Files().Error.toStdString();
        ctx = SSL_CTX_new(TLS_client_method());
    }
    void TearDown() override { SSL_CTX_free(ctx); }
    bool use(const QString& Cert, const QString& Key, const QByteArray& Password) {
        // Cleared first, so a message from an earlier call in the same test cannot pass for this
        // one.
        error.clear();
        return Certificates::UseClientCertificate(ctx, Cert, Key, Password, error);
    }
    SSL_CTX* ctx = nullptr;
    QString error;
};

// The key may be in its own file, in the certificate's file with the key path left empty, or in a
// PKCS#12 file, which may also be named twice.
TEST_F(ClientCertificateFiles, PemAndPkcs12) {
    const auto& f = testcerts::Files();
    EXPECT_TRUE(use(f.ClientCert, f.ClientKey, "")) << error.toStdString();
    EXPECT_TRUE(use(f.ClientBoth, QString(), "")) << error.toStdString();
    EXPECT_TRUE(use(f.ClientCert, f.ClientKeyEnc, "keypass")) << error.toStdString();
    EXPECT_TRUE(use(f.ClientP12, QString(), "p12pass")) << error.toStdString();
    EXPECT_TRUE(use(f.ClientP12, f.ClientP12, "p12pass")) << error.toStdString();
}

// The message starts with the path of the file at fault: the key file for a wrong password or a
// key that does not fit the certificate, the certificate file when that one cannot be loaded.
TEST_F(ClientCertificateFiles, FailuresNameTheFile) {
    const auto& f = testcerts::Files();
    struct Case {
        QString cert, key;
        QByteArray password;
        QString named;
    } cases[] = {
        {f.ClientCert, f.ClientKeyEnc, "wrong", f.ClientKeyEnc},
        {f.ClientCert, f.ClientKeyEnc, "", f.ClientKeyEnc},
        {f.ClientP12, QString(), "wrong", f.ClientP12},
        {f.ClientCert, f.OtherKey, "", f.OtherKey},
        {f.Dir + "/missing.crt", f.ClientKey, "", f.Dir + "/missing.crt"},
        {f.ClientCert, f.Dir + "/missing.key", "", f.Dir + "/missing.key"},
        {f.ClientKey, QString(), "", f.ClientKey}, // a key is no certificate
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(use(c.cert, c.key, c.password)) << c.cert.toStdString() << " " << c.key.toStdString();
        EXPECT_TRUE(error.startsWith(c.named)) << error.toStdString();
    }
}

} // namespace
