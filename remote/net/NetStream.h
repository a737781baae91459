#pragma once
// One TCP connection with optional TLS, for the network clients of the
// remote sides: the FTP client's control and data connections and the S3
// transport. Blocking in its use, every wait limited by the stream's
// time-out; Abort ends it from any thread.
//
// Each operation comes twice. The Try... form answers false (or -1) and
// leaves the reason in Failure(), for callers that report failures in
// their own terms (the S3 transport's errno values). The plain form raises
// the remote error family (remote/RemoteErrors.h):
//   no connection could be made        EKrFTPSocketError
//   nothing arrived within the time-out EKrFTPReadTimeout
//   the peer closed while a line was   EKrFTPConnClosedGracefully
//   still expected
//   a socket or TLS failure            EKrFTPSocketError
//   the server's certificate failed    EKrFTPError ("certificate verify
//                                       failed: ...")
//   Abort was called                   EKrFTPCanceled
//
// TLS follows the one trust rule of remote/TlsTrust.h: the server's chain,
// dates and host name are verified during the handshake, so nothing is sent
// over a connection whose certificate was refused.
#include "platform/Sockets.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct ssl_session_st SSL_SESSION;

namespace net {

// A TLS session that a later connection may resume (FTP data connections
// resume their control connection's session; servers insist on it).
using TTlsSession = std::shared_ptr<SSL_SESSION>;

// The client side of TLS: trust, minimum version and an optional client
// certificate. One per connection set; streams borrow it.
class TTlsClientContext {
public:
    TTlsClientContext();
    ~TTlsClientContext();
    TTlsClientContext(const TTlsClientContext&) = delete;
    TTlsClientContext& operator=(const TTlsClientContext&) = delete;

    // False with Error when the trusted certificates cannot be loaded; the
    // context must then not be used.
    bool Init(QString& Error);
    // The newest protocol version to offer (0: the newest OpenSSL knows).
    void LimitVersion(int MaxVersion);
    // A connection that ends without the TLS close notice reads as a plain
    // end of the stream. Without this it is a failure, so that a reply cut
    // off by a third party is never taken as complete.
    void AcceptEndWithoutCloseNotice();
    // Certificate and key files (PEM or PKCS#12) shown to servers that ask.
    bool UseClientCertificate(const QString& CertFile, const QString& KeyFile, const QByteArray& Password,
                              QString& Error);
    SSL_CTX* Handle() const { return ctx_; }

private:
    SSL_CTX* ctx_ = nullptr;
};

// Why the last Try... call of a stream failed.
struct TNetFailure {
    enum class TKind {
        None,
        NotConnected,
        Aborted,     // Abort was called
        TimedOut,    // nothing moved within the time-out
        Socket,      // connecting or the connection failed
        Tls,         // the TLS layer failed
        Certificate, // the server's certificate was refused
        Ended,       // the peer ended the stream before a line end
        LineTooLong,
    };
    TKind Kind = TKind::None;
    // "Read" or "Write" (a wait in that direction included), "TLS
    // handshake", "TLS" (setting up) or "Connect".
    QString Operation;
    // errno style: the socket's (ETIMEDOUT, ECONNABORTED for Aborted, ...);
    // for Tls the errno value that the failed TLS call left.
    int Errno = 0;
    int SslError = 0; // for Tls: what SSL_get_error said
    // The system's words (Socket, TimedOut, Aborted), or why the
    // certificate was refused.
    QString Detail;
    QString TlsErrors; // Tls and Certificate: OpenSSL's error queue (may be empty)
};

class TNetStream {
public:
    TNetStream() = default;
    ~TNetStream();
    TNetStream(const TNetStream&) = delete;
    TNetStream& operator=(const TNetStream&) = delete;

    // Time limit of every later wait (connect, handshake, read, write).
    void SetTimeout(int Ms) { timeoutMs_ = Ms > 0 ? Ms : 1; }
    int Timeout() const { return timeoutMs_; }
    // Called with the size of every block that comes off the connection
    // (not for bytes handed out again from what ReadLine read ahead).
    std::function<void(std::int64_t Size)> OnArrived;

    void Connect(const QString& Host, std::uint16_t Port);
    // BindAddress (numeric, may be empty) is the local address to use.
    bool TryConnect(const QString& Host, std::uint16_t Port, const QString& BindAddress = QString());
    // Takes over an accepted connection.
    void Attach(platform::TcpSocket&& Socket);
    // The TLS handshake as client. PeerName is the name the certificate
    // must carry; Resume a session to offer again (may be empty).
    void StartTls(TTlsClientContext& Context, const QString& PeerName, const TTlsSession& Resume = {});
    bool TryStartTls(TTlsClientContext& Context, const QString& PeerName, const TTlsSession& Resume = {});

    bool IsOpen() const { return socket_.isOpen(); }
    bool IsTls() const { return ssl_ != nullptr; }
    // The handshake resumed the offered session.
    bool SessionReused() const;
    // The session of this connection, for a later one to resume; empty
    // when there is none that can be resumed.
    TTlsSession Session() const;

    // Up to MaxSize bytes; 0 at the end of the stream. A read over TLS
    // hands over every record that has arrived, up to MaxSize.
    std::int64_t Read(char* Data, std::int64_t MaxSize);
    std::int64_t TryRead(char* Data, std::int64_t MaxSize); // -1 on failure
    // One line without its CR LF (or LF). Fails when the peer closes first
    // or when the line grows beyond MaxLength bytes.
    QByteArray ReadLine(int MaxLength = 65536);
    bool TryReadLine(QByteArray& Line, int MaxLength = 65536);
    void Write(const char* Data, std::int64_t Size);
    void Write(const QByteArray& Data) { Write(Data.constData(), Data.size()); }
    bool TryWrite(const char* Data, std::int64_t Size);
    // Something (data or the end of the stream) can be read without waiting.
    bool CanReadNow() const;

    // Orderly end: the TLS close notice, then the end of sending. The
    // connection stays open for reading what the peer still sends.
    void FinishSending();
    // Closes (with the TLS close notice when the connection is still sound).
    void Close();
    // Ends the connection at once; safe from another thread. Every later
    // call fails as aborted, a Connect included: a stream that was aborted
    // is not used again.
    void Abort();
    bool Aborted() const { return socket_.interrupted(); }

    const TNetFailure& Failure() const { return failure_; }

    platform::SocketAddress PeerAddress() const { return socket_.peerAddress(); }
    platform::SocketAddress LocalAddress() const { return socket_.localAddress(); }

private:
    // Each notes the failure and answers false.
    bool fail(TNetFailure::TKind Kind, const QString& Operation, int Errno = 0, const QString& Detail = {});
    bool failFromSocket(const QString& Operation);
    bool failTls(const QString& Operation, int SslError, int Errno);
    // Raises the failure of the last Try... call.
    [[noreturn]] void raise() const;
    // Waits for the direction TLS asked for.
    bool waitFor(bool ForRead);
    // After a TLS call that did not succeed: true when TLS asked to wait
    // and the wait ended well (the call is then made again).
    bool awaitTls(int Result, int Errno, const QString& Operation);
    std::int64_t readRaw(char* Data, std::int64_t MaxSize);
    std::int64_t readTls(char* Data, std::int64_t MaxSize);
    void freeTls();

    platform::TcpSocket socket_;
    SSL* ssl_ = nullptr;
    bool tlsBroken_ = false;
    int timeoutMs_ = 20000;
    QByteArray buffer_; // read ahead by ReadLine
    qsizetype bufferPos_ = 0;
    TNetFailure failure_;
};

} // namespace net
