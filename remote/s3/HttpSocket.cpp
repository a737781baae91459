#include "remote/s3/HttpSocket.h"

#include "remote/TlsTrust.h"

#include <QList>
#include <cerrno>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

// A line longer than this is no HTTP header line.
constexpr qsizetype kMaxLine = 65536;

QString openSslErrors() {
    QString text;
    while (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.isEmpty()) text += QStringLiteral("; ");
        text += QString::fromUtf8(buf);
    }
    return text;
}

} // namespace

THttpSocket::~THttpSocket() {
    Close();
}

void THttpSocket::Close() {
    if (ssl_) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (ctx_) {
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
    }
    buffer_.clear();
    link_.close();
}

void THttpSocket::SetError(int Errno, const QString& Text) {
    error_ = Errno;
    errorText_ = Text;
}

bool THttpSocket::failFromLink() {
    SetError(platform::lastSocketErrno(), platform::socketErrorText(platform::lastSocketErrno()));
    return false;
}

bool THttpSocket::failTls(const QString& What) {
    if (link_.interrupted()) {
        ERR_clear_error();
        SetError(ECONNABORTED, platform::socketErrorText(ECONNABORTED));
        return false;
    }
    const QString details = openSslErrors();
    SetError(EPROTO, details.isEmpty() ? What : What + QStringLiteral(": ") + details);
    return false;
}

bool THttpSocket::Connect(const QString& Host, std::uint16_t Port, const QString& BindAddress) {
    Close();
    SetError(0, QString());
    if (!link_.connectTo(Host, Port, TimeoutMs, BindAddress)) return failFromLink();
    return true;
}

bool THttpSocket::Tunnel(const QString& Host, std::uint16_t Port, const QByteArray& ProxyAuthorization) {
    QByteArray host = Host.toUtf8();
    if (host.contains(':') && !host.startsWith('[')) host = '[' + host + ']';
    const QByteArray target = host + ':' + QByteArray::number(Port);
    QByteArray req = "CONNECT " + target + " HTTP/1.0\r\nHost: " + target + "\r\n";
    if (!ProxyAuthorization.isEmpty()) req += "Proxy-Authorization: " + ProxyAuthorization + "\r\n";
    req += "\r\n";
    if (!Send(req)) return false;
    QByteArray line;
    do {
        if (!ReceiveLine(line)) return false;
    } while (line.isEmpty());
    const QList<QByteArray> parts = line.simplified().split(' ');
    const int code = parts.size() > 1 ? parts[1].toInt() : 0;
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
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) return failTls(QStringLiteral("TLS context"));
    QString error;
    if (!TlsTrust::ConfigureClientContext(ctx_, error)) {
        SetError(EPROTO, error);
        return false;
    }
    ssl_ = SSL_new(ctx_);
    if (!ssl_ || SSL_set_fd(ssl_, link_.descriptor()) != 1) return failTls(QStringLiteral("TLS set-up"));
    SSL_set_mode(ssl_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    QString host = Host;
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    if (!TlsTrust::ExpectPeer(ssl_, host)) return failTls(QStringLiteral("TLS host name ") + host);
    for (;;) {
        const int rc = SSL_connect(ssl_);
        if (rc == 1) break;
        const int err = SSL_get_error(ssl_, rc);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            if (!waitTls(err)) return false;
            continue;
        }
        const QString why = TlsTrust::VerifyFailure(ssl_);
        return failTls(why.isEmpty()
                           ? QStringLiteral("TLS handshake with ") + host
                           : QStringLiteral("Certificate of ") + host + QStringLiteral(" refused: ") + why);
    }
    const QString why = TlsTrust::VerifyFailure(ssl_);
    if (!why.isEmpty()) {
        SetError(EPROTO, QStringLiteral("Certificate of ") + host + QStringLiteral(" refused: ") + why);
        return false;
    }
    return true;
}

bool THttpSocket::waitTls(int SslError) {
    const int r = link_.waitReady(SslError == SSL_ERROR_WANT_READ, TimeoutMs);
    if (r == 1) return true;
    return failFromLink();
}

