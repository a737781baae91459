/*
 * Adds time limits and interruption to TCP by making each descriptor non-blocking and leaving the
 * waits on it to pollFor, which watches a deadline and the interrupt flag. Connecting, sending and
 * receiving try the system call first and wait when it would block. The owner opens, uses and
 * closes a socket, while another thread may call interrupt(); fd_, interrupted_ and closing_ are
 * what the two share. Failures of these calls go through failWith or failFromErrno, which keep
 * code, text and errno for the calling thread. A listener needs listenOn before acceptOne can fill
 * a second socket.
 */
#include "platform/Sockets.h"

#include <fcntl.h>

#include "platform/ErrorCodes.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Kept for each thread, so one connection's failure does not overwrite another thread's. Success
// does not clear them: they mean something only right after a call that failed.
thread_local QString lastText;
thread_local int lastErrnoValue = 0;

void failWith(std::uint32_t Code, const QString& Text, int Errno) {
    setLastError(Code);
    lastText = Text;
    lastErrnoValue = Errno;
}

void failFromErrno(int Err) {
    setLastErrorFromErrno(Err);
    lastText = QString::fromLocal8Bit(std::strerror(Err));
    lastErrnoValue = Err;
}

// ECONNABORTED is the mark of an interrupt: connectTo looks for it to stop trying addresses, and
// socketErrorText has its own words for it.
void failInterrupted() {
    failWith(ERROR_OPERATION_ABORTED, QStringLiteral("interrupted"), ECONNABORTED);
}

void failClosed() {
    failWith(ERROR_INVALID_HANDLE, QStringLiteral("socket closed"), ENOTCONN);
}

// The signal's disposition belongs to the whole process, so it is set once, before the first
// descriptor is made. MSG_NOSIGNAL in sendAll covers that one call only, not writes that other
// code makes on the descriptor.
void ignoreBrokenPipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = SIG_IGN;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGPIPE, &sa, nullptr);
    });
}

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time as "wait for ever". Part milliseconds are cut
// off: 0.6 ms left counts as 0.
int remainingMs(Clock::time_point Deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits for Events in slices, so that an interrupt from another thread is
// seen even when the descriptor itself does not wake up (a connect in
// progress).
int pollFor(int Fd, short Events, int TimeoutMs, const std::atomic<bool>& Interrupted) {
    // A negative limit counts as 0. With 250 ms the polls last about 100, 100 and 50 ms, then one
    // with 0 ms follows before the time-out is reported, so even a limit of 0 looks at the
    // descriptor once.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
    for (;;) {
        if (Interrupted.load()) {
            failInterrupted();
            return -1;
        }
        const int left = remainingMs(deadline);
        pollfd p{Fd, Events, 0};
        const int r = ::poll(&p, 1, std::min(left, 100));
        if (r < 0) {
            if (errno == EINTR) continue;
            failFromErrno(errno);
            return -1;
        }
        // Errors and hang-ups also count as ready; the caller's next socket call brings out the
        // actual error. The flag is read again because the shutdown in interrupt() itself makes
        // the descriptor ready, and that must not pass for data.
        if (r > 0) {
            if (Interrupted.load()) continue;
            return 1;
        }
        if (left == 0) {
            failWith(ERROR_TIMEOUT, QStringLiteral("timed out"), ETIMEDOUT);
            return 0;
        }
    }
}

// Ports arrive in network byte order: the bytes 1F 90 become 8080. A family other than IPv4 and
// IPv6 leaves Host empty and Port 0.
SocketAddress fromSockaddr(const sockaddr_storage& Sa) {
    SocketAddress a;
    char text[INET6_ADDRSTRLEN] = {};
    if (Sa.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&Sa);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        a.Port = ntohs(in->sin_port);
    } else if (Sa.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&Sa);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        a.Port = ntohs(in6->sin6_port);
        a.IsV6 = true;
    }
    a.Host = QString::fromLatin1(text);
    return a;
}

