// The e-mail settings in the store, the run log's summary, the test e-mail
// and the service's problem mail.
#include "app/SyncEmail.h"
#include "base/KrLocalizations.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsMessages.h"
#include "platform/Locations.h"
#include "platform/Registry.h"
#include "tests/app/AppFixture.h"
#include "tests/app/email/SmtpServerSupport.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using smtptest::TMode;
using smtptest::TSmtpServer;

namespace {

// Checks how the e-mail form moves its values between the settings store, its own fields and the
// mails it sends. Values written with store() pass through LoadSettings into the fields, from
// there through ConfigureTransport into the transport settings, and through SaveSettings back into
// the store. The sending tests use a local SMTP server and compare what it received with what the
// user or the error log was told. Message boxes are caught by a hook and collected in this list,
// which SetUp empties before each test.
QStringList boxes;

// Stands in for the real box, so a test neither blocks nor needs a user. Only the text is kept;
// the title and the kind of box are ignored.
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind) {
    boxes << Text;
    return 0;
}

// SetUp installs the box hook and the test CA, without which the STARTTLS servers' certificates
// would be refused. TearDown takes the hook out again, so that later tests in the same process
// don't write into this file's list.
class EmailSettings : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        boxes.clear();
        Krutils::MessageBoxHook = &recordBox;
        QString error;
        ASSERT_TRUE(smtptest::UseTestCa(error)) << error.toStdString();
    }
    void TearDown() override {
        Krutils::MessageBoxHook = nullptr;
        SyncEmail::FreeForm();
        AppFixture::TearDown();
    }
    // Reads and writes go through the program's own settings functions, so they follow whichever
    // store is active: the key store, or the INI file once Krutils::SettingsIniFile is set.
    static QByteArray stored(const char* Key) { return setting(Key, "Main"); }
    static void store(const char* Key, const QByteArray& Value) { Krutils::WriteSetting(Key, Value, "Main"); }

    // A log that cannot be opened, for instance because nothing was logged yet, counts as empty.
    // That lets a test take the log before and after a step and look only at the difference.
    static QByteArray errorsLog() {
        QFile f(platform::stateDir() + QStringLiteral("/ERRORS.LOG"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// A progress bar without a window: it keeps the last position it was given, so 0 means that nobody
// moved it.
class TBar : public SyncEmail::TProgressBarRef {
public:
    void SetPosition(std::int32_t P) override { position = P; }
    std::int32_t Position() const override { return position; }
    std::int32_t position = 0;
};

} // namespace

TEST_F(EmailSettings, StoredValuesLoad) {
    struct TCase {
        const char* Key;
        QByteArray Stored;
        // A pointer to the member the stored value should end up in, so one loop can check
        // different fields.
        QString TFSyncEmail::*Field;
        QString Loaded;
    };
    // An empty stored value gives the default, such as port "25". Blanks around a value are cut,
    // so " 587 " loads as "587" and the password loses its last blank. Text that is no number is
    // kept as it is; "abc" is only replaced when the transport settings are made.
    const TCase cases[] = {
        {"EmailRecipients", "c@z,d@w", &TFSyncEmail::Recipients, "c@z\nd@w"},
        {"EmailSenderName", "", &TFSyncEmail::SenderName, "TmxSynchronizer"},
        {"EmailSenderName", "Büro", &TFSyncEmail::SenderName, "Büro"},
        {"EmailSMTPPort", "", &TFSyncEmail::SMTPPort, "25"},
        {"EmailSMTPPort", " 587 ", &TFSyncEmail::SMTPPort, "587"},
        {"EmailSMTPPort", "abc", &TFSyncEmail::SMTPPort, "abc"},
        {"EmailSMTPPassword", KrLocalizations::ScrambleText("geheim 1 "), &TFSyncEmail::SMTPPassword,
         "geheim 1"},
    };
    for (const TCase& c : cases) {
        // A sender address keeps the load from importing.
        store("EmailSenderEmail", "me@x");
        // Values from earlier rounds stay in the store. That does no harm, since each round checks
        // only the field whose key it has just written.
        store(c.Key, c.Stored);
        TFSyncEmail f;
        f.LoadSettings();
        EXPECT_EQ(f.*c.Field, c.Loaded) << c.Key << " " << c.Stored.constData();
    }
    // Both "J" and "y" switch the login on, so the letter's case and language don't matter here;
    // "N" and an empty value switch it off.
    for (const auto& [stored, on] :
         {std::pair<QByteArray, bool>{"J", true}, {"y", true}, {"N", false}, {"", false}}) {
        store("EmailSMTPAuth", stored);
        TFSyncEmail f;
        f.LoadSettings();
        EXPECT_EQ(f.SMTPAuth, on) << stored.constData();
    }
}

TEST_F(EmailSettings, SaveStoresWhatLoadGivesBack) {
    TFSyncEmail f;
    f.Recipients = QStringLiteral("a@x\nb@y");
    f.SenderName = QStringLiteral("Sync");
    f.SenderEmail = QStringLiteral("me@x");
    f.SMTPServer = QStringLiteral("mail.example.test");
    f.SMTPPort = QStringLiteral("abc");
    f.SMTPAuth = true;
    f.SMTPUser = QStringLiteral("user");
    f.SMTPPassword = QStringLiteral("geheim");
    f.SaveSettings();
    // The form holds one recipient per line, the store one comma-separated value: "a@x\nb@y"
    // becomes "a@x,b@y", and loading turns it back.
    EXPECT_EQ(stored("EmailRecipients"), "a@x,b@y");
    EXPECT_EQ(stored("EmailSMTPPort"), "abc");
    EXPECT_EQ(stored("EmailSMTPAuth"), "J");
    // The stored password must differ from the plain text and still unscramble to it. Checking
    // only the second would also pass if the scrambling did nothing.
    EXPECT_NE(stored("EmailSMTPPassword"), "geheim");
    EXPECT_EQ(KrLocalizations::UnscrambleText(stored("EmailSMTPPassword")), "geheim");

    TFSyncEmail back;
    back.LoadSettings();
    EXPECT_EQ(back.Recipients, f.Recipients);
    EXPECT_EQ(back.SenderName, f.SenderName);
    EXPECT_EQ(back.SMTPServer, f.SMTPServer);
    EXPECT_EQ(back.SMTPUser, f.SMTPUser);
    EXPECT_EQ(back.SMTPPassword, f.SMTPPassword);
    EXPECT_TRUE(back.SMTPAuth);
    EXPECT_EQ(back.SettingsLocation, QStringLiteral("Registrierungsschlüssel: Software\\Tallowmere"));
    // A port that is no number sends to 25.
    EXPECT_EQ(back.ConfigureTransport().Port, 25);
}

TEST_F(EmailSettings, TransportFollowsTheSettings) {
    TFSyncEmail f;
    f.SMTPServer = QStringLiteral(" mail.example.test ");
    f.SMTPUser = QStringLiteral("user");
    f.SMTPPassword = QStringLiteral("pw");
    struct TCase {
        const char* Port;
        bool Auth;
        int WantPort;
        bool WantLogin;
    };
    // The port is trimmed and then read as a whole number: " 587 " gives 587, while an empty text
    // and "x25" both fall back to 25. The login follows the Auth flag alone here, whatever the
    // port.
    for (const TCase& c : {TCase{"465", true, 465, true}, TCase{" 587 ", false, 587, false},
                           TCase{"", true, 25, true}, TCase{"x25", false, 25, false}}) {
        f.SMTPPort = QString::fromLatin1(c.Port);
        f.SMTPAuth = c.Auth;
        const SyncEmail::TSmtpSettings s = f.ConfigureTransport();
        EXPECT_EQ(s.Port, c.WantPort) << c.Port;
        EXPECT_EQ(s.Login, c.WantLogin) << c.Port;
        // With the login off, the password stays out of the transport settings although the form
        // still holds one.
        EXPECT_EQ(s.Password, c.WantLogin ? QStringLiteral("pw") : QString()) << c.Port;
        EXPECT_EQ(s.Host, QStringLiteral("mail.example.test"));
        EXPECT_EQ(s.HeloName, Krutils::LocalComputerName);
    }
    f.SMTPAuth = true;
    f.SMTPUser.clear();
    EXPECT_FALSE(f.ConfigureTransport().Login) << "a login without a user name is none";
}

TEST_F(EmailSettings, RecipientListSkipsBlankLines) {
    TFSyncEmail f;
    // Split at the line feeds this gives "  a@x \r", "", "   ", "b@y" and "". Trimming removes the
    // carriage return with the blanks, and the three pieces that are then empty are dropped.
    f.Recipients = QStringLiteral("  a@x \r\n\n   \nb@y\n");
    EXPECT_EQ(f.RecipientList(), QStringList({"a@x", "b@y"}));
}

TEST_F(EmailSettings, IniStoreTakesTheKeyStoreValuesOnce) {
    // These values are written before SettingsIniFile is set, so they land in the key store. From
    // the assignment below on, the same calls work on the INI file.
    store("EmailRecipients", "old@x,older@y");
    store("EmailSenderEmail", "me@x");
    store("EmailSMTPPassword", KrLocalizations::ScrambleText("geheim"));
    const QString ini = path(QStringLiteral("settings.ini"));
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);

    TFSyncEmail f;
    f.LoadSettings();
    EXPECT_EQ(f.Recipients, QStringLiteral("old@x\nolder@y"));
    EXPECT_EQ(f.SMTPPassword, QStringLiteral("geheim"));
    // The first load still names the registry as the source, because the values came from there.
    // The second load, further down, names the INI file.
    EXPECT_EQ(f.SettingsLocation, QStringLiteral("Registry"));
    EXPECT_EQ(stored("EmailRecipients"), "old@x,older@y");
    // No port was ever stored, so the default was written along with the values taken over.
    EXPECT_EQ(stored("EmailSMTPPort"), "25");
    EXPECT_EQ(KrLocalizations::UnscrambleText(stored("EmailSMTPPassword")), "geheim");
    {
        QFile raw(ini);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        // The raw file is searched because stored() alone could not tell whether the password lies
        // there in plain text.
        EXPECT_FALSE(raw.readAll().contains("geheim"));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(ini).constData(), &st), 0);
    // Only the owner may read or write the file, since scrambling can be undone by anyone who has
    // the program's routine.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Once taken over, the INI's own values count.
    platform::RegistryKey key;
    ASSERT_TRUE(key.open(Krutils::RegistryRootKey.load(), Krutils::RegistryKeyPath, false));
    // Written straight to the registry key, because store() would now change the INI file. If the
    // next load imported again, it would return "new@x" instead of the two old recipients.
    ASSERT_TRUE(key.writeString("EmailRecipients", "new@x"));
    TFSyncEmail again;
    again.LoadSettings();
    EXPECT_EQ(again.Recipients, QStringLiteral("old@x\nolder@y"));
    EXPECT_EQ(again.SettingsLocation, ini);
}

