#pragma once
// The remote folder traverser: makes a remote side look like a local folder
// tree, so that the preparation scans it with the same FindFirst/FindNext
// loop as a local folder, and the run creates folders, deletes, renames and
// transfers files through it. It owns the back-end and its connection:
// logs in (asking for missing or rejected credentials where a user can
// answer), keeps the connection for the run, checks it before risky steps,
// reconnects after failures and sorts errors into retries and give-ups.
//
// How the engine uses it:
// - Create one per remote side with the side's protocol code and the run
//   (tRemoteRun), set IncludeSubfolders, then Connect. Free it at the end
//   of the run after DisconnectQuietly.
// - Scan with FindFirst/FindNext like any tKrFolderTraverse. The codes:
//   0 an entry, 18 no more entries, 3 the folder does not exist (an empty
//   listing), 5 access denied, 55 the connection is gone, 59 the listing
//   failed. Only 18 and 3 may be read as "nothing there": a listing that
//   failed for any other reason never answers them. A cancelled run is the
//   one exception to answering codes: FindFirst then raises EKrFTPCanceled,
//   which ends the build.
// - Transfer with PutFile, GetFile and GetToStream (raise on failure; set
//   TotalSize, and FirstHalf/SecondHalf for remote-to-remote copies,
//   before the call), and change the side with DeleteFile, RenameFile and
//   ForceDirectories.
// - Remote paths are URLs of the side or absolute server paths, "/"
//   separated. "\" is a name character here, never a separator: a name
//   that would be created on the remote side (upload destination, new
//   folder, new name of a rename) must hold no "\", CR, LF or NUL, and
//   IsSendableName tells the engine so before it asks.
//
// Names travel as QString made from the wire bytes by the lossless name
// mapping; the system code page is UTF-8, so the side's UTF-8 option and
// the code page give the same wire form.
#include "base/KrFolderTraverse.h"
#include "base/ProgressDisplay.h"
#include "profile/InternetProtocolSettings.h"
#include "remote/SyncFTP_BaseDM.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QSet>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class tSyncProfileBase;
class TFSyncFTPModel;

namespace SyncFTPTraverser {

// What the traverser needs of the profile run it works for. The run
// implements it; package transfers and windows have none.
class tRemoteRun {
public:
    virtual ~tRemoteRun() = default;
    // The profile of the run (handed to the back-end as its owner run).
    virtual tSyncProfileBase* Profile() = 0;
    // The run's cancel test; never raises.
    virtual bool IsCancelled() = 0;
    virtual bool IsUnattended() = 0;
    // Started by the scheduler (no credential questions then).
    virtual bool IsScheduledRun() = 0;
    // Progress of one file: a transfer begins (BigFile: larger than one
    // block), bytes of the file done so far, and the copy progress with the
    // position at which a resumed transfer continued.
    virtual void BeginFileTransfer(bool BigFile, bool Pump, std::int64_t TotalSize,
                                   std::int64_t StartPosition) {
        (void)BigFile, (void)Pump, (void)TotalSize, (void)StartPosition;
    }
    virtual void ShowFileBytesProgress(std::int64_t Bytes, std::int64_t TotalSize) {
        (void)Bytes, (void)TotalSize;
    }
    virtual void OnCopyProgress(std::int64_t Bytes, std::int64_t TotalSize, std::int64_t ResumeStart) {
        (void)Bytes, (void)TotalSize, (void)ResumeStart;
    }
    // One retried pass of a transfer (the results show the count as
    // "FTP-Neustartversuche").
    virtual void CountTransferRetry() {}
    // The run's partial-update state while the upload in progress may use
    // it (which slices of a large file to write); none otherwise.
    virtual SyncPartialUpdateLogic::TPartialUpdateLogic* PartialUpdate() { return nullptr; }
};

// A control that shows a status line for a package transfer.
class tStatusControl {
public:
    virtual ~tStatusControl() = default;
    // Shows Text and makes the control visible.
    virtual void ShowText(const QString& Text) = 0;
};

// The worker thread a traverser runs in: status and progress are shown
// through it on the main thread.
class tOwnerThread {
public:
    virtual ~tOwnerThread() = default;
    virtual void Synchronize(const std::function<void()>& Work) = 0;
};

// The main window's status label.
class tMainStatusLabel {
public:
    virtual ~tMainStatusLabel() = default;
    virtual bool Visible() = 0;
    virtual void SetText(const QString& Text) = 0;
};

// ---- what the application installs ----

// The main window's status label; none without a main window.
extern std::atomic<tMainStatusLabel*> MainStatusLabel;
// The main window's activity hook; the traverser reports "TIMEOUT=" +
// seconds and keeps the value when the hook answers true.
using TActivityHook = bool (*)(const QByteArray& Step);
extern std::atomic<TActivityHook> ReportActivityStep;
// Shows the reduced settings dialog (user and password) modally; true = OK.
// None: no window can be shown, which counts as Cancel.
using TCredentialsDialog = bool (*)(TFSyncFTPModel& Dialog);
extern std::atomic<TCredentialsDialog> ShowCredentialsDialog;
// Set by the service program: Connect never opens the dialog and works
// with the credentials the profile holds.
extern std::atomic<bool> ServiceProgram;

// A name (or path) that may be created on a remote side: no "\", CR, LF
// or NUL.
bool IsSendableName(const QString& Name);

class tKrFTPFolderTraverse : public KrFolderTraverse::tKrFolderTraverse, public TBackEndOwner {
public:
    // The back-end of protocol code Kind (BackEndFactory), owned here.
    tKrFTPFolderTraverse(std::int32_t Kind, tRemoteRun* Run);
    ~tKrFTPFolderTraverse() override;

