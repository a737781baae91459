// Building the file list: the settings a scan reads, the traverser of each
// side, the scan of every base folder pair, the destination cache, failures
// and the retry after them, and the final order of the list.
#include "base/ErrMsgs.h"
#include "base/Exceptions.h"
#include "base/KrSort.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "engine/prepare/FolderScan.h"
#include "kit/ListProgress.h"
#include "kit/Progress.h"
#include "profile/LoggablePath.h"
#include "profile/SyncCacheTraverser.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <QThread>
#include <algorithm>

#include <new>
#include <typeinfo>

using namespace SyncProfilePrep;

namespace {

const QString BuildingText = QStringLiteral("Erstellen der Dateiliste");

// The callers here read an empty result as "not set".
QByteArray readSetting(const QByteArray& Key, const QByteArray& Section) {
    QByteArray value;
    Krutils::ReadSetting(Key, Section, value);
    return value;
}

// Puts the destination traverser back when the cached scan ends, however
// it ends.
struct TUnwrapGuard {
    // Points to the member that owns the traverser, not to the traverser itself. It stays null
    // when no cache is used, and the guard then does nothing.
    std::unique_ptr<KrFolderTraverse::tKrFolderTraverse>* Traverser = nullptr;
    ~TUnwrapGuard() { Now(); }
    // Takes the wrapper out of its owner, unwraps it and puts the inner traverser back. Clearing
    // the pointer keeps the destructor from unwrapping a second time after an early call.
    void Now() {
        if (Traverser) Traverser->reset(SyncCacheTraverser::UnwrapCacheTraverser(Traverser->release()));
        Traverser = nullptr;
    }
};

} // namespace

// Holds the thread scope and the collation pin around the real work in buildFileList. A retry
// calls buildFileList again from inside, so it runs under the same scope and pin.
bool tSyncProfilePrep::BuildFileList(bool IncludeSubfolders, bool UseSelection, bool MayRetry,
                                     bool Unattended, bool RegularRun, bool VerificationPass) {
    // The scan compares names by this run's rule, on this thread, and in
    // the collation of the locale it started with.
    auto scope = EnterRunThread();
    SysUtilsW::TCollationPin pin;
    const bool result =
        buildFileList(IncludeSubfolders, UseSelection, MayRetry, Unattended, RegularRun, VerificationPass);
    SetCheckpoint("BuildFLE");
    return result;
}

