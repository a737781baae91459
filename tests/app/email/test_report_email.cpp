// The report e-mail after a run, checked on what an SMTP server received
// and on what the run log says about it.
#include "tests/app/email/SmtpServerSupport.h"

#include "app/SyncEmail.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "engine/run/SyncResults.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using smtptest::TMode;
using smtptest::TSmtpServer;

namespace {

// The boxes the report shows.
std::mutex boxLock;
// Shared between the box hook and the test bodies, so it is touched under boxLock. It lives as
// long as the process, which is why SetUp empties it before a test starts.
QStringList boxes;
// Takes the place of the message box once SetUp has put it into MessageBoxHook. It keeps the text,
// drops the other two arguments and answers 1 at once, so no test waits for a click.
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind) {
    std::lock_guard<std::mutex> hold(boxLock);
    boxes.append(Text);
    return 1;
}

// A file that cannot be opened reads as empty. A caller that measures a log before the send thus
// gets size 0 when the log does not exist yet.
QByteArray readFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// This log belongs to the test home, not to one test, so it may already hold lines. Callers
// remember its size and look at what was added after that.
QByteArray errorsLog() {
    return readFile(testsupport::testHome() + QStringLiteral("/state/ERRORS.LOG"));
}

// A server that greets, takes EHLO and MAIL FROM and refuses every
// recipient: a send that fails once the session stands.
class TRefusingServer {
public:
    // Leaves sin_port at 0 so that the kernel picks a free port, then reads the choice back with
    // getsockname. The thread starts last: by then fd_ and Port are final, and a client that
    // connects before accept() runs waits in the listen queue.
    TRefusingServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        Port = ntohs(a.sin_port);
        ::listen(fd_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    // serve() may still block in accept() when no client ever came. Shutting the listening socket
    // down wakes it, and without that join() would wait forever. With a session still open, join()
    // waits until the client sends QUIT or closes.
    ~TRefusingServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    // Host byte order, ready for use in a form's SMTPPort. Written before the thread starts and
    // not changed later, so it needs no lock.
    std::uint16_t Port = 0;

private:
    // Serves a single connection and then ends. A further client would be queued by the kernel but
    // get no greeting.
    void serve() {
        const int c = ::accept(fd_, nullptr, nullptr);
        // The way out when the destructor shuts the socket down before a client has come.
        if (c < 0) return;
        // The result of write() is dropped: if the client is gone, the next read() ends the
        // session anyway.
        const auto say = [c](const char* Text) { (void)!::write(c, Text, strlen(Text)); };
        // In SMTP the server speaks first. The client holds back its EHLO until it has seen the
        // 220 line.
        say("220 refusing.test ESMTP\r\n");
        // TCP keeps no line boundaries: a command can come in pieces, or several in one read.
        // Bytes stay here until their CRLF arrives, so "MAIL FR" followed by "OM:<a>\r\n" is still
        // answered once.
        QByteArray pending;
        char buffer[1024];
        for (;;) {
            const ssize_t n = ::read(c, buffer, sizeof buffer);
            // 0 means that the client closed the connection, a negative value that reading failed.
            // Both end the session.
            if (n <= 0) break;
            pending.append(buffer, n);
            qsizetype end;
            bool quit = false;
            while ((end = pending.indexOf("\r\n")) >= 0) {
                // SMTP verbs may come in either case. Upper-casing the whole line does no harm, as
                // the replies never repeat an address.
                const QByteArray line = pending.left(end).toUpper();
                // The 2 takes the CRLF away too. If it stayed, the next search would find it at
                // position 0 and the loop would never end.
                pending.remove(0, end + 2);
                if (line.startsWith("EHLO") || line.startsWith("HELO"))
                    say("250 refusing.test\r\n");
                else if (line.startsWith("MAIL"))
                    say("250 OK\r\n");
                else if (line.startsWith("RCPT"))
                    say("550 No such user here\r\n");
                else if (line.startsWith("QUIT")) {
                    say("221 Bye\r\n");
                    // A break here would leave the inner loop only. The flag lets lines already
                    // received be answered first and then ends the outer loop.
                    quit = true;
                } else
                    say("503 Bad sequence\r\n");
            }
            if (quit) break;
        }
        ::close(c);
    }
    int fd_ = -1;
    std::thread thread_;
};

// Common ground of the tests: a temporary log folder, the settings in main, a local SMTP server
// and a form that sends to it. A test usually builds a run with finishedRun(), passes it to
// SendReportEmail() and compares what the server holds with what the log gained. Profiles keep a
// pointer to main, so they must not outlive the fixture; as locals of the test body they do not.
class ReportEmail : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Krutils::MessageBoxHook = &recordBox;
        {
            std::lock_guard<std::mutex> hold(boxLock);
            boxes.clear();
        }
        // With 0 there is no run log and RunLogPath() is empty, as the test of the refused
        // connection shows. It has to be set before finishedRun(), which opens the log.
        main.LoggingMode = 2;
        main.LogFolder = dir.path();
        // Bits 0, 1 and 2, together 7. Tests that need other rules change the value before they
        // send.
        main.EmailOptions = 1 | 2 | 4;
    }
    // Both values are static and would carry over into the next test. Resetting them here also
    // covers a test that an ASSERT ended early.
    void TearDown() override {
        Krutils::MessageBoxHook = nullptr;
        SyncProfileBaseClass::ThreadMode = false;
    }

    // Kept apart from SetUp because the tests of failing connections build a form of their own and
    // need no working server. Until this has run, form is null.
    void start(TMode Mode = TMode::Plain) {
        QString error;
        ASSERT_TRUE(server.Start(Mode, error)) << error.toStdString();
        form = server.MakeForm(false);
    }

    // A finished local run of Name with a run log: 3 files copied.
    std::unique_ptr<tProfile> finishedRun(const QByteArray& Name = "Docs") {
        // The profile gets the address of the fixture's main, so changes a test makes to main
        // later still reach it.
        auto p = std::make_unique<tProfile>(&main, Name);
        p->ProfileName = QString::fromUtf8(Name);
        p->StartTime = SyncProfileBaseClass::CurrentTime();
        // Times count in days, so 1.0 / 86400 is one second.
        p->EndTime = p->StartTime + 1.0 / 86400;
        p->PassNumber = 1;
        p->RunState = 1;
        p->ActionEntered = true;
        // This text ends up in the subject behind the profile's name: "Docs: 3 kopiert".
        p->LastResult = "3 kopiert";
        p->Results = std::make_unique<tSyncResults>();
        // Keeps the counters in step with the text in LastResult.
        p->Results->FilesAddedRight = 3;
        // The log is opened, written and closed before any sending, so whatever the file gains
        // later comes from the e-mail code. The line written here also serves as a mark to look
        // for in the attached copy.
        p->OpenRunLog();
        p->WriteLog("Zeile des Laufs");
        p->CloseRunLogFile();
        return p;
    }

    // Reads the file anew on every call, so two calls around a send show what the send wrote.
    QByteArray logOf(const tProfile& P) const { return readFile(P.RunLogPath()); }

    // Members are destroyed in reverse order: the form goes before the server it talks to, and the
    // folder with the logs goes last.
    QTemporaryDir dir;
    TFSyncMainCommon main;
    TSmtpServer server;
    std::unique_ptr<TFSyncEmail> form;
};

} // namespace

