#include "platform/PrivateLogFile.h"

#include "platform/ErrorCodes.h"
#include "platform/Fs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int openPrivateLogFile(const QString& path, bool truncate) {
    QByteArray p;
    if (!encodePath(path, p)) return -1;
    // O_NOFOLLOW: a link planted in the state folder must not redirect the
    // log (and the secrets it is kept clean of) elsewhere. O_NONBLOCK keeps a
    // planted FIFO from blocking the open.
    const int fd =
        ::open(p.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        setLastErrorForPath(errno == ELOOP ? EACCES : errno, p);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        setLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if ((st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
    if (truncate && ::ftruncate(fd, 0) != 0) {
        setLastErrorFromErrno();
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace platform
