// The preparation object's life cycle: construction, Reset and
// ResetCounters, the release of everything a run owns, the cancel test, the
// case rule of each side and the program-wide values the engine reads.
#include "engine/prepare/SyncProfilePrep.h"

#include "base/KrVssAbstract.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsPaths.h"
#include "base/Standard.h"
#include "engine/prepare/FolderScan.h"
#include "engine/prepare/RunLogFile.h"
#include "kit/Progress.h"
#include "platform/Volumes.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <mutex>

namespace SyncProfilePrep {

std::atomic<bool> GlobalUseWindowsAPI{false};
std::atomic<bool> GlobalNeverSplitJobs{false};
std::atomic<std::int64_t> ProgramMemoryLimit{150LL * 1048576};
std::atomic<bool> LogTiming{false};
std::atomic<bool> LogList{false};
std::atomic<bool> LogSmartTracking{false};
std::atomic<bool> NoDemangle{false};
std::atomic<int> RunLogStream{-1};
std::atomic<bool> ParallelSideReading{true};

namespace {
// Guards both strings, since a QString must not be read while another thread assigns it.
std::mutex overridesLock;
QString leftOverride, rightOverride;
} // namespace

void SetPathOverrides(const QString& Left, const QString& Right) {
    std::lock_guard<std::mutex> l(overridesLock);
    leftOverride = Left;
    rightOverride = Right;
}

QString LeftPathOverride() {
    std::lock_guard<std::mutex> l(overridesLock);
    return leftOverride;
}

QString RightPathOverride() {
    std::lock_guard<std::mutex> l(overridesLock);
    return rightOverride;
}

} // namespace SyncProfilePrep

using namespace SyncProfilePrep;

namespace {
void noPump() {}
} // namespace

// ---- Construction ----

tSyncProfilePrep::tSyncProfilePrep(tOwnerForm* Owner) : tSyncProfileBase() {
    SetCheckpoint("SyPPCrea");
    initCommon(Owner);
    MainWindowHidden = Owner && Owner->HiddenInTray();
    SetCheckpoint("SyPPDon1");
}

tSyncProfilePrep::tSyncProfilePrep(tOwnerForm* Owner, const QByteArray& Name) : tSyncProfileBase(Name) {
    SetCheckpoint("SyPPCrea");
    initCommon(Owner);
    SetCheckpoint("SyPPDon2");
}

void tSyncProfilePrep::initCommon(tOwnerForm* Owner) {
    OwnerForm = Owner;
    StartTime = SyncProfileBaseClass::CurrentTime();
    // A virtual call from a constructor would not reach a derived Reset either; the qualified name
    // makes that visible.
    tSyncProfilePrep::Reset();
}

tSyncProfilePrep::~tSyncProfilePrep() {
    closeListWindow();
    tSyncProfilePrep::FreeAll();
}

// Runs from Reset as well as from the destructor, and so already during construction; each step
// must therefore cope with fields that are empty or were released before.
void tSyncProfilePrep::FreeAll() {
    tSyncProfileBase::FreeAll();
    if (RunLogOn || RunLogFile) CloseRunLogFile();
    Standard::IOResultCached();
    FreeFileList();
    BaseFolderList.reset();
    CreatedFolders.clear();
    RightBaseFolders.clear();
    // These plain pointers refer to objects that the two traversers below own, so they are cleared
    // before those are destroyed.
    LeftScanTraverser = RightScanTraverser = nullptr;
    LeftTraverser.reset();
    RightTraverser.reset();
    Database.reset();
    InaccessiblePaths.clear();
    VerifyListLeft.reset();
    VerifyListRight.reset();
    clearParentSecurity();
    FreeVolumeShadowCopies();
}

