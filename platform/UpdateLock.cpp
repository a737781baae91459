#include "platform/UpdateLock.h"

#include "platform/ErrorCodes.h"
#include "platform/Fs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

QByteArray companionName(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return path.left(slash + 1) + '.' + path.mid(slash + 1) + ".lock";
}

// Opens (creating it when missing) the companion without following a link
// and without blocking on a FIFO; -1 with the last error set.
int openCompanion(const QByteArray& name) {
    const int fd =
        ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        // A link at the name: nothing of ours.
        setLastError(errno == ELOOP ? ERROR_ACCESS_DENIED : errorFromErrno(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return fd;
}

} // namespace

bool retryWhileBusy(int WaitMs, int MaxPauseMs, const std::function<TryResult()>& Attempt) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, WaitMs));
    const std::chrono::microseconds maxPause = std::chrono::milliseconds(std::max(1, MaxPauseMs));
    std::chrono::microseconds pause(200);
    for (;;) {
        switch (Attempt()) {
        case TryResult::Done:
            return true;
        case TryResult::Failed:
            return false;
        case TryResult::Again:
            continue;
        case TryResult::Busy:
            break;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            setLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
        std::this_thread::sleep_for(
            std::min(pause, std::chrono::duration_cast<std::chrono::microseconds>(deadline - now) +
                                std::chrono::microseconds(1)));
        pause = std::min(pause * 2, maxPause);
    }
}

bool lockWithin(int Fd, int WaitMs, int MaxPauseMs) {
    return retryWhileBusy(WaitMs, MaxPauseMs, [Fd] {
        if (::flock(Fd, LOCK_EX | LOCK_NB) == 0) return TryResult::Done;
        if (errno == EWOULDBLOCK || errno == EINTR) return TryResult::Busy;
        setLastErrorFromErrno(errno);
        return TryResult::Failed;
    });
}

UpdateLock::~UpdateLock() {
    release();
}

bool UpdateLock::acquire(const QString& path, int waitMs, Companion companion) {
    release();
    QByteArray native;
    if (!encodePath(path, native)) return false;
    const QByteArray name = companionName(native);
    return retryWhileBusy(waitMs, 50, [&] {
        const int fd = openCompanion(name);
        if (fd < 0) return TryResult::Failed;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before us may have removed the companion while we
            // waited: the lock only counts on the file that has the name.
            struct stat held {
            }, now{};
            if (::fstat(fd, &held) == 0 && ::lstat(name.constData(), &now) == 0 &&
                held.st_dev == now.st_dev && held.st_ino == now.st_ino) {
                fd_ = fd;
                keep_ = companion == Companion::Keep;
                lockName_ = name;
                path_ = path;
                return TryResult::Done;
            }
            ::close(fd);
            return TryResult::Again;
        }
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK && err != EINTR) {
            setLastError(errorFromErrno(err));
            return TryResult::Failed;
        }
        return TryResult::Busy;
    });
}

void UpdateLock::release() {
    if (fd_ < 0) return;
    // Removed while still locked, so that a waiter that opened it meanwhile
    // sees it is gone and makes a fresh one. A kept one simply passes to the
    // next holder with the flock.
    if (!keep_) ::unlink(lockName_.constData());
    ::close(fd_);
    fd_ = -1;
    lockName_.clear();
    path_.clear();
}

} // namespace platform
