#pragma once
// The scheduler of both programs: once a second it looks through the table
// of scheduled profiles, takes the one whose next run comes first, and when
// that moment has come loads the profile from the settings store, runs it
// (here, or in a worker process through TWorkerProcesses), works out its
// next run and saves it. It starts and stops on request, stops for the rest
// of a day, and in the service program carries out the commands that arrive
// over the service channel (in its pass while it runs, from Timer2 while it
// is stopped).
//
// All of it runs in the main thread. Time comes from the profile model's
// clock (SyncProfileBaseClass::CurrentTime), so tests drive it with a fake
// clock and call the timer events themselves.
#include "app/ServicePipeRecords.h"
#include "base/BaseTypes.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class tProfile;
class TFSyncMainCommon;
class TProfileGrid;
namespace SyncMultiCom {
struct TMultiComMessage;
}

namespace SyncScheduler {

// The re-entrancy guard of the timer event, and the tick counter of its
// "waiting" report.
extern bool InTimer1Handler;
extern std::int32_t PassCounter;

// The text of a failure as the scheduler shows it: the message, " at ", the
// address as 8 hex digits (always 00000000 here) and " of type " + the
// exception's class.
QByteArray ExceptionClassName(const std::exception& E);

} // namespace SyncScheduler

// Where a profile start is handed to a worker process. The worker processes
// plug in here; without them (or with SeparateProcesses 0) every profile
// runs in this process.
class TWorkerProcesses {
public:
    virtual ~TWorkerProcesses() = default;
    // Starts a worker for the profile of row RowIndex (0-based); true when
    // it started. The worker saves the profile itself.
    virtual bool StartProfileProcess(const QByteArray& Name, tProfile& Profile, int RowIndex) = 0;
    // The watch of the running workers, once per pass.
    virtual void WatchChildProcesses() = 0;
    // Workers that run now.
    virtual int ChildCount() const = 0;
    // The scheduler starts: the coordination channel is joined or served
    // and the workers are asked who runs what.
    virtual void SchedulerStarting() {}
    // A status message of a profile in a worker, for the child table.
    virtual void LearnFromStatus(const SyncMultiCom::TMultiComMessage& Message) { (void)Message; }
};

class TdmScheduler : public QObject {
public:
    explicit TdmScheduler(QObject* Parent = nullptr);
    ~TdmScheduler() override;

    // ---- Virtual operations ----
    // A state of the scheduler (0 stopped, 1 stopping, 2 started, 3 running,
    // 4 stopped by a command, 9 error; the rest is the channel's).
    virtual void NotifySchedulerState(bool Local, std::uint8_t State, const QByteArray& ProfileName,
                                      const QByteArray& StatusText) = 0;
    // A run in this process begins (true) or ends.
    virtual void NotifySchedulerSensitiveState(bool ProfileRunning) = 0;
    // A status message of a profile that runs in a worker (coordination
    // channel).
    virtual void NotifyParallelProgress(const SyncMultiCom::TMultiComMessage& Message) = 0;
    // The next profile is less than a minute away.
    virtual void NotifyProfileDue(std::int32_t SecondsLeft, const QByteArray& Name);
    // The third argument of Execute for scheduled runs here.
    virtual bool GetRunOption();
    // A new, empty profile of the main form.
    virtual std::unique_ptr<tProfile> CreateNewProfile() = 0;
    // Re-reads all stored profiles into the grid and Rows.
    virtual void UpdateProfileList(TDateTime Time) = 0;
    // A profile that runs only when its paths are reachable may run now;
    // false starts waiting for them. Without network waiters it may.
    virtual bool NetworkPathsReady(tProfile& Profile);

    // ---- Control ----
    void StartScheduler();
    void StopScheduler(const QByteArray& Text);
    void StopForToday(TDateTime Day);
    // The network waiters (none in this build).
    void StopNetworkWaiters();
    // Every row waiting for the network gets Now + 15 s.
    void RetryNetworkWaits();
    // Service: the row of the record's RequestedProfile gets next run 0 and
    // the name is cleared, so the next refresh works it out afresh.
    void ClearServiceRequestedRun();

    // ---- Timer events ----
    void Timer1Timer();
    void Timer2Timer();
    void RunSchedulerStep();

    // ---- Profiles ----
    // A new profile named Name with its stored values; raises when it is
    // not stored or cannot be read.
    std::unique_ptr<tProfile> LoadProfile(const QByteArray& Name);
    bool RunProfileInProcess(tProfile& Profile);
    // First row whose name equals Name exactly; -1 when none.
    std::int32_t FindRow(const QByteArray& Name) const;
    // Cancels the profile that runs in this process (its cancel value);
    // false when none runs.
    bool StopRunningProfile();

    // ---- Reports to the main form ----
    void ReportActivityStep(const QByteArray& Text);
    void ReportMainActivity(const QByteArray& Text);
    void ReportActivityException(std::uintptr_t Address, const QByteArray& Text);

    // ---- Fields ----
    TProfileGrid* Grid = nullptr;
    TFSyncMainCommon* MainForm = nullptr;
    bool SchedulerActive = false;
    ServicePipeRecords::tSchedProfilesArray Rows;
    bool UseSeparateProcesses = false;
    std::int32_t MaxProcesses = 0;
    std::atomic<bool> InTimerPass{false};
    bool RowChosen = false;
    TDateTime EarliestRun = 0;
    std::int32_t ChosenRow = 0;
    TDateTime StopForTodayDay = 0;
    TDateTime StopForTodayRequest = 0;
    bool StopRequested = false;
    tProfile* RunningProfile = nullptr;
    bool ServiceHosted = false;
    // The worker processes; null: every run here.
    TWorkerProcesses* Workers = nullptr;

    QTimer Timer1, Timer2;

    // How a run here reaches the engine: Execute with its three arguments.
    // The engine's run seam unless a test puts another in.
    using TRunFunction = std::function<bool(tProfile& Profile, bool Unattended, bool Scheduled, bool Option)>;
    TRunFunction RunFunction;
    // The question after a run that was aborted; AskQuestion (default No,
    // 30-second countdown) unless replaced.
    std::function<bool()> AskStopTimer;
    // Called when the service's quit command (4) arrives.
    std::function<void()> OnQuit;

private:
    bool handleServiceCommandInPass();
    bool chooseRow();
    void handleDueRow();
    void rescheduleAfterRun(tProfile& Profile, std::int32_t Row, TDateTime DueTime, bool Postponed,
                            bool Saved, bool Succeeded);
    void reportFailure(const std::exception* E, const QByteArray& Message);
    void timerLog(const QByteArray& Text);
    void setNextRunCell(std::int32_t Row, TDateTime When);
    // The reference moment of the pass.
    TDateTime Reference = 0;
    ServicePipeRecords::TSyncCommunicationRecord* serviceRecord() const;
};
