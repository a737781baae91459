#pragma once
// The profile: every setting of one synchronization job with its default,
// the state it keeps between runs, its fixed-column option record ("opt_")
// and the companion values it keeps in the settings store.
//
// tSyncProfileBase is the root of the engine's class chain (preparation,
// execution, the application's profile derive from it in that order). The
// host operations (main window, run) are virtual with empty bodies here.
//
// Names used elsewhere for the same fields: RepeatSchedule = RepeatRun,
// NextRun = NextRunTime, ScheduleStart = ScheduleBaseTime, LastStart =
// LastRunTime, LastSuccess = LastSuccessTime, LastResult = LastRunResult,
// RandomDelayMinutes = RandomDelay, HandleMissedJobs = StartMissedJobs,
// CheckNetwork = RunWhenAvailable, NoLogFiles = NoLogFileAttached,
// EmailRecipients = OverrideRecipients, AgeLessThanDays/AgeOverDays =
// MaxAgeDays/MinAgeDays, BaseFolderItems = BaseFolderSelection,
// FolderMasksWholeTree/FolderMasksWithSubfolders = FolderMaskOption1/2,
// RestrictLeftToRight/RestrictRightToLeft = RestrictOption1/2.
#include "base/BaseTypes.h"
#include "profile/InternetProtocolSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// One of a profile's two network connections.
struct TNetworkConnection {
    bool Active = false; // checked, and path, user name and password all given
    QString NetworkPath;
    QString UserName;
    QString Password;
    bool Reconnect = false;
    bool Disconnect = false;
    QString ConnectedName; // the connection of the current run; not stored

    bool operator==(const TNetworkConnection&) const = default;
};

class tSyncProfileBase {
public:
    tSyncProfileBase();
    // Create, then ProfileName := Name (8-bit text, UTF-8; other bytes are
    // kept as the file-name mapping keeps them).
    explicit tSyncProfileBase(const QByteArray& Name);
    // Calls FreeAll of this class. A descendant that overrides FreeAll calls
    // its own FreeAll from its destructor (C++ does not dispatch virtual
    // calls to a descendant once its destructor has run).
    virtual ~tSyncProfileBase();
    tSyncProfileBase(const tSyncProfileBase&) = delete;
    tSyncProfileBase& operator=(const tSyncProfileBase&) = delete;

    // ---- Virtual operations, in slot order ----
    // Frees the two selection lists; harmless when called twice.
    virtual void FreeAll();
    virtual void TakeSettingsFromMainForm() {}
    virtual void ShowInMainForm() {}
    // Runs the profile; true when it was carried out. The engine's run
    // class implements it (this one does nothing and answers false).
    virtual bool Execute(bool Unattended, bool Scheduled, bool AllowPreview);
    // Whether base-folder selection tests reduce paths to their part below
    // the base folder; the application's profile decides.
    virtual bool MatchSelectionRelativeToBase() { return false; }
    // Computer name and system volume serial, when forced or not yet set.
    virtual void SetComputerIdentity(bool Force);
    virtual void NotifyAfterRun() {}
    // Whether the current run was started by the scheduler; the run class
    // answers for its run.
    virtual bool IsScheduledRun() const { return false; }
    // A selection text in the older ":" form resolved into the current form
    // against the profile's base paths; false keeps the text as stored (so
    // here, and in the service program).
    virtual bool ResolveOlderSelection(QString& Text) {
        (void)Text;
        return false;
    }

