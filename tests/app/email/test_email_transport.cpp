// The SMTP transport against real servers: TLS rules, certificates,
// time-outs, header hygiene and attachments.
#include "tests/app/email/SmtpServerSupport.h"

#include "base/KrutilsSettings.h"
#include "platform/Locations.h"
#include "remote/TlsTrust.h"
#include "tests/support/TestHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <unistd.h>

using smtptest::TMode;
using smtptest::TSmtpServer;

namespace {

// Sends mails through SyncEmail::SendMail to local SMTP servers and checks both its result and
// what the server recorded. A test starts the server in one mode, takes matching transport
// settings from it, changes the setting or message part under test and sends. The "connected"
// callback is expected once for a session that is fully set up, login included, and not at all for
// a connection that fails earlier. SetUp makes the test CA trusted first, so certificate failures
// come from the test's own change.
class EmailTransport : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(smtptest::UseTestCa(error)) << error.toStdString();
    }

    // A failed ASSERT ends only the function it stands in, so it leaves this helper and not the
    // calling test; the failure is recorded all the same.
    void start(TMode Mode, std::uint16_t Port = 0) {
        QString error;
        ASSERT_TRUE(server.Start(Mode, error, Port)) << error.toStdString();
    }

    // A valid message that tests alter in one place. The empty last body item gives an empty line,
    // so the text arrives as "Line one\r\n\r\n".
    static SyncEmail::TMailMessage message() {
        SyncEmail::TMailMessage m;
        m.Recipients = {QStringLiteral("one@example.test"), QStringLiteral("two@example.test")};
        m.SenderName = QStringLiteral("Sync Test");
        m.SenderAddress = QStringLiteral("sync@example.test");
        m.Subject = QStringLiteral("Hello");
        m.BodyItems = {QStringLiteral("Line one"), QString()};
        return m;
    }

    // Connected may be null; the callback then does nothing. The counter is only added to, so the
    // caller has to start it at 0.
    bool send(bool Login, const SyncEmail::TMailMessage& M, QString& Error, int* Connected = nullptr) {
        return SyncEmail::SendMail(server.Settings(Login), M, Error, [Connected] {
            if (Connected) ++*Connected;
        });
    }

    TSmtpServer server;
};

} // namespace

TEST_F(EmailTransport, StartTlsCarriesTheLoginAndTheMessage) {
    start(TMode::StartTls);
    QString error;
    int connected = 0;
    std::int64_t progress = 0;
    // Called directly rather than through send(), because this test also needs the progress
    // callback. Each call overwrites the value, which leaves the last byte count.
    ASSERT_TRUE(SyncEmail::SendMail(
        server.Settings(true), message(), error, [&] { ++connected; }, [&](std::int64_t n) { progress = n; }))
        << error.toStdString();
    const auto got = server.Messages(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].Tls);
    EXPECT_EQ(got[0].Login, server.User);
    EXPECT_EQ(got[0].Mechanism, QStringLiteral("LOGIN"));
    EXPECT_EQ(got[0].From, QStringLiteral("sync@example.test"));
    EXPECT_EQ(got[0].To, QStringList({"one@example.test", "two@example.test"}));
    EXPECT_EQ(got[0].Text(), QByteArray("Line one\r\n\r\n"));
    EXPECT_EQ(got[0].Header("X-Mailer"), QStringLiteral("Tallowmere v3.77"));
    EXPECT_TRUE(got[0].Header("X-Priority").isNull());
    EXPECT_EQ(connected, 1);
    // The count may exceed the message size but not fall short of it, or the progress would end
    // before the whole message was sent.
    EXPECT_GE(progress, got[0].Data.size());
}

