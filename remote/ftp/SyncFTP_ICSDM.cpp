/*
 * Runs FTP and FTPS sessions in which request() wraps the client calls, marks the object busy for
 * FTPAbort and turns general failures into this back-end's exceptions. ConnectionSet prepares the
 * options, then FTPConnect opens the session, logs in and reads the features. A transfer starts
 * with beginTransfer, which arms the flags that the progress callback reads, and must set
 * resumeStart_ before data flows. Uploads also choose between compressed and plain mode first.
 * FeatReply and the outcome of the last attempt steer how file times are set.
 */
#include "remote/ftp/SyncFTP_ICSDM.h"

#include "remote/TlsTrust.h"
#include "remote/TransferLimits.h"

TdmSyncFTP_ICS::TdmSyncFTP_ICS() = default;

TdmSyncFTP_ICS::~TdmSyncFTP_ICS() {
    FormDestroy();
}

// Messages that contain "COMPONENT" in any letter case are kept out of the status output; the
// exception raised by the caller still carries them.
void TdmSyncFTP_ICS::failureStatus(const QString& Message) {
    if (!Message.contains(QLatin1String("COMPONENT"), Qt::CaseInsensitive))
        Status(QStringLiteral("FTP Message: ") + Message, false);
}

// Takes the first text that is not empty: the client's message, then the server's last reply, then
// a fixed phrase. The blank after 426 belongs to the test, so "426 Connection closed" becomes a
// read time-out, while a longer number such as 4260 does not match.
void TdmSyncFTP_ICS::raiseLastError(const QString& ClientMessage) {
    QString text = ClientMessage;
    if (text.isEmpty()) text = Client.LastReply().Message();
    if (text.isEmpty()) text = QStringLiteral("Unknown FTP error");
    failureStatus(text);
    if (text.contains(QLatin1String("426 "))) throw EKrFTPReadTimeout(text);
    throw EKrFTPError(text);
}

// The return type follows from the operation, so the same wrapper serves calls with and without a
// result. The three classes named first pass unchanged because callers tell them apart; any other
// std::exception is reduced to its message and raised anew. As raiseLastError does not return, no
// path ends without a value.
template <typename Op> auto TdmSyncFTP_ICS::request(Op&& Fn) -> decltype(Fn()) {
    TFlagScope busy(busy_);
    try {
        return Fn();
    } catch (const EKrFTPCanceled&) {
        throw;
    } catch (const EKrFTPTooLarge&) {
        // Its own class: the transfer engine must not retry it.
        throw;
    } catch (const EFtpSocketException&) {
        throw;
    } catch (const std::exception& e) {
        raiseLastError(RemoteErrors::MessageOf(e));
    }
}

void TdmSyncFTP_ICS::ConnectionSet() {
    busy_ = false;
    ApplyConnectionData();
    ftp::TOptions& o = Client.Options;
    if (Settings.Security <= 0) {
        // Any positive security value other than implicit ends up explicit, so an unfamiliar
        // setting asks for TLS and does not fall back to plain FTP.
        o.Security = ftp::TSecurity::None;
    } else if (Settings.Security == TInternetProtocolSettings::SecurityImplicit) {
        o.Security = ftp::TSecurity::Implicit;
    } else {
        // TLS-C, TLS-P and automatic send "AUTH TLS" too.
        o.Security = ftp::TSecurity::Explicit;
        o.AuthCommand = Settings.AuthCommand == 2 ? QByteArray("AUTH SSL") : QByteArray("AUTH TLS");
    }
    if (o.Security != ftp::TSecurity::None) {
        QString cert, key;
        if (FindClientCertificate(cert, key)) {
            o.ClientCertFile = cert;
            o.ClientKeyFile = key;
            o.ClientKeyPassword = Settings.CertificatePassword;
        }
    }
    SetTimeout(ConnTimeoutMs);
    // Takes the time-out as it stands after SetTimeout, so the two lines must keep this order.
    o.ConnectTimeoutMs = o.TimeoutMs;
    // The one proxy kind: the server's host in the user name; the proxy's
    // own log-in is not used, and passive mode stays on through it.
    o.Proxy = Settings.ProxyType != 0 ? ftp::TProxyKind::UserSite : ftp::TProxyKind::None;
    o.ProxyUser.clear();
    o.ProxyPassword.clear();
    if (o.Proxy != ftp::TProxyKind::None) o.Passive = true;
    // "EPSV" where the server names it: for "PASV" a server such as
    // proftpd lets its kernel pick the data port, a search that slows to
    // milliseconds per file once recent transfers leave their closed ports
    // waiting (thousands of small files within a minute).
    o.ExtendedDataCommands = true;
}

