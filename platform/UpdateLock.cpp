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

UpdateLock::~UpdateLock() {
    release();
}

bool UpdateLock::acquire(const QString& path, int waitMs) {
    release();
    QByteArray native;
    if (!encodePath(path, native)) return false;
    const QByteArray name = companionName(native);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, waitMs));
    int pauseMs = 1;
    for (;;) {
        const int fd = openCompanion(name);
        if (fd < 0) return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before us may have removed the companion while we
            // waited: the lock only counts on the file that has the name.
            struct stat held {
            }, now{};
            if (::fstat(fd, &held) == 0 && ::lstat(name.constData(), &now) == 0 &&
                held.st_dev == now.st_dev && held.st_ino == now.st_ino) {
                fd_ = fd;
                lockName_ = name;
                path_ = path;
                return true;
            }
            ::close(fd);
            continue;
        }
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK && err != EINTR) {
            setLastError(errorFromErrno(err));
            return false;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            setLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
        std::this_thread::sleep_for(
            std::min(std::chrono::milliseconds(pauseMs),
                     std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                         std::chrono::milliseconds(1)));
        pauseMs = std::min(pauseMs * 2, 50);
    }
}

void UpdateLock::release() {
    if (fd_ < 0) return;
    // Removed while still locked, so that a waiter that opened it meanwhile
    // sees it is gone and makes a fresh one.
    ::unlink(lockName_.constData());
    ::close(fd_);
    fd_ = -1;
    lockName_.clear();
    path_.clear();
}

} // namespace platform
