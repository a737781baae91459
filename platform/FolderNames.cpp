/*
 * Lists the bare names in a folder, given by its path or by an open descriptor. Both ways empty
 * the caller's list, open a descriptor of their own and hand it to one reading loop, which closes
 * it. Names read before an error stay in the list.
 */
#include "platform/FolderNames.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// The names of the folder Fd reads (taken over: closed here).
bool namesOf(int fd, QStringList& Names) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        setLastErrorFromErrno();
        ::close(fd);
        return false;
    }
    for (;;) {
        // readdir returns null at the end and on an error alike; only errno, cleared before the
        // call, tells them apart.
        errno = 0;
        const struct dirent* e = ::readdir(dir);
        if (!e) break;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        Names.append(decodeFileName(QByteArray::fromRawData(e->d_name, qsizetype(std::strlen(e->d_name)))));
    }
    // Kept first, because closedir may change errno.
    const int err = errno;
    ::closedir(dir);
    if (err != 0) {
        setLastErrorFromErrno(err);
        return false;
    }
    return true;
}

bool openFailed() {
    const int err = errno;
    setLastErrorFromErrno(err);
    // A missing folder counts as a missing path, not as a missing file.
    if (err == ENOENT) setLastError(ERROR_PATH_NOT_FOUND);
    return false;
}

} // namespace

bool folderEntryNames(const QString& Folder, QStringList& Names) {
    Names.clear();
    const QByteArray p = encodeFileName(Folder);
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return openFailed();
    return namesOf(fd, Names);
}

bool folderEntryNamesFd(int Folder, QStringList& Names) {
    Names.clear();
    if (Folder < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // "." from the descriptor is the folder itself, opened for reading.
    const int fd = ::openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return openFailed();
    return namesOf(fd, Names);
}

} // namespace platform
