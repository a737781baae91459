/*
 * Tests from one background thread per waiting profile whether both base folders answer, and makes
 * the profile's row due once they do. ReadyToRun is the entry: it consumes a ready report, or
 * starts the waiter and parks the row. Execute loops on SideReachable and, on success, sets
 * NetworkReady, queues OnNetworkReady to the waiter's own thread and sleeps until StartChecking or
 * a stop wakes it. TNetworkWaiters::NetworkReady then moves the row's next run, so that a later
 * ReadyToRun finds the report. The mutex covers the values copied by the thread and the suspend
 * flags.
 */
#include "app/CheckNetwork.h"

#include "base/KrutilsPaths.h"
#include "platform/Volumes.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"

#include <QMetaObject>
#include <chrono>

namespace CheckNetwork {

bool SideReachable(const QString& Path, const std::atomic<bool>* Abort) {
    if (Krutils::IsRemoteURL(Path)) return true;
    QString path = Path;
    // "LABEL:/rest" has its colon at index 5 and is resolved; "C:/data" has it at index 1, is left
    // alone and fails the test for a leading slash below.
    if (!path.startsWith(QLatin1Char('/')) && path.indexOf(QLatin1Char(':')) >= 2) {
        try {
            SyncFileStuff::ResolveVolumeLabelPath(path);
        } catch (...) {
            // The volume is not there: the side waits like an absent share.
        }
    }
    if (!path.startsWith(QLatin1Char('/'))) return false;
    return platform::drivePartReachable(platform::drivePartOf(path), StatTimeoutMs, Abort);
}

// ---- TdmCheckNetwork ----

TdmCheckNetwork::TdmCheckNetwork(QObject* Parent) : QObject(Parent) {}

TdmCheckNetwork::~TdmCheckNetwork() {
    // Without this request a parked or testing thread would keep join waiting.
    StopChecking(false);
    if (thread_.joinable()) thread_.join();
}

void TdmCheckNetwork::Init(const QByteArray& ProfileName, const QString& LeftPath, const QString& RightPath,
                           int Retry) {
    std::lock_guard<std::mutex> g(lock_);
    WaiterProfileName = ProfileName;
    WaiterLeftPath = LeftPath;
    WaiterRightPath = RightPath;
    // Whole hours of repeat give 0: the tests would follow each other
    // without a pause.
    RetrySeconds = Retry > 0 ? Retry : DefaultRetrySeconds;
    NetworkReady = false;
}

bool TdmCheckNetwork::Checking() const {
    return thread_.joinable() && !CheckFinished;
}

void TdmCheckNetwork::StartChecking() {
    // A thread that was stopped is replaced by a new one.
    if (thread_.joinable() && CheckFinished) thread_.join();
    if (!thread_.joinable()) {
        // Both flags are set before the thread exists, so it cannot see an old stop request and
        // Checking() is true at once.
        terminate_ = false;
        CheckFinished = false;
        thread_ = std::thread([this] { Execute(); });
        return;
    }
    std::lock_guard<std::mutex> g(lock_);
    if (suspended_) {
        resume_ = true;
        wake_.notify_all();
    }
}

void TdmCheckNetwork::StopChecking(bool FreeWhenDone) {
    (void)FreeWhenDone;
    std::lock_guard<std::mutex> g(lock_);
    terminate_ = true;
    wake_.notify_all();
}

void TdmCheckNetwork::NotifyNetworkReady() {
    // Queued: the scheduler's thread may be busy stopping this very waiter.
    // A waiter freed before the call arrives takes the call with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (OnNetworkReady) OnNetworkReady(this);
        },
        Qt::QueuedConnection);
}

