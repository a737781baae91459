#pragma once
// A deadline for the waits inside libssh, which waits for ever for a server
// that stopped answering in the middle of a request. While armed, the
// watchdog's thread shuts the connection's socket down when no progress was
// reported within the timeout; the blocked call then fails, and the
// connection is given up.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class TSshWatchdog {
public:
    TSshWatchdog() = default;
    ~TSshWatchdog();
    TSshWatchdog(const TSshWatchdog&) = delete;
    TSshWatchdog& operator=(const TSshWatchdog&) = delete;

    // Arms (nested arms count) the deadline of TimeoutMs for the socket Fd.
    void Arm(int Fd, int TimeoutMs);
    void Disarm();
    // Progress: the deadline starts again.
    void Touch();
    // The socket was shut down since the last Reset.
    bool Fired() const { return fired_; }
    void Reset() { fired_ = false; }

    // Arm for the lifetime of a scope.
    class TScope {
    public:
        TScope(TSshWatchdog& W, int Fd, int TimeoutMs) : w_(W) { w_.Arm(Fd, TimeoutMs); }
        ~TScope() { w_.Disarm(); }
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        TSshWatchdog& w_;
    };

private:
    void run();

    std::mutex m_;
    std::condition_variable cv_;
    std::thread thread_;
    bool stop_ = false;
    int depth_ = 0;
    int fd_ = -1;
    std::chrono::milliseconds timeout_{0};
    std::chrono::steady_clock::time_point deadline_;
    std::atomic<bool> fired_{false};
};
