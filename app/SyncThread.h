#pragma once
// Run threads: a thread-mode worker ("/T") runs several profiles at once,
// each in a thread of its own. One module per run, all in one process-wide
// list under one lock. The main thread starts, cancels, inspects and cleans
// the runs; a run thread touches the list only at its very end, under the
// lock, when it notes its end and frees its profile, so that the main
// thread never sets the cancel value of a profile that is being freed.
//
// Modules stay in the list after their run until CleanFinishedThreads takes
// them out; a name counts as running only while its run has not ended.
#include "app/SyncMultiCom.h"
#include "base/BaseTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class tProfile;
class TFSyncMainCommon;

namespace SyncThread {

class TdmSyncThread;

// Guards the list of run threads and the end of every run.
extern std::mutex ThreadListLock;

// The main form whose program settings the profiles of run threads use;
// null: the profiles keep their defaults. Set before the first start.
void SetMainForm(TFSyncMainCommon* MainForm);

// A job goes to this process only while it is set (the service program's
// thread-mode worker clears it once it has been idle for a while).
extern std::atomic<bool> AcceptingJobs;

// Set once a run of a thread failed or was incomplete (the worker's exit
// code tells its caller).
extern std::atomic<bool> AnyRunFailed;

// How a run thread hands its profile to the engine: Execute with its first
// two arguments (the third, the preview, is always allowed); true when the
// run is complete. Raises what the run raises.
using TRunProfile = std::function<bool(tProfile& Profile, bool Unattended, bool Scheduled)>;
// Replaces the engine's run (tests); an empty function restores it.
void SetRunFunction(TRunProfile Run);

class TRunThread {
public:
    explicit TRunThread(TdmSyncThread* Owner);
    // Waits for the thread to end.
    ~TRunThread();
    TRunThread(const TRunThread&) = delete;
    TRunThread& operator=(const TRunThread&) = delete;

    // Stores the name, makes the profile for the main form and loads it from
    // the settings store; false (and no profile) when that fails.
    bool LoadProfile(const QByteArray& ProfileName);
    // Starts the thread: until then it is suspended.
    void Resume();
    bool Suspended() const { return !thread_.joinable(); }

    // The thread body: runs the profile, verifies it when the profile asks
    // for that, and whatever happens notes its end and frees the profile.
    void Execute();

    // The profile being run; freed (null) at the end of the run. Read and
    // freed only under ThreadListLock once the thread runs.
    std::unique_ptr<tProfile> RunProfile;
    // When the run ended; 0 while it runs (or never started).
    std::atomic<TDateTime> FinishedAt{0};
    // When the run began; 0 before. The profile's own start time belongs
    // to the run thread.
    std::atomic<TDateTime> StartedAt{0};
    QByteArray RunProfileName;
    bool StartedByUser = false;
    TdmSyncThread* OwnerModule;

private:
    std::thread thread_;
};

// One run: its module in the list.
class TdmSyncThread {
public:
    TdmSyncThread() = default;
    // Frees the run thread, which waits for it to end.
    ~TdmSyncThread();

    // Makes the run thread, loads the profile and starts it when that
    // succeeded; the module joins the list either way. The load's result.
    bool StartRunThread(const QByteArray& ProfileName, bool StartedByUser);

    std::unique_ptr<TRunThread> RunThread;
};

// Starts ProfileName in a thread of its own; false when that name runs
// already here or its profile cannot be loaded.
bool StartProfileThread(const QByteArray& ProfileName, bool StartedByUser);
// Asks the running profile of that name to stop; false when none of that
// name runs (finished runs are never asked).
bool CancelProfileThread(const QByteArray& ProfileName);
// A thread of this process runs the profile now.
bool IsProfileThreadRunning(const QByteArray& ProfileName);
// Modules in the list, finished ones included.
int RunThreadCount();
// Takes out the modules whose run ended more than 1 s ago while the list
// holds one module, or more than 3 s ago while it holds more.
void CleanFinishedThreads();
// Waits for every run thread and empties the list (the end of the program).
void FreeRunThreads();

// One row of the threads table, in list order: profile, started at,
// status, progress, control.
struct TThreadRow {
    QString Profile, StartedAt, Status, Progress, Control;
};
QList<TThreadRow> ThreadRows();

// The coordination channel's side of a thread-mode worker: it answers
// queries, stops and takes jobs with the run threads of this process.
class TThreadWorkerHost : public SyncMultiCom::TMultiComHost {
public:
    // MaxThreads: the most run threads this process takes.
    explicit TThreadWorkerHost(std::function<std::int32_t()> MaxThreads);
    std::int32_t MaxThreadsPerProcess() override;
    bool ThreadMode() override { return true; }
    bool RunThreadListExists() override { return true; }
    int RunThreadCount() override;
    bool IsProfileThreadRunning(const QByteArray& ProfileName) override;
    bool CancelProfileThread(const QByteArray& ProfileName) override;
    bool StartProfileThread(const QByteArray& ProfileName, bool StartedByUser) override;
    bool AcceptingJobs() override;

private:
    std::function<std::int32_t()> maxThreads_;
};

} // namespace SyncThread
