/*
 * Loads, stores and uses the e-mail settings held in the one process-wide object. Form creates
 * that object and loads it through readStored and apply, which serve the settings store and the
 * registry alike; SaveSettings writes the same eight keys back. The test and service mails go from
 * NewMessage through sendShortMessage, which calls ConfigureTransport and passes ShowSendProgress
 * to SendMail. CurrentProgressBar and ExpectedBytes are state shared between sends, so they have
 * to be set before a send starts.
 */
#include "app/SyncEmail.h"

#include "app/SyncMainFormBase.h"
#include "base/Basics.h"
#include "base/ErrMsgs.h"
#include "base/KrLocalizations.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "base/SystemTexts.h"
#include "profile/SyncProfileBaseClass.h"

#include <exception>
#include <memory>

namespace SyncEmail {

// SendReportEmail holds this in thread mode while it composes and sends, because the run threads
// share the one form and its progress fields.
std::mutex EmailLock;

namespace {
std::unique_ptr<TFSyncEmail> form;
// Run threads of a "/T" worker may be the first to ask at the same moment.
std::mutex creating;
} // namespace

// Creation and loading happen under the same lock, so a second thread waits until the settings are
// in. The lock ends with the call: it does not cover later use of the returned reference.
TFSyncEmail& Form() {
    std::lock_guard<std::mutex> hold(creating);
    if (!form) {
        form = std::make_unique<TFSyncEmail>();
        form->LoadSettings();
    }
    return *form;
}

// References handed out earlier by Form dangle after this; the next Form call builds a new object
// and loads the settings again.
void FreeForm() {
    std::lock_guard<std::mutex> hold(creating);
    form.reset();
}

} // namespace SyncEmail

namespace {

const QByteArray MainSection = QByteArrayLiteral("Main");
const QString MailerName = QStringLiteral("Tallowmere v3.77");

// The eight values as they are stored, from either store.
struct TStoredSettings {
    QByteArray Recipients, SenderName, SenderEmail, Server, Port, User, Password, Auth;
};

// Takes the reader as a parameter so that the settings store and the registry share one list of
// keys. The keys must match those in SaveSettings.
template <typename Read> TStoredSettings readStored(Read ReadValue) {
    TStoredSettings s;
    s.Recipients = ReadValue("EmailRecipients");
    s.SenderName = ReadValue("EmailSenderName");
    s.SenderEmail = ReadValue("EmailSenderEmail");
    s.Server = ReadValue("EmailSMTPServer");
    s.Port = ReadValue("EmailSMTPPort");
    s.User = ReadValue("EmailSMTPUser");
    s.Password = ReadValue("EmailSMTPPassword");
    s.Auth = ReadValue("EmailSMTPAuth");
    return s;
}

// Overwrites all eight fields, so values from a previous load do not survive. An empty sender name
// or port gets its default here.
void apply(TFSyncEmail& F, const TStoredSettings& S) {
    // The store keeps one line per address joined with ",".
    F.Recipients = QString::fromUtf8(S.Recipients).replace(u',', u'\n');
    F.SenderName = QString::fromUtf8(S.SenderName);
    if (F.SenderName.isEmpty()) F.SenderName = QStringLiteral("TmxSynchronizer");
    F.SenderEmail = QString::fromUtf8(S.SenderEmail);
    F.SMTPServer = QString::fromUtf8(S.Server);
    // Trimmed before the test for empty, so a port of blanks becomes 25 too. Other text is kept as
    // typed and judged in ConfigureTransport.
    F.SMTPPort = QString::fromUtf8(Basics::TrimA(S.Port));
    if (F.SMTPPort.isEmpty()) F.SMTPPort = QStringLiteral("25");
    F.SMTPUser = QString::fromUtf8(S.User);
    F.SMTPPassword = QString::fromUtf8(Basics::TrimA(KrLocalizations::UnscrambleText(S.Password)));
    F.SMTPAuth = SysUtilsW::JNToBool(S.Auth);
}

// Inverse of the replacement in apply. CR LF must go first: handled singly, its two characters
// would turn "one\r\ntwo" into "one,,two" instead of "one,two".
QByteArray storedRecipients(const QString& Recipients) {
    QString joined = Recipients;
    joined.replace(QStringLiteral("\r\n"), QStringLiteral(",")).replace(u'\n', u',').replace(u'\r', u',');
    return joined.toUtf8();
}

} // namespace

