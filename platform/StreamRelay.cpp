#include "platform/StreamRelay.h"

#include "platform/AccountProcess.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/LocalSocket.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

int connectLocalSocket(const QString& Folder, const QString& Name) {
    const QString path = localSocketPath(Folder, Name);
    if (path.isEmpty()) return -1;
    const QByteArray native = encodeFileName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::size_t(native.size()) >= sizeof address.sun_path) {
        setLastError(ERROR_FILENAME_EXCED_RANGE);
        return -1;
    }
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setLastErrorFromErrno();
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        setLastErrorFromErrno(err);
        return -1;
    }
    return fd;
}

void relayStreams(int In, int Out, int Socket) {
    ::signal(SIGPIPE, SIG_IGN);
    char buffer[64 * 1024];
    pollfd fds[2] = {{In, POLLIN, 0}, {Socket, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        bool ended = false;
        for (int i = 0; i < 2 && !ended; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // What one side sent before it ended has been passed on whole.
            if (got <= 0 || !writeAll(i == 0 ? Socket : Out, QByteArray::fromRawData(buffer, got))) ended = true;
        }
        if (ended) break;
    }
    ::shutdown(Socket, SHUT_RDWR);
}

} // namespace platform
