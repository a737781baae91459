#pragma once
// The preparation of one profile run: the middle link of the engine's class
// chain (tSyncProfileBase <- tSyncProfilePrep <- tSyncProfileRun <-
// tProfile). It owns what exists only while a profile is prepared or run:
// the file list (the plan that the run carries out), the traverser of each
// side, the reference database object, the counters of the run, the run log
// and the run context, and it reaches its host only through the virtual
// operations declared here.
//
// One object serves one run in one thread. Other threads may only store a
// cancel request (CancelRequest); work handed to another thread carries the
// run context with it (engine/prepare/RunContextCarrier.h).
//
// The routines are spread over several files by topic: the life cycle and
// cancellation (SyncProfilePrep.cpp), the run log (SyncProfilePrepLog.cpp),
// the environment services (SyncProfilePrepEnvironment.cpp), path mapping
// (SyncProfilePrepPaths.cpp), base folders (SyncProfilePrepBases.cpp), the
// multi-folder lists (SyncProfilePrepFolderList.cpp), and building the file
// list: reading one folder of a side (SyncProfilePrepRead.cpp), merging both
// sides of a folder (SyncProfilePrepMerge.cpp), comparing one entry
// (SyncProfilePrepCompare.cpp) and the build around them
// (SyncProfilePrepBuild.cpp).
#include "base/BaseTypes.h"
#include "base/KrFileSecurity.h"
#include "base/KrFolderTraverse.h"
#include "base/KrVolumeShadowService.h"
#include "base/LM.h"
#include "kit/ListProgress.h"
#include "profile/FileListEntry.h"
#include "profile/SyncFileStuffRunContext.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncSimpleMemDatabase.h"
#include "remote/http/HttpScanHost.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

namespace SyncPartialUpdateLogic {
struct TPartialUpdateLogic;
}

namespace SyncFTPTraverser {
class tRemoteRun;
} // namespace SyncFTPTraverser

namespace SyncProfilePrep {
class TRunLogFile;
class TListing;
struct TListedItem;
struct TRawFolder;
struct TScanState;
struct TTraverseCall;
} // namespace SyncProfilePrep

// What the preparation reads of (and tells) the main window its profile
// belongs to. The application implements it; runs without a window have
// none (nullptr).
class tOwnerForm {
public:
    virtual ~tOwnerForm() = default;
    // The main window is hidden in the tray.
    virtual bool HiddenInTray() const = 0;
    // A window is shown to a user, and the run was not started automatically:
    // questions of an unattended run are then asked after all.
    virtual bool InteractiveOverride() const = 0;
    // The name of the profile the main window shows.
    virtual QString CurrentProfileName() const = 0;
    // The drive check stored new drive characters and the copy option of the
    // profile the main window shows.
    virtual void UpdateDriveSettings(char LeftDrive, char RightDrive, bool UseWindowsCopy) = 0;
};

// Sides of a profile.
enum TSide : int { sdLeft = 0, sdRight = 1 };

// The counters that the scan keeps and the run reads; ResetCounters clears
// them all. The folder scan adds its own here.
struct TScanCounters {
    std::int32_t EntriesAdded = 0;
    std::int32_t LeftItemsFound = 0, RightItemsFound = 0;
    std::int32_t LeftFiles = 0, LeftFolders = 0, RightFiles = 0, RightFolders = 0;
    std::int32_t MaxDepth = 0;
    // Entries added late by the HTTP back-end and not yet processed.
    std::int32_t LateEntryCount = 0;
    // Items the filters removed while reading (64-bit, as the scan counts).
    std::int64_t FilteredLeftFiles = 0, FilteredRightFiles = 0;
    std::int64_t FilteredLeftFolders = 0, FilteredRightFolders = 0;
    // Items skipped by the filters during an HTTP walk.
    std::int32_t SkippedItems = 0, SkippedTotal = 0;
    // Bytes of each side seen by the scan; -1 once a size was unknown.
    std::int64_t LeftBytes = 0, RightBytes = 0;
    std::int32_t LeftOnlyFiles = 0, RightOnlyFiles = 0;
    // Every step of the folder merge, kept or not.
    std::int32_t EntriesExamined = 0;
    // A folder on one side against a file on the other (the preview counts
    // conflicts again).
    std::int32_t ConflictsLeft = 0, ConflictsRight = 0;
    // Verification passes: entries on one side only, and one-sided folders
    // with no file kept below them.
    std::int32_t VerifyLeftOnlyFiles = 0, VerifyRightOnlyFiles = 0;
    std::int32_t VerifyLeftOnlyFolders = 0, VerifyRightOnlyFolders = 0;
    std::int32_t VerifyEmptyFoldersLeft = 0, VerifyEmptyFoldersRight = 0;
};

// One call of the folder scan: a folder relative to both base folders and
// what applies to it. The scan of a base folder pair starts with an empty
// RelativePath; each subfolder gets RelativePath + "/" + its name.
struct TTraverseArgs {
    QString LeftBase, RightBase;
    // The bases in packed form, copied into every entry.
    QByteArray PackedLeftBase, PackedRightBase;
    // The side is read in this folder (below the top: it exists there).
    bool ScanLeft = true, ScanRight = true;
    QString RelativePath;
    std::int32_t Level = 0;
    bool IncludeSubfolders = true;
    // The base-folder selection applies.
    bool OnlySelected = false;
    // The folder masks exclude this folder's files.
    bool FolderUnmatched = false;
    // Every entry of the folder gets no action.
    bool NoActions = false;
    bool MayRetry = true;
    bool RegularRun = true;
    bool VerificationPass = false;
    // Every entry of the folder counts as skipped (verification passes).
    bool SkipCompletely = false;
    // The folder is replaced by a file of the other side: what it holds goes.
    bool BelowReplaced = false;
};

