/*
 * Gives a non-blocking TCP socket calls that wait: connectTo, sendAll and receive try the system
 * call first and leave the waiting to waitReady when it cannot finish at once. The descriptor and
 * the abort flag are atomic because abort() may come from another thread, which leaves the error
 * value to the thread using the link. The flag is never cleared, so an aborted link stays
 * unusable, also for a new connectTo.
 */
#include "platform/TcpLink.h"

#include <QElapsedTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Waits are cut into slices so that abort() is seen even where shutdown()
// does not wake a poll (a connect in progress).
constexpr int kSliceMs = 100;

void ignoreSigPipe() {
    // TLS writes through its own write() calls, which cannot pass
    // MSG_NOSIGNAL; a vanished peer must give an error, not end the program.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// The resolver takes an IPv6 address without brackets: "[::1]" becomes "::1".
QByteArray hostBytes(const QString& Host) {
    QString h = Host;
    if (h.startsWith(u'[') && h.endsWith(u']')) h = h.mid(1, h.size() - 2);
    return h.toUtf8();
}

// Never negative, since poll() would take a negative time as no limit at all.
int remainingMs(const QElapsedTimer& Timer, int TimeoutMs) {
    const qint64 left = qint64(TimeoutMs) - Timer.elapsed();
    return left > 0 ? int(left) : 0;
}

} // namespace

TcpLink::~TcpLink() {
    close();
}

QString socketErrorText(int Errno) {
    if (Errno == ECONNABORTED) return QStringLiteral("Operation aborted");
    return QString::fromLocal8Bit(std::strerror(Errno));
}

QString TcpLink::errorText() const {
    return socketErrorText(error_);
}

bool TcpLink::connectTo(const QString& Host, std::uint16_t Port, const QString& BindAddress, int TimeoutMs) {
    ignoreSigPipe();
    close();
    error_ = 0;
    QElapsedTimer timer;
    // Started before the name lookup, so the time that takes is taken off the wait for the
    // connection.
    timer.start();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const QByteArray port = QByteArray::number(Port);
    const int rc = getaddrinfo(hostBytes(Host).constData(), port.constData(), &hints, &list);
    if (rc != 0) {
        // Only EAI_SYSTEM leaves its reason in errno; the resolver's other codes are not errno
        // values.
        error_ = rc == EAI_SYSTEM ? errno : EHOSTUNREACH;
        return false;
    }
    int lastErr = ECONNREFUSED;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (aborted_.load()) {
            lastErr = ECONNABORTED;
            break;
        }
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastErr = errno;
            continue;
        }
        // The local address is looked up in the family of the candidate, so an IPv4 BindAddress
        // skips the IPv6 candidates. Port "0" lets the system choose the local port.
        if (!BindAddress.isEmpty()) {
            addrinfo bh{};
            bh.ai_family = a->ai_family;
            bh.ai_socktype = SOCK_STREAM;
            bh.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
            addrinfo* bl = nullptr;
            if (getaddrinfo(hostBytes(BindAddress).constData(), "0", &bh, &bl) != 0 ||
                ::bind(fd, bl->ai_addr, bl->ai_addrlen) != 0) {
                // A null bl means the lookup itself failed; otherwise errno is from bind() and is
                // read before freeaddrinfo can change it.
                lastErr = bl ? errno : EADDRNOTAVAIL;
                if (bl) freeaddrinfo(bl);
                ::close(fd);
                continue;
            }
            freeaddrinfo(bl);
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Stored before connect(), because waitReady and abort() find the descriptor only through
        // fd_.
        fd_.store(fd);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            freeaddrinfo(list);
            return true;
        }
        if (errno != EINPROGRESS) {
            lastErr = errno;
            close();
            continue;
        }
        // A connection in progress reports its end, good or bad, as writable; SO_ERROR then tells
        // which.
        const int ready = waitReady(false, remainingMs(timer, TimeoutMs));
        int soErr = 0;
        socklen_t len = sizeof soErr;
        if (ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) == 0 && soErr == 0) {
            freeaddrinfo(list);
            return true;
        }
        lastErr = ready == 0 ? ETIMEDOUT : (aborted_.load() ? ECONNABORTED : (soErr ? soErr : error_));
        close();
        // The limit is shared by all addresses, so after a time-out nothing is left for the next
        // one. A refusal goes on to it.
        if (ready == 0 || aborted_.load()) break;
    }
    freeaddrinfo(list);
    error_ = lastErr;
    return false;
}

int TcpLink::waitReady(bool ForRead, int TimeoutMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (aborted_.load()) {
            error_ = ECONNABORTED;
            return -1;
        }
        const int fd = fd_.load();
        if (fd < 0) {
            error_ = ENOTCONN;
            return -1;
        }
        pollfd p{fd, short(ForRead ? POLLIN : POLLOUT), 0};
        const int left = remainingMs(timer, TimeoutMs);
        const int rc = ::poll(&p, 1, std::min(left, kSliceMs));
        if (rc < 0 && errno != EINTR) {
            error_ = errno;
            return -1;
        }
        // An error or hang-up also counts as ready; the caller's next call on the socket reports
        // it.
        if (rc > 0) {
            if (aborted_.load()) continue;
            return 1;
        }
        // Only an empty last slice is a time-out: 250 ms are waited as 100, 100 and 50. With a
        // limit of 0 the socket is still polled once.
        if (left <= kSliceMs && rc == 0) {
            error_ = ETIMEDOUT;
            return 0;
        }
    }
}

bool TcpLink::readableNow() {
    const int fd = fd_.load();
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

bool TcpLink::sendAll(const char* Data, std::int64_t Size, int TimeoutMs) {
    std::int64_t done = 0;
    while (done < Size) {
        if (aborted_.load()) {
            error_ = ECONNABORTED;
            return false;
        }
        const ssize_t n = ::send(fd_.load(), Data + done, size_t(Size - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The limit starts anew with each wait, so it bounds a stall and not the whole
            // transfer.
            if (waitReady(false, TimeoutMs) != 1) return false;
            continue;
        }
        error_ = n < 0 ? errno : EPIPE;
        return false;
    }
    return true;
}

std::int64_t TcpLink::receive(char* Data, std::int64_t MaxSize, int TimeoutMs) {
    for (;;) {
        if (aborted_.load()) {
            error_ = ECONNABORTED;
            return -1;
        }
        const ssize_t n = ::recv(fd_.load(), Data, size_t(MaxSize), 0);
        if (n > 0) return n;
        if (n == 0) {
            // shutdown() by abort() also reads as the end of the stream.
            if (aborted_.load()) {
                error_ = ECONNABORTED;
                return -1;
            }
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (waitReady(true, TimeoutMs) != 1) return -1;
            continue;
        }
        error_ = errno;
        return -1;
    }
}

void TcpLink::abort() {
    // Set before the shutdown, so that a wait woken by it already finds the flag.
    aborted_.store(true);
    std::lock_guard<std::mutex> lock(closing_);
    const int fd = fd_.load();
    // Shut down but not closed: the number stays taken until the owner calls close(), and cannot
    // come to mean another file meanwhile.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void TcpLink::close() {
    std::lock_guard<std::mutex> lock(closing_);
    // Leaving -1 behind makes a second close() harmless, such as the destructor's.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

} // namespace platform