    // ---- Small queries ----
    // Checkpoints are set dozens of times per copied file: a literal is
    // kept as its pointer, built texts as a copy. The service window reads
    // the checkpoint of a run thread while that thread sets it.
    template <std::size_t N> void SetCheckpoint(const char (&Name)[N]) {
        CheckpointLiteral.store(Name, std::memory_order_release);
    }
    void SetCheckpoint(const QByteArray& Name) {
        std::lock_guard<std::mutex> lock(checkpointMutex_);
        Checkpoint = Name;
        CheckpointLiteral.store(nullptr, std::memory_order_release);
    }
    QByteArray GetCheckpoint() const {
        if (const char* literal = CheckpointLiteral.load(std::memory_order_acquire)) return QByteArray(literal);
        std::lock_guard<std::mutex> lock(checkpointMutex_);
        return Checkpoint;
    }
    // MinDate and MaxDate from the relative age filter and the local time now.
    void ApplyRelativeDateFilter();
    void ApplyRelativeDateFilterAt(TDateTime Now);
    bool SpecialWarningsLevel() const;
    bool IsRiskyExactMirror(bool Asked) const;
    bool CopiesSecurity() const;
    bool FullSecurityProcessing() const;
    bool TranslatesSids() const;
    bool ComparesSecurity() const;
    bool CompareAndCopyOwner() const;
    bool CompareAndCopyGroup() const;
    bool CompareAndCopyPermissions() const;
    bool CopiesOwner() const;
    bool CopiesGroup() const;
    bool CopiesPermissions() const;
    bool ProcessesShares() const;
    bool SharesUpdatePaths() const;
    bool SharesUpdatePermissions() const;
    bool SharesSelectedFoldersOnly() const;
    bool SharesTranslatePaths() const;
    int MaxDenyEntries() const;
    // AgeHours x 3600, halves away from zero; ERangeError beyond 32 bits.
    std::int32_t AgeHoursAsSeconds() const;
    static void MapMoveMode(int& Mode);

    // ---- Base-folder selection, masks and texts ----
    // Fills the selection lists and their arrays from BaseFolderItems. Local
    // paths keep their case (they are compared exactly); UpperCase is kept
    // for the callers and only affects file lists of remote sides.
    void BuildBaseFolderLists(bool UpperCase);
    // 0 not selected, 1 selected, 2 selected inside the obsolete-files folder.
    int FolderSelectionState(const QString& Folder, const QString& Name, bool WithName, bool RightSide);
    bool IsPathWithinProfile(const QString& Path);
    QString DescribeSelection(const QString& BasePath, const QStringList& List,
                              const std::vector<bool>& Subfolders, const std::vector<bool>& Obsolete,
                              const QStringList& Files) const;
    void PrepareMasks();
    // Name against the prepared masks; RelativePath is the item's path below
    // the base folder (for path masks). A folder is tested against the
    // folder masks (true when none are set), a file against the file masks
    // (or, in restriction mode, against Restrictions); then the exclusion
    // masks, whose hit sets *Excluded and makes the answer false.
    bool MatchesFileMasks(const QString& Name, const QString& RelativePath, bool* Excluded, bool IsFolder,
                          bool RestrictionMode = false);
    QString DescribeProfile(bool WithSchedule, bool WithLastStart);
    QByteArray DirectionArrow() const;
    QByteArray LastStartText() const;
    QByteArray LastSuccessText() const;

    // ---- Option record ----
    // The 2,046-byte record of the scalar settings. Changes the profile: the
    // preparation's temporary direction change is undone, empty paths become
    // "not specified", a network connection sharing its columns with an
    // active proxy is switched off, and MinDate/MaxDate are recomputed.
    // Values wider than their column are cut (see FirstUnstorableField).
    // Without ScrambleCredentials URL credentials stay in the clear: such a
    // record is only for comparisons in memory.
    QByteArray BuildOptionRecord(bool ScrambleCredentials);
    // False (profile unchanged) for a record of 1,066 characters or fewer.
    bool ParseOptionRecord(const QByteArray& Record);
    // The name of the first text setting that does not fit its stored
    // column, or empty when all fit. The save refuses such a profile.
    QString FirstUnstorableField() const;

    // ---- Stored values ----
    // Stores the option record and the companion values under ProfileName.
    // False when nothing could be stored (no name, a value too long for its
    // column, a read-only store) or a value was not written; LastStoreError
    // then says why.
    bool SaveToStorage();
    // What SaveToStorage writes besides the custom replacements, with Record
    // as the option record: (section, key, value) each, under ProfileKey.
    struct TStoredValue {
        QByteArray Section, Key, Value;
    };
    QList<TStoredValue> StoredValues(const QByteArray& Record) const;
    // True when the option record was found and read.
    bool LoadFromStorage();
    bool StoredSettingsDiffer(const QByteArray& NewRecord, const QByteArray& ProfileKey,
                              bool* Newer = nullptr);
    // Key of every stored value: the name in UTF-8 (bytes kept), escaped.
    QByteArray ProfileKey() const;