// What goes out, and what the log says when nothing does: one case per
// rule of the options, the profile's overrides and the subject.
TEST_F(ReportEmail, SkipRulesAndSubjects) {
    start();
    struct TCase {
        const char* Name;
        std::int32_t Options;
        QByteArray Result;
        // Runs after Options and LastResult are in place, just before the send. Null leaves the
        // finished run as it is.
        std::function<void(tProfile&)> Change;
        // Empty: no message; the log then holds SkipLine (if any).
        QString Subject;
        // Whether the message must carry X-Priority 1. Not looked at in cases that expect no
        // message.
        bool Highest;
        // The last line the log must gain when nothing is sent. Empty means that the log must not
        // grow at all.
        QByteArray SkipLine;
    };
    const std::int32_t on = 1 | 2 | 4;
    // Several rows work in pairs. With bit 5 (32) the mail is limited to errors, and two replaced
    // files pass when bit 6 (64) is added but are skipped without it. An incomplete result passes
    // that limit with no further bit and is marked important.
    const TCase cases[] = {
        {"copied", on, "3 kopiert", nullptr, "Docs: 3 kopiert", false, {}},
        {"nothing to do", on, "Es gab nichts zu tun.", nullptr, {}, false,
         "Kein Emailversand, da das Profil nichts zu tun hatte."},
        {"nothing to do, bits 4 and 5", on | 8 | 16 | 32, "Es gab nichts zu tun.", nullptr,
         "Docs: Es gab nichts zu tun.", false, {}},
        {"0 kopiert, bits 4 and 5", on | 16 | 32, "0 kopiert", nullptr, "Docs: 0 kopiert", false, {}},
        {"only errors, replaced, bit 6", on | 32 | 64, "2 kopiert",
         [](tProfile& P) { P.Results->FilesReplacedRight = 2; }, "Docs: 2 kopiert", false, {}},
        {"only errors, replaced, no bit 6", on | 32, "2 kopiert",
         [](tProfile& P) { P.Results->FilesReplacedRight = 2; }, {}, false,
         "Kein Emailversand, da kein Fehler aufgetreten ist."},
        {"profile wants errors only, conflict, bit 7", on | 128, "1 kopiert",
         [](tProfile& P) {
             // The options lack bit 5 here, so the limit to errors comes from the profile. The
             // conflict gets the message through because bit 7 (128) is set.
             P.EmailOnlyOnError = true;
             P.Results->Conflicts = 1;
         },
         "Docs: 1 kopiert", false, {}},
        {"only errors, but incomplete", on | 32, "UNVOLLSTÄNDIG: 1 kopiert", nullptr,
         QStringLiteral("Docs: UNVOLLSTÄNDIG: 1 kopiert"), true, {}},
        {"inaccessible paths", on, "3 kopiert",
         [](tProfile& P) { P.InaccessiblePaths = {QStringLiteral("/nicht/da")}; },
         QStringLiteral("Docs: 3 kopiert * PFADE NICHT VERFÜGBAR"), true, {}},
        {"cut at CR, pass 2", on, "3 kopiert\r\nmehr",
         [](tProfile& P) {
             // Compare the row above: in pass 2 the note on the paths is missing from the subject,
             // yet the priority stays high. The result "3 kopiert\r\nmehr" is cut to "3 kopiert",
             // since a line break has no place in a subject.
             P.InaccessiblePaths = {QStringLiteral("/nicht/da")};
             P.PassNumber = 2;
         },
         "Docs: 3 kopiert (Zweiter Durchlauf)", true, {}},
        {"pass 3", on, "3 kopiert", [](tProfile& P) { P.PassNumber = 3; }, "Docs: 3 kopiert (Durchlauf Nr. 3)",
         false, {}},
        {"restart follows", on, "Fehler beim Kopieren",
         [](tProfile& P) {
             // Both values together give the ending "wird erneut gestartet" and the high priority.
             P.RunState = 2;
             P.RetryRunningProfile = true;
         },
         "Docs: Fehler beim Kopieren - wird erneut gestartet", true, {}},
        {"drive missing, profile says no", on, "Datenträger konnte nicht gefunden werden: X",
         [](tProfile& P) { P.NoDriveMissingEmail = true; }, {}, false,
         "Die Benachrichtigungs-Email wird vorbereitet."},
        {"profile says no e-mail", on, "3 kopiert", [](tProfile& P) { P.NoEmail = true; }, {}, false, {}},
    };
    // Messages pile up on the server over all cases, so this is a running total. A skipped case
    // leaves it as it was.
    int expected = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        main.EmailOptions = c.Options;
        auto p = finishedRun();
        // Set before Change, so that a case could still replace it.
        p->LastResult = c.Result;
        if (c.Change) c.Change(*p);
        // Taken after the run has written its own lines. The part beyond this size is then the
        // work of SendReportEmail() alone.
        const QByteArray before = logOf(*p);
        form->SendReportEmail(*p, nullptr);
        const QByteArray added = logOf(*p).mid(before.size());
        if (c.Subject.isEmpty()) {
            EXPECT_EQ(server.Messages().size(), expected);
            if (c.SkipLine.isEmpty())
                EXPECT_EQ(added, QByteArray()) << added.toStdString();
            else
                EXPECT_TRUE(added.endsWith(c.SkipLine + "\r\n")) << added.toStdString();
            EXPECT_FALSE(p->ReportEmailSent);
            continue;
        }
        const auto got = server.Messages(++expected);
        ASSERT_EQ(got.size(), expected);
        const smtptest::TReceived& m = got.last();
        EXPECT_EQ(m.DecodedHeader("Subject"), c.Subject);
        // Comparing two truth values checks both directions: a missing mark fails, and so does one
        // that should not be there.
        EXPECT_EQ(m.Header("X-Priority") == QLatin1String("1"), c.Highest);
        EXPECT_TRUE(m.Attachment().isEmpty());
        EXPECT_TRUE(p->ReportEmailSent);
        EXPECT_TRUE(added.contains("Email-Versand erfolgreich.")) << added.toStdString();
        EXPECT_TRUE(added.endsWith("\r\n" + QByteArray(66, '-') + "\r\n\r\n\r\n"));
    }
}