void tSyncProfilePrep::Reset() {
    SetCheckpoint("PrpRsetA");
    FreeAll();
    SetCheckpoint("PrpRsetB");
    // The base released its selection lists; a reset profile has empty ones
    // again, as a new one does.
    SelectionListA = std::make_unique<QStringList>();
    SelectionListB = std::make_unique<QStringList>();
    FileList.clear();
    SettledRecordIds.Clear();
    EntryCount = 0;
    Database.reset();
    SetCheckpoint("PrpRsetC");
    CreatedFolders.clear();
    InaccessiblePaths.clear();
    AbortSuppressed = false;
    SetCheckpoint("PrpRsetD");
    AccessErrorText.clear();
    FailureDetail.clear();
    ErrorShown = ErrorOccurred = FailureRecorded = BuildFailed = false;
    LogonFailed = false;
    LeftDeletedFilesFolderValid = RightDeletedFilesFolderValid = true;
    SetCheckpoint("PrpRsetE");
    clearParentSecurity();
    LeftShadowVolume.clear();
    LeftShadowPath.clear();
    RightShadowVolume.clear();
    RightShadowPath.clear();
    LogonMessages.clear();
    // The run works with its own copy: raising MemoryLimit during a build leaves the program's
    // value alone, and the next Reset starts from that value again.
    MemoryLimit = ProgramMemoryLimit.load();
    SetCheckpoint("PrpRsetF");
    // Comes after the file list is emptied, because it recounts EntryCount from the list.
    ResetCounters();
    if (SyncProfileBaseClass::ThreadMode) {
        // No window exists in thread mode: nothing may pump messages.
        Progress::PumpHook.store(noPump);
        KrVssAbstract::IdleHook.store(KrVssAbstract::NoIdle);
    }
    SetCheckpoint("PrpRsetX");
}

// Can also be called while a file list exists: EntryCount then takes the list's size instead of 0.
// A cancel request stored before this call no longer counts, so work that must stay cancellable
// has to start after it.
void tSyncProfilePrep::ResetCounters() {
    AbortFlag = 0;
    CancelRequest = 0;
    PartStartPath.clear();
    StopPath.clear();
    MemoryLevel = 0;
    JobComplete = true;
    UserCancelled = false;
    EntryCount = std::int32_t(FileList.size());
    Counters = TScanCounters();
    LateEntriesLeft = LateEntriesRight = false;
    PreviewStatistics = TPreviewStatistics();
    SmartTrackingDeletionsLeft = SmartTrackingDeletionsRight = 0;
    FoldersMarkedForDeletion = 0;
    // The folded index is derived from the database records; dropping it makes the next lookup
    // that needs it build a new one.
    FoldedDatabaseIndex.reset();
    FoldedIndexRecordCount = -1;
    InaccessiblePaths.clear();
    SkippedItems.clear();
    NamesDecoded = false;
    LeftBaseHasItems = RightBaseHasItems = false;
    CaseSensitivityText.clear();
    Standard::IOResultCached();
    // Applies the rules last decided without looking at the file systems, so DecideCaseRules has
    // to run once the bases are known or have changed.
    applyCaseRules();
}

void tSyncProfilePrep::FreeFileList() {
    // Each entry owns its alternate-name list; both go with the entry.
    FileList.clear();
    // Clearing alone may keep the list's capacity, which is large after a big scan.
    FileList.shrink_to_fit();
    SettledRecordIds.Clear();
    // The preview rows are positions in FileList and mean nothing once its entries are gone.
    PreviewRows.clear();
}

// ---- Cancellation ----

bool tSyncProfilePrep::IsAborted() {
    // Returns before AbortFlag is touched, so a cancel that arrives while suppressed is still seen
    // by the first call afterwards.
    if (AbortSuppressed) return false;
    // AbortFlag carries an earlier yes into this test, which makes the answer sticky even after
    // the window or the host no longer reports a cancel.
    bool aborted = CancelRequest.load() != 0 || AbortFlag != 0 || AbortRequested();
    if (!aborted) {
        // The file-list progress window is the shared window while it shows,
        // so one test covers both.
        const TFProgress* window = Progress::FProgress;
        aborted = window && TFProgress::IsActive(window) && window->Cancelled.load() != 0;
    }
    if (!aborted) aborted = Progress::AbortAll.load();
    // Writing 0 cannot lose an earlier cancel, because a flag other than 0 has already made
    // aborted true.
    AbortFlag = aborted ? -1 : 0;
    if (aborted) {
        UserCancelled = true;
        // Repeated on each call while the run is cancelled, so a traverser made after the cancel
        // is told to stop too.
        if (LeftTraverser) LeftTraverser->Abort();
        if (RightTraverser) RightTraverser->Abort();
    }
    return aborted;
}