    // ---- Schedule ----
    // True when Weekdays is empty or holds the weekday of T; otherwise false
    // and Next := midnight of the first following allowed day.
    bool AllowedWeekday(TDateTime T, TDateTime& Next) const;
    // Weekday and time-window test; when false, Next is the next allowed time.
    bool IsRunTimeAllowed(TDateTime T, TDateTime& Next) const;
    // Computes the next run into Next (callers usually pass NextRun itself).
    // MinTime 0 means now + 15 seconds. A schedule without any next run is
    // switched off (Scheduled false, Next 0). AfterRun: Next is the run that
    // was just due, and the next one comes an interval after it.
    void FindNextProfileTime(TDateTime& Next, bool AfterRun, bool& LaunchMissed, bool AcceptNear,
                             TDateTime MinTime);
    bool LaunchWasMissed(TDateTime T) const;
    // Adds the random delay to NextRun when NextRun is on the schedule's
    // time of day of a day-based schedule.
    void ApplyRandomDelay();
    // Whether a scheduled run has left its time window and should stop.
    bool TimeWindowEnded(bool StoppingOnly);
    // For day-based schedules: Moment onto the time of day of ScheduleStart
    // and, with Advance, forward by RepeatDays until it is at or after
    // Earliest and allowed.
    void AlignToScheduleTime(TDateTime& Moment, bool Advance, TDateTime Earliest) const;

    // ---- Deletions log ----
    // Appends "date-time,user tag,Item" to the deletions log; a line that
    // cannot be written is reported in the run log when one is open.
    void LogDeletion(const QByteArray& Item);