TEST_F(ReportEmail, BodyOfALocalRun) {
    start();
    auto p = finishedRun();
    p->ProblemList = std::make_unique<QStringList>();
    p->ErrorList = std::make_unique<QStringList>();
    // The two lists lie on either side of the limit of 100 lines: 150 must be cut, exactly 100
    // must not.
    for (int i = 1; i <= 150; ++i) p->ProblemList->append(QStringLiteral("/links/datei%1 (5: Zugriff)").arg(i));
    for (int i = 1; i <= 100; ++i) p->ErrorList->append(QStringLiteral("Meldung %1").arg(i));
    p->SkippedItems = {QStringLiteral("/links/gefiltert")};
    form->SendReportEmail(*p, nullptr);
    const auto got = server.Messages(1);
    ASSERT_EQ(got.size(), 1);
    const QString text = QString::fromUtf8(got[0].Text());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Tallowmere v3.77 Bericht\r\n\r\nProfil     : Docs\r\nAnfangszeit: ")))
        << text.left(200).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nZusammenfassung: 3 kopiert\r\n")));
    // The heading is 23 characters long, as is the line under it.
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nDetaillierte Ergebnisse\r\n") + QString(23, QLatin1Char('-'))));
    // 150 lines give their first 100, 100 lines all of them.
    EXPECT_TRUE(text.contains(QStringLiteral("(Zugriffs-)Fehler bei :\r\n/links/datei1 (5: Zugriff)\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("/links/datei100 (5: Zugriff)\r\n")));
    // The first entry past the limit, so a cut that is one line too late shows up here.
    EXPECT_FALSE(text.contains(QStringLiteral("/links/datei101 ")));
    EXPECT_TRUE(text.contains(QStringLiteral("Meldung 1\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Meldung 100\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nProfilbeschreibung\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nDas Profil ist manuell gestartet worden.\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Gefiltert (durch Filter, nicht durch Maske)\r\n") +
                              QString(51, QLatin1Char('-')) + QStringLiteral("\r\n/links/gefiltert\r\n")));
    // finishedRun() sets neither ExecScheduled nor NetworkHintShown, so a plain manual run must
    // have neither block.
    EXPECT_FALSE(text.contains(QStringLiteral("Timer")));
    EXPECT_FALSE(text.contains(QStringLiteral("Netzwerkfehler")));
}

TEST_F(ReportEmail, ProfileRecipientsReplaceTheSettings) {
    start();
    auto p = finishedRun();
    // Blanks at the ends must not reach the addresses. The comparison is for the whole list, so a
    // recipient left over from the form would fail it.
    p->EmailRecipients = " p@x.test,q@y.test ";
    form->SendReportEmail(*p, nullptr);
    const auto got = server.Messages(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].To, QStringList({"p@x.test", "q@y.test"}));
}

TEST_F(ReportEmail, TimerRunWithTheTimerOffIsImportant) {
    start();
    auto p = finishedRun();
    p->ExecScheduled = true;
    p->Scheduled = true; // still scheduled: no warning block
    form->SendReportEmail(*p, nullptr);
    auto got = server.Messages(1);
    ASSERT_EQ(got.size(), 1);
    QString text = QString::fromUtf8(got[0].Text());
    // The underline is 23 dashes here too, although this heading has 12 characters: its width does
    // not follow the heading.
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nTimer-Status\r\n") + QString(23, QLatin1Char('-')) +
                              QStringLiteral("\r\nDer Timer ist AUS.\r\n")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("WARNUNG")));
    EXPECT_EQ(got[0].Header("X-Priority"), QStringLiteral("1"));

    // Taken off the schedule meanwhile: the warning block.
    auto q = finishedRun();
    q->ExecScheduled = true;
    q->Scheduled = false;
    form->SendReportEmail(*q, nullptr);
    got = server.Messages(2);
    ASSERT_EQ(got.size(), 2);
    // The server still holds the first message, so the second run's report is at index 1.
    text = QString::fromUtf8(got[1].Text());
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nWARNUNG: Dieses Profil ist nicht mehr im Timer!\r\n")));
    EXPECT_EQ(got[1].Header("X-Priority"), QStringLiteral("1"));
}

