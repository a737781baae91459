#pragma once
// The main-form logic that both programs share, as far as it needs no
// window: start-up and clean-up, the command line, the choice and check of
// the settings store and the program settings. The windows derive from
// TFSyncMainCommon once they exist; a command-line run uses it as it is.
#include "app/HostPolicy.h"
#include "app/ProfilePagesAccess.h"
#include "app/SyncMainFormBase.h"
#include "platform/SystemMemory.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class tProfile;
class TTerminalProgress;
class TdmScheduler;
class TProfileGrid;
namespace ChannelWorker {
class TThreadModeWorker;
class TProcessWorkerChannel;
} // namespace ChannelWorker

namespace TmxMainFormCommon {

// The version in the run-log header, the FTP log and the deletions log.
inline constexpr const char* ProgramVersionText = "3.77";
inline constexpr const char* BuildNumberText = "720";

// The store must not be written (profiles cannot be edited).
extern std::atomic<bool> SettingsReadOnly;
// An INI file is the store.
extern std::atomic<bool> SettingsInIni;
// "/LOGFTP" made the protocol log.
extern std::atomic<bool> FtpLogOpen;
// The program setting "DiffTool".
QString DiffToolCommand();
// The options page sets it when the user changes it.
void SetDiffToolCommand(const QString& Command);

// Values of the command line are refused above this length: a value cut to
// it would name another file, folder or profile.
inline constexpr int MaxSwitchValueLength = 300;

// The switches of one command line as the parser reads them.
struct TCommandLine {
    bool AutoRun = false;
    bool SchedulerAfterRuns = false;
    bool MinimizeAtStart = false;
    QString IniFileName;
    QString LogFolderOverride, LogFileOverride;
    // Sorted without regard to case; a name already present is not added.
    QStringList RunList;
    bool RunListGiven = false;
    bool ShutdownAfterRuns = false;
    bool WorkerRun = false;
    bool UnattendedRuns = false;
    bool SilentRuns = false;
    bool PipeWorker = false;
    bool QuietSettingsCheck = false;
    bool InteractiveRuns = false;
    // Program-wide switches.
    bool ThreadMode = false;
    QString LeftPathOverride, RightPathOverride;
    bool LogSmartTracking = false, LogSecurity = false, LogTiming = false, LogFtp = false;
    bool LogListings = false, NoNameDecoding = false;
    // Why the command line is refused (empty when it is not).
    QString CommandLineError;
};

// Switches a program reads besides the shared table (the service program's
// own): which arguments they are, and how a refusal lists them.
struct TOwnSwitches {
    std::function<bool(const QString& Argument)> Accepts;
    QString Names;
};

// Reads the arguments after the program's path. Each is compared upper-cased
// (ASCII letters) against the switch table in its order; the first match
// decides; values keep their case. An argument that is neither a switch of
// the table nor one of Own refuses the command line (CommandLineError names
// it and the valid switches): a mistyped switch must not let a run go ahead
// that its user meant to change.
TCommandLine ParseArguments(const QStringList& Arguments, const TOwnSwitches& Own = {});

// Adds Name to a run list kept sorted without regard to case.
void AddToRunList(QStringList& List, const QString& Name);

// The memory limit of the file-list building for "MemSize" in bytes:
// at least 20 MB and at most the larger of half the available and a quarter
// of the total physical memory (when the system tells them).
std::int64_t MemoryLimitFor(std::int64_t MemSizeBytes, const platform::PhysicalMemory& Memory);

} // namespace TmxMainFormCommon

// The fields the command line sets are the form's own (TCommandLine).
class TFSyncMainCommon : public tSyncMainFormBase, public TmxMainFormCommon::TCommandLine {
public:
    TFSyncMainCommon();
    ~TFSyncMainCommon() override;

    // ---- Start-up and shutdown ----
    // The arguments after the program's path (ParseCommandLine reads them).
    QStringList Arguments;
    // The program's own switches besides the shared table (set before
    // InitCommon).
    TmxMainFormCommon::TOwnSwitches OwnSwitches;
    // Parses the command line, chooses and checks the settings store and
    // opens the global logs; StartRefused tells whether the start goes on.
    void InitCommon();
    // What the first showing of the window creates that a run needs: the
    // option dialogs (through the factory the windows install; none in the
    // service program), the shared progress window, and for a worker its
    // place on the coordination channel.
    void CreateOptionDialogs();
    // The option dialogs, once made.
    std::unique_ptr<TOptionDialogSet> OptionDialogs;
    // A worker of the scheduler or the overview (a run list with "/T" or
    // "/P"): its side of the coordination channel, which
    // CreateOptionDialogs joins. A thread-mode worker's run threads, or the
    // channel of a worker of one profile; null otherwise.
    std::unique_ptr<ChannelWorker::TThreadModeWorker> Threads;
    std::unique_ptr<ChannelWorker::TProcessWorkerChannel> ProcessChannel;
    // The profile editing pages, while they exist (they register
    // themselves); the profile's transfers go through them.
    TProfilePagesAccess* ProfilePages = nullptr;
    void FreeCommon();

