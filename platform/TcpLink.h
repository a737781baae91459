#pragma once
// One TCP connection for the HTTP transport of the S3 side: connect with a
// time limit, send, receive with a time limit, and an abort that another
// thread may call at any time (every pending and later call then fails).
//
// The descriptor stays non-blocking, so that TLS layered on it can wait for
// the direction it needs (waitReady) within the same limits.
//
// Failures answer false (or -1) and keep an errno value in error(), with
// ETIMEDOUT for a time limit and ECONNABORTED after abort(). Writing to a
// connection whose peer has gone never raises SIGPIPE.
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

class TcpLink {
public:
    TcpLink() = default;
    ~TcpLink();
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    bool isOpen() const { return fd_.load() >= 0; }
    int descriptor() const { return fd_.load(); }

    // Resolves Host (a name, or a numeric address, "[...]" allowed around
    // IPv6) and connects to the first of its addresses that accepts, within
    // TimeoutMs in all. BindAddress (numeric, may be empty) is the local
    // address to bind first.
    bool connectTo(const QString& Host, std::uint16_t Port, const QString& BindAddress, int TimeoutMs);

    // Sends all Size bytes.
    bool sendAll(const char* Data, std::int64_t Size, int TimeoutMs);
    // Up to MaxSize bytes: the count; 0 when the peer ended the connection in
    // order; -1 on an error, a reset or when nothing came within TimeoutMs.
    std::int64_t receive(char* Data, std::int64_t MaxSize, int TimeoutMs);
    // 1 ready, 0 time-out, -1 error or aborted.
    int waitReady(bool ForRead, int TimeoutMs);
    // Something (data or the end of the stream) can be read without waiting.
    bool readableNow();

    // Ends every present and later wait at once; safe from another thread.
    // The owner still closes the link.
    void abort();
    bool aborted() const { return aborted_.load(); }
    void close();

    int error() const { return error_; }
    void setError(int Errno) { error_ = Errno; }
    // The system's words for error() ("Connection refused", ...).
    QString errorText() const;

private:
    std::atomic<int> fd_{-1};
    std::atomic<bool> aborted_{false};
    std::mutex closing_; // abort() never reaches a descriptor close() gave back
    int error_ = 0;
};

// The system's words for an errno value.
QString socketErrorText(int Errno);

} // namespace platform
