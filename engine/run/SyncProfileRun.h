#pragma once
// The execution of a prepared profile run: the third link of the engine's
// class chain (tSyncProfileBase <- tSyncProfilePrep <- tSyncProfileRun <-
// tProfile). It adds what carrying out a file list needs: the run's results,
// the state of the copy engine, the retry state, and the host operations
// through which the run reaches its windows (progress, status, preview,
// results), most of them implemented by the host.
//
// The routines are spread over several files by topic: the life cycle and
// the partial-update binding (SyncProfileRun.cpp), retries and error lines
// (SyncProfileRunRetry.cpp), progress and the speed limit
// (SyncProfileRunProgress.cpp), copying one entry (SyncProfileRunFileCopy.cpp),
// the copy routine (SyncProfileRunDCopy.cpp) and the steps around the
// destination file (SyncProfileRunDest.cpp).
#include "base/Exceptions.h"
#include "base/KrVolumeShadowService.h"
#include "base/ProgressDisplay.h"
#include "base/WinFile64.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "engine/run/SyncResults.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "profile/SyncPartialUpdateLogic.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

// A condition that ends the carrying out of a run.
class ERunException : public Exception {
public:
    using Exception::Exception;
};

// The safety checks refused the deletions of a run.
class ESpecialSafety : public Exception {
public:
    using Exception::Exception;
};

class TDCopy;
namespace UploadAhead {
struct tStagedUpload;
}
namespace CopyAhead {
struct tPreparedCopy;
class tCopyAhead;
}
struct TZipRunState;

// A source of a ZIP package whose deletion (move mode) waits until its
// package arrived.
struct TZipPendingSourceRef {
    QString Path, Base;
    FileTime64 Time = 0;
    std::int32_t* Counter = nullptr;
};
namespace SyncFTPTraverser {
class tKrFTPFolderTraverse;
}

// The label of a host window a routine may write status texts into.
using TRunLabel = KrVolumeShadowService::tStatusLabel;

// Result codes of the copy engine besides the Windows codes.
namespace CopyResult {
inline constexpr std::int32_t WriteFault = 29;
inline constexpr std::int32_t ReadFault = 30;
inline constexpr std::int32_t ZipFailure = 98;
inline constexpr std::int32_t RemoteFailure = 99;
inline constexpr std::int32_t ReadError = 100;
inline constexpr std::int32_t DestinationUnwritable = 101;
inline constexpr std::int32_t SourceLocked = 107;
inline constexpr std::int32_t NoWindowsCode = 108;
inline constexpr std::int32_t ChangedMeanwhile = 170;
inline constexpr std::int32_t TargetExists = 183;
inline constexpr std::int32_t Aborted = 217;
inline constexpr std::int32_t Refused = 218;
} // namespace CopyResult

// One file copy of the copy phase: what FileCopy is given, the values it
// changes, and what it tells its caller. The caller fills the inputs (see
// tSyncProfileRun::PrepareFileCopy for a file-list entry) and reads the
// outputs afterwards.
struct TFileCopyJob {
    // ---- Inputs ----
    bool LeftToRight = true;
    // The entry's name and relative folder ("/"-separated).
    QString Name, Folder;
    // Only the AppleDouble companion copy: no confirmations, no log line,
    // no further companion.
    bool Companion = false;
    // The source lies on a CD-ROM: its read-only state is not carried over.
    bool SourceOnCdRom = false;
    bool DestExists = false;
    KrFolderTraverse::tKrFolderTraverse* SourceTraverser = nullptr;
    KrFolderTraverse::tKrFolderTraverse* DestTraverser = nullptr;
    // The entry's action is a conflict copy of this direction.
    bool ConflictCopy = false;
    // The destination as joined from checked names below its base
    // (PrepareFileCopy): while DestPath is still that path it lies inside
    // the base.
    QString JoinedDestPath;
    std::uint32_t Flags = 0, Flags2 = 0;
    std::int64_t DestSize = -1, SourceSize = -1;
    QString DestBase, SourceBase;
    // The full destination folder of the entry.
    QString DestFolder;
    // Counters of the results: deleted files of the source side, renamed
    // files and created folders of the destination side (none: not counted).
    std::int32_t* DeletedSourceCounter = nullptr;
    std::int32_t* RenamedDestCounter = nullptr;
    std::int32_t* CreatedFoldersDestCounter = nullptr;
    // The copy a worker made ahead for this entry, if any: used only while
    // its paths are still the job's.
    std::shared_ptr<CopyAhead::tPreparedCopy> Prepared;

    // ---- Changed by the copy ----
    FileTime64 DestTime = 0, SourceTime = 0;
    QString DestPath, SourcePath;
    // Bytes actually transferred; -1 until known.
    std::int64_t TransferredSize = -1;

    // ---- Told to the caller ----
    // 0 not set, 1 the failure concerned the source, 2 the destination.
    std::uint8_t FailureSide = 0;
    // The destination could not be created.
    bool CreationFailed = false;
    // The destination as messages name it (set after a failure, and by a
    // conflict copy).
    QByteArray DestPathText;
    // A conflict copy renamed the source to this path.
    QString RenamedSourcePath;
    // The copy took place (the data was written).
    bool Copied = false;
};

// The options of one deletion of a file on a side.
struct TDeleteOptions {
    // The file may become a version of its own, and the deletion gets its
    // line in the run log.
    bool VersionsAndLog = false;
    // The host shows the file being deleted.
    bool ShowStatus = false;
    // Into the Trash (local sides).
    bool RecycleBin = false;
    // The side's folder for deleted files may take the file (when the
    // profile moves deleted files into one).
    bool DeletedFilesFolder = false;
};

// The counters of one side that a deletion adds to (null: not counted).
struct TSideCounters {
    std::int32_t* Deleted = nullptr;
    std::int32_t* Renamed = nullptr;
    std::int32_t* CreatedFolders = nullptr;
};

// Folders of one side that the copy phase removes after its main loop,
// sorted (a folder before everything below it). An item beginning with "*"
// is a folder marked for deletion; one without it goes only when it became
// empty. For one folder the starred form supersedes the plain one.
using TFolderList = std::set<QString>;

struct TCopyPhase;

// The names and paths of one entry on both sides.
struct TEntryPaths {
    QString Name, Folder;
    QString LeftBase, RightBase;
    QString LeftPath, RightPath;
    QString LeftFolder, RightFolder;
};