TEST_F(EmailSettings, IniStoreWithoutKeyStoreValuesWritesTheDefaults) {
    // Leaves nothing to import, so the load has to fill the INI file with defaults, and the
    // location is the INI file from the first load on.
    ProgramBlock::DeleteStoredSettings();
    const QString ini = path(QStringLiteral("settings.ini"));
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
    TFSyncEmail f;
    f.LoadSettings();
    EXPECT_TRUE(f.Recipients.isEmpty());
    EXPECT_EQ(stored("EmailSenderName"), "TmxSynchronizer");
    EXPECT_EQ(stored("EmailSMTPPort"), "25");
    EXPECT_EQ(stored("EmailSMTPAuth"), "N");
    EXPECT_EQ(f.SettingsLocation, ini);
}

TEST_F(EmailSettings, SummaryShowsNeitherUserNorPassword) {
    TFSyncEmail f;
    f.Recipients = QStringLiteral("a@x\nb@y");
    f.SenderName = QStringLiteral("Sync");
    f.SenderEmail = QStringLiteral("me@x");
    f.SMTPServer = QStringLiteral("mail.example.test");
    f.SMTPPort = QStringLiteral("587");
    f.SMTPAuth = true;
    f.SMTPUser = QStringLiteral("secretuser");
    f.SMTPPassword = QStringLiteral("secretpass");
    f.SettingsLocation = QStringLiteral("/home/u/settings.ini");
    // Each item is one entry of the summary, but the recipients form a single entry with a CR LF
    // inside it. The user name and the password are set above only to prove that they don't
    // appear.
    const QByteArrayList expected{
        "Emaileinstellungen:",
        "Empf\xc3\xa4nger      : a@x\r\nb@y",
        "Absendername   : Sync",
        "Emailadresse   : me@x",
        "SMTP-Server    : mail.example.test",
        "SMTP-Port      : 587",
        "",
        "Diese Einstellungen befinden sich in:",
        "/home/u/settings.ini",
    };
    EXPECT_EQ(f.SettingsSummary(), expected);
    f.SettingsLocation = QStringLiteral("  ");
    // A blank location drops the last two of the nine entries. The first seven remain, including
    // the empty one that follows the port.
    EXPECT_EQ(f.SettingsSummary(), expected.mid(0, 7));
    for (const QByteArray& line : f.SettingsSummary())
        EXPECT_FALSE(line.contains("secret")) << line.constData();
}