TEST_F(EmailTransport, PlainServerGetsNoLoginButMailWithoutOne) {
    start(TMode::Plain);
    QString error;
    // The login is asked for, but there is no TLS to protect it. The send must fail as a whole
    // instead of quietly going on without the login.
    EXPECT_FALSE(send(true, message(), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(server.Messages().isEmpty());

    ASSERT_TRUE(send(false, message(), error)) << error.toStdString();
    const auto got = server.Messages(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_FALSE(got[0].Tls);
    EXPECT_TRUE(got[0].Login.isEmpty());
}

TEST_F(EmailTransport, StartTlsIsUsedWithoutLoginWhenOffered) {
    start(TMode::StartTls);
    QString error;
    ASSERT_TRUE(send(false, message(), error)) << error.toStdString();
    const auto got = server.Messages(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].Tls);
    EXPECT_TRUE(got[0].Login.isEmpty());
}

TEST_F(EmailTransport, CertificateForAnotherHostFails) {
    start(TMode::WrongHost);
    // The certificate is checked with and without a login: even a mail that carries no password
    // must not go to a host that fails the check.
    for (const bool login : {true, false}) {
        QString error;
        EXPECT_FALSE(send(login, message(), error)) << login;
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_TRUE(server.Messages(0, 0).isEmpty());
}

TEST_F(EmailTransport, UntrustedCertificateFails) {
    start(TMode::StartTls);
    // Takes back what SetUp did. The server and its certificate are good, so only the missing
    // trust in the test CA can make this send fail.
    Krutils::DeleteSetting(TlsTrust::TrustedCAFileKey, "Main");
    QString error;
    EXPECT_FALSE(send(false, message(), error));
    EXPECT_TRUE(server.Messages(0, 0).isEmpty());
}

TEST_F(EmailTransport, SilentServerFailsAfterTheConnectTimeOut) {
    start(TMode::Silent);
    SyncEmail::TSmtpSettings s = server.Settings(false);
    // Short limits keep the test quick. The elapsed time must lie between 1.5 and 8 seconds: less
    // would mean that it failed for another reason, more that the limit of 2 seconds was not kept.
    s.ConnectTimeoutS = 2;
    s.StallTimeoutS = 2;
    QString error;
    int connected = 0;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(SyncEmail::SendMail(s, message(), error, [&] { ++connected; }));
    EXPECT_GE(t.elapsed(), 1500);
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_EQ(connected, 0);
    // The server did accept the connection, yet the callback stayed silent: an open socket without
    // an answer does not count as connected.
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(EmailTransport, RefusedConnectionNeverCountsAsConnected) {
    // No server is started here, so host and port are set by hand, the port being one on which
    // nothing listens.
    SyncEmail::TSmtpSettings s = server.Settings(false);
    s.Host = QStringLiteral("127.0.0.1");
    s.Port = testsupport::FreePort();
    QString error;
    int connected = 0;
    EXPECT_FALSE(SyncEmail::SendMail(s, message(), error, [&] { ++connected; }));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(connected, 0);
}

// Addresses go into MAIL FROM / RCPT TO: anything that could break out of
// the angle brackets is a failed send before any connection.
TEST_F(EmailTransport, UnsafeAddressesAreRefused) {
    start(TMode::Plain);
    struct TCase {
        const char* Sender;
        const char* Recipient;
    };
    // Blanks, angle brackets, line breaks and control characters are each tried. The fourth case
    // would smuggle in a second RCPT TO command if its CR LF were passed on. The last two put the
    // bad character into the sender instead.
    const TCase cases[] = {
        {"sync@example.test", "a b@example.test"},
        {"sync@example.test", "a@example.test>"},
        {"sync@example.test", "<a@example.test"},
        {"sync@example.test", "a@x\r\nRCPT TO:<b@y>"},
        {"sync@example.test", "a\x01@example.test"},
        {"sync @example.test", "a@example.test"},
        {"sync@x>", "a@example.test"},
    };
    for (const TCase& c : cases) {
        SyncEmail::TMailMessage m = message();
        m.SenderAddress = QString::fromUtf8(c.Sender);
        // The first recipient is valid, so this also shows that one bad address stops the mail for
        // all of them.
        m.Recipients = {QStringLiteral("ok@example.test"), QString::fromUtf8(c.Recipient)};
        QString error;
        EXPECT_FALSE(send(false, m, error)) << c.Sender << " " << c.Recipient;
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(EmailTransport, HeadersStayOneLineAndNonAsciiIsEncoded) {
    start(TMode::StartTls);
    SyncEmail::TMailMessage m = message();
    // Line breaks are removed, not replaced: the text after them joins the line before, so "Bcc:
    // ..." stays part of the display name and does not become a header of its own.
    m.SenderName = QStringLiteral("Jürgen \"Sync\"\r\nBcc: evil@example.test");
    // Sixty umlauts take 120 bytes in UTF-8, too many for one encoded word, so the header has to
    // be split and folded and must still decode to the same text.
    m.Subject = QStringLiteral("Bericht: Größe\r\nX-Injected: yes\nÜberall ") + QString(60, u'ä');
    // The trailing blank and the 300 characters without a break are what a careless encoding would
    // lose or cut. Both have to come back unchanged after decoding.
    m.BodyItems = {QStringLiteral("Empfänger      : ä@x"), QStringLiteral("trailing blank "),
                   QString(300, u'x')};
    m.HighestPriority = true;
    QString error;
    ASSERT_TRUE(send(true, m, error)) << error.toStdString();
    const auto got = server.Messages(1);
    ASSERT_EQ(got.size(), 1);
    const smtptest::TReceived& r = got[0];
    EXPECT_TRUE(r.Header("X-Injected").isNull());
    EXPECT_TRUE(r.Header("Bcc").isNull());
    EXPECT_EQ(r.DecodedHeader("Subject"),
              QStringLiteral("Bericht: GrößeX-Injected: yesÜberall ") + QString(60, u'ä'));
    EXPECT_TRUE(r.DecodedHeader("From").startsWith(QStringLiteral("Jürgen \"Sync\"Bcc: evil@example.test")))
        << r.DecodedHeader("From").toStdString();
    EXPECT_TRUE(r.DecodedHeader("From").endsWith(QStringLiteral("<sync@example.test>")));
    EXPECT_EQ(r.Header("X-Priority"), QStringLiteral("1"));
    // Every header line is 7-bit and within the line limit.
    for (const QByteArray& line : r.Headers().split('\n')) {
        EXPECT_LE(line.size(), 200) << line.constData();
        for (const char ch : line)
            EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << line.constData();
    }
    EXPECT_EQ(QString::fromUtf8(r.Text()), QStringLiteral("Empfänger      : ä@x\r\ntrailing blank \r\n") +
                                               QString(300, u'x') + QStringLiteral("\r\n"));
    // Splitting at the line feed leaves the carriage return on each line, so the 78 includes it.
    // The 300-character item therefore has to be wrapped on the way.
    for (const QByteArray& line : r.Body().split('\n'))
        EXPECT_LE(line.size(), 78);
}

TEST_F(EmailTransport, AttachmentArrivesIntact) {
    start(TMode::StartTls);
    const QString path = testsupport::testHome() + QStringLiteral("/Protokoll Läufe.log");
    // The size is 3 * 100000 + 1, so a base64 encoding ends in an incomplete group. Random values
    // cover bytes that are neither text nor valid UTF-8.
    QByteArray bytes(300001, Qt::Uninitialized);
    for (char& ch : bytes)
        ch = char(QRandomGenerator::global()->bounded(256));
    // Five bytes replace five, so the size stays the same. A lone dot on a line ends the DATA
    // phase in SMTP and would cut the mail short if sent as it is.
    bytes.replace(1000, 5, "\r\n.\r\n"); // a line holding a lone dot
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    SyncEmail::TMailMessage m = message();
    m.AttachmentPath = path;
    // The text part gets a lone dot as well, here as its very first line.
    m.BodyItems = {QStringLiteral("."), QStringLiteral("Logdatei als Anlage beigefügt.")};
    QString error;
    ASSERT_TRUE(send(true, m, error)) << error.toStdString();
    const auto got = server.Messages(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].Header("Content-Type").startsWith(QStringLiteral("multipart/mixed")));
    EXPECT_EQ(QString::fromUtf8(got[0].Text()), QStringLiteral(".\r\nLogdatei als Anlage beigefügt.\r\n"));
    EXPECT_EQ(got[0].AttachmentName(), QStringLiteral("Protokoll Läufe.log"));
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print 300001 bytes twice.
    EXPECT_TRUE(got[0].Attachment() == bytes);

    m.AttachmentPath = testsupport::testHome() + QStringLiteral("/missing.log");
    // A file that cannot be found fails the send, and the error names it, rather than the mail
    // going out without its attachment.
    EXPECT_FALSE(send(true, m, error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing.log")));
}

TEST_F(EmailTransport, PrivilegedImplicitTlsOnPort465) {
    // Ports below 1024 normally need root on Linux, so other users skip this test instead of
    // failing it.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    start(TMode::ImplicitTls, 465);
    QString error;
    ASSERT_TRUE(send(true, message(), error)) << error.toStdString();
    const auto got = server.Messages(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].Tls);
    EXPECT_EQ(got[0].Login, server.User);
    EXPECT_EQ(got[0].Mechanism, QStringLiteral("LOGIN"));
    const auto sessions = server.Sessions();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_TRUE(sessions[0].Tls);
}

TEST_F(EmailTransport, RefusedLoginFails) {
    start(TMode::StartTls);
    SyncEmail::TSmtpSettings s = server.Settings(true);
    // Only the client's copy is changed; the server still expects its own password.
    s.Password = QStringLiteral("wrong");
    QString error;
    int connected = 0;
    EXPECT_FALSE(SyncEmail::SendMail(s, message(), error, [&] { ++connected; }));
    EXPECT_FALSE(error.isEmpty());
    // The session never stood: no "connected" for a refused login.
    EXPECT_EQ(connected, 0);
    // A login that was refused must not be followed by an attempt to send the mail without one.
    EXPECT_TRUE(server.Messages(0, 0).isEmpty());
}