void TFSyncEmail::LoadSettings() {
    apply(*this, readStored([](const char* Key) {
        QByteArray v;
        Krutils::ReadSetting(Key, MainSection, v);
        return v;
    }));
    if (Krutils::SettingsIniFile) {
        SettingsLocation = Krutils::SettingsIniFile->FileName();
    } else {
        const QByteArray path =
            Krutils::RegistryKeyPath.isEmpty() ? Krutils::DefaultRegistryKeyPath : Krutils::RegistryKeyPath;
        SettingsLocation = SystemTexts::KeyStoreKey + QString::fromUtf8(path);
    }
    // Earlier versions kept the e-mail settings in the key store only: an
    // INI store that has none takes them over once.
    if (Recipients.isEmpty() && SenderEmail.isEmpty()) {
        // Both fields must be empty for this: a store with recipients but no sender address, or
        // the reverse, is left as it is. The save then puts the values into the store in use.
        LoadSettingsFromRegistry();
        SaveSettings();
    }
}

void TFSyncEmail::SaveSettings() {
    const auto write = [&](const char* Key, const QByteArray& Value) {
        Krutils::WriteSetting(Key, Value, MainSection, true, false, 0);
    };
    write("EmailRecipients", storedRecipients(Recipients));
    write("EmailSenderName", SenderName.toUtf8());
    write("EmailSenderEmail", SenderEmail.toUtf8());
    write("EmailSMTPServer", SMTPServer.toUtf8());
    write("EmailSMTPPort", SMTPPort.toUtf8());
    write("EmailSMTPUser", SMTPUser.toUtf8());
    // Must stay the counterpart of UnscrambleText in apply, or a stored password can no longer be
    // read back.
    write("EmailSMTPPassword", KrLocalizations::ScrambleText(SMTPPassword.toUtf8()));
    write("EmailSMTPAuth", SysUtilsW::BoolToJN(SMTPAuth));
}

void TFSyncEmail::LoadSettingsFromRegistry() {
    const QByteArray path =
        Krutils::RegistryKeyPath.isEmpty() ? Krutils::DefaultRegistryKeyPath : Krutils::RegistryKeyPath;
    platform::RegistryKey key;
    // If the key cannot be opened, the fields keep what LoadSettings has just put there.
    if (!key.open(Krutils::RegistryRootKey.load(), path, false)) return;
    apply(*this, readStored([&](const char* Key) {
        QByteArray v;
        Krutils::ReadRegistryValue(key, Key, v);
        return v;
    }));
    if (!Recipients.isEmpty()) SettingsLocation = QStringLiteral("Registry");
}

// Trimming also removes the CR that splitting at LF leaves behind, so "one\r\n\r\n two" gives
// "one" and "two".
QStringList TFSyncEmail::RecipientList() const {
    QStringList out;
    for (QString line : Recipients.split(u'\n')) {
        line = line.trimmed();
        if (!line.isEmpty()) out.append(line);
    }
    return out;
}

SyncEmail::TSmtpSettings TFSyncEmail::ConfigureTransport() const {
    SyncEmail::TSmtpSettings s;
    s.Host = SMTPServer.trimmed();
    bool ok = false;
    const int port = SMTPPort.trimmed().toInt(&ok);
    // Text that is empty or not a number ends up as 25: "465 " gives 465, "smtp" gives 25.
    s.Port = ok ? port : 25;
    // The check box decides; a login without a user name is none.
    s.Login = SMTPAuth && !SMTPUser.isEmpty();
    // User and password are left empty when there is no login, so stored credentials do not reach
    // the transport unused.
    s.User = s.Login ? SMTPUser : QString();
    s.Password = s.Login ? SMTPPassword : QString();
    s.HeloName = Krutils::LocalComputerName;
    s.ConnectTimeoutS = ConnectTimeoutS;
    s.StallTimeoutS = StallTimeoutS;
    return s;
}