// The totals of the preview rows (counts 32-bit, bytes 64-bit with -1 for
// "unknown"); read by the preview labels, the progress of the run and its
// free-space check.
struct TPreviewStatistics {
    std::int32_t ShownCount = 0;
    std::int64_t ShownBytes = 0;
    std::int32_t ActionCount = 0;
    std::int32_t LeftToRightCount = 0;
    std::int64_t LeftToRightBytes = 0, LeftToRightSpaceNeeded = 0;
    std::int32_t RightToLeftCount = 0;
    std::int64_t RightToLeftBytes = 0, RightToLeftSpaceNeeded = 0;
    std::int32_t MovedLeftCount = 0;
    std::int64_t MovedLeftBytes = 0;
    std::int32_t MovedRightCount = 0;
    std::int64_t MovedRightBytes = 0;
    std::int32_t DeleteLeftCount = 0, DeleteRightCount = 0;
    std::int64_t DeleteBytes = 0, DeleteLeftBytes = 0, DeleteRightBytes = 0;
    std::int32_t ConflictCount = 0;
    std::int64_t LargestFile = 0;
    // Shown files that exist on the left / on the right.
    std::int32_t LeftFilesShown = 0, RightFilesShown = 0;
    // Copies that replace an existing file by way of a rename (actions 9 to
    // 12), per direction.
    std::int32_t LeftToRightReplaceCount = 0, RightToLeftReplaceCount = 0;
    // Conflicts whose file exists on the left / on the right.
    std::int32_t ConflictsLeft = 0, ConflictsRight = 0;
    std::int32_t DeleteCount = 0;
};

class tSyncProfilePrep : public tSyncProfileBase {
public:
    // Create: the profile of the owner's window (may be null), start time
    // now, Reset. A derived class whose Reset does more calls its own Reset
    // from its constructor (C++ runs this class's Reset here).
    explicit tSyncProfilePrep(tOwnerForm* Owner);
    // CreateNamed: the same for a stored profile's name (8-bit text).
    tSyncProfilePrep(tOwnerForm* Owner, const QByteArray& Name);
    ~tSyncProfilePrep() override;

    // ---- Life cycle ----
    // Closes the run log and frees everything the run owns; every field may
    // be empty. The inherited release comes first.
    void FreeAll() override;
    // A new empty file list and fresh per-run state (before each build).
    virtual void Reset();
    // Counters, flags and the case rules of both sides back to the start of
    // a build; the case rules come from the sides' file systems.
    void ResetCounters();
    void FreeFileList();
    // The cancel test of every long loop; sticky until ResetCounters. Never
    // raises (a traverser's Abort may).
    bool IsAborted();
    // The run is unattended and no user watches through the main window.
    bool IsUnattendedRun() const;
    // A side's traverser made anew for the side's current path (after the
    // path changed between a folder and a server). False when it cannot be
    // made; the side then has none.
    bool RenewTraverser(bool IsLeft);

    // ---- Host operations (slot order after the base's seven) ----
    // The thread-mode answers are the defaults; the pure ones need a host.
    virtual void AddPreviewRow(std::int32_t Row, const std::array<QString, 7>& Columns, TFileListEntry& Entry,
                               bool Flag1, bool Flag2) = 0;
    virtual void OnStopped() {}
    virtual void OnCopyPhaseDone() {}
    virtual void ShowStatus(std::int32_t Kind, std::int32_t Maximum, std::int32_t Position,
                            const QString& Text, std::int32_t Value1, std::int32_t Value2) {
        (void)Kind, (void)Maximum, (void)Position, (void)Text, (void)Value1, (void)Value2;
    }
    virtual void ShowInaccessiblePaths() = 0;
    // The program and version lines at the top of a run log (WriteLog).
    virtual void WriteLogHeader() = 0;
    virtual bool LoggingEnabled() = 0;
    virtual QByteArray GetLogFolder() = 0;
    virtual std::int32_t GetLoggingLevel() = 0;
    virtual bool IsMovedFilesOnlyView() { return false; }
    virtual bool AdjustMovedFilesOnLeft() { return MovedFileMode == 1; }
    virtual bool PreviewShowsLeftToRight() { return LeftToRight; }
    virtual bool PreviewShowsRightToLeft() { return RightToLeft; }
    virtual bool PreviewShowsMovedFiles() { return true; }
    virtual bool PreviewShowsOnlyMovedFiles() { return false; }
    virtual bool PreviewShowsUnaffected() { return false; }
    virtual bool PreviewShowsOnlyDuplicates() { return false; }
    virtual bool PreviewShowsOnlyOrphans() { return false; }
    virtual bool PreviewShowsDeletions() { return true; }
    virtual bool PreviewShowsOnlyDeletions() { return false; }
    virtual bool PreviewShowsOnlyUnaffected() { return false; }
    virtual bool KeepRightPathsForSelection() { return true; }
    virtual bool ShowPreviewBuildProgress() { return false; }
    virtual bool LimitPreviewRows() { return false; }
    virtual bool LeaveNewRightEntriesAlone() { return false; }
    virtual std::int32_t CreateErrorLimit() { return std::numeric_limits<std::int32_t>::max(); }
    virtual std::int32_t ErrorLimit() { return std::numeric_limits<std::int32_t>::max(); }
    virtual bool DetectMovedFromLeftOnly() { return true; }
    virtual bool DetectMovedFromRightOnly() { return true; }
    virtual bool AbortRequested() { return false; }
    // Without a preview window the preview rows stop early outside thread
    // mode; a host without windows therefore answers true.
    virtual bool HasPreviewWindow() { return true; }
    // Whether anybody looks at the preview rows once the list is prepared: a
    // host without windows has the list prepared (its filters and counts)
    // without the rows' texts.
    virtual bool ShowsPreviewRows() { return true; }
    // The run-log lines that tell how the profile is being run, in place of
    // the preparation's own choice (empty: its own choice).
    virtual QList<QByteArray> RunSituationLines() { return {}; }
    // "/S": nothing may be asked; a special safety condition stops the run.
    virtual bool SilentMode() { return false; }
    // The run waits before it tries again after an error (the list build or
    // the whole pass): a host that others watch from afar tells them.
    virtual void AnnounceRetryWait() {}

