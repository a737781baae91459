/*
 * Sends one HTTP request over a socket and stores the answer, directly, through a proxy or through
 * a TLS tunnel. ExecuteRequest builds the header block, connects or reuses the open connection,
 * sends SendStream and then reads status, headers and body into ReceiveStream. Headers and
 * MimeType carry the request in and the reply out, so they have to be set anew for each request.
 * readHeaders chooses BodyMode, which tells readBody how the end of the body is found. After a
 * broken exchange the connection is closed, since leftover bytes would be taken for the next
 * answer.
 */
#include "remote/s3/httpsend.h"

#include "remote/ProtocolLog.h"
#include "remote/s3/synautil.h"

#include <QBuffer>
#include <QFileDevice>
#include <cerrno>

namespace httpsend {
// Atomic because one thread may set it while others are reading replies. Null means that there is
// no hook to ask.
std::atomic<TAbortHook> AbortHook{nullptr};
} // namespace httpsend

namespace {

// The largest piece for sending and the size of the receive buffers. Uploads shorter than this go
// out in one send together with their headers.
constexpr std::int64_t kPiece = THttpSocket::MaxSendChunk;

struct TUrl {
    // Host keeps the brackets of an IPv6 address. Path includes the query and starts with a slash,
    // and Port is filled from the scheme when the URL names none.
    QByteArray Scheme, User, Password, Host, Port, Path;
};

// scheme://[user[:password]@]host[:port][/path[?query]]
TUrl splitUrl(const QByteArray& Url) {
    TUrl u;
    QByteArray rest = Url;
    const qsizetype sep = rest.indexOf("://");
    if (sep >= 0) {
        u.Scheme = rest.left(sep).toLower();
        rest = rest.mid(sep + 3);
    } else {
        u.Scheme = "http";
    }
    qsizetype pathAt = rest.indexOf('/');
    const qsizetype queryAt = rest.indexOf('?');
    // A query may follow the host directly and contain slashes itself, so the earlier of the two
    // marks ends the host. "h?x=/1" splits into "h" and "/?x=/1".
    if (queryAt >= 0 && (pathAt < 0 || queryAt < pathAt)) pathAt = queryAt;
    QByteArray authority = pathAt >= 0 ? rest.left(pathAt) : rest;
    u.Path = pathAt >= 0 ? rest.mid(pathAt) : QByteArray("/");
    if (u.Path.startsWith('?')) u.Path.prepend('/');
    // The last "@" ends the login and the first colon ends the user name, so a password may
    // contain both characters.
    const qsizetype at = authority.lastIndexOf('@');
    if (at >= 0) {
        const QByteArray cred = authority.left(at);
        authority = authority.mid(at + 1);
        const qsizetype colon = cred.indexOf(':');
        u.User = colon >= 0 ? cred.left(colon) : cred;
        u.Password = colon >= 0 ? cred.mid(colon + 1) : QByteArray();
    }
    // Colons inside the brackets belong to the address: "[::1]:8080" gives host "[::1]" and port
    // "8080".
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        u.Host = authority.left(close + 1);
        if (close >= 0 && authority.mid(close + 1).startsWith(':')) u.Port = authority.mid(close + 2);
    } else {
        const qsizetype colon = authority.lastIndexOf(':');
        u.Host = colon >= 0 ? authority.left(colon) : authority;
        if (colon >= 0) u.Port = authority.mid(colon + 1);
    }
    if (u.Port.isEmpty()) u.Port = u.Scheme == "https" ? "443" : "80";
    return u;
}

// Connecting, the tunnel and TLS get the address without brackets, while the Host line keeps them.
QString bare(const QByteArray& Host) {
    QByteArray h = Host;
    if (h.startsWith('[') && h.endsWith(']')) h = h.mid(1, h.size() - 2);
    return QString::fromUtf8(h);
}

QByteArray basic(const QString& User, const QString& Password) {
    return "Basic " + (User + u':' + Password).toUtf8().toBase64();
}

