#pragma once
// A program started as a worker by the scheduler or the profile overview
// ("/P", "/T" with a run list) joins the coordination channel as a plain
// client, so that the statuses and ends of its runs reach whoever started
// it: without them that one takes the worker for halted. Both programs
// start such workers of themselves (the interactive program where the
// service program is not beside it), so both use what is here.
//
// A thread-mode worker ("/T") runs the profiles of its run list and every
// job that arrives over the channel in run threads (app/SyncThread.h), up
// to "MaxThreadsPerProcess". It ticks: one second after it was started,
// then every 2.5 s. Without runs it stops taking jobs once it has been idle
// for more than 5 s and ends once it has been idle for more than 10 s.
#include "app/SyncThread.h"

#include <QByteArray>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>

class TFSyncMainCommon;

namespace ChannelWorker {

// Milliseconds from the start to the first tick, and between two ticks
// once the first has passed.
inline constexpr int FirstTick = 1000;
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
    // One tick of the worker process: the next name of RunList starts in a
    // run thread (one a tick; further jobs come over the channel), then the
    // worker's Tick. A name that does not start, and names left when the
    // worker ends, set AnyRunFailed. True when the process should end now.
    bool Step(QStringList& RunList, bool StartedByUser, bool& AnyRunFailed,
              TClock::time_point Now = TClock::now());
    // One tick after the run list's step: cleans the finished runs and
    // follows the idle time. True when the worker should end now. After a
    // quit request the runs are asked to stop and the worker ends as soon as
    // none is left.
    bool Tick(TClock::time_point Now = TClock::now());
    // No run is listed (the program may end).
    bool Idle() const { return idle_; }
    // The process's exit code once the worker has ended: 0, or the failed
    // run's when a name did not start or a run failed or was incomplete.
    static int ExitCode(bool AnyRunFailed);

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
// scheduler that started it, and a stop for its profile cancels the run.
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

// Runs Main's thread-mode worker (Main.Threads, made by CreateOptionDialogs)
// in a program without a window: its run list and the channel's jobs, tick
// by tick in an event loop of its own, until the worker ends. The exit code.
int RunThreadMode(TFSyncMainCommon& Main);

} // namespace ChannelWorker
