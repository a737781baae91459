/*
 * Holds the one SSH server of the test program and the text saying why it is not running, both in
 * function-local statics built on first use. A gtest environment fills them: SetUp prepares a
 * fresh key store, starts the server and enters three client keys in the certificate list, and
 * TearDown stops the server. The helpers read that state, so their values are useful only once
 * SetUp has run. Connect chains them: it trusts the server, builds a back-end with the plain key
 * and connects it.
 */
#include "tests/remote/sftp/SftpTestSupport.h"

#include "platform/Locations.h"
#include "remote/Certificates.h"
#include "remote/sftp/SshHostKeys.h"
#include "tests/remote/FreshStore.h"

#include <QFile>

namespace sshtest {

namespace {

TSshServer& theServer() {
    static TSshServer s;
    return s;
}

// Starts out non-empty, so a test that runs without the environment fails its check instead of
// meeting a server with port 0.
QString& startError() {
    static QString e = QStringLiteral("not started");
    return e;
}

class TServerEnvironment : public ::testing::Environment {
public:
    explicit TServerEnvironment(TSshServer::TKind Kind) : kind_(Kind) {}
    void SetUp() override {
        testsupport::UseFreshKeyStore();
        QString error;
        if (theServer().Start(kind_, error))
            startError().clear();
        else
            startError() = error;
        // The client keys as entries of the certificate list.
        Certificates::AddCertificate(ClientCertificates, "plain", theServer().KeyEd25519.toUtf8(),
                                     (theServer().KeyEd25519 + QStringLiteral(".pub")).toUtf8());
        Certificates::AddCertificate(ClientCertificates, "enc", theServer().KeyEd25519Enc.toUtf8(),
                                     (theServer().KeyEd25519Enc + QStringLiteral(".pub")).toUtf8());
        Certificates::AddCertificate(ClientCertificates, "rsa", theServer().KeyRsaEnc.toUtf8(),
                                     (theServer().KeyRsaEnc + QStringLiteral(".pub")).toUtf8());
    }
    void TearDown() override { theServer().Stop(); }

private:
    TSshServer::TKind kind_;
};

} // namespace

TSshServer& Server() {
    return theServer();
}

QString ServerError() {
    return startError();
}

// gtest takes ownership of the environment and deletes it. The call must come before
// RUN_ALL_TESTS.
void InstallServer(TSshServer::TKind Kind) {
    ::testing::AddGlobalTestEnvironment(new TServerEnvironment(Kind));
}

void WriteKnownHosts(const QString& Lines) {
    platform::ensureDir(platform::configDir());
    WriteLocal(SshHostKeys::KnownHostsFile(), Lines.toUtf8());
}

void TrustServer() {
    WriteKnownHosts(KnownHostsLine(Server()));
}

TInternetProtocolSettings ServerSettings(const QByteArray& Key, const QByteArray& KeyPass) {
    TInternetProtocolSettings s;
    s.Protocol = TInternetProtocolSettings::Sftp;
    s.Port = Server().Port;
    if (!Key.isEmpty()) {
        s.ClientCertificate = Key;
        s.CertificatePassword = KeyPass;
        // An empty pass phrase is flagged explicitly: "plain" sets the option, "enc" with its pass
        // phrase does not.
        if (KeyPass.isEmpty()) s.Options |= TInternetProtocolSettings::OptionCertNoPassword;
    }
    return s;
}

std::unique_ptr<TdmSyncFTP_SecureBlackBox> NewBackEnd(const TInternetProtocolSettings& Settings,
                                                      const QString& Password) {
    auto b = std::make_unique<TdmSyncFTP_SecureBlackBox>();
    b->FTPSetConnection(QStringLiteral("ftp://"), QStringLiteral("127.0.0.1"), Server().User, Password,
                        QString(), 20000, Settings, false);
    return b;
}

std::unique_ptr<TdmSyncFTP_SecureBlackBox> Connect() {
    // EXPECT, because ASSERT cannot stand in a function that returns a value; the lines below run
    // even when this fails.
    EXPECT_EQ(ServerError(), QString());
    TrustServer();
    auto b = NewBackEnd(ServerSettings("plain"));
    b->FTPConnect(20000, true);
    return b;
}

QByteArray ReadLocal(const QString& Path) {
    QFile f(Path);
    // The marker keeps an unreadable file apart from an empty one in comparisons.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteLocal(const QString& Path, const QByteArray& Data) {
    QFile f(Path);
    // A failed ASSERT leaves only this function; the caller goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
    ASSERT_EQ(f.write(Data), Data.size());
}

} // namespace sshtest