// The receive stream starts empty for every answer.
void emptyStream(QIODevice& S) {
    // Buffers and files are cut to nothing. Other random-access devices are only rewound, so old
    // bytes past the end of a shorter answer stay; sequential ones are left alone.
    if (auto* b = qobject_cast<QBuffer*>(&S)) {
        b->buffer().clear();
        b->seek(0);
    } else if (auto* f = qobject_cast<QFileDevice*>(&S)) {
        f->resize(0);
        f->seek(0);
    } else if (!S.isSequential()) {
        S.seek(0);
    }
}

} // namespace

THTTPSend::THTTPSend() : sock_(std::make_unique<THttpSocket>()) {
    // OnStatus is looked up at each event, so it may be set or changed after construction.
    sock_->OnStatus = [this](THttpSocket::TReason Reason, std::int64_t Value) {
        if (OnStatus) OnStatus(Reason, Value);
    };
    ResetRequest(false, false);
}

THTTPSend::~THTTPSend() = default;

// ExecuteRequest also calls this between sending and reading, to turn the fields from request to
// reply. A range therefore holds for one request only and must be set after the reset.
void THTTPSend::ResetRequest(bool NeedSend, bool NeedReceive) {
    RangeStart = 0;
    RangeEnd = 0;
    if (NeedSend) {
        if (!SendStream) throw EHTTPSendException(httpsend::NoSendDocumentText);
        SendStream->seek(0);
    }
    if (NeedReceive) {
        if (!ReceiveStream) throw EHTTPSendException(httpsend::NoReceiveDocumentText);
        emptyStream(*ReceiveStream);
    }
    Headers.clear();
    MimeType = "text/html";
}

void THTTPSend::Abort() {
    sock_->Abort();
}

