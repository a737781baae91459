#pragma once
// TCP sockets for the network clients of the remote sides (the FTP control
// and data connections, the S3 transport). They are used like blocking
// sockets, but every wait has a time limit, and another thread can end all
// waits of a socket at once (interrupt).
//
// Failures answer false (or -1) and set the thread's last error
// (ERROR_TIMEOUT, ERROR_CONNECTION_REFUSED, ERROR_BAD_NETPATH, ...);
// lastSocketErrorText() gives the system's own words for it and
// lastSocketErrno() the errno value behind it, for callers that report
// such numbers.
//
// Writing to a socket whose peer has gone never raises SIGPIPE: the process
// ignores that signal once the first socket is made, so that TLS layered on
// a descriptor sees an error instead of ending the program.
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

struct SocketAddress {
    QString Host; // numeric: "127.0.0.1", "::1"
    std::uint16_t Port = 0;
    bool IsV6 = false;
};

class TcpSocket {
public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(TcpSocket&& Other) noexcept;
    TcpSocket& operator=(TcpSocket&& Other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    bool isOpen() const { return fd_.load() >= 0; }
    // The descriptor, for TLS layered on it (-1 when closed). It stays
    // non-blocking: use waitReady between attempts.
    int descriptor() const { return fd_.load(); }

    // Resolves Host (a name or a numeric address, "[...]" allowed around an
    // IPv6 address) and connects to the first of its addresses that accepts,
    // within TimeoutMs in all. BindAddress (numeric, may be empty) is the
    // local address to bind first.
    bool connectTo(const QString& Host, std::uint16_t Port, int TimeoutMs,
                   const QString& BindAddress = QString());
    // Listens on the numeric Address, on a port the system chooses.
    bool listenOn(const QString& Address);
    // Waits at most TimeoutMs for one connection and hands it to Connection.
    bool acceptOne(TcpSocket& Connection, int TimeoutMs);

    // Sends all Size bytes.
    bool sendAll(const char* Data, std::int64_t Size, int TimeoutMs);
    // Up to MaxSize bytes: the count; 0 when the peer ended the connection in
    // order; -1 on an error, a reset, an interrupt or when nothing came
    // within TimeoutMs.
    std::int64_t receive(char* Data, std::int64_t MaxSize, int TimeoutMs);
    // Waits until the socket can be read (or written): 1 ready, 0 time-out,
    // -1 error or interrupted.
    int waitReady(bool ForRead, int TimeoutMs);
    // Something (data or the end of the stream) can be read without waiting.
    bool readableNow() const;

    SocketAddress localAddress() const;
    SocketAddress peerAddress() const;

    // No more sending: the peer reads the end of the stream.
    void shutdownSending();
    // Ends every present and later wait on this socket at once, a connect
    // included; safe from another thread. It holds for the life of this
    // object (unless another socket is moved into it). The owner still
    // closes the socket.
    void interrupt();
    bool interrupted() const { return interrupted_.load(); }
    void close();

private:
    std::atomic<int> fd_{-1};
    std::atomic<bool> interrupted_{false};
    mutable std::mutex closing_; // interrupt() never reaches a descriptor close() gave back
};

// The system's words for the last failure of a socket call on this thread
// ("Connection refused", "Name or service not known", "timed out").
QString lastSocketErrorText();
// The errno value of that failure: ETIMEDOUT for a time limit, ECONNABORTED
// after an interrupt, EHOSTUNREACH for a host name that does not resolve.
int lastSocketErrno();
// The system's words for an errno value ("Operation aborted" for
// ECONNABORTED).
QString socketErrorText(int Errno);

// True when Text is a numeric IPv4 or IPv6 address (brackets allowed).
bool isNumericAddress(const QString& Text);

// Ends both directions of a connected socket without closing the
// descriptor, so that a thread blocked in it wakes up with an error while
// its owner still holds a valid descriptor. False when fd is no socket.
bool shutdownSocket(int fd);

// The open flags of the POSIX file interface, for protocols that carry them
// on the wire (SFTP's open request speaks them).
int posixOpenFlags(bool write, bool create, bool truncate, bool exclusive);

} // namespace platform
