/*
 * Connects to an SSH server with libssh and offers folder listings, downloads, uploads, renames
 * and file times over SFTP. FTPConnect drives openConnection, which checks the host key, logs in
 * and starts SFTP; everything belonging to that connection lives in one TSession and goes with it.
 * The operations turn names into full paths with RemotePath, arm the watchdog around their
 * requests and turn failures into exceptions through the raise methods. Uploads and replacing
 * renames prefer the pipelined second channel from writeChannel and fall back to libssh's own
 * calls when the server refuses it.
 */
#include "remote/sftp/SyncFTP_SecureBlackBoxDM.h"

#include "base/Basics.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "base/ProgressDisplay.h"
#include "platform/DurableFile.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/Locations.h"
#include "platform/Sockets.h"
#include "profile/SyncPartialUpdateLogic.h"
#include "profile/WideMasks.h"
#include "remote/Certificates.h"
#include "remote/TransferLimits.h"
#include "remote/sftp/SftpWriteChannel.h"
#include "remote/sftp/SshHostKeys.h"
#include "remote/sftp/SshWatchdog.h"

#include <QBuffer>
#include <QRegularExpression>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <deque>
#include <mutex>

namespace {

using SyncPartialUpdateLogic::SliceSize;

const QString AuthFailedText = QStringLiteral("Authentifizierung/Anmeldung fehlgeschlagen");

// Paths go out in the encoding of local file names; listed names come back through decodeFileName,
// its counterpart.
QByteArray wire(const QString& Path) {
    return platform::encodeFileName(Path);
}

void initLibrary() {
    static std::once_flag once;
    // ssh_init runs once per process, however many clients are created and on whatever thread.
    std::call_once(once, [] { ssh_init(); });
}

QString sftpStatusText(int Code) {
    switch (Code) {
    case SSH_FX_EOF:
        return QStringLiteral("End of file");
    case SSH_FX_NO_SUCH_FILE:
        return QStringLiteral("No such file");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("Permission denied");
    case SSH_FX_FAILURE:
        return QStringLiteral("Failure");
    case SSH_FX_BAD_MESSAGE:
        return QStringLiteral("Bad message");
    case SSH_FX_NO_CONNECTION:
        return QStringLiteral("No connection");
    case SSH_FX_CONNECTION_LOST:
        return QStringLiteral("Connection lost");
    case SSH_FX_OP_UNSUPPORTED:
        return QStringLiteral("Operation unsupported");
    default:
        return QStringLiteral("SFTP error ") + QString::number(Code);
    }
}

// Owns one attributes block of libssh. Null is allowed, so the answer of a failed stat can be held
// first and tested afterwards.
struct TAttributes {
    sftp_attributes a = nullptr;
    explicit TAttributes(sftp_attributes A) : a(A) {}
    ~TAttributes() {
        if (a) sftp_attributes_free(a);
    }
    TAttributes(const TAttributes&) = delete;
    TAttributes& operator=(const TAttributes&) = delete;
};

// A remote file handle, closed in every case (on a broken connection the
// close fails at once and only frees the handle).
struct TFile {
    sftp_file f = nullptr;
    explicit TFile(sftp_file F) : f(F) {}
    ~TFile() {
        if (f) sftp_close(f);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
};

// Reads up to Length bytes, fewer only at the end of the stream.
// -1 when the source fails, also after some bytes: a short block would
// pass for the end of the file.
qint64 readFull(QIODevice& Stream, char* Data, qint64 Length) {
    qint64 total = 0;
    while (total < Length) {
        const qint64 n = Stream.read(Data + total, Length - total);
        if (n < 0) return -1;
        if (n == 0) break;
        total += n;
    }
    return total;
}

TDateTime listedTime(const sftp_attributes A) {
    // A server that sends no times gives 0 as the date.
    if (!(A->flags & SSH_FILEXFER_ATTR_ACMODTIME)) return 0;
    // The zone offset of the file's own date, not today's.
    return Krutils::FileTimeToLocalDateTime(platform::fileTimeFromUnix(std::int64_t(A->mtime), 0));
}

} // namespace

// The state of one connection. openConnection replaces it as a whole and closeConnection drops it,
// so a remembered folder or file time cannot be mistaken for one of a later connection.
struct TdmSyncFTP_SecureBlackBox::TSession {
    ssh_session session = nullptr;
    sftp_session sftp = nullptr;
    // The server takes write requests of LargeWriteBlock bytes.
    bool largeWrites = false;
    std::unique_ptr<TSftpWriteChannel> writer;
    // Set when the second channel could not be started on a living connection; it holds until the
    // next connection, so that uploads do not try again each time.
    bool writerRefused = false;
    // The folder the last change of folder found there, until a removal or
    // rename of it or of a folder above it.
    QString enteredFolder;
    // The upload whose file got its time with its last write: the path
    // (after renames) and the time, for FTPSetFileTime to find it set.
    QString timedPath;
    // Counts only while timedPath is not empty.
    std::int64_t timedSeconds = -1;
    // With "/a/b/c" entered, a change to "/a/b" forgets it, while "/a/bc" does not, thanks to the
    // added slash. The root needs its own test, because "/" plus a slash would match nothing.
    void forgetFolderBelow(const QString& Path) {
        if (enteredFolder == Path || enteredFolder.startsWith(Path + u'/') || Path == QLatin1String("/"))
            enteredFolder.clear();
    }

