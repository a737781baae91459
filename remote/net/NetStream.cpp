/*
 * Moves bytes over one TCP connection, either plain or through OpenSSL, behind the same read and
 * write calls. A caller connects or attaches a socket, may then start TLS with an initialised
 * context, and reads, writes and closes. Reads are served first from the buffer that line reading
 * fills, then from the connection. A stream's failures are noted in failure_, and the throwing
 * methods wrap the Try forms and let raise turn that note into an exception.
 */
#include "remote/net/NetStream.h"

#include "remote/Certificates.h"
#include "remote/RemoteErrors.h"
#include "remote/TlsTrust.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>

namespace net {

namespace {

// ERR_get_error removes what it returns, so this empties the thread's queue: a second call gives
// an empty text, and old entries cannot be blamed on a later failure.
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

// Blocks read from the connection for ReadLine.
constexpr int kLineChunk = 16384;

} // namespace

TTlsClientContext::TTlsClientContext() = default;

TTlsClientContext::~TTlsClientContext() {
    // SSL_new takes its own reference to the context, so an SSL object that still exists keeps it
    // alive past this point.
    if (ctx_) SSL_CTX_free(ctx_);
}

bool TTlsClientContext::Init(QString& Error) {
    // A repeated call keeps the existing context with its settings.
    if (ctx_) return true;
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) {
        Error = QStringLiteral("TLS: ") + openSslErrors();
        return false;
    }
    // Sessions are resumed by hand (data connections of FTP); the cache
    // only has to keep them alive.
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    // Without its trust settings the context must not survive: clearing ctx_ makes Handle() null
    // and lets a later Init start afresh.
    if (!TlsTrust::ConfigureClientContext(ctx_, Error)) {
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
        return false;
    }
    return true;
}

void TTlsClientContext::LimitVersion(int MaxVersion) {
    // Has no effect before a successful Init, so the order of calls matters.
    if (ctx_) SSL_CTX_set_max_proto_version(ctx_, MaxVersion);
}

void TTlsClientContext::AcceptEndWithoutCloseNotice() {
    // OpenSSL then reports such an end as SSL_ERROR_ZERO_RETURN, which readTls hands on as 0.
    if (ctx_) SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
}

bool TTlsClientContext::UseClientCertificate(const QString& CertFile, const QString& KeyFile,
                                             const QByteArray& Password, QString& Error) {
    return ctx_ && Certificates::UseClientCertificate(ctx_, CertFile, KeyFile, Password, Error);
}

TNetStream::~TNetStream() {
    Close();
}

// Replaces the whole record, so no TLS details linger from an earlier failure. Success does not
// reset it: failure_ has meaning only right after a failed call.
bool TNetStream::fail(TNetFailure::TKind Kind, const QString& Operation, int Errno, const QString& Detail) {
    failure_ = TNetFailure{Kind, Operation, Errno, 0, Detail, QString()};
    return false;
}

bool TNetStream::failFromSocket(const QString& Operation) {
    using K = TNetFailure::TKind;
    // An interrupted socket also fails with some system error, so the abort is tested first;
    // otherwise a cancel would be reported as a connection fault.
    if (socket_.interrupted())
        return fail(K::Aborted, Operation, ECONNABORTED, platform::lastSocketErrorText());
    const int e = platform::lastSocketErrno();
    return fail(e == ETIMEDOUT ? K::TimedOut : K::Socket, Operation, e, platform::lastSocketErrorText());
}

bool TNetStream::failTls(const QString& Operation, int SslError, int Errno) {
    using K = TNetFailure::TKind;
    if (socket_.interrupted()) {
        ERR_clear_error();
        return fail(K::Aborted, Operation, ECONNABORTED);
    }
    const QString errors = openSslErrors();
    // A refused certificate reaches us as a general TLS error. Asking for the verification result
    // separates the two kinds and puts the reason into Detail.
    const QString verify = ssl_ ? TlsTrust::VerifyFailure(ssl_) : QString();
    if (!verify.isEmpty())
        failure_ = TNetFailure{K::Certificate, Operation, EPROTO, SslError, verify, errors};
    else
        failure_ = TNetFailure{K::Tls, Operation, Errno, SslError, QString(), errors};
    return false;
}