// The resolver and inet_pton do not take the brackets of an IPv6 address: "[::1]" becomes "::1".
QByteArray bareHost(const QString& Host) {
    QString h = Host.trimmed();
    if (h.startsWith(u'[') && h.endsWith(u']')) h = h.mid(1, h.size() - 2);
    return h.toUtf8();
}

// Non-blocking, since a blocking call would escape the time limit and the interrupt flag;
// close-on-exec, so that programs started by this process do not inherit the connection.
int newSocket(int Family) {
    return ::socket(Family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Small writes leave at once instead of waiting for earlier data to be acknowledged. A failure
// here costs only speed and is ignored.
void setNoDelay(int Fd) {
    const int one = 1;
    ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Binds Fd to the numeric local Address in the given address family.
bool bindLocal(int Fd, int Family, const QString& Address) {
    addrinfo hints{};
    hints.ai_family = Family;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST rules out a name lookup. An address of the other family fails here, and
    // connectTo then goes on to its next candidate. Port "0" lets the system choose the local
    // port.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (::getaddrinfo(bareHost(Address).constData(), "0", &hints, &found) != 0) {
        failFromErrno(EADDRNOTAVAIL);
        return false;
    }
    const bool bound = ::bind(Fd, found->ai_addr, found->ai_addrlen) == 0;
    // Saved at once, as freeaddrinfo may change errno.
    const int err = errno;
    ::freeaddrinfo(found);
    if (!bound) failFromErrno(err);
    return bound;
}

} // namespace

TcpSocket::~TcpSocket() {
    close();
}

// Takes over the descriptor and the interrupt flag and leaves Other closed and not interrupted.
// Other's lock keeps an interrupt() on it from shutting down a descriptor that is just changing
// hands. The mutex itself stays with its object.
TcpSocket::TcpSocket(TcpSocket&& Other) noexcept {
    std::lock_guard<std::mutex> lock(Other.closing_);
    fd_.store(Other.fd_.exchange(-1));
    interrupted_.store(Other.interrupted_.exchange(false));
}

TcpSocket& TcpSocket::operator=(TcpSocket&& Other) noexcept {
    if (this != &Other) {
        // Gives back the descriptor held so far, which would otherwise leak. close() has released
        // this object's lock before Other's is taken, so two locks are never held together and
        // crossed moves cannot deadlock.
        close();
        std::lock_guard<std::mutex> lock(Other.closing_);
        fd_.store(Other.fd_.exchange(-1));
        interrupted_.store(Other.interrupted_.exchange(false));
    }
    return *this;
}

// Tries the resolved addresses in the resolver's order, with a new descriptor for each, as their
// families may differ. The interrupt flag is not cleared here, so an interrupted object fails
// again. When no address works, the error kept is that of the last attempt.
bool TcpSocket::connectTo(const QString& Host, std::uint16_t Port, int TimeoutMs,
                          const QString& BindAddress) {
    ignoreBrokenPipe();
    close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray name = bareHost(Host);
    const QByteArray service = QByteArray::number(Port);
    const int rc = ::getaddrinfo(name.constData(), service.constData(), &hints, &found);
    if (rc != 0) {
        // For EAI_SYSTEM the real cause is in errno; the resolver's other codes are not errno
        // values, so EHOSTUNREACH stands for them.
        const int err = rc == EAI_SYSTEM ? errno : EHOSTUNREACH;
        failWith(ERROR_BAD_NETPATH,
                 QString::fromLocal8Bit(gai_strerror(rc)) + QStringLiteral(": ") + QString::fromUtf8(name),
                 err);
        return false;
    }
    // One deadline for all addresses: with 3000 ms and a first address refused after 2000, the
    // next has about 1000 left.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
    bool connected = false;
    for (addrinfo* ai = found; ai && !connected; ai = ai->ai_next) {
        if (interrupted_.load()) {
            failInterrupted();
            break;
        }
        const int fd = newSocket(ai->ai_family);
        if (fd < 0) {
            failFromErrno(errno);
            continue;
        }
        if (!BindAddress.isEmpty() && !bindLocal(fd, ai->ai_family, BindAddress)) {
            ::close(fd);
            continue;
        }
        // Stored before connecting, so that interrupt() can reach the descriptor and close() gives
        // it back on each failure below.
        fd_.store(fd);
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            connected = true;
            break;
        }
        // EINPROGRESS is the normal answer of a non-blocking connect; other errors rule out this
        // address only.
        if (errno != EINPROGRESS) {
            failFromErrno(errno);
            close();
            continue;
        }
        if (pollFor(fd, POLLOUT, remainingMs(deadline), interrupted_) != 1) {
            close();
            // After a time-out the shared deadline is used up, and an interrupt is meant to end
            // the whole call, so further addresses are not tried.
            if (lastErrnoValue == ETIMEDOUT || lastErrnoValue == ECONNABORTED) break;
            continue;
        }
        // Becoming writable says only that the attempt is over. SO_ERROR tells how it went: 0 for
        // connected, otherwise an errno value such as ECONNREFUSED.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            failFromErrno(err);
            close();
            continue;
        }
        connected = true;
    }
    ::freeaddrinfo(found);
    if (connected) setNoDelay(fd_.load());
    return connected;
}