TEST_F(ReportEmail, NetworkNoteNamesThePageOnlyWhenOneIsSet) {
    start();
    for (const QByteArray& address : {QByteArray(), QByteArray("https://support.example.test/netz")}) {
        SCOPED_TRACE(address.toStdString());
        // The setting is stored outside the fixture. It is emptied again at the end so that later
        // tests do not find an address.
        Krutils::WriteSetting("NetworkErrorInfoURL", address, "Main");
        auto p = finishedRun();
        p->NetworkHintShown = true;
        // The server keeps the message of the first round, so the count is taken relative to this
        // point.
        const int before = server.Messages().size();
        form->SendReportEmail(*p, nullptr);
        const auto got = server.Messages(before + 1);
        ASSERT_EQ(got.size(), before + 1);
        const QString text = QString::fromUtf8(got.last().Text());
        EXPECT_TRUE(text.contains(QString(72, QLatin1Char('*')) +
                                  QStringLiteral("\r\nEs ist ein Netzwerkfehler aufgetreten.\r\n")));
        EXPECT_EQ(text.contains(QStringLiteral("Bitte besuchen Sie")), !address.isEmpty());
        if (!address.isEmpty()) {
            // The address must end its own line, with the frame of asterisks going on right below
            // it.
            EXPECT_TRUE(text.contains(QString::fromUtf8(address) + QStringLiteral("\r\n*")));
        }
    }
    Krutils::WriteSetting("NetworkErrorInfoURL", QByteArray(), "Main");
}