void TNetStream::raise() const {
    using K = TNetFailure::TKind;
    const TNetFailure& f = failure_;
    switch (f.Kind) {
    case K::NotConnected:
        throw EKrFTPNotConnected(RemoteErrors::NotConnectedText);
    case K::Aborted:
        throw EKrFTPCanceled(RemoteErrors::CanceledText);
    case K::TimedOut:
        throw EKrFTPReadTimeout(f.Operation + QStringLiteral(": Read timed out."));
    case K::Certificate:
        throw EKrFTPError(f.Operation + QStringLiteral(": ") + f.Detail);
    case K::Tls: {
        QString detail = f.TlsErrors;
        // The queue may be empty, so the text falls back to the system's words for
        // SSL_ERROR_SYSCALL and last to a fixed phrase.
        if (detail.isEmpty() && f.SslError == SSL_ERROR_SYSCALL) detail = platform::lastSocketErrorText();
        if (detail.isEmpty()) detail = QStringLiteral("connection closed by the peer");
        throw EKrFTPSocketError(f.Operation + QStringLiteral(": TLS: ") + detail);
    }
    case K::Ended:
        throw EKrFTPConnClosedGracefully(QStringLiteral("Connection Closed Gracefully."));
    case K::LineTooLong:
        throw EKrFTPProtocolReplyError(QStringLiteral("Reply line too long"));
    // Both leave the switch for the throw below it, so every path throws, as [[noreturn]] demands.
    case K::None:
    case K::Socket:
        break;
    }
    throw EKrFTPSocketError(f.Operation + QStringLiteral(": Socket Error: ") + f.Detail);
}

void TNetStream::Connect(const QString& Host, std::uint16_t Port) {
    if (TryConnect(Host, Port)) return;
    // Only an abort keeps its own exception. Any other cause, a time-out included, becomes
    // EKrFTPSocketError with host and port.
    if (failure_.Kind == TNetFailure::TKind::Aborted) raise();
    throw EKrFTPSocketError(QStringLiteral("Cannot connect to ") + Host + u':' + QString::number(Port) +
                            QStringLiteral(": ") + failure_.Detail);
}

bool TNetStream::TryConnect(const QString& Host, std::uint16_t Port, const QString& BindAddress) {
    // Also drops the read-ahead buffer, so bytes of the former peer cannot be read as the new
    // one's.
    Close();
    return socket_.connectTo(Host, Port, timeoutMs_, BindAddress) ||
           failFromSocket(QStringLiteral("Connect"));
}

void TNetStream::Attach(platform::TcpSocket&& Socket) {
    Close();
    socket_ = std::move(Socket);
}

bool TNetStream::waitFor(bool ForRead) {
    if (socket_.waitReady(ForRead, timeoutMs_) == 1) return true;
    return failFromSocket(ForRead ? QStringLiteral("Read") : QStringLiteral("Write"));
}

// SSL_get_error has to follow the failed call directly, before any other OpenSSL call on this
// thread. The direction to wait for comes from its answer and not from the caller, because a TLS
// write may need to read first and the reverse.
bool TNetStream::awaitTls(int Result, int Errno, const QString& Operation) {
    const int e = SSL_get_error(ssl_, Result);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return waitFor(e == SSL_ERROR_WANT_READ);
    // OpenSSL forbids SSL_shutdown after a fatal error; this flag makes Close and FinishSending
    // leave it out.
    tlsBroken_ = true;
    return failTls(Operation, e, Errno);
}

void TNetStream::StartTls(TTlsClientContext& Context, const QString& PeerName, const TTlsSession& Resume) {
    if (!TryStartTls(Context, PeerName, Resume)) raise();
}

