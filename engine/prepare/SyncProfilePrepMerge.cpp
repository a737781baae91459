// Merging both sides of one folder into file-list entries: the checks of
// the base folders at the top, reading both sides (at the same time when
// both are local), the merge of the two sorted listings by name with the
// filters, the comparison and the reference database's decision, and the
// descent into the subfolders. Entries go into the file list in list order
// (a folder's files, then each subfolder followed by its contents), so the
// final sort has nothing to do.
#include "base/KrFileShares.h"
#include "base/KrSecurityUtils.h"
#include "base/KrSort.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "base/Standard.h"
#include "base/SysUtilsW.h"
#include "engine/prepare/FolderScan.h"
#include "engine/prepare/ListingCache.h"
#include "kit/ListProgress.h"
#include "kit/Progress.h"
#include "platform/DriveTypes.h"
#include "platform/FileNames.h"
#include "platform/ThisProcess.h"
#include "platform/Volumes.h"
#include "profile/EntryFlags.h"
#include "profile/LoggablePath.h"
#include "profile/SyncCacheTraverser.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffSecurity.h"

#include <limits>

using namespace SyncProfilePrep;
using SysUtilsW::Win32FindDataW;

namespace {

using namespace EntryFlags;

// Builds the file list for one pair of base folders. Traverse has mergeFolder read and merge a
// single folder, receives its subfolders in a TFolderWalk, and then calls itself for each of them,
// so that entries reach FileList depth first. The base folders are checked, and created if need
// be, before the first reading. Trouble travels in three ways: BuildFailed ends the scan,
// IsAborted is asked between the steps, and SomethingSkipped climbs from child to parent and marks
// the folder entries as incomplete. Counters, EntryCount, Scan and the resume and stop paths are
// shared by all levels.
const QString BuildingText = QStringLiteral("Erstellen der Dateiliste");
const QByteArray FolderFileConflict = "One side is a folder, the other one is a file.";
const QByteArray CaseConflict =
    "The names differ only in upper and lower case, and one side does not tell them apart.";
const QByteArray LinkConflict = "The other side holds a symbolic link of this name.";

QByteArray yn(bool Value) {
    return Value ? "J" : "N";
}

QByteArray tf(bool Value) {
    return Value ? "TRUE" : "FALSE";
}

// Shares run through the merge as items of their own, told from files and folders by this bit
// alone.
bool isShare(const TListedItem& Item) {
    return (Item.FindData.dwFileAttributes & AttrShareRecord) != 0;
}

// Folder levels below a base that the scan enters. Far beyond any real
// tree; a server whose every folder holds another one has no bottom, and
// each level takes a frame of the scan's stack.
constexpr std::int32_t MaxScanDepth = 1024;
// Stack a folder's reading and merging may take below the scan's frame
// (the remote clients' TLS and parsing included); a thread with less left
// does not enter a further level, whatever its stack's size.
constexpr std::size_t ScanStackReserve = 512 * 1024;

// The folder below a base; the base itself at the top.
QString folderBelow(const QString& Base, const QString& Relative) {
    if (Relative.isEmpty()) return Base;
    QString base = Base;
    // Relative begins with a separator, so the base must not end in one. With "/" as separator,
    // "/data/" and "/a/b" give "/data/a/b", and the base "/" shrinks to nothing and gives "/a/b".
    while (base.endsWith(QChar(PathDelim)))
        base.chop(1);
    return Krutils::NormalizePath(base + Relative);
}

// Two paths of local folders by the run's case rule.
bool samePath(const QString& A, const QString& B) {
    // Only the text is compared: two different paths that reach one folder through a link count as
    // different.
    const Qt::CaseSensitivity cs =
        SyncFileStuff::CurrentRunContext().CaseSensitiveNames ? Qt::CaseSensitive : Qt::CaseInsensitive;
    return Krutils::StripTrailingSlashW(A).compare(Krutils::StripTrailingSlashW(B), cs) == 0;
}

// The folders on the path being merged, one level per call.
struct TPathGuard {
    // Null until an id has been pushed, so a folder that is left early takes nothing off the stack
    // that it did not put there.
    std::vector<TFolderId>* Stack = nullptr;
    ~TPathGuard() {
        if (Stack) Stack->pop_back();
    }
};

} // namespace

// What the merge of one folder leaves to the descent into its subfolders.
struct tSyncProfilePrep::TFolderWalk {
    // Owned here until Traverse moves each entry into the file list; what is not moved is
    // destroyed with the walk.
    std::vector<std::unique_ptr<TFileListEntry>> Folders;
    // Files that take the place of a folder: after that folder's contents.
    std::vector<std::unique_ptr<TFileListEntry>> AfterFolders;
    // The requests made for the subfolders, kept so that Traverse can withdraw exactly these at
    // the end, even if it did not enter all of them.
    std::vector<TFolderPrefetch::TRequest> Ahead;
    // Borrowed from Scan, and null where nothing may be read ahead.
    TFolderPrefetch* Prefetch = nullptr;
    bool Aborted = false;
    // The folder on the path being merged, until the descent ends.
    TPathGuard LeftPathGuard, RightPathGuard;
};

// ---- Filters of the merge ----

namespace {

// Without the attribute filter only the hidden bit matters, and the switches for hidden folders
// and files decide. With the filter on, a folder passes in any case, while a file must carry one
// of the chosen attributes.
bool hiddenOK(const tSyncProfilePrep& P, const TListedItem& Item) {
    const std::uint32_t a = Item.FindData.dwFileAttributes;
    const bool folder = (a & AttrDirectory) != 0;
    if (!P.AttributeFilter && !(a & 0x2)) return true;
    if (a & 0x2) {
        if (folder ? P.SearchHiddenFolders : P.ProcessHiddenFiles) return true;
        if (P.AttributeFilter && P.AttributeFilterHidden) return true;
    }
    // A hidden item that neither its switch nor the filter admitted ends here when there is no
    // attribute filter.
    if (!P.AttributeFilter) return false;
    if (folder) return true;
    // 0x27 is the sum of the read-only, hidden, system and archive bits. A file with 0x21 passes
    // if archive or read-only is chosen; one with none of the four bits passes only through
    // AttributeFilterNone.
    return (P.AttributeFilterNone && !(a & 0x27)) || (P.AttributeFilterArchive && (a & 0x20)) ||
           (P.AttributeFilterReadOnly && (a & 0x1)) || (P.AttributeFilterSystem && (a & 0x4));
}

// Shares pass untested. Folders are tested for their date alone, and only with TimeFilterFolders;
// the archive and size rules are for files. Both ends of the size and date ranges belong to the
// range.
bool filtersOK(const tSyncProfilePrep& P, const TListedItem& Item) {
    const std::uint32_t a = Item.FindData.dwFileAttributes;
    if (a & AttrShareRecord) return true;
    const bool folder = (a & AttrDirectory) != 0;
    if (!folder && P.NeedArchiveFlags && !(a & 0x20)) return false;
    if (!folder && P.FilterSizes && (Item.Size() < P.MinSize || Item.Size() > P.MaxSize)) return false;
    if (P.FilterDates && (!folder || P.TimeFilterFolders)) {
        // The time is converted first because it is compared with limits held as local time.
        const TDateTime t = Krutils::FileTimeToLocalDateTime(Item.FindData.ftLastWriteTime);
        if (t < P.MinDate || t > P.MaxDate) return false;
    }
    return true;
}

} // namespace

// ---- The folder scan ----