    // ---- Run log ----
    // Decides whether this run logs, opens (creates) the log file and writes
    // its header; afterwards RunLogOn tells whether the log is open.
    void OpenRunLog();
    // Closes the run log; the thread's log hook is cleared when it was ours.
    void CloseRunLogFile();
    // Opens this run's log again for appending after the run closed it (no
    // header, never a new file); true when it is open afterwards.
    bool ReopenRunLog();
    // One line (CR LF added), preceded by the time when RunLogTimeStamps.
    // Nothing while the log is closed.
    void WriteLog(const QByteArray& Line);
    // Appends Text as it stands (no time, no line end): for lines that the
    // run builds in pieces and stamps itself. Nothing while the log is closed.
    void WriteLogText(const QByteArray& Text);
    // The path of the run log file of this run (empty when none).
    QString RunLogPath() const { return RunLogFilePath; }

    // ---- Run context ----
    // Makes this run's context (case rule, UTC, name tag, run log) the
    // calling thread's while the scope lives: the thread that prepares or
    // runs the profile holds one.
    SyncFileStuff::TRunContextScope EnterRunThread() { return SyncFileStuff::TRunContextScope(RunContext); }
    const SyncFileStuff::TRunContext& Context() const { return RunContext; }
    // The case rule of each side from the file system of its effective base
    // (exact on Linux file systems, ignoring case on vfat, exfat, ntfs and
    // cifs; URLs exact); ResetCounters applies them.
    void DecideCaseRules();

    // ---- Environment services ----
    void CheckDriveProperties();
    // The label of each side's volume, whether it keeps owners
    // (LeftSupportsSecurity, RightSupportsSecurity) and whether both sides
    // also keep access lists (SidesKeepAcls), with their run-log lines; a
    // side that cannot keep what the profile copies is named once.
    void ReadSideVolumes();
    // False when the side cannot be reached: the connection failed, or the
    // base does not lie on the connected share afterwards.
    bool ConnectNetworkDrives(TNetworkConnection& Connection, const QString& BasePath);
    void DisconnectNetworkDrives(TNetworkConnection& Connection);
    // False when the profile names an account that the process is not and
    // cannot start a process of (the run must then fail: it never goes on
    // under another identity). True with RunsAsAccount set when this process
    // runs as root: a process of that account carries the run out.
    bool LogonAsUser();
    void EndLogonAsUser();
    // A logon that failed for Why: LogonMessages, LogonProblem, LastResult
    // and the warning of an attended run say so. Always false.
    bool RecordLogonFailure(const QString& User, const QByteArray& Why);
    // With a local Base that Folder lies in, no level below Base is reached
    // through a symbolic link: such a level fails the call (1921).
    bool SyncMakeSurePathExists(const QString& Folder, std::int32_t& Count, const QString& Base = QString());
    // False (nothing matched) when the folder could not be made, or when
    // with a DestBase it could not be reached to match it (a level became a
    // link or no folder; SyncFileStuff::LastFolderError tells the code).
    // SourceBase as for MatchTimeOrSecurity.
    bool CreateFolderWithSecurity(const QString& SourceFolder, const QString& DestFolder, std::int32_t Action,
                                  std::int32_t& Count, const QString& DestBase = QString(),
                                  const QString& SourceBase = QString());
    // Times, permission bits and security of SourcePath given to DestPath.
    // With a local DestBase that DestPath lies in, DestPath is reached from
    // it without following a link at any level (a profile that follows
    // links on purpose reaches it by its path); without one, only its own
    // name is not followed. SourcePath is read the same way from SourceBase
    // (both as the run reads them, a snapshot's when it reads from one), and
    // everything taken from it comes from the one descriptor so reached;
    // without a SourceBase, SourcePath is a base itself. 0, or the error
    // code when DestPath or SourcePath could not be reached that way (1921
    // for a link, 267 for a level that is no folder): nothing was written
    // then (a source left so is named in the run log). Other failures only
    // go to the run log.
    std::uint32_t MatchTimeOrSecurity(const QString& SourcePath, const QString& DestPath, bool IsFolder,
                                      bool SourceIsLeft, bool UseShadowCopy, std::int32_t Action,
                                      const QString& DestBase = QString(), const QString& SourceBase = QString());
    // Decides, from the security of DestPath's parent folder (read once per
    // parent), whether Security may inherit from it. The parent is reached
    // from DestBase as MatchTimeOrSecurity reaches DestPath.
    void ApplyParentFolderSecurity(KrFileSecurity::KrFileSecurityObject& Security, const QString& DestPath,
                                   bool IsFolder, const QString& DestBase = QString());
    void CheckDeletedFilesFolder();
    void CalcDeletionStatistics(QStringList* LeftMemo, QStringList* RightMemo);
    // Bytes this run is estimated to need; 64-bit.
    std::int64_t EstimateMemoryNeed();
    std::int64_t EstimateMemoryNeedAt(std::int64_t AllocatedNow) const;
    // 0 enough memory, 1 near the limit, 2 over it.
    std::int32_t GetMemoryLevel();
    std::int32_t MemoryLevelFor(std::int64_t Estimate) const;
    // Running out of memory fails this run only: the file list is dropped,
    // the failure recorded and reported; the process goes on.
    void FailForLackOfMemory();

