#pragma once
// The program's e-mail: the SMTP settings of section "Main", the test
// e-mail, the report after a profile run and the service's problem mail.
// One process-wide object (SyncEmail::Form) holds the settings the dialog
// edits and sends every message; it needs no windows, so the service and
// worker processes send with it too.
//
// Logins never travel in clear: a send that would log in requires TLS
// (implicit on port 465, STARTTLS otherwise) and fails when the server
// offers none. Certificates are checked against the system's CAs and the
// setting "TrustedCAFile".
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <mutex>

class tProfile;

namespace SyncEmail {

// What a sender shows of its progress: the results window's bar, the
// shared progress window's bar, or nothing.
class TProgressBarRef {
public:
    virtual ~TProgressBarRef() = default;
    virtual void SetPosition(std::int32_t Position) = 0;
    virtual std::int32_t Position() const = 0;
};

// One message as the senders compose it.
struct TMailMessage {
    // Addresses, one each; blank ones are never given.
    QStringList Recipients;
    QString SenderName;
    QString SenderAddress;
    QString Subject;
    // Each item is followed by CR LF when the body is written.
    QStringList BodyItems;
    // Empty: a text/plain message; else multipart/mixed with this file
    // attached (streamed, base64).
    QString AttachmentPath;
    bool HighestPriority = false;
};

// Where and how to send.
struct TSmtpSettings {
    QString Host;
    std::int32_t Port = 25;
    // Log in (AUTH LOGIN) with User and Password; TLS becomes mandatory.
    bool Login = false;
    QString User;
    QString Password;
    // The EHLO name: the computer's name.
    QString HeloName;
    // Seconds to connect (greeting and TLS included) and without progress
    // before a send is given up.
    std::int32_t ConnectTimeoutS = 30;
    std::int32_t StallTimeoutS = 60;
};

// An address goes into MAIL FROM / RCPT TO between angle brackets, so
// anything that could end the bracket or the command line (blanks, line
// breaks, control characters, "<", ">") makes it unusable.
bool AddressUsable(const QString& Address);

// Sends Message. False with Error (the transport's message) on failure.
// OnConnected runs once the session stands (greeting, TLS and login done),
// before the message goes out; OnProgress gets the bytes sent so far.
bool SendMail(const TSmtpSettings& Settings, const TMailMessage& Message, QString& Error,
              const std::function<void()>& OnConnected = {},
              const std::function<void(std::int64_t)>& OnProgress = {});

// Run threads of one worker process send one after the other.
extern std::mutex EmailLock;

// The scheduler's state for a report: "Der Timer ist AUS." (and Important
// set) or the scheduled profiles with their next runs.
QString ScheduledProfilesText(bool& Important);

} // namespace SyncEmail

// The e-mail settings and the senders. Its fields are what the settings
// dialog edits; OK stores them (SaveSettings), Cancel reloads them.
class TFSyncEmail {
public:
    // One address per line (stored joined with ",").
    QString Recipients;
    QString SenderName = QStringLiteral("TmxSynchronizer");
    QString SenderEmail;
    QString SMTPServer;
    // As typed; a text that is not a number sends to 25.
    QString SMTPPort = QStringLiteral("25");
    bool SMTPAuth = false;
    QString SMTPUser;
    QString SMTPPassword;
    // Where the settings live, for the run log's summary.
    QString SettingsLocation;

    // The bar the current send moves (null: none) and the size it expects.
    SyncEmail::TProgressBarRef* CurrentProgressBar = nullptr;
    std::int64_t ExpectedBytes = 1000;
    // Seconds, passed to every send (tests shorten them).
    std::int32_t ConnectTimeoutS = 30;
    std::int32_t StallTimeoutS = 60;

    void LoadSettings();
    void SaveSettings();
    void LoadSettingsFromRegistry();

    // The recipients' lines that are not blank, trimmed.
    QStringList RecipientList() const;
    // Host, port, login and timeouts for the next send.
    SyncEmail::TSmtpSettings ConfigureTransport() const;
    // A message from the sender to RecipientList, without body.
    SyncEmail::TMailMessage NewMessage(const QString& Subject) const;
    // A send's progress (OnProgress of SendMail): moves CurrentProgressBar
    // between 20 and 90 by ExpectedBytes and lets waiting events run; does
    // nothing in thread mode.
    void ShowSendProgress(std::int64_t BytesSent);

    // Sends the test e-mail and says the outcome in a box ("Email sent." or
    // "Error " + message); true when it was sent.
    bool SendTestEmail();
    // The settings block of a run log, one line each (no login, no
    // password).
    QByteArrayList SettingsSummary() const;
    // The report after Profile's run; every outcome goes to its run log.
    void SendReportEmail(tProfile& Profile, SyncEmail::TProgressBarRef* Bar);
    // The service's problem mail; fails silently.
    void SendServiceMail(const QString& Text);

private:
    // Sends a message of about a kilobyte with the send progress; any
    // failure, thrown ones too, comes back in Error.
    bool sendShortMessage(const SyncEmail::TMailMessage& Message, QString& Error);
};

namespace SyncEmail {
// The process's one settings object, created with its settings loaded on
// first use (after the settings store is chosen).
TFSyncEmail& Form();
// Drops it (tests, or a changed settings store).
void FreeForm();
} // namespace SyncEmail
