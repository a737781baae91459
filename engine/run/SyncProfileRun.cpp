// The run object's life cycle, its binding to the partial-update logic, the
// smallest forms of the steps of later parts of the run that the copy needs,
// and the small services its routines share (clock, waits, log stamps).
#include "engine/run/SyncProfileRun.h"

#include "engine/run/CopyPhase.h"

#include "base/KrutilsFiles.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "base/WqFileOp.h"
#include "kit/Progress.h"
#include "platform/DriveTypes.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "profile/LoggablePath.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <chrono>
#include <thread>

std::atomic<tSyncProfileRun::TWorkerProgressHook> tSyncProfileRun::WorkerProgressHook{nullptr};

namespace {

// Windows stay alive with a pump every few hundredths of a second; pumping
// after every block of small files would cost more than copying them.
constexpr double PumpInterval = 0.03;

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

bool IsRemoteTraverser(const KrFolderTraverse::tKrFolderTraverse* Traverser) {
    return Traverser && Krutils::IsRemoteURL(Traverser->BasePath);
}

// ---- Construction ----

tSyncProfileRun::tSyncProfileRun(tOwnerForm* Owner) : tSyncProfilePrep(Owner) {
    SetCheckpoint("SyPRCr1a");
    initRun();
    SetCheckpoint("SyPRCr1b");
}

tSyncProfileRun::tSyncProfileRun(tOwnerForm* Owner, const QByteArray& Name) : tSyncProfilePrep(Owner, Name) {
    initRun();
}

void tSyncProfileRun::initRun() {
    ClockSeconds = steadySeconds;
    SleepMilliseconds = [](std::int32_t Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); };
    Results = std::make_unique<tSyncResults>();
    // The preparation's constructor ran its own Reset; this class's part
    // comes now.
    tSyncProfileRun::Reset();
}

tSyncProfileRun::~tSyncProfileRun() {
    // The finishing steps need the host; the host's destructor runs them
    // (tProfile), so only the log is closed here.
    StopPath.clear();
    CloseRunLog();
    CloseRunLogFile();
}

void tSyncProfileRun::Reset() {
    SetCheckpoint("RunRsetA");
    tSyncProfilePrep::Reset();
    PreviewCancelled = ActionEntered = PartResultsShown = false;
    ZipCreationFailed = ZipTransferFailed = ZipTransferRunning = ZipPackageOpened = false;
    ZipTransferErrorText.clear();
    ZipPackagesTransferred = 0;
    LeftSpaceShort = RightSpaceShort = StoppedForLackOfSpace = DestinationSpaceShort = false;
    TooManyErrors = false;
    WithoutDeletions = false;
    DeletionPermissions = TDeletionPermissions();
    NotificationDue = false;
    RanInAccountProcess = false;
    IntermediateFolder.clear();
    IntermediateFolderPacked.clear();
    // A further part of a split run continues the statistics of the parts
    // before it.
    if (Results && ResumePath.isEmpty()) Results->Reset();
    ProblemList.reset();
    ErrorList.reset();
    SyncPartialUpdateLogic::InitPartialUpdate(PartialUpdate, this);
    StopRun = ConnectionLost = LockedFilesFirstPass = DiskExchanged = false;
    ConsecutiveFailures = 0;
    ReadQuestionsAsked = 0;
    NetworkHintShown = false;
    LastMessage.clear();
    RetryWaitStart = 0;
    LastRetryError = 0;
    SweptFolders.clear();
    LastSweptFolder.clear();
    RecycleWarningShown = false;
    LeftFreeReading = RightFreeReading = TFreeSpaceReading();
    FinishingDone = RunStarted = false;
    RefusedForLackOfSpace = false;
    StepText.clear();
    SetCheckpoint("RunRsetX");
}

// ---- Partial updating ----

SyncDatabase::tSyncDatabase* tSyncProfileRun::RunDatabase() {
    return Database.get();
}