    // ---- Fields, in declaration order ----
    QString ProfileName;
    QString LeftPath, RightPath;
    QString LeftPathExpanded, RightPathExpanded;
    QString FileMasks, ExcludeMasks;
    QString WorkText1, WorkText2; // the preparation's
    QString ReplaceLeft, ReplaceRight;
    bool IgnoreSmallTimeDifferences = true;
    bool IgnoreExactHourDifferences = true;
    bool IgnoreTimestamp = false, IgnoreSeconds = false;
    bool Scheduled = false, RepeatSchedule = false;
    TDateTime NextRun = 0;
    TDateTime ScheduleStart = 0;
    TDateTime PreviousStart = 0;
    std::int32_t WorkValue1 = 0;
    TDateTime LastStart = 0, LastSuccess = 0;
    TDateTime SettingsChanged = 0;
    QByteArray LastResult;
    std::int32_t RepeatDays = 0, RepeatHours = 0, RepeatMinutes = 0, RepeatSeconds = 0;
    std::int32_t RandomDelayMinutes = 0;
    bool HandleMissedJobs = true;
    bool RepeatMonthly = false;
    std::int32_t WorkValue2 = 0;
    bool DatabaseSafe = false;
    bool WaitForFileAccess = false;
    bool TolerateDisconnections = false;
    std::int32_t WaitMinutes = 0;
    bool IncludeSubfolders = false, Unattended = false;
    bool RightToLeft = false, LeftToRight = false;
    bool SelectBaseFolderItems = false, DetectMoved = false, CreateEmptyFolders = false, ExactMirror = false;
    bool OverwriteReadOnly = true, OverwriteLarger = true;
    bool OverwriteNewer = false, MayDeleteFiles = false;
    bool RecycleOverwritten = false, RecycleDeleted = false;
    // Names starting with "." count as hidden here, and they hold ordinary
    // user data (settings, keys, histories): a new profile takes them.
    bool ProcessHiddenFiles = true, SearchHiddenFolders = true;
    bool RemoveEmptiedFolders = true;
    bool KeepMultipleVersions = false;
    bool UseWindowsCopyFunction = false;
    bool WarnReadOnly = true, WarnLarger = true, WarnNewer = true, WarnDeletions = true, WarnMoving = true;
    std::int32_t MaxVersions = 0;
    char LeftDriveKind = 0, RightDriveKind = 0;
    std::int32_t WarnDeletingFilesLimit = 10;
    bool WarnDeletingFolder = true;
    std::int32_t WarnDeletingFolderPercent = 40;
    bool UnattendedSpecialWarnings = true;
    bool RetryBuildingFileList = false, RetryRunningProfile = false, RetryUntilSuccess = false;
    std::int32_t RetryAfterSeconds = 0;
    bool ObeySpeedLimit = false;
    double SpeedLimit = 0;
    bool FilterSizes = false, FilterDates = false;
    std::int64_t MinSize = 0, MaxSize = 0;
    TDateTime MinDate = 0, MaxDate = 0;
    bool UseVersionsFolder = false, VersionsInOlderSubfolder = false, VersionsOlderTree = false;
    QString VersionsFolder;
    QString RightVolumeLabel;
    bool CacheRightFileList = false, SimplifiedScheduling = false;
    std::int32_t LegacyDigit1370 = 1, LegacyNumber1340 = 1;
    std::int32_t AgeLessThanDays = 365000;
    std::int32_t AgeOverDays = 0;
    double AgeHours = 0;
    std::uint8_t MoveFilesMode = 0;
    bool LegacyFlag1359 = false;
    bool RunUponShutdown = false;
    bool UseFavoritesFolder = false;
    bool LegacyFlag1362 = false;
    std::uint8_t RightFolderNaming = 2;
    bool AttributeFilter = false, AttributeFilterNone = false, AttributeFilterHidden = false,
         AttributeFilterArchive = false, AttributeFilterSystem = false, AttributeFilterReadOnly = false;
    bool LegacyFlag1371 = false;
    bool SmartTracking = false;
    bool CacheDestination = false, DoubleCheckCacheHoles = false;
    bool DatabaseNotOnLeft = false, DatabaseNotOnRight = false, DatabaseNotInProgramFolder = false;
    bool SmartTrackingCopy1 = false;
    std::uint8_t BothChangedMode = 5;
    bool SmartTrackingCopy2 = false;
    std::uint8_t DeletionMode = 0;
    std::uint8_t MovedFileMode = 2;
    bool DetectUnchangedLeft = false, DetectUnchangedRight = false;
    bool BothNewConflict = false;
    bool BothNewCheckArchiveAndTime = true;
    std::int32_t MaxBothNewPercent = 1;
    std::int32_t RefreshCacheEvery = 0, RefreshCountdown = 0;
    bool LegacyFlag1665 = false, LegacyFlag1666 = false, LegacyFlag1667 = false, LegacyFlag1377 = false;
    QString LegacyText1378;
    bool LegacyFlag1633 = false;
    QString LegacySecret1634;
    bool LegacyFlag1654 = false;
    std::int32_t LegacyNumber1655 = 3;
    std::uint8_t Weekdays = 0x7F; // bit 0 Monday .. bit 6 Sunday
    bool ZipWithoutTimestamp = false, ReplaceZipPackages = false, UseZipPackages = false,
         ZipNameWithProfile = false;
    std::int32_t FilesPerPackage = 250;
    std::int64_t MaxSizeForPackage = 5242880;
    std::int64_t MaxPackageSize = 524288000;
    std::int32_t MaxHourDifference = 1;
    std::int32_t MaxSecondsDifference = 2;
    bool LegacyFlag1701 = true;
    QString BaseFolderItems;
    QString ComputerName;
    std::uint32_t SystemVolumeSerial = 0;
    bool LegacyFlag1735 = false;
    bool RunOptionFlag1736 = false;
    std::uint8_t DatabasePlacement = 0;
    std::uint32_t DatabaseVolumeId = 0;
    bool StoreTimestampsInNameRight = false, CompressIndividually = false;
    std::int32_t EncryptionMethod = 0;
    QString EncryptionPassword;
    bool UnzipAll = false, ZipDirectlyToDestination = false;
    bool DecryptRightToLeft = true;
    TInternetProtocolSettings LeftProtocol, RightProtocol;
    bool MoveDeletedFiles = false;
    QString DeletedFilesFolderLeft, DeletedFilesFolderRight, Restrictions, FolderMasks;
    bool HasFolderMasks = false;
    bool NeedArchiveFlags = false, ClearArchiveFlags = false;
    bool ZipViaRemoteService = false;
    bool NewFolderEachDay = false, FlatRightSide = false;
    std::uint8_t BinaryComparison = 0;
    bool AttributeComparison = false, AdjustCase = false, AdjustFolderTimes = false, DontAddFiles = false,
         DontReplaceFiles = false;
    bool DontScanDestination = false, AlwaysCopy = false;
    bool VerifyResults = false;
    bool RestrictLeftToRight = false, RestrictRightToLeft = false;
    bool FolderMasksWholeTree = false, FolderMasksWithSubfolders = false;
    bool CopyBackupFiles = false;
    bool CheckDestinationWriteable = false;
    bool TimeFilterFolders = false;
    bool TimeInCreatedFolderNames = true;
    bool DontMirrorTimestamps = false;
    std::int32_t MaxDeletePercent = 90;
    std::int32_t SecurityFlags = 0, SecurityOptions = 0, ShareFlags = 0;
    bool CheckNetwork = false;
    std::int32_t PauseHours = 0, PauseMinutes = 0;
    bool AlwaysAppend = false, LargerMeansNewer = false, AutoResume = false, UseUtc = false,
         DoNotDemangle = false, UseTimeWindow = false, StopRunningProfiles = false,
         IgnoreTimeWindowOnWeekends = false;
    TDateTime TimeWindowStart = 0, TimeWindowEnd = 0;
    bool NoEmail = false, NoLogFiles = false, EmailOnlyOnError = false, NoDriveMissingEmail = false;
    QByteArray EmailRecipients;
    bool CheckExistenceDuringCopying = false;
    bool RetryOptionBit3 = false;
    bool PartialUpdating = false, UseRemoteMd5Service = false, PartialFastMode = false;
    std::int32_t CopyOnlyCount = 0;
    bool HtmlParseAll = true;
    std::int32_t HtmlParseLimit = 1000;
    bool HtmlHeadRequests = true, HtmlPreciseData = true, HtmlAssumeLocalFilesExist = true,
         HtmlDownloadIndexPages = true, HtmlAvoidDynamic = true;
    bool HtmlPreferLocalCopy = false;
    std::uint8_t HtmlAboveBaseFolder = 0, HtmlOtherDomains = 0;
    bool SplitResourceForks = false, FollowJunctionPoints = false;
    bool DatabaseOnLeft = false, DatabaseOnRight = false;
    std::unique_ptr<QStringList> SelectionListA, SelectionListB;
    // One element per item of each selection list.
    std::vector<bool> SelectionSubfoldersA, SelectionSubfoldersB;
    std::vector<bool> SelectionObsoleteA, SelectionObsoleteB;
    QStringList SelectionFilesA, SelectionFilesB; // "|a|b|", empty: every file
    // Working texts of the current pass, set by the preparation.
    QString PassLeftPath, PassRightPath, FavoritesFolderPath;
    QString LeftShareFrom, LeftShareTo, RightShareFrom, RightShareTo;
    QString PreparedFileMasks, PreparedExcludeMasks, PreparedFolderMasks;
    QString ExecuteBefore, ExecuteAfter, IntermediateRightPath;
    bool RunAsOtherUser = false;
    QString RunAsUser, RunAsDomain, RunAsPassword;
    TNetworkConnection LeftNetworkConnection, RightNetworkConnection;
    std::uint8_t VolumeShadowing = 1;
    QString TargetDomain;
    QString ResourceForkPrefix = QStringLiteral("._");
    QString SelectionBaseOverride;
    QByteArray CustomListCommand;
    QByteArray Checkpoint;
    std::atomic<const char*> CheckpointLiteral{nullptr};
    mutable std::mutex checkpointMutex_;
    bool TemporaryExactMirror = false, TemporaryLeftToRightOff = false, TemporaryRightToLeftOff = false;

