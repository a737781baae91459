/*
 * Runs FTP and FTPS sessions in which call() marks the time spent inside the client, so that
 * FTPAbort knows whether there is something to interrupt. ConnectionSet prepares the options;
 * FTPConnect then logs in, stores greeting and features and resets what was learned about the
 * former server. Transfers go through beginTransfer and a progress callback that holds back
 * reports for small amounts. Two answers are worked out from the server when needed: CanResume
 * probes "REST" once and keeps the result, and FTPSetFileTime picks the command form from the
 * features and the greeting.
 */
#include "remote/ftp/SyncFTP_Indy10DM.h"

#include "base/Exceptions.h"
#include "base/KrutilsSettings.h"
#include "platform/Fs.h"
#include "remote/ConnectionSettings.h"
#include "remote/TlsTrust.h"

TdmSyncFTP_Indy10::TdmSyncFTP_Indy10() = default;

TdmSyncFTP_Indy10::~TdmSyncFTP_Indy10() {
    FormDestroy();
}

// Unlike a wrapper that translates errors, this one lets exceptions pass as they are; it only
// keeps the flag set while the operation runs.
template <typename Op> auto TdmSyncFTP_Indy10::call(Op&& Fn) -> decltype(Fn()) {
    TFlagScope inCall(inLibraryCall_);
    return Fn();
}

void TdmSyncFTP_Indy10::ConnectionSet() {
    inLibraryCall_ = false;
    ApplyConnectionData();
    ftp::TOptions& o = Client.Options;
    o.TimeoutMs = ConnTimeoutMs;
    aborted_ = false;
    static const ftp::TProxyKind kinds[] = {ftp::TProxyKind::None,     ftp::TProxyKind::UserSite,
                                            ftp::TProxyKind::Site,     ftp::TProxyKind::Open,
                                            ftp::TProxyKind::UserPass, ftp::TProxyKind::Transparent};
    const std::int32_t type = ConnectionSettings::EffectiveProxyType(Settings);
    // Numbers outside the table mean no proxy; type 1 picks UserSite, type 5 Transparent.
    o.Proxy = type >= 0 && type <= 5 ? kinds[type] : ftp::TProxyKind::None;
    // 1 implicit, 2 explicit and required; anything else is no TLS.
    o.Security = Settings.Security == TInternetProtocolSettings::SecurityImplicit   ? ftp::TSecurity::Implicit
                 : Settings.Security == TInternetProtocolSettings::SecurityExplicit ? ftp::TSecurity::Explicit
                                                                                    : ftp::TSecurity::None;
    // Without TLS the log-in command and the certificate do not matter, so those options are left
    // untouched.
    if (o.Security == ftp::TSecurity::None) return;
    // Any number other than 2, 3 or 4 falls back to "AUTH TLS".
    switch (Settings.AuthCommand) {
    case 2:
        o.AuthCommand = "AUTH SSL";
        break;
    case 3:
        o.AuthCommand = "AUTH TLS-C";
        break;
    case 4:
        o.AuthCommand = "AUTH TLS-P";
        break;
    default:
        o.AuthCommand = "AUTH TLS";
        break;
    }
    QString cert, key;
    if (FindClientCertificate(cert, key)) {
        o.ClientCertFile = cert;
        o.ClientKeyFile = key;
        o.ClientKeyPassword = Settings.CertificatePassword;
    }
}