// Prepares settings, database and traversers, scans one pair or each pair of a multi-folder
// profile, then sorts FileList where needed. True means the list can be used, even if the user cut
// the scan short. After a failure it goes through retryBuild, which may call this method once
// more, so all state of a build is reset at the start.
bool tSyncProfilePrep::buildFileList(bool IncludeSubfolders, bool UseSelection, bool MayRetry,
                                     bool Unattended, bool RegularRun, bool VerificationPass) {
    const bool threadMode = SyncProfileBaseClass::ThreadMode;
    SetCheckpoint("P.BFS");
    LateSelection = UseSelection;
    LateEntriesAdded = false;
    LateEntriesByPath.clear();
    // Paths that a caller has resolved already are kept. The case rules follow the paths because
    // they depend on the file systems these lie on.
    if (LeftPathExpanded.isEmpty()) {
        ResolveBasePaths(true);
        DecideCaseRules();
    }
    const QByteArray key = ProfileKey();
    LeftReplaceRule = QString::fromUtf8(readSetting("replaceleft_" + key, "CustomSettings"));
    RightReplaceRule = QString::fromUtf8(readSetting("replaceright_" + key, "CustomSettings"));
    RunContext.StampTimesInUtc = UseUtc;
    {
        // RegistryRootKey is shared state: it points to the machine's settings just for these two
        // reads and then goes back to its former value. The replace rules above are read with the
        // former root.
        const platform::RegRoot root = Krutils::RegistryRootKey.exchange(platform::RegRoot::LocalMachine);
        RunContext.ManglingTag =
            QString::fromUtf8(readSetting("CustomManglingTag", Krutils::RegistrySection));
        // The presence of text is what counts, not its content: a value of "0" turns this on as
        // well.
        RunContext.TagAfterExt =
            !readSetting("CustomManglingTagAfterExt", Krutils::RegistrySection).isEmpty();
        Krutils::RegistryRootKey.store(root);
    }
    // The run keeps a reference database only where something reads it; a
    // host that made none still gets one, or SmartTracking would silently
    // decide without the recorded state.
    if (!(SmartTracking || CacheDestination || (PartialUpdating && !UseRemoteMd5Service)))
        Database.reset();
    else if (!Database)
        Database = std::make_unique<SyncSimpleMemDatabase::tSyncSimpleMemDatabase>();
    // Detecting moved files adds a third step to the progress display, except in mode 3.
    ProgressSteps = DetectMoved && MovedFileMode != 3 ? 3 : 2;
    ResetCounters();
    ScanLeft = ScanRight = true;
    // From left to right this turns off ScanRight, from right to left ScanLeft. A run in both
    // directions reads both sides whatever DontScanDestination says.
    if (LeftToRight != RightToLeft && DontScanDestination) {
        // Only the destination is left unread.
        (LeftToRight ? ScanRight : ScanLeft) = false;
    }
    // These lists exist only during a verification pass; a null pointer marks an ordinary build.
    if (VerificationPass) {
        VerifyListLeft = std::make_unique<QStringList>();
        VerifyListRight = std::make_unique<QStringList>();
    } else {
        VerifyListLeft.reset();
        VerifyListRight.reset();
    }
    ShowStatus(1, ProgressSteps, 0, BuildingText, 0, 0);
    // Whichever way building ends, the shared window is back afterwards.
    struct TListWindowGuard {
        tSyncProfilePrep& P;
        // closeListWindow returns at once when no window is open, so the explicit calls further
        // down do not clash with this one.
        ~TListWindowGuard() { P.closeListWindow(); }
    } listWindowGuard{*this};
    if (!threadMode) openListWindow();
    BuildBaseFolderLists(false);
    SetCheckpoint("PrepLeft");
    BuildBaseFolderList(true, true);
    SetCheckpoint("RighTnTC");
    RightBaseFolders.clear();
    SetCheckpoint("RighTnTS");
    // Leaves room for 20 MiB (20971520 bytes) above what is allocated now. The limit is only
    // raised, never lowered, and is set again later because loading the database takes memory.
    const auto raiseMemoryLimit = [this] {
        const std::int64_t needed = Krutils::GetAllocatedMemory() + 20971520;
        if (needed > MemoryLimit) MemoryLimit = needed;
    };
    raiseMemoryLimit();
    SetCheckpoint("FindDBS");
    // The recorded state is used just for a regular run with MoveFilesMode 0. A verification pass
    // or another mode drops the database, and the code below tests the pointer.
    if (Database) {
        if (RegularRun && MoveFilesMode == 0 && !VerificationPass)
            LoadSmartTrackingDatabase();
        else
            Database.reset();
    }
    if (LeftToRight && RightToLeft && SmartTracking) FirstRunDirectionQuestion();
    raiseMemoryLimit();
    SetCheckpoint("Determin");
    CheckDriveProperties();
    NestedBaseFolder = false;

    // A build that ends without a list says why in the run's result.
    const auto finish = [this](bool Result) {
        // A failure recorded earlier, for instance by the exception handler of the scan, keeps its
        // own result text. Otherwise the first access error is used, or a general text if there is
        // none.
        if (!Result) {
            LastStart = StartTime;
            if (!FailureRecorded) {
                LastResult = AccessErrorText.isEmpty() ? QByteArray("Zugriffsproblem") : AccessErrorText;
                ErrorOccurred = FailureRecorded = true;
            }
        }
        return Result;
    };
    SetCheckpoint("MakeTrav");
    // The list window closes before the retry because the wait shows its countdown in the shared
    // window.
    if (!makeTraversers(Unattended)) {
        if (!threadMode) closeListWindow();
        return finish(
            retryBuild(IncludeSubfolders, UseSelection, MayRetry, Unattended, RegularRun, VerificationPass));
    }
    SetCheckpoint("MakeTr01");
    for (const bool right : {false, true}) {
        const QString& base = right ? RightPathExpanded : LeftPathExpanded;
        TNetworkConnection& connection = right ? RightNetworkConnection : LeftNetworkConnection;
        // Names on a remote side are compared with case. A local side that needs a network
        // connection must get it here, and failing that ends the build without a retry.
        if (Krutils::IsRemoteURL(base)) {
            (right ? CaseSensitiveRight : CaseSensitiveLeft) = true;
        } else if (connection.Active && !ConnectNetworkDrives(connection, base)) {
            if (!threadMode) closeListWindow();
            return false;
        }
    }
    if (!threadMode) showHttpWalk();
    CheckDeletedFilesFolder();
    MemoryAtScanStart = Krutils::GetAllocatedMemory();
    SetCheckpoint("BuildF03");
    if (Database) Database->DebugBinaryData();

    // The destination may be answered from the reference database; every
    // so many runs it is read in full.
    TUnwrapGuard unwrap;
    // A run in both directions has no pure destination that could be answered from the database.
    if (CacheDestination && LeftToRight != RightToLeft) {
        if (DatabaseOutdated != 0)
            RefreshCountdown = 0;
        else
            ++RefreshCountdown;
        // With RefreshCacheEvery at 5 and the counter at 0, the next four runs count 1 to 4 and
        // use the cache; the fifth reaches 5, reads the destination in full and sets the counter
        // back to 0. A value of 0 means the cache is used on each run.
        if (RefreshCacheEvery == 0 || RefreshCountdown < RefreshCacheEvery) {
            std::unique_ptr<KrFolderTraverse::tKrFolderTraverse>& dest =
                RightToLeft ? LeftTraverser : RightTraverser;
            // The wrapper takes over the real traverser through release, while LeftScanTraverser
            // and RightScanTraverser still point to the inner one. The guard undoes the wrapping
            // after the scan.
            dest.reset(
                new SyncCacheTraverser::tKrCacheFolderTraverse(dest.release(), RightToLeft, Database.get()));
            unwrap.Traverser = &dest;
        }
        if (RefreshCountdown >= RefreshCacheEvery) RefreshCountdown = 0;
    }

    SetCheckpoint("BuildF04");
    // Scan lives for one build: scanPair writes to it, so it must exist before the first pair, and
    // it is dropped after the last.
    Scan = std::make_unique<TScanState>();
    IncompleteBelowBase = false;
    if (RunLogOn && !RunLogPath().isEmpty()) {
        Scan->RunLogFolder = Krutils::StripTrailingSlashW(SysUtilsW::ExtractFilePathW(RunLogPath()));
        Scan->RunLogName = SysUtilsW::ExtractFileNameW(RunLogPath());
    }
    const auto isLocal = [](const KrFolderTraverse::tKrFolderTraverse* T) {
        return dynamic_cast<const KrFolderTraverse::tKrWindowsFolderTraverse*>(T) != nullptr;
    };
    // Reading ahead needs two local sides that are both scanned and more than one core. The clamp
    // gives 2 readers for 2 cores, 3 for 6 and 4 for 16.
    if (ParallelSideReading.load() && ScanLeft && ScanRight && isLocal(LeftTraverser.get()) &&
        isLocal(RightTraverser.get()) && QThread::idealThreadCount() > 1)
        // Half the cores read ahead: the scan thread takes what they read,
        // and beyond four readers they only wait for each other in the
        // kernel.
        Scan->Prefetch = std::make_unique<TFolderPrefetch>(std::clamp(QThread::idealThreadCount() / 2, 2, 4));

    if (LeftPath == QLatin1String("*")) {
        // Entries of several pairs share relative folders: the list is
        // sorted at the end.
        Scan->InListOrder = !BaseFolderList || BaseFolderList->size() <= 1;
        // A missing folder list counts as an empty one: no pair is scanned and the list stays
        // empty.
        for (const QString& item : BaseFolderList ? *BaseFolderList : QStringList()) {
            // A refused pair is skipped and the run goes on with the next folder. Outside a
            // regular run the item serves as its own right side and no folder is created.
            if (RegularRun) {
                if (!DetermineRightBaseFolder(item, RegularRun, true)) continue;
            } else {
                CurrentRightBase = item;
            }
            CurrentLeftBase = item;
            // Skipped pairs are not added, so positions here need not match those in
            // BaseFolderList.
            RightBaseFolders.append(CurrentRightBase);
            // Cleared for each pair so that the test at the end of the loop sees only an answer
            // given during this one.
            Krutils::LastAnswerWasCancel = false;
            // Each pair compares names by the file systems it lies on.
            DecideCaseRules();
            MarkNestedBaseFoldersIgnored(item);
            scanPair(CurrentLeftBase, CurrentRightBase, IncludeSubfolders, UseSelection && !NestedBaseFolder,
                     MayRetry, RegularRun, VerificationPass);
            // Done before the loop can be left, so the selection is not left with marks after a
            // cancel.
            UnmarkIgnoredFolders();
            if (Progress::AbortAll.load() || (BuildFailed && Krutils::LastAnswerWasCancel)) break;
        }
    } else {
        CurrentLeftBase = SyncFileStuff::ExpandPathMacros(LeftPathExpanded, StartTime);
        CurrentRightBase = SyncFileStuff::ExpandPathMacros(RightPathExpanded, StartTime);
        // Each run writes below its own dated folder, such as "/backup/" plus the day. The name is
        // made valid as a whole since the time text may be part of it.
        if (NewFolderEachDay) {
            QString day = Krutils::FormatDateISO(StartTime);
            if (TimeInCreatedFolderNames)
                day += QLatin1Char(' ') + SyncProfileBaseClass::longTimeText(StartTime);
            CurrentRightBase = Krutils::StripTrailingSlashW(CurrentRightBase) + QChar(PathDelim) +
                               Krutils::MakeValidFileName(day);
        }
        SetCheckpoint("BuildFL1");
        // While the shadow copies are made, the cancel button means "skip".
        if (VolumeShadowing == 3 && MoveFilesMode == 0) {
            if (!threadMode && Progress::FProgress)
                TFProgress::SetCancelCaption(Progress::FProgress, "Überspringen");
            StartVolumeShadowCopies(nullptr, LeftToRight, RightToLeft, nullptr);
            if (!threadMode && Progress::FProgress) {
                TFProgress::SetCancelCaption(Progress::FProgress, "Abbrechen");
                // A click on skip must not be taken for a cancel of the scan that follows.
                Progress::FProgress->Cancelled.store(0);
            }
        }
        // Lack of memory is caught first because std::bad_alloc is itself a std::exception and
        // would end up in the general handler.
        try {
            scanPair(CurrentLeftBase, CurrentRightBase, IncludeSubfolders, UseSelection, MayRetry, RegularRun,
                     VerificationPass);
        } catch (const std::bad_alloc&) {
            FailForLackOfMemory();
        } catch (const std::exception& e) {
            QByteArray message = e.what();
            if (const auto* ours = dynamic_cast<const Exception*>(&e)) message = ours->message().toUtf8();
            const QByteArray text = "Fehler beim Erstellen der Dateiliste: " + message + " of type " +
                                    QByteArray(typeid(e).name());
            if (!Unattended)
                Krutils::ShowWarning(text);
            else
                ErrorShown = true;
            ErrMsgs::LogErrorLine(text);
            WriteLog(text);
            // BuildFailed makes the result false further down and so leads to retryBuild.
            BuildFailed = true;
            FailureDetail = "Fehler beim Erstellen der Dateiliste:  Exception " + message;
            LastResult = "Zugriffsproblem";
            // Keeps finish from replacing the result text set here.
            ErrorOccurred = FailureRecorded = true;
        }
        SetCheckpoint("BuildFL2");
    }
    // Read before Scan is dropped, because the decision to sort comes later.
    const bool inListOrder = Scan->InListOrder;
    Scan.reset();
    // The real traverser has to be back before late files are processed, or their folders would be
    // answered from the database.
    unwrap.Now();
    // Links of an HTTP side may have named folders and pages the scan had
    // passed already.
    if ((LateEntriesLeft || LateEntriesRight) && !BuildFailed) ProcessLateAddedFiles();

    SetCheckpoint("BuildFL3");
    if (!Progress::AbortAll.load() && !Progress::Silent.load()) {
        AbortFlag = 0;
        // Cancel in the progress window only skips the rest of the scan.
        if (!threadMode && Progress::FProgress && Progress::FProgress->Cancelled.load() != 0) {
            // The click is turned into UserCancelled and then cleared in the window, so the later
            // steps do not stop and the entries read so far can still be used. UserCancelled also
            // rules out a retry.
            UserCancelled = true;
            // A failure reported by the scan stops it the same way.
            if (!FailureRecorded) BuildingInterrupted = true;
            Progress::FProgress->Cancelled.store(0);
        }
    }
    if (Progress::AbortAll.load()) BuildFailed = true;
    if (SelectionListA) SelectionListA->clear();
    if (SelectionListB) SelectionListB->clear();

    SetCheckpoint("BuildFL4");
    // Asked after a cancel in the window was taken back, so such a cancel does not count as a
    // failure here, but a global abort or a failed scan does.
    bool result = !(Progress::AbortAll.load() || BuildFailed || IsAborted());
    if (!threadMode) closeListWindow();
    if (result) {
        ShowStatus(2, ProgressSteps, 0, BuildingText, 0, 0);
        if (!threadMode)
            TFProgress::StartText(Progress::ProgressForm(), QStringLiteral("Es wird sortiert"), true);
        if (RegularRun && !VerificationPass && !InaccessiblePaths.isEmpty()) ShowInaccessiblePaths();
        SetCheckpoint("Main Sorting");
        // A scan in list order needs no sort unless late files were added at the end.
        if (!inListOrder || LateEntriesAdded) sortFileList();
        if (IsAborted()) {
            OnStopped();
            // A silent run cannot ask anyone, so an unfinished sort fails the build. Otherwise the
            // user is warned and goes on with a list that is complete but only partly in order.
            if (Progress::Silent.load()) {
                BuildFailed = true;
                result = false;
            } else {
                Krutils::ShowWarning(
                    "Das Sortieren wurde abgebrochen. Sie können fortfahren, aber die Dateiliste "
                    "verhält sich unter Umständen nicht korrekt. Es wird dringend empfohlen, den "
                    "Sortiervorgang vollständig durchlaufen zu lassen.");
                // The stop was meant for the sort. Left set, it would also end the steps that
                // follow.
                AbortFlag = 0;
                if (!threadMode && Progress::FProgress && Progress::FProgress->Cancelled.load() != 0) {
                    UserCancelled = true;
                    Progress::FProgress->Cancelled.store(0);
                }
            }
        }
        if (!threadMode) TFProgress::StopProgress(Progress::FProgress, true);
    } else {
        // Reached after an abort as well; retryBuild itself decides whether another attempt is
        // allowed.
        result =
            retryBuild(IncludeSubfolders, UseSelection, MayRetry, Unattended, RegularRun, VerificationPass);
    }
    return finish(result);
}

