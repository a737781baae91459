#include "platform/AppendFile.h"

#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/UpdateLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Opens Name (relative to DirFd, or a whole path with AT_FDCWD). Errors of a
// whole path name a missing folder (3) apart from a missing file (2).
int openIn(int DirFd, const QByteArray& Name, const AppendOptions& O) {
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
    if (O.create) flags |= O_CREAT;
    if (!O.followLink) flags |= O_NOFOLLOW;
    // O_NONBLOCK: a FIFO in place of the log must not block the open.
    if (O.regularOnly) flags |= O_NONBLOCK;
    const int fd = ::openat(DirFd, Name.constData(), flags, 0600);
    if (fd < 0) {
        if (DirFd == AT_FDCWD)
            setLastErrorForPath(errno, Name);
        else
            setLastErrorFromErrno(errno); // ELOOP: a link, refused
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || (O.regularOnly && !S_ISREG(st.st_mode)) ||
        (O.ownerOnly && st.st_uid != ::geteuid())) {
        ::close(fd);
        setLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    if (O.regularOnly) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (O.ownerOnly && (st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
    if (O.truncate && ::ftruncate(fd, 0) != 0) {
        setLastErrorFromErrno();
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int openForAppend(const QString& Path, const AppendOptions& Options) {
    QByteArray path;
    if (!encodePath(Path, path)) return -1;
    return openIn(AT_FDCWD, path, Options);
}

int openForAppend(const QString& Folder, const QString& Name, const AppendOptions& Options) {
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
        } else if (err == ENOENT) {
            setLastError(ERROR_PATH_NOT_FOUND);
        } else {
            setLastErrorFromErrno(err); // ELOOP: a link, refused
        }
        return -1;
    }
    const int fd = openIn(dir, name, Options);
    ::close(dir);
    return fd;
}

bool appendData(int Fd, const QByteArray& Data) {
    return writeFull(Fd, Data.constData(), Data.size()) == Data.size();
}

bool appendLocked(int Fd, const QByteArray& Data, int WaitMs) {
    // The holders only append a line, so short pauses catch the moment one
    // lets go.
    if (!lockWithin(Fd, WaitMs, 5)) return false;
    appendData(Fd, Data);
    return true;
}

} // namespace platform
