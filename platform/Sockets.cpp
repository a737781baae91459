#include "platform/Sockets.h"

#include <fcntl.h>

#include <sys/socket.h>

namespace platform {

bool shutdownSocket(int fd) {
    return fd >= 0 && ::shutdown(fd, SHUT_RDWR) == 0;
}

int posixOpenFlags(bool write, bool create, bool truncate, bool exclusive) {
    int o = write ? O_WRONLY : O_RDONLY;
    if (create) o |= O_CREAT;
    if (truncate) o |= O_TRUNC;
    if (exclusive) o |= O_EXCL;
    return o;
}

} // namespace platform