// The folder itself: read, merged and put into the file list up to its
// subfolders, which Walk receives. Kept out of Traverse, so that the frame
// that stays on the stack for each level below is small.
bool tSyncProfilePrep::mergeFolder(const TTraverseArgs& A, bool& SomethingSkipped, bool& HasFiles,
                                   TFolderWalk& Walk) {
    const QByteArray lvl = QByteArray::number(A.Level);
    const bool top = A.RelativePath.isEmpty();
    const bool threadMode = SyncProfileBaseClass::ThreadMode;
    const bool trace = LogList.load() && RunLogOn;
    const auto listTrace = [&](const QByteArray& Line) {
        if (trace) WriteLog(Standard::TimeText() + Line);
    };

    // The end of the time window counts as a failed build, which makes Traverse stop descending on
    // every level above as well.
    if (TimeWindowEnded(true)) {
        AccessErrorText = "Ende des Zeitfensters";
        ErrorShown = true;
        BuildFailed = true;
        return false;
    }
    SetCheckpoint("Trav-A" + lvl);
    HasFiles = false;
    if (trace)
        listTrace(" Now in \"Traverse\" level " + lvl + ". BaseFolderItems=" + BaseFolderItems.toUtf8() +
                  ". OnlySelected=" + yn(A.OnlySelected));
    if (!threadMode) {
        if (TFListProgress* list = ListProgress::Current()) {
            // Names an HTTP walk left out count as found and filtered.
            const std::int64_t examined = Counters.EntriesExamined, skipped = Counters.SkippedItems;
            list->SetListCounters(examined + skipped, examined - EntryCount + skipped, EntryCount);
        }
    }
    SetCheckpoint("Trav-A-A");
    ShowStatus(1, ProgressSteps, EntryCount > 0 ? 1 : 0, BuildingText, EntryCount, 0);
    SetCheckpoint("Trav-A-b");
    SetCheckpoint("Trav-A-c");
    // Cleared anew for each folder, so a failure must be noticed before the next folder is merged.
    // Traverse tests the flag after each child and again before it enters another one.
    BuildFailed = false;

    // An empty relative path marks the base pair. What is set here, such as the masks, the HTTP
    // flags and the database slots, holds for all folders below and must be ready before the first
    // reading.
    if (top) {
        PrepareMasks();
        LeftIsHttp = LeftTraverser && LeftTraverser->IsHttpSource();
        RightIsHttp = RightTraverser && RightTraverser->IsHttpSource();
        // Once set, these stay set for the pairs that follow, even if a later pair has no web
        // site.
        LateEntriesLeft = LateEntriesLeft || LeftIsHttp;
        LateEntriesRight = LateEntriesRight || RightIsHttp;
        SkippedItems.clear();
        SetCheckpoint("Trav-AAA");
        // The merge compares this path with names that end in a separator. Without one here the
        // finished folder would never be found equal, and the part would go on dropping entries.
        if (!ResumePath.isEmpty() && !ResumePath.endsWith(QChar(PathDelim))) ResumePath += QChar(PathDelim);
        FailureRecorded = false;
        bool warn = false;
        // The left base comes first, so if it cannot be reached the right one is neither tested
        // nor created.
        if (!checkBaseFolder(false, A, warn)) return false;
        SetCheckpoint("Trav-A-B");
        // A right base that the scheduler's earlier run kept the listing of
        // is not tested: a backup medium is left alone until it is written.
        const bool rightKept = ListingCacheApplies(*this, A.VerificationPass) &&
                               TListingCache::Program().Holds(TListingCache::Key(ProfileName, A.RightBase));
        if (!rightKept && !checkBaseFolder(true, A, warn)) return false;
        SetCheckpoint("Trav-AA");
        RightIsRemovable = !Krutils::IsRemoteURL(A.RightBase) &&
                           platform::driveType(A.RightBase) == platform::DRIVE_REMOVABLE;
        if (Database) {
            // The slot of the left base is chosen first and handed to the choice for the right
            // one. If both still come out the same, the fixed pair 1 and 2 keeps the records of
            // the two sides apart.
            Database->SelectLeftSlot(A.LeftBase, A.RightBase);
            Database->SelectRightSlot(A.RightBase, Database->LeftSlot);
            if (Database->LeftSlot == Database->RightSlot) {
                Database->LeftSlot = 1;
                Database->RightSlot = 2;
            }
            if (LogSmartTracking.load() && RunLogOn)
                WriteLog("Volume indices used for SmartTracking database: " +
                         QByteArray::number(Database->LeftSlot) + ", " +
                         QByteArray::number(Database->RightSlot));
            Database->ThirdSlot = 0;
        }
    } else if (!threadMode && Progress::FProgress) {
        if (TFListProgress* list = ListProgress::Current()) {
            list->SetPath(Loggable::Path(A.RelativePath));
            TFProgress::SetText(list, BuildingText, true);
        } else {
            TFProgress::SetText(Progress::FProgress, Loggable::Path(A.RelativePath), true);
        }
        TFProgress::SetCancelCaption(Progress::FProgress, "Rest überspringen");
    }

    if (IsAborted()) {
        SetCheckpoint("Trav-AX");
        SomethingSkipped = true;
        return false;
    }
    SetCheckpoint("Trav-AB");

    // Says whether entries may be taken. With a ResumePath it starts out false, and the merge
    // below drops entries until one leads to that path; passed then notes that the path itself was
    // met in this folder.
    bool resume = ResumePath.isEmpty();
    if (!resume) JobComplete = false;
    bool passed = false;
    // Notes where this part begins. At the top the relative path is empty, so the value stays
    // empty there and is filled further down.
    if (resume && PartStartPath.isEmpty()) PartStartPath = A.RelativePath;
    if (top && Database && LogSmartTracking.load() && RunLogOn && !RunLogPath().isEmpty())
        Database->DumpToText(RunLogPath() + QStringLiteral(".syncdb-dump.txt"));

    // ---- The folders of both sides ----
    const bool earlierCaseTest = CaseTestDoneLeft && CaseTestDoneRight;
    const QString leftFolder = folderBelow(A.LeftBase, A.RelativePath);
    // One side's base folder inside the other side's tree is never merged
    // into itself.
    if (!top && samePath(leftFolder, A.RightBase)) return false;
    // With a flat right side every left folder is merged with the same right base folder.
    const QString rightFolder = FlatRightSide ? A.RightBase : folderBelow(A.RightBase, A.RelativePath);
    if (!top && samePath(rightFolder, A.LeftBase)) return false;
    if (A.Level > MaxScanDepth || (!top && platform::stackRoomLeft() < ScanStackReserve)) {
        // Not read: what lies below stays as it is, and the run is not
        // complete.
        const QString& folder = A.ScanLeft || !A.ScanRight ? leftFolder : rightFolder;
        // The message names the left folder unless the right side is the only one scanned.
        InaccessiblePaths.append(
            Loggable::Path(folder) +
            (A.Level > MaxScanDepth
                 ? QStringLiteral(": Ordner liegt tiefer als ") + QString::number(MaxScanDepth) +
                       QStringLiteral(" Ebenen unter dem Basisordner und wurde nicht eingelesen")
                 : QStringLiteral(": Ordner liegt zu tief für den Stapelspeicher des Laufs (Ebene ") +
                       QString::number(A.Level) + QStringLiteral(") und wurde nicht eingelesen")));
        SomethingSkipped = true;
        return false;
    }

    // A folder met again on its own path (a followed link, a bind mount)
    // would be scanned without end.
    if (Scan && !top) {
        // Runs once for each side. The right side is left out when it is flat, because the same
        // folder would then stand on every level and look like a loop.
        for (const auto& [scanned, folder, stack, guard] :
             {std::tuple{A.ScanLeft, &leftFolder, &Scan->LeftPath, &Walk.LeftPathGuard},
              std::tuple{A.ScanRight && !FlatRightSide, &rightFolder, &Scan->RightPath,
                         &Walk.RightPathGuard}}) {
            TFolderId id;
            // A side that is not scanned, is remote or yields no folder id is passed over without
            // a loop test; the depth limit above still holds for it.
            if (!scanned || Krutils::IsRemoteURL(*folder) || !FolderIdOf(*folder, id)) continue;
            if (std::find(stack->begin(), stack->end(), id) != stack->end()) {
                WriteLog("Ordner übersprungen, er führt zurück in einen übergeordneten Ordner (Schleife): " +
                         Loggable::PathA(*folder));
                SomethingSkipped = true;
                // If the left id was already pushed, its guard in Walk takes it off again when
                // Traverse returns.
                return false;
            }
            stack->push_back(id);
            // Armed right after the push. The guard lives in Traverse's frame, so the id stays on
            // the stack for the whole descent and not just for this merge.
            guard->Stack = stack;
        }
    }

    // ---- Reading ----
    TListing left, right;
    std::int32_t leftCount = 0, rightCount = 0;
    // One record serves both sides. A listing error and the key for the listing cache come back
    // through it.
    TTraverseCall call{A, SomethingSkipped};
    std::int32_t leftFolders = 0, leftFiles = 0, rightFolders = 0, rightFiles = 0;
    const bool leftIsCache = dynamic_cast<SyncCacheTraverser::tKrCacheFolderTraverse*>(LeftTraverser.get());
    const bool rightIsCache = dynamic_cast<SyncCacheTraverser::tKrCacheFolderTraverse*>(RightTraverser.get());
    // A side is read even though the parent had no such folder there if either side is a web site
    // or this side's traverser is the cache one. A site lists only linked names, so a missing name
    // does not prove a missing folder.
    const bool readLeft = A.ScanLeft || LeftTraverser->IsHttpSource() || RightIsHttp || leftIsCache;
    const bool readRight = A.ScanRight || RightTraverser->IsHttpSource() || LeftIsHttp || rightIsCache;
    // Only the side that a one-way run writes to may come from the cache. A run in both directions
    // reads both sides afresh.
    const bool cacheLeft = CacheDestination && RightToLeft && !LeftToRight;
    const bool cacheRight = CacheDestination && LeftToRight && !RightToLeft;
    const bool rightFirst = RightIsHttp;

    // The other thread may have read this folder already; at the top the
    // second side is read there while this thread reads the first.
    // (Not where the right listing may come from the listing cache.)
    TFolderPrefetch* prefetch =
        Scan && !leftIsCache && !rightIsCache && !ListingCacheApplies(*this, A.VerificationPass)
            ? Scan->Prefetch.get()
            : nullptr;
    const auto request = [&](bool Right, const QString& Folder, const TTraverseArgs& Args) {
        return TFolderPrefetch::TRequest{Right, Folder, ListingPattern(*this, Folder, Right),
                                         ListingAttributes(*this, Args, Right), Args.RelativePath.isEmpty()};
    };
    // Asks for the side that this thread reads second. Normally that is the right one, so both
    // base folders are read at the same time.
    if (prefetch && top && readLeft && readRight)
        prefetch->RequestFirst({request(!rightFirst, rightFirst ? leftFolder : rightFolder, A)});
    TRawFolder raw;
    const auto readSide = [&](bool Right, bool CacheAllowed, TRawFolder* Raw) {
        if (Right) {
            SetCheckpoint("Trav-Ra" + lvl);
            if (!readRight) return;
            SetCheckpoint("Trav-Rb" + lvl);
            // The counts are held for this folder as well as in the totals, so that a second
            // reading can take the first one out of the totals again.
            rightFolders = rightFiles = 0;
            rightCount = FindThem(right, rightFolder, true, rightFolders, rightFiles,
                                  CacheAllowed && cacheRight, *RightTraverser, call, Raw);
            SetCheckpoint("Trav-Rc" + lvl);
            Counters.RightFolders += rightFolders;
            Counters.RightFiles += rightFiles;
            SetCheckpoint("Trav-Rx" + lvl);
        } else {
            if (!readLeft) return;
            leftFolders = leftFiles = 0;
            leftCount = FindThem(left, leftFolder, false, leftFolders, leftFiles, CacheAllowed && cacheLeft,
                                 *LeftTraverser, call, Raw);
            Counters.LeftFolders += leftFolders;
            Counters.LeftFiles += leftFiles;
        }
    };
    const auto reportListingError = [&](bool Right) {
        reportInaccessible(Right, Right ? A.RightBase : A.LeftBase, false, A.MayRetry);
    };

    // If Take yields nothing, null is passed and FindThem does the reading in this thread. The one
    // buffer serves both sides in turn, since each side is turned into a listing before the next
    // is taken.
    const auto readSideAhead = [&](bool Right) {
        const QString& folder = Right ? rightFolder : leftFolder;
        const bool taken = prefetch && (Right ? readRight : readLeft) && prefetch->Take(Right, folder, raw);
        readSide(Right, true, taken ? &raw : nullptr);
    };
    readSideAhead(rightFirst);
    // A listing error at the top fails the whole pair and is reported. Further down it only marks
    // the folder as skipped, and the scan goes on with its siblings.
    if (top && call.ListingError) {
        reportListingError(rightFirst);
        return false;
    }
    SetCheckpoint("Trav-B" + lvl);
    PumpUnlessThreadMode();
    SetCheckpoint("Trav-Ba" + lvl);
    // After an error on the first side the second is not read: a merge against half a listing
    // would take every item for missing on the other side.
    if (IsAborted() || call.ListingError) {
        SomethingSkipped = true;
        return false;
    }
    SetCheckpoint("Trav-Bb" + lvl);
    readSideAhead(!rightFirst);
    SetCheckpoint("Trav-Bc" + lvl);
    if (top && call.ListingError) {
        reportListingError(!rightFirst);
        return false;
    }

    SetCheckpoint("Trav-Bd" + lvl);
    // Both listings are needed to judge whether a cached destination is still good, so this comes
    // after both readings. The side is then read again with the cache turned off, and the counts
    // of the cached reading are subtracted first.
    if (CacheDestination && DoubleCheckCacheHoles) {
        if (LeftTraverser->ServedFromCache && destinationNeedsRereading(false, left, right)) {
            Counters.LeftFolders -= leftFolders;
            Counters.LeftFiles -= leftFiles;
            left.Clear();
            readSide(false, false, nullptr);
        } else if (RightTraverser->ServedFromCache && destinationNeedsRereading(true, left, right)) {
            Counters.RightFolders -= rightFolders;
            Counters.RightFiles -= rightFiles;
            right.Clear();
            readSide(true, false, nullptr);
        }
    }
    SetCheckpoint("Trav-Be" + lvl);

    // The merge walks both listings by name, so any change to a listing's contents or to the case
    // rule must be followed by this sort.
    const auto sortListing = [&](TListing& Listing) {
        const auto compare = [](const TListedItem* X, const TListedItem* Y) {
            return SyncFileStuff::CompareFindItems(X->FindData, Y->FindData);
        };
        const TFProgress* window = Progress::FProgress;
        const bool cancel = !threadMode && window && window->Cancelled.load() != 0;
        KrSort::SortList(&Listing.Items, compare, !threadMode, &cancel);
    };
    // Shares belong to the base folders only. They are added to the files and folders already
    // read, and each listing is sorted again because the merge needs one order over all of it.
    if (top && ProcessesShares()) {
        const auto addShares = [&](TListing& Listing, const QString& Base, QList<LM::SHARE_INFO_502>& Table,
                                   QString& Minimum) {
            QList<Win32FindDataW> records;
            int count = 0;
            std::uint32_t read = 0;
            QString shareUnc;
            KrFileShares::ListShares(&records, Base, count, Table, read, Minimum, shareUnc);
            for (const Win32FindDataW& r : std::as_const(records))
                Listing.Add()->FindData = r;
            sortListing(Listing);
        };
        addShares(left, A.LeftBase, LeftShareInfo, LeftShareTo);
        // The From paths keep the value as found, while the To paths may lose their common tail
        // just below.
        LeftShareFrom = LeftShareTo;
        SetCheckpoint("Trav-AD");
        addShares(right, A.RightBase, RightShareInfo, RightShareTo);
        RightShareFrom = RightShareTo;
        if (SharesTranslatePaths()) Krutils::StripCommonTail(LeftShareTo, RightShareTo);
        // Taken again so that the shares are part of the totals and of the trace.
        leftCount = std::int32_t(left.Count());
        rightCount = std::int32_t(right.Count());
    }

    SetCheckpoint("Trav-C" + lvl);
    PumpUnlessThreadMode();
    SetCheckpoint("TravC1" + lvl);
    if (BuildFailed || IsAborted() || call.ListingError) {
        SomethingSkipped = true;
        return false;
    }
    SetCheckpoint("TravC2" + lvl);
    // The comparison of names may have become exact with this folder.
    if (CaseTestDoneLeft && CaseTestDoneRight && !earlierCaseTest) {
        // Listings in the old order would let two equal names pass each other in the merge, and
        // one pair would become two entries with one side missing.
        sortListing(left);
        sortListing(right);
    }
    SetCheckpoint("TravC3" + lvl);
    if (IsAborted()) {
        SomethingSkipped = true;
        return false;
    }
    SetCheckpoint("TravC4" + lvl);
    if (top) {
        LeftBaseHasItems = left.Count() > 0;
        RightBaseHasItems = right.Count() > 0;
    }
    // A page linked a file of this folder before the scan came here: that
    // entry is the file's one entry, and both sides' items join it.
    if (!LateEntriesByPath.isEmpty()) {
        const QByteArray folder = SysUtilsW::PackWide(A.RelativePath);
        left.Items.removeIf([&](const TListedItem* Item) { return TakenByLateEntry(false, folder, *Item); });
        right.Items.removeIf([&](const TListedItem* Item) { return TakenByLateEntry(true, folder, *Item); });
        leftCount = std::int32_t(left.Count());
        rightCount = std::int32_t(right.Count());
    }
    Counters.MaxDepth = std::max(Counters.MaxDepth, A.Level);
    SetCheckpoint("TravC5" + lvl);
    if (trace)
        WriteLog(Standard::TimeText() + " Find Files: " +
                 Loggable::PathA(Krutils::NormalizePath(leftFolder + QStringLiteral("/* = "))) +
                 QByteArray::number(leftCount) + " and " +
                 Loggable::PathA(Krutils::NormalizePath(rightFolder + QStringLiteral("/* = "))) +
                 QByteArray::number(rightCount) + "\r\n");
    SetCheckpoint("TravC6" + lvl);
    const QByteArray packedFolder = SysUtilsW::PackWide(A.RelativePath);

    // The right listing as read, kept once the folder is merged (the merge
    // takes the alternate names out of it).
    TListing keptRight;
    if (!call.CacheKey.isEmpty()) TListingCache::CopyListing(right, keptRight);

    // ---- The merge ----
    SetCheckpoint("Trav-D" + lvl);
    // Files and folders are collected here in the order of the merge and sorted into their places
    // only after it.
    std::vector<std::unique_ptr<TFileListEntry>> kept;
    kept.reserve(std::size_t(std::max(left.Count(), right.Count())));
    const bool unattended = IsUnattendedRun();
    const bool oneWay = LeftToRight != RightToLeft;
    const bool shareTrace = RunLogOn && KrSecurityUtils::LogSecurity.load();
    // Security is compared only where both sides can hold it and one side is clearly the source; a
    // two-way run has no side to go by.
    const bool compareSecurity =
        ComparesSecurity() && LeftSupportsSecurity && RightSupportsSecurity && oneWay;
    // The run log lies in one of the two folders: its name is never an entry.
    const auto isLogFolder = [&](const QString& Folder) {
        return RunLogOn && Scan && !Scan->RunLogName.isEmpty() && samePath(Folder, Scan->RunLogFolder);
    };
    const bool logInLeft = isLogFolder(leftFolder), logInRight = isLogFolder(rightFolder);
    // Uses Scan without a test. It is asked only where isLogFolder held for one of the sides, and
    // that includes Scan being there.
    const auto sameLogName = [&](const QString& Name) { return samePath(Name, Scan->RunLogName); };
    // A link that one side's listing passed over, standing where the other
    // side has an entry of the same name.
    const auto passedLinkOn = [&](bool Right, const QString& Name) {
        for (const QString& link : (Right ? right : left).PassedLinks)
            if (CompareNames(link, Name) == 0) return true;
        return false;
    };
    // Each step takes the smaller of the two names, or both when they are equal. Left a, c and
    // right b, c give a alone, b alone and c as a pair. Once one listing is used up, the rest of
    // the other follows item by item.
    qsizetype li = 0, ri = 0;
    const qsizetype ln = left.Count(), rn = right.Count();
    // The item that takes the place of the other side's item of the same
    // name and the other type; it is merged in the step after that item.
    const TListedItem* typeChangeWinner = nullptr;
    while (li < ln || ri < rn) {
        auto entry = std::make_unique<TFileListEntry>();
        TFileListEntry& e = *entry;
        e.LeftBase = A.PackedLeftBase;
        e.RightBase = A.PackedRightBase;
        e.Folder = packedFolder;
        e.Level = A.Level;
        e.Action = cmUndetermined;
        bool drop = false;
        QString skippedName, name;

        TListedItem* L = nullptr;
        TListedItem* R = nullptr;
        if (li >= ln) {
            R = right.Items.at(ri++);
        } else if (ri >= rn) {
            L = left.Items.at(li++);
        } else {
            L = left.Items.at(li);
            R = right.Items.at(ri);
            const QString& ln_ = L->FindData.cFileName;
            const QString& rn_ = R->FindData.cFileName;
            const int c = CompareNames(ln_, rn_);
            if (trace)
                WriteLog(Standard::TimeText() + " LN:\"" + Loggable::PathA(ln_) + "\", RN:\"" +
                         Loggable::PathA(rn_) + "\".");
            if (c == 0) {
                ++li;
                ++ri;
            } else if (c > 0) {
                L = nullptr;
                ++ri;
            } else {
                R = nullptr;
                ++li;
            }
        }

        TTypeChange typeChange = A.BelowReplaced ? TTypeChange::BelowReplaced : TTypeChange::None;
        if (L && R && L->IsFolder() != R->IsFolder() && !A.NoActions && !A.VerificationPass && !isShare(*L) &&
            !isShare(*R) && !L->CaseTwin && !R->CaseTwin && hiddenOK(*this, *L) && hiddenOK(*this, *R) &&
            filtersOK(*this, *L) && filtersOK(*this, *R) && !IsSpecialName(L->FindData.cFileName)) {
            // A file became a folder or the other way round. Where one side
            // decides, the other side's item goes first as an entry of its
            // own and the deciding item follows in the next step, so that
            // the name is free when it is written.
            TFileListEntry probe;
            // A trial entry that describes both items as a pair, so that the rule can be asked
            // without touching the real entry.
            probe.LeftBase = e.LeftBase;
            probe.RightBase = e.RightBase;
            probe.Folder = e.Folder;
            SyncFileStuff::SetEntryName(probe,
                                        CaseSensitiveRight ? R->FindData.cFileName : L->FindData.cFileName);
            probe.Lexists = probe.Rexists = probe.LeftPresent = probe.RightPresent = true;
            probe.IsFolderLeft = L->IsFolder();
            probe.IsFolderRight = R->IsFolder();
            probe.Flags = R->FindData.dwFileAttributes >> 16;
            probe.TimeLeft = L->FindData.ftLastWriteTime;
            probe.TimeRight = R->FindData.ftLastWriteTime;
            if (!probe.IsFolderLeft) probe.SizeLeft = L->Size();
            if (!probe.IsFolderRight) probe.SizeRight = R->Size();
            // 1 lets the left item decide and 2 the right one. With any other answer the pair
            // stays together and becomes a conflict between folder and file below.
            const int winner = TypeChangeWinner(probe);
            if (winner == 1) {
                typeChangeWinner = L;
                L = nullptr;
                // Puts the deciding item back for the next step. For a file x on the left and a
                // folder x on the right, this step makes an entry that deletes the folder, and the
                // next one copies the file.
                --li;
                typeChange = TTypeChange::Replaced;
            } else if (winner == 2) {
                typeChangeWinner = R;
                R = nullptr;
                --ri;
                typeChange = TTypeChange::Replaced;
            }
        } else if (typeChangeWinner && (L ? L : R) == typeChangeWinner && !(L && R)) {
            // This is the item put back in the step before. The pointer is cleared so that no
            // later item is taken for it.
            typeChange = TTypeChange::Replaces;
            typeChangeWinner = nullptr;
        }

        if (!L || !R) {
            // One side only.
            TListedItem& item = L ? *L : *R;
            const bool right = R != nullptr;
            // An item on one side only must pass both tests itself; for a pair, further down, one
            // of the sides is enough.
            const bool hOK = hiddenOK(*this, item), fOK = filtersOK(*this, item);
            name = item.FindData.cFileName;
            if (hOK && fOK) {
                const bool share = isShare(item);
                const bool folder = item.IsFolder();
                e.Lexists = !right;
                e.Rexists = right;
                if (right && !share) e.AltNames = std::move(item.AltNames);
                item.AltNames.reset();
                (right ? e.TimeRight : e.TimeLeft) = item.FindData.ftLastWriteTime;
                e.IsSpecial = IsSpecialName(name);
                SyncFileStuff::SetEntryName(e, name);
                // Both flags get the same value although one side is missing, so later steps can
                // ask IsFolderLeft for any entry that is not a conflict of types.
                e.IsFolderLeft = e.IsFolderRight = folder;
                // The upper 16 bits of the attribute word carry entry flags, which move down into
                // Flags here.
                e.Flags |= item.FindData.dwFileAttributes >> 16;
                e.Flags2 = item.Marker;
                (right ? e.AttrRight : e.AttrLeft) = item.FindData.dwFileAttributes;
                if (!folder) (right ? e.SizeRight : e.SizeLeft) = item.Size();
                // For a share the size field holds its index in that side's share table, not a
                // length.
                const std::int64_t index = right ? e.SizeRight : e.SizeLeft;
                const bool selectedOnly = SharesSelectedFoldersOnly();
                const bool shareDeselected =
                    share &&
                    (right ? !IsValidRightShareIndex(index) || (selectedOnly && !ShareSelected(0, index))
                           : (selectedOnly && !ShareSelected(index, 0)) || !IsValidLeftShareIndex(index));
                // The first case that fits decides, so an entry that is to be left alone stays so
                // even if it is also a case twin or faces a link.
                if (A.NoActions || e.IsSpecial) {
                    e.Action = cmNot;
                } else if (shareDeselected || (LeaveNewRightEntriesAlone() && !LegacyFlag1371)) {
                    e.Action = cmNot;
                    if (!right && share && shareTrace)
                        WriteLog("Share " + Loggable::PathA(name) +
                                 " ignored. ShareSelectedFoldersOnly=" + tf(SharesSelectedFoldersOnly()) +
                                 ", FileShareSelected=" + tf(ShareSelected(index, 0)) +
                                 ", LeftShareInfoComplete=" + tf(IsValidLeftShareIndex(index)));
                } else if (folder && CreateEmptyFolders && !(right ? RightToLeft : LeftToRight) &&
                           // Below a folder that a mirror's source replaced
                           // by a file, the destination's folders go with it:
                           // left alone, they would keep the replaced folder
                           // as if it had changed.
                           !(ExactMirror && typeChange == TTypeChange::BelowReplaced)) {
                    // With CreateEmptyFolders, a folder that stands only on the side not copied
                    // from is left alone. In a run from left to right that is a folder found only
                    // on the right.
                    e.Action = cmNot;
                } else if (passedLinkOn(!right, name)) {
                    // Copying would write through the link, deleting would
                    // take what it stands for away.
                    e.Action = cmConflict;
                    e.InfoText = LinkConflict;
                    // Keeps SmartTracking below from replacing the conflict with a decision of its
                    // own.
                    e.LinkOnOtherSide = true;
                    ++Counters.ConflictsLeft;
                    ++Counters.ConflictsRight;
                } else if (item.CaseTwin) {
                    e.Action = cmConflict;
                    e.InfoText = CaseConflict;
                } else {
                    // Points from the side that has the item to the side that lacks it. The
                    // profile's directions are not asked here.
                    e.Action = right ? cmRightToLeft : cmLeftToRight;
                    if (!right && share && RunLogOn)
                        WriteLog(
                            "Share " + Loggable::PathA(name) +
                            " to be copied L2R. ShareSelectedFoldersOnly=" + tf(SharesSelectedFoldersOnly()) +
                            ", FileShareSelected=" + tf(ShareSelected(index, 0)) +
                            ", LeftShareInfoComplete=" + tf(IsValidLeftShareIndex(index)));
                }
                // A web site lists only what its pages link to.
                if (!share && (right ? LeftIsHttp : RightIsHttp))
                    completeHttpEntry(e, right ? sdLeft : sdRight, right ? leftFolder : rightFolder);
                // Comes after the cases above because a change of type overrules them. The
                // replaced item is deleted, the replacing one is copied over, and below a replaced
                // folder an entry already set to cmNot keeps that.
                e.TypeChange = typeChange;
                if (typeChange == TTypeChange::Replaced) {
                    e.Action = cmDelete;
                } else if (typeChange == TTypeChange::Replaces) {
                    e.Action = right ? cmRightToLeft : cmLeftToRight;
                } else if (typeChange == TTypeChange::BelowReplaced && e.Action != cmNot &&
                           (folder || ExactMirror)) {
                    // A file below it in a two-way run is left to SmartTracking,
                    // which keeps what changed since the last run.
                    e.Action = cmDelete;
                }
            } else {
                drop = true;
                skippedName = name;
                if (trace)
                    listTrace(" Skipping " + Loggable::PathA(name) +
                              (right ? ", HiddenOK(R)=" : ", HiddenOK(L)=") + tf(hOK) +
                              (right ? ", FiltersOK(R)=" : ", FiltersOK(L)=") + tf(fOK));
            }
        } else {
            const QString& lname = L->FindData.cFileName;
            const QString& rname = R->FindData.cFileName;
            const bool hL = hiddenOK(*this, *L), hR = hiddenOK(*this, *R);
            const bool fL = filtersOK(*this, *L), fR = filtersOK(*this, *R);
            name = CaseSensitiveRight ? rname : lname;
            // It is enough if either side passes each test, and the two passes need not come from
            // the same side. If only the right file lies within the size range, the pair is still
            // kept, so a file that grew past a limit is not lost halfway.
            if ((hL || hR) && (fL || fR)) {
                e.Lexists = e.Rexists = true;
                // The alternate names found with the right item go first. Otherwise, if only the
                // spelling differs, a one-way run notes the spelling on the side that is written.
                if (!isShare(*R) && R->AltNames)
                    e.AltNames = std::move(R->AltNames);
                else if (AdjustCase && lname != rname)
                    e.AltNames = std::make_unique<QStringList>(QStringList{RightToLeft ? lname : rname});
                R->AltNames.reset();
                e.TimeLeft = L->FindData.ftLastWriteTime;
                e.TimeRight = R->FindData.ftLastWriteTime;
                SyncFileStuff::SetEntryName(e, name);
                e.IsSpecial = IsSpecialName(lname);
                e.Action = A.NoActions || e.IsSpecial ? cmNot : cmUndetermined;
                e.IsFolderLeft = L->IsFolder();
                e.IsFolderRight = R->IsFolder();
                e.Flags |= R->FindData.dwFileAttributes >> 16;
                if (isShare(*L)) e.Flags |= ShareEntry;
                e.Flags2 = L->Marker | R->Marker;
                e.AttrLeft = L->FindData.dwFileAttributes;
                e.AttrRight = R->FindData.dwFileAttributes;
                if (!e.IsFolderLeft) e.SizeLeft = L->Size();
                if (!e.IsFolderRight) e.SizeRight = R->Size();
                // Reached where no side decides the change of type, for instance in a verification
                // pass or when the filters shut one of the items out.
                if (e.IsFolderLeft != e.IsFolderRight) {
                    e.Action = cmConflict;
                    e.InfoText = FolderFileConflict;
                    ++Counters.ConflictsLeft;
                    ++Counters.ConflictsRight;
                } else if ((L->CaseTwin || R->CaseTwin) && e.Action == cmUndetermined) {
                    e.Action = cmConflict;
                    e.InfoText = CaseConflict;
                }
                // Presence and archive flags are filled in before CompareEntry so that it sees the
                // complete pair. Kept entries get them once more below, where the one-sided ones
                // join in.
                e.LeftPresent = e.Lexists;
                e.RightPresent = e.Rexists;
                if (L->FindData.dwFileAttributes & 0x20) e.Flags |= LeftArchive;
                if (R->FindData.dwFileAttributes & 0x20) e.Flags |= RightArchive;
                CompareEntry(e);
                // Correcting the spelling comes last: if the comparison already found something to
                // do, that action stays. The entry then takes the name as the source side spells
                // it.
                if (AdjustCase && oneWay && (e.Action == cmNot || e.Action == cmUndetermined) &&
                    lname != rname) {
                    e.Action = cmAdjustCase;
                    name = LeftToRight ? lname : rname;
                    SyncFileStuff::SetEntryName(e, name);
                }
                // Asked only when content and spelling left nothing to do, because a set action is
                // not to be overwritten by a difference in security.
                if (compareSecurity && !(e.Flags & ShareEntry) &&
                    (e.Action == cmNot || e.Action == cmUndetermined)) {
                    SetCheckpoint("Trav-Ds");
                    SyncFileStuff::TSidTranslationSettings sids;
                    if (LeftToRight) sids.TargetDomain = TargetDomain;
                    SyncFileStuff::CompareEntrySecurity(
                        leftFolder, rightFolder, e, sids, LeftToRight, FullSecurityProcessing(),
                        TranslatesSids(), CompareAndCopyPermissions() && SidesKeepAcls, CompareAndCopyGroup(),
                        CompareAndCopyOwner(), A.LeftBase, A.RightBase, FollowJunctionPoints);
                    SetCheckpoint("Trav-DsX");
                }
                // Unattended runs without a database keep only what needs
                // doing, so that very large trees fit into memory.
                if ((unattended || MoveFilesMode == 1) && !e.IsFolderLeft && !Database &&
                    !A.VerificationPass &&
                    (e.Action == cmNot || e.Action == cmUndetermined || e.Action == cmConflict))
                    drop = true;
            } else {
                drop = true;
                skippedName = lname;
                if (trace)
                    listTrace(" Skipping " + Loggable::PathA(lname) + ", HiddenOK(L)=" + tf(hL) +
                              ", HiddenOK(R)=" + tf(hR) + ", FiltersOK(L)=" + tf(fL) +
                              ", FiltersOK(R)=" + tf(fR));
            }
        }

        // Folders that lead nowhere in a run that keeps only what needs doing.
        if (e.IsFolderLeft && !ExactMirror && !Database && !DetectMoved &&
            (unattended || MoveFilesMode != 0) && !(e.Lexists && LeftToRight) && !(e.Rexists && RightToLeft))
            drop = true;
        if (RunLogOn && !e.IsFolderLeft && ((e.Lexists && logInLeft) || (e.Rexists && logInRight)) &&
            sameLogName(name))
            drop = true;
        if (!drop && MoveFilesMode != 0 && !e.IsFolderLeft) {
            // When files are moved, only those that are copied in the run's direction stay.
            // LeftToRight is asked first, so with both directions set only cmLeftToRight counts.
            if (LeftToRight)
                drop = e.Action != cmLeftToRight;
            else if (RightToLeft)
                drop = e.Action != cmRightToLeft;
        }
        if (A.VerificationPass) {
            if (!drop && !A.SkipCompletely) {
                // A mark from an earlier step already explains this entry, so it is dropped and
                // the mark stays as it is.
                if (e.Flags2 >= ErrorOrMarkBit) {
                    drop = true;
                } else if (e.IsSpecial) {
                    drop = true;
                    e.Flags2 = MarkOlderVersion;
                    skippedName = name;
                }
            }
            // Whatever is dropped without a reason of its own gets a general mark, so that a
            // verification pass has one for each dropped entry.
            if ((drop || A.SkipCompletely) && e.Flags2 == 0) e.Flags2 = MarkSkippedOther;
        }
        if (drop || A.SkipCompletely) {
            if (!skippedName.isEmpty()) {
                // Holds at most 100 names. The next one adds "etc.", which brings the size to 101,
                // and from then on neither branch applies.
                if (SkippedItems.size() < 100)
                    SkippedItems.append(
                        Krutils::NormalizePath(A.RelativePath + QChar(PathDelim) + skippedName));
                else if (SkippedItems.size() == 100)
                    SkippedItems.append(QStringLiteral("etc."));
            }
            if (trace)
                listTrace(" Skipping " + Loggable::PathA(name) + " Lexists:" + yn(e.Lexists) +
                          " Rexists:" + yn(e.Rexists) + " SkipCompletely=" + yn(A.SkipCompletely));
            // A pair counts as filtered on both sides, a single item only on its own.
            for (TListedItem* r : {L, R}) {
                if (!r) continue;
                const bool right = r == R;
                if (r->IsFolder())
                    ++(right ? Counters.FilteredRightFolders : Counters.FilteredLeftFolders);
                else
                    ++(right ? Counters.FilteredRightFiles : Counters.FilteredLeftFiles);
            }
            // Tells the caller that this folder is not fully covered; it ends up as
            // IncompleteBelow in the folder's entry.
            SomethingSkipped = true;
        }
        if (!drop && !e.IsFolderLeft) HasFiles = true;
        if (A.VerificationPass && e.Lexists != e.Rexists) {
            if (e.Lexists)
                ++(e.IsFolderLeft ? Counters.VerifyLeftOnlyFolders : Counters.VerifyLeftOnlyFiles);
            else
                ++(e.IsFolderLeft ? Counters.VerifyRightOnlyFolders : Counters.VerifyRightOnlyFiles);
        }
        // A further part of a split job starts after the folder the previous
        // part completed.
        if (!resume) {
            // The separator at the end makes the test below one for whole names: "/a/b/" does not
            // match a folder "/a/bc/".
            const QString p =
                Krutils::NormalizePath(A.RelativePath + QChar(PathDelim) + name + QChar(PathDelim));
            // With the resume path "/a/b/", the entry a gives "/a/", a beginning of it, and is
            // kept so that the scan goes down. Inside, b gives the path itself and is dropped as
            // already done. Clearing the path lets everything after it through; everything before
            // it is dropped.
            if (p == ResumePath) {
                drop = true;
                resume = passed = true;
                PreviousResumePath = ResumePath;
                ResumePath.clear();
            } else if (ResumePath.startsWith(p)) {
                resume = true;
            } else {
                drop = true;
            }
        } else if (passed && PartStartPath.isEmpty()) {
            // The first entry after the finished folder is where this part really starts.
            PartStartPath = Krutils::NormalizePath(A.RelativePath + QChar(PathDelim) + name);
        }
        // A verification pass keeps folders and one-sided entries even when they were dropped;
        // they are shown as skipped below.
        const bool keep = (A.VerificationPass && (e.IsFolderLeft || e.Lexists != e.Rexists)) || !drop;
        if (keep) {
            e.FirstAction = e.Action;
            e.LeftPresent = e.Lexists;
            e.RightPresent = e.Rexists;
            if (e.Lexists && L && (L->FindData.dwFileAttributes & 0x20)) e.Flags |= LeftArchive;
            if (e.Rexists && R && (R->FindData.dwFileAttributes & 0x20)) e.Flags |= RightArchive;
            // Links and changes of type have had their decision, which the database must not
            // overturn, and an exact mirror follows its source whatever happened since the last
            // run.
            if (Database && SmartTracking && !ExactMirror && !e.LinkOnOtherSide &&
                e.TypeChange != TTypeChange::Replaced && e.TypeChange != TTypeChange::Replaces)
                DecideBySmartTracking(e);
            if (e.Lexists) AddKnownSize(Counters.LeftBytes, e.SizeLeft);
            if (e.Rexists) AddKnownSize(Counters.RightBytes, e.SizeRight);
            if (!e.IsFolderLeft && !(e.Flags & ShareEntry) && e.Lexists != e.Rexists)
                ++(e.Lexists ? Counters.LeftOnlyFiles : Counters.RightOnlyFiles);
            e.IncompleteBelow = false;
            if (e.Action == cmUndetermined) CompareEntry(e);
            if (A.VerificationPass && drop) e.Action = cmSkipped;
            // An entry that the database reports as settled is neither stored nor counted and ends
            // with this step. A verification pass does not ask, since it needs every entry.
            if (A.VerificationPass || !settledInDatabase(e, A.BelowReplaced)) {
                kept.push_back(std::move(entry));
                ++EntryCount;
            }
        }
        // Counts each step, kept or not; the list window derives the filtered number from the
        // difference.
        ++Counters.EntriesExamined;
    }

    SetCheckpoint("Trav-E" + lvl);
    Counters.LeftItemsFound += leftCount;
    Counters.RightItemsFound += rightCount;
    if (trace) {
        WriteLog(Standard::TimeText() + " Left Total:" + QByteArray::number(leftCount) +
                 ", filtered on left: " + QByteArray::number(Counters.FilteredLeftFolders) + " folders, " +
                 QByteArray::number(Counters.FilteredLeftFiles) + " files.");
        WriteLog("Right Total:" + QByteArray::number(rightCount) +
                 ", filtered on right: " + QByteArray::number(Counters.FilteredRightFolders) + " folders, " +
                 QByteArray::number(Counters.FilteredRightFiles) + " files.");
    }
    PumpUnlessThreadMode();
    left.Clear();
    right.Clear();

    // ---- Into the file list, and into the subfolders ----
    // A folder's files come first, then each subfolder followed by its
    // contents: the order of the file list.
    std::vector<std::unique_ptr<TFileListEntry>>& folders = Walk.Folders;
    // A file that takes the place of a folder comes after that folder's
    // contents, which go first.
    std::vector<std::unique_ptr<TFileListEntry>>& afterFolders = Walk.AfterFolders;
    for (auto& k : kept) {
        if (k->IsFolderLeft)
            folders.push_back(std::move(k));
        else if (k->TypeChange == TTypeChange::Replaces)
            afterFolders.push_back(std::move(k));
        else
            FileList.push_back(std::move(k));
    }
    kept.clear();
    if (Scan && Scan->InListOrder) {
        // The order above is the list order only while the collation tells
        // every two sibling folders apart (and from an empty name).
        const bool exact = SyncFileStuff::CurrentRunContext().CaseSensitiveNames;
        QString previous;
        // One pair of neighbours that is equal or out of order gives up the list order for the
        // whole scan; nothing here sets the flag back. The comparison begins with an empty name,
        // so a folder that the collation takes for empty fails as well.
        for (const auto& f : folders) {
            const QString n = SysUtilsW::UnpackWide(f->Name);
            if ((exact ? SysUtilsW::WideCompareStr(previous, n) : SysUtilsW::WideCompareText(previous, n)) >=
                0) {
                Scan->InListOrder = false;
                break;
            }
            previous = n;
        }
    }

    SetCheckpoint("Trav-F" + lvl);
    const bool aborted = Walk.Aborted = IsAborted();
    if (aborted) SomethingSkipped = true;
    SetCheckpoint("Trav-f" + lvl);
    // A merge that was broken off is not stored, since the next run would take it for complete.
    // SomethingSkipped goes along with the listing.
    if (!call.CacheKey.isEmpty() && !aborted)
        TListingCache::Program().Store(call.CacheKey, std::move(keptRight), SomethingSkipped, rightFiles,
                                       rightFolders);
    SetCheckpoint("Trav-G" + lvl);
    SetCheckpoint("Trav-H" + lvl);
    SetCheckpoint("Trav-I" + lvl);
    // The subfolders this folder descends into are read ahead, in the
    // order they are entered.
    std::vector<TFolderPrefetch::TRequest>& ahead = Walk.Ahead;
    Walk.Prefetch = prefetch;
    if (prefetch && !aborted && A.IncludeSubfolders) {
        for (const auto& f : folders) {
            // The same folders that Traverse will not enter are left out, so that no reading is
            // wasted on them.
            if (f->Action == cmConflict ||
                (A.VerificationPass && (f->Flags2 == MarkDeselected || f->Flags2 == MarkFilteredByMask)))
                continue;
            TTraverseArgs child = A;
            child.RelativePath = A.RelativePath + QChar(PathDelim) + SysUtilsW::UnpackWide(f->Name);
            // Matches what Traverse sets as ScanLeft and ScanRight for the child: only a side that
            // has the folder is read. A flat right side has no subfolder to ask for.
            if (f->Lexists)
                ahead.push_back(request(false, folderBelow(A.LeftBase, child.RelativePath), child));
            if (f->Rexists && !FlatRightSide)
                ahead.push_back(request(true, folderBelow(A.RightBase, child.RelativePath), child));
        }
        prefetch->RequestFirst(ahead);
    }
    return true;
}