TEST_F(EmailSettings, SendProgressMovesTheBarBetween20And90) {
    TFSyncEmail f;
    TBar bar;
    f.CurrentProgressBar = &bar;
    f.ExpectedBytes = 10000;
    // The sent share is mapped onto the range 20 to 90: 5000 of 10000 bytes is one half, so 20 +
    // 70 / 2 = 55. More bytes than expected stop at 90. The small counts 500 and 1000 leave the
    // bar where it was, at 0.
    for (const auto& [bytes, position] :
         {std::pair<std::int64_t, int>{500, 0}, {1000, 0}, {5000, 55}, {10000, 90}, {20000, 90}}) {
        f.ShowSendProgress(bytes);
        EXPECT_EQ(bar.position, position) << bytes;
    }
    // Without an expected size there is no share to work out, so the bar must stay put and nothing
    // may be divided by zero.
    f.ExpectedBytes = 0;
    bar.position = 0;
    f.ShowSendProgress(5000);
    EXPECT_EQ(bar.position, 0);
    f.CurrentProgressBar = nullptr;
    f.ExpectedBytes = 1000;
    f.ShowSendProgress(5000); // no bar: nothing to move
}

TEST_F(EmailSettings, TestEmailSaysWhatHappened) {
    TSmtpServer server;
    QString error;
    ASSERT_TRUE(server.Start(TMode::StartTls, error)) << error.toStdString();
    auto f = server.MakeForm(true);

    // With no recipients the user is told so and the send ends before a connection is opened, as
    // the server's count of 0 shows.
    f->Recipients.clear();
    EXPECT_FALSE(f->SendTestEmail());
    EXPECT_EQ(boxes, QStringList{"Bitte geben Sie die Email-Empfänger an!"});
    EXPECT_EQ(server.Connections(), 0);

    boxes.clear();
    // Puts the recipients back that were cleared above, so the same form can now send.
    server.Configure(*f, true);
    TBar bar;
    EXPECT_TRUE(f->SendTestEmail());
    EXPECT_EQ(boxes, QStringList{"Email sent."});
    const auto got = server.Messages(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].To, QStringList({"one@example.test", "two@example.test"}));
    EXPECT_EQ(got[0].DecodedHeader("Subject"), QStringLiteral("Test Email from Tallowmere v3.77"));
    EXPECT_EQ(got[0].Text(), "Tallowmere v3.77 Test Email\r\n\r\n\r\n");
    EXPECT_EQ(got[0].Login, server.User);

    boxes.clear();
    f->SMTPPassword = QStringLiteral("wrong");
    EXPECT_FALSE(f->SendTestEmail());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Error "))) << boxes[0].toStdString();
    // "Error " has six characters, so a longer text means that some reason follows it.
    EXPECT_GT(boxes[0].size(), 6);
}

