#include "platform/PinnedPath.h"

#include "platform/ErrorCodes.h"
#include "platform/Fs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

PinnedPath::~PinnedPath() {
    close();
}

bool PinnedPath::open(const QString& Path) {
    close();
    QByteArray p;
    if (!encodePath(Path, p)) return false;
    const int fd = ::open(p.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setLastErrorForPath(errno, p);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        setLastErrorFromErrno(errno);
        ::close(fd);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        ::close(fd);
        setLastError(ERROR_CANT_RESOLVE_FILENAME);
        return false;
    }
    fd_ = fd;
    directory_ = S_ISDIR(st.st_mode);
    regular_ = S_ISREG(st.st_mode);
    mode_ = st.st_mode & 07777;
    return true;
}

void PinnedPath::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

QString PinnedPath::name() const {
    return fd_ < 0 ? QString() : QStringLiteral("/proc/self/fd/%1").arg(fd_);
}

bool PinnedPath::setTimes(FileTime64 LastAccess, FileTime64 LastWrite) {
    if (fd_ < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The /proc link of an O_PATH descriptor leads to the held object.
    return setFileTimes(name(), 0, LastAccess, LastWrite);
}

bool PinnedPath::setMode(std::uint32_t Mode) {
    if (fd_ < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const QByteArray p = name().toLatin1();
    if (::chmod(p.constData(), mode_t(Mode & 07777)) != 0) {
        setLastErrorFromErrno(errno);
        return false;
    }
    mode_ = Mode & 07777;
    return true;
}

} // namespace platform