// Which operations are asked about and which are allowed without a
// question, per kind: 0 overwrite protected, 1 overwrite larger, 2
// overwrite newer, 3 delete, 4 delete protected.
struct TDeletionPermissions {
    bool AnsweredForAll[5] = {false, false, false, false, false};
    bool Allowed[5] = {false, false, false, false, false};
};

// What the progress routine keeps between its calls.
struct TCopyProgressState {
    // Seconds of the run clock: the start of the copy phase (moved forward
    // by waiting times) and of the previous progress call.
    double CopyStart = 0;
    double LastProgressTime = 0;
    std::int64_t LastProgressBytes = 0;
    bool SpeedLimitActive = false;
    QByteArray LastRemainingText, RemainingTextBefore;
    // Source size of the file being copied.
    std::int64_t CurrentSourceSize = 0;
    QString CurrentSourceName, CurrentDestName;
    // When the host was last shown the progress (seconds of the run clock;
    // negative: never). The display is refreshed a few times a second, not
    // per block or per file.
    double LastDisplayTime = -1;
    double LastFileBarTime = -1;
};

// A run carried out by a process of the account the profile names
// (tSyncProfileRun::CarryOutAsAccount): what the run hands the host and what
// the host hands back.
struct TAccountRun {
    // The account (without its domain).
    QString Account;
    // The lines of that process's run log, as they come.
    std::function<void(const QByteArray&)> LogText;
    // Asked between the steps of the wait: true asks that process to stop.
    std::function<bool()> Cancelled;
    // The stored result of its run ("rep_").
    QByteArray Result;
    // Its run was complete.
    bool Complete = false;
    // No process of the account took the run: why (the account's identity
    // could not be taken, or the program not started).
    QByteArray Problem;
};

class tSyncProfileRun : public tSyncProfilePrep, public SyncPartialUpdateLogic::TPartialUpdateRun {
public:
    explicit tSyncProfileRun(tOwnerForm* Owner);
    tSyncProfileRun(tOwnerForm* Owner, const QByteArray& Name);
    ~tSyncProfileRun() override;

    // Clears the run's flags; the results only when this run does not
    // continue an earlier part (the statistics of all parts add up).
    void Reset() override;

    // ---- Host operations (slot order after the preparation's) ----
    virtual void ShowCopying(const QString& Name) = 0;
    virtual void ShowProgressText(const QString& Text, bool Flag) = 0;
    virtual void ShowMoving(const QString& Name) = 0;
    virtual void ShowDeleting(bool Flag, const QString& Folder, const QString& Name) = 0;
    virtual void SetBusyAnimation(bool On) = 0;
    virtual void SetTrayBusyState(bool Busy) = 0;
    virtual void ShowTotalBytesProgress(const tSyncResults& Results, std::int64_t BytesDone) = 0;
    virtual void ShowFileBytesProgress(std::int64_t BytesDone, std::int64_t FileSize) = 0;
    virtual void ShowTimeText(const QByteArray& Text) = 0;
    virtual void RequestAbort() = 0;
    virtual void StartFileProgress(bool ShowBar, bool Pump, std::int64_t FileSize, std::int64_t Started) = 0;
    virtual void ScrollPreviewToEntry(std::int32_t Index) = 0;
    virtual void ShowFolders(const QString& SourceFolder, const QString& DestFolder) = 0;
    // The list into which files without access are collected; the host
    // owns it until SetLockedFilesList hands it back.
    virtual QStringList* BeginLockedFilesList() = 0;
    virtual void SetFileNumberPosition(std::int32_t Position) = 0;
    virtual void ShowFileNumber(std::int32_t Number) = 0;
    virtual void ShowErrorSummary(const QByteArray& Text) = 0;
    virtual void ShowLastMessage(const QByteArray& Text) = 0;
    virtual void AddMessageLine(const QString& Text, bool Flag, std::uint32_t ErrorCode) = 0;
    virtual void ShowLockedFilesPanel() = 0;
    virtual void ShowDatabaseModeButton(bool Visible) = 0;
    // Takes the list of BeginLockedFilesList back; List is null afterwards.
    virtual void SetLockedFilesList(QStringList*& List) = 0;
    // Hides the profile's option of the same name (tSyncProfileBase::
    // WaitForFileAccess), which the run's routines name in full.
    virtual bool WaitForFileAccess(std::int32_t& WaitStart, tSyncResults& Results) = 0;
    virtual void CloseProgressWindow() = 0;
    virtual void ShowResults(const tSyncResults& Results) = 0;
    virtual void CreateProgressWindow() = 0;
    virtual void DisablePreviewButtons() = 0;
    virtual void CreatePreviewWindow() = 0;
    virtual std::int32_t ShowPreviewWindow(bool Show, bool Modal) = 0;
    virtual void ClosePreviewWindow() = 0;
    virtual void DisableCancelButton() {}
    virtual void WriteNotificationSettingsToLog() {}
    // Always a valid address: the progress window's cancel value, or the
    // run's own cancel request.
    virtual std::atomic<std::int32_t>* GetCancelFlag() = 0;
    virtual bool SpeedLimitEnabled() = 0;
    virtual bool IsInteractive() = 0;
    virtual bool DecideUnattended(bool Requested) { return Requested; }
    virtual ProgressDisplay::tProgressBar* TakeFileBytesBar() = 0;
    virtual std::int32_t GetPreviewResult() = 0;
    virtual bool UsePreviewWindow() { return true; }
    virtual bool HidePreviewAfterAnswer() { return false; }
    virtual bool ReapplySelectionAfterRefresh() = 0;
    virtual bool ShowFinishingProgress() = 0;
    virtual bool MaySaveProfile() = 0;
    virtual ProgressDisplay::tProgressBar* ShowZipPackageProgress() { return nullptr; }
    virtual TRunLabel* GetZipPackageLabel() { return nullptr; }
    virtual std::int32_t GetCopyBufferSize() { return 1048576; }
    virtual TRunLabel* GetCopyingLabel() = 0;
    virtual TRunLabel* GetTransferStatusLabel() = 0;
    virtual void RefreshPreview(std::int32_t Mode) = 0;
    // Carries the whole run out in a process that has taken the identity of
    // Run.Account, and waits for it. True when such a process ran it
    // (Result, Complete); false with Problem when none could.
    virtual bool CarryOutAsAccount(TAccountRun& Run) {
        Run.Problem = "Dieses Programm kann kein Profil als anderer Benutzer ausführen.";
        return false;
    }

