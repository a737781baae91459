#include "platform/FolderNames.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool folderEntryNames(const QString& Folder, QStringList& Names) {
    Names.clear();
    const QByteArray p = encodeFileName(Folder);
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        setLastErrorFromErrno(err);
        if (err == ENOENT) setLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        setLastErrorFromErrno();
        ::close(fd);
        return false;
    }
    for (;;) {
        errno = 0;
        const struct dirent* e = ::readdir(dir);
        if (!e) break;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        Names.append(decodeFileName(QByteArray::fromRawData(e->d_name, qsizetype(std::strlen(e->d_name)))));
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) {
        setLastErrorFromErrno(err);
        return false;
    }
    return true;
}

} // namespace platform
