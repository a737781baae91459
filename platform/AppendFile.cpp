#include "platform/AppendFile.h"

#include "platform/ErrorCodes.h"
#include "platform/Fs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int openAppendNoFollow(const QString& Folder, const QString& Name) {
    QByteArray folder, name;
    if (!encodePath(Folder, folder) || !encodePath(Name, name)) return -1;
    if (name.contains('/')) {
        setLastError(ERROR_INVALID_NAME);
        return -1;
    }
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        const int err = errno;
        struct stat st;
        // O_DIRECTORY|O_NOFOLLOW on a link reports ENOTDIR on some kernels.
        if (err == ENOTDIR && ::lstat(folder.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            setLastError(ERROR_CANT_RESOLVE_FILENAME);
        } else if (err == ENOTDIR) {
            setLastError(ERROR_DIRECTORY);
        } else {
            setLastErrorFromErrno(err); // ELOOP: a link, refused
        }
        return -1;
    }
    // O_NONBLOCK: a FIFO in place of the log must not block the run.
    const int fd =
        ::openat(dir, name.constData(),
                 O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    const int err = errno;
    ::close(dir);
    if (fd < 0) {
        setLastErrorFromErrno(err);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_APPEND);
    return fd;
}

bool appendData(int Fd, const QByteArray& Data) {
    return writeFull(Fd, Data.constData(), Data.size()) == Data.size();
}

} // namespace platform