    // ---- Path mapping and shadow copies ----
    void StartVolumeShadowCopies(KrVolumeShadowService::tStatusLabel* Label, bool Left, bool Right,
                                 const std::atomic<bool>* CancelFlag);
    void FreeVolumeShadowCopies();
    // The path to open for a path of one side: the shadow copy's device path
    // for its volume, then (for local paths, with WithReplacement) the side's
    // replacement rule.
    QString GetRealPath(const QString& Path, bool UseShadowCopy, bool IsRemote, TSide Side,
                        bool WithReplacement = true) const;
    QString ApplyPathReplacement(const QString& Path, bool IsRemote, TSide Side) const;
    // Whether a file stands at Path, an item below the side's Base, looked
    // at through its folder held from Base: what a link on the way hides is
    // missing.
    bool SideFileExists(const QString& Base, const QString& Path, bool LeftSide) const;
    std::int32_t IndexOfEntry(const QString& Folder, const QString& Name) const;
    QString TranslateLeftToRightPath(const QString& Path) const;
    QString TranslateRightToLeftPath(const QString& Path) const;
    QString TranslateLeftSharePath(const QString& Path);
    QString TranslateRightSharePath(const QString& Path);
    // False when the mapped path lies outside the other side's base.
    bool MapPathToOtherSide(const QString& Path, const KrFolderTraverse::tKrFolderTraverse* Traverser,
                            QString& Mapped, KrFolderTraverse::tKrFolderTraverse*& OtherTraverser,
                            bool& FromRight) const;

    // ---- Base folders ----
    // Recomputes LeftPathExpanded and RightPathExpanded. Raises Exception
    // with a clear text for a base that holds NUL, a macro that leaves
    // nothing, and (with ResolveLabels) a volume label that names nothing.
    void ResolveBasePaths(bool ResolveLabels);
    void BuildBaseFolderList(bool UseFirstPass, bool Option);
    // Sets CurrentRightBase for one left base folder. False (with
    // AccessErrorText and a log line) when the right base would equal or
    // contain the item: nothing may then be scanned or written for it.
    bool DetermineRightBaseFolder(const QString& Item, bool RegularRun, bool CreateFolder);
    void MarkNestedBaseFoldersIgnored(const QString& Item);
    void UnmarkIgnoredFolders();

    // ---- Multi-folder lists ----
    std::unique_ptr<QStringList> ParseFolderList(const QString& CommaText, bool Merge, bool IgnoreKinds,
                                                 bool AddFavorites);

    // ---- Building the file list ----
    // Scans every base folder pair into FileList, compares every entry and
    // sorts the list. True when the list is complete and may be used; a
    // failure leaves LastResult and AccessErrorText saying why. The caller
    // has resolved the base paths and decided the case rules (else this
    // does both).
    bool BuildFileList(bool IncludeSubfolders, bool UseSelection, bool MayRetry, bool Unattended,
                       bool RegularRun, bool VerificationPass);
    // Merges one folder of both sides into FileList and descends into its
    // subfolders. SomethingSkipped is set (never cleared) when anything in
    // or below the folder was filtered, skipped or not read; HasFiles tells
    // whether a file was kept in or below it.
    void Traverse(const TTraverseArgs& Args, bool& SomethingSkipped, bool& HasFiles);
    // Decides the action of an entry present on both sides (action 3).
    void CompareEntry(TFileListEntry& Entry);
    // Sizes compare in units of SizeGranularity when it is positive; an
    // unknown (negative) size equals any other.
    bool SizesEqual(std::int64_t SizeLeft, std::int64_t SizeRight) const;
    // Version files ("x.$3$.doc"), copies ("x.KOPIE $1$.doc") and the
    // checksum files of partial updating get no action unless backup files
    // are copied.
    bool IsSpecialName(const QString& Name) const;
    // Shares of the two computers (1-based indexes into their tables).
    bool IsValidLeftShareIndex(std::int64_t Index) const;
    bool IsValidRightShareIndex(std::int64_t Index) const;
    bool IsBaseShare(std::int64_t LeftIndex, std::int64_t RightIndex) const;
    bool SharePathsMatch(std::int64_t LeftIndex, std::int64_t RightIndex);
    bool ShareSelected(std::int64_t LeftIndex, std::int64_t RightIndex);
    bool ShareSecurityEqual(std::int64_t LeftIndex, std::int64_t RightIndex, const QString& Name);
    bool HasLeftShareSecurity(std::int64_t LeftIndex);
    bool HasRightShareSecurity(std::int64_t RightIndex) const;

    // ---- Where the reference database takes part ----
    // The home copy of the profile's reference database: the "Database"
    // folder of the data folder, the profile's name made a file name,
    // ".syncdb".
    QString SmartTrackingDatabasePath() const;
    // Brings the newest copy of the reference database (the home copy or a
    // side copy at the mount point of a base folder, plain or zipped) home
    // and loads it into Database; a copy is put in place only after it was
    // checked, so a bad one never replaces the home copy. Always true;
    // raises Exception when the database cannot be used and the user (or
    // an unattended run) does not go on with an empty one.
    bool LoadSmartTrackingDatabase();
    // Offers an exact mirror to a two-way profile that has not run for long
    // or has no database yet; a mirror choice changes the directions for
    // this run only (the option record undoes it). Raises Exception
    // "OPERATION ABGEBROCHEN" when the question is cancelled.
    void FirstRunDirectionQuestion();
    // Corrects the comparison's decision of a kept entry from the state the
    // previous run recorded (called by the merge for every kept entry while
    // Database exists, SmartTracking is on and exact mirror is off). May flag
    // a deletion in the entry's database record.
    void DecideBySmartTracking(TFileListEntry& Entry);
    // A name that is a file on one side and a folder on the other: 1 when
    // the left item takes the right one's place, 2 for the other way, 0
    // when it stays a conflict. Entry holds both sides as listed.
    int TypeChangeWinner(const TFileListEntry& Entry);
    // The action of a file that both sides hold and the database does not
    // know, in the rename mode: rename one and copy both versions.
    void SetRenameCopyAction(TFileListEntry& Entry);

