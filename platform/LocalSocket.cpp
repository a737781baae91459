#include "platform/LocalSocket.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Locations.h"
#include "platform/TrustedPath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

QString localSocketPath(const QString& Folder, const QString& Name) {
    QString folder = Folder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString path = folder + QLatin1Char('/') + Name;
    if (encodeFileName(path).size() > kMaxLocalSocketPathBytes) {
        setLastError(ERROR_FILENAME_EXCED_RANGE);
        return QString();
    }
    return path;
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
    if (path.isEmpty() || !preparePrivateSocketFolder(Folder)) return false;

    // The lock decides who serves the name. Not inherited by programs we
    // start: a child that outlived us would otherwise keep the name taken.
    const QByteArray lockPath = encodeFileName(path + QStringLiteral(".lock"));
    const int lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) {
        setLastErrorFromErrno();
        return false;
    }
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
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
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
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
    lockFd_ = lockFd;
    path_ = path;
    return true;
}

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
    if (!peerCredentials(fd, peer) || (peer.uid != ::geteuid() && !(AllowRootPeers && peer.uid == 0))) {
        ::close(fd);
        if (OnRefused) OnRefused(peer);
        return;
    }
    if (!OnAccepted || !OnAccepted(fd)) ::close(fd);
}

} // namespace platform
