/*
 * Flushes a whole file system through a folder on it; a path that does not exist yet is cut back,
 * name by name, until a parent opens.
 */
#include "platform/FileSystemFlush.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool flushFileSystem(const QString& Path) {
    QByteArray p = encodeFileName(Path);
    int fd = -1;
    for (int depth = 0; depth < 256 && !p.isEmpty(); ++depth) {
        fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) break;
        const qsizetype cut = p.lastIndexOf('/');
        if (cut < 0 || p == "/") break;
        // "/a/b" becomes "/a", then "/", where the loop ends if that fails too.
        p = cut == 0 ? QByteArray("/") : p.left(cut);
    }
    if (fd < 0) {
        setLastErrorFromErrno();
        return false;
    }
    const bool ok = ::syncfs(fd) == 0;
    if (!ok) setLastErrorFromErrno();
    ::close(fd);
    return ok;
}

} // namespace platform
