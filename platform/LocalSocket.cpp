/*
 * Connects to and serves Unix domain stream sockets named by a folder and a file name. Both sides
 * build a LocalSocketAddress, which has to outlive the bind or connect call because a long path is
 * reached through the descriptor it holds. The serving side checks the folder, takes the flock,
 * and only then clears and binds the socket file and gives the listening descriptor to
 * QLocalServer. Each new connection then arrives in incomingConnection, which checks the peer's
 * user before handing the descriptor on. Failures are reported through the last error.
 */
#include "platform/LocalSocket.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Locations.h"
#include "platform/StreamRelay.h"
#include "platform/TrustedPath.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {

// Trailing slashes are dropped so that one socket gets one spelling: "/run/x//" and "a" give
// "/run/x/a". The loop stops at one character, so the root folder stays "/".
QString localSocketPath(const QString& Folder, const QString& Name) {
    QString folder = Folder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QLatin1Char('/') + Name;
}

LocalSocketAddress::~LocalSocketAddress() {
    if (folderFd_ >= 0) ::close(folderFd_);
}

bool LocalSocketAddress::set(const QString& Folder, const QString& Name) {
    // A repeated call gives up the earlier folder descriptor, so an address taken from this object
    // before is no longer valid. Resetting to -1 keeps the destructor from closing the old number
    // again if this call fails.
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = -1;
    // Zeroing also supplies the final NUL: at most 107 of the 108 path bytes are copied below.
    address_ = sockaddr_un{};
    address_.sun_family = AF_UNIX;
    const QString path = localSocketPath(Folder, Name);
    QByteArray native = encodeFileName(path);
    if (native.size() > kMaxLocalSocketPathBytes) {
        // The descriptor is only a name for the folder (O_PATH): it grants
        // nothing the path would not, and no program we start inherits it.
        const int fd = ::open(encodeFileName(Folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            setLastErrorFromErrno();
            return false;
        }
        // Stored before the checks below, so the destructor closes it on failure too.
        folderFd_ = fd;
        // With descriptor 7 and the name "chat" this gives "/proc/self/fd/7/chat", 20 bytes
        // however long the folder's path is.
        native = "/proc/self/fd/" + QByteArray::number(fd) + '/' + encodeFileName(Name);
        struct stat st {};
        if (native.size() > kMaxLocalSocketPathBytes || ::stat("/proc/self/fd", &st) != 0) {
            setLastError(
                ERROR_FILENAME_EXCED_RANGE,
                QStringLiteral("Der lokale Socket %1 lässt sich nicht ansprechen: sein Pfad ist länger "
                               "als %2 Bytes, und der Name \"%3\" passt auch über /proc/self/fd nicht "
                               "hinein.")
                    .arg(path)
                    .arg(kMaxLocalSocketPathBytes)
                    .arg(Name));
            return false;
        }
    }
    std::memcpy(address_.sun_path, native.constData(), size_t(native.size()));
    return true;
}

int connectLocalSocket(const QString& Folder, const QString& Name, int TimeoutMs) {
    LocalSocketAddress address;
    if (!address.set(Folder, Name)) return -1;
    // Non-blocking, because a blocking connect would sleep on a full backlog and TimeoutMs could
    // not be kept.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        setLastErrorFromErrno();
        return -1;
    }
    // A full backlog answers EAGAIN at once; the server gets until the
    // deadline to take the connection.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (::connect(fd, address.address(), address.length()) == 0) break;
        const int err = errno;
        if (err == EINTR) continue;
        // A negative TimeoutMs waits without limit, 0 gives up at the first EAGAIN, and 20 allows
        // about four retries 5 ms apart. Other errors, such as a missing socket file, end the loop
        // at once.
        const bool waiting =
            err == EAGAIN && (TimeoutMs < 0 || std::chrono::steady_clock::now() - start <
                                                   std::chrono::milliseconds(TimeoutMs));
        if (waiting) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        ::close(fd);
        if (err == EAGAIN)
            setLastError(ERROR_TIMEOUT);
        else
            setLastErrorFromErrno(err);
        return -1;
    }
    // Callers get a blocking descriptor; O_NONBLOCK was needed only for the connect.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool preparePrivateSocketFolder(const QString& Folder) {
    if (!ensureDir(Folder, 0700)) return false;
    struct stat st {};
    if (::lstat(encodeFileName(Folder).constData(), &st) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    // Whoever may change the folder or one above it could replace the socket.
    if (!S_ISDIR(st.st_mode) || !checkTrustedPath(Folder).trusted) {
        setLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool peerCredentials(qintptr Socket, PeerCredentials& Peer) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(Socket), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        setLastErrorFromErrno();
        return false;
    }
    // Peer is written only on success, so after a failure it keeps what the caller put there.
    Peer.pid = cred.pid;
    Peer.uid = cred.uid;
    Peer.gid = cred.gid;
    return true;
}