// Scans one pair of base folders into FileList. Both traversers and Scan must exist already, and
// the two traversers are reused from pair to pair by giving them a new base path.
void tSyncProfilePrep::scanPair(const QString& LeftBase, const QString& RightBase, bool IncludeSubfolders,
                                bool Selection, bool MayRetry, bool RegularRun, bool VerificationPass) {
    PackedLeftBase = SysUtilsW::PackWide(LeftBase);
    PackedRightBase = SysUtilsW::PackWide(RightBase);
    LeftTraverser->BasePath = LeftBase;
    RightTraverser->BasePath = RightBase;
    // Folder ids exist only for local folders, so a remote side gets an empty list.
    Scan->LeftPath = Krutils::IsRemoteURL(LeftBase) ? std::vector<TFolderId>() : FolderAndAncestors(LeftBase);
    Scan->RightPath =
        Krutils::IsRemoteURL(RightBase) ? std::vector<TFolderId>() : FolderAndAncestors(RightBase);
    PrepareMasks();
    TTraverseArgs args;
    args.LeftBase = LeftBase;
    args.RightBase = RightBase;
    args.PackedLeftBase = PackedLeftBase;
    args.PackedRightBase = PackedRightBase;
    args.ScanLeft = ScanLeft;
    args.ScanRight = ScanRight;
    args.IncludeSubfolders = IncludeSubfolders;
    args.OnlySelected = Selection;
    // With folder masks in place the base folder itself starts out as not matched.
    args.FolderUnmatched = !PreparedFolderMasks.isEmpty();
    args.MayRetry = MayRetry;
    args.RegularRun = RegularRun;
    args.VerificationPass = VerificationPass;
    bool skipped = false, hasFiles = false;
    Traverse(args, skipped, hasFiles);
    // Only ever set here, so one pair with a skipped part marks the whole build as incomplete
    // until the next build clears it.
    if (skipped) IncompleteBelowBase = true;
}

