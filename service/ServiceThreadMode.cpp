/*
 * Lets a worker process take part in the coordination channel, either with run threads or with a
 * single run of the main form. TThreadModeWorker joins in Begin() and then, tick by tick, switches
 * the shared SyncThread::AcceptingJobs by how long no run has been listed, until Tick() tells its
 * caller to end. TProcessWorkerChannel only passes the channel's questions and stops on to the
 * main form.
 */
#include "service/ServiceThreadMode.h"

#include "app/SyncMultiCom.h"
#include "app/TmxMainFormCommon.h"
#include "kit/Progress.h"

namespace ServiceThreadMode {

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
    // The channel's module was given a bare pointer to host_, so it is freed here, before the
    // members go.
    SyncMultiCom::FreeMultiCom();
    SyncThread::SetMainForm(nullptr);
}

void TThreadModeWorker::Begin() {
    SyncMultiCom::CreateMultiCom(host_.get())->ConnectAsClient();
}

bool TThreadModeWorker::UpdateThreadsGrid() {
    // Finished runs are cleaned first, or their rows would still make the worker look busy.
    SyncThread::CleanFinishedThreads();
    return SyncThread::ThreadRows().isEmpty();
}

bool TThreadModeWorker::Tick(TClock::time_point Now) {
    if (Progress::AbortAll.load()) {
        // A quit request stops the runs; the worker ends once they have.
        for (const SyncThread::TThreadRow& row : SyncThread::ThreadRows())
            SyncThread::CancelProfileThread(row.Profile.toUtf8());
        SyncThread::AcceptingJobs = false;
        idle_ = UpdateThreadsGrid();
        return idle_;
    }
    idle_ = UpdateThreadsGrid();
    if (!idle_) {
        SyncThread::AcceptingJobs = true;
        hasIdleSince_ = false;
        return false;
    }
    if (!hasIdleSince_) {
        hasIdleSince_ = true;
        idleSince_ = Now;
        return false;
    }
    // With idleness first seen at 0 s and ticks every 2.5 s, 5.0 is not yet more than 5, so jobs
    // stop at 7.5 s; likewise 10.0 goes on and 12.5 s ends the worker.
    const auto idleFor = Now - idleSince_;
    if (idleFor > StopTakingJobsAfter) SyncThread::AcceptingJobs = false;
    return idleFor > EndAfter;
}

class TProcessWorkerChannel::Host : public SyncMultiCom::TMultiComHost {
public:
    explicit Host(TFSyncMainCommon& Main) : main_(Main) {}
    QByteArray RunningProfile() override {
        return main_.RunningProfileName();
    }
    void StopRunningProfile() override { main_.CancelRunningProfile(); }

private:
    TFSyncMainCommon& main_;
};

TProcessWorkerChannel::TProcessWorkerChannel(TFSyncMainCommon& Main) : host_(std::make_unique<Host>(Main)) {}

TProcessWorkerChannel::~TProcessWorkerChannel() {
    // Freed before host_, to which the channel's module was given a bare pointer.
    SyncMultiCom::FreeMultiCom();
}

void TProcessWorkerChannel::Begin() {
    SyncMultiCom::CreateMultiCom(host_.get())->ConnectAsClient();
}

} // namespace ServiceThreadMode