TEST_F(ReportEmail, LogAttachedWithBit3) {
    start();
    main.EmailOptions = 1 | 4 | 8;
    auto p = finishedRun();
    form->SendReportEmail(*p, nullptr);
    const auto got = server.Messages(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].Header("Content-Type").startsWith(QStringLiteral("multipart/mixed")));
    EXPECT_TRUE(got[0].Text().endsWith("Logdatei als Anlage beigefügt.\r\n"));
    // The copy holds the log up to the moment the message went out.
    const QByteArray attached = got[0].Attachment();
    EXPECT_TRUE(attached.contains("Zeile des Laufs"));
    // The copy is taken while the message is being put together, so it cannot contain the outcome
    // of its own sending.
    EXPECT_TRUE(attached.endsWith("Email wird versendet.\r\n")) << attached.right(200).toStdString();
    // The log grows after the copy was taken, so the attachment must be its beginning and not
    // equal to it.
    EXPECT_TRUE(logOf(*p).startsWith(attached));

    // Not for a profile that says so.
    auto q = finishedRun();
    // The profile's own setting wins over bit 3, which is still set in the options.
    q->NoLogFiles = true;
    form->SendReportEmail(*q, nullptr);
    ASSERT_EQ(server.Messages(2).size(), 2);
    EXPECT_TRUE(server.Messages()[1].Attachment().isEmpty());
}