    ~TSession() {
        // The order matters: the upload channel and the SFTP session both hang on the SSH session
        // and have to go before it is freed.
        writer.reset(); // its channel belongs to the session
        if (sftp) sftp_free(sftp);
        if (session) {
            if (ssh_is_connected(session)) ssh_disconnect(session);
            ssh_free(session);
        }
    }
};

TdmSyncFTP_SecureBlackBox::TdmSyncFTP_SecureBlackBox() {
    initLibrary();
}

TdmSyncFTP_SecureBlackBox::~TdmSyncFTP_SecureBlackBox() {
    FormDestroy();
    s_.reset();
    if (clientKey_) ssh_key_free(clientKey_);
}

QString TdmSyncFTP_SecureBlackBox::RemotePath(const QString& Name) const {
    if (Name.startsWith(u'/')) return Name;
    // Before any folder was chosen, names are relative to the login folder.
    if (CurrentFolder.isEmpty()) return Name;
    // The root already ends in a slash: "x" becomes "/x" and not "//x".
    if (CurrentFolder == QLatin1String("/")) return u'/' + Name;
    return Krutils::NormalizePath(CurrentFolder + u'/' + Name);
}

// Takes over the settings before connecting. The login kinds kept here are changed by FTPConnect
// after a refused login, and a new call starts again from the settings.
void TdmSyncFTP_SecureBlackBox::ConnectionSet() {
    cancel_ = false;
    socketTimeoutMs_ = ConnTimeoutMs;
    authTypes_ = Settings.AuthOptions;
    loadClientKey();
    // Tested after loadClientKey, which adds the public key kind: a connection with a client
    // certificate and no other kind does not get the password added.
    if (authTypes_ == 0) authTypes_ = TInternetProtocolSettings::AuthPassword;
}

void TdmSyncFTP_SecureBlackBox::loadClientKey() {
    if (clientKey_) {
        ssh_key_free(clientKey_);
        clientKey_ = nullptr;
    }
    // The answer counts from 1, and anything lower means that no certificate is chosen; hence n -
    // 1 as the index below.
    const std::int32_t n = Certificates::FindCertificate(ClientCertificates, Settings.ClientCertificate);
    if (n < 1) return;
    QByteArray password = Settings.CertificatePassword;
    if (password.isEmpty() && !(Settings.Options & TInternetProtocolSettings::OptionCertNoPassword)) {
        // A prompt that is cancelled leaves the password empty, and the key is then tried without
        // a passphrase.
        if (!Krutils::AskForText("Bitte geben Sie das Zertifikatspasswort an", 200, true, password))
            password.clear();
        askedPassword_ = ProtocolLog::TSecret(password);
    }
    authTypes_ |= 2;

    // The private key lives in the entry's certificate file; a public key
    // file, when named, only has to be readable.
    const QByteArray keyFile = ClientCertificates.CertFiles[size_t(n - 1)];
    const QByteArray pubFile = ClientCertificates.KeyFiles[size_t(n - 1)];
    const auto logFailure = [](const QByteArray& File, const QString& Reason) {
        ProtocolLog::WriteRunLog(QStringLiteral("SSH key file ") + platform::decodeFileName(File) +
                                 QStringLiteral(" cannot be used: ") + Reason);
    };
    // Writes the reason of a failure to the run log itself, so the callers just stop or go on.
    const auto readKeyFile = [&](const QByteArray& File, QByteArray& Content) {
        struct stat held {};
        switch (platform::readWholeFile(File, Content, held)) {
        case platform::ReadResult::Ok:
            return true;
        case platform::ReadResult::Missing:
            logFailure(File, QStringLiteral("the file does not exist"));
            return false;
        case platform::ReadResult::Failed:
            logFailure(File, QString::fromUtf8(Krutils::LastErrorText(true, 0)));
            return false;
        }
        return false;
    };
    QByteArray content;
    if (!readKeyFile(keyFile, content)) return;
    // A null passphrase tells libssh that there is none. On failure clientKey_ stays null, and
    // authenticate then skips the public key login.
    if (ssh_pki_import_privkey_base64(content.constData(),
                                      password.isEmpty() ? nullptr : password.constData(), nullptr, nullptr,
                                      &clientKey_) != SSH_OK) {
        clientKey_ = nullptr;
        logFailure(keyFile, password.isEmpty() ? QStringLiteral("not a private key, or it needs a passphrase")
                                               : QStringLiteral("wrong passphrase, or not a private key"));
        return;
    }
    // The public key file is a check for the log only: whatever is wrong with it, the login goes
    // on with the private key.
    if (!pubFile.isEmpty() && pubFile != keyFile) {
        QByteArray pub;
        ssh_key pubKey = nullptr;
        if (readKeyFile(pubFile, pub)) {
            // "type base64 comment": the middle field is the key.
            const QList<QByteArray> fields = pub.simplified().split(' ');
            // Fewer than two fields give the unknown type, and the test below then stops before it
            // reads fields[1].
            const enum ssh_keytypes_e type =
                fields.size() >= 2 ? ssh_key_type_from_name(fields[0].constData()) : SSH_KEYTYPE_UNKNOWN;
            if (type == SSH_KEYTYPE_UNKNOWN ||
                ssh_pki_import_pubkey_base64(fields[1].constData(), type, &pubKey) != SSH_OK)
                logFailure(pubFile, QStringLiteral("not a public key"));
            else if (ssh_key_cmp(pubKey, clientKey_, SSH_KEY_CMP_PUBLIC) != 0)
                logFailure(pubFile, QStringLiteral("the public key does not belong to the private key"));
            if (pubKey) ssh_key_free(pubKey);
        }
    }
}

// The value also serves the watchdog and the upload channel, which read socketTimeoutMs_. libssh
// takes it in two parts: 1500 ms become 1 second and 500000 microseconds.
void TdmSyncFTP_SecureBlackBox::SetTimeout(std::int32_t TimeoutMs) {
    socketTimeoutMs_ = TimeoutMs;
    if (s_ && s_->session) {
        long sec = TimeoutMs / 1000;
        long usec = (TimeoutMs % 1000) * 1000L;
        ssh_options_set(s_->session, SSH_OPTIONS_TIMEOUT, &sec);
        ssh_options_set(s_->session, SSH_OPTIONS_TIMEOUT_USEC, &usec);
    }
}

// May be called without a connection. The message appears only when a living connection is being
// closed.
void TdmSyncFTP_SecureBlackBox::closeConnection() {
    if (s_ && s_->session && ssh_is_connected(s_->session))
        Status(QStringLiteral("Closing SSH connection."), true);
    s_.reset();
}

void TdmSyncFTP_SecureBlackBox::FTPDisconnect() {
    ConnectedOnce = false;
    closeConnection();
}

// Demands the SFTP session as well, so a connection whose login was refused counts as not
// connected; FTPConnect relies on that. A fired watchdog counts as a lost connection even if
// libssh has not noticed it yet.
bool TdmSyncFTP_SecureBlackBox::FTPConnected() {
    return s_ && s_->sftp && s_->session && ssh_is_connected(s_->session) && !watch_.Fired();
}

void TdmSyncFTP_SecureBlackBox::FTPConnect(std::int32_t TimeoutMs, bool Unattended) {
    cancel_ = false;
    // Without this, a deadline missed on the previous connection would make FTPConnected answer
    // false for the new one.
    watch_.Reset();
    ConnectedOnce = false;
    const std::int32_t kept = socketTimeoutMs_;
    socketTimeoutMs_ = TimeoutMs;
    // TimeoutMs holds for connecting only. The destructor puts the former value back on every way
    // out, also into the session just opened.
    struct TRestore {
        TdmSyncFTP_SecureBlackBox* self;
        std::int32_t ms;
        ~TRestore() { self->SetTimeout(ms); }
    } restore{this, kept};

    for (int attempt = 1;; ++attempt) {
        if (ProtocolLog::IsOn())
            ProtocolLog::Write(QStringLiteral("SSH Open Attempt: Address=") + ConnHost +
                               QStringLiteral(" Username=") + ConnUser + QStringLiteral(" Port=") +
                               QString::number(Settings.Port) + QStringLiteral(" SocketTimeout=") +
                               QString::number(TimeoutMs) + QStringLiteral(" AuthTypes=") +
                               QString::number(authTypes_) + QStringLiteral(" Attempt ") +
                               QString::number(attempt));
        // An exception ends the loop at once: a wrong host key, a dead network or a missed
        // deadline is not tried again. Only a refused login, after which openConnection returns
        // normally without SFTP, reaches the next attempt.
        try {
            openConnection(Unattended);
        } catch (const std::exception& e) {
            closeConnection();
            if (ProtocolLog::IsOn())
                ProtocolLog::Write(QStringLiteral("SSH Exception: ") + RemoteErrors::MessageOf(e));
            throw;
        }
        if (FTPConnected()) {
            Status(QStringLiteral("SSH connected."), true);
            logAlgorithms();
            ConnectedOnce = true;
            return;
        }
        closeConnection();
        if (ProtocolLog::IsOn())
            ProtocolLog::Write(QStringLiteral("SSH Exception: No more authentication methods available"));
        // The login failed. Password only: password, then keyboard-interactive
        // with the password as the answer, then password once more; both
        // kinds together: one attempt.
        const std::int32_t pw = TInternetProtocolSettings::AuthPassword;
        const std::int32_t kb = TInternetProtocolSettings::AuthKeyboard;
        // Starting from password only, attempts 1, 2 and 3 use password, keyboard and password,
        // and the third refusal ends here. The assignments below replace the whole set, so a
        // client key is offered in the first attempt only. The kind that worked stays in
        // authTypes_ for a later reconnect until ConnectionSet runs.
        if (attempt >= 3) throw EKrFTPError(AuthFailedText);
        if (authTypes_ & kb) {
            if (authTypes_ & pw) throw EKrFTPError(AuthFailedText);
            authTypes_ = pw;
        } else {
            authTypes_ = kb;
        }
    }
}

// Returns normally in two cases: SFTP is running, or the login was refused and s_->sftp is null.
// Every other failure is raised.
void TdmSyncFTP_SecureBlackBox::openConnection(bool Unattended) {
    closeConnection();
    s_ = std::make_unique<TSession>();
    ssh_session session = ssh_new();
    if (!session) throw EKrFTPError(QStringLiteral("SSH: out of memory"));
    // Handed to TSession at once, so that the session is freed whichever of the steps below
    // raises.
    s_->session = session;

    // "host:port" (or "[v6]:port") in the URL wins over the record's port.
    QString host = ConnHost;
    int port = Settings.Port > 0 ? Settings.Port : 22;
    static const QRegularExpression withPort(QStringLiteral("^\\[?([^\\[\\]]+?)\\]?:(\\d{1,5})$"));
    // "example.org:2222" and "[::1]:2222" are split into host and port. The bare address "::1"
    // fits the pattern too, as host ":" and port 1, but has two colons and no bracket and is left
    // whole.
    if (const auto m = withPort.match(host);
        m.hasMatch() && (host.count(u':') == 1 || host.startsWith(u'['))) {
        host = m.captured(1);
        port = m.captured(2).toInt();
    }
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray user = ConnUser.toUtf8();
    const QByteArray knownHosts = wire(SshHostKeys::KnownHostsFile());
    const QByteArray sshDir = wire(platform::configDir());
    int no = 0, yes = 1, verbosity = SSH_LOG_NOLOG;
    ssh_options_set(session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    // Nothing of ~/.ssh (configuration, keys, known hosts) takes part.
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session, SSH_OPTIONS_SSH_DIR, sshDir.constData());
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    ssh_options_set(session, SSH_OPTIONS_HOST, hostBytes.constData());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    // Without this option libssh logs in under the local user's name.
    if (!user.isEmpty()) ssh_options_set(session, SSH_OPTIONS_USER, user.constData());
    // Without it every request waits for the peer's delayed acknowledgement.
    ssh_options_set(session, SSH_OPTIONS_NODELAY, &yes);
    // libssh's own ciphers, AES-GCM first: with the processor's AES
    // instructions it is the fastest of them.
    static const char* const ciphers = "aes256-gcm@openssh.com,aes128-gcm@openssh.com,"
                                       "chacha20-poly1305@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
    ssh_options_set(session, SSH_OPTIONS_CIPHERS_C_S, ciphers);
    ssh_options_set(session, SSH_OPTIONS_CIPHERS_S_C, ciphers);
    // Repeated for the new session, and before ssh_connect, so that connecting is bounded as well.
    SetTimeout(socketTimeoutMs_);

    if (ssh_connect(session) != SSH_OK) {
        const QString text = QString::fromUtf8(ssh_get_error(session));
        // Matches "Timeout" and "timeout" alike; libssh gives no code of its own for this case
        // here.
        if (text.contains(QLatin1String("imeout"))) throw EKrFTPReadTimeout(text);
        throw EKrFTPSocketError(text);
    }
    checkHostKey(Unattended); // may wait for the user's answer: no deadline
    // Logging in waits within the timeout; opening the SFTP channel would not.
    TSshWatchdog::TScope armed(watch_, socketFd(), socketTimeoutMs_);
    // Leaving without an SFTP session is how a refused login is told to FTPConnect.
    if (!authenticate()) return;
    Status(QStringLiteral("SSH authentication successful."), true);

    s_->sftp = sftp_new(session);
    if (!s_->sftp || sftp_init(s_->sftp) != SSH_OK) {
        // Asked first: after the watchdog has shut the socket down, libssh would report just a
        // broken connection.
        raiseIfTimedOut(QStringLiteral("SFTP"));
        const QString text = QStringLiteral("SFTP: ") + QString::fromUtf8(ssh_get_error(session));
        if (s_->sftp) sftp_free(s_->sftp);
        // Set to null because the destructor of TSession frees the SFTP session too.
        s_->sftp = nullptr;
        throw EKrFTPError(text);
    }
    // OpenSSH's server takes requests of up to 256 KiB.
    s_->largeWrites = ssh_get_openssh_version(session) > 0;
}

// Runs before authenticate, so that no password goes to a server whose key was not accepted. It
// returns for a listed key or one the user has just agreed to, and raises otherwise.
void TdmSyncFTP_SecureBlackBox::checkHostKey(bool Unattended) {
    Status(QStringLiteral("SFTP Client Key Validate."), true);
    const SshHostKeys::TCheck check = SshHostKeys::Check(s_->session);
    const QString who = ConnHost;
    switch (check.Verdict) {
    case SshHostKeys::TVerdict::Known:
        return;
    case SshHostKeys::TVerdict::Changed:
        throw EKrFTPAccessDenied(QStringLiteral("SSH host key of ") + who +
                                 QStringLiteral(" has changed, connection refused (server key now ") +
                                 check.Fingerprint +
                                 QStringLiteral("); if the change is expected, remove the "
                                                "old key from ") +
                                 SshHostKeys::KnownHostsFile());
    case SshHostKeys::TVerdict::Error:
        throw EKrFTPError(QStringLiteral("SSH host key of ") + who + QStringLiteral(" cannot be checked: ") +
                          check.Error);
    case SshHostKeys::TVerdict::Unknown:
        break;
    }
    const QString refused = QStringLiteral("SSH host key of ") + who + QStringLiteral(" is not known (") +
                            check.Fingerprint + QStringLiteral("), connection refused");
    // Nobody is there to answer the question, and an unknown key is not accepted silently.
    if (Unattended) throw EKrFTPAccessDenied(refused + QStringLiteral(" in an unattended run"));
    const QString question =
        QStringLiteral("Der SSH-Server ") + who +
        QStringLiteral(" ist noch nicht bekannt. Sein Schlüssel hat den Fingerabdruck\r\n") +
        check.Fingerprint + QStringLiteral("\r\n\r\nDem Schlüssel vertrauen und ihn speichern?");
    if (!Krutils::AskQuestionW(question, false, false)) throw EKrFTPAccessDenied(refused);
    QString error;
    // The user's consent still holds for this connection when the key cannot be stored; the
    // question then comes again the next time.
    if (!SshHostKeys::Remember(s_->session, error))
        ProtocolLog::WriteRunLog(QStringLiteral("SSH host key of ") + who +
                                 QStringLiteral(" was accepted but not stored: ") + error);
}

// True once logged in, false when every permitted kind was refused, and an exception when the
// connection itself failed. A kind is tried only if authTypes_ allows it and the server offers it,
// the client key first.
bool TdmSyncFTP_SecureBlackBox::authenticate() {
    ssh_session session = s_->session;
    const auto failedHard = [&] { return EKrFTPError(QString::fromUtf8(ssh_get_error(session))); };
    // Asking for no authentication makes the server name its methods; ssh_userauth_list below has
    // nothing to report before that. A server may also let the user in right here.
    int rc = ssh_userauth_none(session, nullptr);
    if (rc == SSH_AUTH_SUCCESS) return true;
    if (rc == SSH_AUTH_ERROR) throw failedHard();
    if (char* banner = ssh_get_issue_banner(session)) {
        Status(QStringLiteral("SSH: ") + QString::fromUtf8(banner).trimmed() + QStringLiteral(" []"), true);
        ssh_string_free_char(banner);
    }
    const int offered = ssh_userauth_list(session, nullptr);
    const auto failed = [&](int Type) {
        Status(QStringLiteral("SSH authentication failed, type=") + QString::number(Type) + u'.', true);
    };

    if ((authTypes_ & 2) && clientKey_ && (offered & SSH_AUTH_METHOD_PUBLICKEY)) {
        rc = ssh_userauth_publickey(session, nullptr, clientKey_);
        if (rc == SSH_AUTH_SUCCESS) return true;
        if (rc == SSH_AUTH_ERROR) throw failedHard();
        failed(2);
    }
    const QByteArray password = ConnPassword.toUtf8();
    if ((authTypes_ & TInternetProtocolSettings::AuthPassword) && (offered & SSH_AUTH_METHOD_PASSWORD)) {
        rc = ssh_userauth_password(session, nullptr, password.constData());
        if (rc == SSH_AUTH_SUCCESS) return true;
        if (rc == SSH_AUTH_ERROR) throw failedHard();
        failed(TInternetProtocolSettings::AuthPassword);
    }
    if ((authTypes_ & TInternetProtocolSettings::AuthKeyboard) && (offered & SSH_AUTH_METHOD_INTERACTIVE)) {
        // One answer per prompt: the lines of the password.
        const QList<QByteArray> answers = QByteArray(password).replace("\r\n", "\n").split('\n');
        // A password of the two lines "a" and "b" answers the first prompt with "a" and the second
        // with "b"; further prompts get an empty answer.
        rc = ssh_userauth_kbdint(session, nullptr, nullptr);
        // One login may take several rounds, and each starts again with the first line. The limit
        // of 8 ends the exchange with a server that keeps asking.
        for (int round = 0; rc == SSH_AUTH_INFO && round < 8; ++round) {
            Status(QStringLiteral("SFTP Client Authentication (Keyboard)"), true);
            const int prompts = ssh_userauth_kbdint_getnprompts(session);
            for (int i = 0; i < prompts; ++i)
                ssh_userauth_kbdint_setanswer(session, unsigned(i),
                                              i < answers.size() ? answers[i].constData() : "");
            rc = ssh_userauth_kbdint(session, nullptr, nullptr);
        }
        if (rc == SSH_AUTH_SUCCESS) return true;
        if (rc == SSH_AUTH_ERROR) throw failedHard();
        failed(TInternetProtocolSettings::AuthKeyboard);
    }
    return false;
}

void TdmSyncFTP_SecureBlackBox::logAlgorithms() {
    ssh_session session = s_->session;
    const auto name = [](const char* N) { return QString::fromLatin1(N ? N : "?"); };
    const QString algorithms = name(ssh_get_cipher_out(session)) + u'/' + name(ssh_get_cipher_in(session)) +
                               u'/' + name(ssh_get_hmac_out(session)) + u'/' + name(ssh_get_hmac_in(session));
    // writeBlock depends on what openConnection learned about the server, so the sizes are right
    // only after connecting.
    const QString blocks = QStringLiteral("SSH DownloadBlockSize:") + QString::number(DownloadBlock) +
                           QStringLiteral(" PipelineLength:") + QString::number(DownloadPipeline) +
                           QStringLiteral(" UploadBlockSize:") + QString::number(writeBlock());
    if (ProtocolLog::IsOn())
        ProtocolLog::Write(QStringLiteral("SSH Encryption and MAC algorithms (out/in): ") + algorithms +
                           QStringLiteral("\r\n") + blocks);
    ProtocolLog::WriteRunLog(QStringLiteral("SSH Encryption Algorithms used:") + algorithms +
                             QStringLiteral("\r\n") + blocks);
}

// Looks at local state only and sends nothing; a connection that died unnoticed shows up in the
// request that follows.
void TdmSyncFTP_SecureBlackBox::requireSftp() const {
    if (!s_ || !s_->sftp || !ssh_is_connected(s_->session))
        throw EKrFTPNotConnected(RemoteErrors::NotConnectedText);
}

// Turns the last failure of libssh's SFTP calls into an exception, and every path raises. It has
// to run before another SFTP call on the session replaces the error code.
void TdmSyncFTP_SecureBlackBox::raiseSftp(const QString& What) const {
    // First in line, since the watchdog's shutdown also makes the connection look lost and the
    // timeout is the real reason.
    raiseIfTimedOut(What);
    if (!s_ || !s_->session || !ssh_is_connected(s_->session))
        throw EKrFTPConnClosedGracefully(
            What + QStringLiteral(": connection lost") +
            (s_ && s_->session ? QStringLiteral(" (") + QString::fromUtf8(ssh_get_error(s_->session)) + u')'
                               : QString()));
    const int code = s_->sftp ? sftp_get_error(s_->sftp) : SSH_FX_OK;
    // Without an SFTP status the failure lies in the SSH layer, and the text comes from there.
    if (code == SSH_FX_OK)
        throw EKrFTPError(What + QStringLiteral(": ") + QString::fromUtf8(ssh_get_error(s_->session)));
    raiseStatus(What, std::uint32_t(code), QString());
}

void TdmSyncFTP_SecureBlackBox::raiseIfTimedOut(const QString& What) const {
    if (watch_.Fired())
        throw EKrFTPReadTimeout(
            What + QStringLiteral(": no answer within %1 ms, connection given up").arg(socketTimeoutMs_));
}

int TdmSyncFTP_SecureBlackBox::socketFd() const {
    return s_ && s_->session ? int(ssh_get_fd(s_->session)) : -1;
}

void TdmSyncFTP_SecureBlackBox::raiseStatus(const QString& What, std::uint32_t Code,
                                            const QString& Message) const {
    QString text = What + QStringLiteral(": ") + sftpStatusText(int(Code));
    // The server's text is added only if it says more than ours: "Failure" is not followed by
    // "(Failure)".
    if (!Message.isEmpty() && Message != sftpStatusText(int(Code)))
        text += QStringLiteral(" (") + Message + u')';
    // The class of the exception tells callers a refused access and a lost connection from other
    // failures.
    switch (Code) {
    case SSH_FX_PERMISSION_DENIED:
        throw EKrFTPAccessDenied(text);
    case SSH_FX_NO_CONNECTION:
    case SSH_FX_CONNECTION_LOST:
        throw EKrFTPConnClosedGracefully(text);
    default:
        throw EKrFTPError(text);
    }
}

void TdmSyncFTP_SecureBlackBox::raiseChannel(const QString& What, const QString& Message) const {
    raiseIfTimedOut(What);
    const QString text = What + QStringLiteral(": ") + Message;
    if (!s_ || !s_->session || !ssh_is_connected(s_->session)) throw EKrFTPConnClosedGracefully(text);
    // Depends on the wording that TSftpWriteChannel::readPacket uses for a passed timeout.
    if (Message.startsWith(QLatin1String("no answer"))) throw EKrFTPReadTimeout(text);
    throw EKrFTPSocketError(text);
}

// Answers the upload channel, started on first use and kept for later files. Null means that the
// server refuses a second channel and the caller has to use libssh's own calls.
TSftpWriteChannel* TdmSyncFTP_SecureBlackBox::writeChannel() {
    if (s_->writerRefused) return nullptr;
    if (s_->writer && s_->writer->Usable()) {
        // SetTimeout may have changed the value since the channel was started.
        s_->writer->TimeoutMs = socketTimeoutMs_;
        return s_->writer.get();
    }
    // Also replaces a channel that broke while the SSH connection lives on.
    s_->writer = std::make_unique<TSftpWriteChannel>(s_->session);
    const TSftpWriteChannel::TStatus st = s_->writer->Start(socketTimeoutMs_);
    if (st.Ok()) return s_->writer.get();
    s_->writer.reset();
    // With the connection gone this is no refusal, so it is raised instead of being remembered.
    if (!ssh_is_connected(s_->session)) raiseChannel(QStringLiteral("SFTP upload channel"), st.Message);
    // A server that allows one channel only: uploads wait for each write.
    s_->writerRefused = true;
    if (ProtocolLog::IsOn())
        ProtocolLog::Write(QStringLiteral("SFTP: no second channel for uploads (") + st.Message + u')');
    return nullptr;
}

// Called between blocks, so a transfer stops after the answer it is waiting for and not in the
// middle of it.
void TdmSyncFTP_SecureBlackBox::checkCancel() {
    ProgressDisplay::tProgressWindow& w = ProgressDisplay::ProgressWindow();
    if (cancel_ || (w.Showing() && w.CancelPressed())) throw EKrFTPCanceled(RemoteErrors::CanceledText);
}

std::int32_t TdmSyncFTP_SecureBlackBox::writeBlock() const {
    return s_ && s_->largeWrites ? LargeWriteBlock : UploadBlock;
}

void TdmSyncFTP_SecureBlackBox::FTPChangeDirectory(const QString& Folder) {
    cancel_ = false;
    requireSftp();
    TSshWatchdog::TScope armed(watch_, socketFd(), socketTimeoutMs_);
    const QString path = RemotePath(Folder);
    // Forgotten before the attempt: after a failure no folder counts as entered, while
    // CurrentFolder keeps its old value.
    s_->enteredFolder.clear();
    // SFTP knows no current folder. Opening it proves that it exists and can be read; the change
    // itself is just the local CurrentFolder.
    sftp_dir dir = sftp_opendir(s_->sftp, wire(path).constData());
    if (!dir) raiseSftp(QStringLiteral("Cannot open directory ") + path);
    sftp_closedir(dir);
    CurrentFolder = path;
    s_->enteredFolder = path;
}

// Saves the round trip of FTPChangeDirectory when the folder was already found on this connection.
// False is no error: the caller then has to change the folder the usual way.
bool TdmSyncFTP_SecureBlackBox::ReenterFolder(const QString& Folder) {
    if (!FTPConnected() || s_->enteredFolder.isEmpty()) return false;
    const QString path = RemotePath(Folder);
    if (path != s_->enteredFolder) return false;
    CurrentFolder = path;
    return true;
}

void TdmSyncFTP_SecureBlackBox::FTPListDirectory(const QString& Mask, bool Details, bool Flag) {
    Q_UNUSED(Details);
    Q_UNUSED(Flag);
    requireSftp();
    TSshWatchdog::TScope armed(watch_, socketFd(), socketTimeoutMs_);
    const QString folder = CurrentFolder.isEmpty() ? QStringLiteral(".") : CurrentFolder;
    sftp_dir dir = sftp_opendir(s_->sftp, wire(folder).constData());
    if (!dir) raiseSftp(QStringLiteral("Cannot open directory"));
    // Replaced only after the folder could be opened, so a failure above leaves the previous
    // listing in place.
    Listing = std::make_unique<TRemoteListing>();
    ListedRoot = CurrentFolder;
    PathsInNames = false;
    RefusedNames.clear();
    bool failed = false;
    while (sftp_attributes a = sftp_readdir(s_->sftp, dir)) {
        TAttributes held(a);
        // Links, devices and the like are left out. An entry whose type the server does not tell
        // is kept and becomes a file below.
        if (a->type != SSH_FILEXFER_TYPE_REGULAR && a->type != SSH_FILEXFER_TYPE_DIRECTORY &&
            a->type != SSH_FILEXFER_TYPE_UNKNOWN)
            continue;
        TRemoteListItem item;
        item.FileName = platform::decodeFileName(QByteArray(a->name ? a->name : ""));
        if (!Mask.isEmpty() && !WideMasks::MatchesMask(item.FileName, Mask)) continue;
        // "." and ".." and names holding a separator never become entries.
        if (!RemoteListing::IsSafeListedName(item.FileName, false)) {
            if (ProtocolLog::IsOn() && item.FileName != QLatin1String(".") &&
                item.FileName != QLatin1String(".."))
                ProtocolLog::Write(QStringLiteral("Ignoring listed name: ") + item.FileName);
            RefuseListedName(item.FileName);
            continue;
        }
        // -1 stands for a size the server did not send, as distinct from an empty file.
        item.Size = (a->flags & SSH_FILEXFER_ATTR_SIZE) ? std::int64_t(a->size) : -1;
        item.ModifiedDate = listedTime(a);
        item.ItemType = a->type == SSH_FILEXFER_TYPE_DIRECTORY ? ItemFolder : ItemFile;
        Listing->Add(std::move(item));
    }
    // A listing that broke off must not pass for a complete one.
    failed = !sftp_dir_eof(dir);
    // dir is asked for its end before this line, because closing frees it. sftp_readdir answers
    // null both at the end and on an error.
    sftp_closedir(dir);
    if (failed) {
        // Nothing of a partial listing is kept: entries missing from it could be taken for files
        // that no longer exist.
        Listing.reset();
        raiseSftp(QStringLiteral("Cannot read directory ") + folder);
    }
}

QString TdmSyncFTP_SecureBlackBox::FTPCurrentDirectory() {
    requireSftp();
    TSshWatchdog::TScope armed(watch_, socketFd(), socketTimeoutMs_);
    // Before any change of folder "." is resolved, which is the login folder.
    const QString folder = CurrentFolder.isEmpty() ? QStringLiteral(".") : CurrentFolder;
    char* path = sftp_canonicalize_path(s_->sftp, wire(folder).constData());
    if (!path) raiseSftp(QStringLiteral("Cannot resolve ") + folder);
    const QString r = platform::decodeFileName(QByteArray(path));
    ssh_string_free_char(path);
    return r;
}

void TdmSyncFTP_SecureBlackBox::FTPDeleteFile(const QString& Name) {
    requireSftp();
    TSshWatchdog::TScope armed(watch_, socketFd(), socketTimeoutMs_);
    const QString path = RemotePath(Name);
    // A file later created under this name would not have the remembered time, so FTPSetFileTime
    // must not find it.
    s_->timedPath.clear();
    if (sftp_unlink(s_->sftp, wire(path).constData()) != 0)
        raiseSftp(QStringLiteral("Cannot delete ") + path);
}

void TdmSyncFTP_SecureBlackBox::FTPMakeDirectory(const QString& Name) {
    requireSftp();
    TSshWatchdog::TScope armed(watch_, socketFd(), socketTimeoutMs_);
    const QString path = RemotePath(Name);
    if (sftp_mkdir(s_->sftp, wire(path).constData(), 0777) != 0)
        raiseSftp(QStringLiteral("Cannot create directory ") + path);
}

void TdmSyncFTP_SecureBlackBox::FTPRemoveDirectory(const QString& Name) {
    requireSftp();
    TSshWatchdog::TScope armed(watch_, socketFd(), socketTimeoutMs_);
    const QString path = RemotePath(Name);
    // Done before the request, since after a lost answer nobody knows whether the folder still
    // exists.
    s_->forgetFolderBelow(path);
    if (sftp_rmdir(s_->sftp, wire(path).constData()) == 0) return;
    // Servers answer a folder that is not empty with a plain failure: look.
    if (ssh_is_connected(s_->session) && sftp_get_error(s_->sftp) == SSH_FX_FAILURE) {
        if (sftp_dir dir = sftp_opendir(s_->sftp, wire(path).constData())) {
            bool entries = false;
            while (sftp_attributes a = sftp_readdir(s_->sftp, dir)) {
                TAttributes held(a);
                const QByteArray n(a->name ? a->name : "");
                // "." and ".." are listed in an empty folder too and do not count.
                if (n != "." && n != "..") entries = true;
            }
            sftp_closedir(dir);
            if (entries) throw EKrFTPFolderNotEmpty(RemoteErrors::FolderNotEmptyText);
        }
    }
    raiseSftp(QStringLiteral("Cannot remove directory ") + path);
}

void TdmSyncFTP_SecureBlackBox::FTPRename(const QString& OldName, const QString& NewName) {
    requireSftp();
    TSshWatchdog::TScope armed(watch_, socketFd(), socketTimeoutMs_);
    const QString from = RemotePath(OldName), to = RemotePath(NewName);
    // Both names are forgotten: the old one is gone afterwards, and the new one may stand for
    // something else.
    s_->forgetFolderBelow(from);
    s_->forgetFolderBelow(to);
    s_->timedPath.clear();
    if (sftp_rename(s_->sftp, wire(from).constData(), wire(to).constData()) != 0)
        raiseSftp(QStringLiteral("Cannot rename ") + from + QStringLiteral(" to ") + to);
}

void TdmSyncFTP_SecureBlackBox::FTPReplace(const QString& OldName, const QString& NewName) {
    requireSftp();
    // A plain SFTP rename refuses an existing target; the extension
    // replaces it in one step, so the name never stands empty.
    if (sftp_extension_supported(s_->sftp, "posix-rename@openssh.com", "1")) {
        // Without the channel the plain rename at the end is tried, which depends on how the
        // server treats an existing target.
        if (TSftpWriteChannel* channel = writeChannel()) {
            TSshWatchdog::TScope armed(watch_, socketFd(), socketTimeoutMs_);
            const QString from = RemotePath(OldName), to = RemotePath(NewName);
            s_->forgetFolderBelow(from);
            s_->forgetFolderBelow(to);
            // A finished upload moves to its name with the time it got.
            const QString timed = from == s_->timedPath ? to : QString();
            // Cleared before the rename and set again only after its success. An upload to
            // "/a/x.tmp" renamed to "/a/x" leaves "/a/x" here, the name FTPSetFileTime is then
            // asked for.
            s_->timedPath.clear();
            const TSftpWriteChannel::TStatus st = channel->PosixRename(wire(from), wire(to));
            if (st.Transport) raiseChannel(QStringLiteral("Cannot rename ") + from, st.Message);
            if (!st.Ok())
                raiseStatus(QStringLiteral("Cannot rename ") + from + QStringLiteral(" to ") + to, st.Code,
                            st.Message);
            s_->timedPath = timed;
            return;
        }
    }
    FTPRename(OldName, NewName);
}

// Converts a file time to the seconds SFTP carries and drops the fraction. File times count in
// steps of 100 ns, so an hour is 3600 * 10000000 of them, and an offset of 2 takes off
// 72000000000.
bool TdmSyncFTP_SecureBlackBox::wireSeconds(const FileTime64& FileTime, std::int64_t& Seconds) const {
    // The side's offset is taken off, as the traverser adds it to listed times.
    const FileTime64 t = FileTime - FileTime64(Settings.TimeZoneHours) * 3600 * 10000000;
    long nanoseconds = 0;
    platform::unixFromFileTime(t, Seconds, nanoseconds);
    // SFTP version 3 sends times as unsigned 32-bit seconds. A time before 1970 or above
    // 4294967295 would come out as a different date, so it is refused.
    return Seconds >= 0 && Seconds <= 0xFFFFFFFFLL;
}

// Answers false instead of raising when the time cannot be set, so a missing time does not turn a
// finished transfer into a failed one.
bool TdmSyncFTP_SecureBlackBox::FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime) {
    if (!FileTime || !FTPConnected()) return false;
    std::int64_t seconds = 0;
    if (!wireSeconds(*FileTime, seconds)) return false;
    const QString path = RemotePath(RemoteName);
    if (!s_->timedPath.isEmpty() && path == s_->timedPath && seconds == s_->timedSeconds) {
        // Used up by one call; a second call for the same file goes to the server.
        s_->timedPath.clear();
        return true; // set with the upload's last write
    }
    TSshWatchdog::TScope armed(watch_, socketFd(), socketTimeoutMs_);
    sftp_attributes_struct attr{};
    attr.flags = SSH_FILEXFER_ATTR_ACMODTIME;
    // Version 3 has a single flag for both times, so the access time has to be sent along and gets
    // the same value.
    attr.atime = attr.mtime = std::uint32_t(seconds);
    attr.atime64 = attr.mtime64 = std::uint64_t(seconds);
    return sftp_setstat(s_->sftp, wire(path).constData(), &attr) == 0;
}