SyncPartialUpdateLogic::TPartialUpdateTotals& tSyncProfileRun::Totals() {
    return Results->Partial;
}

bool tSyncProfileRun::SideIsLocal(bool Left) {
    return !IsRemoteTraverser(Left ? LeftTraverser.get() : RightTraverser.get()) &&
           !Krutils::IsRemoteURL(Left ? LeftPathExpanded : RightPathExpanded);
}

QString tSyncProfileRun::GetRealPath(const QString& Path, bool Left) {
    return tSyncProfilePrep::GetRealPath(Path, true, false, Left ? sdLeft : sdRight);
}

std::int64_t tSyncProfileRun::ListedSizeAndTime(const platform::HeldName& At, FileTime64& LastWrite) {
    // The entry itself in the folder held for it (TDCopy), its name not
    // followed; a link or anything but a plain file there lists no size.
    platform::FileInfo info;
    if (!platform::statAt(At, info) || !info.isRegular()) return -1;
    LastWrite = info.lastWriteTime;
    return info.size;
}

// ---- Shared services ----

double tSyncProfileRun::Now() const {
    return ClockSeconds ? ClockSeconds() : steadySeconds();
}

void tSyncProfileRun::PumpMessages() {
    if (SyncProfileBaseClass::ThreadMode) return;
    const double now = Now();
    if (LastPumpTime >= 0 && now - LastPumpTime < PumpInterval && now >= LastPumpTime) return;
    LastPumpTime = now;
    Progress::CallPumpHook();
}

bool tSyncProfileRun::WaitRetryPause() {
    for (int i = 0; i < 50; ++i) {
        LastPumpTime = -1;
        PumpMessages();
        if (IsAborted()) return false;
        SleepMilliseconds(100);
    }
    return !IsAborted();
}

QByteArray tSyncProfileRun::TimeOfDay() {
    return SyncProfileBaseClass::longTimeText(SyncProfileBaseClass::CurrentTime()).toUtf8();
}

QByteArray tSyncProfileRun::TimeWithMs() {
    return SysUtilsW::TimeWithMsText().toUtf8();
}

QByteArray tSyncProfileRun::LogTimePrefix() const {
    return RunLogTimeStamps ? TimeOfDay() + ": " : QByteArray();
}

bool tSyncProfileRun::ShowFileProgress(const QString& SourceName, void* Context, std::int64_t Total,
                                       std::int64_t Done) {
    (void)Context;
    if (!SyncProfileBaseClass::WorkerProcess) return true;
    const TWorkerProgressHook hook = WorkerProgressHook.load();
    if (!hook) return true;
    const qint64 percent = Total > 0 ? qRound64(double(Done) * 100.0 / double(Total)) : 0;
    hook(QStringLiteral("Arbeitskopie wird erstellt %1% ").arg(percent) +
         SourceName.mid(SourceName.lastIndexOf(QLatin1Char('/')) + 1));
    return true;
}

void tSyncProfileRun::AllocateCopyBuffer(std::int32_t Size) {
    const std::size_t want = std::size_t(std::max<std::int32_t>(Size, 1024));
    if (CopyBuffer.size() < want) {
        CopyBuffer.clear();
        CopyBuffer.shrink_to_fit();
        CopyBuffer.resize(want);
    }
}

// ---- The job of an entry ----

bool FitEntryName(QStringView Name) {
    if (Name.isEmpty() || Name == QLatin1String(".") || Name == QLatin1String("..")) return false;
    // One walk over the (short) name for both forbidden characters.
    for (const QChar c : Name)
        if (c == QChar(PathDelim) || c.isNull()) return false;
    return true;
}