TEST_F(ReportEmail, FailureAfterTheConnectionIsLogged) {
    TRefusingServer refusing;
    form = std::make_unique<TFSyncEmail>();
    form->Recipients = QStringLiteral("one@example.test\ntwo@example.test");
    form->SenderEmail = QStringLiteral("sync@example.test");
    form->SMTPServer = QStringLiteral("127.0.0.1");
    // The form points at the refusing server, so start() is not used in this test.
    form->SMTPPort = QString::number(refusing.Port);
    // The limits are in seconds and keep a hanging session from holding up the test run.
    form->ConnectTimeoutS = 5;
    form->StallTimeoutS = 5;
    auto p = finishedRun();
    form->SendReportEmail(*p, nullptr);
    // The flag is expected although no recipient was accepted, so it must not be read as proof of
    // delivery.
    EXPECT_TRUE(p->ReportEmailSent);
    const QByteArray log = logOf(*p);
    const qsizetype connecting = log.indexOf("Verbindung mit 127.0.0.1\r\n");
    const qsizetype connected = log.indexOf("Verbindung erfolgreich.\r\n");
    const qsizetype sending = log.indexOf("Email wird versendet.\r\n");
    const qsizetype failed = log.indexOf("Sending email failed! \r\n");
    const qsizetype block = log.indexOf("\r\n*** DER EMAIL-VERSAND IST FEHLGESCHLAGEN ***\r\n"
                                        "Absender : sync@example.test\r\n"
                                        "Empfänger: \r\none@example.test\r\ntwo@example.test\r\n\r\n"
                                        "Fehlermeldung: \"Sending email failed! ");
    // One check for presence is enough: indexOf gives -1 for a missing text, and each later
    // position must be greater than the one before, starting from at least 0.
    ASSERT_GE(connecting, 0) << log.toStdString();
    EXPECT_LT(connecting, connected);
    EXPECT_LT(connected, sending);
    EXPECT_LT(sending, failed);
    EXPECT_LT(failed, block);
    EXPECT_TRUE(log.endsWith("\"\r\n\r\n" + QByteArray(66, '-') + "\r\n\r\n\r\n")) << log.toStdString();
    std::lock_guard<std::mutex> hold(boxLock);
    // finishedRun() does not mark the run as unattended, so the failure is also shown to the user,
    // once.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Fehler beim Versenden der Email: Sending email failed! ")));
}

TEST_F(ReportEmail, RefusedConnectionWithoutRunLogGoesToErrorsLog) {
    form = std::make_unique<TFSyncEmail>();
    form->Recipients = QStringLiteral("one@example.test");
    form->SenderEmail = QStringLiteral("sync@example.test");
    form->SMTPServer = QStringLiteral("127.0.0.1");
    form->ConnectTimeoutS = 5;
    {
        // Gone before the send: the connection is refused.
        TRefusingServer gone;
        // The port is noted while the server still lives. At the end of the block the socket is
        // closed, so nothing listens there when the form connects.
        form->SMTPPort = QString::number(gone.Port);
    }
    // Must come before finishedRun(), which would otherwise open a run log.
    main.LoggingMode = 0;
    auto p = finishedRun("Ohne Log");
    ASSERT_TRUE(p->RunLogPath().isEmpty());
    const QByteArray before = errorsLog();
    form->SendReportEmail(*p, nullptr);
    const QByteArray added = errorsLog().mid(before.size());
    // Without a run log the entry goes to the common error log, so the profile's name stands in
    // front to tell whose failure it was.
    EXPECT_TRUE(added.contains("Ohne Log: Fehler beim Versenden der Email: Sending email failed! "))
        << added.toStdString();
    {
        // The inner block gives the lock back before the next send. recordBox() takes the same
        // mutex, so a box shown while it is held would block for good.
        std::lock_guard<std::mutex> hold(boxLock);
        EXPECT_EQ(boxes.size(), 1);
        boxes.clear();
    }
    // Unattended: the error log only.
    p->RunUnattended = true;
    form->SendReportEmail(*p, nullptr);
    std::lock_guard<std::mutex> hold(boxLock);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ReportEmail, NoRecipients) {
    start();
    form->Recipients.clear();
    auto p = finishedRun();
    form->SendReportEmail(*p, nullptr);
    EXPECT_TRUE(logOf(*p).endsWith("** FEHLER ** : Keine Empfänger für die Email angegeben.\r\n"));
    // The missing recipients are noticed before the server is contacted.
    EXPECT_EQ(server.Connections(), 0);
    std::lock_guard<std::mutex> hold(boxLock);
    EXPECT_EQ(boxes, QStringList({QStringLiteral("Keine Empfänger für die Email angegeben.")}));
}