void closeSocket(qintptr Socket) {
    if (Socket >= 0) ::close(int(Socket));
}

LocalListener::LocalListener(QObject* Parent) : QLocalServer(Parent) {}

LocalListener::~LocalListener() {
    shut();
}

bool LocalListener::open(const QString& Folder, const QString& Name) {
    shut();
    const QString path = localSocketPath(Folder, Name);
    if (!preparePrivateSocketFolder(Folder)) return false;
    LocalSocketAddress address;
    if (!address.set(Folder, Name)) return false;

    // The lock decides who serves the name. Not inherited by programs we
    // start: a child that outlived us would otherwise keep the name taken.
    const QByteArray lockPath = encodeFileName(path + QStringLiteral(".lock"));
    // The lock file is never unlinked: a process could then lock a new file of that name while
    // another still held the old one.
    const int lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) {
        setLastErrorFromErrno();
        return false;
    }
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close may change errno. EWOULDBLOCK also comes when another listener
        // in this same process holds the name.
        const int err = errno;
        ::close(lockFd);
        if (err == EWOULDBLOCK)
            setLastError(ERROR_ALREADY_EXISTS);
        else
            setLastErrorFromErrno(err);
        return false;
    }

    // Holding the lock, any socket file of that name is a dead server's.
    const QByteArray native = encodeFileName(path);
    struct stat st {};
    // The old file has to go because bind fails on an existing path.
    if (::lstat(native.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            ::close(lockFd);
            setLastError(ERROR_FILE_EXISTS);
            return false;
        }
        ::unlink(native.constData());
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setLastErrorFromErrno();
        ::close(lockFd);
        return false;
    }
    // The mode is set between bind and listen: until listen runs, connects are refused, so nobody
    // gets in under the wider mode.
    if (::bind(fd, address.address(), address.length()) != 0 ||
        ::chmod(native.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        setLastErrorFromErrno();
        ::close(fd);
        ::unlink(native.constData());
        ::close(lockFd);
        return false;
    }
    if (!QLocalServer::listen(qintptr(fd))) {
        ::close(fd);
        ::unlink(native.constData());
        ::close(lockFd);
        setLastError(ERROR_GEN_FAILURE);
        return false;
    }
    // Set only once everything has succeeded, so lockFd_ >= 0 means fully open; the failure paths
    // above close the local descriptor themselves.
    lockFd_ = lockFd;
    path_ = path;
    return true;
}

// The lock is released last: otherwise a new server could bind its socket first, and the unlink
// here would remove that one. A second call returns at once.
void LocalListener::shut() {
    if (lockFd_ < 0) return;
    close();
    // Still holding the lock: the file can only be ours.
    const QByteArray native = encodeFileName(path_);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(native.constData());
    ::close(lockFd_);
    lockFd_ = -1;
    path_.clear();
}

void LocalListener::incomingConnection(quintptr SocketDescriptor) {
    const int fd = int(SocketDescriptor);
    PeerCredentials peer;
    // With effective uid 1000, a peer with uid 1000 passes, uid 0 passes only with AllowRootPeers,
    // and 1001 is refused. If the credentials cannot be read, OnRefused gets a peer whose fields
    // are all -1.
    if (!peerCredentials(fd, peer) || (peer.uid != ::geteuid() && !(AllowRootPeers && peer.uid == 0))) {
        ::close(fd);
        if (OnRefused) OnRefused(peer);
        return;
    }
    // Returning true passes ownership of the descriptor to the handler; with no handler set, the
    // connection is closed.
    if (!OnAccepted || !OnAccepted(fd)) ::close(fd);
}

} // namespace platform