// True means that the exchange was completed, whatever the status: a 404 with a readable body
// returns true, and the caller has to look at ResultCode. False means that the connection or a
// stream failed.
bool THTTPSend::ExecuteRequest(const QByteArray& Method, const QByteArray& URL, QCryptographicHash* Digest) {
    // Stands until a status line is read, so a request without an answer does not look like a
    // success.
    ResultCode = 500;
    ResultString.clear();
    Transferring = false;
    DownloadSize = 0;
    UploadSize = 0;
    contentLength_ = -1;
    received_ = 0;
    BodyTooLarge = false;
    sock_->SetTimeout(Timeout);

    TUrl u = splitUrl(URL);
    QString user = QString::fromUtf8(u.User), password = QString::fromUtf8(u.Password);
    // A login in the URL wins over UserName and Password.
    if (u.User.isEmpty()) {
        user = UserName;
        password = Password;
    }
    const bool https = u.Scheme == "https";
    // Plain HTTP hands the whole request to the proxy. HTTPS has the proxy open a tunnel and then
    // talks to the target as if directly.
    const bool plainProxy = !https && !ProxyHost.isEmpty();
    const bool tunnel = https && !ProxyHost.isEmpty();
    // Every send stream goes out with its length, an empty one too: a signed
    // upload must carry the Content-Type that its signature names.
    const bool sending = SendStream != nullptr;
    const std::int64_t bodySize = sending ? SendStream->size() : 0;
    // Interim answers exist only from HTTP/1.1 on; without a body there is nothing to hold back.
    const bool expect100 = Status100 && sending && Protocol == "1.1";

    // The header block, built from the bottom up above the caller's lines.
    QList<QByteArray> lines = Headers;
    if (expect100) lines.prepend("Expect: 100-continue");
    if (sending) {
        lines.prepend("Content-Length: " + QByteArray::number(qint64(bodySize)));
        if (!MimeType.isEmpty()) lines.prepend("Content-Type: " + MimeType);
    }
    if (!UserAgent.isEmpty()) lines.prepend("User-Agent: " + UserAgent);
    // A range from the first byte names its end.
    if (RangeStart > 0 || RangeEnd > 0) {
        QByteArray r = "Range: bytes=" + QByteArray::number(qint64(RangeStart)) + '-';
        // An end below the start leaves the range open: 100 and 0 give "bytes=100-", while 0 and
        // 99 give "bytes=0-99".
        if (RangeEnd >= RangeStart) r += QByteArray::number(qint64(RangeEnd));
        lines.prepend(r);
    }
    if (!Cookies.isEmpty()) lines.prepend("Cookie: " + Cookies.join("; "));
    if (!KeepAlive) lines.prepend("Connection: close");
    if (!user.isEmpty()) lines.prepend("Authorization: " + basic(user, password));
    // For a tunnel the proxy login goes into the Tunnel call instead, so the target never receives
    // it.
    if (plainProxy && !ProxyUser.isEmpty())
        lines.prepend("Proxy-Authorization: " + basic(ProxyUser, ProxyPass));
    QByteArray host = u.Host;
    if (host.contains(':') && !host.startsWith('[')) host = '[' + host + ']';
    // Only port 80 is left out, whatever the scheme: host "h" over HTTPS is sent as "h:443".
    lines.prepend("Host: " + host + (u.Port == "80" ? QByteArray() : ':' + u.Port));
    QByteArray path = u.Path;
    // A proxy needs the full URL to know where the request has to go.
    if (plainProxy) path = u.Scheme + "://" + host + ':' + u.Port + path;
    if (path == "/*") path = "*";
    const QByteArray method = Method.toUpper();
    lines.prepend(Protocol == "0.9" ? method + ' ' + path : method + ' ' + path + " HTTP/" + Protocol);
    // The empty line ends the header block; it is not added twice when the caller's lines already
    // end with one.
    if (lines.isEmpty() || !lines.last().isEmpty()) lines.append(QByteArray());
    QByteArray block;
    if (Protocol == "0.9") {
        block = lines.first() + "\r\n";
    } else {
        for (const QByteArray& l : lines)
            block += l + "\r\n";
    }

    // Connect, or reuse a connection to the same target with nothing
    // waiting on it.
    const QString targetHost = plainProxy ? ProxyHost : bare(u.Host);
    const QString targetPort = plainProxy ? ProxyPort : QString::fromLatin1(u.Port);
    // Something to read on an idle connection is either the rest of an older answer or the
    // server's close, so such a connection is not used again.
    if (!(sock_->IsOpen() && AliveHost == targetHost && AlivePort == targetPort && !sock_->CanReadNow())) {
        sock_->Close();
        // Forgotten before the new attempt, so a failed connect leaves no target on record.
        AliveHost.clear();
        AlivePort.clear();
        bool ok;
        if (tunnel) {
            ok = sock_->Connect(ProxyHost, std::uint16_t(ProxyPort.toUInt()), IPInterface) &&
                 sock_->Tunnel(bare(u.Host), std::uint16_t(u.Port.toUInt()),
                               ProxyUser.isEmpty() ? QByteArray() : basic(ProxyUser, ProxyPass));
        } else {
            ok = sock_->Connect(targetHost, std::uint16_t(targetPort.toUInt()), IPInterface);
        }
        // TLS starts only once the tunnel stands, and with the target's name, not the proxy's.
        if (ok && https) ok = sock_->StartTls(bare(u.Host));
        if (!ok) {
            sock_->Close();
            return false;
        }
        AliveHost = targetHost;
        AlivePort = targetPort;
    }

    if (ProtocolLog::IsOn()) ProtocolLog::Write("---\r\n" + block + "---");

    // Send.
    QByteArray keptStatus;
    bool ok = true;
    if (expect100) {
        // Wait for the interim answer; a final one stays as the status line.
        ok = sock_->Send(block) && readStatusLine(keptStatus);
        if (ok) decodeStatus(keptStatus);
        // The rest of the interim answer is read up to its empty line, and clearing keptStatus has
        // the final status read later. With a final answer, such as 403, the body is not sent at
        // all and ok stays true.
        if (ok && ResultCode >= 100 && ResultCode <= 199) {
            QByteArray l;
            do {
                ok = sock_->ReceiveLine(l);
            } while (ok && !l.isEmpty());
            keptStatus.clear();
            if (ok) ok = sendBody(nullptr, bodySize, QByteArray(), false);
        }
    } else if (sending && bodySize < kPiece) {
        Transferring = true;
        SendStream->seek(0);
        const QByteArray body = synautil::ReadStreamWithDigest(*SendStream, bodySize, Digest);
        // Tested before anything is sent, so a source that is too short costs no half-sent
        // request.
        if (body.size() != bodySize) {
            sock_->SetError(EIO, QStringLiteral("The upload source ended early"));
            ok = false;
        } else {
            ok = sock_->Send(block + body);
            UploadSize = block.size() + body.size();
        }
        Transferring = false;
    } else if (sending) {
        ok = sendBody(Digest, bodySize, block, true);
    } else {
        ok = sock_->Send(block);
    }
    // The server may hold part of a request by now, so nothing else can be sent on this
    // connection.
    if (!ok) {
        sock_->Close();
        AliveHost.clear();
        AlivePort.clear();
        return false;
    }

    // The request is out, so its header lines can make room for those of the answer and the
    // receive stream can be emptied.
    ResetRequest(false, true);

    // Status line (in expect-100 mode a final answer was read already).
    if (keptStatus.isEmpty() && !readStatusLine(keptStatus)) {
        sock_->Close();
        return false;
    }
    // Before HTTP/1.1 a connection closes after each answer unless agreed otherwise.
    bool closeMark = Protocol != "1.1";
    // Holds unless readHeaders finds a length or chunks. An answer without headers keeps it and is
    // read until the server closes.
    BodyMode = TBodyMode::ToClose;
    if (keptStatus.left(5).toUpper() == "HTTP/") {
        Headers.append(keptStatus);
        decodeStatus(keptStatus);
        if (!readHeaders(closeMark)) {
            sock_->Close();
            return false;
        }
    } else {
        // An HTTP/0.9 answer: the line is part of the body.
        ResultCode = 0;
        if (!appendBody((keptStatus + "\r\n").constData(), keptStatus.size() + 2)) {
            sock_->Close();
            return false;
        }
    }

    const bool result = readBody(method);
    // Rewound so that the caller reads the answer from its first byte.
    ReceiveStream->seek(0);
    if (closeMark || !result) {
        sock_->Close();
        AliveHost.clear();
        AlivePort.clear();
    }
    takeCookies();
    if (ProtocolLog::IsOn())
        ProtocolLog::Write(ProtocolLog::BodyLine(QStringLiteral("Received"), ReceiveStream->size()));
    return result;
}

