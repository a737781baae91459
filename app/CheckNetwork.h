#pragma once
// Waiting for the network: a profile that runs "when available" and finds
// a base folder unreachable when it is due is parked (next run 500000.0,
// "Warte auf Netzwerk") and handed to a waiter, whose thread tests both
// sides at the profile's repeat interval. When both answer it tells the
// scheduler's thread (a queued call: a blocking one would deadlock a
// scheduler that is stopping the waiter), which makes the row due five
// seconds later.
//
// A side is reachable when it is a URL, or when its "drive part" (the
// deepest mount point above it, from the mount table and fstab) is mounted
// and answers a stat within 5 s. The stat runs off the waiter's thread, so a
// hung network mount never blocks it.
#include "app/SchedulerRows.h"
#include "base/BaseTypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace CheckNetwork {

// The pause between tests when the repeat interval gives none (a repeat of
// whole hours).
inline constexpr int DefaultRetrySeconds = 60;
// How long a stat of a drive part may take before the side counts as not
// reachable.
inline constexpr int StatTimeoutMs = 5000;
// A ready row runs this long after the message.
inline constexpr double ReadyDelaySeconds = 5;
// A restarted scheduler tries waiting rows again this long after its start.
inline constexpr double RetryOnStartSeconds = 15;

// Whether a base folder can be reached now (see above). A path given by
// volume label ("LABEL:/rest") is resolved first; one that cannot be is not
// reachable. Abort ends a slow test early.
bool SideReachable(const QString& Path, const std::atomic<bool>* Abort = nullptr);

class TdmCheckNetwork : public QObject {
public:
    explicit TdmCheckNetwork(QObject* Parent = nullptr);
    // Ends the testing and waits for the thread (which never waits on a
    // mount).
    ~TdmCheckNetwork() override;

    // Stores the four values and clears NetworkReady. RetrySeconds 0 (or
    // less) becomes DefaultRetrySeconds.
    void Init(const QByteArray& ProfileName, const QString& LeftPath, const QString& RightPath, int RetrySeconds);
    // Starts the testing, or resumes it after the waiter reported ready.
    void StartChecking();
    // Asks the testing to end, without waiting for it: the waiter's
    // destruction waits (at most about a second). FreeWhenDone is kept for
    // the callers that stop all waiters first and free them afterwards.
    void StopChecking(bool FreeWhenDone);

    // Called in the waiter's own thread (the one that made it) when both
    // sides answer.
    std::function<void(TdmCheckNetwork* Waiter)> OnNetworkReady;

    QByteArray WaiterProfileName;
    QString WaiterLeftPath;
    QString WaiterRightPath;
    int RetrySeconds = DefaultRetrySeconds;
    std::atomic<bool> NetworkReady{false};
    // The thread's body has ended.
    std::atomic<bool> CheckFinished{false};
    // The thread exists and has not ended.
    bool Checking() const;

private:
    void Execute();
    void NotifyNetworkReady();

    std::thread thread_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::atomic<bool> terminate_{false};
    bool suspended_ = false;
    bool resume_ = false;
};

// The scheduler's network waiters: one per profile that waits for its
// paths, from its first wait until the scheduler stops.
class TNetworkWaiters {
public:
    explicit TNetworkWaiters(SchedulerRows::TProfileRows& Rows);
    ~TNetworkWaiters();

    // The waiter of that profile; a new one (initialised with the profile's
    // resolved base paths and its repeat interval in seconds) when it has
    // none.
    TdmCheckNetwork* GetNetworkWaiter(const QByteArray& Name, const QString& LeftPath, const QString& RightPath,
                                      int RetrySeconds);
    // A due profile that runs only when its paths are reachable: true when
    // its waiter reported ready (the report is used up); otherwise the
    // waiter tests and the row waits (WaitingForNetwork).
    bool ReadyToRun(const QByteArray& Name, int Row, const QString& LeftPath, const QString& RightPath,
                    int RetrySeconds);
    // Stops and frees every waiter (OnStopping tells first, when there are
    // any).
    void StopNetworkWaiters();
    // Every waiting row is tried again RetryOnStartSeconds after Now.
    void RetryNetworkWaits(TDateTime Now);
    // A waiter reported ready: the first row of its profile runs
    // ReadyDelaySeconds from now (OnRowReady follows); nothing without one.
    void NetworkReady(TdmCheckNetwork* Waiter);

    int Count() const { return int(waiters_.size()); }

    // The text shown while the waiters stop.
    static const QByteArray StoppingText;
    std::function<void(const QByteArray& Caption)> OnStopping;
    // A row was made due: the scheduler chooses its next row afresh and
    // sends the table to the service's clients.
    std::function<void(int Row)> OnRowReady;

private:
    SchedulerRows::TProfileRows& rows_;
    std::vector<std::unique_ptr<TdmCheckNetwork>> waiters_;
};

} // namespace CheckNetwork
