// Password and keyboard-interactive logins against sshd with PAM and a real
// test account (root only): the order of the attempts as the server logs
// them, and the fallbacks between the two kinds. The server allows one
// channel per connection, so the conformance table here also covers uploads
// that wait for each write.
#include "tests/remote/sftp/SftpTestSupport.h"
#include "tests/support/Privileges.h"
#include "tests/support/RemoteConformance.h"

#include <QRegularExpression>
#include <QThread>

using namespace sshtest;

namespace {

const bool installed = (InstallServer(TSshServer::TKind::Accounts), true);

conformance::TTarget passwordTarget() {
    return conformance::TTarget{"sshd_password",
                                [] {
                                    TrustServer();
                                    auto b = NewBackEnd(ServerSettings(), Server().Password);
                                    b->FTPConnect(20000, true);
                                    return std::unique_ptr<TdmSyncFTP_Base>(std::move(b));
                                },
                                TSshServer::PlannedDir() + QStringLiteral("/data")};
}

// The failed and accepted logins of the server's log from Offset on, in
// order ("password", "keyboard-interactive/pam", ...), and the connections.
struct TAttempts {
    QStringList Failed, Accepted;
    int Connections = 0;
};

TAttempts attemptsSince(qsizetype Offset) {
    TAttempts r;
    static const QRegularExpression failed(QStringLiteral("Failed (\\S+) for "));
    static const QRegularExpression accepted(QStringLiteral("Accepted (\\S+) for "));
    for (const QString& line : Server().Log().mid(Offset).split(u'\n')) {
        if (const auto m = failed.match(line); m.hasMatch() && m.captured(1) != QLatin1String("none"))
            r.Failed << m.captured(1);
        if (const auto m = accepted.match(line); m.hasMatch()) r.Accepted << m.captured(1);
        if (line.contains(QLatin1String("Connection from 127.0.0.1"))) ++r.Connections;
    }
    return r;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(SshdPassword, BackEndConformance, ::testing::Values(passwordTarget()),
                         conformance::TargetName);

TEST(SftpLogins, FallbacksBetweenPasswordAndKeyboardInteractive) {
    REQUIRE_ROOT();
    ASSERT_EQ(ServerError(), QString());
    TrustServer();
    const QString pw = QStringLiteral("password"), kb = QStringLiteral("keyboard-interactive/pam");
    struct Case {
        const char* what;
        std::int32_t authBits;
        bool rightPassword;
        QStringList failed;
        QStringList accepted;
        int connections;
    } cases[] = {
        {"password only, wrong", 4, false, {pw, kb, pw}, {}, 3},
        {"both kinds, wrong", 20, false, {pw, kb}, {}, 1},
        {"no bits means password", 0, true, {}, {pw}, 1},
        {"keyboard-interactive only", 16, true, {}, {kb}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype offset = Server().Log().size();
        TInternetProtocolSettings s = ServerSettings();
        s.AuthOptions = c.authBits;
        auto b = NewBackEnd(s, c.rightPassword ? Server().Password : QStringLiteral("not-the-password"));
        try {
            b->FTPConnect(20000, true);
            EXPECT_TRUE(c.accepted.size() == 1) << "connected";
            // The login is usable.
            b->FTPChangeDirectory(Server().Data);
            EXPECT_EQ(b->FTPCurrentDirectory(), Server().Data);
            b->FTPDisconnect();
        } catch (const EKrFTPError& e) {
            EXPECT_TRUE(c.accepted.isEmpty()) << e.what();
            EXPECT_EQ(e.message(), QStringLiteral("Authentifizierung/Anmeldung fehlgeschlagen"));
        }
        // The server may log a failure after the client left (PAM's delay):
        // wait for the lines this case must produce before the next begins.
        TAttempts a = attemptsSince(offset);
        for (int i = 0;
             i < 200 && (a.Failed.size() < c.failed.size() || a.Accepted.size() < c.accepted.size()); ++i) {
            QThread::msleep(50);
            a = attemptsSince(offset);
        }
        EXPECT_EQ(a.Failed, c.failed);
        EXPECT_EQ(a.Accepted, c.accepted);
        EXPECT_EQ(a.Connections, c.connections);
    }
}