    // ---- Post passes over the built list ----
    // Everything the prepare step does after a successful BuildFileList:
    // the passes below in their order (IsAborted between them), the
    // preview's settling walk, the folder directions, and the preview rows
    // for a host that shows them.
    void RunPostPasses();
    // Pairs a file that vanished from one folder with the same file that
    // appeared in another folder of the same side (action cmMove).
    void FindMovedFiles();
    // Exact mirror with one direction: what the source lacks is deleted on
    // the destination (after DoubleCheck).
    void SetExactMirrorDeletions();
    // True when the side where the entry is missing really lacks it; a
    // local file found after all resets the entry to cmNot (logged).
    bool DoubleCheck(TFileListEntry& Entry);
    // One line of the deletions log: why an entry is deleted where.
    void LogDeletionDecision(const QByteArray& Reason, const TFileListEntry& Entry);
    // Do not add files / do not replace files.
    void ClearOneSidedActions();
    void ClearTwoSidedActions();
    // The direction masks: copies of files that the restriction masks do not
    // name are dropped for a restricted direction.
    void ApplyDirectionMasks();
    // All right files lie in the right base: a left file in a folder equals
    // the right file of its name at the top, or conflicts with it.
    void MatchFlatRightSide();
    // Takes back a SmartTracking deletion that was counted as ignored.
    void UncountDeletion(TFileListEntry& Entry);
    // Sets each entry's ParentIndex and each folder's direction mask (flags
    // 0x1 left written below it, 0x2 right written); a folder that must
    // exist for what is copied below it gets the copy action.
    void PropagateFolderDirections();

    // ---- Preview rows and totals ----
    // Settles the final actions, numbers the rows, sets each entry's
    // Included flag (what the copy phase carries out) and the totals, and
    // hands every row the filters let through to AddPreviewRow (unless
    // WithoutRows). KeepActions: only the filters changed (no action is
    // settled again).
    void PrepSyncPreview(bool WithoutRows, bool KeepActions);
    // Hands the shown top-level folder rows to the host again.
    void RefreshTopFolderRows();

    // ---- Fields ----
    // Traversers of the sides (owned); during a cached scan one of them is
    // replaced for a while by a cache traverser wrapping it. The scan
    // traversers are the same objects as created, never wrapped.
    // What the remote traversers of this run ask of it (declared before the
    // traversers: it outlives them).
    std::shared_ptr<SyncFTPTraverser::tRemoteRun> RemoteRunLink;
    // What the HTTP back-end of a side asks of this run while it walks the
    // site (late entries, local copies of pages, the masks); made with the
    // side's traverser and, like RemoteRunLink, outliving it.
    std::unique_ptr<THttpScanHost> LeftHttpHost, RightHttpHost;
    std::unique_ptr<KrFolderTraverse::tKrFolderTraverse> LeftTraverser, RightTraverser;
    KrFolderTraverse::tKrFolderTraverse* LeftScanTraverser = nullptr;
    KrFolderTraverse::tKrFolderTraverse* RightScanTraverser = nullptr;
    // The first failure to open a side (path without credentials, ": ",
    // message); the result text when building fails.
    QByteArray AccessErrorText;
    QByteArray FailureDetail;

    std::int32_t EntryCount = 0;
    TScanCounters Counters;
    TPreviewStatistics PreviewStatistics;
    // File-list positions of the preview rows.
    std::vector<std::int32_t> PreviewRows;
    std::int32_t PreviewRowCount = 0;

    // Deletion statistics of the safety checks.
    std::int32_t DeletedFoldersLeft = 0, DeletedFoldersRight = 0;
    std::int32_t FoldersOverLimitLeft = 0, FoldersOverLimitRight = 0;
    std::int32_t MaxDeletedPercentLeft = 0, MaxDeletedPercentRight = 0;

    // Case handling of each side: the rule decided from the file system,
    // and the flags of the scan that ResetCounters sets from it.
    bool DecidedCaseSensitiveLeft = true, DecidedCaseSensitiveRight = true;
    bool CaseTestDoneLeft = false, CaseTestDoneRight = false;
    bool CaseSensitiveLeft = true, CaseSensitiveRight = true;
    bool CaseDetectedLeft = true, CaseDetectedRight = true;
    bool ScanLeft = true, ScanRight = true;
    bool LateEntriesLeft = false, LateEntriesRight = false;
    bool LeftSupportsSecurity = false, RightSupportsSecurity = false;
    // Without it only owners and groups are copied and compared.
    bool SidesKeepAcls = false;
    bool CopiesAcls() const { return CopiesPermissions() && SidesKeepAcls; }

    // Drive properties.
    std::uint32_t LeftDriveType = 0, RightDriveType = 0;
    std::int64_t LeftFreeBytes = 0, RightFreeBytes = 0;
    std::int64_t LeftTotalBytes = 0, RightTotalBytes = 0;
    bool LeftSpaceKnown = false, RightSpaceKnown = false;
    bool LeftSmallVolume = false, RightSmallVolume = false;
    bool LeftIsRemovable = false, RightIsRemovable = false;
    bool LeftIsRemovableMedium = false, RightIsRemovableMedium = false;
    std::uint32_t MediumSerial = 0;
    bool MediumChanged = false;
    QByteArray LeftInterfaceType, RightInterfaceType;
    bool UseWindowsCopy = false;
    // What the drive check keeps of the removable medium between its calls
    // (the profile model has no stored form of them yet): the state (3: no
    // removable medium), its serial and which side it was.
    std::int32_t RemovableMediumState = 3;
    std::uint32_t StoredMediumSerial = 0;
    bool StoredRightIsMedium = false, StoredLeftIsMedium = false;

