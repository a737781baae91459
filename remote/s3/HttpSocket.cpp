/*
 * Gives an HTTP client one blocking connection whose failures are kept as an errno value with
 * text. The order is Connect, then Tunnel if a proxy is used, then StartTls if wanted, then
 * sending and receiving. All traffic passes through stream_, and failFromStream translates its
 * failure record into error_ and errorText_.
 */
#include "remote/s3/HttpSocket.h"

#include <QList>
#include <cerrno>
#include <openssl/ssl.h>

THttpSocket::THttpSocket() {
    stream_.SetTimeout(90000);
    // The callback holds this, which stays valid because the class cannot be copied. OnStatus is
    // looked up at each block, so it may be set later.
    stream_.OnArrived = [this](std::int64_t Size) {
        if (OnStatus) OnStatus(TReason::BytesRead, Size);
    };
}

THttpSocket::~THttpSocket() {
    Close();
}

void THttpSocket::Close() {
    // The stream borrows the context, so it is closed before the context goes.
    stream_.Close();
    tls_.reset();
}

void THttpSocket::SetError(int Errno, const QString& Text) {
    error_ = Errno;
    errorText_ = Text;
}

// The step matters for TLS failures only: the same record gets other words and codes in a
// handshake, a write or a read.
bool THttpSocket::failFromStream(TStep Step) {
    using K = net::TNetFailure::TKind;
    const net::TNetFailure& f = stream_.Failure();
    const QString& details = f.TlsErrors;
    switch (f.Kind) {
    case K::Ended:
        SetError(ECONNRESET, QStringLiteral("Connection closed by the server"));
        break;
    case K::LineTooLong:
        SetError(EPROTO, QStringLiteral("Header line too long"));
        break;
    case K::Certificate: {
        const QString what =
            QStringLiteral("Certificate of ") + tlsHost_ + QStringLiteral(" refused: ") + f.Detail;
        SetError(EPROTO, details.isEmpty() ? what : what + QStringLiteral(": ") + details);
        break;
    }
    case K::Tls:
        if (Step == TStep::Handshake) {
            const QString what = f.Operation == QLatin1String("TLS")
                                     ? QStringLiteral("TLS set-up")
                                     : QStringLiteral("TLS handshake with ") + tlsHost_;
            SetError(EPROTO, details.isEmpty() ? what : what + QStringLiteral(": ") + details);
        } else if (Step == TStep::Write) {
            if (f.SslError == SSL_ERROR_SYSCALL) {
                // The system may have left no error, and 0 would read as success, so EPIPE stands
                // in.
                const int code = f.Errno ? f.Errno : EPIPE;
                SetError(code, platform::socketErrorText(code));
            } else {
                SetError(EPROTO, details.isEmpty() ? QStringLiteral("TLS write")
                                                   : QStringLiteral("TLS write: ") + details);
            }
        } else {
            // An end without close_notify may be a cut-off reply.
            const int code = f.Errno == 0 || f.SslError == SSL_ERROR_SSL ? ECONNRESET : f.Errno;
            // An errno of 0 or a TLS protocol error has become ECONNRESET by now; any other errno
            // is kept.
            SetError(code, platform::socketErrorText(code) +
                               (details.isEmpty() ? QString() : QStringLiteral(" (") + details + u')'));
        }
        break;
    default:
        SetError(f.Errno, platform::socketErrorText(f.Errno));
    }
    return false;
}

bool THttpSocket::Connect(const QString& Host, std::uint16_t Port, const QString& BindAddress) {
    Close();
    SetError(0, QString());
    return stream_.TryConnect(Host, Port, BindAddress) || failFromStream(TStep::Connect);
}

bool THttpSocket::Tunnel(const QString& Host, std::uint16_t Port, const QByteArray& ProxyAuthorization) {
    QByteArray host = Host.toUtf8();
    // An IPv6 address needs brackets to set its colons apart from the port: "::1" with 443 becomes
    // "[::1]:443".
    if (host.contains(':') && !host.startsWith('[')) host = '[' + host + ']';
    const QByteArray target = host + ':' + QByteArray::number(Port);
    QByteArray req = "CONNECT " + target + " HTTP/1.0\r\nHost: " + target + "\r\n";
    if (!ProxyAuthorization.isEmpty()) req += "Proxy-Authorization: " + ProxyAuthorization + "\r\n";
    req += "\r\n";
    if (!Send(req)) return false;
    QByteArray line;
    // Blank lines ahead of the status line are skipped.
    do {
        if (!ReceiveLine(line)) return false;
    } while (line.isEmpty());
    const QList<QByteArray> parts = line.simplified().split(' ');
    // "HTTP/1.0 200 OK" gives 200. A missing or non-numeric second word gives 0, which counts as a
    // refusal below.
    const int code = parts.size() > 1 ? parts[1].toInt() : 0;
    // The header is read to its blank line before the code is judged, so a reply cut off there
    // fails as a read error whatever its code.
    for (;;) {
        QByteArray h;
        if (!ReceiveLine(h)) return false;
        if (h.isEmpty()) break;
    }
    if (code < 200 || code > 299) {
        SetError(EPROTO, QStringLiteral("Proxy refused the tunnel: ") + QString::fromLatin1(line));
        return false;
    }
    return true;
}

bool THttpSocket::StartTls(const QString& Host) {
    tlsHost_ = Host;
    // Brackets belong to the URL form and not to the name in a certificate: "[::1]" is checked as
    // "::1".
    if (tlsHost_.startsWith(u'[') && tlsHost_.endsWith(u']')) tlsHost_ = tlsHost_.mid(1, tlsHost_.size() - 2);
    tls_ = std::make_unique<net::TTlsClientContext>();
    QString error;
    if (!tls_->Init(error)) {
        SetError(EPROTO, error);
        return false;
    }
    return stream_.TryStartTls(*tls_, tlsHost_) || failFromStream(TStep::Handshake);
}

bool THttpSocket::Send(const char* Data, std::int64_t Size) {
    if (Size <= 0) return true;
    if (!stream_.TryWrite(Data, Size)) return failFromStream(TStep::Write);
    // Reported once the whole block is written, so a failed send reports nothing.
    if (OnStatus) OnStatus(TReason::BytesWritten, Size);
    return true;
}

std::int64_t THttpSocket::ReceiveSome(char* Data, std::int64_t MaxSize) {
    // A 0 passes through without touching the stored error; only a negative count sets it.
    const std::int64_t n = stream_.TryRead(Data, MaxSize);
    if (n < 0) failFromStream(TStep::Read);
    return n;
}

bool THttpSocket::ReceiveLine(QByteArray& Line) {
    // Unlike ReceiveSome, an end of the connection is an error here and is stored as ECONNRESET.
    return stream_.TryReadLine(Line) || failFromStream(TStep::Read);
}