// Sorts plain pointers and hands the ownership over afterwards, so the entries themselves do not
// move in memory. A cancelled sort still leaves each entry in the list once, just not in full
// order.
void tSyncProfilePrep::sortFileList() {
    QList<TFileListEntry*> order;
    order.reserve(qsizetype(FileList.size()));
    for (const auto& e : FileList)
        order.append(e.get());
    // The sort stops when the run is cancelled: the comparison looks at the
    // cancel state now and then.
    bool cancel = false;
    std::uint32_t count = 0;
    const TFProgress* window = Progress::FProgress;
    const bool threadMode = SyncProfileBaseClass::ThreadMode;
    // The cancel state is looked at on each 1024th comparison, where the low ten bits of the
    // counter are zero. In thread mode it comes from CancelRequest, otherwise from the window;
    // without a window nothing cancels the sort.
    const auto compare = [&](const TFileListEntry* A, const TFileListEntry* B) {
        if ((++count & 0x3FF) == 0)
            cancel = threadMode ? CancelRequest.load() != 0 : window && window->Cancelled.load() != 0;
        return SyncFileStuff::CompareEntries(*A, *B);
    };
    KrSort::SortList(&order, compare, !threadMode, &cancel);
    std::vector<TFileListEntry*> sorted(order.begin(), order.end());
    // All slots must give up their entries before the first one is filled again. Otherwise a reset
    // would delete an entry that belongs in a later slot.
    for (auto& e : FileList)
        (void)e.release();
    for (std::size_t i = 0; i < sorted.size(); ++i)
        FileList[i].reset(sorted[i]);
}