// Merges one folder and then goes through its subfolders: each is put into the file list, then
// entered by a further call, then marked with what came back. Both result flags also collect the
// results of the children, so the caller learns about the whole branch. Returning early after a
// failed merge leaves nothing of this folder in the list.
void tSyncProfilePrep::Traverse(const TTraverseArgs& A, bool& SomethingSkipped, bool& HasFiles) {
    TFolderWalk walk;
    if (!mergeFolder(A, SomethingSkipped, HasFiles, walk)) return;
    const QByteArray lvl = QByteArray::number(A.Level);
    const bool threadMode = SyncProfileBaseClass::ThreadMode;
    const bool aborted = walk.Aborted;
    std::vector<std::unique_ptr<TFileListEntry>>& folders = walk.Folders;
    std::vector<std::unique_ptr<TFileListEntry>>& afterFolders = walk.AfterFolders;
    // A folder that a file of the other side replaces goes only as a whole:
    // when anything below it is kept (it changed since the last run, or is
    // new there), the name stays a conflict and nothing below is touched.
    const auto keepChangedFolder = [&](TFileListEntry& Folder, std::size_t FirstBelow) {
        bool kept = false;
        // Anything below that is not to be deleted counts as kept. With three entries below and
        // one of them set to cmNot, all three and the folder become cmNot, and the waiting file
        // becomes a conflict.
        for (std::size_t i = FirstBelow; i < FileList.size() && !kept; ++i)
            kept = FileList[i]->Action != cmDelete;
        if (!kept) return;
        for (std::size_t i = FirstBelow; i < FileList.size(); ++i)
            FileList[i]->Action = FileList[i]->FirstAction = cmNot;
        Folder.Action = Folder.FirstAction = cmNot;
        for (auto& w : afterFolders) {
            // The replacing file has the folder's name, which is how it is found among the waiting
            // ones.
            if (w->Name != Folder.Name) continue;
            w->Action = w->FirstAction = cmConflict;
            w->InfoText = FolderFileConflict;
            ++Counters.ConflictsLeft;
            ++Counters.ConflictsRight;
        }
    };
    bool stop = false;
    for (auto& f : folders) {
        // Stays valid after the move into FileList, because the entry lives on the heap and only
        // its owner changes, even if the list grows during the descent.
        TFileListEntry* folder = f.get();
        // Such a folder is listed but not entered. BuildFailed is tested here because a child
        // before it may have failed.
        if (aborted || !A.IncludeSubfolders || BuildFailed || folder->Action == cmConflict) {
            // Not entered: nothing below it is known.
            folder->IncompleteBelow = true;
            FileList.push_back(std::move(f));
            continue;
        }
        const TFProgress* window = Progress::FProgress;
        const bool skipRest = !threadMode && window && window->Skipped.load() != 0;
        // mergeFolder counted this entry, but it never reaches the file list, so the count is
        // taken back and the entry goes with the walk.
        if (stop) {
            // Memory ran short: the folders not entered go to a further part.
            --EntryCount;
            continue;
        }
        FileList.push_back(std::move(f));
        // Everything added from this index on lies below the folder just pushed, which is what
        // keepChangedFolder goes by.
        const std::size_t firstBelow = FileList.size();
        if (IsAborted() || skipRest) {
            SomethingSkipped = true;
            folder->IncompleteBelow = true;
            // Skipping the rest is the user's wish and not an abort: the remaining folders are
            // still listed, each marked as incomplete.
            if (skipRest) BuildingInterrupted = true;
            continue;
        }
        const QString name = SysUtilsW::UnpackWide(folder->Name);
        if (!(A.VerificationPass &&
              (folder->Flags2 == MarkDeselected || folder->Flags2 == MarkFilteredByMask))) {
            TTraverseArgs child = A;
            // The child reads only the sides on which the folder exists, apart from the exceptions
            // for web sites and caches in mergeFolder.
            child.ScanLeft = folder->Lexists;
            child.ScanRight = folder->Rexists;
            child.RelativePath = A.RelativePath + QChar(PathDelim) + name;
            child.Level = A.Level + 1;
            child.FolderUnmatched = false;
            // With FolderMasksWithSubfolders, a folder below a matched one counts as matched
            // without a test. Otherwise each folder is tested by its own name and path.
            if (!PreparedFolderMasks.isEmpty() && (A.FolderUnmatched || !FolderMasksWithSubfolders))
                child.FolderUnmatched = !MatchesFileMasks(
                    name, Krutils::NormalizePath(A.RelativePath + QChar(PathDelim) + name), nullptr, true);
            // Once set, this holds for the whole branch. It also becomes set where a selection
            // state of 2 is found for the folder, which is not asked for a flat right side.
            child.NoActions = A.NoActions || (!FlatRightSide && A.OnlySelected &&
                                              FolderSelectionState(A.RelativePath, name, true, false) == 2);
            child.SkipCompletely = A.VerificationPass && (A.SkipCompletely || folder->Action == cmSkipped);
            // Handed down through every level, so that entries far below a replaced folder are
            // still treated as going with it.
            child.BelowReplaced = A.BelowReplaced || folder->TypeChange == TTypeChange::Replaced;
            SetCheckpoint("TravRcA" + lvl);
            bool childSkipped = false, childHasFiles = false;
            Traverse(child, childSkipped, childHasFiles);
            // Possible only now, when the decisions for all contents of the folder are known.
            if (folder->TypeChange == TTypeChange::Replaced) keepChangedFolder(*folder, firstBelow);
            SetCheckpoint("TravRcB" + lvl);
            // A folder without a file anywhere below it gets the mark for empty ones, unless it
            // already has another.
            if (A.VerificationPass && !childHasFiles && folder->Flags2 == 0) {
                folder->Flags2 = MarkEmptyOrphaned;
                if (folder->Lexists != folder->Rexists)
                    ++(folder->Lexists ? Counters.VerifyEmptyFoldersLeft : Counters.VerifyEmptyFoldersRight);
            }
            SetCheckpoint("TravRcC" + lvl);
            folder->IncompleteBelow = childSkipped;
            if (childSkipped) SomethingSkipped = true;
            if (childHasFiles) HasFiles = true;
        }
        // Level 1 ends the part only near the top, so that a branch already begun is finished;
        // level 2 ends it in any folder. The test comes after the child, so at least one folder is
        // completed in each part.
        if ((MemoryLevel == 1 && A.Level <= 1) || MemoryLevel == 2) {
            stop = true;
            // Only the first folder to stop notes its path. The innermost one gets here first, and
            // its parents must not replace the path with a shorter one.
            if (StopPath.isEmpty()) {
                StopPath = A.RelativePath + QChar(PathDelim) + name;
                JobComplete = false;
            }
        }
        SetCheckpoint("TravRcD" + lvl);
        if (IsAborted() || BuildFailed) {
            SomethingSkipped = true;
            folder->IncompleteBelow = true;
        }
    }
    // Takes back the requests for folders that were not entered, for instance after an abort or a
    // lack of memory.
    if (walk.Prefetch) walk.Prefetch->Forget(walk.Ahead);
    // The contents of the replaced folders are in the list by now, so the deletions stand before
    // the files that need the name.
    for (auto& f : afterFolders)
        FileList.push_back(std::move(f));
    SetCheckpoint("TravRcE" + lvl);
    SetCheckpoint("Trav-J" + lvl);
    // The level can only rise during a scan. It is measured at the end of each folder, so the
    // parent's loop sees it before it enters the next one.
    if (!GlobalNeverSplitJobs.load()) MemoryLevel = std::max(MemoryLevel, GetMemoryLevel());
    SetCheckpoint("aftTrav" + lvl);
}

