#include "platform/InstanceLock.h"

#include "platform/ErrorCodes.h"
#include "platform/Locations.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

TInstanceLock::~TInstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<TInstanceLock> TInstanceLock::Claim(const QString& Name) {
    const QString dir = runtimeDir();
    if (dir.isEmpty() || !ensureDir(dir)) return nullptr;
    const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + Name);
    // O_NOFOLLOW: a link planted in the folder must not make us create or
    // lock a file elsewhere.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        setLastErrorFromErrno();
        return nullptr;
    }
    // A flock belongs to the open file description: a second open in this
    // process is refused as a second process is.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        setLastErrorFromErrno();
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TInstanceLock>(new TInstanceLock(fd));
}

} // namespace platform