    // The progress callback of the local file copy while a working copy is
    // made (KrFileCopy::TCopyCallback; Context is the run). A worker process
    // reports "Arbeitskopie wird erstellt p% name" through WorkerProgressHook.
    static bool ShowFileProgress(const QString& SourceName, void* Context, std::int64_t Total,
                                 std::int64_t Done);
    using TWorkerProgressHook = void (*)(const QString& Text);
    static std::atomic<TWorkerProgressHook> WorkerProgressHook;

    // ---- Retries after errors ----
    // Errors that waiting cannot cure; 2 only while the file's folder exists
    // (a vanished folder, as on a lost connection, is waited for).
    bool IsNonRetryableError(std::uint32_t Code, const KrFile::tKrFile* File) const;
    // Reads Count bytes at Position, waiting and reopening on failures as
    // the profile's waiting options allow. The bytes read; 0 or less on a
    // failure (the file's LastError and the last error hold the code). A
    // file written too is reopened by ReopenForWriting (which reaches it
    // as its writer does); without it the file is reopened for reading as
    // it was first reached (ReopenFd), never by its name.
    std::int32_t ReadWithRetry(KrFile::tKrFile& File, void* Buffer, const std::function<bool()>& ReopenForWriting,
                               bool ForceSeek, std::int32_t Count, std::int64_t Position, bool ReopenDenyWrite);
    // After an operation: true = stop (it succeeded, or it may not or cannot
    // be retried), false = try it again. ErrorCode 0 takes the last error.
    bool RetryAfterError(KrFile::tKrFile* File, bool Succeeded, const QByteArray& OperationText,
                         bool ReopenDenyWrite, std::uint32_t ErrorCode);
    // The run-log line of a result code; a negative code is written as 32767.
    void LogErrorCode(std::int64_t Code);
    // The text LogErrorCode writes, with its line end.
    QByteArray ErrorCodeLine(std::int64_t Code);
    void ReportError(const QString& Text, bool Flag, bool ToList, std::uint32_t ErrorCode);
    // Once per run for network errors: the hint with the address of the
    // setting "NetworkErrorInfoURL" (section Main).
    void ShowNetworkErrorHint(std::uint32_t Code);

    // ---- Progress and speed limit ----
    // Starts the progress bookkeeping of a copy phase.
    void StartCopyProgress();
    // Shows the position the copy phase ended at, whenever the display was
    // last refreshed.
    void EndCopyProgress();
    // The bytes of the current file transferred so far (all three 0 clear
    // the file's share).
    void OnCopyProgress(std::int64_t Transferred, std::int64_t Size, std::int64_t StartOffset);
    // The progress routine of the system copy function: Started on its first
    // call of a file. True = go on, false = cancel.
    bool OnTransferProgress(std::int64_t Total, std::int64_t Transferred, bool Started);
    void BeginFileTransfer(bool ShowBar, bool Pump, std::int64_t FileSize, std::int64_t Started);
    // The progress callback of the file cipher.
    static bool FormatPercent(std::int64_t Done, std::int64_t Total);
    // What FormatPercent reads, set by the encryption steps.
    struct TCipherProgress {
        TRunLabel* Label = nullptr;
        QString StatusText;
        tSyncProfileRun* Run = nullptr;
    };
    static thread_local TCipherProgress CipherProgress;
    // Seconds between two refreshes of the host's progress display.
    double ProgressDisplayInterval = 0.25;

    // ---- Copying one entry ----
    // Fills Job from Entry for one direction: paths from the entry's bases,
    // folder and name, each listed name checked (a name such as ".." or one
    // holding "/" would lead elsewhere). False, with the last error 123,
    // when a name is unfit.
    bool PrepareFileCopy(const TFileListEntry& Entry, bool LeftToRight, TFileCopyJob& Job);
    // Copies (or moves) one file; the result code (0 success).
    std::int32_t FileCopy(TFileCopyJob& Job);
    // The copy buffer of the copy phase; grown, never shrunk.
    void AllocateCopyBuffer(std::int32_t Size);

    // The time of day for log lines written in pieces, without and with
    // milliseconds.
    static QByteArray TimeOfDay();
    static QByteArray TimeWithMs();

    // ---- Destination helpers ----
    // "report-3" and "report-12" become "report"; "report-123" stays.
    static void StripConflictNumber(QString& Name);

    // ---- Carrying out the prepared list ----
    // What the run driver's Action calls once the safety checks, the free
    // space check and the access test let the run go on: the deletion
    // permissions of the run, the capacity test of the reference database
    // (ERunException "Not enough memory for the SmartTracking database.")
    // and the copy phase. A part with nothing to do instead sets its result
    // text and calls SaveReferenceDatabase.
    void CarryOut();
    // Which operations are asked about and which are allowed without a
    // question, from the profile's warnings and unattended permissions.
    void InitDeletionPermissions();
    // The copy phase: every included entry of the file list carried out in
    // list order (in several passes while files wait for access), folders
    // removed, the reference database recorded and saved, the result text
    // set (LastResult).
    void CopyFiles();
    // Saves the reference database to its home copy and, for SmartTracking,
    // leaves copies at the mount points of the base folders. The file
    // systems written in this run are flushed first, so that the database
    // never records a state that a power loss could take back. SidesWritten
    // false (a run that found nothing to do): the flush is needed only when
    // the database records something new about the files, that is, when the
    // save replaces its records; a header updated in place claims nothing
    // about them.
    void SaveReferenceDatabase(bool SidesWritten = true);
    // The bytes to keep free on each side for the database copy stored
    // there (the run driver's free-space check sets them).
    std::int64_t LeftSpaceReserve = 0, RightSpaceReserve = 0;

    // ---- The database record of a processed entry ----
    // Brings the entry's record into the state the run produced.
    void UpdateDatabaseRecord(TFileListEntry& Entry);
    // Marks in the entry how its destination name is encoded.
    void ApplyDestinationNameFlags(TFileListEntry& Entry);
    // The time a copy in that direction left on its destination, as the
    // database records it: the one the transfer reported when the
    // destination side detects unchanged files by it, else the source's.
    FileTime64 DestinationTimeAfterCopy(bool LeftToRight, FileTime64 SourceTime) const;

