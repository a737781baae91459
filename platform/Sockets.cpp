#include "platform/Sockets.h"

#include <sys/socket.h>

namespace platform {

bool shutdownSocket(int fd) {
    return fd >= 0 && ::shutdown(fd, SHUT_RDWR) == 0;
}

} // namespace platform