    // ---- Command line ----
    void ParseCommandLine();
    void AddRunProfile(const QByteArray& Name);
    // Names ending in their only "*" become every stored profile whose name
    // begins with the part before it (with case); the list stays sorted.
    void ExpandRunList();

    // ---- Settings store ----
    void ChooseSettingsStore();
    void CheckIniFile();
    void WriteLastStartup();
    // The INI file that is the store (empty for the key store).
    QString SettingsFileName() const;

    // ---- Program settings ----
    void ReadProgramSettings();
    void SetBufSize(const QByteArray& Text);
    void SetMemSize(const QByteArray& Text);

    // ---- Profile lists ----
    void AddProfileToLists(const QByteArray& Name, const QByteArray& OptionRecord,
                           TProfileCallbackParams& Params) override;
    // Rebuilds the lists in one pass over the stored profiles. With FillGrid
    // the scheduler's grid and table are filled, next runs worked out (and
    // stored back when they changed), and the table goes to the clients of
    // the service channel. Selector trees and the overview come with the
    // window, which overrides this to rebuild them in the same pass.
    virtual void RefreshProfileList(const QByteArray& SelectName, bool FillGrid, bool KeepSchedulerTimes,
                                    TDateTime Now, bool FillOverview);
    // One profile's grid row and table element (with FillGrid).
    void AddProfileToGrid(const QByteArray& Name, const QByteArray& OptionRecord,
                          TProfileCallbackParams& Params);
    // Whether the grid lists only timed profiles (the service's is fixed on).
    bool OnlyScheduledProfiles = false;
    bool ListRefreshing = false;
    bool RiskyExactMirrorListed = false;
    bool SpecialWarningsListed = false;
    // The scheduler and its grid, when the program has them.
    TdmScheduler* Scheduler = nullptr;
    TProfileGrid* ProfileGrid = nullptr;

    // ---- The profile that runs now (the quit signals reach it) ----
    void SetRunningProfile(tProfile* Profile);
    // Asks the running profile, if any, to stop at its next safe point;
    // false when none runs.
    bool CancelRunningProfile();
    // The name of the profile that runs now; empty when none runs.
    QByteArray RunningProfileName();

    // The progress of runs on standard error (none in thread mode).
    TTerminalProgress* Terminal() const { return TerminalOutput.get(); }
    void SetTerminal(std::unique_ptr<TTerminalProgress> Output);

    // ---- The program's variant ----
    // How the profiles of this program's runs answer the engine (the
    // program-wide part is applied by HostPolicy::Apply).
    THostPolicy Policy;
    // The service program: the store comes from its own "Preferences" and
    // "PrefsPath" when they are set, is proved writable without questions
    // and never refuses the start for that; the program settings that only
    // the window uses are not read.
    bool ServiceProgram = false;
    QByteArray ServicePreferences, ServicePrefsPath;

    // ---- Fields of the start-up ----
    bool StartRefused = false;
    // Why the settings were refused, for callers whose boxes are silent;
    // empty when nothing was refused for them.
    QString StartRefusedText;
    std::int32_t RunListIndex = 0;
    bool ServiceProgramPresent = false;
    QList<QByteArray> ShutdownProfileNames;
    QList<QByteArray> ProfileNameList;
    bool AnyRemoteProfile = false;
    bool ServiceCommunicationStarted = false;

    // ---- Fields of the store choice ----
    // "0" key store, "1" one INI file, "2" the user's INI file, "C" the file
    // of "/INI=", or the path of an INI file.
    QByteArray StoreChoice;
    // The options page's radio group: 0 key store, 1 one INI file, 2 the
    // user's INI file, 3 another INI file.
    std::int32_t PrefsLocationIndex = 0;
    // The options page's label: the INI file in use and whether it is
    // read-only; empty for the key store.
    QString IniFileLocationText;

    // ---- Fields of the program settings ----
    std::int32_t BalloonLevel = 3;
    bool WizardMode = false;
    std::int32_t BufSizeKB = 1024;
    std::int64_t MemSizeBytes = 150 * 1048576LL;
    std::int32_t LoggingMode = 0;
    std::int32_t EmailOptions = 2;
    // Bits 0..7 of "EmailOptions": on, after scheduled runs, after manual
    // runs, attach the log, also when nothing was done, only on errors, when
    // a file was replaced, upon conflict.
    std::array<bool, 8> EmailOnFlags{};
    std::int32_t KeepMaxLogs = -1;
    std::int32_t SeparateProcesses = -1;
    std::int32_t MaxThreadsPerProcess = 20;
    std::int32_t ShutdownWaitSeconds = 300;
    QString LogFolder;
    QByteArray CurrentMultCollapsedList, CurrentMultChecks;

private:
    void openIniStore();
    bool refuseUntrustedSettings(const QString& File);
    bool switchedToUserFile_ = false;
    std::unique_ptr<TTerminalProgress> TerminalOutput;
    std::mutex RunningMutex;
    tProfile* RunningProfile = nullptr;
};