    QByteArray PackedLeftBase, PackedRightBase;
    // The reference database of the run; empty unless SmartTracking, the
    // destination cache or partial updating needs it.
    std::unique_ptr<SyncSimpleMemDatabase::tSyncSimpleMemDatabase> Database;
    // The plan: one entry per compared name, in list order.
    TFileList FileList;
    // The path records whose files the merge left out of the file list as
    // settled (see settledInDatabase), by id: ids hold while the copy phase
    // inserts records, indices do not. A counter hands the ids out, so one
    // bit each is a small set.
    struct TRecordIdSet {
        std::vector<bool> Bits;
        std::int32_t Count = 0;
        bool Contains(std::int32_t Id) const {
            return Id > 0 && std::size_t(Id) < Bits.size() && Bits[std::size_t(Id)];
        }
        void Clear() {
            Bits.clear();
            Bits.shrink_to_fit();
            Count = 0;
        }
    };
    TRecordIdSet SettledRecordIds;

    // Run state flags.
    bool ErrorShown = false, FailureRecorded = false, BuildFailed = false, ErrorOccurred = false;
    bool MainWindowHidden = false;
    // Set by the run from Execute's arguments and the profile's options.
    bool RunUnattended = false;
    // Building failed and the scheduler is to run the profile again later
    // (retry until success) instead of the build waiting for a retry.
    bool RunAgainLater = false;
    // The profile names an account that this process is not (LogonAsUser).
    bool LogonFailed = false;
    // The profile names another account, and a process of that account
    // carries the run out (LogonAsUser, the run's RunInAccountProcess).
    bool RunsAsAccount = false;
    // Its name, as the account database spells it.
    QString RunAsAccountName;
    // Why the last logon failed: the account, ": " and the reason (the
    // status text of the service's state 9). Kept after the run, cleared by
    // the next LogonAsUser.
    QByteArray LogonProblem;

    tOwnerForm* OwnerForm = nullptr;

    // Sizes are compared in units of this many bytes when positive.
    std::int64_t SizeGranularity = 0;

    std::unique_ptr<QStringList> BaseFolderList;
    QStringList RightBaseFolders;
    QStringList InaccessiblePaths;
    // Folders created during the run, sorted.
    QStringList CreatedFolders;
    // The only base folder of the profile (the effective left base, or the
    // one item of a multi-folder list) in two forms; empty when there are
    // several.
    QString FirstBaseFolder, OnlyBaseFolder;
    QString LeftDeletedFilesFolder, RightDeletedFilesFolder;
    bool LeftDeletedFilesFolderValid = true, RightDeletedFilesFolderValid = true;
    // The Favorites and documents folders, and the folder that stands for
    // the Favorites entry of a multi-folder list.
    QString FavoritesFolder, DocumentsFolder, FavoritesTarget;
    // The pair being scanned.
    QString CurrentLeftBase, CurrentRightBase;
    bool NestedBaseFolder = false;
    // Run-log notes of the sides (" (identifiziert über
    // Datenträgerbezeichnung)").
    QByteArray LeftLogNote, RightLogNote;
    // The two replacement rules ("text=replacement").
    QString LeftReplaceRule, RightReplaceRule;

    bool SameTimeQuestionAsked = false, SameTimeAnswerLeftToRight = false, SameTimeAnswerRightToLeft = false;
    std::int32_t DatabaseOutdated = 0;
    TDateTime DatabaseFileTime = 0;
    // Deletions SmartTracking found and ignored (deletion mode 0), per side
    // where the file still exists; moved files take theirs back.
    std::int64_t SmartTrackingDeletionsLeft = 0, SmartTrackingDeletionsRight = 0;
    // Folders the exact mirror marked for deletion.
    std::int32_t FoldersMarkedForDeletion = 0;

    // A value other than 0 stored from another thread cancels the run.
    std::atomic<std::int32_t> CancelRequest{0};
    // The sticky answer of IsAborted: 0 or -1.
    std::int32_t AbortFlag = 0;
    // While set, IsAborted answers false.
    bool AbortSuppressed = false;
    std::int32_t ProgressSteps = 2;

    std::unique_ptr<QStringList> VerifyListLeft, VerifyListRight;
    TDateTime EndTime = 0;
    // Parts and passes of the run (1 for the first); a further part of a
    // split job continues at ResumePath.
    std::int32_t PartNumber = 1, PassNumber = 1;
    QString ResumePath, StopPath, PartStartPath;
    std::int32_t MemoryLevel = 0;
    bool JobComplete = true;

    QByteArray LogonMessages;
    // The security of the last parent folder asked for, and that folder.
    std::unique_ptr<KrFileSecurity::KrFileSecurityObject> ParentSecurity;
    QString ParentSecurityFolder;
    std::int64_t MemoryAtScanStart = 0;
    // The memory limit of this run (the program's, possibly raised while
    // the list is built).
    std::int64_t MemoryLimit = 0;

    QString LeftShadowVolume, LeftShadowPath, RightShadowVolume, RightShadowPath;
    std::unique_ptr<KrVolumeShadowService::tKrVolumeShadowService> LeftShadow, RightShadow;

    // Why the run log could not be opened (empty when it was, or logging is
    // off); the host may show it.
    QByteArray RunLogProblem;