bool TNetStream::TryStartTls(TTlsClientContext& Context, const QString& PeerName, const TTlsSession& Resume) {
    freeTls();
    ERR_clear_error();
    ssl_ = SSL_new(Context.Handle());
    // These set-up steps fail under the operation "TLS", which callers can tell from "TLS
    // handshake". A null ssl_ stops the chain before it is used.
    if (!ssl_ || !TlsTrust::ExpectPeer(ssl_, PeerName) || SSL_set_fd(ssl_, socket_.descriptor()) != 1)
        return failTls(QStringLiteral("TLS"), SSL_ERROR_SSL, 0);
    SSL_set_mode(ssl_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Only an offer: if the server declines, a full handshake takes place and SessionReused
    // answers false.
    if (Resume) SSL_set_session(ssl_, Resume.get());
    // Each round waits for at most the time-out, so the limit holds per wait and not for the
    // handshake as a whole.
    for (int r = SSL_connect(ssl_); r != 1; r = SSL_connect(ssl_))
        if (!awaitTls(r, errno, QStringLiteral("TLS handshake"))) return false;
    // The handshake already refused a failing chain; this keeps a context
    // configured without verification from passing silently.
    const QString verify = TlsTrust::VerifyFailure(ssl_);
    if (!verify.isEmpty()) {
        tlsBroken_ = true;
        return fail(TNetFailure::TKind::Certificate, QStringLiteral("TLS handshake"), EPROTO, verify);
    }
    return true;
}

bool TNetStream::SessionReused() const {
    return ssl_ && SSL_session_reused(ssl_) == 1;
}

TTlsSession TNetStream::Session() const {
    if (!ssl_) return {};
    // The call returns a reference that we own. It is either freed here or passed to the shared
    // pointer, whose deleter frees it. Under TLS 1.3 tickets arrive after the handshake, so an
    // early call may find nothing resumable.
    SSL_SESSION* s = SSL_get1_session(ssl_);
    if (!s) return {};
    if (SSL_SESSION_is_resumable(s) != 1) {
        SSL_SESSION_free(s);
        return {};
    }
    return TTlsSession(s, SSL_SESSION_free);
}

std::int64_t TNetStream::readTls(char* Data, std::int64_t MaxSize) {
    // SSL_read takes an int: a request for 3 GiB is cut to 1 GiB, and the caller sees a shorter
    // read.
    const int ask = int(std::min<std::int64_t>(MaxSize, 1 << 30));
    for (;;) {
        if (socket_.interrupted()) {
            fail(TNetFailure::TKind::Aborted, QStringLiteral("Read"), ECONNABORTED);
            return -1;
        }
        // SSL_get_error also looks at the error queue, so a stale entry would turn a mere wait
        // into a failure. With errno zeroed, a 0 afterwards means that the system reported
        // nothing.
        ERR_clear_error();
        errno = 0;
        const int r = SSL_read(ssl_, Data, ask);
        const int sysErr = errno;
        if (r > 0) {
            // One call returns one record at most: take what else has
            // arrived, so that callers handle large blocks. Whatever ends
            // the stream shows again on the next call.
            int total = r;
            // With 40000 bytes asked and two full records of 16384 waiting, the first read gives
            // 16384, the loop raises it to 32768 and then stops without waiting.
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
            if (!socket_.interrupted()) return 0;
            fail(TNetFailure::TKind::Aborted, QStringLiteral("Read"), ECONNABORTED);
            return -1;
        }
        if (!awaitTls(r, sysErr, QStringLiteral("Read"))) return -1;
    }
}

// Goes past the read-ahead buffer, so callers must have used that up or append to it. readTls
// notes its own failures; the plain branch has to do it here.
std::int64_t TNetStream::readRaw(char* Data, std::int64_t MaxSize) {
    if (!socket_.isOpen()) {
        fail(TNetFailure::TKind::NotConnected, QStringLiteral("Read"));
        return -1;
    }
    std::int64_t n;
    if (ssl_) {
        n = readTls(Data, MaxSize);
    } else {
        n = socket_.receive(Data, MaxSize, timeoutMs_);
        if (n < 0) failFromSocket(QStringLiteral("Read"));
    }
    if (n > 0 && OnArrived) OnArrived(n);
    return n;
}

std::int64_t TNetStream::TryRead(char* Data, std::int64_t MaxSize) {
    // Buffered bytes are handed out alone, without waiting for more: 100 left and 4096 asked gives
    // 100. Skipping them would lose data that came in with the last line.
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

std::int64_t TNetStream::Read(char* Data, std::int64_t MaxSize) {
    const std::int64_t n = TryRead(Data, MaxSize);
    if (n < 0) raise();
    return n;
}

// From "OK\r\nabc" the line is "OK", bufferPos_ moves to 4 and "abc" stays for the next read of
// either sort.
bool TNetStream::TryReadLine(QByteArray& Line, int MaxLength) {
    for (;;) {
        const qsizetype lf = buffer_.indexOf('\n', bufferPos_);
        if (lf >= 0) {
            Line = buffer_.mid(bufferPos_, lf - bufferPos_);
            bufferPos_ = lf + 1;
            if (bufferPos_ == buffer_.size()) {
                buffer_.clear();
                bufferPos_ = 0;
            }
            if (Line.endsWith('\r')) Line.chop(1);
            return true;
        }
        // Tested only while no line end is buffered. With a limit of 65536 an endless line is
        // noticed at 81920 bytes at the latest, one chunk later.
        if (buffer_.size() - bufferPos_ > MaxLength)
            return fail(TNetFailure::TKind::LineTooLong, QStringLiteral("Read"));
        // Dropping the consumed front keeps the buffer from growing over many lines.
        if (bufferPos_ > 0) {
            buffer_.remove(0, bufferPos_);
            bufferPos_ = 0;
        }
        char chunk[kLineChunk];
        const std::int64_t n = readRaw(chunk, sizeof chunk);
        if (n < 0) return false;
        // For TryRead an end is a normal 0; here it leaves a line unfinished and counts as a
        // failure.
        if (n == 0) return fail(TNetFailure::TKind::Ended, QStringLiteral("Read"));
        buffer_.append(chunk, qsizetype(n));
    }
}

QByteArray TNetStream::ReadLine(int MaxLength) {
    QByteArray line;
    if (!TryReadLine(line, MaxLength)) raise();
    return line;
}

bool TNetStream::TryWrite(const char* Data, std::int64_t Size) {
    if (!socket_.isOpen()) return fail(TNetFailure::TKind::NotConnected, QStringLiteral("Write"));
    if (!ssl_) return socket_.sendAll(Data, Size, timeoutMs_) || failFromSocket(QStringLiteral("Write"));
    std::int64_t done = 0;
    while (done < Size) {
        if (socket_.interrupted())
            return fail(TNetFailure::TKind::Aborted, QStringLiteral("Write"), ECONNABORTED);
        ERR_clear_error();
        const int ask = int(std::min<std::int64_t>(Size - done, 1 << 30));
        errno = 0;
        // done moves only on success, so a retry repeats the same position and length, as OpenSSL
        // requires.
        const int r = SSL_write(ssl_, Data + done, ask);
        const int sysErr = errno;
        if (r > 0)
            done += r;
        else if (!awaitTls(r, sysErr, QStringLiteral("Write")))
            return false;
    }
    return true;
}

void TNetStream::Write(const char* Data, std::int64_t Size) {
    if (!TryWrite(Data, Size)) raise();
}

bool TNetStream::CanReadNow() const {
    if (bufferPos_ < buffer_.size()) return true;
    // Bytes already decrypted sit inside OpenSSL, where the socket would look idle.
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
    return socket_.readableNow();
}

void TNetStream::FinishSending() {
    if (!socket_.isOpen()) return;
    if (ssl_ && !tlsBroken_) {
        // One close notice; the peer's answer is not waited for.
        ERR_clear_error();
        for (int i = 0; i < 100; ++i) {
            const int r = SSL_shutdown(ssl_);
            // 0 means that our notice went out and the peer's has not come, which is enough here.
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
    // One attempt without waiting, its result ignored, so closing cannot hang on a slow peer.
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
    // Touches the socket alone: another thread may be using ssl_ and the buffer, and it finds the
    // interruption itself.
    socket_.interrupt();
}

} // namespace net