    // ---- Deletion and folder removal ----
    // Deletes one file of a side: it becomes a version, goes into the
    // side's folder for deleted files, into the Trash, or away for good. 0
    // when it is gone (or became a version), else 5, and the file stays.
    // Base is the side's base as the profile holds it (empty: none).
    virtual std::int32_t DeleteSideFile(const QString& Path, const QString& Base, bool IsRight,
                                        FileTime64 Time, const TDeleteOptions& Options,
                                        const TSideCounters& Counters);
    // Removes one empty folder of a remote side; empty on success, else the
    // reason.
    QByteArray RemoveFolder(const QString& Url);
    // Removes one empty local folder, a name in a held folder; empty on
    // success, else the reason.
    QByteArray RemoveFolder(const platform::HeldName& Folder);

    // ---- Destination folders held open ----
    // Path, a file directly in Folder, which lies at or below the local
    // Base, as a path that reaches it through Folder held open: Folder was
    // reached without following a symbolic link below Base, and a link put
    // in its place later is never written through. The held folder serves
    // the following entries of the same folder. Path itself when it is not
    // of that form (no base, a server side, a profile that follows links).
    // Empty with the last error set
    // when a level of Folder is a link (1921), missing (3) or no folder.
    QString HeldPathOf(const QString& Base, const QString& Folder, const QString& Path);
    // Lets the held folder go (the run may rename or remove folders next).
    void ReleaseHeldFolder();
    // Gives the local file Old (below Base) the spelling New, which differs
    // in case only, both in the one folder held from the base. 0 or the
    // error code.
    std::int32_t RenameCaseHeld(const QString& Base, const QString& Old, const QString& New);
    // Folder (at or below the local Base) held in Holder, reached as
    // HeldPathOf reaches it: the prefix that names what lies in it
    // ("/proc/self/fd/N"), or Folder itself where HeldPathOf gives the
    // plain path. Empty with the last error set as HeldPathOf sets it.
    // For steps that need a second folder beside the one HeldPathOf keeps.
    QString HoldFolder(platform::PinnedPath& Holder, const QString& Base, const QString& Folder) const;

    // ---- The same as names in held folders (platform/FsAt.h) ----
    // Path, a file directly in Folder (at or below the local Base), as its
    // name in Folder held open as HeldPathOf holds it; a profile that
    // follows links on purpose holds Folder through its links. Invalid with
    // the last error set as HeldPathOf sets it, and 87 when Path is no
    // local name directly in a folder at or below Base.
    platform::HeldName HeldNameOf(const QString& Base, const QString& Folder, const QString& Path);
    // Path as its name in its folder held as HeldSourcePathOf holds it.
    platform::HeldName HeldSourceNameOf(const QString& Base, const QString& Path);
    // Folder (at or below the local Base) held in Holder, reached as
    // HeldNameOf reaches it; platform::heldChild(Holder, Name) then names
    // what lies in it. False with the last error set as HeldNameOf sets it.
    bool HoldFolderAt(platform::PinnedPath& Holder, const QString& Base, const QString& Folder) const;
    // As HeldNameOf and HoldFolderAt for a local path that has no base, or
    // lies outside the one given: its folder (Path's own folder for the
    // name) is then held from itself, resolved as the system resolves a
    // base, and nothing below it follows a link. A remote path stays
    // invalid (87): a server side goes its own way.
    platform::HeldName HeldLocalNameOf(const QString& Base, const QString& Folder, const QString& Path);
    bool HoldLocalFolderAt(platform::PinnedPath& Holder, const QString& Base, const QString& Folder) const;
    // Whether Folder is there as HoldLocalFolderAt reaches it: a level that
    // is a link answers as a missing one, since nothing the run does would
    // go through it. An empty Base stands for the side's base that holds
    // Folder.
    bool LocalFolderThere(const QString& Base, const QString& Folder) const;

    // ---- Sources read through folders held open ----
    // Path, a local file below Base, as a path that reaches it through its
    // folder held from Base: a second held folder, kept apart from the one
    // HeldPathOf keeps for writes, so that reading an entry's source never
    // lets its destination's folder go. Base and Path are as the run reads
    // them (GetRealPath: the snapshot's when the source comes from one).
    // Path itself where HeldPathOf gives the plain path (a profile that
    // follows links on purpose, a server side, no base). Empty with the
    // last error set when a level is a link (1921), missing (3) or no
    // folder (267). The loop's thread only.
    QString HeldSourcePathOf(const QString& Base, const QString& Path);
    // Opens the local source Path (below Base, both as the run reads them)
    // by its name in its folder held as HeldSourceNameOf holds it, or a file
    // the run made in its private temporary folder (PackageFiles), never
    // following a link at its name (unless
    // the profile follows links on purpose) and never waiting on a FIFO;
    // Options.noFollow is set so, and the open only reads an existing
    // file whatever Options ask. Status comes
    // from the opened descriptor. With ListedSize >= 0 the file must still
    // have the size and time the scan listed (Listed...). A descriptor, or
    // -1 with the last error set: 1921 or 267 for a level that is no folder
    // any more, 5 for something that is no regular file, and
    // CopyResult::ChangedMeanwhile for a changed file.
    int OpenHeldSource(const QString& Base, const QString& Path, platform::OpenOptions Options,
                       platform::FileInfo& Status, std::int64_t ListedSize = -1, FileTime64 ListedTime = 0);
    // The run log's line for a source that was left because a level on its
    // way is no folder any more (Error as OpenHeldSource left it).
    void LogSourceLeft(const QString& Path, std::uint32_t Error);
    // Whether Error (a last error of HeldSourcePathOf or OpenHeldSource)
    // means the source was left for its way or its change, not for a
    // failure of the file system.
    static bool SourceLeftError(std::uint32_t Error);
    void ReleaseHeldSourceFolder();

    // ---- Moves within a side, space checks and name lists ----
    // Moves a file to a new folder of the same side (a moved file). 0, 3
    // (the folder cannot be made), 5, 183 (the target exists) or another
    // error code.
    std::int32_t RenameWithinSide(bool Right, const QString& Name, const QString& OldPath,
                                  const QString& NewPath, bool Companion = false);
    // The destination drive has room for Needed bytes beyond the Reserve;
    // false: the file is not to be copied.
    bool EnsureDestinationSpace(const QString& Path, std::int64_t Reserve, std::int64_t Needed);
    bool EnsureRightSpace(const QString& Path, std::int64_t Needed);
    bool EnsureLeftSpace(const QString& Path, std::int64_t Needed);
    static void AddMarkedName(TFolderList& List, const QString& Name);
    static bool ContainsMarkedName(const TFolderList& List, const QString& Name);
    // A line for the list of files without access the host shows.
    void AddCopyPhaseMessage(const QString& Text);
    // Orders encoded destination names by the times they carry, oldest
    // first (stamps in UTC or local time as the run's context says).
    static void SortNamesByEncodedTime(QStringList& Names);
    // Moves Folder/Name into the versions folder (below Folder, or the one
    // mirroring the tree below RightBase); VersionsFolder receives it and
    // Moved is set.
    void MoveIntoVersionsFolder(const QString& Folder, const QString& Name, const QString& RightBase,
                                const QString& RelativeFolder, QString& VersionsFolder, bool& Moved);
    // The free bytes the space check reads (statvfs of the path's mount);
    // tests replace it. False when they cannot be read.
    std::function<bool(const QString& Path, std::int64_t& Free)> FreeSpaceQuery;