// Keeps up to DownloadPipeline read requests in flight and writes the answers in the order of the
// requests. Three positions guide it: offset is what the stream holds, requested is where the next
// request starts, and knownSize limits how far requests run ahead.
void TdmSyncFTP_SecureBlackBox::FTPGet(const QString& RemoteName, QIODevice& Stream, bool Resume) {
    requireSftp();
    TSshWatchdog::TScope armed(watch_, socketFd(), socketTimeoutMs_);
    // A resumed download goes on behind the bytes already there: a stream of 1000 bytes starts
    // reading the remote file at 1000.
    Stream.seek(Resume ? Stream.size() : 0);
    WorkBegin(0);
    const QString path = RemotePath(RemoteName);
    TFile file(sftp_open(s_->sftp, wire(path).constData(), platform::posixOpenFlags(false, false, false, false), 0));
    // The client's own loop would simply end here; a file that cannot be read
    // must not pass for an empty one.
    if (!file.f) raiseSftp(QStringLiteral("Cannot open ") + path);

    // The size bounds the requests: a small file costs one. A download
    // with a limit (the size the listing showed) is bounded by it without
    // a question to the server, since more than that is refused anyway;
    // otherwise the size at opening counts.
    std::int64_t knownSize = DownloadLimit;
    if (knownSize < 0) {
        // If the server does not tell the size, knownSize stays negative and the pipeline is
        // filled without a bound.
        TAttributes a(sftp_fstat(file.f));
        if (a.a && (a.a->flags & SSH_FILEXFER_ATTR_SIZE)) knownSize = std::int64_t(a.a->size);
    }
    // The length asked for is kept with the id, because an answer is recognised as short only by
    // comparing the two.
    struct TRequest {
        int id;
        std::uint32_t length;
    };
    std::deque<TRequest> pending;
    std::uint32_t block = DownloadBlock;
    std::int64_t offset = Stream.pos(); // the next byte the stream needs
    std::int64_t requested = offset;    // where the next request starts
    QByteArray buffer(DownloadBlock, Qt::Uninitialized);

    const auto request = [&] {
        // Set for every request, as requested jumps back after a short answer while the handle's
        // own position has run ahead.
        sftp_seek64(file.f, std::uint64_t(requested));
        const int id = sftp_async_read_begin(file.f, block);
        if (id < 0) raiseSftp(QStringLiteral("Read error ") + path);
        pending.push_back({id, block});
        requested += block;
    };
    // Answers still outstanding are collected before the file is closed;
    // whether any of them brought data tells whether the end was reached.
    const auto drain = [&] {
        bool data = false;
        while (!pending.empty()) {
            const TRequest r = pending.front();
            pending.pop_front();
            if (sftp_async_read(file.f, buffer.data(), r.length, std::uint32_t(r.id)) > 0) data = true;
        }
        return data;
    };

    // Requests up to the known end, then one more that finds the end.
    const auto fill = [&](int Count) {
        for (int i = 0; i < Count; ++i) {
            // With a size of 100000 and blocks of 32768, four requests reach 131072 and no more
            // are sent. With a size of 65536 two are sent, and once both are answered a third
            // finds the end.
            if (knownSize >= 0 && requested >= knownSize && !pending.empty()) break;
            request();
        }
    };
    try {
        fill(DownloadPipeline);
        while (!pending.empty()) {
            checkCancel();
            const TRequest r = pending.front();
            pending.pop_front();
            const int got = sftp_async_read(file.f, buffer.data(), r.length, std::uint32_t(r.id));
            if (got < 0) raiseSftp(QStringLiteral("Read error ") + path);
            if (got == 0) {
                // The requests behind this one lie past the end; their answers still have to be
                // fetched before the handle is closed.
                drain();
                break; // end of the file
            }
            // Tested before writing, so the stream does not grow past the limit. A file that has
            // grown since it was listed is caught by the request that should only confirm the end.
            if (DownloadLimit >= 0 && offset + got > DownloadLimit)
                throw EKrFTPTooLarge(TransferLimits::DownloadTooLargeText(DownloadLimit));
            if (Stream.write(buffer.constData(), got) != got)
                throw EKrFTPError(QStringLiteral("Cannot write the download of ") + path +
                                  QStringLiteral(": ") + Stream.errorString());
            offset += got;
            // The deadline is per answer and not per file, so a long download goes on as long as
            // data keeps coming.
            watch_.Touch();
            Work(true, offset);
            // If 32768 bytes were asked for and 16384 came, the next request in flight starts at
            // 32768 and would leave a gap after 16384.
            if (std::uint32_t(got) < r.length) {
                // A short answer: at the end, or a server that sends less per
                // request. Later requests no longer line up, so they are
                // dropped and asked again from here with the server's size.
                if (!drain()) {
                    if (knownSize >= 0 && offset >= knownSize) break; // the whole file came
                    // Nothing behind the short answer brought data, yet the known size is not
                    // reached or not known. One request from here settles it: an empty answer ends
                    // the loop, and data lets it go on.
                    requested = offset;
                    request(); // confirms the end
                    continue;
                }
                // Later answers did bring data, so the server sends less per request than asked.
                // In the example, block becomes 16384 and the pipeline is filled again from 16384.
                block = std::uint32_t(got);
                requested = offset;
                fill(DownloadPipeline);
                continue;
            }
            fill(1);
        }
    } catch (...) {
        // Runs before file closes the handle. On a dead connection it is skipped, since no answers
        // will come.
        if (s_ && s_->session && ssh_is_connected(s_->session) && !watch_.Fired()) drain();
        throw;
    }
}