// ---- The list window ----

void tSyncProfilePrep::openListWindow() {
    // A list window still open has to go first, or it would be remembered below as the shared
    // window.
    closeListWindow();
    // The shared window steps aside for the build and comes back with its
    // state afterwards.
    SharedWindowBefore = Progress::ProgressForm();
    TFProgress::EndProgress(SharedWindowBefore);
    ListWindow = std::make_unique<TFListProgress>();
    Progress::FProgress = ListWindow.get();
    Progress::WindowDestroyed = false;
    TFProgress::StartText(ListWindow.get(), QStringLiteral("Ordner werden eingelesen"), true, BuildingText);
}

void tSyncProfilePrep::closeListWindow() {
    if (!ListWindow) return;
    if (Progress::FProgress != ListWindow.get()) {
        // Freeing the shared window (TFProgress::EndProgress) took this one
        // with it.
        (void)ListWindow.release();
        ListWalk.reset();
        // Another window that has taken the place in the meantime is left alone.
        if (!Progress::FProgress) Progress::FProgress = SharedWindowBefore;
    } else {
        TFProgress::StopProgress(ListWindow.get(), true);
        // The window lets go of the walk before the walk is freed, so it never holds a pointer to
        // a deleted object.
        ListWindow->AttachWalk(nullptr);
        ListWalk.reset();
        // A cancel that nobody has taken back yet still stops what
        // follows, as when the build ran in the shared window.
        if (const std::int32_t c = ListWindow->Cancelled.load()) SharedWindowBefore->Cancelled.store(c);
        // Only a value other than zero is passed on; copying a zero would wipe out a request
        // already waiting in the shared window.
        if (const std::int32_t k = ListWindow->Skipped.load()) SharedWindowBefore->Skipped.store(k);
        Progress::FProgress = SharedWindowBefore;
        ListWindow.reset();
    }
    // Freeing a progress window marks the shared one as gone; it is not.
    Progress::WindowDestroyed = false;
    SharedWindowBefore = nullptr;
}