    // ---- ZIP packages (local destinations) ----
    // Opens the next package (in the temporary folder, or at its
    // destination); false when none could be opened.
    bool OpenNewZIPPackage(std::int32_t CompressionLevel);
    // Adds the source to the open package: 0, or an error code (98 when
    // the ZIP module named none). A full package is closed and handed over.
    std::int32_t AddZIP(const QString& SourcePath, bool PackageMode);
    // Tests the package just closed and starts copying it to its
    // destination (after the previous transfer ended).
    void StartZipPackageTransfer();
    // Waits for the running transfer and records its outcome.
    void WaitForZipPackageTransfer();
    void TestZipIntegrity();
    QString GetIncomingPackagesFolder();
    // Handed-over packages still at their destination.
    std::int32_t CountPendingPackages();

    // ---- Partial updating with the receiving service ----
    // The digests of the right-side file of the copy, from the service's
    // answer file (asked for again while it is missing or outdated); false
    // when none came within the run's waiting budget.
    bool WaitForRemoteChecksums(TFileCopyJob& Job);
    // The request file in the right base: the files whose digests the run
    // will want. Nothing is written when no file qualifies.
    void WriteChecksumRequest();
    // The answer file used for the current copy (deleted after it), and the
    // base of the side it lies on.
    QString AnswerFileName, AnswerBase;
    // Deletes an answer file below AnswerBase through the folder held from
    // that base; one that cannot be reached so stays.
    void RemoveAnswerFile(const QString& Answer);
    // Seconds spent waiting for answers in this run.
    std::int32_t ChecksumWaitSeconds = 0;

    // ---- TPartialUpdateRun ----
    SyncDatabase::tSyncDatabase* RunDatabase() override;
    SyncPartialUpdateLogic::TPartialUpdateTotals& Totals() override;
    bool SideIsLocal(bool Left) override;
    bool RightSideFlat() override { return FlatRightSide; }
    // The side slot of Record holds Size exactly and a time that matches
    // FileTime under the profile's tolerances (Slot 1 to 5; others: false).
    bool FileMatchesDatabaseState(const SyncDatabase::TSyncDbRecord& Record, FileTime64 FileTime,
                                  std::uint32_t EntryFlags, std::int32_t Slot, std::int64_t Size) override;
    using tSyncProfilePrep::GetRealPath;
    QString GetRealPath(const QString& Path, bool Left) override;

    // ---- The run driver (SyncProfileRunExecute.cpp) ----
    // Runs the profile: passes after errors, parts of a large profile, and
    // in each part the checks, the command before the run, the preparation,
    // the preview and the carrying out. True when the last part was carried
    // out (RunState 1); never throws.
    bool Execute(bool Unattended, bool Scheduled, bool AllowPreview) override;
    bool IsScheduledRun() const override { return ExecScheduled; }
    // Whether another pass follows a failed one (after the wait).
    bool WaitForRetry();
    // The run of a profile that a process of another account carries out
    // (RunsAsAccount): the run log gets that process's log, the result is its
    // result; no file of the profile is touched here.
    void RunInAccountProcess();
    // That process took the run on and reported its result.
    bool RanInAccountProcess = false;
    void NextPart();
    // One part; false when it ended before the carrying out.
    bool Run();
    // The settings checks and the built file list; false: the run may not go
    // on (the reason is the step text, and a box when attended).
    bool PrepareRun(bool WithPostPasses);
    // Why the effective bases cannot be run, empty when they can: a local
    // base that is not an absolute path ...
    QByteArray MissingBaseText() const;
    // ... or two bases that are one folder, or one inside the other (local
    // sides, after links and ".."), unless the masks exclude the inner one.
    QByteArray BaseOverlapText();
    // Carries the prepared list out; RunState is 1 or 2 afterwards.
    bool Action(bool ReturnToPreviewAllowed, bool& BackToPreview);
    // False: the user refused to go on with too little free space.
    bool CheckFreeSpace();
    // The summary block at the end of the run log; closes the log.
    void WriteRunSummary(bool Started);
    // The command before or after the run: split into its arguments once,
    // "$LEFT" and "$RIGHT" (any letter case) replaced inside the arguments
    // by the effective base paths.
    bool RunProfileCommand(const QByteArray& Command);

    // ---- Safety checks (SyncProfileRunSafety.cpp) ----
    void SafetyChecks(bool ReturnToPreviewAllowed, bool& BackToPreview, bool& ReportWithBox);
    bool UnattendedDeleteAllAllowed();
    // Every deletion of the list becomes "nothing to do".
    void CancelDeletions();
    // What the special safety confirmation shows.
    struct TSafetyDialogContent {
        QString ProfileLabel, LeftSideLabel, RightSideLabel;
        QString LeftFilesLabel, RightFilesLabel, LeftFoldersLabel, RightFoldersLabel;
        QStringList LeftFiles, RightFiles, LeftFolders, RightFolders;
        bool ShowLeft = true, ShowRight = true;
    };
    // The confirmation's answer: 1 confirm the deletions, 5 run without
    // them, 2 do not run. Without a window it answers 5 at once.
    virtual std::int32_t ShowSpecialSafetyDialog(const TSafetyDialogContent& Content) {
        (void)Content;
        return 5;
    }
    // The names of the files to delete on each side, as the confirmation
    // lists them: at most 1000 per side, then "[...]".
    void ListDeletedFiles(QStringList& Left, QStringList& Right);

    // ---- Finishing steps (SyncProfileRunFinish.cpp) ----
    // Runs once per run: the command after the run, the summary, the status.
    void DoSomeFinishingThings();
    void CloseRunLog();
    // Whether the command after the run runs; strips its marker.
    bool AfterCommandDue(QByteArray& Command);

