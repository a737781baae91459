#pragma once
// One TCP connection with optional TLS, for the network clients of the
// remote sides (the FTP client's control and data connections; the S3
// transport can use the same). Blocking in its use, every wait limited by
// the stream's time-out; Abort ends it from any thread.
//
// Failures raise the remote error family (remote/RemoteErrors.h):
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
    // Certificate and key files (PEM or PKCS#12) shown to servers that ask.
    bool UseClientCertificate(const QString& CertFile, const QString& KeyFile, const QByteArray& Password,
                              QString& Error);
    SSL_CTX* Handle() const { return ctx_; }

private:
    SSL_CTX* ctx_ = nullptr;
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

    void Connect(const QString& Host, std::uint16_t Port);
    // Takes over an accepted connection.
    void Attach(platform::TcpSocket&& Socket);
    // The TLS handshake as client. PeerName is the name the certificate
    // must carry; Resume a session to offer again (may be empty).
    void StartTls(TTlsClientContext& Context, const QString& PeerName, const TTlsSession& Resume = {});

    bool IsOpen() const { return socket_.isOpen(); }
    bool IsTls() const { return ssl_ != nullptr; }
    // The handshake resumed the offered session.
    bool SessionReused() const;
    // The session of this connection, for a later one to resume; empty
    // when there is none that can be resumed.
    TTlsSession Session() const;

    // Up to MaxSize bytes; 0 at the end of the stream.
    std::int64_t Read(char* Data, std::int64_t MaxSize);
    // One line without its CR LF (or LF). Raises when the peer closes first
    // or when the line grows beyond MaxLength bytes.
    QByteArray ReadLine(int MaxLength = 65536);
    void Write(const char* Data, std::int64_t Size);
    void Write(const QByteArray& Data) { Write(Data.constData(), Data.size()); }

    // Orderly end: the TLS close notice, then the end of sending. The
    // connection stays open for reading what the peer still sends.
    void FinishSending();
    // Closes (with the TLS close notice when the connection is still sound).
    void Close();
    // Ends the connection at once; safe from another thread. Every later
    // call raises EKrFTPCanceled, a Connect included: a stream that was
    // aborted is not used again.
    void Abort();
    bool Aborted() const { return socket_.interrupted(); }

    platform::SocketAddress PeerAddress() const { return socket_.peerAddress(); }
    platform::SocketAddress LocalAddress() const { return socket_.localAddress(); }

private:
    [[noreturn]] void raiseSocketFailure(const QString& What) const;
    [[noreturn]] void raiseTlsFailure(const QString& What, int SslError) const;
    // Waits for the direction TLS asked for; raises on time-out or failure.
    void waitFor(bool ForRead);
    // After a TLS call that did not succeed: waits when TLS asks for it (the
    // call is then made again), raises for anything else.
    void awaitOrRaise(int Result, const QString& What);
    std::int64_t readRaw(char* Data, std::int64_t MaxSize);
    void freeTls();

    platform::TcpSocket socket_;
    SSL* ssl_ = nullptr;
    bool tlsBroken_ = false;
    int timeoutMs_ = 20000;
    QByteArray buffer_; // read ahead by ReadLine
    qsizetype bufferPos_ = 0;
};

} // namespace net