// Base + the relative folder + Name, each listed component checked (the
// rules of Krutils::JoinChildName, on the whole path at once: this runs for
// every file of a copy).
bool JoinEntryPath(const QString& Base, const QString& Folder, const QString& Name, QString& Path,
                   QString& FolderPath) {
    QString p = Krutils::StripTrailingSlashW(Base);
    p.reserve(p.size() + Folder.size() + Name.size() + 2);
    for (const QStringView part : QStringView(Folder).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!FitEntryName(part)) return false;
        p += QChar(PathDelim);
        p += part;
    }
    if (p.isEmpty()) p = QStringLiteral("/");
    FolderPath = p;
    if (!FitEntryName(Name)) return false;
    Path = p.endsWith(QChar(PathDelim)) ? p + Name : p + QChar(PathDelim) + Name;
    return true;
}

bool tSyncProfileRun::PrepareFileCopy(const TFileListEntry& Entry, bool LeftToRight, TFileCopyJob& Job) {
    TEntryPaths p;
    p.Name = SyncFileStuff::GetEntryNameW(Entry, false);
    p.Folder = SyncFileStuff::GetEntryFolderW(Entry);
    p.LeftBase = SyncFileStuff::GetEntryLeftBase(Entry);
    p.RightBase = SyncFileStuff::GetEntryRightBase(Entry);
    if (!JoinEntryPath(p.LeftBase, p.Folder, p.Name, p.LeftPath, p.LeftFolder) ||
        !JoinEntryPath(p.RightBase, FlatRightSide ? QString() : p.Folder, p.Name, p.RightPath,
                       p.RightFolder)) {
        Job = TFileCopyJob();
        platform::setLastError(platform::ERROR_INVALID_NAME);
        return false;
    }
    fillFileCopyJob(Entry, LeftToRight, p, Job);
    return true;
}

void tSyncProfileRun::fillFileCopyJob(const TFileListEntry& Entry, bool LeftToRight, const TEntryPaths& P,
                                      TFileCopyJob& Job) {
    Job = TFileCopyJob();
    Job.LeftToRight = LeftToRight;
    Job.Name = P.Name;
    Job.Folder = P.Folder;
    Job.SourcePath = LeftToRight ? P.LeftPath : P.RightPath;
    Job.DestPath = LeftToRight ? P.RightPath : P.LeftPath;
    Job.SourceBase = LeftToRight ? P.LeftBase : P.RightBase;
    Job.DestBase = LeftToRight ? P.RightBase : P.LeftBase;
    Job.DestFolder = LeftToRight ? P.RightFolder : P.LeftFolder;
    Job.JoinedDestPath = Job.DestPath;
    Job.SourceTime = LeftToRight ? Entry.TimeLeft : Entry.TimeRight;
    Job.DestTime = LeftToRight ? Entry.TimeRight : Entry.TimeLeft;
    Job.SourceSize = LeftToRight ? Entry.SizeLeft : Entry.SizeRight;
    Job.DestSize = LeftToRight ? Entry.SizeRight : Entry.SizeLeft;
    Job.DestExists = LeftToRight ? Entry.Rexists : Entry.Lexists;
    Job.SourceTraverser = LeftToRight ? LeftTraverser.get() : RightTraverser.get();
    Job.DestTraverser = LeftToRight ? RightTraverser.get() : LeftTraverser.get();
    Job.ConflictCopy =
        LeftToRight ? (Entry.Action == cmLeftToRightAfterRename || Entry.Action == cmRenameLeftCopyBoth)
                    : (Entry.Action == cmRightToLeftAfterRename || Entry.Action == cmRenameRightCopyBoth);
    Job.Flags = Entry.Flags;
    Job.Flags2 = Entry.Flags2;
    Job.SourceOnCdRom = (LeftToRight ? LeftDriveType : RightDriveType) == platform::DRIVE_CDROM;
    Job.DeletedSourceCounter = LeftToRight ? &Results->FilesDeletedLeft : &Results->FilesDeletedRight;
    Job.RenamedDestCounter = LeftToRight ? &Results->NameChangesRight : &Results->NameChangesLeft;
    Job.CreatedFoldersDestCounter =
        LeftToRight ? &Results->FoldersCreatedRight : &Results->FoldersCreatedLeft;
}