void TdmSyncFTP_ICS::FTPConnect(std::int32_t, bool) {
    timeSettingFailed_ = false;
    ConnectedOnce = false;
    TFlagScope busy(busy_);
    // An earlier connection is closed before the new one is opened on the same client.
    Client.Disconnect(true);
    TlsTrust::NoteVersionSetting(Settings);
    try {
        Client.Connect();
        Client.Login();
    } catch (const std::exception& e) {
        // A half-open session is closed here, so a failed log-in does not leave Client connected.
        // Whatever went wrong in connect or log-in reaches the caller as the one class
        // EKrFTPNotConnected.
        Client.Disconnect(false);
        throw EKrFTPNotConnected(RemoteErrors::MessageOf(e));
    }
    ConnectedOnce = true;
    ServerFolder.clear();
    try {
        FeatReply = Client.QueryFeatures().Text();
    } catch (const std::exception& e) {
        // A server without a feature list is still usable: the failure is only shown as a status,
        // and the empty text keeps features of an earlier server from being used.
        FeatReply.clear();
        failureStatus(RemoteErrors::MessageOf(e));
    }
    if (Client.Secure()) {
        ProtocolLog::Write(QStringLiteral("FTP SSL Handshake Done"));
        // Goes through request(), so a refused data protection is raised as an error and ends the
        // connect.
        request([&] { Client.ProtectData(); });
    }
}

void TdmSyncFTP_ICS::FTPDisconnect() {
    ConnectedOnce = false;
    if (Client.Connected()) Client.Disconnect(true);
}

bool TdmSyncFTP_ICS::FTPConnected() {
    return ConnectedOnce && Client.Connected();
}

void TdmSyncFTP_ICS::FTPChangeDirectory(const QString& Folder) {
    const QString folder = Folder.isEmpty() ? QStringLiteral("/") : Folder;
    try {
        request([&] { Client.Command("CWD " + Wire(folder), {200, 250}); });
    } catch (const EKrFTPError&) {
        // Replaces the text with the server's own last reply, so the caller sees why the folder
        // was refused.
        throw EKrFTPError(Client.LastReply().Message());
    }
    CurrentFolder = folder;
    ServerFolder = folder;
}

void TdmSyncFTP_ICS::FTPListDirectory(const QString& Mask, bool, bool) {
    FollowCurrentFolder();
    // Kept in a field, not a local, because ListingCommand() hands it out after the listing.
    listCommand_ = ListCommand();
    ListedRoot = CurrentFolder;
    // Mutes the progress callback for an ordinary listing, which is not a file transfer; with
    // RecursiveListing set the callback reports all the same.
    transferRunning_ = false;
    Listing.reset();
    const QByteArray text = request([&] { return Client.List(ListLine(listCommand_, Mask), progress()); });
    ParseListing(text, Listing, false);
}

QString TdmSyncFTP_ICS::FTPCurrentDirectory() {
    transferRunning_ = false;
    try {
        const ftp::TReply r = request([&] { return Client.Command("PWD", {257}); });
        return FromWire(ftp::ParsePwdReply(r.Text()));
    } catch (const EKrFTPError&) {
        throw EKrFTPProtocolReplyError(QStringLiteral("Cannot retrieve directory"));
    }
}