// ---- Base folders at the top of a pair ----

bool tSyncProfilePrep::checkBaseFolder(bool RightSide, const TTraverseArgs& A, bool& Warn) {
    KrFolderTraverse::tKrFolderTraverse& t = RightSide ? *RightTraverser : *LeftTraverser;
    const QString& base = RightSide ? A.RightBase : A.LeftBase;
    const QString& other = RightSide ? A.LeftBase : A.RightBase;
    const bool thisWay = RightSide ? LeftToRight : RightToLeft;  // this side is written
    const bool otherWay = RightSide ? RightToLeft : LeftToRight; // this side is read from
    const bool processBase = (SecurityFlags >> 7) & 1;
    const bool security = CopiesSecurity() && LeftSupportsSecurity && RightSupportsSecurity && processBase;
    // The first answer is kept, since the folder may be made below. A new folder takes the other
    // side's security there, one that existed is dealt with at the end.
    const bool existedAtOnce = t.DirectoryExists(base);
    if (!existedAtOnce) {
        SetCheckpoint("Trav-AAB");
        Warn = true;
        // Fetched before other calls on the traverser can replace it; it decides whether creating
        // the folder makes sense.
        const std::uint32_t error = t.LastError;
        const QString stripped =
            Krutils::StripTrailingSlashW(SyncProfileBaseClass::StripUrlCredentials(base));
        platform::MountEntry m;
        // The root and a path that is itself a mount point are not folders to be made here.
        const bool moreThanRoot =
            stripped.size() > 1 && !(platform::mountOf(stripped, m) &&
                                     platform::cleanPath(m.mountPoint) == platform::cleanPath(stripped));
        // Only a side that the run writes to may be created. Four error codes rule it out as well,
        // since with them the folder is not simply missing.
        bool mayCreate = thisWay && error != 5 && error != 53 && error != 54 && error != 55 && moreThanRoot;
        if (RightSide)
            mayCreate = mayCreate && Krutils::NormalizePath(base).toUpper() != QLatin1String("/DAV");
        if (mayCreate) {
            Warn = false;
            bool create = true;
            // An unattended run has nobody to ask, and a right folder that is new each day is
            // expected to be missing, so both are created without a question.
            if (!IsUnattendedRun() && !(RightSide && NewFolderEachDay)) {
                OnStopped();
                create =
                    Krutils::AskQuestion(QByteArray("Kann nicht auf ") + (RightSide ? "rechten" : "linken") +
                                             " Dateipfad zugreifen: " + Loggable::PathA(stripped) + ". " +
                                             "Soll der Ordner erstellt werden?",
                                         true, false);
                if (!create) ErrorShown = true;
            }
            if (create) {
                std::int32_t created = 0;
                if (Krutils::IsRemoteURL(base)) {
                    // Remote folders are made by their traverser; none exists
                    // in this build, and the side then stays inaccessible.
                } else {
                    SyncMakeSurePathExists(base, created);
                }
                if (security && thisWay && !otherWay && t.DirectoryExists(other))
                    MatchTimeOrSecurity(other, base, true, RightSide, false,
                                        RightSide ? cmLeftToRight : cmRightToLeft);
                // Set again after the attempt, so that a folder that could not be made is
                // reported. If the user declined, it stays false, because the question has already
                // told them.
                Warn = true;
            }
        }
        SetCheckpoint("Trav-AAC");
        // This second test decides, not the result of the creation, so a declined or failed
        // attempt and a remote folder all end here.
        if (!t.DirectoryExists(base)) {
            reportInaccessible(RightSide, base, Warn, A.MayRetry);
            return false;
        }
    }
    SetCheckpoint("Trav-AAD");
    // The base folder itself takes the source's security when it already
    // existed and this side is only read from.
    KrFolderTraverse::tKrFolderTraverse& o = RightSide ? *LeftTraverser : *RightTraverser;
    if (existedAtOnce && otherWay && !thisWay && security && o.DirectoryExists(other))
        MatchTimeOrSecurity(base, other, true, !RightSide, false, RightSide ? cmRightToLeft : cmLeftToRight);
    return true;
}