    // ---- State of the folder scan ----
    // A side is an HTTP source (its back-end may add entries late).
    bool LeftIsHttp = false, RightIsHttp = false;
    // The top-level listing of a side held items (an empty one derives no
    // deletions on the other side).
    bool LeftBaseHasItems = false, RightBaseHasItems = false;
    // The scan of a pair skipped something or was cut short somewhere (as
    // IncompleteBelow of a folder entry, for what lies at the top).
    bool IncompleteBelowBase = false;
    // A listed name carried an encoded suffix in this preparation.
    bool NamesDecoded = false;
    // Why a side was found to tell names apart by case (run log text).
    QByteArray CaseSensitivityText;
    // Paths of skipped items: at most 100, then "etc.".
    QStringList SkippedItems;
    // The resume point the current part started from.
    QString PreviousResumePath;
    // Share tables of the two computers (a profile that processes shares).
    QList<LM::SHARE_INFO_502> LeftShareInfo, RightShareInfo;

    // ---- Remote sides ----
    // What the transfers of a remote side report; the run shows them.
    virtual void RemoteTransferBegins(bool BigFile, bool Pump, std::int64_t TotalSize,
                                      std::int64_t StartPosition) {
        (void)BigFile, (void)Pump, (void)TotalSize, (void)StartPosition;
    }
    virtual void RemoteTransferBytes(std::int64_t Bytes, std::int64_t TotalSize, std::int64_t ResumeStart) {
        (void)Bytes, (void)TotalSize, (void)ResumeStart;
    }
    virtual void RemoteTransferRetried() {}
    // The partial-update state an upload to a remote side uses; none
    // unless the run is copying a file it decided for.
    virtual SyncPartialUpdateLogic::TPartialUpdateLogic* RemotePartialUpdate() { return nullptr; }

    // ---- The HTTP walk ----
    // A file or folder that the HTTP back-end of Side found through a link
    // after the scan passed its folder. RelativePath is "/"-separated below
    // the side's base and made of plain names. New entries are appended to
    // FileList (compared at once when the other side holds the path); a
    // folder or a page to analyse is read later by ProcessLateAddedFiles.
    void AddLateEntry(TSide Side, const QString& RelativePath, bool AnalyseHtml, TDateTime Time,
                      std::int64_t Size, bool IsFolder);
    // A name the masks left out during the walk (at most 100 kept, then
    // "etc.").
    void NoteFilteredItem(const QString& Name, bool CheckExisting);
    // Reads the folders and pages that came in late until none is left.
    void ProcessLateAddedFiles();
    // Local copies of the HTTP side's pages, kept in the other (local) side
    // under the same relative path (a folder's page as "$index.html").
    bool GetLocalCopyInfo(TSide HttpSide, const QString& RelativePath, TDateTime& Time,
                          QByteArray& ContentType, std::int64_t& Size);
    bool LoadLocalCopy(TSide HttpSide, const QString& RelativePath, QByteArray& Page);
    bool SaveLocalCopy(TSide HttpSide, const QString& RelativePath, const QByteArray& Page, TDateTime Time);
    // Entries appended late; the list is sorted again after the scan.
    bool LateEntriesAdded = false;
    // A listed item of PackedFolder on one side whose path came in through a
    // link before the scan listed that folder joins that late entry instead
    // of becoming a second entry; true when it did.
    bool TakenByLateEntry(bool Right, const QByteArray& PackedFolder,
                          const SyncProfilePrep::TListedItem& Item);
    // The base-folder selection applies to late entries as to the scan.
    bool LateSelection = false;
    // The entries added late, by packed folder and name.
    QHash<QByteArray, TFileListEntry*> LateEntriesByPath;

protected:
    SyncFileStuff::TRunContext RunContext;

private:
    // Reads one folder of one side into Listing (sorted, filtered, decoded);
    // the count, 0 when it cannot be listed. Raw, when given, is what the
    // traverser already answered for the folder.
    std::int32_t FindThem(SyncProfilePrep::TListing& Listing, const QString& Folder, bool RightSide,
                          std::int32_t& FolderCounter, std::int32_t& FileCounter, bool UseCache,
                          KrFolderTraverse::tKrFolderTraverse& Traverser,
                          SyncProfilePrep::TTraverseCall& Call, SyncProfilePrep::TRawFolder* Raw);
    void detectCaseSensitivity(SyncProfilePrep::TListing& Listing, const QString& Base, const QString& Folder,
                               bool RightSide, KrFolderTraverse::tKrFolderTraverse& Traverser);
    bool buildFileList(bool IncludeSubfolders, bool UseSelection, bool MayRetry, bool Unattended,
                       bool RegularRun, bool VerificationPass);
    bool makeTraversers(bool Unattended);
    std::unique_ptr<KrFolderTraverse::tKrFolderTraverse> makeTraverser(const QString& Path, bool IsLeft,
                                                                       bool IsDestination, bool Unattended);
    std::unique_ptr<KrFolderTraverse::tKrFolderTraverse>
    makeRemoteTraverser(const QString& Path, bool IsLeft, bool IsDestination, bool Unattended);
    // User name and password typed at a side's connection prompt written
    // into the side's URL and the stored profile.
    void storeTypedCredentials(bool IsLeft, const QString& User, const QString& Password);
    bool retryBuild(bool IncludeSubfolders, bool UseSelection, bool MayRetry, bool Unattended,
                    bool RegularRun, bool VerificationPass);
    void scanPair(const QString& LeftBase, const QString& RightBase, bool IncludeSubfolders, bool Selection,
                  bool MayRetry, bool RegularRun, bool VerificationPass);
    void sortFileList();
    bool checkBaseFolder(bool RightSide, const TTraverseArgs& Args, bool& Warn);
    // One folder of Traverse up to its subfolders; false when they are not
    // to be entered.
    struct TFolderWalk;
    [[gnu::noinline]] bool mergeFolder(const TTraverseArgs& Args, bool& SomethingSkipped, bool& HasFiles,
                                       TFolderWalk& Walk);
    void reportInaccessible(bool RightSide, const QString& Base, bool Warn, bool MayRetry);
    bool destinationNeedsRereading(bool RightIsDestination, const SyncProfilePrep::TListing& Left,
                                   const SyncProfilePrep::TListing& Right);

