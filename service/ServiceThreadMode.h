#pragma once
// The service program's thread mode ("/T" with a run list): the profiles of
// the run list and every job that arrives over the coordination channel run
// in run threads (app/SyncThread.h). The main form ticks: one second after
// it was shown, then every 2.5 s. A worker without runs stops taking jobs
// once it has been idle for more than 5 s and ends once it has been idle
// for more than 10 s.
#include "app/SyncThread.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <memory>

class TFSyncMainCommon;

namespace ServiceThreadMode {

// Milliseconds between two ticks once the first has passed.
inline constexpr int TickInterval = 2500;

class TThreadModeWorker {
public:
    using TClock = std::chrono::steady_clock;

    // The run threads use Main's program settings; Main must outlive this.
    explicit TThreadModeWorker(TFSyncMainCommon& Main);
    // Waits for the runs that are left, then leaves the channel.
    ~TThreadModeWorker();

    // Joins the coordination channel as a plain client (a worker takes jobs
    // from whoever serves it).
    void Begin();
    // One tick after the run list's step: cleans the finished runs and
    // follows the idle time. True when the worker should end now. After a
    // quit request the runs are asked to stop and the worker ends as soon as
    // none is left.
    bool Tick(TClock::time_point Now = TClock::now());
    // No run is listed (the form may close).
    bool Idle() const { return idle_; }

    // A tick's look at the runs: cleans the finished ones and answers
    // whether none is left.
    static bool UpdateThreadsGrid();

private:
    TFSyncMainCommon& main_;
    std::unique_ptr<SyncThread::TThreadWorkerHost> host_;
    bool idle_ = false;
    bool hasIdleSince_ = false;
    TClock::time_point idleSince_;
};

// A worker process of one profile ("/P" without "/T"): it joins the
// coordination channel as a client, so that its run's status reaches the
// scheduler that started it (which otherwise takes it for halted), and a
// stop for its profile cancels the run.
class TProcessWorkerChannel {
public:
    explicit TProcessWorkerChannel(TFSyncMainCommon& Main);
    // Leaves the channel.
    ~TProcessWorkerChannel();
    void Begin();

private:
    class Host;
    std::unique_ptr<Host> host_;
};

} // namespace ServiceThreadMode
