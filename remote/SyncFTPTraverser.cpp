// The remote traverser: connection, the folder-scanner operations and the
// listing with its retries. The transfer engine is in SyncFTPTransfer.cpp.
#include "remote/SyncFTPTraverser.h"

#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "kit/Progress.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffRunContext.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/WideMasks.h"
#include "remote/BackEndFactory.h"
#include "remote/Certificates.h"
#include "remote/ConnectionSettings.h"
#include "remote/SyncFTP.h"
#include "remote/SyncFTPDialog.h"
#include "remote/TransferLimits.h"

#include <QThread>
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace SyncFTPTraverser {

// These hooks are shared by the whole process and may be changed from another thread, so users
// load one into a local, test that copy and call through it. A null label or activity hook is
// skipped; a null credentials hook makes the dialog callback in Connect answer false.
std::atomic<tMainStatusLabel*> MainStatusLabel{nullptr};
std::atomic<TActivityHook> ReportActivityStep{nullptr};
std::atomic<TCredentialsDialog> ShowCredentialsDialog{nullptr};
std::atomic<bool> ServiceProgram{false};

namespace {

using RemoteErrors::MessageOf;
using RemoteErrors::TRemoteErrorClass;

// Case matters unless the caller says otherwise: isLoginFailure asks for a case-blind match, while
// FindFirst passes text that is already in capitals together with capital words.
bool holdsAny(const QString& Text, std::initializer_list<const char*> Words,
              Qt::CaseSensitivity Cs = Qt::CaseSensitive) {
    for (const char* w : Words)
        if (Text.contains(QLatin1String(w), Cs)) return true;
    return false;
}

// The test saves only the write: the caller has already built the line. URLs that can carry a user
// and password go through StripUrlCredentials before they get here.
void log(const QString& Line) {
    if (ProtocolLog::IsOn()) ProtocolLog::Write(Line);
}

// Connect writes this hint to the run log for S3 logins, and in a service for WebDAV logins as
// well.
const QString S3LoginHint =
    QStringLiteral("Login fehlgeschlagen. Bitte überprüfen Sie Ihre S3-Zugangsdaten sowie "
                   "die korrekt eingestellte Uhrzeit und Zeitzone Ihres Computers.");
const QByteArray PasswordQuestion = QByteArrayLiteral(
    "Die Anmeldung ist fehlgeschlagen.\r\nVermutlich ist das Passwort falsch oder nicht mehr gültig.\r\n\r\n"
    "Möchten Sie dass korrekte, aktuelle Passwort eingeben?");

// The exception class says nothing about a refused login, so the text decides. 530 is the FTP
// reply for "not logged in"; the words cover servers that answer in prose. On a match Connect may
// ask for a new password; without one it passes the exception on.
bool isLoginFailure(const QString& Text) {
    return holdsAny(
        Text, {"530", "LOGIN", "LOGON", "LOG ON", "LOG IN", "FORBIDDEN", "PASSWORD", "INCORRECT", "AUTHENT"},
        Qt::CaseInsensitive);
}

// Texts of the network clients about a broken connection ("Connection
// lost", "Unable to ...", "timeout"), which a reconnect mends. They are
// matched in their own spelling, first letter either case: a reply in
// capitals is the server's and is left to the counted retries.
bool isClientConnectionText(const QString& Text) {
    for (const char* w : {"connection", "Unable", "understood", "no transfer", "timeout"}) {
        QString word = QString::fromLatin1(w);
        if (Text.contains(word)) return true;
        // Only the first letter changes case: "timeout" also finds "Timeout" but not "TIMEOUT",
        // and "Unable" also finds "unable" but not "UNABLE".
        word[0] = word[0].isUpper() ? word[0].toLower() : word[0].toUpper();
        if (Text.contains(word)) return true;
    }
    return false;
}

// Host and path of a URL as SplitUrl reads them, but with "\" kept: it is a
// name character on this platform, and turning it into a separator would
// let a name step out of its folder. It passes SplitUrl as a lone high
// surrogate, which no name holds (the name mapping never makes one). Blanks
// that end the path end its last name, which SplitUrl would trim away.
void splitRemote(const QString& Path, QString& Host, QString& PathPart) {
    const QChar guard(char16_t(0xD800));
    qsizetype end = Path.size();
    // The blanks at the end are cut off before the split and put back on the path afterwards. If
    // the URL has no path there is no last name to carry them, and they are dropped.
    while (end > 0 && Path.at(end - 1).isSpace())
        --end;
    QString guarded = Path.left(end);
    guarded.replace(u'\\', guard);
    QString scheme, user, password;
    SyncFileStuff::SplitUrl(guarded, false, scheme, Host, PathPart, user, password);
    Host.replace(guard, u'\\');
    PathPart.replace(guard, u'\\');
    if (!PathPart.isEmpty()) PathPart += QStringView(Path).sliced(end);
}

// "scheme://...": the scheme has no "/" before its "://".
bool isUrl(const QString& Path) {
    const qsizetype at = Path.indexOf(QLatin1String("://"));
    return at > 0 && !QStringView(Path).left(at).contains(u'/');
}

// "//a/b" becomes "a/b". The folder index and the current folder are both compared in this form,
// so a leading slash on one side cannot make the same folder look different.
QString withoutLeadingSlashes(const QString& Text) {
    qsizetype i = 0;
    while (i < Text.size() && Text[i] == u'/')
        ++i;
    return Text.mid(i);
}

} // namespace

// CR and LF end a command line in FTP, so a name holding one would be cut in two on the control
// connection. An empty name passes this test.
bool IsSendableName(const QString& Name) {
    for (const QChar c : Name)
        if (c == u'\\' || c == u'\r' || c == u'\n' || c == QChar(0)) return false;
    return true;
}

// ---- life cycle -------------------------------------------------------

tKrFTPFolderTraverse::tKrFTPFolderTraverse(std::int32_t Kind_, tRemoteRun* Run_)
    : Kind(Kind_), BackEnd(BackEndFactory::Create(Kind_)), RunLink(Run_),
      Sleep([](int Ms) { QThread::msleep(static_cast<unsigned long>(Ms)); }) {
    // RunLink may be null: Run and PartialUpdate then answer null, cancelled answers false and
    // Reconnect counts as unattended. Owner has to be set before the first back-end call that may
    // report back.
    BackEnd->Owner = this;
}

// Resetting here, in the body, destroys the back-end while the other members still exist. Left to
// the implicit destruction, members declared after BackEnd would already be gone when it reports.
tKrFTPFolderTraverse::~tKrFTPFolderTraverse() {
    // The back-end may still report to its owner while it disconnects.
    BackEnd.reset();
}

tSyncProfileBase* tKrFTPFolderTraverse::Run() const {
    return RunLink ? RunLink->Profile() : nullptr;
}

SyncPartialUpdateLogic::TPartialUpdateLogic* tKrFTPFolderTraverse::PartialUpdate() const {
    return RunLink ? RunLink->PartialUpdate() : nullptr;
}

bool tKrFTPFolderTraverse::cancelled() const {
    return RunLink && RunLink->IsCancelled();
}

// Long steps call this between their network calls. The retry loops and quietly pass
// EKrFTPCanceled on, so that a cancel is not taken for a failed attempt and tried again.
void tKrFTPFolderTraverse::raiseIfCancelled() const {
    if (cancelled()) throw EKrFTPCanceled(RemoteErrors::CanceledText);
}

// FTPTimeout holds seconds and the back-end takes milliseconds: 30 becomes 30000. FindFirst and
// SetCurrentDir call this at their start, which also replaces the short timeout that Abort leaves
// behind.
void tKrFTPFolderTraverse::setTimeout() {
    BackEnd->SetTimeout(SyncFTP::FTPTimeout.load() * 1000);
}

// Does nothing for a pooled traverser or while ThreadMode is on, so waitSteps and the status
// methods can call it without testing for that themselves.
void tKrFTPFolderTraverse::pump() const {
    if (!Pooled && !SyncProfileBaseClass::ThreadMode.load()) Progress::CallPumpHook();
}

// For steps whose failure may be ignored, such as the connection check before a repeated listing.
// The cancel handler has to stand before the catch-all, or a cancel would be swallowed too.
void tKrFTPFolderTraverse::quietly(const std::function<void()>& Step) {
    try {
        Step();
    } catch (const EKrFTPCanceled&) {
        throw;
    } catch (...) {
        // What failed shows in the step that follows.
    }
}

// A step lasts 250 ms, so 4 steps are one second. With 0 steps it returns at once, without pumping
// messages or looking for a cancel.
void tKrFTPFolderTraverse::waitSteps(int Steps) {
    // A cancel is noticed after at most one step.
    for (int i = 0; i < Steps; ++i) {
        Sleep(250);
        pump();
        raiseIfCancelled();
    }
}

// Read from the run context at each call. The index stores its keys already folded, so the setting
// has to stay the same between buildFolderIndex and the lookups that follow it.
Qt::CaseSensitivity tKrFTPFolderTraverse::nameCase() const {
    return SyncFileStuff::CurrentRunContext().CaseSensitiveNames ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

QString tKrFTPFolderTraverse::fold(const QString& Text) const {
    return nameCase() == Qt::CaseSensitive ? Text : Text.toUpper();
}

// ---- connection -------------------------------------------------------

bool tKrFTPFolderTraverse::Connect(const QString& Url, bool Unattended,
                                   TInternetProtocolSettings& NewSettings, QString* OutUser,
                                   QString* OutPassword, bool ExclusiveLocalAccess, bool AllowAsk,
                                   bool NavigateFolders_) {
    // A new connection starts with slash paths. DirectoryExists or a VMS listing switches the VMS
    // syntax on later, and it then holds for the paths that follow.
    VmsSyntax = false;
    QString url = Url;
    if (!url.contains(Krutils::CredentialSeparator)) url.replace(u'\\', u'/');

    QString scheme, host, folder, user, password;
    SyncFileStuff::SplitUrl(url, NewSettings.AbsolutePath, scheme, host, folder, user, password);
    // With no navigation asked for and no folder in the URL, DoFTPChangeDir returns at once and
    // sends nothing.
    NavigateFolders = NavigateFolders_ || !folder.isEmpty();

    // Settings is the traverser's own copy, so the UTF-8 option added for S3 does not show up in
    // the caller's NewSettings.
    Settings = NewSettings;
    if (Kind == TInternetProtocolSettings::AmazonS3)
        Settings.Options |= TInternetProtocolSettings::OptionUtf8Names;

    const bool service = ServiceProgram.load();
    // Has to be worked out before the next statement may set OutPassword to null: whether a second
    // question is allowed depends on what the caller passed in, not on whether the URL held a
    // password.
    const bool mayAskAgain = AllowAsk && OutPassword && !SyncProfileBaseClass::RunsWithoutWindows.load() &&
                             !(RunLink && RunLink->IsScheduledRun());
    // If the URL came without a password, a password typed after a failed login is used for this
    // connection but not handed back; the user name still is.
    if (password.isEmpty()) OutPassword = nullptr;
    const bool webDavOrS3 = ConnectionSettings::IsWebDav(Kind) || Kind == TInternetProtocolSettings::AmazonS3;

    bool askAgain = false;
    for (;;) {
        // A client certificate can stand in for the password, except with WebDAV and S3. For
        // example, a user without a password but with a certificate that is found is complete for
        // FTP and incomplete for WebDAV.
        const bool missing =
            user.isEmpty() ||
            (password.isEmpty() &&
             (Certificates::FindCertificate(ClientCertificates, Settings.ClientCertificate) == 0 ||
              webDavOrS3));
        // A service shows no dialog. After a refused login the dialog comes up even in an
        // unattended connect, because mayAskAgain has already allowed it; otherwise it needs an
        // attended connect, a kind other than HTTP and missing login data.
        if (!service && (askAgain || (!Unattended && Kind != TInternetProtocolSettings::Http && missing))) {
            TFSyncFTPModel dialog;
            // The dialog works on a scratch copy, and newUrl and the two flags are dropped as
            // well: what counts afterwards is the user and the password.
            TInternetProtocolSettings scratch = Settings;
            bool tempNames = false, autoResume = false;
            QString newUrl;
            const TCredentialsDialog show = ShowCredentialsDialog.load();
            const bool ok = SyncFTP::EditSettings(dialog, url, false, scratch, tempNames, false, autoResume,
                                                  false, false, nullptr, newUrl, [&](TFSyncFTPModel& D) {
                                                      D.User = user;
                                                      D.Password = password;
                                                      return show && show(D);
                                                  });
            // False means that the user declined and nothing was connected in this pass. A
            // connection that was tried and failed leaves as an exception instead.
            if (!ok) return false;
            user = dialog.User.trimmed();
            password = dialog.Password.trimmed();
        }

        SyncFTP::ReadInternetTimeouts();
        // Remembers that this pass uses retyped data before the flag is cleared. Another refused
        // login has to set askAgain anew, or the loop would ask without a reason.
        const bool retyped = askAgain;
        askAgain = false;
        const std::int32_t timeoutMs = SyncFTP::FTPTimeout.load() * 1000;

        BackEnd->FTPSetConnection(scheme, host, user, password, folder, timeoutMs, Settings,
                                  ExclusiveLocalAccess);
        UrlPath = folder;
        // Announced even if the value is unchanged, since this is a new connection; FindFirst
        // announces changes only.
        announceTimeout(true);
        log(QStringLiteral("\r\n\r\nNext FTP server: ") + host);

        try {
            if (BackEnd->FTPConnected()) DisconnectQuietly();
            log(QStringLiteral("FTPConnect with timeout = ") + QString::number(timeoutMs));
            BackEnd->FTPConnect(timeoutMs, Unattended);
            // RemoteBase is the login folder that ToRemotePath puts in front of relative paths. It
            // stays empty for absolute paths and also when the login folder is "/", because both
            // cases need no prefix.
            RemoteBase.clear();
            if (!Settings.AbsolutePath) {
                RemoteBase = BackEnd->FTPCurrentDirectory();
                if (!BackEnd->KeepNamesUntrimmed()) RemoteBase = RemoteBase.trimmed();
                if (RemoteBase == QLatin1String("/")) RemoteBase.clear();
            }
            TimeZoneHours = ConnectionSettings::EffectiveTimeZoneHours(Settings);
            // Retyped data goes back to the caller only after the server has accepted it, so a
            // second wrong password does not replace the stored one.
            if (retyped) {
                if (OutPassword) *OutPassword = password;
                if (OutUser) *OutUser = user;
            }
            return true;
        } catch (const std::exception& e) {
            const bool loginFailure = isLoginFailure(MessageOf(e));
            if (loginFailure && (Kind == TInternetProtocolSettings::AmazonS3 || (service && webDavOrS3))) {
                ProtocolLog::WriteRunLog(S3LoginHint);
                if (mayAskAgain && !service) Krutils::ShowWarningW(S3LoginHint);
            }
            // Rethrows the original exception with its class and text, both for failures that are
            // not about the login and where no question may be asked.
            if (!loginFailure || !mayAskAgain) throw;
            if (!Krutils::AskQuestion(PasswordQuestion, false, false, 60)) throw;
            // The user name is kept, so the dialog opens with it filled in and the password empty.
            password.clear();
            askAgain = true;
        }
    }
}

// Uses the connection data that Connect gave to the back-end, and RemoteBase stays as it was. The
// folder on the server may be a different one afterwards, so callers change directory again before
// they list.
void tKrFTPFolderTraverse::Reconnect() {
    raiseIfCancelled();
    DisconnectQuietly();
    BackEnd->FTPConnect(SyncFTP::FTPTimeout.load() * 1000, RunLink ? RunLink->IsUnattended() : true);
}

void tKrFTPFolderTraverse::DisconnectQuietly() {
    try {
        BackEnd->FTPDisconnect();
    } catch (...) {
        // Closing a connection that is gone already.
    }
}

// Asking for the current directory is the real test, since a connection dropped by the server may
// still look open here. If the question fails again after the reconnect, that exception reaches
// the caller.
void tKrFTPFolderTraverse::CheckConnection() {
    raiseIfCancelled();
    try {
        if (!BackEnd->FTPConnected()) throw EKrFTPNotConnected(RemoteErrors::NotConnectedText);
        BackEnd->FTPCurrentDirectory();
    } catch (const std::exception&) {
        Reconnect();
        BackEnd->FTPCurrentDirectory();
    }
}

// The value is noted only if the hook accepted it, so an announcement that failed or had no hook
// is repeated at the next FindFirst. The text sent looks like "TIMEOUT=60".
void tKrFTPFolderTraverse::announceTimeout(bool Always) {
    const std::int32_t seconds = SyncFTP::FTPTimeout.load();
    if (!Always && seconds == LastAnnouncedTimeout) return;
    const TActivityHook hook = ReportActivityStep.load();
    if (hook && hook(QByteArrayLiteral("TIMEOUT=") + QByteArray::number(seconds)))
        LastAnnouncedTimeout = seconds;
}

// ---- paths --------------------------------------------------------------

QString tKrFTPFolderTraverse::ToRemotePath(const QString& Path) const {
    // Only a URL is split: a relative path (the folders FindFirst makes
    // from a URL when paths are not absolute) is a path below the login
    // folder, never a host followed by a path.
    QString part = Path;
    if (isUrl(Path)) {
        QString host;
        splitRemote(Path, host, part);
    }
    // With the login folder "/home/u", "docs/" gives "/home/u/docs", and "/home/u/docs" stays as
    // it is because the base is already there. The result starts with one slash and has none at
    // its end, apart from "/" itself.
    if (!part.startsWith(u'/')) part.prepend(u'/');
    const QString normalized = Krutils::NormalizePath(part);
    QString result;
    if (!RemoteBase.isEmpty() && !Path.startsWith(RemoteBase))
        result = Krutils::NormalizePath(RemoteBase + u'/' + normalized);
    else
        result = normalized.startsWith(u'/') ? normalized : u'/' + normalized;
    // "//" kept by the normalization of a local-looking path means nothing
    // on a server.
    while (result.startsWith(QLatin1String("//")))
        result.remove(0, 1);
    while (result.size() > 1 && result.endsWith(u'/'))
        result.chop(1);
    return result;
}

bool tKrFTPFolderTraverse::IsUnderBaseFolder(const QString& Path) const {
    return RemoteBase.isEmpty() || Path.startsWith(RemoteBase);
}

// Turns the slash folders after a VMS directory into elements inside the brackets.
// "/DISK:[USERS.ME]/a/b" becomes "DISK:[USERS.ME.a.b]", or with KeepName "DISK:[USERS.ME.a]b".
// Paths without "]" come back unchanged.
QString tKrFTPFolderTraverse::ToVMSPath(const QString& Path, bool KeepName) const {
    if (!VmsSyntax) return Path;
    const qsizetype bracket = Path.indexOf(u']');
    if (bracket < 0) return Path;
    QString head = Path.left(bracket); // without the "]"
    QStringList elements = Path.mid(bracket + 1).split(u'/', Qt::SkipEmptyParts);
    QString name;
    if (KeepName && !elements.isEmpty()) name = elements.takeLast();
    for (const QString& e : elements)
        head += u'.' + e;
    QString result = head + u']' + name;
    if (result.startsWith(u'/') && result.contains(QLatin1String(":["))) result.remove(0, 1);
    return result;
}

void tKrFTPFolderTraverse::DoFTPChangeDir(const QString& Folder, bool Reenter) {
    if (!NavigateFolders) return;
    // Without subfolders, "/." asks for the folder the connection is already in, so it is enough
    // that the connection works.
    if (!IncludeSubfolders && Folder == QLatin1String("/.")) {
        CheckConnection();
        return;
    }
    const QString target = VmsSyntax ? ToVMSPath(Folder, false) : Folder;
    // The back-end may answer that it can reuse this folder; the change command and its round trip
    // are then saved.
    if (Reenter && BackEnd->ReenterFolder(target)) return;
    // FTPRetries counts the repeats, not the tries: with 3 there are four tries, with waits of 0,
    // 250 and 500 ms between them. A permanent error ends the loop at once, and so does a
    // CheckConnection that cannot restore the connection.
    for (int i = 0;; ++i) {
        try {
            BackEnd->FTPChangeDirectory(target);
            return;
        } catch (const EKrFTPCanceled&) {
            throw;
        } catch (const std::exception& e) {
            if (i >= SyncFTP::FTPRetries.load() || RemoteErrors::IsPermanentFTPError(MessageOf(e))) throw;
        }
        waitSteps(i);
        CheckConnection();
    }
}

// Path is changed in place if StripFolder is set: "/a/b.txt" enters "/a" and leaves "b.txt".
// "/b.txt" enters "/", and a bare "b.txt" changes no folder.
void tKrFTPFolderTraverse::ChangeDirIfPathContainsOne(QString& Path, bool StripFolder) {
    const qsizetype slash = Path.lastIndexOf(u'/');
    if (slash < 0) return;
    const QString folder = Path.left(slash);
    DoFTPChangeDir(folder.isEmpty() ? QStringLiteral("/") : folder, true);
    if (StripFolder) Path = Path.mid(slash + 1);
}

// ---- the folder scanner -------------------------------------------------

std::uint32_t tKrFTPFolderTraverse::SetCurrentDir(const QString& Path) {
    setTimeout();
    try {
        // Failures come back as Windows error codes instead of exceptions, with the server's text
        // in LastErrorText. Success sets LastError to 0 but leaves the older text in place.
        DoFTPChangeDir(ToRemotePath(Path));
        LastError = 0;
        return 0;
    } catch (const std::exception& e) {
        const QString text = MessageOf(e);
        LastErrorText = text.toUtf8();
        const QString upper = text.toUpper();
        // The order decides when a text fits twice: a socket error (55) wins over a refused
        // authorization (5). Whatever fits neither counts as path not found (3).
        LastError = upper.contains(QLatin1String("SOCKET"))    ? 55
                    : upper.contains(QLatin1String("AUTHORI")) ? 5
                                                               : 3;
        return LastError;
    }
}

bool tKrFTPFolderTraverse::DirectoryExists(const QString& Path) {
    if (SetCurrentDir(Path) == 0) return true;
    // A second try in VMS syntax makes sense only if the path holds a ":[" and that syntax was not
    // in use yet. If it works, VmsSyntax stays on for later calls; if not, it is switched back.
    if (VmsSyntax || !(RemoteBase + Path).contains(QLatin1String(":["))) return false;
    VmsSyntax = true;
    if (SetCurrentDir(Path) == 0) return true;
    VmsSyntax = false;
    return false;
}

// A size of zero or more means the file is there. An exception also ends as false, so false covers
// a query that failed as well as a missing file.
bool tKrFTPFolderTraverse::FileExists(const QString& Path, int Retries) {
    try {
        return GetRemoteFileSize(Path, false, Retries, 0) >= 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Lists the folder of Path with retries, then returns its first entry through FindNext. Results
// are 0 for an entry, 18 for none, 3, 5 or 55 for a missing folder, refused access or a lost
// connection, and 59 for other network failures. It may call itself again, for a server that
// cannot apply the mask and for an empty answer, and each call resets the state of the listing.
int tKrFTPFolderTraverse::FindFirst(const QString& Path, std::int32_t Attr, std::int32_t Attempt,
                                    std::int32_t MaxAttempts, bool ForceListing, bool PathMayBeAbsolute,
                                    SysUtilsW::TSearchRecW& SearchRec) {
    ServedFromCache = false;
    RefusedNames.clear();
    lastReportedFolder_.clear();
    reportedFolders_.clear();
    LastErrorText.clear();
    attempts_ = 0;
    setTimeout();
    announceTimeout(false);
    log(QStringLiteral("FindFirst(") + SyncProfileBaseClass::StripUrlCredentials(Path) +
        QStringLiteral(",Attempt:") + QString::number(Attempt) + QStringLiteral(",MaxAttempts:") +
        QString::number(MaxAttempts) + u')');
    // 16 is the directory bit of the Windows file attributes; without it fillRecord and nextEntry
    // pass over folders.
    directoriesWanted_ = (Attr & 16) != 0;

    QString host, part;
    splitRemote(Path, host, part);
    if (!Path.startsWith(u'/')) part = withoutLeadingSlashes(part);
    QString folder = host == QLatin1String(".") ? QStringLiteral(".")
                     : Settings.AbsolutePath    ? QStringLiteral("/")
                                                : QString();
    const qsizetype lastSlash = part.lastIndexOf(u'/');
    if (lastSlash >= 0) {
        if (folder == QLatin1String(".")) folder += u'/';
        folder += part.left(lastSlash + 1);
    }
    while (folder.startsWith(QLatin1String("//")))
        folder.remove(0, 1);
    if (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    const QString mask = part.mid(lastSlash + 1);
    // getTheListing reads the mask from this member, not from a parameter, so it has to be set
    // before the loop. getTheListing also sets maskBlanksReplaced_ if it had to alter the mask.
    mask_ = mask;
    maskBlanksReplaced_ = false;

    // The retry loop. Every call of the listing counts as an attempt; a
    // pass whose recovery listing worked lists once more, at most
    // FTPRetries + 1 passes in all.
    const int retries = SyncFTP::FTPRetries.load();
    // The last exception is kept and examined after the loop, where a further reconnect and
    // listing can be tried outside the retry handlers.
    std::exception_ptr failure;
    for (int pass = 1;; ++pass) {
        try {
            try {
                getTheListing(folder, false, ForceListing, PathMayBeAbsolute);
                break;
            } catch (const EKrFTPCanceled&) {
                throw;
            } catch (const std::exception& e) {
                const QString text = MessageOf(e);
                if (dynamic_cast<const EKrFTPConnClosedGracefully*>(&e) ||
                    dynamic_cast<const EKrFTPNotConnected*>(&e)) {
                    // The second argument makes getTheListing check the connection, and so
                    // reconnect if needed, before it lists. If this recovery fails too, the outer
                    // handler decides whether to wait and go on.
                    getTheListing(folder, true, ForceListing, PathMayBeAbsolute);
                } else if (dynamic_cast<const EKrFTPProtocolReplyError*>(&e)) {
                    // A reply that came from the server itself is not mended by a new connection;
                    // it goes to the outer handler, which counts and waits.
                    if (!isClientConnectionText(text)) throw;
                    getTheListing(folder, true, ForceListing, PathMayBeAbsolute);
                } else if (dynamic_cast<const EKrFTPReadTimeout*>(&e) ||
                           dynamic_cast<const EKrFTPSocketError*>(&e)) {
                    Reconnect();
                    getTheListing(folder, true, ForceListing, PathMayBeAbsolute);
                } else if (dynamic_cast<const EKrFTPAccessDenied*>(&e)) {
                    throw;
                } else if (dynamic_cast<const EKrFTPTooLarge*>(&e)) {
                    // Asked again, the server would send as much again.
                    LastErrorText = text.toUtf8();
                    // Putting the count past the limit makes the outer handler stop at once
                    // instead of waiting and asking again.
                    attempts_ = retries + 1;
                    throw;
                } else if (!cancelled() && !RemoteErrors::IsPermanentFTPError(text)) {
                    Reconnect();
                    getTheListing(folder, true, ForceListing, PathMayBeAbsolute);
                } else {
                    attempts_ = retries + 1;
                    throw;
                }
                // Reached only after a recovery listing worked. With FTPRetries at 2, passes 1 and
                // 2 go round again from here and pass 3 returns 59.
                if (pass > retries) {
                    // A server that fails every first listing after a
                    // reconnect: give up rather than loop for ever.
                    LastRemoteError = text;
                    LastErrorText = text.toUtf8();
                    LastError = 59;
                    log(QStringLiteral("FindFirst: ERROR_UNEXP_NET_ERR after ") + QString::number(pass) +
                        QStringLiteral(" passes"));
                    return 59;
                }
            }
        } catch (const EKrFTPCanceled&) {
            throw;
        } catch (const std::exception& e) {
            if (RemoteErrors::IsPermanentFTPError(MessageOf(e)) || attempts_ > retries) {
                failure = std::current_exception();
                break;
            }
            // The wait grows with the calls made so far, by one second for each: after 3 attempts
            // it is 12 steps, or 3 seconds.
            waitSteps(attempts_ * 4);
            quietly([this] { CheckConnection(); });
        }
    }

    if (failure) {
        int result = 59;
        try {
            // Thrown again only to sort it by class. The specific handlers have to stand before
            // the one for std::exception, which would otherwise take them all.
            std::rethrow_exception(failure);
        } catch (const EKrFTPNotConnected&) {
            result = 55;
        } catch (const EKrFTPAccessDenied& e) {
            LastErrorText = MessageOf(e).toUtf8();
            result = 5;
        } catch (const std::exception& e) {
            const QString text = MessageOf(e);
            const bool connectionClass = dynamic_cast<const EKrFTPProtocolReplyError*>(&e) ||
                                         dynamic_cast<const EKrFTPConnClosedGracefully*>(&e) ||
                                         dynamic_cast<const EKrFTPReadTimeout*>(&e) ||
                                         dynamic_cast<const EKrFTPSocketError*>(&e);
            // Only a text that says the folder is not there reads as an
            // empty folder; anything else is a failed listing.
            switch (RemoteErrors::ClassifyText(text)) {
            case TRemoteErrorClass::NotFound:
                // The server's words go to the unread folder's line: a
                // folder that its parent listed may still answer so.
                LastErrorText = text.toUtf8();
                result = 3;
                break;
            case TRemoteErrorClass::Denied:
                LastErrorText = text.toUtf8();
                result = 5;
                break;
            default:
                result = 59;
                break;
            }
            // For the connection classes the text is kept in LastRemoteError. Other exceptions
            // whose text still sounds like a connection problem get one last reconnect and
            // listing; if that works, the result becomes 0 and the method goes on as after a
            // normal listing.
            if (connectionClass) {
                LastRemoteError = text;
            } else if (!cancelled() && holdsAny(text.toUpper(), {"UNABLE", "UNDERSTOOD", "TIMEOUT", "STREAM",
                                                                 "ILLEGAL", "ACCESS DENIED", "CONNECTION"})) {
                LastErrorText = text.toUtf8();
                try {
                    Reconnect();
                    getTheListing(folder, true, ForceListing, PathMayBeAbsolute);
                    result = 0;
                } catch (const EKrFTPCanceled&) {
                    throw;
                } catch (...) {
                    // The result stands.
                }
            }
        }
        if (result != 0) {
            LastError = std::uint32_t(result);
            log(SyncProfileBaseClass::StripUrlCredentials(Path) +
                (result == 55   ? QStringLiteral(": ERROR_DEV_NOT_EXIST")
                 : result == 3  ? QStringLiteral(": ERROR_PATH_NOT_FOUND")
                 : result == 59 ? QStringLiteral(": ERROR_UNEXP_NET_ERR")
                                : QStringLiteral(": error ") + QString::number(result)));
            return result;
        }
    }

    listPos_ = 0;
    folderPos_ = 0;
    positioned_ = false;
    filesDone_ = false;
    // When a listing holds full paths, one listing can serve many folders. The index is kept as
    // long as the listing is, and only the place where this folder starts is looked up again.
    if (BackEnd->NamesContainPaths()) {
        if (!indexBuilt_) buildFolderIndex();
        listPos_ = locateFolder();
    }

    // FindNext filters by localMask_, so a mask left from an earlier search has to go before the
    // first entry is read.
    localMask_.clear();
    int result = FindNext(SearchRec);
    // A "?" sent in place of a blank matches other characters too: "a?b.txt" also brings
    // "axb.txt". The original mask sorts those out here.
    if (maskBlanksReplaced_) result = applyMaskLocally(mask, result, SearchRec);

    if ((result == 18 || result == 3) && !mask.isEmpty() && mask != QLatin1String("*")) {
        // A server that cannot list with a mask: list the folder whole and
        // apply the mask here.
        result = FindFirst(folder + QStringLiteral("/*"), Attr, 1, 2, !BackEnd->NamesContainPaths(),
                           PathMayBeAbsolute, SearchRec);
        // The inner call has set mask_ to "*". Because its own mask is "*", that call cannot come
        // into this branch again.
        mask_ = mask;
        result = applyMaskLocally(mask, result, SearchRec);
    }
    // An empty or missing answer is checked once more with a forced listing until Attempt reaches
    // MaxAttempts. For HTTP an empty folder is accepted at once, and full-path listings are not
    // asked again.
    if (((result == 18 && Kind != TInternetProtocolSettings::Http) || result == 3) &&
        !BackEnd->NamesContainPaths() && Attempt < MaxAttempts)
        result = FindFirst(Path, Attr, Attempt + 1, MaxAttempts, true, PathMayBeAbsolute, SearchRec);

    if (ProtocolLog::IsOn()) {
        const TRemoteListing* listing = BackEnd->FTPDirectoryListing();
        log(listing ? SyncProfileBaseClass::StripUrlCredentials(Path) + QStringLiteral(":") +
                          QString::number(listing->Count()) + QStringLiteral(" files.")
                    : QStringLiteral("FTPDirectoryListing not assigned."));
    }
    LastError = std::uint32_t(result);
    return result;
}

int tKrFTPFolderTraverse::applyMaskLocally(const QString& Mask, int Result, SysUtilsW::TSearchRecW& Rec) {
    // Every later FindNext of this listing skips the entries the server
    // could not leave out, not only the first.
    localMask_ = Mask;
    // The first record was read before localMask_ was set, so it has to be tested here; the
    // entries after it are filtered by FindNext itself.
    if (Result == 0 && !WideMasks::MatchesMask(Rec.Name, Mask)) {
        log(QStringLiteral("FindFirst: skipping ") + Rec.Name);
        Result = FindNext(Rec);
    }
    return Result;
}

// Enters the folder and fills the back-end's listing; problems leave as exceptions for FindFirst
// to judge. A call counts as an attempt even if it fails before anything is listed, which is what
// keeps the retries finite.
void tKrFTPFolderTraverse::getTheListing(const QString& Folder, bool CheckConn, bool ForceListing,
                                         bool PathMayBeAbsolute) {
    raiseIfCancelled();
    ++attempts_;
    if (CheckConn) quietly([this] { CheckConnection(); });
    QString folder;
    if (Folder == QLatin1String("."))
        folder = BackEnd->CurrentFolder;
    else if (PathMayBeAbsolute && IsUnderBaseFolder(Folder))
        folder = Folder;
    else
        folder = ToRemotePath(Folder);
    // Has to be set before the early return below, because locateFolder and entryInCurrentFolder
    // compare the entries with CurrentFolder even when the old listing is reused.
    BackEnd->CurrentFolder = VmsSyntax ? ToVMSPath(folder, false) : folder;

    const TRemoteListing* current = BackEnd->FTPDirectoryListing();
    if (BackEnd->NamesContainPaths() && !ForceListing && current && current->Count() > 0 &&
        Krutils::IsPathWithin(folder, BackEnd->ListedRoot, nameCase()))
        return; // the listing of a whole subtree covers this folder too

    // The index holds positions in the old listing and would point at wrong entries in the new
    // one. The early return above leaves it untouched, since there the listing stays.
    indexBuilt_ = false;
    folderIndex_.clear();
    folderByKey_.clear();
    sortedFolders_.clear();
    itemFolders_.clear();

    DoFTPChangeDir(folder, sizeQuery_);
    // "*" is sent as an empty mask, a plain listing of the folder.
    QString mask = mask_ == QLatin1String("*") ? QString() : mask_;
    log(QStringLiteral("GetTheListing calling FTPListDirectory(") + mask + u')');
    if (mask.contains(u' ')) {
        mask.replace(u' ', u'?');
        maskBlanksReplaced_ = true;
    }
    BackEnd->RefusedNames.clear();
    try {
        BackEnd->FTPListDirectory(mask, true, true);
    } catch (const EKrFTPCanceled&) {
        throw;
    } catch (const std::exception& e) {
        const QString text = MessageOf(e);
        // Other replies go straight to FindFirst, which decides about retries by class and text.
        if (!text.contains(QLatin1String("550 "))) throw;
        // 550 says "not there" as well as "not yours": only the first is an
        // empty folder.
        switch (RemoteErrors::ClassifyText(text)) {
        case TRemoteErrorClass::NotFound:
            // A missing folder becomes an empty listing rather than an error, so FindFirst reads
            // it as "no entries". The root and the path flag are set with it, so that they
            // describe this listing and not the one before.
            BackEnd->Listing = std::make_unique<TRemoteListing>();
            BackEnd->ListedRoot = folder;
            BackEnd->PathsInNames = false;
            break;
        case TRemoteErrorClass::Denied:
            // The separate class lets FindFirst return 5 without having to read the text again.
            throw EKrFTPAccessDenied(text);
        default:
            throw;
        }
    }
    // Wire names are already text: the system code page is UTF-8, so the
    // UTF-8 option needs no second decoding here.
    if (BackEnd->ListParserClass == TListFormat::Vms) {
        // VMS counts file sizes in blocks of 512 bytes. From here on paths are also written in VMS
        // syntax, for example by DoFTPChangeDir.
        VmsSyntax = true;
        SizeUnit = 512;
    }
    // Has to run before the names are copied in the next statement, because it adds the names it
    // drops to the same list.
    dropUnsafeKeys();
    RefusedNames = BackEnd->RefusedNames;
}

// Applies to full-path listings; plain names are tested one by one in fillRecord. It has to run
// before the index is built, since erasing entries shifts the positions behind them.
void tKrFTPFolderTraverse::dropUnsafeKeys() {
    TRemoteListing* listing = BackEnd->FTPDirectoryListing();
    if (!listing || !BackEnd->NamesContainPaths()) return;
    auto& items = listing->Items;
    const auto unsafe = [](const TRemoteListItem& Item) {
        QString key = Item.FileName;
        if (key.size() > 1 && key.endsWith(u'/')) key.chop(1); // a folder marker
        return !RemoteListing::IsSafeListedName(key, true);
    };
    // Names are reported in a loop of their own because after remove_if the items at the end of
    // the vector no longer hold dependable values.
    for (const TRemoteListItem& item : items)
        if (unsafe(item)) {
            ProtocolLog::WriteRunLog(QStringLiteral("Remote name not representable locally, skipped: ") +
                                     item.FileName);
            BackEnd->RefuseListedName(item.FileName);
        }
    items.erase(std::remove_if(items.begin(), items.end(), unsafe), items.end());
}

// ---- full-path listings -------------------------------------------------

void tKrFTPFolderTraverse::buildFolderIndex() {
    // Stores the folder of each item and one index entry for each run of neighbouring items with
    // the same folder. For "a/x", "a/y", "a/b/z", "a/w" the index is a at 0, a/b at 2 and a at 3,
    // so a folder can occur more than once. Items without a folder get no index entry.
    folderIndex_.clear();
    folderByKey_.clear();
    sortedFolders_.clear();
    itemFolders_.clear();
    indexBuilt_ = true;
    const TRemoteListing* listing = BackEnd->FTPDirectoryListing();
    if (!listing) return;
    // Names relative to the listed root are completed first: with the root "/pub", "a/x.txt" gives
    // the folder "pub/a". Both kinds of listing then share the same form of key.
    const bool relative = BackEnd->NamesRelativeToDir();
    QString root = BackEnd->ListedRoot;
    while (root.endsWith(u'/'))
        root.chop(1);
    itemFolders_.reserve(size_t(listing->Count()));
    QString previous;
    for (int i = 0; i < listing->Count(); ++i) {
        const QString& name = (*listing)[i].FileName;
        const QString path = relative ? root + u'/' + withoutLeadingSlashes(name) : name;
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString folder = withoutLeadingSlashes(slash < 0 ? QString() : path.left(slash));
        itemFolders_.push_back(folder);
        const QString key = fold(folder);
        if (!key.isEmpty() && (i == 0 || key != previous)) folderIndex_.push_back({key, i});
        previous = key;
    }
    // The first entry of a key wins.
    sortedFolders_.reserve(folderIndex_.size());
    for (int f = 0; f < int(folderIndex_.size()); ++f) {
        if (!folderByKey_.contains(folderIndex_[size_t(f)].Key))
            folderByKey_.insert(folderIndex_[size_t(f)].Key, f);
        sortedFolders_.emplace_back(folderIndex_[size_t(f)].Key, f);
    }
    // Sorted by key and then by position, which lets locateFolder find the folders below a path
    // with a binary search.
    std::sort(sortedFolders_.begin(), sortedFolders_.end());
}

// Returns the listing position where reading files starts, and sets folderPos_ to where nextEntry
// starts looking for subfolders. With no match folderPos_ is -1 and the start is 0, which is also
// the case for the top folder, whose key is empty.
int tKrFTPFolderTraverse::locateFolder() {
    const QString c = fold(withoutLeadingSlashes(BackEnd->CurrentFolder));
    const QString below = c + u'/';
    folderPos_ = -1;
    const auto exact = folderByKey_.constFind(c);
    if (!c.isEmpty() && exact != folderByKey_.constEnd()) {
        folderPos_ = exact.value();
        // True means the index entry at folderPos_ is done with. Here it is the folder itself, not
        // one of its subfolders, so nextEntry moves on before it looks.
        positioned_ = true;
    } else {
        // The folder has no files of its own, but there may be folders below it. Sorted order is
        // not listing order, so the whole range of matching keys is searched for the earliest
        // index entry.
        auto it = std::lower_bound(sortedFolders_.begin(), sortedFolders_.end(), std::make_pair(below, -1));
        for (; it != sortedFolders_.end() && it->first.startsWith(below); ++it)
            if (folderPos_ < 0 || it->second < folderPos_) folderPos_ = it->second;
        positioned_ = false;
    }
    const int start = folderPos_ >= 0 ? folderIndex_[size_t(folderPos_)].ListPos : 0;
    // Steps back over subfolders listed directly before the folder. With the index "a/b", "a" and
    // the current folder "a", folderPos_ goes from 1 to 0, while the start for the files stays at
    // the entry of "a".
    while (folderPos_ > 0 && folderIndex_[size_t(folderPos_ - 1)].Key.startsWith(below)) {
        --folderPos_;
        positioned_ = false;
    }
    return start;
}

// True if the item lies directly in the current folder; SubFolder is then left untouched.
// Otherwise SubFolder gets the first name below the current folder: from "a", the item "a/b/c/x"
// gives "b". It is empty for an item outside the folder.
bool tKrFTPFolderTraverse::entryInCurrentFolder(int Item, QString* SubFolder, bool& Beyond) const {
    Beyond = false;
    const Qt::CaseSensitivity cs = nameCase();
    const QString& p = itemFolders_[size_t(Item)];
    const QString c = withoutLeadingSlashes(BackEnd->CurrentFolder);
    if (p.compare(c, cs) == 0) return true;
    QString sub;
    if (SubFolder) sub = withoutLeadingSlashes((*BackEnd->FTPDirectoryListing())[Item].FileName);
    if (!c.isEmpty()) {
        const QString head = p.left(c.size() + 1);
        const QString ref = c + u'/';
        // Only as many characters as "folder/" has are compared. From "a", the folder "b" sorts
        // after "a/" and sets Beyond, which tells nextEntry to stop; this relies on a listing in
        // path order.
        const int order = head.compare(ref, cs);
        if (order != 0) {
            sub.clear();
            Beyond = order > 0;
        } else {
            sub.remove(0, c.size() + 1);
        }
    }
    if (SubFolder) {
        const qsizetype slash = sub.indexOf(u'/');
        *SubFolder = slash < 0 ? sub : sub.left(slash);
    }
    return false;
}

// ---- entries ------------------------------------------------------------

bool tKrFTPFolderTraverse::fillRecord(const TRemoteListItem& Item, bool FullPath,
                                      SysUtilsW::TSearchRecW& Rec) {
    // False means that the entry is passed over and the caller takes the next one. An item type
    // that is neither file, folder nor link is returned with no attributes.
    std::uint32_t attr = 0;
    switch (Item.ItemType) {
    case ItemFolder:
        if (!directoriesWanted_) return false;
        attr = 16;
        break;
    case ItemFile:
        attr = 32;
        break;
    case ItemSymLink:
        return false; // never followed, never returned
    default:
        break;
    }
    QString name = BackEnd->KeepNamesUntrimmed() ? Item.FileName : Item.FileName.trimmed();
    // Paths in listings are "/"-separated; a backslash belongs to the name.
    if (FullPath) name = name.mid(name.lastIndexOf(u'/') + 1);
    // A folder marker such as "a/b/" has no name after its last slash and ends here.
    if (name.isEmpty()) return false;
    if (!RemoteListing::IsSafeListedName(name, false)) {
        log(QStringLiteral("Ignoring listed name: ") + name);
        return false;
    }

    // The extra bits go only into FindData; Rec.Attr keeps the plain type. The top bit marks times
    // that are not precise, and 2 is the Windows hidden attribute, given to names that start with
    // a dot.
    std::uint32_t findAttr = attr;
    if (!BackEnd->PreciseTimes()) findAttr |= 0x80000000u;
    if (name.startsWith(u'.')) findAttr |= 2;

    TDateTime time = Item.ModifiedDate;
    if (TimeZoneHours != 0) {
        // Times of day 00:00:00.999 and 00:00:30 are marks of listings
        // without a time, not times: they stay.
        const double fraction = time - std::floor(time);
        const std::int64_t ms = std::llround(fraction * 86400000.0);
        // TDateTime counts days, hence the division: an offset of 2 hours turns 14:00 into 16:00.
        // Whole seconds are compared for the second mark, so 00:00:30.500 is left alone too.
        if (ms != 999 && ms / 1000 != 30) time += TimeZoneHours / 24.0;
    }
    const FileTime64 fileTime = Krutils::LocalDateTimeToFileTime(time);

    Rec.Name = name;
    Rec.Attr = std::int32_t(attr);
    Rec.FindData.dwFileAttributes = findAttr;
    Rec.FindData.ftCreationTime = Rec.FindData.ftLastAccessTime = Rec.FindData.ftLastWriteTime = fileTime;
    // An unknown size is -1 in the record and all ones in both halves of FindData, so it cannot be
    // mistaken for an empty file.
    if (Item.Size < 0) {
        Rec.Size = -1;
        Rec.FindData.nFileSizeHigh = Rec.FindData.nFileSizeLow = 0xFFFFFFFFu;
    } else {
        // The size is split into 32-bit halves: 5368709120 bytes give 1 in the high half and
        // 1073741824 in the low one.
        Rec.Size = Item.Size;
        Rec.FindData.nFileSizeHigh = std::uint32_t(std::uint64_t(Item.Size) >> 32);
        Rec.FindData.nFileSizeLow = std::uint32_t(std::uint64_t(Item.Size) & 0xFFFFFFFFu);
    }
    // The name in FindData is cut to 260 characters, while Rec.Name keeps its full length.
    Rec.FindData.cFileName = name.left(260);
    return true;
}

// Filters what nextEntry delivers by localMask_, which is empty unless the mask has to be applied
// on this side. End and error codes pass through unfiltered.
int tKrFTPFolderTraverse::FindNext(SysUtilsW::TSearchRecW& SearchRec) {
    for (;;) {
        const int result = nextEntry(SearchRec);
        if (result != 0 || localMask_.isEmpty() || WideMasks::MatchesMask(SearchRec.Name, localMask_))
            return result;
        log(QStringLiteral("FindFirst: skipping ") + SearchRec.Name);
    }
}

// Plain listings are read straight through. Full-path listings are read in two phases: first the
// files of the current folder from listPos_, then its subfolders from the index. listPos_,
// filesDone_, folderPos_ and positioned_ carry the state from call to call, and FindFirst sets
// them.
int tKrFTPFolderTraverse::nextEntry(SysUtilsW::TSearchRecW& SearchRec) {
    SearchRec = SysUtilsW::TSearchRecW();
    try {
        const TRemoteListing* listing = BackEnd->FTPDirectoryListing();
        if (!listing) return 3;
        const int count = listing->Count();
        if (!BackEnd->NamesContainPaths()) {
            while (listPos_ < count)
                if (fillRecord((*listing)[listPos_++], false, SearchRec)) return 0;
            return 18;
        }

        if (!indexBuilt_) buildFolderIndex();
        if (!filesDone_) {
            while (listPos_ < count) {
                bool beyond = false;
                const int item = listPos_;
                if (entryInCurrentFolder(item, nullptr, beyond)) {
                    // Moved on before the record is filled, so that an entry fillRecord refuses is
                    // not met again.
                    ++listPos_;
                    if (fillRecord((*listing)[item], true, SearchRec)) return 0;
                    continue;
                }
                if (beyond) break;
                ++listPos_;
            }
            filesDone_ = true;
        }
        // Relative names list their folders as entries of their own.
        if (BackEnd->NamesRelativeToDir()) return 18;

        for (;;) {
            // If locateFolder left positioned_ false, the entry at folderPos_ has not been looked
            // at and comes first; otherwise the next one is taken. From -1 this starts at index
            // entry 0.
            if (positioned_ || folderPos_ < 0) ++folderPos_;
            positioned_ = true;
            if (folderPos_ >= int(folderIndex_.size())) return 18;
            bool beyond = false;
            QString sub;
            entryInCurrentFolder(folderIndex_[size_t(folderPos_)].ListPos, &sub, beyond);
            if (beyond) return 18;
            if (!BackEnd->KeepNamesUntrimmed()) sub = sub.trimmed();
            // An empty name means the entry is the folder itself or lies before it. A subfolder
            // can turn up several times, once for each folder beneath it: "a/b/c" and "a/b/d" both
            // give "b" in "a". The set also catches repeats that are not neighbours.
            if (sub.isEmpty() || sub.compare(lastReportedFolder_, nameCase()) == 0 ||
                reportedFolders_.contains(fold(sub)))
                continue;
            if (!directoriesWanted_) continue;
            lastReportedFolder_ = sub;
            reportedFolders_.insert(fold(sub));
            SearchRec.Name = sub;
            SearchRec.Attr = 16;
            // This folder is derived from the paths of other entries, so there is no size or time
            // to fill in; the fresh record keeps its defaults there.
            SearchRec.FindData.dwFileAttributes = 16;
            if (!BackEnd->PreciseTimes()) SearchRec.FindData.dwFileAttributes |= 0x80000000u;
            if (sub.startsWith(u'.')) SearchRec.FindData.dwFileAttributes |= 2;
            SearchRec.FindData.cFileName = sub.left(260);
            return 0;
        }
    } catch (const std::exception& e) {
        // Reading what was listed failed: that is no empty folder.
        LastErrorText = MessageOf(e).toUtf8();
        return 59;
    }
}

void tKrFTPFolderTraverse::FindClose(SysUtilsW::TSearchRecW&) {}

bool tKrFTPFolderTraverse::PrefetchListings(const QByteArray& Folders, bool Flag1, bool Flag2) {
    QByteArray folders = Folders;
    folders.replace('\\', '/');
    BackEnd->PrefetchListings(folders, Flag1, Flag2);
    // True says only that the request was handed on; the back-end's outcome is not reported here.
    return true;
}

SysUtilsW::FindHandleW tKrFTPFolderTraverse::FindFirstFileData(const QString& Path,
                                                               SysUtilsW::Win32FindDataW& FindData) {
    SysUtilsW::TSearchRecW rec;
    // 63 includes the directory bit, so folders are found as well. On failure the handle is empty
    // and the reason is in LastError.
    if (FindFirst(Path, 63, 1, 2, true, false, rec) != 0) return SysUtilsW::FindHandleW();
    FindData = rec.FindData;
    // Nothing stays open remotely: the handle only has to be valid. It
    // points at a static byte and owns nothing.
    static char token;
    return SysUtilsW::FindHandleW(std::shared_ptr<void>(), reinterpret_cast<SysUtilsW::FindState*>(&token));
}

// Closing the same handle a second time returns false, because the first call has emptied it.
bool tKrFTPFolderTraverse::FindCloseHandle(SysUtilsW::FindHandleW& Handle) {
    if (!Handle) return false;
    Handle.reset();
    return true;
}

bool tKrFTPFolderTraverse::GetLastDestFileTime(FileTime64& FileTime) {
    FileTime = LastDestFileTime;
    // FileTime is written in either case. The answer is true only if the upper 32 bits are not
    // zero, so a time that was not set, or one below 2^32, counts as none.
    return (std::uint64_t(LastDestFileTime) >> 32) != 0;
}

bool tKrFTPFolderTraverse::CanSetFileTime() {
    const int mode = BackEnd->TimeSetMode();
    // With TimeStampMode 0 the back-end has to offer more than mode 2; with another setting a mode
    // other than 0 is enough. Mode 2 is therefore refused in the first case and accepted in the
    // second.
    return Settings.TimeStampMode == 0 ? mode > 2 : mode != 0;
}

void tKrFTPFolderTraverse::Abort() {
    KrFolderTraverse::tKrFolderTraverse::Abort();
    BackEnd->FTPAbort();
    // 100 milliseconds, so that network waits after the abort end soon. The normal timeout comes
    // back with the next FindFirst or SetCurrentDir.
    BackEnd->SetTimeout(100);
}

bool tKrFTPFolderTraverse::CanResume() {
    return BackEnd->CanResume();
}

bool tKrFTPFolderTraverse::CanRename() {
    return BackEnd->CanRename();
}

QChar tKrFTPFolderTraverse::PathDelimiter() {
    return QLatin1Char('/');
}

bool tKrFTPFolderTraverse::IsHttpSource() {
    return Kind == TInternetProtocolSettings::Http;
}

// ---- status ---------------------------------------------------------------

void tKrFTPFolderTraverse::ShowStatus(const QString& Text, bool Pump) {
    log(Text);
    // The log gets each text, the display does not: the two routine messages are left out there,
    // and pooled or threaded work shows nothing. A status control of its own takes precedence over
    // the main label.
    if (!Pooled && !SyncProfileBaseClass::ThreadMode.load() &&
        Text != QLatin1String("Starting FTP transfer") && Text != QLatin1String("Transfer complete")) {
        if (StatusControl) {
            showOnControl(Text, -1);
        } else if (tMainStatusLabel* label = MainStatusLabel.load(); label && label->Visible()) {
            label->SetText(Text);
        }
    }
    if (Pump) pump();
}

void tKrFTPFolderTraverse::showOnControl(const QString& Text, int Position) {
    StatusText = Text;
    tStatusControl* control = StatusControl;
    ProgressDisplay::tProgressBar* bar = ProgressBar;
    // The closure holds copies of the pointers and the text, so it does not read the members when
    // it runs on the owner thread. A negative position leaves the progress bar as it is, which is
    // how ShowStatus changes the text alone.
    const auto show = [control, bar, Text, Position] {
        if (control) control->ShowText(Text);
        if (bar && Position >= 0) bar->SetPosition(Position);
    };
    if (OwnerThread)
        OwnerThread->Synchronize(show);
    else
        show();
    if (PumpMessages) pump();
}

} // namespace SyncFTPTraverser