TEST_F(EmailSettings, ServiceMailCarriesTheProblemUnchanged) {
    TSmtpServer server;
    QString error;
    ASSERT_TRUE(server.Start(TMode::StartTls, error)) << error.toStdString();
    auto f = server.MakeForm(true);
    const QString problem =
        QStringLiteral("svc-user: Anmeldung fehlgeschlagen\r\n  Bitte prüfen Sie das Konto.");
    // The problem text holds a CR LF, leading blanks and an umlaut, and all of them must arrive
    // unchanged between the fixed heading and the closing empty lines. A service has nobody to
    // answer a box, so none may appear.
    f->SendServiceMail(problem);
    const auto got = server.Messages(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].DecodedHeader("Subject"), QStringLiteral("Brindlewick Service Problem"));
    EXPECT_EQ(QString::fromUtf8(got[0].Text()), QStringLiteral("Tallowmere v3.77 Report\r\n\r\n\r\n") +
                                                    problem + QStringLiteral("\r\n\r\n\r\n"));
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(EmailSettings, ServiceMailWithoutRecipientsNeverConnects) {
    TSmtpServer server;
    QString error;
    ASSERT_TRUE(server.Start(TMode::StartTls, error)) << error.toStdString();
    auto f = server.MakeForm(true);
    f->Recipients.clear();
    // Missing recipients count as "no mail wanted", not as a failure: no connection, and no new
    // line in the error log either.
    const QByteArray before = errorsLog();
    f->SendServiceMail(QStringLiteral("problem"));
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_EQ(errorsLog(), before);
}

TEST_F(EmailSettings, FailedServiceMailLeavesOneErrorLogLine) {
    TSmtpServer server;
    QString error;
    // The server offers its login in clear, but the transport doesn't log in without TLS, so this
    // send is bound to fail.
    ASSERT_TRUE(server.Start(TMode::Plain, error)) << error.toStdString();
    auto f = server.MakeForm(true); // a login over a server without TLS
    const QByteArray before = errorsLog();
    f->SendServiceMail(QStringLiteral("problem"));
    const QByteArray added = errorsLog().mid(before.size());
    // Only what was added since the snapshot is looked at. One CR LF means exactly one line, which
    // must name the mail's subject and must not hold the password.
    EXPECT_EQ(added.count("\r\n"), 1) << added.constData();
    EXPECT_TRUE(added.contains("Brindlewick Service Problem")) << added.constData();
    EXPECT_FALSE(added.contains(f->SMTPPassword.toUtf8()));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(server.Messages(0, 0).isEmpty());
}