void TdmSyncFTP_ICS::FTPDeleteFile(const QString& Name) {
    RequireConnection();
    ForgetFolderFor(Name);
    request([&] { Client.Command("DELE " + Wire(Name), {250}); });
}

void TdmSyncFTP_ICS::FTPMakeDirectory(const QString& Name) {
    RequireConnection();
    request([&] { Client.Command("MKD " + Wire(Name), {257}); });
}

void TdmSyncFTP_ICS::FTPRemoveDirectory(const QString& Name) {
    RequireConnection();
    ForgetFolderFor(Name);
    request([&] { Client.Command("RMD " + Wire(Name), {250}); });
}

void TdmSyncFTP_ICS::FTPRename(const QString& OldName, const QString& NewName) {
    RequireConnection();
    ForgetFolderFor(OldName);
    ForgetFolderFor(NewName);
    const QByteArray from = Wire(OldName), to = Wire(NewName);
    // Both commands run in one request, so a failure of either ends in the same handler. The "PWD"
    // there goes straight to the client: its own failure must not replace the rename error. When
    // it succeeds, the text gains a second line such as "Current FTP path=/pub".
    try {
        request([&] {
            Client.Command("RNFR " + from, {350});
            Client.Command("RNTO " + to, {250});
        });
    } catch (const EKrFTPError& e) {
        QString text = e.message();
        try {
            const ftp::TReply pwd = Client.Command("PWD", {257});
            text += QStringLiteral("\r\nCurrent FTP path=") + FromWire(ftp::ParsePwdReply(pwd.Text()));
        } catch (const std::exception&) {
            // Without the folder the reply alone has to do.
        }
        throw EKrFTPError(text);
    }
}

// Has to come first in each transfer, since it also checks the connection. It arms
// transferStartPending_, which the first progress call uses up.
void TdmSyncFTP_ICS::beginTransfer() {
    RequireConnection();
    transferRunning_ = true;
    transferStartPending_ = true;
    request([&] { Client.SetBinary(!Settings.ASCII, true); });
}

ftp::TTransferEvents TdmSyncFTP_ICS::progress() {
    ftp::TTransferEvents e;
    e.Progress = [this](std::int64_t Count) {
        if (!transferRunning_ && !RecursiveListing) return;
        // WorkBegin waits for the first progress call, so a transfer refused before that reports
        // no start. resumeStart_ is read at that moment, not when the callback is made, and must
        // therefore be set before the client call.
        if (transferStartPending_) {
            transferStartPending_ = false;
            WorkBegin(resumeStart_);
        }
        Work(false, Count);
    };
    return e;
}

void TdmSyncFTP_ICS::FTPGet(const QString& RemoteName, QIODevice& Stream, bool) {
    beginTransfer();
    resumeStart_ = 0;
    // A restart needs a local file to take its position from; a stream
    // gets the whole file from its beginning.
    Position(Stream, 0);
    request([&] { Client.Retrieve(Wire(RemoteName), Stream, 0, progress(), DownloadLimit); });
}

void TdmSyncFTP_ICS::FTPGetFile(const QString& RemoteName, const QString& LocalName, bool, bool Resume) {
    beginTransfer();
    // The restart position is the size of the local file.
    resumeStart_ = Resume ? LocalSize(LocalName) : 0;
    request([&] {
        DownloadToFile(RemoteName, LocalName, Resume, resumeStart_, ExclusiveLocalAccess, progress());
    });
}

// Compresses only whole uploads up to and including 26214399 bytes: 26214400 bytes, or any start
// position other than 0, goes uncompressed. The mode command is sent only when the current mode
// differs, which spares a round trip per file.
void TdmSyncFTP_ICS::decideCompression(std::int64_t StartPos, std::int64_t Size) {
    if (!Client.HasFeature("MODE Z")) return;
    const bool wanted = StartPos == 0 && Size <= MaxCompressedUpload;
    // The mode stays for later transfers until an upload changes it.
    if (Client.Compressed() != wanted) request([&] { Client.SetCompressed(wanted); });
}