bool THttpSocket::rawSend(const char* Data, std::int64_t Size) {
    if (!ssl_) return link_.sendAll(Data, Size, TimeoutMs) || failFromLink();
    std::int64_t done = 0;
    while (done < Size) {
        if (link_.interrupted()) return failTls(QString());
        const int piece = int(std::min<std::int64_t>(Size - done, 1 << 30));
        size_t written = 0;
        const int rc = SSL_write_ex(ssl_, Data + done, size_t(piece), &written);
        if (rc == 1) {
            done += std::int64_t(written);
            continue;
        }
        const int err = SSL_get_error(ssl_, rc);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            if (!waitTls(err)) return false;
            continue;
        }
        if (err == SSL_ERROR_SYSCALL && !link_.interrupted()) {
            SetError(errno ? errno : EPIPE, platform::socketErrorText(errno ? errno : EPIPE));
            ERR_clear_error();
            return false;
        }
        return failTls(QStringLiteral("TLS write"));
    }
    return true;
}

bool THttpSocket::Send(const char* Data, std::int64_t Size) {
    if (Size <= 0) return true;
    if (!rawSend(Data, Size)) return false;
    if (OnStatus) OnStatus(TReason::BytesWritten, Size);
    return true;
}

std::int64_t THttpSocket::rawReceive(char* Data, std::int64_t MaxSize) {
    if (!ssl_) {
        const std::int64_t n = link_.receive(Data, MaxSize, TimeoutMs);
        if (n < 0) failFromLink();
        return n;
    }
    for (;;) {
        if (link_.interrupted()) {
            failTls(QString());
            return -1;
        }
        size_t got = 0;
        const int rc = SSL_read_ex(ssl_, Data, size_t(std::min<std::int64_t>(MaxSize, 1 << 30)), &got);
        if (rc == 1) return std::int64_t(got);
        const int err = SSL_get_error(ssl_, rc);
        if (err == SSL_ERROR_ZERO_RETURN) return 0; // close_notify: the end in order
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            if (!waitTls(err)) return -1;
            continue;
        }
        if (link_.interrupted()) {
            failTls(QString());
            return -1;
        }
        // An end without close_notify may be a cut-off reply.
        const int code = errno == 0 || err == SSL_ERROR_SSL ? ECONNRESET : errno;
        const QString details = openSslErrors();
        SetError(code, platform::socketErrorText(code) +
                           (details.isEmpty() ? QString() : QStringLiteral(" (") + details + u')'));
        return -1;
    }
}

std::int64_t THttpSocket::ReceiveSome(char* Data, std::int64_t MaxSize) {
    std::int64_t n;
    if (!buffer_.isEmpty()) {
        n = std::min<std::int64_t>(MaxSize, buffer_.size());
        memcpy(Data, buffer_.constData(), size_t(n));
        buffer_.remove(0, qsizetype(n));
        return n; // already reported when it arrived
    }
    n = rawReceive(Data, MaxSize);
    if (n > 0 && OnStatus) OnStatus(TReason::BytesRead, n);
    return n;
}

bool THttpSocket::ReceiveLine(QByteArray& Line) {
    for (;;) {
        const qsizetype lf = buffer_.indexOf('\n');
        if (lf >= 0) {
            Line = buffer_.left(lf);
            buffer_.remove(0, lf + 1);
            if (Line.endsWith('\r')) Line.chop(1);
            return true;
        }
        if (buffer_.size() > kMaxLine) {
            SetError(EPROTO, QStringLiteral("Header line too long"));
            return false;
        }
        char chunk[16384];
        const std::int64_t n = rawReceive(chunk, sizeof chunk);
        if (n <= 0) {
            if (n == 0) SetError(ECONNRESET, QStringLiteral("Connection closed by the server"));
            return false;
        }
        if (OnStatus) OnStatus(TReason::BytesRead, n);
        buffer_.append(chunk, qsizetype(n));
    }
}

bool THttpSocket::CanReadNow() {
    if (!buffer_.isEmpty()) return true;
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
    return link_.readableNow();
}