bool TcpSocket::listenOn(const QString& Address) {
    ignoreBrokenPipe();
    close();
    const QByteArray text = bareHost(Address);
    // Zeroed, so the port stays 0 and the system picks a free one; localAddress() then tells
    // which.
    sockaddr_storage sa{};
    socklen_t len = 0;
    int family = AF_INET;
    auto* in = reinterpret_cast<sockaddr_in*>(&sa);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&sa);
    if (inet_pton(AF_INET, text.constData(), &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        len = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, text.constData(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        family = AF_INET6;
        len = sizeof(sockaddr_in6);
    } else {
        failWith(ERROR_INVALID_PARAMETER, QStringLiteral("not a numeric address: ") + Address, EINVAL);
        return false;
    }
    const int fd = newSocket(family);
    if (fd < 0) {
        failFromErrno(errno);
        return false;
    }
    fd_.store(fd);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0 || ::listen(fd, 1) != 0) {
        failFromErrno(errno);
        close();
        return false;
    }
    return true;
}

bool TcpSocket::acceptOne(TcpSocket& Connection, int TimeoutMs) {
    const int fd = fd_.load();
    if (fd < 0) {
        failClosed();
        return false;
    }
    if (pollFor(fd, POLLIN, TimeoutMs, interrupted_) != 1) return false;
    // Accepted descriptors do not inherit the listener's flags on Linux, so both are asked for
    // again.
    const int c = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) {
        failFromErrno(errno);
        return false;
    }
    // Whatever Connection held is closed, and an earlier interrupt of it is forgotten, because the
    // object now stands for a new connection. A failed accept leaves Connection as it was.
    Connection.close();
    Connection.interrupted_.store(false);
    Connection.fd_.store(c);
    setNoDelay(c);
    return true;
}