void TdmSyncFTP_Indy10::FTPConnect(std::int32_t TimeoutMs, bool) {
    timeSettingFailed_ = false;
    aborted_ = false;
    statusForwarding_ = true;
    // The client is used again for the new session, so an open connection is closed first and an
    // error in doing so is swallowed.
    if (Client.Connected()) {
        try {
            Client.Disconnect(true);
        } catch (...) {
            // A broken old connection changes nothing.
        }
    }
    ConnectedOnce = false;
    // -1 means not asked yet. The answer belongs to one server, so CanResume has to probe again
    // after each connect.
    restProbe_ = -1;
    // The connect time-out comes from the argument, while ConnectionSet supplied the one for later
    // traffic.
    Client.Options.ConnectTimeoutMs = TimeoutMs;
    Client.Options.ExtendedDataCommands = true;
    TlsTrust::NoteVersionSetting(Settings);
    call([&] {
        if (statusForwarding_)
            Status(QStringLiteral("Connecting to ") + Client.Options.Host + u':' +
                       QString::number(Client.Options.Port),
                   true);
        const ftp::TReply greeting = Client.Connect();
        // Cuts off the code and the blank after it: "220 Serv-U FTP" becomes "Serv-U FTP", the
        // form FTPSetFileTime compares with. A reply without lines gives an empty text.
        greeting_ = greeting.Lines.value(0).mid(4);
        Client.Login();
        if (Client.Secure()) Client.ProtectData();
        // The lines between the first and the last form the feature list.
        FeatReply = Client.QueryFeatures().Text();
        Client.SetBinary(!Settings.ASCII);
    });
    // Set only after log-in, data protection, feature query and transfer type all went through; a
    // throw from one of them leaves it false.
    ConnectedOnce = true;
    ServerFolder.clear();
    if (statusForwarding_) Status(QStringLiteral("Connected."), true);
}

void TdmSyncFTP_Indy10::FTPDisconnect() {
    aborted_ = false;
    ConnectedOnce = false;
    Client.Disconnect(true);
}

bool TdmSyncFTP_Indy10::FTPConnected() {
    return Client.Connected();
}

void TdmSyncFTP_Indy10::FTPChangeDirectory(const QString& Folder) {
    aborted_ = false;
    const QString folder = Folder.isEmpty() ? QStringLiteral("/") : Folder;
    call([&] { Client.Command("CWD " + Wire(folder), {200, 250}); });
    CurrentFolder = folder;
    ServerFolder = folder;
}

void TdmSyncFTP_Indy10::FTPListDirectory(const QString& Mask, bool, bool) {
    aborted_ = false;
    Listing.reset();
    FollowCurrentFolder();
    const QByteArray command = ListCommand();
    ListedRoot = CurrentFolder;
    const QByteArray text = call([&] { return Client.List(ListLine(command, Mask)); });
    // Parsed outside call(), so an abort that comes during parsing does not reach the client.
    ParseListing(text, Listing, false);
    statusForwarding_ = false;
}

QString TdmSyncFTP_Indy10::FTPCurrentDirectory() {
    const ftp::TReply r = call([&] { return Client.Command("PWD", {257}); });
    // Reads the path from the first line of the reply only, so further lines cannot disturb it.
    return FromWire(ftp::ParsePwdReply(r.Lines.value(0)));
}

// Lets a setting replace the verb of a delete command. A value of " SITE DEL " is trimmed and sent
// as "SITE DEL" plus the name; a blank one gives the default. Code 200 is accepted beside 250, so
// a replacement that answers with a plain success passes too.
void TdmSyncFTP_Indy10::replaceableCommand(const char* Setting, const QByteArray& Default,
                                           const QString& Name) {
    ForgetFolderFor(Name);
    // Read for every call, so that a change applies at once.
    QByteArray command;
    Krutils::ReadSetting(Setting, "Main", command);
    command = command.trimmed();
    if (command.isEmpty()) command = Default;
    call([&] { Client.Command(command + ' ' + Wire(Name), {200, 250}); });
}

void TdmSyncFTP_Indy10::FTPDeleteFile(const QString& Name) {
    replaceableCommand("FTPDelete", "DELE", Name);
}

void TdmSyncFTP_Indy10::FTPRemoveDirectory(const QString& Name) {
    replaceableCommand("FTPRemoveDir", "RMD", Name);
}

void TdmSyncFTP_Indy10::FTPMakeDirectory(const QString& Name) {
    call([&] { Client.Command("MKD " + Wire(Name), {257}); });
}

