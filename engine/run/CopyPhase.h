#pragma once
// The working state of one copy phase, shared by its main loop, the
// processing of one entry and the steps after the loop. Private to
// engine/run: it lives only while CopyFiles runs.
#include "engine/run/CopyAhead.h"
#include "engine/run/SyncProfileRun.h"
#include "engine/run/UploadAhead.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

// Base + the relative folder ("/a/b") + Name, every component checked as
// Krutils::JoinChildName checks a listed name; FolderPath receives the
// folder part. False (nothing joined) when a component is unfit.
bool JoinEntryPath(const QString& Base, const QString& Folder, const QString& Name, QString& Path,
                   QString& FolderPath);

// A listed name that may stand for one item of a folder (not empty, "."
// or "..", no "/" or NUL).
bool FitEntryName(QStringView Name);

// Renames an item whose name changes only in case, both names in the one
// held folder (the same name: nothing to do). False with the last error set.
bool RenameCaseOnly(const platform::HeldName& Old, const platform::HeldName& New);

// The paths of an entry, with its folders joined (and checked) once for
// all the entries of one folder, which follow each other.
struct TEntryPathCache {
    TEntryPaths Paths;
    QByteArray PackedLeftBase, PackedRightBase, PackedFolder;
    bool FoldersKnown = false, FolderFit = false;
};

// Fills C.Paths for E (the right folder flat when FlatRightSide). False
// when a name of it is unfit.
bool JoinCachedEntryPaths(const TFileListEntry& E, bool FlatRightSide, TEntryPathCache& C);

struct TCopyPhase;

// Holds the item At names while the loop takes its name (a deletion, or a
// replacement by rename), so that the blocks it frees are given back when
// the hold goes rather than in the call that takes the name: on a disk
// that discards freed blocks at once that call waits for the device. -1
// when there is no copy-ahead pool to let go of it (the name's removal
// frees them as ever) or the item cannot be held.
int HoldWhileNameGoes(const TCopyPhase* Phase, const platform::HeldName& At);
// Lets go of a hold of HoldWhileNameGoes beside the loop.
void LetGoLater(TCopyPhase* Phase, int Fd);

struct TCopyPhase {
    // Folders of each side to remove after the main loop.
    TFolderList LeftFolders, RightFolders;
    // The right-side folder of the current entry.
    QString DestFolder;
    // The action being carried out for the current entry (normally its own).
    TEntryAction ProcessedAction = cmNot;
    // The outcome of the current entry: -1 before processing, 0 success,
    // else an error code.
    std::int32_t ResultCode = -1;
    // 0 not set, 1 the failure concerned the source, 2 the destination.
    std::uint8_t FailureSide = 0;
    // The pass over the file list (1 for the first).
    std::int32_t Pass = 1;
    // Work units done: a fully carried out entry counts 1, a partly
    // carried out one 0.5.
    double FilesDone = 0;
    // The running number shown as "file n of m".
    std::int32_t FileNumber = 0;
    // The error count last shown in this pass.
    std::int32_t ShownErrorCount = 0;
    // The host's list of files without access (host-owned until handed
    // back).
    QStringList* MessageList = nullptr;
    // The start marker of the host's wait for file access (not started).
    std::int32_t AccessWaitStart = std::int32_t(0xED464F5Fu);
    // An access problem of kind 5, 32, 33 or 107 occurred in this pass.
    bool DatabaseMode = false;
    // Folders whose removal failed with a sharing violation.
    std::int32_t SharingViolations = 0;
    std::int32_t FolderRemovalPosition = 0;
    // Counters of the database bookkeeping (progress texts).
    std::int32_t BookkeepingCount = 0, BookkeepingAdded = 0;
    // The folders (relative, as their records name them) in which this run
    // created, replaced, moved or removed something: their times changed
    // after their records were written.
    QSet<QString> ChangedFolders;

    // ---- The current entry (valid during one processing) ----
    // Its names and paths; the bases are unpacked once for all entries that
    // share them.
    TEntryPathCache Current;
    QString LeftPath, RightPath;
    std::int64_t LeftSize = 0, RightSize = 0;
    FileTime64 LeftTime = 0, RightTime = 0;
    // The bytes transferred for the entry.
    std::int64_t Transferred = 0;
    // A deletion of the other-actions step failed.
    bool DeleteFailed = false;
    // The right file may be known under its plain name from an outdated
    // destination cache.
    bool CacheUpdateNeeded = false;
    // The entry's paths could not be formed from its names.
    bool UnfitName = false;
    // The path under which the current entry's copy was written (read and
    // cleared by AfterEntryVersions).
    QString WrittenDestPath;

    // ---- Copying ahead (first pass only; none: not worth it here) ----
    std::unique_ptr<CopyAhead::tCopyAhead> Ahead;
    // The next entry the look-ahead considers, and its own path cache.
    std::int32_t AheadNext = 0;
    TEntryPathCache AheadPaths;

    // ---- Uploading ahead (first pass only) ----
    // The remote side whose new files may be uploaded ahead (none: no
    // pool for this run), and the direction of its uploads.
    SyncFTPTraverser::tKrFTPFolderTraverse* UploadSide = nullptr;
    bool UploadsLeftToRight = true;
    // Which of the side's new files go ahead: those toward it, from it.
    bool StageUploads = false, StageDownloads = false;
    // Made at the first upload worth staging.
    std::unique_ptr<UploadAhead::tUploadAhead> Uploads;
    std::int32_t UploadNext = 0;
    TEntryPathCache UploadPaths;
    // The source folder of the last uploads handed to the pool, held from
    // its base (as HoldFolderAt reaches it) and shared by their jobs;
    // let go wherever the look-ahead stops, so that no step of the loop
    // on folders falls between holding and reading.
    std::shared_ptr<platform::PinnedPath> UploadSourceFolder;
    QString UploadSourceBase, UploadSourceFolderPath;
};