    // ---- Access test (SyncProfileRunAccess.cpp) ----
    // Raises ERunException on the first source that cannot be read or
    // destination that cannot be written.
    void TestAccessBeforeRun();
    static bool IsOutlookDataFile(const QString& Path);
    static bool IsAccessOrSharingError(std::uint32_t Code);

    // ---- Verification and completeness (SyncProfileRunVerify.cpp) ----
    // Scans both sides again and reports what one side holds alone. Lines
    // (may be null) receives the summary part.
    void VerifySides(bool Unattended, bool ShowWindow, QStringList* Lines);
    // The report of VerifySides (a window where there is one).
    virtual void ShowVerificationReport(const QStringList& Report, bool Modal) { (void)Report, (void)Modal; }
    // The whole report of the last VerifySides.
    QStringList VerificationReport;
    static QByteArray GetSkipReasonText(const TFileListEntry& Entry);
    // A run that could not read every path is incomplete: its result says
    // so, yet repeating it at once would not read them either.
    bool IsIncomplete();
    bool HasIncompleteReason();
    // Incomplete for a reason that a repeated pass may clear.
    bool IncompleteBeyondAccess();
    // The result text of a part that could not read every path: marked as
    // incomplete (and never "nothing to do").
    static QByteArray MarkUnreadPaths(const QByteArray& Text);

    // ---- State of the run driver ----
    bool ExecUnattended = false, ExecScheduled = false, ExecAllowPreview = false;
    bool FinishingDone = false, RunStarted = false, VerificationDone = false;
    // Diagnostic text of the step reached (", preparation not OK").
    QByteArray StepText;
    TDateTime RunStartTime = 0;
    // The left path saved away during the second pass of a two-pass run.
    bool LeftPathSavedAway = false;
    // The user refused to go on with too little free space.
    bool RefusedForLackOfSpace = false;

    // ---- Fields ----
    std::unique_ptr<tSyncResults> Results;
    // 0 nothing carried out yet, 1 carried out (or nothing to do), 2 failed.
    std::uint8_t RunState = 0;
    bool ZipCreationFailed = false, ZipTransferFailed = false, ZipTransferRunning = false;
    std::int32_t ZipPackagesTransferred = 0;
    bool ZipPackageOpened = false;
    // The note added to the run's result text.
    QByteArray ZipTransferErrorText;
    bool LeftSpaceShort = false, RightSpaceShort = false;
    bool StoppedForLackOfSpace = false, DestinationSpaceShort = false;
    bool PreviewCancelled = false, ActionEntered = false, PartResultsShown = false;
    // The failure text of the part as a box showed it to the user.
    QByteArray ShownFailureText;
    // The run's message and result say nothing but what that box said: no
    // second box need repeat them.
    bool FailureAlreadyShown() const;
    bool SkipEmptyPreview = false, SkipResults = false;
    bool TooManyErrors = false;
    // The result text was marked incomplete only for paths that could not
    // be read.
    bool IncompleteForAccessOnly = false;
    QString IntermediateFolder;
    QByteArray IntermediateFolderPacked;
    bool IntermediatePass = false;
    std::unique_ptr<QStringList> ProblemList, ErrorList;
    TDeletionPermissions DeletionPermissions;
    bool WithoutDeletions = false;
    SyncPartialUpdateLogic::TPartialUpdateLogic PartialUpdate;
    TCopyProgressState CopyProgressState;
    FileTime64 LastDestTimeLeftToRight = 0, LastDestTimeRightToLeft = 0;
    // Seconds of the run clock when the running wait began; 0: none.
    double RetryWaitStart = 0;
    std::uint32_t LastRetryError = 0;
    bool NetworkHintShown = false;
    QString ChecksumRequestFile;

    // State of the copy phase that the file copy shares with it.
    // The run must end (too many errors, a lost connection).
    bool StopRun = false;
    bool ConnectionLost = false;
    // During the first pass of a run that copies locked files from a
    // shadow copy in a second pass: access problems are collected quietly.
    bool LockedFilesFirstPass = false;
    // Consecutive failed writes or creations of destinations.
    std::int32_t ConsecutiveFailures = 0;
    bool DiskExchanged = false;
    // The run's last message (8-bit): the text of the last failure.
    QByteArray LastMessage;
    // The program setting "CreateNewByOpeningExisting" (read by the copy phase).
    bool CreateNewByOpeningExisting = false;
    std::int64_t CurrentZipSize = 0;
    QString CurrentName;
    // Read questions asked in this run (the default turns to No after 10).
    std::int32_t ReadQuestionsAsked = 0;

    // The clock of waits, retries, the speed limit and the copy times
    // (monotonic seconds) and the sleep of the waits; tests replace them.
    std::function<double()> ClockSeconds;
    std::function<void(std::int32_t Milliseconds)> SleepMilliseconds;

protected:
    // ---- Versions of replaced and deleted files ----
    // The file at Path (on the right side when IsRight) becomes version 1,
    // the older versions move one number up and the oldest beyond the
    // maximum goes. 0 when the file became a version; else the error code
    // (the file stays where it is). ERROR_NOT_SUPPORTED where versions
    // cannot be kept (server sides, an unfit versions folder name): such a
    // file is never replaced or deleted instead. Prune: afterwards the
    // versions folder keeps at most the maximum of the file's versions.
    virtual std::int32_t HandleMultipleVersions(const QString& Path, const QString& Base, bool Prune,
                                                FileTime64 FileTime, bool IsRight = true,
                                                const TSideCounters& Counters = {});
    // Move mode 3: the arriving file takes the first free numbered name
    // instead of the destination's. False: no such name could be given; the
    // destination is then kept (183).
    virtual bool UseFreeNumberedName(TFileCopyJob& Job);
    // After an entry whose right file carries an encoded name: the copies
    // under its other encoded names are pruned to Keep versions (0: all
    // removed), moved into the versions folder when one is used.
    virtual void AfterEntryVersions(const TFileListEntry& Entry, std::int32_t MaxVersions);

public:
    // 0 go ahead, 218 refused, 217 aborted: applies the run's permissions
    // and asks where a question is due (remembering "all" and "none").
    virtual std::int32_t ConfirmOverwriteOrDelete(std::int32_t Kind, const QString& SourcePath,
                                                  const QString& DestPath, bool DestNamedAsTarget,
                                                  std::int64_t SourceSize, std::int64_t DestSize,
                                                  FileTime64 SourceTime, FileTime64 DestTime);
    // Before a broken-off copy goes on on the same drive: the position from
    // which source and destination still agree, slice by slice, both files
    // positioned there. On entry Position is how far the destination was
    // written. False when a slice cannot be read or the run was aborted.
    bool VerifySlices(KrFile::tKrFile& Source, KrFile::tKrFile& Dest, std::int32_t SliceSize,
                      std::int64_t& Position);

protected:
    // Size and time of a source file as its folder lists it (the size check
    // of the copy compares it with the opened file's).
    virtual std::int64_t ListedSizeAndTime(const platform::HeldName& At, FileTime64& LastWrite);