    // ---- connection ----

    // Connects and logs in. False only when the user cancelled the
    // credentials dialog; every other failure raises. When the user typed a
    // new password after a failed login, OutUser and OutPassword (when
    // given) receive the credentials used, for the caller to store.
    bool Connect(const QString& Url, bool Unattended, TInternetProtocolSettings& NewSettings,
                 QString* OutUser, QString* OutPassword, bool ExclusiveLocalAccess, bool AllowAsk,
                 bool NavigateFolders);
    // Raises EKrFTPCanceled when the run is cancelled; else a fresh login.
    void Reconnect();
    // Closes the connection; errors are ignored.
    void DisconnectQuietly();
    // Raises EKrFTPCanceled when the run is cancelled; reconnects when the
    // connection does not answer, and raises when that does not help.
    void CheckConnection();

    // ---- the folder scanner ----

    std::uint32_t SetCurrentDir(const QString& Path) override;
    bool DirectoryExists(const QString& Path) override;
    bool FileExists(const QString& Path, int Retries) override;
    int FindFirst(const QString& Path, std::int32_t Attr, std::int32_t Attempt, std::int32_t MaxAttempts,
                  bool ForceListing, bool PathMayBeAbsolute, SysUtilsW::TSearchRecW& SearchRec) override;
    int FindNext(SysUtilsW::TSearchRecW& SearchRec) override;
    void FindClose(SysUtilsW::TSearchRecW& SearchRec) override;
    bool PrefetchListings(const QByteArray& Folders, bool Flag1, bool Flag2) override;
    SysUtilsW::FindHandleW FindFirstFileData(const QString& Path,
                                             SysUtilsW::Win32FindDataW& FindData) override;
    bool FindCloseHandle(SysUtilsW::FindHandleW& Handle) override;
    bool GetLastDestFileTime(FileTime64& FileTime) override;
    bool CanSetFileTime() override;
    void Abort() override;
    bool CanResume() override;
    bool CanRename() override;
    QChar PathDelimiter() override;
    bool IsHttpSource() override;

    // ---- the transfer engine ----