void TFSyncEmail::ShowSendProgress(std::int64_t BytesSent) {
    if (SyncProfileBaseClass::ThreadMode.load()) return;
    // The first 1000 bytes do not move the bar, and the test of ExpectedBytes keeps the division
    // below from dividing by zero.
    if (ExpectedBytes >= 1 && BytesSent > 1000) {
        // Maps the bytes onto 20 to 90: 50000 of 100000 expected gives 20 + 35 = 55. ExpectedBytes
        // is an estimate, so a send may exceed it; with 1000 expected, 1015 bytes give 91 and the
        // bar stays where it was.
        const std::int64_t position = 20 + BytesSent * 70 / ExpectedBytes;
        if (position <= 90 && CurrentProgressBar) CurrentProgressBar->SetPosition(std::int32_t(position));
    }
    SyncMainFormBase::ProcessMessagesUnlessThreadMode();
}

SyncEmail::TMailMessage TFSyncEmail::NewMessage(const QString& Subject) const {
    SyncEmail::TMailMessage m;
    m.Recipients = RecipientList();
    m.SenderName = SenderName;
    m.SenderAddress = SenderEmail;
    m.Subject = Subject;
    return m;
}

bool TFSyncEmail::SendTestEmail() {
    if (Recipients.isEmpty()) {
        Krutils::ShowWarningW(QStringLiteral("Bitte geben Sie die Email-Empfänger an!"));
        return false;
    }
    SyncEmail::TMailMessage m = NewMessage(QStringLiteral("Test Email from ") + MailerName);
    m.BodyItems = {MailerName + QStringLiteral(" Test Email\r\n\r\n")};
    QString error;
    const bool sent = sendShortMessage(m, error);
    if (!sent) {
        Krutils::ShowWarningW(QStringLiteral("Error ") + error);
        return false;
    }
    Krutils::ShowWarningW(QStringLiteral("Email sent."));
    return true;
}

// Turns exceptions into a false result with a text in Error, so SendTestEmail and SendServiceMail
// need one failure path. Waiting events are processed afterwards whatever the outcome.
bool TFSyncEmail::sendShortMessage(const SyncEmail::TMailMessage& Message, QString& Error) {
    bool sent = false;
    try {
        const SyncEmail::TSmtpSettings s = ConfigureTransport();
        // Set anew for each short message, because SendReportEmail may have left the much larger
        // estimate for a run log here.
        ExpectedBytes = 1000;
        sent = SyncEmail::SendMail(
            s, Message, Error, [] { SyncMainFormBase::ProcessMessagesUnlessThreadMode(); },
            [this](std::int64_t n) { ShowSendProgress(n); });
    } catch (const std::exception& e) {
        Error = QString::fromUtf8(e.what());
        sent = false;
    } catch (...) {
        Error = QStringLiteral("unknown error");
        sent = false;
    }
    SyncMainFormBase::ProcessMessagesUnlessThreadMode();
    return sent;
}

QByteArrayList TFSyncEmail::SettingsSummary() const {
    QString recipients = Recipients;
    // Brings both kinds of line end to LF first; replacing LF directly would turn an existing CR
    // LF into CR CR LF.
    recipients.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
    QByteArrayList lines{
        "Emaileinstellungen:",
        QStringLiteral("Empfänger      : ").toUtf8() + recipients.toUtf8(),
        "Absendername   : " + SenderName.toUtf8(),
        "Emailadresse   : " + SenderEmail.toUtf8(),
        "SMTP-Server    : " + SMTPServer.toUtf8(),
        "SMTP-Port      : " + SMTPPort.toUtf8(),
        QByteArray(),
    };
    if (!SettingsLocation.trimmed().isEmpty()) {
        lines.append("Diese Einstellungen befinden sich in:");
        lines.append(SettingsLocation.toUtf8());
    }
    return lines;
}

void TFSyncEmail::SendServiceMail(const QString& Text) {
    // Without recipients there is no attempt and no line in the error log.
    if (Recipients.isEmpty()) return;
    // ShowSendProgress then moves no bar, even if one was still set.
    CurrentProgressBar = nullptr;
    SyncEmail::TMailMessage m = NewMessage(QStringLiteral("Brindlewick Service Problem"));
    m.BodyItems = {MailerName + QStringLiteral(" Report\r\n\r\n")};
    if (!Text.isEmpty()) m.BodyItems.append(Text + QStringLiteral("\r\n\r\n"));
    QString error;
    const bool sent = sendShortMessage(m, error);
    // The service shows no box; the error log is the only trace of a
    // problem mail that did not go out.
    if (!sent)
        ErrMsgs::LogErrorLine("Brindlewick Service Problem: the e-mail was not sent: " + error.toUtf8());
}
