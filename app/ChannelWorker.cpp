/*
 * Keeps a worker process on the coordination channel while its profiles run. In thread mode a
 * single-shot timer drives Step, which starts at most one listed profile and then lets Tick clean
 * up finished runs and measure idle time; a true result ends the event loop and the exit code is
 * formed. The process-mode class only answers the channel's questions about the one running
 * profile. Both hand the channel a raw pointer to a host they own, so Begin needs a living object
 * and the destructors free the channel first.
 */
#include "app/ChannelWorker.h"

#include "app/CommandLineRuns.h"
#include "app/SyncMultiCom.h"
#include "app/TmxMainFormCommon.h"
#include "base/ErrMsgs.h"
#include "kit/Progress.h"

#include <QEventLoop>
#include <QTimer>

namespace ChannelWorker {

namespace {

constexpr auto StopTakingJobsAfter = std::chrono::seconds(5);
constexpr auto EndAfter = std::chrono::seconds(10);

} // namespace

TThreadModeWorker::TThreadModeWorker(TFSyncMainCommon& Main) : main_(Main) {
    SyncThread::SetMainForm(&main_);
    SyncThread::AcceptingJobs = true;
    host_ = std::make_unique<SyncThread::TThreadWorkerHost>([this] { return main_.MaxThreadsPerProcess; });
}

TThreadModeWorker::~TThreadModeWorker() {
    // The runs send their status through the channel's module: they end
    // before it goes.
    SyncThread::FreeRunThreads();
    // Must happen in the destructor body: host_, whose raw pointer the channel was given, is
    // destroyed only after it.
    SyncMultiCom::FreeMultiCom();
    SyncThread::SetMainForm(nullptr);
}

void TThreadModeWorker::Begin() {
    SyncMultiCom::CreateMultiCom(host_.get())->ConnectAsClient();
}

bool TThreadModeWorker::UpdateThreadsGrid() {
    SyncThread::CleanFinishedThreads();
    return SyncThread::ThreadRows().isEmpty();
}

bool TThreadModeWorker::Step(QStringList& RunList, bool StartedByUser, bool& AnyRunFailed,
                             TClock::time_point Now) {
    // After a quit request no further profile starts.
    if (!RunList.isEmpty() && !Progress::AbortAll.load()) {
        // The name leaves the list before the start is tried, so one that fails is counted as
        // failed and not tried again.
        const QByteArray name = RunList.takeFirst().toUtf8();
        bool started = false;
        try {
            started = SyncThread::StartProfileThread(name, StartedByUser);
        } catch (...) {
            started = false;
        }
        AnyRunFailed = AnyRunFailed || !started;
    }
    bool end = false;
    // An exception leaves end false, so the worker stays alive and the next tick tries again.
    try {
        end = Tick(Now);
    } catch (...) {
    }
    if (end) {
        // Profiles left after a quit request count as not run.
        AnyRunFailed = AnyRunFailed || !RunList.isEmpty();
        RunList.clear();
    }
    return end;
}

int TThreadModeWorker::ExitCode(bool AnyRunFailed) {
    return AnyRunFailed || SyncThread::AnyRunFailed.load() ? CommandLineRuns::FailedRunExitCode : 0;
}

bool TThreadModeWorker::Tick(TClock::time_point Now) {
    if (Progress::AbortAll.load()) {
        // A quit request stops the runs; the worker ends once they have.
        for (const SyncThread::TThreadRow& row : SyncThread::ThreadRows())
            SyncThread::CancelProfileThread(row.Profile.toUtf8());
        // No idle period applies here: the worker ends at the first tick that finds no run listed.
        SyncThread::AcceptingJobs = false;
        idle_ = UpdateThreadsGrid();
        return idle_;
    }
    idle_ = UpdateThreadsGrid();
    if (!idle_) {
        // A run seen during the idle period reopens the worker for jobs and makes the idle time
        // count from zero again.
        SyncThread::AcceptingJobs = true;
        hasIdleSince_ = false;
        return false;
    }
    if (!hasIdleSince_) {
        hasIdleSince_ = true;
        idleSince_ = Now;
        return false;
    }
    // With idleness first seen at 0 s, a tick at 6 s closes the worker to jobs but returns false,
    // and one at 11 s returns true. The gap lets a job accepted just before the closing still show
    // up as a run.
    const auto idleFor = Now - idleSince_;
    if (idleFor > StopTakingJobsAfter) SyncThread::AcceptingJobs = false;
    return idleFor > EndAfter;
}

class TProcessWorkerChannel::Host : public SyncMultiCom::TMultiComHost {
public:
    explicit Host(TFSyncMainCommon& Main) : main_(Main) {}
    QByteArray RunningProfile() override { return main_.RunningProfileName(); }
    void StopRunningProfile() override { main_.CancelRunningProfile(); }

private:
    TFSyncMainCommon& main_;
};

TProcessWorkerChannel::TProcessWorkerChannel(TFSyncMainCommon& Main) : host_(std::make_unique<Host>(Main)) {}

TProcessWorkerChannel::~TProcessWorkerChannel() {
    SyncMultiCom::FreeMultiCom();
}

void TProcessWorkerChannel::Begin() {
    SyncMultiCom::CreateMultiCom(host_.get())->ConnectAsClient();
}

int RunThreadMode(TFSyncMainCommon& Main) {
    TThreadModeWorker& worker = *Main.Threads;
    bool anyRunFailed = false;
    Main.ExpandRunList();
    if (Main.RunList.isEmpty()) {
        // "/RUNX=Name*" that names no stored profile: the caller asked for a
        // run and none took place.
        ErrMsgs::LogErrorLine("Profil nicht gefunden.");
        anyRunFailed = true;
    }
    QEventLoop loop;
    QTimer ticks;
    // Restarted only after Step returns, so a slow step delays the next tick instead of
    // overlapping it.
    ticks.setSingleShot(true);
    ticks.callOnTimeout([&] {
        if (worker.Step(Main.RunList, Main.InteractiveRuns, anyRunFailed))
            loop.quit();
        else
            ticks.start(TickInterval);
    });
    ticks.start(FirstTick);
    loop.exec();
    return TThreadModeWorker::ExitCode(anyRunFailed);
}

} // namespace ChannelWorker