    // Upload of LocalName, or of Stream when given, to RemoteName. Size 0:
    // the source's size. KnownDestSize -1: not known. TempName: write to
    // the incomplete name first and rename when complete. KeepDestTime:
    // remember the destination's time when it could not be set.
    void PutFile(const QString& LocalName, QIODevice* Stream, std::int64_t SourceSize,
                 const QString& RemoteName, bool Resume, bool TempName, std::int64_t KnownDestSize,
                 const FileTime64* FileTime, bool KeepDestTime);
    // The same upload of a local file its caller opened (opened as the
    // back-end's LocalUploadShare() says): every byte comes from that open
    // file, never from its name again. LocalName only names it in messages.
    void PutFile(const QString& LocalName, QIODevice& LocalFile, std::int64_t SourceSize,
                 const QString& RemoteName, bool Resume, bool TempName, std::int64_t KnownDestSize,
                 const FileTime64* FileTime, bool KeepDestTime);
    void GetToStream(const QString& RemoteName, QIODevice& Stream, std::int64_t SourceSize, bool Resume,
                     bool TempName, std::int64_t KnownDestSize, const FileTime64* FileTime);
    void GetFile(const QString& RemoteName, const QString& LocalName, std::int64_t SourceSize, bool Resume,
                 bool TempName, std::int64_t KnownDestSize, const FileTime64* FileTime);
    // The common routine: Source is the local file of an upload or the
    // remote name of a download, Dest the other side; Stream stands for the
    // local file; LocalFile, the local file of an upload opened by the
    // caller. Raises on failure.
    void KrGetOrPut(const QString& Source, QIODevice* Stream, bool IsPut, std::int64_t SourceSize,
                    const QString& Dest, bool Resume, bool TempName, std::int64_t KnownDestSize,
                    const FileTime64* FileTime, bool KeepDestTime, QIODevice* LocalFile = nullptr);
    // True only when the file was deleted, or a listing shows it gone.
    bool DeleteFile(const QString& Path);
    // Raises EKrFTPError "Dateiumbenennung fehlgeschlagen" on failure.
    void RenameFile(const QString& OldPath, const QString& NewPath);
    bool DoRename(const QString& OldPath, const QString& NewPath);
    // ---- uploads over further connections ----

    // A new traverser set up as this one is (same login, TLS, proxy,
    // time-outs and login folder) that works for Run, not yet connected:
    // Reconnect logs it in (and raises when the server refuses it). It
    // shows nothing and pumps no messages, so it may be handed to another
    // thread, which then alone uses and frees it.
    std::unique_ptr<tKrFTPFolderTraverse> NewConnection(tRemoteRun* Run) const;
    // The bytes of a new file's upload to RemoteName, written under its
    // temporary name beside it and checked for size, in one attempt; the
    // loop's own connection gives it its name with CommitUpload. Answers
    // the temporary's server path, and in DestTime what its listing showed
    // (0: not listed); Timed when the temporary holds FileTime already and
    // keeps it through the rename. Raises on failure, after removing what
    // it wrote.
    // LocalFile is open already (as the back-end's LocalUploadShare() says):
    // its bytes are what is sent.
    QString StageUpload(QIODevice& LocalFile, std::int64_t SourceSize, const QString& RemoteName,
                        const FileTime64* FileTime, FileTime64& DestTime, bool& Timed);
    // What PutFile does after the bytes of an upload arrived: the staged
    // temporary (from StageUpload with the same arguments) takes the place
    // of RemoteName, then its time is set unless Timed. Raises as PutFile
    // does.
    void CommitUpload(const QString& Staged, FileTime64 StagedTime, std::int64_t SourceSize,
                      const QString& RemoteName, const FileTime64* FileTime, bool KeepDestTime,
                      bool Timed = false);
    // Removes a staged temporary that is not going to be committed; errors
    // are ignored.
    void DiscardStagedUpload(const QString& Staged);
    // Uploads of this side may be staged on other connections: they are
    // renamed into place, and nothing is resumed or rewritten in part. On a
    // store that keeps only whole objects and cannot rename (S3) the staged
    // upload stands under its final name at once, and discarding it removes
    // that: only uploads of files new to the side may be staged there.
    bool StagesUploads();