void TdmSyncFTP_Indy10::FTPRename(const QString& OldName, const QString& NewName) {
    ForgetFolderFor(OldName);
    ForgetFolderFor(NewName);
    const QByteArray from = Wire(OldName), to = Wire(NewName);
    // Both halves stay in one call with nothing sent between them, because the server expects
    // "RNTO" directly after "RNFR".
    call([&] {
        Client.Command("RNFR " + from, {350});
        Client.Command("RNTO " + to, {200, 250});
    });
}

void TdmSyncFTP_Indy10::beginTransfer() {
    call([&] {
        // Compression is asked for whenever the server lists it, whatever the size or direction of
        // the transfer.
        if (Client.HasFeature("MODE Z")) Client.SetCompressed(true, true);
        Client.SetBinary(!Settings.ASCII);
    });
    // Armed only after the mode and type commands went through; the Begin callback then reports
    // the start once.
    transferStartPending_ = true;
}

// Builds the callbacks for one transfer; direction and start are copied into them because they run
// after this method has returned. A download reports its start in any case, an upload only from
// 32768 bytes on.
ftp::TTransferEvents TdmSyncFTP_Indy10::progress(bool Reading, std::int64_t StartPosition) {
    ftp::TTransferEvents e;
    e.Begin = [this, Reading, StartPosition](std::int64_t Total) {
        expectedTotal_ = Total;
        lastReported_ = 0;
        if (transferStartPending_ && (Reading || Total > 32767)) {
            transferStartPending_ = false;
            WorkBegin(StartPosition);
        }
    };
    e.Progress = [this, Reading, StartPosition](std::int64_t Count) {
        // After FTPAbort the reports stay off until aborted_ is cleared, which connecting,
        // disconnecting, changing the folder and listing do.
        if (aborted_) return;
        // Command traffic and small files flood nobody.
        if (!Reading && expectedTotal_ < 32768) return;
        // Counts up to 32767 are held back, and so are counts that do not grow. With a start of
        // 50000, a count of 32768 is reported as 82768, the position in the whole file.
        if (Count > 32767 && Count > lastReported_) {
            Work(true, StartPosition + Count);
            lastReported_ = Count;
        }
    };
    return e;
}

void TdmSyncFTP_Indy10::FTPGet(const QString& RemoteName, QIODevice& Stream, bool Resume) {
    beginTransfer();
    std::int64_t restart = 0;
    // Resume is tested first, so the probe commands are sent only when a resume is wanted. If the
    // server cannot restart, the offset stays 0 and the file is fetched from its beginning.
    if (Resume && CanResume()) restart = Stream.size();
    Position(Stream, restart);
    call([&] { Client.Retrieve(Wire(RemoteName), Stream, restart, progress(true, restart), DownloadLimit); });
}

void TdmSyncFTP_Indy10::FTPGetFile(const QString& RemoteName, const QString& LocalName, bool AllowOverwrite,
                                   bool Resume) {
    // A wish to resume withdraws the permission to overwrite. If the server then cannot restart,
    // an existing partial file leads to the exception below and is not replaced by a fresh
    // download.
    const bool overwrite = AllowOverwrite && !Resume;
    const bool resume = Resume && CanResume();
    platform::FileInfo info;
    if (!resume && !overwrite && platform::statPath(LocalName, info))
        throw Exception(QStringLiteral("Destination file already exists."));
    // Comes after the check for an existing file, so a refused download does not change the
    // transfer mode.
    beginTransfer();
    const std::int64_t restart = resume ? LocalSize(LocalName) : 0;
    call([&] { DownloadToFile(RemoteName, LocalName, resume, restart, false, progress(true, restart)); });
}

void TdmSyncFTP_Indy10::FTPPut(QIODevice& Stream, const FileTime64*, const QString& RemoteName, std::int64_t,
                               std::int64_t StartPos) {
    beginTransfer();
    // Sent from the start position, so that "APPE" adds exactly the
    // missing bytes and "STOR" the whole stream.
    Position(Stream, StartPos > 0 ? StartPos : 0);
    // The start position goes into the progress callback as well, so an appended upload reports
    // positions in the whole file.
    call([&] {
        Client.Store(Wire(RemoteName), Stream, StartPos > 0, progress(false, StartPos > 0 ? StartPos : 0));
    });
}