namespace {

// The user reads our own German text of the error and what it names; the
// system's words that follow it in parentheses (English on most systems)
// stay in the run log.
QByteArray withoutSystemText(const QByteArray& Error, std::uint32_t Code) {
    // "Zugriff verweigert (Access denied): /x" becomes "Zugriff verweigert: /x" if the part before
    // the parenthesis is our own text for the code. Any other text comes back unchanged.
    const QByteArray own = SyncFileStuff::WindowsErrorText(Code).trimmed();
    if (own.isEmpty() || !Error.startsWith(own + " (")) return Error;
    // The search starts behind the opening parenthesis and ends at the first closing one. If there
    // is none, only our own text is left.
    const qsizetype close = Error.indexOf(')', own.size() + 2);
    if (close < 0) return own;
    return own + Error.mid(close + 1);
}

} // namespace

// Turns an unreachable side into a failed build: the message goes to the user where it should, the
// full error goes to the log, and BuildFailed with LastResult tells the callers. Copes with a
// missing traverser, in which case the error text stays empty.
void tSyncProfilePrep::reportInaccessible(bool RightSide, const QString& Base, bool Warn, bool MayRetry) {
    KrFolderTraverse::tKrFolderTraverse* t = RightSide ? RightTraverser.get() : LeftTraverser.get();
    const QByteArray side = RightSide ? "rechten" : "linken";
    const bool unattended = IsUnattendedRun();
    if (!unattended) OnStopped();
    QByteArray error = t ? t->LastErrorText.trimmed() : QByteArray();
    if (error.isEmpty() && t) error = SyncFileStuff::WindowsErrorText(t->LastError).trimmed();
    const QByteArray base = Loggable::PathA(Krutils::StripTrailingSlashW(Base));
    // While another attempt is allowed and Warn is not set, the user sees no message, since the
    // retry may still succeed. The log entry below is written in any case.
    if ((Warn && !unattended) || !MayRetry || !RetryBuildingFileList) {
        if (!unattended) {
            Krutils::ShowWarning("Kann nicht auf " + side + " Dateipfad zugreifen: " + base + "\r\n" +
                                 withoutSystemText(error, t ? t->LastError : 0));
            ErrorShown = true;
        }
    }
    LastResult = "kann nicht auf " + side + " Dateipfad zugreifen";
    ErrorOccurred = true;
    WriteLog("Kann nicht auf " + side + " Dateipfad zugreifen: " + base + "\r\n" + error);
    if (Krutils::IniWritable.load()) Krutils::WriteSetting("rep_" + ProfileKey(), LastResult, "Reports");
    BuildFailed = true;
    FailureRecorded = true;
    // Any value but 0 counts as cancelled for the window, so the steps that look at it stop as
    // well.
    if (!SyncProfileBaseClass::ThreadMode && !unattended && Progress::FProgress)
        Progress::FProgress->Cancelled.store(-1);
    FailureDetail = LastResult;
}