// Sends the body in pieces of at most kPiece bytes, so that a large upload never lies in memory
// whole. HeaderBlock is empty when the headers went out earlier to ask for the interim answer.
bool THTTPSend::sendBody(QCryptographicHash* Digest, std::int64_t Size, const QByteArray& HeaderBlock,
                         bool WithDigest) {
    Transferring = true;
    bool ok = HeaderBlock.isEmpty() || sock_->Send(HeaderBlock);
    UploadSize = Size;
    SendStream->seek(0);
    std::int64_t sent = 0;
    while (ok && sent < Size) {
        const QByteArray piece = synautil::ReadStreamWithDigest(*SendStream, std::min(kPiece, Size - sent),
                                                                WithDigest ? Digest : nullptr);
        // An empty piece means that the source has no more data; the length check after the loop
        // turns that into an error.
        if (piece.isEmpty()) break;
        ok = sock_->Send(piece);
        sent += piece.size();
    }
    Transferring = false;
    // A failed Send keeps its own error; only a source that ran dry gets the one below.
    if (ok && sent != Size) {
        // The server waits for the announced length: never leave it short.
        sock_->SetError(EIO, QStringLiteral("The upload source ended early"));
        ok = false;
    }
    return ok;
}

bool THTTPSend::readStatusLine(QByteArray& Line) {
    // Skips empty lines ahead of the status, such as the one after a chunked body, which
    // readChunked leaves unread.
    do {
        if (!sock_->ReceiveLine(Line)) return false;
    } while (Line.isEmpty());
    return true;
}