// ---- Traversers ----

bool tSyncProfilePrep::makeTraversers(bool Unattended) {
    // An existing traverser is kept, so the call in buildFileList after retryBuild has made both
    // does nothing more. A new one is also noted as the scan's traverser. Exceptions end here and
    // become FailureDetail and false.
    const auto make = [&](bool Left) {
        std::unique_ptr<KrFolderTraverse::tKrFolderTraverse>& t = Left ? LeftTraverser : RightTraverser;
        if (t) return true;
        const QString& path = Left ? LeftPathExpanded : RightPathExpanded;
        try {
            // A side is a destination when the other side is copied to it.
            t = makeTraverser(path, Left, Left ? RightToLeft : LeftToRight, Unattended);
            (Left ? LeftScanTraverser : RightScanTraverser) = t.get();
            return true;
        } catch (const std::exception&) {
            FailureDetail = "No access to " + Loggable::PathA(path);
            return false;
        }
    };
    SetCheckpoint("MakeTrL0");
    if (!make(true)) return false;
    SetCheckpoint("MakeTrR0");
    if (!make(false)) {
        // The left side is given up too, so a later attempt starts with two fresh traversers. The
        // plain pointer is cleared first because it would otherwise point to a freed object.
        LeftScanTraverser = nullptr;
        LeftTraverser.reset();
        return false;
    }
    return true;
}

