#include "remote/net/NetStream.h"

#include "platform/ErrorCodes.h"
#include "remote/Certificates.h"
#include "remote/RemoteErrors.h"
#include "remote/TlsTrust.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstring>

namespace net {

namespace {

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

TTlsClientContext::TTlsClientContext() = default;

TTlsClientContext::~TTlsClientContext() {
    if (ctx_) SSL_CTX_free(ctx_);
}

bool TTlsClientContext::Init(QString& Error) {
    if (ctx_) return true;
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) {
        Error = QStringLiteral("TLS: ") + openSslErrors();
        return false;
    }
    // Sessions are resumed by hand (data connections of FTP); the cache
    // only has to keep them alive.
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    if (!TlsTrust::ConfigureClientContext(ctx_, Error)) {
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
        return false;
    }
    return true;
}

void TTlsClientContext::LimitVersion(int MaxVersion) {
    if (ctx_) SSL_CTX_set_max_proto_version(ctx_, MaxVersion);
}

bool TTlsClientContext::UseClientCertificate(const QString& CertFile, const QString& KeyFile,
                                             const QByteArray& Password, QString& Error) {
    return ctx_ && Certificates::UseClientCertificate(ctx_, CertFile, KeyFile, Password, Error);
}

TNetStream::~TNetStream() {
    Close();
}

void TNetStream::raiseSocketFailure(const QString& What) const {
    if (socket_.interrupted()) throw EKrFTPCanceled(RemoteErrors::CanceledText);
    if (platform::lastError() == platform::ERROR_TIMEOUT)
        throw EKrFTPReadTimeout(What + QStringLiteral(": Read timed out."));
    throw EKrFTPSocketError(What + QStringLiteral(": Socket Error: ") + platform::lastSocketErrorText());
}

void TNetStream::raiseTlsFailure(const QString& What, int SslError) const {
    if (socket_.interrupted()) throw EKrFTPCanceled(RemoteErrors::CanceledText);
    QString detail = openSslErrors();
    if (ssl_) {
        const QString verify = TlsTrust::VerifyFailure(ssl_);
        if (!verify.isEmpty()) throw EKrFTPError(What + QStringLiteral(": ") + verify);
    }
    if (detail.isEmpty() && SslError == SSL_ERROR_SYSCALL) detail = platform::lastSocketErrorText();
    if (detail.isEmpty()) detail = QStringLiteral("connection closed by the peer");
    throw EKrFTPSocketError(What + QStringLiteral(": TLS: ") + detail);
}

void TNetStream::Connect(const QString& Host, std::uint16_t Port) {
    Close();
    if (!socket_.connectTo(Host, Port, timeoutMs_)) {
        if (socket_.interrupted()) throw EKrFTPCanceled(RemoteErrors::CanceledText);
        throw EKrFTPSocketError(QStringLiteral("Cannot connect to ") + Host + u':' + QString::number(Port) +
                                QStringLiteral(": ") + platform::lastSocketErrorText());
    }
}

void TNetStream::Attach(platform::TcpSocket&& Socket) {
    Close();
    socket_ = std::move(Socket);
}

void TNetStream::waitFor(bool ForRead) {
    const int r = socket_.waitReady(ForRead, timeoutMs_);
    if (r != 1) raiseSocketFailure(ForRead ? QStringLiteral("Read") : QStringLiteral("Write"));
}

void TNetStream::awaitOrRaise(int Result, const QString& What) {
    const int e = SSL_get_error(ssl_, Result);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        waitFor(e == SSL_ERROR_WANT_READ);
        return;
    }
    tlsBroken_ = true;
    raiseTlsFailure(What, e);
}

