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
#include "app/CheckNetwork.h"
#include "app/SchedulerRows.h"
#include "app/ServicePipeRecords.h"
#include "app/WorkerProcesses.h"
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
namespace SyncPipeClient {
class TdmSyncPipe;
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

// The table (Rows) is what the worker processes and the network waiters
// work on, through SchedulerRows::TProfileRows; every change shows in the
// grid as well.
class TdmScheduler : public QObject, public SchedulerRows::TProfileRows {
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
    // false hands it to its network waiter, and the row waits.
    virtual bool NetworkPathsReady(tProfile& Profile, std::int32_t Row);

    // ---- Control ----
    void StartScheduler();
    void StopScheduler(const QByteArray& Text);
    void StopForToday(TDateTime Day);
    void StopNetworkWaiters();
    // Every row waiting for the network gets Now + 15 s.
    void RetryNetworkWaits();
    // Service: the row of the record's RequestedProfile gets next run 0 and
    // the name is cleared, so the next refresh works it out afresh.
    void ClearServiceRequestedRun();

    // ---- Questions of the window while the scheduler may run ----
    // Decision::AskDecision (1 Yes, 0 No, -1 Cancel) and a warning, with
    // Timer1 stopped while they show and started again afterwards when it
    // ran before: no profile starts behind an open question.
    int AskWithTimerPaused(const QByteArray& Question, bool DefaultYes, bool WithCancel,
                           std::uint8_t Kind = 0, std::int32_t QuestionNo = 0, std::int32_t CountdownSecs = 0,
                           const QByteArray& Caption = {});
    void ShowMessageTimerPaused(const QByteArray& Text);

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
    std::int32_t FindRow(const QByteArray& Name) const override;
    // Cancels the profile that runs in this process (its cancel value);
    // false when none runs.
    bool StopRunningProfile();
    // Stops the profile of that row where it runs: a worker process, or the
    // service's scheduler.
    void StopProfile(std::int32_t Row);
    // The worker program, its INI file and the most workers at a time, from
    // the main form's settings ("SeparateProcesses").
    void ConfigureWorkers();

    // ---- The table, as the worker processes and network waiters see it ----
    int RowCount() const override;
    QByteArray Name(int Row) const override;
    TDateTime NextRun(int Row) const override;
    void SetNextRun(int Row, TDateTime When) override;
    QByteArray Status(int Row) const override;
    void SetStatus(int Row, const QByteArray& Text, TDateTime When) override;
    bool Running(int Row) const override;
    void SetRunning(int Row, bool Value) override;

    // ---- Reports to the main form ----
    void ReportActivityStep(const QByteArray& Text);
    void ReportMainActivity(const QByteArray& Text);
    void ReportActivityException(std::uintptr_t Address, const QByteArray& Text);

    // ---- Fields ----
    TProfileGrid* Grid = nullptr;
    TFSyncMainCommon* MainForm = nullptr;
    bool SchedulerActive = false;
    // Why this program may run no profile at all (the service's account
    // lacks the right to run as a service): the scheduler then never starts
    // and each attempt reports state 9 with this text.
    QByteArray StartRefusedText;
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
    // The interactive program's link to the service's scheduler (stops of
    // profiles that run there go through it); null elsewhere.
    SyncPipeClient::TdmSyncPipe* ServicePipe = nullptr;
    // What the worker processes need of the program (clock, channel,
    // service, reports); the scheduler's own unless a test puts another in
    // before Workers is made again.
    std::unique_ptr<WorkerProcesses::TWorkerHost> WorkerHost;
    // The worker processes (used while UseSeparateProcesses is on) and the
    // network waiters of this table.
    std::unique_ptr<WorkerProcesses::TWorkerProcesses> Workers;
    std::unique_ptr<CheckNetwork::TNetworkWaiters> NetworkWaiters;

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