    // ---- State of the current run; never stored ----
    // When the run object was made (the run log names and headers and the
    // path macros use it), and when the current pass of the run started.
    TDateTime StartTime = 0;
    TDateTime PassStartTime = 0;
    // The run was cancelled by the user or by an abort.
    bool UserCancelled = false;
    // The user cancelled or skipped part of building the file list (or the
    // settings check failed); callers that run several profiles stop.
    bool BuildingInterrupted = false;
    // The after-run notification is due for this run.
    bool NotificationDue = false;
    // The run log: open for this run, abbreviated, and each line preceded by
    // the time of day and ": ".
    bool RunLogOn = false;
    bool RunLogAbbreviated = false;
    bool RunLogTimeStamps = false;

    // Why the last SaveToStorage failed (empty after a save that worked).
    QString LastStoreError;
};

namespace SyncProfileBaseClass {

// The stored path of an empty base path.
inline constexpr const char* NotSpecifiedPath = "not specified";
// The reference moment of the relative date filter's open end (2199-12-31).
inline constexpr TDateTime FarFutureDate = 109574.0;

// Program-wide values of the first-run exact-mirror question.
extern std::atomic<std::int32_t> ExactMirrorPromptDays;
QByteArray ExactMirrorDirections();
void ReadExactMirrorPromptSettings();

// Set by the application when it runs without windows ("/M", "/U", "/S"):
// FlushIniFile then shows no warning box.
extern std::atomic<bool> RunsWithoutWindows;

// URL credentials: "scheme://user:password<U+00FF>host/path".
void SplitUrlCredentials(const QString& Path, QByteArray& Credentials, QString& PathOut);
QString JoinUrlCredentials(const QString& Path, const QByteArray& Credentials);
QString StripUrlCredentials(const QString& Path);
QString BuildRemoteUrl(const QString& Url, const QString& User, const QString& Password);
// With Wrap, the credentials of a URL are stored scrambled between "{CRDB}"
// and "{CREN}".
QString WrapUrlCredentials(const QString& Path, bool Wrap);
QString UnwrapUrlCredentials(const QString& Path);

bool UsesEncryptionMethod(const tSyncProfileBase& Profile);
bool UsesEncryptionMethod3(const tSyncProfileBase& Profile);
// The FTP listing command of listing code Index; Run may be null.
QByteArray FtpListCommand(int Index, tSyncProfileBase* Run, bool& Recursive);

// Deletes the option record and every companion value of the profile Name
// (8-bit text) except "replaceleft_" and "replaceright_".
void DeleteStoredProfile(const QByteArray& Name);
// Every value a stored profile may have, as (section, key) pairs for the
// profile's key (ProfileKey): what another store needs to hold the profile
// as it is stored here.
QList<std::pair<QByteArray, QByteArray>> StoredProfileValueNames(const QByteArray& Key);
// Writes the settings INI file to disk when an INI file is the store.
// Never raises; false (with the reason in Why, when given) when the file
// could not be written.
bool FlushIniFile(QString* Why = nullptr);

// ---- Schedule ----

// 0 Monday .. 6 Sunday.
int WeekdayIndex(TDateTime T);

// The clock of the schedule and the logs: local wall time as a TDateTime.
// An empty clock restores the system's.
using TClock = std::function<TDateTime()>;
void SetClock(TClock Clock);
TDateTime CurrentTime();
// Random whole numbers 0 .. Bound - 1 for the random delay. An empty source
// restores the generator seeded at program start.
using TRandomSource = std::function<std::int32_t(std::int32_t Bound)>;
void SetRandomSource(TRandomSource Source);
std::int32_t RandomBelow(std::int32_t Bound);

// Switches of the process, set by the application at start-up: thread mode
// ("/T"), a worker process ("/P"), a worker that runs one named profile
// ("/RUNX=").
extern std::atomic<bool> ThreadMode;
extern std::atomic<bool> WorkerProcess;
extern std::atomic<bool> RunsOneNamedProfile;
// Set by a run thread from its start request before it runs the profile.
extern thread_local bool StartFlag;

// ---- Timer log and deletions log ----

// The message pump that the log waits call outside thread mode; none by
// default.
using TMessagePump = void (*)();
extern std::atomic<TMessagePump> MessagePump;
// The program version text of the deletions log's user tag; set at start-up,
// before OpenGlobalLogs.
void SetProgramVersion(const QByteArray& Version);
QByteArray ProgramVersion();
// Reads "TimerLogFile" and "DeletionsLogFile" (section "Main") and builds the
// user tag. Called once at start-up; calling it again re-reads the settings.
void OpenGlobalLogs();
// Forgets both logs (at program end).
void CloseGlobalLogs();
bool TimerLogOpen();
bool DeletionsLogOpen();
// "host,domain\user,vVersion," as the deletions log writes it.
QString UserTag();
// Appends Line (8-bit) to the timer log; a line that cannot be written
// within five attempts is dropped.
void AppendTimerLog(const QByteArray& Line);
// The pauses between append attempts (100 ms and 250 ms); tests shorten them.
void SetLogRetryPauses(int TimerMilliseconds, int DeletionsMilliseconds);

} // namespace SyncProfileBaseClass