// "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; "HTTP/1.1 200" gives 200 and no text. A code
// that is not a number becomes 0.
void THTTPSend::decodeStatus(const QByteArray& Line) {
    const qsizetype blank = Line.indexOf(' ');
    const QByteArray rest = blank >= 0 ? Line.mid(blank + 1).trimmed() : QByteArray();
    const qsizetype next = rest.indexOf(' ');
    bool ok = false;
    const int code = (next >= 0 ? rest.left(next) : rest).toInt(&ok);
    ResultCode = ok ? code : 0;
    ResultString = next >= 0 ? rest.mid(next + 1).trimmed() : QByteArray();
}

bool THTTPSend::readHeaders(bool& CloseMark) {
    bool chunked = false;
    for (;;) {
        QByteArray l;
        if (!sock_->ReceiveLine(l)) return false;
        Headers.append(l);
        if (l.isEmpty()) break;
        const QByteArray up = l.toUpper();
        const auto value = [&l] {
            const qsizetype b = l.indexOf(' ');
            return b >= 0 ? l.mid(b + 1).trimmed() : QByteArray();
        };
        if (up.startsWith("CONTENT-LENGTH:")) {
            bool ok = false;
            const qint64 n = value().toLongLong(&ok);
            // A length that is negative or not a number is passed over. contentLength_ then stays
            // -1 and, without chunks, the body runs to the close.
            if (ok && n >= 0) contentLength_ = n;
        } else if (up.startsWith("CONTENT-TYPE:")) {
            MimeType = value();
        } else if (up.startsWith("TRANSFER-ENCODING:")) {
            if (up.contains("CHUNKED")) chunked = true;
        } else if (up.startsWith("CONNECTION: CLOSE")) {
            CloseMark = true;
        }
    }
    // A chunked body is delimited by its chunks whatever length is given.
    BodyMode = chunked ? TBodyMode::Chunked : contentLength_ >= 0 ? TBodyMode::Identity : TBodyMode::ToClose;
    return true;
}

bool THTTPSend::readBody(const QByteArray& Method) {
    // These answers have no body even when they name a length; reading on would wait for bytes
    // that never come.
    if (Method == "HEAD" || ResultCode == 204 || ResultCode == 304) return true;
    Transferring = true;
    bool ok;
    switch (BodyMode) {
    case TBodyMode::Identity:
        ok = readIdentity(contentLength_);
        break;
    case TBodyMode::Chunked:
        ok = readChunked();
        break;
    default:
        // Only this way of reading can raise the abort of the hook, and Transferring must not stay
        // set after it.
        try {
            ok = readToClose();
        } catch (...) {
            Transferring = false;
            throw;
        }
    }
    Transferring = false;
    return ok;
}

bool THTTPSend::appendBody(const char* Data, std::int64_t Size) {
    // Tested before writing, so no byte beyond the limit is stored. With a limit of 100 and 90
    // received, only 10 more fit and a piece of 20 is refused. A negative MaxBody means no limit.
    if (MaxBody >= 0 && Size > MaxBody - received_) {
        BodyTooLarge = true;
        sock_->SetError(EFBIG, QStringLiteral("The reply is longer than %1 bytes").arg(MaxBody));
        return false;
    }
    received_ += Size;
    // A short write counts as a failure, since the stored body would have a gap.
    if (ReceiveStream->write(Data, Size) == Size) return true;
    sock_->SetError(EIO, QStringLiteral("Cannot store the reply: ") + ReceiveStream->errorString());
    return false;
}