// TimeoutMs limits each wait for room, not the whole transfer, so a slow peer that keeps reading
// may take longer in all. If 60 of 100 bytes fit, the next send starts at byte 60 with 40 to go.
// After a failure, part of the data may already be sent.
bool TcpSocket::sendAll(const char* Data, std::int64_t Size, int TimeoutMs) {
    std::int64_t done = 0;
    while (done < Size) {
        const int fd = fd_.load();
        if (interrupted_.load()) {
            failInterrupted();
            return false;
        }
        if (fd < 0) {
            failClosed();
            return false;
        }
        const ssize_t n = ::send(fd, Data + done, size_t(Size - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (pollFor(fd, POLLOUT, TimeoutMs, interrupted_) != 1) return false;
            continue;
        }
        failFromErrno(n < 0 ? errno : EPIPE);
        return false;
    }
    return true;
}

// MaxSize must be above 0: recv answers 0 for an empty buffer, which would read as the end of the
// stream. Data already waiting is returned without a poll, and a call may bring fewer bytes than
// asked for.
std::int64_t TcpSocket::receive(char* Data, std::int64_t MaxSize, int TimeoutMs) {
    for (;;) {
        const int fd = fd_.load();
        if (interrupted_.load()) {
            failInterrupted();
            return -1;
        }
        if (fd < 0) {
            failClosed();
            return -1;
        }
        const ssize_t n = ::recv(fd, Data, size_t(MaxSize), 0);
        if (n > 0) return n;
        if (n == 0) {
            // The shutdown of an interrupt also reads as the end.
            if (interrupted_.load()) {
                failInterrupted();
                return -1;
            }
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (pollFor(fd, POLLIN, TimeoutMs, interrupted_) != 1) return -1;
            continue;
        }
        failFromErrno(errno);
        return -1;
    }
}

int TcpSocket::waitReady(bool ForRead, int TimeoutMs) {
    const int fd = fd_.load();
    if (fd < 0) {
        failClosed();
        return -1;
    }
    return pollFor(fd, ForRead ? POLLIN : POLLOUT, TimeoutMs, interrupted_);
}

bool TcpSocket::readableNow() const {
    const int fd = fd_.load();
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A pending error counts as readable too; the next receive reports it.
    return ::poll(&p, 1, 0) > 0;
}

SocketAddress TcpSocket::localAddress() const {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    // A closed socket (-1) fails here and gives an empty address; the thread's last socket error
    // is left alone.
    if (::getsockname(fd_.load(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return {};
    return fromSockaddr(sa);
}

SocketAddress TcpSocket::peerAddress() const {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(fd_.load(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return {};
    return fromSockaddr(sa);
}

void TcpSocket::shutdownSending() {
    const int fd = fd_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_WR);
}

void TcpSocket::interrupt() {
    // The flag comes first: a thread woken by the shutdown must already find it set, or it would
    // take the wake-up for the end of the stream. The lock keeps close() from giving the
    // descriptor back in between, when its number could already belong to another file.
    interrupted_.store(true);
    std::lock_guard<std::mutex> lock(closing_);
    const int fd = fd_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void TcpSocket::close() {
    std::lock_guard<std::mutex> lock(closing_);
    // The exchange makes a second close() harmless: it finds -1 and does nothing.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

QString lastSocketErrorText() {
    return lastText;
}

int lastSocketErrno() {
    return lastErrnoValue;
}

QString socketErrorText(int Errno) {
    if (Errno == ECONNABORTED) return QStringLiteral("Operation aborted");
    return QString::fromLocal8Bit(std::strerror(Errno));
}

bool isNumericAddress(const QString& Text) {
    const QByteArray t = bareHost(Text);
    // The 16 bytes of an IPv6 address also have room for the 4 of an IPv4 one; only the verdict is
    // used.
    in6_addr buf{};
    return inet_pton(AF_INET, t.constData(), &buf) == 1 || inet_pton(AF_INET6, t.constData(), &buf) == 1;
}

bool shutdownSocket(int fd) {
    return fd >= 0 && ::shutdown(fd, SHUT_RDWR) == 0;
}

// Write access is write-only, never read and write: write, create and truncate together give
// O_WRONLY | O_CREAT | O_TRUNC.
int posixOpenFlags(bool write, bool create, bool truncate, bool exclusive) {
    int o = write ? O_WRONLY : O_RDONLY;
    if (create) o |= O_CREAT;
    if (truncate) o |= O_TRUNC;
    if (exclusive) o |= O_EXCL;
    return o;
}

} // namespace platform
