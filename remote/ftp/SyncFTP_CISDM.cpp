/*
 * Runs FTP and FTPS sessions through the inherited Client and leaves its exceptions largely as
 * they come. ConnectionSet fills the client's options before FTPConnect opens the session. During
 * the connect, watchReply reads the replies as they pass: the greeting decides whether features
 * are asked for, and the feature reply lands in FeatReply. TimeSetMode and FTPSetFileTime later
 * choose from that text how a file time can be set. Folder changes, listings and transfers share
 * CurrentFolder and ServerFolder, which are updated only after the server accepted a change.
 */
#include "remote/ftp/SyncFTP_CISDM.h"

#include "base/Exceptions.h"
#include "remote/ConnectionSettings.h"
#include "remote/TlsTrust.h"

TdmSyncFTP_CIS::TdmSyncFTP_CIS() {
    Client.OnReply = [this](const ftp::TReply& R) { watchReply(R); };
}

TdmSyncFTP_CIS::~TdmSyncFTP_CIS() {
    // Called here and not left to the base destructor, because virtual calls made from there would
    // no longer reach this class's overrides.
    FormDestroy();
}

void TdmSyncFTP_CIS::ConnectionSet() {
    ApplyConnectionData();
    ftp::TOptions& o = Client.Options;
    // Starts from None, so a setting above 0 that is neither implicit nor explicit leaves the
    // session without TLS.
    o.Security = ftp::TSecurity::None;
    if (Settings.Security > 0) {
        if (Settings.Security == TInternetProtocolSettings::SecurityImplicit)
            o.Security = ftp::TSecurity::Implicit;
        else if (Settings.Security == TInternetProtocolSettings::SecurityExplicit)
            o.Security = ftp::TSecurity::Explicit;
        QString cert, key;
        // Fails while the options are being set, before any connection is opened, so the user is
        // not left with a log-in that silently lacks the certificate.
        if (FindClientCertificate(cert, key))
            throw Exception(QStringLiteral("Client Certificates Not Supported By FTP Method 1"));
    }
    o.AuthCommand = "AUTH TLS";
    o.ExtendedDataCommands = false;
    o.TimeoutMs = ConnTimeoutMs;
    o.ConnectTimeoutMs = ConnTimeoutMs;
    // The position in this table is the proxy type number, so the order must not change.
    static const ftp::TProxyKind kinds[] = {ftp::TProxyKind::None,     ftp::TProxyKind::UserSite,
                                            ftp::TProxyKind::Site,     ftp::TProxyKind::Open,
                                            ftp::TProxyKind::UserPass, ftp::TProxyKind::Transparent};
    const std::int32_t type = ConnectionSettings::EffectiveProxyType(Settings);
    // The range check keeps the index inside the six entries: type 3 gives Open, while -1 or 6
    // gives None.
    o.Proxy = type >= 0 && type <= 5 ? kinds[type] : ftp::TProxyKind::None;
}

// Each pending flag lets one matching reply through and is then cleared. Without that, a later
// reply whose text happens to hold "220" or "211" would overwrite the server kind or the feature
// list.
void TdmSyncFTP_CIS::watchReply(const ftp::TReply& Reply) {
    const QByteArray text = Reply.Text();
    if (greetingPending_ && text.contains("220")) {
        microsoft_ = text.contains("Microsoft FTP");
        greetingPending_ = false;
    }
    if (featPending_ && text.contains("211")) {
        FeatReply = text;
        featPending_ = false;
    }
}

ftp::TTransferEvents TdmSyncFTP_CIS::progress() {
    ftp::TTransferEvents e;
    e.Progress = [this](std::int64_t Done) { Work(true, Done); };
    return e;
}

void TdmSyncFTP_CIS::FTPConnect(std::int32_t, bool) {
    timeSettingFailed_ = false;
    ConnectedOnce = false;
    // Set before Connect, because the greeting arrives through OnReply while that call is still
    // running.
    greetingPending_ = true;
    microsoft_ = false;
    TlsTrust::NoteVersionSetting(Settings);
    try {
        Client.Connect();
        Client.Login();
        if (Client.Secure()) Client.ProtectData();
    } catch (...) {
        // A failed attempt must not leave the flag set, or a reply of the next exchange could be
        // taken for the greeting.
        greetingPending_ = false;
        throw;
    }
    greetingPending_ = false;
    ConnectedOnce = true;
    // The folder remembered from an earlier session says nothing about where the new one starts.
    ServerFolder.clear();
    if (!microsoft_) {
        // Emptied first, so that a failed query leaves no feature text of an earlier server. The
        // result of QueryFeatures is not used here; watchReply stores the text while featPending_
        // is set.
        FeatReply.clear();
        Client.ForgetFeatures();
        featPending_ = true;
        try {
            Client.QueryFeatures();
        } catch (...) {
            // Without features the defaults apply.
        }
        featPending_ = false;
    }
}

void TdmSyncFTP_CIS::FTPDisconnect() {
    ConnectedOnce = false;
    if (Client.Connected()) Client.Disconnect(true);
}

bool TdmSyncFTP_CIS::FTPConnected() {
    // ConnectedOnce is set only after log-in and data protection succeeded, so a socket that is
    // open but not logged in does not count as connected.
    return ConnectedOnce && Client.Connected();
}