// Uploads Stream from StartPos, or sends only the slices that differ when the owner's partial
// update is active. Blocks go through the write channel if there is one, so a failure of one block
// may surface at a later block or at the close.
void TdmSyncFTP_SecureBlackBox::FTPPut(QIODevice& Stream, const FileTime64* FileTime,
                                       const QString& RemoteName, std::int64_t Size, std::int64_t StartPos) {
    requireSftp();
    TSshWatchdog::TScope armed(watch_, socketFd(), socketTimeoutMs_);
    const QString path = RemotePath(RemoteName);
    s_->timedPath.clear();
    std::int32_t block = writeBlock();

    // The whole file in one go, up to a size that memory can hold.
    QByteArray whole;
    QBuffer wholeStream(&whole);
    QIODevice* source = &Stream;
    QByteArray atOnce;
    Krutils::ReadSetting("SSHCompleteFileAtOnce", "Main", atOnce);
    if (Basics::TrimA(atOnce) == "1") {
        if (Stream.size() <= CompleteFileLimit) {
            // The position is carried over to the copy, which holds the file from its first byte.
            const qint64 from = Stream.pos();
            Stream.seek(0);
            whole = Stream.read(Stream.size());
            wholeStream.open(QIODevice::ReadOnly);
            wholeStream.seek(from);
            source = &wholeStream;
            // At least 1, also for an empty file: with a block of 0 the read loop below would
            // never see a short read and would not end.
            block = std::int32_t(std::max<qint64>(whole.size(), 1));
        } else {
            ProtocolLog::WriteRunLog(QStringLiteral("SSHCompleteFileAtOnce: ") + RemoteName +
                                     QStringLiteral(" is larger than 64 MiB and is sent in blocks"));
        }
    }
    WorkBegin(0);

    SyncPartialUpdateLogic::TPartialUpdateLogic* partial = Owner ? Owner->PartialUpdate() : nullptr;
    std::int64_t remoteSize = 0;
    if (partial) {
        if (partial->Active) {
            // Comparing slices pays only if the remote file is longer than one slice. A smaller or
            // missing file, or a failed stat, switches to a normal upload.
            TAttributes a(sftp_stat(s_->sftp, wire(path).constData()));
            if (a.a && (a.a->flags & SSH_FILEXFER_ATTR_SIZE) && std::int64_t(a.a->size) > SliceSize)
                remoteSize = std::int64_t(a.a->size);
            else
                partial->Active = false;
        }
        SyncPartialUpdateLogic::StartPartialFile(*partial, block, remoteSize, Size);
    }
    const bool partialOn = partial && partial->Active;

    using TChannel = TSftpWriteChannel;
    const QByteArray w = wire(path);
    TChannel* channel = writeChannel(); // none: libssh's writes, one at a time
    sftp_file handle = nullptr;
    std::uint32_t openError = 0;
    QString openMessage;
    // One attempt to open the remote file; false with the server's status.
    const auto open = [&](std::uint32_t Flags) {
        if (channel) {
            const TChannel::TStatus st = channel->OpenFile(w, Flags, 0666);
            if (st.Transport) raiseChannel(QStringLiteral("Cannot open ") + RemoteName, st.Message);
            openError = st.Code;
            openMessage = st.Message;
            return st.Ok();
        }
        // Same flags as for the channel, translated for libssh, so that both ways of opening
        // behave alike.
        const int o = platform::posixOpenFlags(true, Flags & TChannel::OpenCreate, Flags & TChannel::OpenTruncate,
                                               Flags & TChannel::OpenExclusive);
        handle = sftp_open(s_->sftp, w.constData(), o, 0666);
        if (!handle) {
            // A lost connection is raised here; returning false would start the next way of
            // opening, which cannot succeed either.
            if (!ssh_is_connected(s_->session)) raiseSftp(QStringLiteral("Cannot open ") + RemoteName);
            openError = std::uint32_t(sftp_get_error(s_->sftp));
        }
        return handle != nullptr;
    };
    if (StartPos > 0 || partialOn) {
        // Neither create nor truncate: a resumed or partial upload needs the content that is
        // already there.
        if (!open(TChannel::OpenWrite))
            raiseStatus(QStringLiteral("Cannot open ") + RemoteName, openError, openMessage);
    } else {
        // First as a new file, then by emptying the existing one.
        bool opened = open(TChannel::OpenWrite | TChannel::OpenCreate | TChannel::OpenExclusive) ||
                      open(TChannel::OpenWrite | TChannel::OpenTruncate);
        if (!opened) {
            // Last resort for a file that cannot be written while its folder can: remove it and
            // create it anew. Whether the removal worked shows in the open that follows.
            sftp_unlink(s_->sftp, w.constData());
            opened = open(TChannel::OpenWrite | TChannel::OpenCreate | TChannel::OpenExclusive);
        }
        if (!opened)
            throw EKrFTPAccessDenied(QStringLiteral("Cannot open ") + RemoteName + QStringLiteral(" (") +
                                     sftpStatusText(int(openError)) + u')');
    }
    // Larger blocks go with fewer requests in flight. The depth matters to the write channel only;
    // libssh's calls wait for each block.
    const int depth = s_->largeWrites ? 16 : 64;
    // Splits a block into requests of at most writeBlock() bytes, needed above all when the whole
    // file is one block: 70000 bytes with requests of 32768 go as 32768, 32768 and 4464.
    const auto write = [&](std::int64_t Offset, const char* Data, qint64 Length) {
        if (!channel) sftp_seek64(handle, std::uint64_t(Offset));
        for (qint64 done = 0; done < Length;) {
            const qint64 chunk = std::min<qint64>(Length - done, writeBlock());
            if (channel) {
                const TChannel::TStatus st =
                    channel->Write(std::uint64_t(Offset + done), Data + done, std::uint32_t(chunk), depth);
                if (st.Transport) raiseChannel(QStringLiteral("Write error ") + RemoteName, st.Message);
                // The status may belong to an earlier block, since Write reports the oldest
                // answers first.
                if (!st.Ok()) raiseStatus(QStringLiteral("Write error ") + RemoteName, st.Code, st.Message);
            } else if (sftp_write(handle, Data + done, size_t(chunk)) != chunk) {
                raiseSftp(QStringLiteral("Write error ") + RemoteName);
            }
            done += chunk;
        }
    };
    std::int64_t end = 0;
    {
        // Closes libssh's handle at the end of this scope, before the size is corrected below;
        // with the channel it holds null.
        TFile file(handle);
        std::int64_t offset = 0;
        // A partial update ignores StartPos and runs from offset 0, because every slice has to be
        // compared.
        if (!partialOn) {
            offset = StartPos;
            source->seek(StartPos);
            if (partial) partial->CurrentSlice = std::int32_t(StartPos / SliceSize);
        }
        QByteArray buffer(block, Qt::Uninitialized);
        try {
            for (;;) {
                checkCancel();
                const qint64 n = readFull(*source, buffer.data(), block);
                if (n < 0) throw EKrFTPError(QStringLiteral("Cannot read the source of ") + RemoteName);
                if (n > 0) {
                    if (partial)
                        SyncPartialUpdateLogic::UpdateSliceDigest(*partial, buffer.constData(), offset, n,
                                                                  remoteSize);
                    // An unchanged block is not sent, but offset still advances, so that the next
                    // changed one lands at its own place.
                    if (!partial || partial->SliceDiffers) {
                        write(offset, buffer.constData(), n);
                        if (partial && partial->Active)
                            SyncPartialUpdateLogic::MarkSliceWritten(*partial, n, offset);
                    } else {
                        SyncPartialUpdateLogic::AddSavedBytes(*partial, n);
                    }
                    offset += n;
                    watch_.Touch();
                    Work(true, offset);
                }
                // A short read is the end. A file of exactly two blocks takes a third read, which
                // brings 0 bytes.
                if (n < block) break;
            }
        } catch (...) {
            // Closes the remote file and collects the open answers, so that the channel can serve
            // the next upload. The outcome is dropped in favour of the first error.
            if (channel && channel->Usable()) channel->CloseFile();
            throw;
        }
        if (channel) {
            // The time goes with the last write instead of a round trip of
            // its own afterwards (FTPSetFileTime finds it set): only on an
            // OpenSSH server, which writes every request through at once, so
            // that nothing at the close moves the time again; and not when
            // the size may still change below.
            std::int64_t seconds = -1;
            if (FileTime && !partialOn && s_->largeWrites && wireSeconds(*FileTime, seconds)) {
                const TChannel::TStatus st = channel->SetTimes(std::uint32_t(seconds));
                if (st.Transport) raiseChannel(QStringLiteral("Write error ") + RemoteName, st.Message);
            }
            // Waits for all outstanding answers; only after this has the server confirmed every
            // block.
            const TChannel::TStatus st = channel->CloseFile();
            if (st.Transport) raiseChannel(QStringLiteral("Write error ") + RemoteName, st.Message);
            if (!st.Ok()) raiseStatus(QStringLiteral("Write error ") + RemoteName, st.Code, st.Message);
            // A refused time leaves this false, and FTPSetFileTime then sends a request of its
            // own.
            if (channel->TimesSet()) {
                s_->timedPath = path;
                s_->timedSeconds = seconds;
            }
        }
        end = offset;
    }
    // A source that became smaller leaves no old bytes behind.
    if (partialOn && Size < remoteSize && FTPConnected()) {
        sftp_attributes_struct attr{};
        attr.flags = SSH_FILEXFER_ATTR_SIZE;
        // If the remote file had 10 MB and the source now has 7, the last 3 MB are old content
        // that no slice overwrote; end is the 7 MB just gone through.
        attr.size = std::uint64_t(end);
        sftp_setstat(s_->sftp, w.constData(), &attr);
    }
}