void TdmSyncFTP_ICS::upload(QIODevice& Source, const QString& RemoteName, std::int64_t StartPos) {
    resumeStart_ = StartPos > 0 ? StartPos : 0;
    Position(Source, resumeStart_);
    // The destructor sets the start back to 0 on every way out, also when the upload throws, so a
    // later transfer does not report the old offset. It runs after request() has ended, when the
    // callbacks no longer need the value.
    struct TResetStart {
        std::int64_t& Start;
        ~TResetStart() { Start = 0; }
    } reset{resumeStart_};
    request([&] {
        try {
            Client.Store(Wire(RemoteName), Source, StartPos > 0, progress());
        } catch (const EKrFTPSocketError& e) {
            // Converted inside the request because request() lets this class through; a plain
            // socket error would come out as EKrFTPError or a read time-out.
            throw EFtpSocketException(QStringLiteral("Socket Error ") + e.message());
        }
    });
}

void TdmSyncFTP_ICS::FTPPut(QIODevice& Stream, const FileTime64*, const QString& RemoteName, std::int64_t,
                            std::int64_t StartPos) {
    beginTransfer();
    // Uses the stream's own size; FTPPutLocal relies on the size its caller passes.
    decideCompression(StartPos, Stream.size());
    upload(Stream, RemoteName, StartPos);
}

void TdmSyncFTP_ICS::FTPPutLocal(QIODevice& File, const FileTime64*, const QString& RemoteName, std::int64_t Size,
                                 std::int64_t StartPos) {
    beginTransfer();
    decideCompression(StartPos, Size);
    upload(File, RemoteName, StartPos);
}

void TdmSyncFTP_ICS::FTPAbort() {
    // Without a running request there is nothing to interrupt, so an idle connection is left
    // alone.
    if (busy_) Client.Abort();
}

void TdmSyncFTP_ICS::SetTimeout(std::int32_t TimeoutMs) {
    // Whole seconds only, rounded down but at least one: 2500 becomes 2000, and 0 becomes 1000.
    const std::int32_t seconds = TimeoutMs <= 1000 ? 1 : TimeoutMs / 1000;
    Client.SetTimeout(seconds * 1000);
}

int TdmSyncFTP_ICS::TimeSetMode() {
    bool precise = false, plain = false;
    // Compares line by line, since a plain "MDTM" must be the entire line. Trimming removes the
    // leading blank and the carriage return: " MDTM\r" sets plain, while a line with
    // "YYYYMMDDHHMMSS[+-TZ]" behind it sets precise.
    for (const QByteArray& l : FeatReply.split('\n')) {
        const QByteArray line = l.trimmed();
        precise = precise || line.startsWith("MDTM YYYYMMDDHHMMSS[+-TZ]");
        plain = plain || line == "MDTM";
    }
    if (precise || SyncFTP_BaseDM::IsKnownFeatList(FeatReply)) return 4;
    if (timeSettingFailed_) return 0;
    if (plain) return 2;
    return 1;
}

bool TdmSyncFTP_ICS::FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime) {
    if (TimeSetMode() == 0 || !FileTime) return false;
    bool ok = true;
    try {
        const QByteArray stamp = TimeStamp(*FileTime), name = Wire(RemoteName);
        // A server that announces a command for it gets that one: some
        // refuse "MDTM" with a time.
        if (!SetTimeByMfmt(stamp, name) && !SetTimeBySiteUtime(stamp, name))
            Client.Command("MDTM " + stamp + ' ' + name, {213, 253});
    } catch (const std::exception&) {
        ok = false;
    }
    // Records each attempt, so a success clears an earlier failure. After a failure, only servers
    // of mode 4 get another attempt; for the others TimeSetMode answers 0 until the next connect.
    timeSettingFailed_ = !ok;
    return ok;
}