// Walks both sorted listings as the merge does, but makes no entries. It returns true at the first
// file that would have to be copied from the source: one missing in the cached listing, one of
// another size or one that is newer at the source. A cached listing that is out of date would show
// just such differences.
bool tSyncProfilePrep::destinationNeedsRereading(bool RightIsDestination, const TListing& Left,
                                                 const TListing& Right) {
    const TListing& source = RightIsDestination ? Left : Right;
    qsizetype li = 0, ri = 0;
    const qsizetype ln = Left.Count(), rn = Right.Count();
    while (li < ln || ri < rn) {
        const TListedItem* L = li < ln ? Left.Items.at(li) : nullptr;
        const TListedItem* R = ri < rn ? Right.Items.at(ri) : nullptr;
        if (L && R) {
            const int c = CompareNames(L->FindData.cFileName, R->FindData.cFileName);
            if (c < 0) R = nullptr;
            if (c > 0) L = nullptr;
        }
        if (L) ++li;
        if (R) ++ri;
        if (!L || !R) {
            const TListedItem* only = L ? L : R;
            // A file that only the destination has is no reason to read again.
            const bool fromSource = (&source == &Left) == (L != nullptr);
            if (fromSource && !only->IsFolder() && hiddenOK(*this, *only) && filtersOK(*this, *only) &&
                !IsSpecialName(only->FindData.cFileName))
                return true;
            continue;
        }
        // Folders are compared by neither size nor time; a pair with a folder on either side is
        // passed over.
        if (L->IsFolder() || R->IsFolder()) continue;
        // The same rule as for pairs in the merge, so that filtered files do not cause a second
        // reading.
        if (!(hiddenOK(*this, *L) || hiddenOK(*this, *R)) || !(filtersOK(*this, *L) || filtersOK(*this, *R)))
            continue;
        if (!SizesEqual(L->Size(), R->Size())) {
            SetCheckpoint("Size not identical");
            return true;
        }
        const TListedItem& s = RightIsDestination ? *L : *R;
        const TListedItem& d = RightIsDestination ? *R : *L;
        // Times are compared exactly only if both sides keep exact times and seconds are not
        // ignored.
        const bool precise = !IgnoreSeconds && !(L->FindData.dwFileAttributes & AttrImpreciseTime) &&
                             !(R->FindData.dwFileAttributes & AttrImpreciseTime);
        const FileTime64 ts = s.FindData.ftLastWriteTime, td = d.FindData.ftLastWriteTime;
        // Only a newer source counts, and only if the profile's tolerances do not forgive the
        // difference. A destination that is newer needs no reading for this purpose.
        if (ts != td && SyncFileStuff::CompareFileTimes(ts, td, precise) > 0 &&
            !SyncFileStuff::FileTimesMatch(ts, td, IgnoreSmallTimeDifferences, IgnoreExactHourDifferences,
                                           !precise, MaxHourDifference, MaxSecondsDifference)) {
            SetCheckpoint("Timestamp not identical");
            return true;
        }
    }
    return false;
}