// Also reads the data of each single chunk, so DownloadSize is then the size of the latest chunk
// and not of the whole body.
bool THTTPSend::readIdentity(std::int64_t Length) {
    if (Length <= 0) return true;
    DownloadSize = Length;
    QByteArray buf(qsizetype(kPiece), Qt::Uninitialized);
    std::int64_t got = 0;
    while (got < Length) {
        // Never asks for more than is left, so that the next chunk or answer stays on the
        // connection.
        const std::int64_t n = sock_->ReceiveSome(buf.data(), std::min(kPiece, Length - got));
        if (n <= 0) {
            // A close before the full length needs an error text of its own; a negative result
            // returns without a new one.
            if (n == 0)
                sock_->SetError(
                    ECONNRESET,
                    QStringLiteral("Connection closed after %1 of %2 bytes").arg(got).arg(Length));
            return false;
        }
        if (!appendBody(buf.constData(), n)) return false;
        got += n;
    }
    return true;
}

bool THTTPSend::readChunked() {
    for (;;) {
        QByteArray l;
        // The data of each chunk is followed by a line end, which shows up here as an empty line.
        do {
            if (!sock_->ReceiveLine(l)) return false;
        } while (l.isEmpty());
        QByteArray size = l;
        // Cuts off padding and extensions before the hexadecimal number is read: "1a;name=x"
        // leaves "1a", which is 26 bytes.
        if (const qsizetype b = size.indexOf(' '); b >= 0) size = size.left(b);
        if (const qsizetype s = size.indexOf(';'); s >= 0) size = size.left(s);
        bool ok = false;
        const qint64 n = size.trimmed().toLongLong(&ok, 16);
        if (!ok || n < 0) {
            sock_->SetError(EPROTO, QStringLiteral("Unreadable chunk size"));
            return false;
        }
        // The chunk of size 0 marks the end of the body.
        if (n == 0) return true;
        if (!readIdentity(n)) return false;
    }
}

// Used when the answer gives no length, so there is nothing to check the amount against and a
// close in order counts as the end.
bool THTTPSend::readToClose() {
    QByteArray buf(qsizetype(kPiece), Qt::Uninitialized);
    for (;;) {
        const std::int64_t n = sock_->ReceiveSome(buf.data(), kPiece);
        if (n > 0 && !appendBody(buf.constData(), n)) return false;
        // Asked after every read, the last one included, so a cancel wins even when the answer has
        // just ended.
        if (const httpsend::TAbortHook hook = httpsend::AbortHook.load(); hook && hook())
            throw EHTTPSendException(httpsend::AbortedText);
        if (n == 0) return true; // the end in order
        if (n < 0) return false; // reset, time-out or abort
    }
}

// Keeps the name and value for later requests and drops the attributes: "Set-Cookie: id=7; Path=/"
// is stored as "id=7".
void THTTPSend::takeCookies() {
    for (const QByteArray& l : Headers) {
        if (!l.toLower().startsWith("set-cookie:")) continue;
        QByteArray v = l.mid(l.indexOf(':') + 1);
        if (const qsizetype semi = v.indexOf(';'); semi >= 0) v = v.left(semi);
        v = v.trimmed();
        const qsizetype eq = v.indexOf('=');
        const QByteArray name = (eq >= 0 ? v.left(eq) : v).trimmed();
        const QByteArray value = eq >= 0 ? v.mid(eq + 1).trimmed() : QByteArray();
        // A new value replaces the old one of the same name. Counting down keeps the indexes right
        // while entries are removed.
        for (qsizetype i = Cookies.size() - 1; i >= 0; --i)
            if (Cookies[i].left(Cookies[i].indexOf('=')) == name) Cookies.removeAt(i);
        Cookies.append(name + '=' + value);
    }
}
