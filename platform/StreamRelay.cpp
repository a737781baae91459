/*
 * Relays both directions in one thread, with one poll over the two sources and one shared buffer,
 * so a chunk is written out before the next is read.
 */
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
            // Hang-ups and errors count as ready too: the read then fetches what is left, and a
            // later one finds the end. Skipping them would make poll return at once, again and
            // again.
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