// Run threads of one worker: one sender, one session after the other.
TEST_F(ReportEmail, ThreadModeSendsOneAfterTheOther) {
    start();
    SyncProfileBaseClass::ThreadMode = true;
    auto a = finishedRun("Eins");
    auto b = finishedRun("Zwei");
    // Unattended runs show no box, so neither thread would stop for a user.
    a->RunUnattended = b->RunUnattended = true;
    // Both threads use the same form at the same time. The test takes no lock of its own: the
    // waiting has to happen within SendReportEmail().
    std::thread ta([&] { form->SendReportEmail(*a, nullptr); });
    std::thread tb([&] { form->SendReportEmail(*b, nullptr); });
    ta.join();
    tb.join();
    // Reset after both joins, when no sender can still be reading it.
    SyncProfileBaseClass::ThreadMode = false;
    ASSERT_EQ(server.Messages(2).size(), 2);
    // Which thread goes first is open, so both logs are checked alike and no order between the two
    // profiles is expected.
    for (const tProfile* p : {a.get(), b.get()}) {
        const QByteArray log = logOf(*p);
        const qsizetype waiting = log.indexOf("Waiting to send email at ");
        const qsizetype now = log.indexOf("Now sending email at ");
        EXPECT_GE(waiting, 0) << log.toStdString();
        EXPECT_LT(waiting, now);
        EXPECT_LT(now, log.indexOf("Email-Versand erfolgreich."));
    }
    const auto sessions = server.Sessions(true);
    ASSERT_EQ(sessions.size(), 2);
    // Equal times are allowed: the second session may open in the same clock tick in which the
    // first one closed.
    EXPECT_LE(sessions[0].Closed, sessions[1].Opened);
}

// The after-run notification sends once, whoever comes second.
TEST_F(ReportEmail, NotificationSendsOnce) {
    start();
    // NotifyAfterRun() takes no form, so the shared one is set up here instead of the fixture's.
    // FreeForm() at the end removes it, so that its settings do not reach later tests.
    server.Configure(SyncEmail::Form(), false);
    main.EmailOptions = 1 | 4;
    auto p = finishedRun();
    p->NotificationDue = true;
    p->NotifyAfterRun();
    ASSERT_EQ(server.Messages(1).size(), 1);
    EXPECT_TRUE(p->ReportEmailSent);
    const QByteArray log = logOf(*p);
    EXPECT_LT(log.indexOf("Vor dem Email-Versand.\r\n"), log.indexOf("Die Benachrichtigungs-Email wird vorbereitet."));
    // NotificationDue is not set again in between, and the message count must stay at 1.
    p->NotifyAfterRun();
    EXPECT_EQ(server.Messages().size(), 1);

    // Notification after manual runs off: nothing.
    main.EmailOptions = 1 | 2;
    auto q = finishedRun("Andere");
    q->NotificationDue = true;
    q->NotifyAfterRun();
    EXPECT_EQ(server.Messages().size(), 1);
    EXPECT_FALSE(logOf(*q).contains("Vor dem Email-Versand."));
    SyncEmail::FreeForm();
}

// The run log's notification block carries the settings, never the login.
TEST_F(ReportEmail, NotificationBlockHoldsTheSettingsSummary) {
    start();
    server.Configure(SyncEmail::Form(), true);
    auto p = std::make_unique<tProfile>(&main, "Docs");
    p->ProfileName = QStringLiteral("Docs");
    p->StartTime = SyncProfileBaseClass::CurrentTime();
    p->ActionEntered = true;
    p->OpenRunLog();
    // Has to run while the log is open, which is why the profile is built by hand: finishedRun()
    // returns with its log already closed.
    p->WriteNotificationSettingsToLog();
    p->CloseRunLogFile();
    const QString log = QString::fromUtf8(logOf(*p));
    const qsizetype block = log.indexOf(QStringLiteral("Emailbenachrichtigungseinstellungen:\r\n"));
    const qsizetype summary = log.indexOf(QStringLiteral("Emaileinstellungen:\r\n"));
    ASSERT_GE(block, 0) << log.toStdString();
    EXPECT_LT(block, summary);
    EXPECT_TRUE(log.contains(QStringLiteral("SMTP-Server    : 127.0.0.1\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("SMTP-Port      : ") + QString::number(server.Port)));
    EXPECT_FALSE(log.contains(server.User));
    EXPECT_FALSE(log.contains(server.Password));
    // This block closes with 70 dashes, while the one written after a send has 66.
    EXPECT_TRUE(log.endsWith(QStringLiteral("\r\n\r\n") + QString(70, QLatin1Char('-')) + QStringLiteral("\r\n\r\n\r\n")));
    SyncEmail::FreeForm();
}