    // Keeps windows alive: pumps the host's messages, at most every few
    // milliseconds (nothing in thread mode).
    void PumpMessages();
    // The current file's bar, refreshed a few times a second (Force: now).
    void ShowFileBytes(std::int64_t Done, std::int64_t FileSize, bool Force);
    // Waits 50 x 100 ms pumping messages; false when the run was aborted.
    bool WaitRetryPause();
    double Now() const;
    // Detailed lines go into the run log (it is open and not restricted to errors).
    bool detailedLogging() const { return RunLogOn && !RunLogAbbreviated; }
    // The time prefix of hand-built log lines ("hh:mm:ss: ") when the log
    // carries times, else empty.
    QByteArray LogTimePrefix() const;

private:
    platform::PinnedPath heldFolder_;
    QString heldFolderPath_, heldFolderBase_;
    // heldFolder_.name(), formed once for all the files of the folder.
    QString heldFolderName_;
    platform::PinnedPath heldSourceFolder_;
    QString heldSourceFolderPath_, heldSourceFolderBase_, heldSourceFolderName_;
    friend class TDCopy;
    void initRun();
    std::int32_t moveByRename(TFileCopyJob& Job, TDCopy& Copy, const QString& SourceText, bool& Moved);
    void recordFileStatistics(double StartSeconds, bool Copied, const TFileCopyJob& Job);
    // 0, or the error of a source left because its way or its content
    // changed (logged): the file then counts as failed.
    std::int32_t copyAppleDoubleCompanion(TFileCopyJob& Job);
    // The arrival of an encrypted right-side file decrypted in place; 0 or
    // 98 (nothing half-decrypted is left).
    std::int32_t decryptArrival(TFileCopyJob& Job, std::int32_t Method);
    // The arrival of a ZIP file unpacked into its folder (flat for an
    // individually compressed file, which then goes); 0 or 98.
    std::int32_t unzipArrival(TFileCopyJob& Job, bool IndividuallyCompressed);
    void applySpeedLimit(std::int64_t Done, std::int64_t StartOffset, double NowSeconds);
    // The job position, the time line and the remaining time for the host.
    void showCopyProgress(std::int64_t Done, double NowSeconds);
    // Sleeps with the host's messages pumped in short slices, so that the
    // windows keep answering during the wait.
    void sleepPumping(std::int32_t Milliseconds);
    bool displayDue(double& Last, double NowSeconds) const;
    // Removes what a killed run left in Folder (below the local Base), once
    // per folder and run.
    void sweepDestinationFolder(const QString& Base, const QString& Folder);

    // ---- The copy phase (engine/run/SyncProfileRunCopyPhase.cpp and the
    // files beside it) ----
    void copyMain();
    void processEntry(TFileListEntry& Entry, std::int32_t Index);
    void folderSteps(TFileListEntry& Entry);
    void shareStep(TFileListEntry& Entry);
    void databaseBookkeeping(TFileListEntry& Entry, std::int32_t Index);
    void classifyResult(TFileListEntry& Entry, bool& EndLoop);
    void accessProblem(TFileListEntry& Entry);
    bool passEnd(std::int32_t Pass, bool& EndPhase);
    void exceptionDuringEntry(TFileListEntry& Entry, const QString& Message);
    void markUnsuccessful(TFileListEntry& Entry, std::int32_t Code);
    QByteArray resultText();
    void centralProcessing(TFileListEntry& Entry);
    void processLeftToRight(TFileListEntry& Entry);
    void processRightToLeft(TFileListEntry& Entry);
    void processCopy(TFileListEntry& Entry, bool LeftToRight);
    void processOtherActions(TFileListEntry& Entry, bool Retry);
    void deleteOnSide(TFileListEntry& Entry, bool Right);

public:
    // Whether the local file at Path (below Base) is no longer what the
    // file list saw (Existed, Size, Time): changed, or made since. A file
    // gone since, a link or a remote path count as unchanged (nothing of
    // them is lost). A file whose folder can no longer be reached from the
    // base without a link counts as changed, with the reason in
    // Unreachable (0 otherwise).
    bool ChangedSinceListed(const QString& Path, const QString& Base, bool Existed, std::int64_t Size,
                            FileTime64 Time, std::uint32_t* Unreachable = nullptr);

private:
    void moveEntry(TFileListEntry& Entry);
    void removeEmptyFolders();
    void removeListedFolders(TFolderList& List, bool Right, std::int32_t& RemovedCount);
    // An emptied folder (Rel below its side's base, with a leading
    // delimiter) stays while the other side keeps its counterpart, so that
    // the sides stay alike.
    bool otherSideKeepsFolder(const QString& Rel, bool Right);
    // Moves an older item of the other type out of Target's way in the
    // folder for deleted files Folder.
    void makeRoomForKeptItem(const QString& Folder, const QString& Target);
    // The folder a file of the other side replaces, emptied by the entries
    // before it: removed with its marked subfolders. Answers 0 or an error.
    std::int32_t removeReplacedFolder(const QString& Path, bool Right);
    void recordCreatedFolders();
    // The folders an entry's processing changes (its own, the one it moves
    // to), and after the copy phase the times those folders have now in
    // their records: otherwise the next run finds every folder this run
    // wrote into changed and rewrites the database for nothing.
    void noteChangedFolders(const TFileListEntry& Entry);
    void recordChangedFolderTimes();
    // At the end of a run, before the save: a run with nothing to do records
    // the entries it left alone as the copy phase does (where their records
    // differ), and the records of paths that exist on neither side any more
    // say so, so that a file appearing there later is new.
    void settleRecordsAtEnd();
    // A record of Path (no entry in the list) may be taken as gone from both
    // sides: the nearest folder above it that the list holds, or the base,
    // was read in full on both sides.
    bool listedInFull(const QString& Path, const QHash<QString, const TFileListEntry*>& Folders) const;
    void saveDatabaseCopy(const QString& BaseFolder);
    // Path is taken from the folder held below Base, never by its plain path.
    std::int32_t moveToDeletedFilesFolder(const QString& Path, const QString& Base, bool LeftBase,
                                          const TDeleteOptions& Options, const TSideCounters& Counters,
                                          FileTime64 Time, bool IsRight);
    // The last free-space reading of a side and when it was taken.
    struct TFreeSpaceReading {
        bool Valid = false;
        std::int64_t Free = 0;
        double Time = 0;
    };
    bool ensureSideSpace(TFreeSpaceReading& Reading, const QString& Path, std::int64_t Reserve,
                         std::int64_t Needed);
    TFreeSpaceReading LeftFreeReading, RightFreeReading;
    // The free bytes the last space check read (-1: no usable reading).
    std::int64_t LastFreeReading = -1;
    void fillFileCopyJob(const TFileListEntry& Entry, bool LeftToRight, const TEntryPaths& Paths,
                         TFileCopyJob& Job);
    void updateMovedEntryRecords(TFileListEntry& Entry);
    void placeMovedEntry(TFileListEntry& Entry, bool Store);
    void flushWrittenFileSystems();
    bool entryPaths(const TFileListEntry& Entry, QString& LeftPath, QString& RightPath);
    // Copying ahead: whether this run may, and handing the workers the
    // entries that follow Current.
    bool mayCopyAhead() const;
    void fillCopyAhead(std::int32_t Current);
    // Uploading (and downloading) ahead over further connections: the
    // remote side whose new files this run may upload or download so
    // (none: every transfer goes through the loop's own connection), and
    // handing the pool the entries that follow Current.
    SyncFTPTraverser::tKrFTPFolderTraverse* mayUploadAhead(bool& LeftToRight);
    void fillUploadAhead(std::int32_t Current);
    // The staged upload (or download) of SourcePath to DestPath the pool
    // made for the current entry, if any (see engine/run/UploadAhead.h).
    std::unique_ptr<UploadAhead::tStagedUpload> takeStagedUpload(const QString& SourcePath,
                                                                 const QString& DestPath);

