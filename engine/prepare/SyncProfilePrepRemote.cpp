// A URL side of the preparation: its traverser is the remote traverser,
// connected here and kept for the whole run, and what the server cannot do
// switches the options off that would need it.
#include "base/Exceptions.h"
#include "base/KrutilsMessages.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/LoggablePath.h"
#include "remote/ConnectionSettings.h"
#include "remote/RemoteErrors.h"
#include "remote/SyncFTPTraverser.h"

namespace {

// The run as its remote traversers see it.
class TPrepRemoteRun : public SyncFTPTraverser::tRemoteRun {
public:
    explicit TPrepRemoteRun(tSyncProfilePrep& Prep) : P(Prep) {}
    tSyncProfileBase* Profile() override { return &P; }
    // Asking for the abort state may itself throw. The exception stops here and counts as a
    // cancel, so it does not travel into the traverser code that asked.
    bool IsCancelled() override {
        try {
            return P.IsAborted();
        } catch (...) {
            return true;
        }
    }
    bool IsUnattended() override { return P.IsUnattendedRun(); }
    bool IsScheduledRun() override { return P.IsScheduledRun(); }
    void BeginFileTransfer(bool BigFile, bool Pump, std::int64_t TotalSize,
                           std::int64_t StartPosition) override {
        P.RemoteTransferBegins(BigFile, Pump, TotalSize, StartPosition);
    }
    void OnCopyProgress(std::int64_t Bytes, std::int64_t TotalSize, std::int64_t ResumeStart) override {
        P.RemoteTransferBytes(Bytes, TotalSize, ResumeStart);
    }
    void CountTransferRetry() override { P.RemoteTransferRetried(); }
    SyncPartialUpdateLogic::TPartialUpdateLogic* PartialUpdate() override { return P.RemotePartialUpdate(); }

private:
    // A plain reference: the preparation holds this object through RemoteRunLink, so the link must
    // not be used after the preparation is gone.
    tSyncProfilePrep& P;
};

} // namespace