// Without an owner form the run's own flag decides; an owner's InteractiveOverride can turn an
// unattended run into an attended one, but not the reverse.
bool tSyncProfilePrep::IsUnattendedRun() const {
    return RunUnattended && !(OwnerForm && OwnerForm->InteractiveOverride());
}

// ---- Case rules ----

namespace {

// Exact comparison unless the base lies on a file system that ignores case.
bool caseSensitiveBase(const QString& Base) {
    // These bases have no local mount to ask about. They count as exact, as does a local base
    // whose mount cannot be found.
    if (Base.isEmpty() || Krutils::IsRemoteURL(Base) || Base == QLatin1String("*")) return true;
    platform::MountEntry m;
    if (!platform::mountOf(Base, m)) return true;
    return !platform::isCaseInsensitiveFileSystem(m.fsType);
}

} // namespace

// Prefers the pair being scanned and falls back to the expanded profile paths, so at least one of
// the two must be set for a side before its file system can count. The decided values are kept for
// later ResetCounters calls.
void tSyncProfilePrep::DecideCaseRules() {
    const QString left = CurrentLeftBase.isEmpty() ? LeftPathExpanded : CurrentLeftBase;
    const QString right = CurrentRightBase.isEmpty() ? RightPathExpanded : CurrentRightBase;
    DecidedCaseSensitiveLeft = caseSensitiveBase(left);
    DecidedCaseSensitiveRight = caseSensitiveBase(right);
    applyCaseRules();
}

// With an exact left side and a vfat right side, CaseSensitiveLeft is true, CaseSensitiveRight is
// false, and the run context compares names without regard to case.
void tSyncProfilePrep::applyCaseRules() {
    // The rule is known from the file system, so no side needs the probe of
    // the folder scan.
    CaseSensitiveLeft = CaseDetectedLeft = DecidedCaseSensitiveLeft;
    CaseSensitiveRight = CaseDetectedRight = DecidedCaseSensitiveRight;
    CaseTestDoneLeft = CaseTestDoneRight = true;
    // Names compare exactly only when both sides tell them apart.
    RunContext.CaseSensitiveNames = CaseSensitiveLeft && CaseSensitiveRight;
}

// ---- Memory ----

std::int64_t tSyncProfilePrep::EstimateMemoryNeedAt(std::int64_t AllocatedNow) const {
    // Growth since the scan began, plus a twentieth. If 100000000 bytes were added, growth becomes
    // 105000000. An unattended run then needs 115240000; an attended one with 100000 entries needs
    // 210000000 + 1024000 + 3300000 + 11264000 = 225588000.
    std::int64_t growth = AllocatedNow - MemoryAtScanStart;
    growth += growth / 20;
    if (IsUnattendedRun()) return growth + 10240000;
    // The entry count is widened first so that the product is computed in 64 bits.
    return 2 * growth + 1024000 + 33 * std::int64_t(EntryCount) + 11264000;
}

std::int64_t tSyncProfilePrep::EstimateMemoryNeed() {
    return EstimateMemoryNeedAt(Krutils::GetAllocatedMemory());
}

// With the default limit of 157286400 bytes, level 0 ends at nine tenths, 141557760. An estimate
// of 115240000 gives 0, 150000000 gives 1, and one equal to the limit already gives 2.
std::int32_t tSyncProfilePrep::MemoryLevelFor(std::int64_t Estimate) const {
    if (MemoryLimit / 10 * 9 > Estimate) return 0;
    if (MemoryLimit > Estimate) return 1;
    return 2;
}

std::int32_t tSyncProfilePrep::GetMemoryLevel() {
    return MemoryLevelFor(EstimateMemoryNeed());
}