void TdmSyncFTP_CIS::FTPChangeDirectory(const QString& Folder) {
    const QString folder = Folder.isEmpty() ? QStringLiteral("/") : Folder;
    Client.Command("CWD " + Wire(folder), {200, 250});
    // Reached only when the command did not throw; a refused change keeps both folder fields as
    // they were.
    CurrentFolder = folder;
    ServerFolder = folder;
}

void TdmSyncFTP_CIS::FTPListDirectory(const QString& Mask, bool, bool) {
    FollowCurrentFolder();
    const QByteArray command = ListCommand();
    ListedRoot = CurrentFolder;
    // Dropped before the request, so a listing that fails cannot leave the previous one in its
    // place.
    Listing.reset();
    const QByteArray text = Client.List(ListLine(command, Mask));
    ParseListing(text, Listing, false);
}

QString TdmSyncFTP_CIS::FTPCurrentDirectory() {
    const ftp::TReply r = Client.Command("PWD", {257});
    return FromWire(ftp::ParsePwdReply(r.Text()));
}

void TdmSyncFTP_CIS::FTPDeleteFile(const QString& Name) {
    RequireConnection();
    ForgetFolderFor(Name);
    Client.Command("DELE " + Wire(Name), {250});
}

void TdmSyncFTP_CIS::FTPMakeDirectory(const QString& Name) {
    RequireConnection();
    Client.Command("MKD " + Wire(Name), {257});
}

void TdmSyncFTP_CIS::FTPRemoveDirectory(const QString& Name) {
    RequireConnection();
    ForgetFolderFor(Name);
    Client.Command("RMD " + Wire(Name), {250});
}

void TdmSyncFTP_CIS::FTPRename(const QString& OldName, const QString& NewName) {
    RequireConnection();
    ForgetFolderFor(OldName);
    ForgetFolderFor(NewName);
    // Both names are converted before the first command, so a conversion that throws cannot leave
    // "RNFR" waiting for its "RNTO".
    const QByteArray from = Wire(OldName), to = Wire(NewName);
    Client.Command("RNFR " + from, {350});
    Client.Command("RNTO " + to, {250});
}

void TdmSyncFTP_CIS::FTPGet(const QString& RemoteName, QIODevice& Stream, bool Resume) {
    RequireConnection();
    WorkBegin(0);
    Client.SetBinary(!Settings.ASCII);
    std::int64_t restart = 0;
    // The bytes already in the stream are the restart point: with 5000 bytes there, both the
    // stream position and the server's offset become 5000.
    if (Resume) restart = Stream.size();
    Position(Stream, restart);
    Client.Retrieve(Wire(RemoteName), Stream, restart, progress(), DownloadLimit);
}

void TdmSyncFTP_CIS::FTPGetFile(const QString& RemoteName, const QString& LocalName, bool, bool Resume) {
    RequireConnection();
    WorkBegin(0);
    Client.SetBinary(!Settings.ASCII);
    DownloadToFile(RemoteName, LocalName, Resume, Resume ? LocalSize(LocalName) : 0, false, progress());
}

void TdmSyncFTP_CIS::FTPPut(QIODevice& Stream, const FileTime64*, const QString& RemoteName, std::int64_t,
                            std::int64_t StartPos) {
    RequireConnection();
    WorkBegin(0);
    Client.SetBinary(!Settings.ASCII);
    // The stream's own size counts; an upload from a start position sends
    // the rest from there on.
    Position(Stream, StartPos > 0 ? StartPos : 0);
    // Only a start above 0 appends; 0 or a negative value sends the stream from its beginning as a
    // new file.
    Client.Store(Wire(RemoteName), Stream, StartPos > 0, progress());
}

void TdmSyncFTP_CIS::FTPPutLocal(QIODevice& File, const FileTime64* FileTime, const QString& RemoteName,
                                 std::int64_t Size, std::int64_t StartPos) {
    RequireConnection();
    FTPPut(File, FileTime, RemoteName, Size, StartPos);
}

void TdmSyncFTP_CIS::FTPAbort() {
    if (Client.Connected()) Client.Abort();
}

void TdmSyncFTP_CIS::SetTimeout(std::int32_t TimeoutMs) {
    // Never below one second: 200 becomes 1000, while 5000 stays.
    Client.SetTimeout(std::max<std::int32_t>(TimeoutMs, 1000));
}

// The order of the tests matters. An announced precise form gives 4 even after a failure;
// otherwise one failure gives 0 until the next connect. A server that merely mentions "MDTM" gives
// 2, and one that does not gives 1.
int TdmSyncFTP_CIS::TimeSetMode() {
    if (FeatReply.contains("MDTM YYYYMMDDHHMMSS") || SyncFTP_BaseDM::IsKnownFeatList(FeatReply)) return 4;
    if (timeSettingFailed_) return 0;
    if (FeatReply.contains("MDTM")) return 2;
    return 1;
}

bool TdmSyncFTP_CIS::FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime) {
    if (TimeSetMode() == 0 || !FileTime) return false;
    try {
        const QByteArray stamp = TimeStamp(*FileTime), name = Wire(RemoteName);
        // A server that announces a command for it gets that one: some
        // refuse "MDTM" with a time.
        if (!SetTimeByMfmt(stamp, name) && !SetTimeBySiteUtime(stamp, name))
            Client.Command("MDTM " + stamp + ' ' + name, {213, 253});
        return true;
    } catch (const std::exception&) {
        // Remembered so that TimeSetMode can answer 0 and later files skip the attempt. The caller
        // gets false, not an exception, so a finished transfer is not lost over its time.
        timeSettingFailed_ = true;
        return false;
    }
}