    std::unique_ptr<SyncProfilePrep::TScanState> Scan;
    // Hands the side's HTTP back-end (when it is one) this run as its host.
    void attachHttpHost(KrFolderTraverse::tKrFolderTraverse& Traverser, bool IsLeft);

    // The progress window of the list being built (not in thread mode): it
    // stands in for the shared window while the list is built and shows
    // the walk of an HTTP side; the shared window comes back afterwards.
    void openListWindow();
    void closeListWindow();
    void showHttpWalk();
    std::unique_ptr<TFListProgress> ListWindow;
    std::unique_ptr<tListWalk> ListWalk;
    TFProgress* SharedWindowBefore = nullptr;
    void lateReadFolder(TSide Side, const TFileListEntry& Entry);
    // An entry the scan found only on the local side of an HTTP side: the
    // web side may hold it unlinked, so it is taken as present there
    // (assumed, or asked of the server) and left alone.
    void completeHttpEntry(TFileListEntry& Entry, TSide HttpSide, const QString& HttpFolder);
    // The local path of the other side for a path relative to the HTTP
    // side's base; empty when that side is no local folder.
    QString localCopyPath(TSide HttpSide, const QString& RelativePath) const;
    // That side's base, which every local copy lies below.
    QString localCopyBase(TSide HttpSide) const;

    // Reference database lookups that ignore case (a side that does not
    // tell names apart by case): folded path -> record index, built on the
    // first lookup that needs it.
    std::int32_t findDatabaseRecord(const TFileListEntry& Entry, SyncDatabase::TSyncDbRecord& Record);
    std::unique_ptr<QHash<QString, std::int32_t>> FoldedDatabaseIndex;
    std::int32_t FoldedIndexRecordCount = -1;
    // An unattended SmartTracking run keeps no entry for a file that is the
    // same on both sides and recorded so already: nothing would be done or
    // written for it, and a large tree then fits into memory. True when the
    // merge may leave Entry out; its record id is then in SettledRecordIds.
    bool settledInDatabase(const TFileListEntry& Entry, bool BelowReplaced);
    bool exactMirrorCandidate(const TFileListEntry& Entry) const;
    bool inVersionsFolder(const TFileListEntry& Entry) const;
    bool timesMatchForPairing(FileTime64 A, FileTime64 B, bool Imprecise) const;
    void smartTrackingTrace(const QByteArray& Line);

    void initCommon(tOwnerForm* Owner);
    void writeLogHeaderBlock();
    bool checkBaseOnShare(const TNetworkConnection& Connection, const QString& BasePath);
    void applyCaseRules();
    void clearParentSecurity();

    std::shared_ptr<SyncProfilePrep::TRunLogFile> RunLogFile;
    QString RunLogFilePath;
};

namespace SyncProfilePrep {

// ---- Program-wide values the engine reads (the application sets them) ----
// "UseWindowsAPI" = "1".
extern std::atomic<bool> GlobalUseWindowsAPI;
// "NeverSplitJobs" = "1": never split a run because of memory.
extern std::atomic<bool> GlobalNeverSplitJobs;
// The "MemSize" limit in bytes (150 MB unless set).
extern std::atomic<std::int64_t> ProgramMemoryLimit;
// "/LOGTIMING": timing lines in the run log.
extern std::atomic<bool> LogTiming;
// "/LOGLIST": the folder scan traces its listings and decisions in the run log.
extern std::atomic<bool> LogList;
// "/LOGST": SmartTracking traces in the run log.
extern std::atomic<bool> LogSmartTracking;
// "/NODEMANGLE": listed names are never decoded.
extern std::atomic<bool> NoDemangle;
// A descriptor that takes the run log in place of a file (-1: none): the
// process runs a profile for another process, which keeps the log.
extern std::atomic<int> RunLogStream;
// Folders of two local sides are read ahead on two other threads (on by
// default; off, the scan reads every folder itself, one after the other).
extern std::atomic<bool> ParallelSideReading;
// "/LEFT=" and "/RIGHT=": base overrides of the next run (empty: none).
void SetPathOverrides(const QString& Left, const QString& Right);
QString LeftPathOverride();
QString RightPathOverride();

// The text of an entry's action column in the preview (8-bit codes: 232
// and 231 are the arrows to the right and to the left, 236 and 235 the same
// after a rename).
QString PreviewActionText(const TFileListEntry& Entry, bool LeftToRight);
// State[2] of an entry of a moved pair: the move is carried out on the
// entry's own side.
inline constexpr int MovedAdjustOwnSide = 2;

// The run log's file name for a mode (1 "tmx.log", 2 one per profile, 3 one
// per run, 0 Folder is the file), part and pass, made at Now.
QString RunLogFileName(const QString& Folder, std::int32_t Mode, const QString& ProfileName, TDateTime Now,
                       std::int32_t Part, std::int32_t Pass);
// A profile name as it may be stored: cut to 255 characters and trimmed,
// then shortened further while a file the runs name after the profile (its
// reference database and that file's companions, its run logs, its ZIP
// packages) would be too long a name for the file systems.
QString FitProfileName(const QString& Typed);
// The longest common leading part of two paths that ends at a folder
// boundary; empty when that is only a mount point ("/" included).
QString CommonPathPrefix(const QString& A, const QString& B);

} // namespace SyncProfilePrep