    // ---- downloads over further connections ----

    // The bytes of a new file's download from RemoteName into LocalName
    // (the temporary file the loop would write), in one attempt, checked
    // against SourceSize, the listed size. The loop gives the file its name
    // and time. Raises on failure, after removing what it wrote.
    void StageDownload(const QString& RemoteName, const QString& LocalName, std::int64_t SourceSize);
    // The progress the download of a staged file would have shown, in one
    // step, on the loop's own connection.
    void ShowStagedDownload(std::int64_t SourceSize);
    // Downloads of this side may be staged on other connections: a listed
    // size is the byte count, and sizes are checked.
    bool StagesDownloads();

    // Creates Path and its missing parents, counting them in Created.
    bool ForceDirectories(const QString& Path, std::int32_t& Created, bool ParentOnly, bool RaiseErrors);
    // Size of a remote file, -1 when it cannot be told; LastDestFileTime
    // takes its time. Raises only EKrFTPAllocationExceeded.
    std::int64_t GetRemoteFileSize(const QString& Name, bool PathMayBeAbsolute, std::int32_t RetriesLeft,
                                   std::int32_t Attempt);

    // ---- what the back-end reports (TBackEndOwner) ----

    void ShowStatus(const QString& Text, bool Pump) override;
    void Work(bool Pump, std::int64_t Bytes) override;
    void WorkBegin(bool Pump, std::int64_t StartPosition) override;
    bool Cancelled() override { return cancelled(); }
    tSyncProfileBase* Run() const override;
    SyncPartialUpdateLogic::TPartialUpdateLogic* PartialUpdate() const override;

    // ---- path helpers ----

    // The absolute server path of a URL or path ("/" first, no trailing
    // "/"); relative to the login folder unless it begins with it.
    QString ToRemotePath(const QString& Path) const;
    bool IsUnderBaseFolder(const QString& Path) const;
    // "/DISK:[DIR]/SUB/NAME" -> "DISK:[DIR.SUB]NAME" (KeepName) or
    // "DISK:[DIR.SUB.NAME]", while VMS syntax is on.
    QString ToVMSPath(const QString& Path, bool KeepName) const;
    // Reenter: the back-end may stay in Folder without asking the server
    // when it is there already (before commands on a file in Folder, which
    // fail by themselves when it is gone).
    void DoFTPChangeDir(const QString& Folder, bool Reenter = false);
    void ChangeDirIfPathContainsOne(QString& Path, bool StripFolder);

    // ---- state ----

    std::int32_t Kind;
    std::unique_ptr<TdmSyncFTP_Base> BackEnd;
    tRemoteRun* RunLink;
    TInternetProtocolSettings Settings;
    QString UrlPath;
    // The login folder; empty for absolute paths or a login at "/".
    QString RemoteBase;
    bool NavigateFolders = true;
    bool IncludeSubfolders = true;
    std::int32_t TimeZoneHours = 0;
    std::int32_t LastAnnouncedTimeout = 0;
    QString LastRemoteError;
    QString StatusText;
    tStatusControl* StatusControl = nullptr;
    ProgressDisplay::tProgressBar* ProgressBar = nullptr;
    tOwnerThread* OwnerThread = nullptr;
    bool PumpMessages = true;
    FileTime64 LastDestFileTime = 0;
    // The wire name of the last upload.
    QString LastUploadName;
    // Where the last failed upload left what arrived of it (a path or URL
    // in the form the caller gave): the temporary name beside the
    // destination, or the destination itself where the upload wrote in
    // place. Empty when nothing is left, and after every success.
    QString IncompleteUpload;

    // Transfer state.
    std::int64_t TotalSize = 0;
    std::int64_t CurrentBytes = 0;
    std::int64_t ResumeBase = 0;
    std::int64_t ResumeStart = 0;
    bool Running = false;
    bool FirstHalf = false, SecondHalf = false;
    std::int32_t Percent = 0;
    std::int32_t AbortCountdown = 0;
    // Retried passes of this traverser's transfers.
    std::int32_t TransferRetries = 0;

