#pragma once
// Local sockets: what the programs' message channels stand on. A channel is
// a Unix domain socket <folder>/<name>; the process that serves it holds an
// exclusive lock on <folder>/<name>.lock for as long as it serves, so only
// one process can serve a name and only the lock holder ever removes a
// socket file (a stale one, left by a process that was killed, or its own at
// the end). Every connecting peer is checked by its credentials before a
// single byte it sent is read.
#include <QLocalServer>
#include <QString>
#include <cstdint>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>

namespace platform {

// The longest path a local socket may have, in bytes (the system's address
// holds 108 bytes with the final NUL).
inline constexpr int kMaxLocalSocketPathBytes = 107;

// <Folder>/<Name> as the path of a local socket (its files are reached by
// this path; bind and connect go through LocalSocketAddress).
QString localSocketPath(const QString& Folder, const QString& Name);

// The address bind and connect take for the socket <Folder>/<Name>. A path
// that does not fit a socket address (runtime folders below a deep
// TALLOWMERE_HOME or TMPDIR) is named through a descriptor of the folder
// held by this object, /proc/self/fd/N/<Name>, which the system resolves to
// that very folder: so a socket is reached whatever the folder's depth. Only
// a name that does not fit even so, or a system without /proc, fails: false
// with the last error ERROR_FILENAME_EXCED_RANGE and a text naming the path.
class LocalSocketAddress {
public:
    LocalSocketAddress() = default;
    ~LocalSocketAddress();
    LocalSocketAddress(const LocalSocketAddress&) = delete;
    LocalSocketAddress& operator=(const LocalSocketAddress&) = delete;

    bool set(const QString& Folder, const QString& Name);
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t length() const { return socklen_t(sizeof address_); }

private:
    sockaddr_un address_{};
    int folderFd_ = -1;
};

// Makes Folder (and its parents) for sockets that only this user may reach:
// missing folders are created with mode 0700. False, with the last error
// set, when it cannot be made, or (error 5) when it is no folder, is a
// symbolic link, or when it or a folder above it may be changed by another
// account (who could replace the socket file; checkTrustedPath).
bool preparePrivateSocketFolder(const QString& Folder);

// Who is at the other end of a connected local socket, as the system saw it
// when the connection was made.
// Unknown values stay -1.
struct PeerCredentials {
    std::int64_t pid = -1;
    std::uint32_t uid = std::uint32_t(-1);
    std::uint32_t gid = std::uint32_t(-1);
};
bool peerCredentials(qintptr Socket, PeerCredentials& Peer);

// Closes a socket descriptor that no object has adopted.
void closeSocket(qintptr Socket);

// The serving end of a channel. Accepted connections whose peer runs as the
// same user as this process (or root, when allowed) are handed to OnAccepted as descriptors (which
// a QLocalSocket adopts); any other peer is closed at once and reported to
// OnRefused. Lives in the thread that made it; needs that thread's event
// loop.
class LocalListener : public QLocalServer {
public:
    explicit LocalListener(QObject* Parent = nullptr);
    ~LocalListener() override;

    // Takes the lock of Name in Folder, removes a socket file a former holder
    // left, binds <Folder>/<Name>, restricts it to mode 0600 and listens.
    // False with the last error set: ERROR_ALREADY_EXISTS when another
    // process serves the name, ERROR_FILENAME_EXCED_RANGE for a path that is
    // too long, ERROR_FILE_EXISTS when something else than a socket has the
    // name, or the system's error.
    bool open(const QString& Folder, const QString& Name);
    // Stops listening, removes the socket file and gives up the lock. The
    // connections already accepted are not touched.
    void shut();
    bool isOpen() const { return lockFd_ >= 0; }
    // The path of the socket while open.
    QString socketPath() const { return path_; }

    // A connection of this user; false makes the listener close it.
    std::function<bool(qintptr Socket)> OnAccepted;
    // A peer of another user, already closed.
    std::function<void(const PeerCredentials& Peer)> OnRefused;
    // Peers running as root are let through as well (a service's channel,
    // which the administrator may command).
    bool AllowRootPeers = false;

protected:
    void incomingConnection(quintptr SocketDescriptor) override;

private:
    int lockFd_ = -1;
    QString path_;
};

} // namespace platform