    // ---- Remote sides (SyncProfileRunRemote.cpp) ----
    // The side's traverser when the side is remote, else null.
    SyncFTPTraverser::tKrFTPFolderTraverse* remoteSide(bool Right) const;
    // Deletes a file of a remote side; true when it is gone.
    bool deleteRemoteFile(const QString& Path, bool Right);
    // Moves a file of a remote side into its folder for deleted files.
    bool moveToRemoteDeletedFilesFolder(const QString& Path, bool Right, const TSideCounters& Counters);
    // Removes an empty folder of a remote side; empty on success, else why.
    QByteArray removeRemoteFolder(const QString& Path, bool Right);
    // Moves a file within a remote side (0, or 99/217 with LastMessage).
    std::int32_t renameWithinRemoteSide(bool Right, const QString& OldPath, const QString& NewPath);
    // Creates a folder of a remote side with its parents; false on failure.
    bool forceRemoteFolder(bool Right, const QString& Path, std::int32_t& Counter);
    // The connections of the remote sides are checked (and made again
    // where they were lost) before the copy phase and closed after it.
    void connectRemoteSides();
    void disconnectRemoteSides();
    // The progress of remote transfers (the traversers report it).
    void RemoteTransferBegins(bool BigFile, bool Pump, std::int64_t TotalSize,
                              std::int64_t StartPosition) override;
    void RemoteTransferBytes(std::int64_t Bytes, std::int64_t TotalSize, std::int64_t ResumeStart) override;
    void RemoteTransferRetried() override;
    SyncPartialUpdateLogic::TPartialUpdateLogic* RemotePartialUpdate() override;
    // Set while a file is uploaded to a remote side: its back-end then
    // writes only the slices the partial-update state marks as changed.
    bool RemotePartialUpload = false;
    // The server began to receive (or send) the current file: only then
    // can a failed upload have left a part of it there.
    bool RemoteTransferStarted = false;

    std::unique_ptr<TCopyPhase> Phase;
    // ---- ZIP packages (SyncProfileRunZip.cpp) ----
    TZipRunState& zipState();
    bool zipStateActive() const;
    void closeZipPackage(bool Transfer);
    void deletePackageSources(std::vector<TZipPendingSourceRef>& Sources);
    void deferPackageSourceDeletion(const QString& Path, const QString& Base, FileTime64 Time,
                                    std::int32_t* Counter);
    // At the end of the copy phase: the open package closed and handed
    // over, the last transfer waited for.
    void finishZipPackages();
    std::shared_ptr<TZipRunState> ZipState;
    // ---- Versions (SyncProfileRunVersions.cpp) ----
    // The profile's versions folder name ("Older" when empty); empty when
    // the name would lead out of its folder.
    QString versionsFolderName() const;
    // The folder that takes the versions of a file in Folder of a side with
    // Base; false when the versions folder name is unfit.
    bool versionsFolderOf(const QString& Folder, const QString& Base, QString& Result) const;
    // Renames From to the version First of Path's name in the held folder
    // Folder, or the next free number after it; Taken receives the name
    // used (a name in Folder).
    bool renameToFreeVersion(const platform::HeldName& From, int Folder, const QString& Path, std::int32_t First,
                             QString& Taken);
    // Whether a file stands at Name, as SideFileExists tells it for a path.
    bool sideFileExistsAt(const platform::HeldName& Name, bool LeftSide) const;
    // The file at Path of a remote side becomes a version named by its
    // time, renamed on the server; the same answers as the local form.
    std::int32_t remoteVersions(const QString& Path, const QString& Base, FileTime64 FileTime, bool IsRight,
                                const TSideCounters& Counters);
    // A package uploaded to a remote destination through the right side's
    // traverser: 0 or 99 with ErrorText.
    std::uint32_t transferPackageRemote(const QString& Package, const QString& Destination,
                                        QByteArray& ErrorText);
    // The warning about a failed move into the Trash was shown in this run.
    bool RecycleWarningShown = false;

    std::vector<char> CopyBuffer;
    double LastPumpTime = -1;
    // Destination folders whose leftovers of killed runs were cleared in
    // this run; the last one is asked first (the files of a folder follow
    // each other) and is always one of them.
    QSet<QString> SweptFolders;
    QString LastSweptFolder;
};

// The side of a traverser is remote (a URL side).
bool IsRemoteTraverser(const KrFolderTraverse::tKrFolderTraverse* Traverser);