// Returns a connected traverser or throws, so a caller gets no null pointer. The options switched
// off on the way are members of the run and stay off after the return, for the other side too.
std::unique_ptr<KrFolderTraverse::tKrFolderTraverse>
tSyncProfilePrep::makeRemoteTraverser(const QString& Path, bool IsLeft, bool IsDestination, bool Unattended) {
    // Created for the first remote side and reused for a second one. The traverser gets a bare
    // pointer, so RemoteRunLink has to live as long as the traversers do.
    if (!RemoteRunLink) RemoteRunLink = std::make_shared<TPrepRemoteRun>(*this);
    const QByteArray shownPath = Loggable::PathA(Path);
    TInternetProtocolSettings settings =
        ConnectionSettings::SettingsForUrl(Path, IsLeft ? LeftProtocol : RightProtocol);
    // Declared outside the try block so that the handler can still disconnect a traverser whose
    // setup failed halfway.
    std::unique_ptr<tKrFTPFolderTraverse> t;
    try {
        t = std::make_unique<tKrFTPFolderTraverse>(settings.Protocol, RemoteRunLink.get());
        t->IncludeSubfolders = IncludeSubfolders;
        QString user, password;
        // A refused connection throws with an empty text; the handler below puts the general
        // access error in its place.
        if (!t->Connect(Path, Unattended, settings, &user, &password, false, !Unattended, true))
            throw Exception(QString());
        attachHttpHost(*t, IsLeft);
        // Credentials typed at the prompt go into the profile's URL and the
        // stored profile, in the store's own form for credentials.
        if (!user.isEmpty() || !password.isEmpty()) storeTypedCredentials(IsLeft, user, password);

        // The option is cleared here but not set again, so with two remote sides one server that
        // cannot resume is enough to turn it off.
        if (!t->CanResume()) AutoResume = false;
        if (!t->CanRename()) {
            // This throw also lands in the handler below: the text is logged, shown in an attended
            // run, and the connection is closed before the caller sees the error.
            if (KeepMultipleVersions && !StoreTimestampsInNameRight)
                throw Exception(QStringLiteral(
                    "Versionierung wird bei diesem Server nur in Kombination mit Dateinamenkodierung "
                    "unterstützt."));
            // A server that is purely the source of an exact mirror keeps the detection: with
            // IsDestination false and ExactMirror true the bracket is false. Once cleared for one
            // side, the warning does not repeat for the other.
            if (DetectMoved && (IsDestination || !ExactMirror) && MovedFileMode != 3 && !FlatRightSide) {
                const QByteArray text = "Verschobene Dateien können bei diesem Server nicht erkannt werden.";
                WriteLog(text);
                if (!Unattended) Krutils::ShowWarning(text);
                DetectMoved = false;
            }
            if (IsDestination && AdjustCase) {
                if (RunLogOn)
                    WriteLog("Die Schreibweise gr./kl. kann bei diesem Server nicht angepasst werden.");
                AdjustCase = false;
            }
            if (IsDestination && CreateEmptyFolders) {
                if (RunLogOn) WriteLog("Leere Ordner können bei diesem Server nicht erstellt werden.");
                CreateEmptyFolders = false;
            }
            // A reference, so the assignment below reaches the member of this side alone.
            // MoveDeletedFiles itself stays on, and the other side can still use its folder.
            bool& valid = IsLeft ? LeftDeletedFilesFolderValid : RightDeletedFilesFolderValid;
            if (IsDestination && MoveDeletedFiles && valid) {
                valid = false;
                const QByteArray text = "Ordner für gelöschte Dateien werden auf diesem Server nicht "
                                        "unterstützt.\r\n\r\nDateien werden ggf. direkt gelöscht!";
                if (RunLogOn) WriteLog(text);
                if (!Unattended) Krutils::ShowWarning(text);
            }
        }
        return t;
    } catch (const std::exception& e) {
        QString message = RemoteErrors::MessageOf(e);
        if (message.contains(QLatin1String("11004")))
            message += QStringLiteral("\r\nDomainname konnte nicht aufgelöst werden. Bitte geben Sie "
                                      "stattdessen die IP-Adresse an.");
        // Comes after the lookup hint, so an error that already has a text keeps it. From here on
        // the message is not empty.
        if (message.isEmpty()) message = QStringLiteral("Fehler beim Zugreifen auf ") + Loggable::Path(Path);
        const QByteArray text = shownPath + ": " + message.toUtf8();
        if (!Unattended) Krutils::ShowWarning(text);
        // The first failure is kept; a later one on the other side does not overwrite it.
        if (AccessErrorText.isEmpty()) AccessErrorText = text;
        if (RunLogOn) WriteLog(text);
        // The connection goes with its traverser.
        if (t) t->DisconnectQuietly();
        // A new exception carries the completed message, without the path prefix that the log and
        // the dialog get.
        throw Exception(message);
    }
}

void tSyncProfilePrep::storeTypedCredentials(bool IsLeft, const QString& User, const QString& Password) {
    QString& entered = IsLeft ? LeftPath : RightPath;
    const QString url = SyncProfileBaseClass::BuildRemoteUrl(entered, User, Password);
    entered = url;
    // Only the path changes in the store: the run's own changes to its
    // options (switched off for this server, this run) are not saved.
    if (!ProfileName.isEmpty()) {
        // The stored profile is loaded afresh under its name. If loading fails, nothing is
        // written, and the typed credentials stay in the running profile's path.
        tSyncProfileBase stored(ProfileName.toUtf8());
        if (stored.LoadFromStorage()) {
            (IsLeft ? stored.LeftPath : stored.RightPath) = url;
            // A failed save is logged at most; the run goes on with the new URL already in place.
            if (!stored.SaveToStorage() && RunLogOn)
                WriteLog("Profil konnte nicht gespeichert werden: " + stored.LastStoreError.toUtf8());
        }
    }
    ShowInMainForm();
}