std::unique_ptr<KrFolderTraverse::tKrFolderTraverse>
tSyncProfilePrep::makeTraverser(const QString& Path, bool IsLeft, bool IsDestination, bool Unattended) {
    if (!Krutils::IsRemoteURL(Path)) return std::make_unique<KrFolderTraverse::tKrWindowsFolderTraverse>();
    return makeRemoteTraverser(Path, IsLeft, IsDestination, Unattended);
}

// Frees a side's traverser and builds a new one from the same path. On failure the side has no
// traverser at all, so the result must be checked before it is used again.
bool tSyncProfilePrep::RenewTraverser(bool IsLeft) {
    std::unique_ptr<KrFolderTraverse::tKrFolderTraverse>& t = IsLeft ? LeftTraverser : RightTraverser;
    KrFolderTraverse::tKrFolderTraverse*& scan = IsLeft ? LeftScanTraverser : RightScanTraverser;
    // Cleared only if it names the traverser about to be freed; it is not set to the new one.
    if (scan == t.get()) scan = nullptr;
    t.reset();
    try {
        t = makeTraverser(IsLeft ? LeftPathExpanded : RightPathExpanded, IsLeft,
                          IsLeft ? RightToLeft : LeftToRight, IsUnattendedRun());
        return t != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}

// Waits and builds the list once more if the settings allow it. False means no second attempt was
// made or it failed too. There is no retry after a cancel by the user or once the time window has
// ended.
bool tSyncProfilePrep::retryBuild(bool IncludeSubfolders, bool UseSelection, bool MayRetry, bool Unattended,
                                  bool RegularRun, bool VerificationPass) {
    if (TimeWindowEnded(true) || !RetryBuildingFileList || !(MayRetry || RetryUntilSuccess) || UserCancelled)
        return false;
    // Shorter settings are raised to ten seconds: 3 waits 10, 30 waits 30.
    const std::int32_t delay = std::max<std::int32_t>(RetryAfterSeconds, 10);
    if (RetryUntilSuccess && IsScheduledRun() && !SyncProfileBaseClass::WorkerProcess) {
        // The scheduler runs the profile again later instead of waiting here.
        RunAgainLater = true;
        return false;
    }
    const QString text = QStringLiteral("Fehler - warte auf Neuversuch");
    ShowStatus(-2, ProgressSteps, 0, text, 0, 0);
    AnnounceRetryWait();
    // The old traversers go before the wait, and new ones are made after it.
    LeftScanTraverser = RightScanTraverser = nullptr;
    LeftTraverser.reset();
    RightTraverser.reset();
    const bool threadMode = SyncProfileBaseClass::ThreadMode;
    if (!threadMode) {
        TFProgress::StartCount(Progress::ProgressForm(), delay + 1, true, true);
        Progress::FProgress->Controls.Caption = text;
        TFProgress::SetCancelCaption(Progress::FProgress, "Überspringen");
    }
    bool aborted = false;
    // Each step takes about 100 ms, so 10 seconds are 100 steps and a cancel is noticed within one
    // of them. The display moves on each tenth step: step 9 shows 1, step 99 shows 10.
    for (std::int32_t step = 0; step < delay * 10 && !aborted; ++step) {
        PumpUnlessThreadMode();
        QThread::msleep(100);
        PumpUnlessThreadMode();
        if (!threadMode && step % 10 == 9) TFProgress::UpdateProgress(Progress::FProgress, step / 10 + 1);
        aborted = IsAborted();
    }
    if (!threadMode) TFProgress::StopProgress(Progress::FProgress, true);
    if (aborted || !makeTraversers(Unattended)) return false;
    // The failed attempt's entries are not part of the new list.
    FreeFileList();
    ResetCounters();
    // MayRetry is passed as false, so a second failure ends the attempts unless RetryUntilSuccess
    // is set.
    return buildFileList(IncludeSubfolders, UseSelection, false, Unattended, RegularRun, VerificationPass);
}