void TdmSyncFTP_Indy10::FTPAbort() {
    // The zero total silences a running upload and aborted_ silences both directions; both are set
    // before the client is interrupted, so callbacks during the abort stay quiet.
    expectedTotal_ = 0;
    aborted_ = true;
    if (inLibraryCall_) Client.Abort();
}

std::int32_t TdmSyncFTP_Indy10::BlockSize() {
    // The receive buffer of the connection; 1024 without one.
    return Client.Connected() || Settings.Security == TInternetProtocolSettings::SecurityImplicit ||
                   Settings.Security == TInternetProtocolSettings::SecurityExplicit
               ? 32768
               : 1024;
}

void TdmSyncFTP_Indy10::SetTimeout(std::int32_t TimeoutMs) {
    Client.SetTimeout(TimeoutMs);
}

int TdmSyncFTP_Indy10::TimeSetMode() {
    // The precise form comes before the failure flag, so such a server is tried again after a
    // failed attempt.
    if (Client.HasFeature("MDTMYY") || SyncFTP_BaseDM::IsKnownFeatList(FeatReply)) return 4;
    if (timeSettingFailed_) return 0;
    if (Client.HasFeature("MDTM")) return 2;
    return 1;
}

// Asks the server once per connection. Code 350 stores 1 and another code stores 0; an exception
// or a missing connection stores nothing, so the next call asks again.
bool TdmSyncFTP_Indy10::CanResume() {
    if (restProbe_ < 0) {
        if (!Client.Connected()) return false;
        try {
            const ftp::TReply one = call([&] { return Client.Command("REST 1"); });
            // Takes back the offset that the probe set; otherwise the next transfer could start at
            // byte 1.
            call([&] { Client.Command("REST 0"); });
            restProbe_ = one.Code == 350 ? 1 : 0;
        } catch (const std::exception&) {
            return false;
        }
    }
    return restProbe_ == 1;
}

bool TdmSyncFTP_Indy10::FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime) {
    if (TimeSetMode() == 0 || !FileTime) return false;
    const QByteArray stamp = TimeStamp(*FileTime);
    const QByteArray name = Wire(RemoteName);
    // Matches the beginning of a feature line, so the full form including the separator before the
    // file name has to be announced.
    const auto announces = [&](const QByteArray& Form) {
        for (const QByteArray& f : Client.FeatureLines())
            if (f.startsWith(Form)) return true;
        return false;
    };
    try {
        // The order decides: "MFMT" first, then "MDTM" with a zone and a semicolon, then with a
        // zone and a blank, which the two servers known by their greeting get without announcing
        // it. "SITE UTIME" and plain "MDTM" come last. The first form that applies is the only one
        // sent; a refusal is not followed by the next form.
        call([&] {
            // UTC digits in every form; the zone forms say so with "+0".
            if (SetTimeByMfmt(stamp, name)) return;
            if (announces("MDTM YYYYMMDDHHMMSS[+-TZ];filename"))
                Client.Command("MDTM " + stamp + "+0;" + name, {213, 253});
            else if (announces("MDTM YYYYMMDDHHMMSS[+-TZ] filename") || greeting_.startsWith("Serv-U ") ||
                     greeting_.startsWith("BPFTP Server "))
                Client.Command("MDTM " + stamp + "+0 " + name, {213, 253});
            else if (!SetTimeBySiteUtime(stamp, name)) // plain "MDTM" is refused by some servers
                Client.Command("MDTM " + stamp + ' ' + name, {213, 253});
        });
        timeSettingFailed_ = false;
        return true;
    } catch (const std::exception&) {
        // Makes TimeSetMode answer 0 for servers without the precise form, so the remaining files
        // of the session skip the attempt.
        timeSettingFailed_ = true;
        return false;
    }
}
