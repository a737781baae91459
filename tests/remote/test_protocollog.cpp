// The protocol log: where and how it is written, what it hides, and the
// proof that a password handed to a remote side never reaches the protocol
// log, the run log or an error text.
#include "base/RunLogHook.h"
#include "platform/Locations.h"
#include "remote/ProtocolLog.h"
#include "remote/UrlHtmlUtils.h"
#include "tests/support/ScriptedBackEnd.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Reads without text conversion, so the CR LF line ends stay visible to the tests. A missing file
// gives the same empty result as an empty one, so a test that looks for the absence of a text must
// first prove that the log was written.
QByteArray logText() {
    QFile f(ProtocolLog::FileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The log is one per process and has a fixed file name, so tests would see each other's state.
// SetUp drops a file left by an earlier test, and TearDown turns the log off even after an ASSERT
// has ended the body early.
class ProtocolLogTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(ProtocolLog::FileName()); }
    void TearDown() override { ProtocolLog::Close(); }
};

TEST_F(ProtocolLogTest, PrivateFileInTheStateFolder) {
    ASSERT_TRUE(ProtocolLog::Open());
    EXPECT_TRUE(ProtocolLog::FileName().startsWith(platform::stateDir()));
    ProtocolLog::Write(QStringLiteral("line"));
    ProtocolLog::Close();
    EXPECT_TRUE(logText().startsWith("FTP Log for Tallowmere"));
    // The line break before "line" shows that the heading ended its own line; the one after it
    // shows that Write adds the break itself.
    EXPECT_TRUE(logText().endsWith("\r\nline\r\n"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(ProtocolLog::FileName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Each run starts a new log; a file left open to others is closed to them.
    ::chmod(QFile::encodeName(ProtocolLog::FileName()).constData(), 0644);
    // Opening over the existing file must drop the old text, use the given heading instead of the
    // default one, and set the mode again. A mode passed to the system when opening counts only
    // for a file being created, so 0644 would otherwise stay.
    ASSERT_TRUE(ProtocolLog::Open("first"));
    ProtocolLog::Close();
    EXPECT_EQ(logText(), QByteArray("first\r\n"));
    ASSERT_EQ(::stat(QFile::encodeName(ProtocolLog::FileName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing is written while it is off.
    ProtocolLog::Write(QStringLiteral("after close"));
    EXPECT_EQ(logText(), QByteArray("first\r\n"));
}

TEST_F(ProtocolLogTest, NeverFollowsAPlantedLink) {
    ASSERT_TRUE(platform::ensureDir(platform::stateDir()));
    const QString target = platform::stateDir() + QStringLiteral("/elsewhere.txt");
    {
        QFile t(target);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("keep");
    }
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(ProtocolLog::FileName()).constData()),
              0);
    // Open has to refuse here. Merely opening the target for writing with truncation would already
    // lose "keep", so the content is compared as well as the result of Open.
    EXPECT_FALSE(ProtocolLog::Open());
    EXPECT_FALSE(ProtocolLog::IsOn());
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), QByteArray("keep"));
    QFile::remove(ProtocolLog::FileName());
    QFile::remove(target);
}

TEST(ProtocolLogMask, HidesCredentialsInLines) {
    // Eight asterisks stand for an argument of whatever length: the seven characters of "hunter2"
    // and the five of "x y z" come out alike. The keyword counts in capitals and small letters,
    // the blanks after it stay, masking ends at the line break, and PASS inside a longer word is
    // left alone.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"> PASS hunter2", "> PASS ********"},
        {"pass  x y z\r\nnext line", "pass  ********\r\nnext line"},
        {"Authorization: Basic Ym9iOnNlY3JldA==", "Authorization: ********"},
        {"Proxy-Authorization: Digest a=b", "Proxy-Authorization: ********"},
        {"x-amz-date: now\r\nAuthorization: AWS id:sig\r\n",
         "x-amz-date: now\r\nAuthorization: ********\r\n"},
        {"BYPASS mode", "BYPASS mode"},
        {"226 Transfer complete", "226 Transfer complete"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProtocolLog::Mask(QByteArray(c.in)), QByteArray(c.out)) << c.in;
}

TEST(ProtocolLogMask, HidesRegisteredSecretsWhileTheyLive) {
    // The '?' and the non-ASCII letter make the plain and the percent-encoded spelling differ, so
    // the line below holds two distinct texts to hide.
    const QString secret = QStringLiteral("s3 cr?t/Ä");
    const QString line = QStringLiteral("url ftp://u:") + secret + QStringLiteral("@h and ") +
                         QString::fromLatin1(UrlHtmlUtils::EncodePathSegments(secret.toUtf8(), false));
    {
        ProtocolLog::TSecret s(secret);
        const QString masked = ProtocolLog::Mask(line);
        EXPECT_FALSE(masked.contains(secret)) << masked.toStdString();
        EXPECT_FALSE(masked.contains(QLatin1String("cr%3Ft"))) << masked.toStdString();
        // The registration has to pass to the new object. Both objects end with the block, and the
        // unchanged line after it shows that neither left a registration behind.
        ProtocolLog::TSecret moved = std::move(s);
        EXPECT_FALSE(ProtocolLog::Mask(line).contains(secret));
    }
    EXPECT_EQ(ProtocolLog::Mask(line), line);
    // An empty text occurs at every position of every line. Registered like another secret, it
    // would put asterisks into "abc".
    ProtocolLog::TSecret empty{QString()};
    EXPECT_EQ(ProtocolLog::Mask(QStringLiteral("abc")), QStringLiteral("abc"));
}

TEST_F(ProtocolLogTest, ObjectContentsBySizeOnly) {
    EXPECT_EQ(ProtocolLog::BodyLine(QStringLiteral("GET docs/a.txt"), 5),
              QStringLiteral("GET docs/a.txt: 5 bytes"));
}

// The scripted back-end logs its login dialogue like an FTP back-end, the
// test writes status, run-log and error lines as the traverser will, and
// every secret of the side is given in its plain and its URL forms.
TEST_F(ProtocolLogTest, PasswordNeverReachesALogOrAnErrorText) {
    const QString password = QStringLiteral("Pw!S3cret#Äö");
    const QString proxyPassword = QStringLiteral("Pr0xyPw");
    const QString certPassword = QStringLiteral("CertPw99");
    const QStringList secrets{password, proxyPassword, certPassword};

    QList<QByteArray> runLog;
    const RunLogHook::TRunLogWriter writer = [&](const QByteArray& Line) { runLog << Line; };
    RunLogHook::TRunLogScope scope(writer);
    ASSERT_TRUE(ProtocolLog::Open());

    auto store = std::make_shared<TMemoryStore>();
    store->User = QStringLiteral("bob");
    store->Password = password;
    QStringList errorTexts;
    {
        // The test registers no secret itself: masking must follow from the password and the
        // settings handed to this back-end. Every line that carries a secret is therefore written
        // while the back-end lives.
        TScriptedBackEnd b(store);
        TInternetProtocolSettings s;
        s.ProxyPassword = proxyPassword.toUtf8();
        s.CertificatePassword = certPassword.toUtf8();
        b.FTPSetConnection("ftp://", "host", "bob", password, "/", 20000, s, false);
        const QString url = QStringLiteral("ftp://bob:") + password + QStringLiteral("@host/");
        b.Status(QStringLiteral("Connecting to ") + url, false);
        b.FTPConnect(20000, true); // logs "> PASS ..."
        // The Base64 spelling matches neither the plain nor the URL forms of the password, so it
        // is looked for separately at the end of the test.
        ProtocolLog::Write(QStringLiteral("Authorization: Basic ") +
                           QString::fromLatin1(QByteArray("bob:" + password.toUtf8()).toBase64()));

        // Errors of every kind whose texts carry the secrets.
        b.FailNext("FTPListDirectory", TFault{TFaultKind::ProtocolReply, "530 denied for " + url});
        // This fault arrives as an exception outside the EKrFTPError family, so only its MessageOf
        // text is collected below, not its what().
        b.FailNext("FTPGet", TFault{TFaultKind::Foreign, "library said: proxy pw " + proxyPassword});
        b.FailNext("FTPRename", TFault{TFaultKind::Generic, "key " + certPassword + " refused"});
        const auto attempt = [&](const std::function<void()>& Op) {
            try {
                Op();
                ADD_FAILURE() << "no error";
            } catch (const std::exception& e) {
                // The remote layer's texts: MessageOf for any exception;
                // the family's own what() is masked as well.
                const QString text = RemoteErrors::MessageOf(e);
                errorTexts << text;
                if (dynamic_cast<const EKrFTPError*>(&e)) errorTexts << QString::fromUtf8(e.what());
                ProtocolLog::Write(QStringLiteral("FTP Exception: ") + text);
                ProtocolLog::WriteRunLog(QStringLiteral("FTP Exception: ") + text);
            }
        };
        attempt([&] { b.FTPListDirectory(QString(), true, true); });
        attempt([&] {
            QByteArray d;
            QBuffer buf(&d);
            buf.open(QIODevice::WriteOnly);
            b.FTPGet("x", buf, false);
        });
        attempt([&] { b.FTPRename("a", "b"); });
        ProtocolLog::WriteRunLog(QStringLiteral("Login with ") + password);
    }
    ProtocolLog::Close();

    const QByteArray log = logText();
    ASSERT_TRUE(log.contains("> PASS ********"));
    ASSERT_TRUE(log.contains("530 denied"));
    // Three failed operations and the "Login with" line make four.
    ASSERT_EQ(runLog.size(), 4);
    // Three MessageOf texts and the what() of the two errors of the family make five. The exact
    // counts matter: without them the searches below would also pass on empty lists.
    ASSERT_EQ(errorTexts.size(), 5);
    for (const QString& secret : secrets) {
        for (const QByteArray& form : {secret.toUtf8(), UrlHtmlUtils::EncodeURL(secret.toUtf8()),
                                       UrlHtmlUtils::EncodePathSegments(secret.toUtf8(), false)}) {
            EXPECT_FALSE(log.contains(form)) << form.toStdString();
            for (const QByteArray& line : runLog)
                EXPECT_FALSE(line.contains(form)) << line.toStdString();
            for (const QString& text : errorTexts)
                EXPECT_FALSE(text.toUtf8().contains(form)) << text.toStdString();
        }
    }
    EXPECT_FALSE(log.contains(QByteArray("bob:" + password.toUtf8()).toBase64()));
}

} // namespace