    // A connection of an upload pool (NewConnection): no status, no pumping.
    bool Pooled = false;

    // How the waits between retries sleep (250 ms steps); tests replace it.
    std::function<void(int Milliseconds)> Sleep;

private:
    struct TFolderEntry {
        QString Key; // folder path without leading "/", folded by the case rule
        int ListPos = 0;
    };

    bool cancelled() const;
    void raiseIfCancelled() const;
    // The progress a whole transfer of Size bytes shows, in one step (one
    // staged on another connection).
    void showInOneStep(std::int64_t Size);
    void setTimeout();
    void pump() const;
    void waitSteps(int Steps);
    // Runs Step; a cancel passes on, any other error is ignored.
    static void quietly(const std::function<void()>& Step);
    Qt::CaseSensitivity nameCase() const;
    QString fold(const QString& Text) const;

    // Listing.
    void getTheListing(const QString& Folder, bool CheckConn, bool ForceListing, bool PathMayBeAbsolute);
    void dropUnsafeKeys();
    void buildFolderIndex();
    int locateFolder();
    bool entryInCurrentFolder(int Item, QString* SubFolder, bool& Beyond) const;
    bool fillRecord(const TRemoteListItem& Item, bool FullPath, SysUtilsW::TSearchRecW& Rec);
    int nextEntry(SysUtilsW::TSearchRecW& Rec);
    int applyMaskLocally(const QString& Mask, int Result, SysUtilsW::TSearchRecW& Rec);
    // "TIMEOUT=" + seconds to the main window (unless it knows them).
    void announceTimeout(bool Always);

    // Transfer.
    struct TTransfer;
    void coreTransfer(TTransfer& T);
    bool shouldRetry(TTransfer& T);
    // Undoes what the failed pass of a download wrote (a temporary: all of it).
    void discardDownload(TTransfer& T);
    std::int64_t getDestFileSize(TTransfer& T);
    void transferAndCheck(TTransfer& T);
    // The steps of an upload after its bytes arrived and were checked.
    void finishUpload(TTransfer& T, bool KeepDestTime, bool Timed = false);
    bool renameKeepsTime() const;
    // Uploads are staged under their final name (see StagesUploads).
    bool storesWhole() const;
    static QString temporaryName(const QString& Name, const TTransfer& T);
    TTransfer stagedUpload(const QString& RemoteName, std::int64_t SourceSize, const FileTime64* FileTime);
    bool uploadsInPlace();
    void replaceWithTemporary(TTransfer& T);
    void leaveFailedUpload(TTransfer& T);
    bool lookupRemoteFile(const QString& Name, bool PathMayBeAbsolute, std::int32_t MaxAttempts,
                          std::int64_t& Size, FileTime64& Time, bool& Found);
    bool innerDelete(const QString& Path);
    bool forceDirectories(const QString& Path, std::int32_t& Created, bool RaiseErrors);
    void showOnControl(const QString& Text, int Position);

    // The listing is a size query's (lookupRemoteFile): it may stay in the
    // folder the back-end is in.
    bool sizeQuery_ = false;
    // Listing state of the last FindFirst.
    int attempts_ = 0;
    bool directoriesWanted_ = false;
    int listPos_ = 0;
    int folderPos_ = 0;
    bool positioned_ = false;
    bool filesDone_ = false;
    QString lastReportedFolder_;
    QSet<QString> reportedFolders_;
    QString mask_;
    bool maskBlanksReplaced_ = false;
    // The mask FindNext applies because the server could not.
    QString localMask_;
    // The index of a full-path listing and each item's folder.
    bool indexBuilt_ = false;
    std::vector<TFolderEntry> folderIndex_;
    QHash<QString, int> folderByKey_;
    std::vector<std::pair<QString, int>> sortedFolders_;
    std::vector<QString> itemFolders_;
};

} // namespace SyncFTPTraverser

using SyncFTPTraverser::tKrFTPFolderTraverse;