void TNetStream::StartTls(TTlsClientContext& Context, const QString& PeerName, const TTlsSession& Resume) {
    freeTls();
    ERR_clear_error();
    ssl_ = SSL_new(Context.Handle());
    if (!ssl_) raiseTlsFailure(QStringLiteral("TLS"), SSL_ERROR_SSL);
    if (!TlsTrust::ExpectPeer(ssl_, PeerName) || SSL_set_fd(ssl_, socket_.descriptor()) != 1)
        raiseTlsFailure(QStringLiteral("TLS"), SSL_ERROR_SSL);
    // Some servers end data connections without the close notice; the
    // control connection's reply says whether the data was complete.
    SSL_set_options(ssl_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (Resume) SSL_set_session(ssl_, Resume.get());
    for (int r = SSL_connect(ssl_); r != 1; r = SSL_connect(ssl_))
        awaitOrRaise(r, QStringLiteral("TLS handshake"));
    // The handshake already refused a failing chain; this keeps a context
    // configured without verification from passing silently.
    const QString verify = TlsTrust::VerifyFailure(ssl_);
    if (!verify.isEmpty()) {
        tlsBroken_ = true;
        throw EKrFTPError(QStringLiteral("TLS handshake: ") + verify);
    }
}

bool TNetStream::SessionReused() const {
    return ssl_ && SSL_session_reused(ssl_) == 1;
}

TTlsSession TNetStream::Session() const {
    if (!ssl_) return {};
    SSL_SESSION* s = SSL_get1_session(ssl_);
    if (!s) return {};
    if (SSL_SESSION_is_resumable(s) != 1) {
        SSL_SESSION_free(s);
        return {};
    }
    return TTlsSession(s, SSL_SESSION_free);
}

std::int64_t TNetStream::readRaw(char* Data, std::int64_t MaxSize) {
    if (!socket_.isOpen()) throw EKrFTPNotConnected(RemoteErrors::NotConnectedText);
    if (!ssl_) {
        const std::int64_t n = socket_.receive(Data, MaxSize, timeoutMs_);
        if (n < 0 || (n == 0 && socket_.interrupted())) raiseSocketFailure(QStringLiteral("Read"));
        return n;
    }
    const int ask = int(std::min<std::int64_t>(MaxSize, 1 << 30));
    for (;;) {
        ERR_clear_error();
        const int r = SSL_read(ssl_, Data, ask);
        if (r > 0) {
            // One call returns one record at most: take what else has
            // arrived, so that callers handle large blocks. Whatever ends
            // the stream shows again on the next call.
            int total = r;
            while (total < ask) {
                const int more = SSL_read(ssl_, Data + total, ask - total);
                if (more <= 0) {
                    ERR_clear_error();
                    break;
                }
                total += more;
            }
            return total;
        }
        if (SSL_get_error(ssl_, r) == SSL_ERROR_ZERO_RETURN) {
            // An interrupted connection also reads as its end.
            if (socket_.interrupted()) raiseSocketFailure(QStringLiteral("Read"));
            return 0;
        }
        awaitOrRaise(r, QStringLiteral("Read"));
    }
}

std::int64_t TNetStream::Read(char* Data, std::int64_t MaxSize) {
    if (bufferPos_ < buffer_.size()) {
        const std::int64_t n = std::min<std::int64_t>(MaxSize, buffer_.size() - bufferPos_);
        std::memcpy(Data, buffer_.constData() + bufferPos_, size_t(n));
        bufferPos_ += n;
        if (bufferPos_ == buffer_.size()) {
            buffer_.clear();
            bufferPos_ = 0;
        }
        return n;
    }
    return readRaw(Data, MaxSize);
}

QByteArray TNetStream::ReadLine(int MaxLength) {
    for (;;) {
        const qsizetype lf = buffer_.indexOf('\n', bufferPos_);
        if (lf >= 0) {
            QByteArray line = buffer_.mid(bufferPos_, lf - bufferPos_);
            bufferPos_ = lf + 1;
            if (bufferPos_ == buffer_.size()) {
                buffer_.clear();
                bufferPos_ = 0;
            }
            if (line.endsWith('\r')) line.chop(1);
            return line;
        }
        if (buffer_.size() - bufferPos_ > MaxLength)
            throw EKrFTPProtocolReplyError(QStringLiteral("Reply line too long"));
        if (bufferPos_ > 0) {
            buffer_.remove(0, bufferPos_);
            bufferPos_ = 0;
        }
        char chunk[4096];
        const std::int64_t n = readRaw(chunk, sizeof chunk);
        if (n == 0) throw EKrFTPConnClosedGracefully(QStringLiteral("Connection Closed Gracefully."));
        buffer_.append(chunk, qsizetype(n));
    }
}

void TNetStream::Write(const char* Data, std::int64_t Size) {
    if (!socket_.isOpen()) throw EKrFTPNotConnected(RemoteErrors::NotConnectedText);
    if (!ssl_) {
        if (!socket_.sendAll(Data, Size, timeoutMs_)) raiseSocketFailure(QStringLiteral("Write"));
        return;
    }
    std::int64_t done = 0;
    while (done < Size) {
        ERR_clear_error();
        const int ask = int(std::min<std::int64_t>(Size - done, 1 << 30));
        const int r = SSL_write(ssl_, Data + done, ask);
        if (r > 0)
            done += r;
        else
            awaitOrRaise(r, QStringLiteral("Write"));
    }
}

void TNetStream::FinishSending() {
    if (!socket_.isOpen()) return;
    if (ssl_ && !tlsBroken_) {
        // One close notice; the peer's answer is not waited for.
        ERR_clear_error();
        for (int i = 0; i < 100; ++i) {
            const int r = SSL_shutdown(ssl_);
            if (r >= 0) break;
            const int e = SSL_get_error(ssl_, r);
            if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) break;
            if (socket_.waitReady(e == SSL_ERROR_WANT_READ, timeoutMs_) != 1) break;
        }
        ERR_clear_error();
    }
    socket_.shutdownSending();
}

void TNetStream::freeTls() {
    if (ssl_) SSL_free(ssl_);
    ssl_ = nullptr;
    tlsBroken_ = false;
}

void TNetStream::Close() {
    if (ssl_ && !tlsBroken_ && socket_.isOpen() && !socket_.interrupted()) {
        ERR_clear_error();
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }
    freeTls();
    socket_.close();
    buffer_.clear();
    bufferPos_ = 0;
}

void TNetStream::Abort() {
    socket_.interrupt();
}

} // namespace net