void TdmCheckNetwork::Execute() {
    CheckFinished = false;
    while (!terminate_) {
        QString left, right;
        int retry;
        {
            // Copied under the lock, which is then released: a test can take seconds, and
            // StopChecking needs the lock meanwhile.
            std::lock_guard<std::mutex> g(lock_);
            left = WaiterLeftPath;
            right = WaiterRightPath;
            retry = RetrySeconds;
        }
        const bool reachable = SideReachable(left, &terminate_) && SideReachable(right, &terminate_);
        std::unique_lock<std::mutex> g(lock_);
        // Checked under the lock that StopChecking takes, so a stop cannot slip in between this
        // check and the waits below and be missed.
        if (terminate_) break;
        if (reachable) {
            NetworkReady = true;
            // The call is only queued, so the handler does not run while this thread holds the
            // lock.
            NotifyNetworkReady();
            suspended_ = true;
            wake_.wait(g, [this] { return resume_ || terminate_.load(); });
            suspended_ = false;
            resume_ = false;
            continue;
        }
        wake_.wait_for(g, std::chrono::seconds(retry), [this] { return terminate_.load(); });
    }
    CheckFinished = true;
}

// ---- TNetworkWaiters ----

const QByteArray TNetworkWaiters::StoppingText = QByteArrayLiteral("Stopping Threads - (can take 1 minute)");

TNetworkWaiters::TNetworkWaiters(SchedulerRows::TProfileRows& Rows) : rows_(Rows) {}

TNetworkWaiters::~TNetworkWaiters() {
    StopNetworkWaiters();
}

TdmCheckNetwork* TNetworkWaiters::GetNetworkWaiter(const QByteArray& Name, const QString& LeftPath,
                                                   const QString& RightPath, int RetrySeconds) {
    for (const auto& w : waiters_)
        if (w->WaiterProfileName == Name) return w.get();
    auto w = std::make_unique<TdmCheckNetwork>();
    w->Init(Name, LeftPath, RightPath, RetrySeconds);
    w->OnNetworkReady = [this](TdmCheckNetwork* Waiter) { NetworkReady(Waiter); };
    waiters_.push_back(std::move(w));
    return waiters_.back().get();
}

bool TNetworkWaiters::ReadyToRun(const QByteArray& Name, int Row, const QString& LeftPath,
                                 const QString& RightPath, int RetrySeconds) {
    TdmCheckNetwork* w = GetNetworkWaiter(Name, LeftPath, RightPath, RetrySeconds);
    // The exchange uses a report once: the first call starts the tests and returns false, the call
    // after the report returns true, and the next one releases the parked thread for a new test.
    if (w->NetworkReady.exchange(false)) return true;
    w->StartChecking();
    if (Row >= 0 && Row < rows_.RowCount()) rows_.SetNextRun(Row, SchedulerRows::WaitingForNetwork);
    return false;
}

void TNetworkWaiters::StopNetworkWaiters() {
    if (waiters_.empty()) return;
    try {
        if (OnStopping) OnStopping(StoppingText);
    } catch (...) {
    }
    // All are told first, so that they end together.
    for (const auto& w : waiters_)
        w->StopChecking(true);
    // Each waiter's destructor joins its thread.
    waiters_.clear();
}

void TNetworkWaiters::RetryNetworkWaits(TDateTime Now) {
    for (int i = 0; i < rows_.RowCount(); ++i)
        if (rows_.NextRun(i) == SchedulerRows::WaitingForNetwork)
            rows_.SetNextRun(i, Now + RetryOnStartSeconds / 86400.0);
}

void TNetworkWaiters::NetworkReady(TdmCheckNetwork* Waiter) {
    if (!Waiter) return;
    const int row = rows_.FindRow(Waiter->WaiterProfileName);
    if (row < 0) return;
    // TDateTime counts days, so 5 seconds are added as 5 / 86400, about 0.000058.
    rows_.SetNextRun(row, SyncProfileBaseClass::CurrentTime() + ReadyDelaySeconds / 86400.0);
    if (OnRowReady) OnRowReady(row);
}

} // namespace CheckNetwork
