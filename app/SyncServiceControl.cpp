#include "app/SyncServiceControl.h"

#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace SyncServiceControl {

std::atomic<std::uint32_t> LastServiceStartError{0};

namespace {

std::atomic<int> running{0};
std::mutex doneMutex;
std::condition_variable doneSignal;
TServiceBackEnd systemBackEnd;
std::atomic<TServiceBackEnd*> backEnd{nullptr};

TServiceBackEnd& currentBackEnd() {
    TServiceBackEnd* b = backEnd.load();
    return b ? *b : systemBackEnd;
}

// A place among the running threads, taken before the thread exists, so
// that requests made at the same moment cannot pass the limit together.
bool reserve() {
    int n = running.load();
    while (n < MaxControlThreads)
        if (running.compare_exchange_weak(n, n + 1)) return true;
    return false;
}

void release() {
    {
        std::lock_guard<std::mutex> lock(doneMutex);
        running.fetch_sub(1);
    }
    doneSignal.notify_all();
}

void launch(std::unique_ptr<TServiceControlThread> Request) {
    if (!reserve()) return;
    try {
        std::thread([r = std::move(Request)] {
            try {
                r->Execute();
            } catch (...) {
            }
            release();
        }).detach();
    } catch (...) {
        release();
    }
}

} // namespace

TServiceBackEnd& BackEnd() {
    return currentBackEnd();
}

bool TServiceBackEnd::Open(const QString& ServiceName) {
    if (platform::serviceInstalled(ServiceName)) return true;
    platform::setLastError(platform::ERROR_SERVICE_DOES_NOT_EXIST);
    return false;
}

bool TServiceBackEnd::Control(const QString& ServiceName, std::uint32_t Code) {
    switch (Code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: return platform::requestServiceStop(ServiceName);
    case SERVICE_CONTROL_PAUSE: return platform::pauseService(ServiceName);
    case SERVICE_CONTROL_CONTINUE: return platform::continueService(ServiceName);
    default: platform::setLastError(platform::ERROR_INVALID_PARAMETER); return false;
    }
}

bool TServiceBackEnd::Query(const QString& ServiceName, platform::ServiceState& State) {
    return platform::queryService(ServiceName, State);
}

bool TServiceBackEnd::Start(const QString& ServiceName) {
    return platform::startService(ServiceName);
}

void TServiceBackEnd::Sleep(int Milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

void SetBackEnd(TServiceBackEnd* BackEnd) {
    backEnd.store(BackEnd);
}

bool CanStartServiceThread() {
    return running.load() < MaxControlThreads;
}

int RunningThreads() {
    return running.load();
}

bool WaitForThreads(int TimeoutMs) {
    std::unique_lock<std::mutex> lock(doneMutex);
    return doneSignal.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [] { return running.load() == 0; });
}

void SendServiceControl(const QString& Machine, std::uint32_t ControlCode, const QString& ServiceName) {
    auto r = std::make_unique<TServiceControlThread>();
    r->Machine = Machine;
    r->ServiceName = ServiceName;
    r->ControlCode = ControlCode;
    launch(std::move(r));
}

void RestartService(const QString& Machine, const QString& ServiceName) {
    auto r = std::make_unique<TServiceControlThread>();
    r->Machine = Machine;
    r->ServiceName = ServiceName;
    r->ControlCode = SERVICE_CONTROL_STOP;
    r->Restart = true;
    launch(std::move(r));
}

void StartService(const QString& Machine, const QString& ServiceName) {
    auto r = std::make_unique<TServiceControlThread>();
    r->Machine = Machine;
    r->ServiceName = ServiceName;
    r->StartOnly = true;
    launch(std::move(r));
}

void TServiceControlThread::Execute() {
    LastServiceStartError = 0;
    TServiceBackEnd& b = currentBackEnd();
    const bool starts = StartOnly || Restart;
    // Only this computer's manager is reached.
    if (!platform::isLocalComputer(Machine)) {
        if (starts) LastServiceStartError = platform::ERROR_NOT_SUPPORTED;
        return;
    }
    if (!b.Open(ServiceName)) {
        if (starts) LastServiceStartError = platform::lastError();
        return;
    }
    if (!StartOnly && !b.Control(ServiceName, ControlCode)) return;
    if (!starts) return;
    platform::ServiceState state = platform::ServiceState::Running;
    for (int i = 0; i < StopPolls; ++i) {
        b.Sleep(PollMilliseconds);
        if (!b.Query(ServiceName, state)) state = platform::ServiceState::Stopped;
        if (state != platform::ServiceState::Running) break;
    }
    if (state == platform::ServiceState::Running) return;
    platform::setLastError(0);
    b.Start(ServiceName);
    LastServiceStartError = platform::lastError();
}

} // namespace SyncServiceControl
