/*
 * Runs one thread, started by the first Arm, that sleeps until the shared deadline and shuts the
 * socket down when it has passed. Nested arms share one deadline, that of the latest Arm or Touch.
 */
#include "remote/sftp/SshWatchdog.h"

#include "platform/Sockets.h"

TSshWatchdog::~TSshWatchdog() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TSshWatchdog::Arm(int Fd, int TimeoutMs) {
    std::lock_guard<std::mutex> lock(m_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    ++depth_;
    fd_ = Fd;
    timeout_ = std::chrono::milliseconds(TimeoutMs > 0 ? TimeoutMs : 20000);
    deadline_ = std::chrono::steady_clock::now() + timeout_;
    cv_.notify_all();
}

void TSshWatchdog::Disarm() {
    std::lock_guard<std::mutex> lock(m_);
    if (depth_ > 0) --depth_;
}

void TSshWatchdog::Touch() {
    std::lock_guard<std::mutex> lock(m_);
    deadline_ = std::chrono::steady_clock::now() + timeout_;
}

void TSshWatchdog::run() {
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
        if (depth_ == 0) {
            cv_.wait(lock);
            continue;
        }
        const auto deadline = deadline_;
        // Touch moves the deadline without waking the thread, so the old time may pass first; the
        // comparison below then finds the later deadline and the loop waits again.
        if (cv_.wait_until(lock, deadline) != std::cv_status::timeout) continue;
        if (depth_ > 0 && !stop_ && std::chrono::steady_clock::now() >= deadline_) {
            fired_ = true;
            platform::shutdownSocket(fd_);
            // Disarmed by itself, so it fires once; the scopes still open then find depth 0 and
            // leave it there.
            depth_ = 0;
        }
    }
}
