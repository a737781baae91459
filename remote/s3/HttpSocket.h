#pragma once
// The blocking socket under the S3 transport: one connection of the
// network stream (remote/net/NetStream.h), optionally tunnelled through an
// HTTP proxy with CONNECT and optionally wrapped in TLS that is verified
// (chain and host name, TlsTrust) before anything else is sent. Lines are
// read with the line ends removed (CR LF or LF); every wait is bounded by
// the time-out; Abort may come from another thread and makes the pending
// call fail. Failures are kept as an errno value and its words, which the
// S3 client reports as "SOCKET ERROR n (words)".
#include "remote/net/NetStream.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class THttpSocket {
public:
    enum class TReason { BytesRead, BytesWritten, Waiting };
    // Called on the requesting thread after every packet read and every
    // piece sent, with its byte count.
    using TStatusEvent = std::function<void(TReason Reason, std::int64_t Value)>;

    THttpSocket();
    ~THttpSocket();
    THttpSocket(const THttpSocket&) = delete;
    THttpSocket& operator=(const THttpSocket&) = delete;

    TStatusEvent OnStatus;
    // Largest piece handed to one send; bodies are sent in such pieces.
    static constexpr std::int64_t MaxSendChunk = 65536;

    void SetTimeout(int Ms) { stream_.SetTimeout(Ms); }
    // A plain TCP connection; BindAddress may be empty.
    bool Connect(const QString& Host, std::uint16_t Port, const QString& BindAddress);
    // On a connection to a proxy: "CONNECT host:port", with the given
    // Proxy-Authorization value when not empty; true once the proxy answered
    // 2xx and its header ended.
    bool Tunnel(const QString& Host, std::uint16_t Port, const QByteArray& ProxyAuthorization);
    // TLS over the connection; the certificate must be trusted and name
    // Host. Nothing is sent before this succeeded.
    bool StartTls(const QString& Host);

    bool Send(const QByteArray& Data) { return Send(Data.constData(), Data.size()); }
    bool Send(const char* Data, std::int64_t Size);
    // One line without its line end; false on an error or when the
    // connection ended before a line end.
    bool ReceiveLine(QByteArray& Line);
    // Up to MaxSize bytes: the count; 0 when the peer ended the connection
    // in order; -1 on an error (reset, time-out, abort, broken TLS).
    std::int64_t ReceiveSome(char* Data, std::int64_t MaxSize);
    // Something is waiting to be read (or the peer ended the connection).
    bool CanReadNow() const { return stream_.CanReadNow(); }

    bool IsOpen() const { return stream_.IsOpen(); }
    void Abort() { stream_.Abort(); }
    void Close();

    // An errno value (ETIMEDOUT, ECONNRESET, ECONNABORTED, EPROTO for TLS
    // and proxy failures) and its words.
    int LastError() const { return error_; }
    QString LastErrorText() const { return errorText_; }
    void SetError(int Errno, const QString& Text);

private:
    enum class TStep { Connect, Handshake, Read, Write };
    // Takes the stream's last failure as errno value and words; false.
    bool failFromStream(TStep Step);

    net::TNetStream stream_;
    std::unique_ptr<net::TTlsClientContext> tls_;
    QString tlsHost_;
    int error_ = 0;
    QString errorText_;
};
