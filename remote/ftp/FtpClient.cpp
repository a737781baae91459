/*
 * Speaks FTP over one control connection and opens a fresh data connection for each listing,
 * download or upload. Connect comes first, then Login, and ProtectData where data is to be
 * encrypted; Connect resets the remembered state of the session. A transfer runs through openData,
 * the moving of the bytes and finishData, which reads the final reply. When the moving fails,
 * raiseAfterDataFailure brings the control connection back in step or closes it, so that a late
 * reply is not taken for the answer to the next command. Abort can break a running transfer
 * through the shared, mutex-guarded data pointer.
 */
#include "remote/ftp/FtpClient.h"

#include "platform/ErrorCodes.h"
#include "remote/ProtocolLog.h"
#include "remote/TransferLimits.h"

#include <QRegularExpression>
#include <openssl/ssl.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace ftp {

namespace {

constexpr std::int64_t kIoBlock = 128 * 1024;
// The longest wait of a data read between two looks at a cancel.
constexpr std::int64_t kWaitSliceMs = 250;
// Bounds a multi-line reply whose closing line does not come.
constexpr int kMaxReplyLines = 100000;

void logLine(const QByteArray& Prefix, const QByteArray& Line) {
    if (ProtocolLog::IsOn()) ProtocolLog::Write(Prefix + Line);
}

// The default port is left out: "host" for 21, "host:2121" for 2121.
QByteArray hostWithPort(const QString& Host, std::uint16_t Port) {
    QByteArray h = Host.toUtf8();
    if (Port != 21) h += ':' + QByteArray::number(Port);
    return h;
}

// Also applied to the reply to USER, since a server may let a user in without asking for a
// password.
bool isPositiveLogin(int Code) {
    return Code == 230 || Code == 202 || Code == 232 || Code == 234;
}

// The size a "150 ... (N bytes)" reply announces; 0 when none.
std::int64_t announcedSize(const TReply& Reply) {
    // "150 Opening data connection (1234 bytes)" gives 1234. A number too large for 64 bits reads
    // as 0, the same as no announcement.
    static const QRegularExpression re(QStringLiteral("\\((\\d+) bytes\\)"));
    const QRegularExpressionMatch m = re.match(Reply.Message());
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

// zlib streams of MODE Z, one per transfer.
class TInflater {
public:
    TInflater() {
        zs_.zalloc = Z_NULL;
        zs_.zfree = Z_NULL;
        zs_.opaque = Z_NULL;
        if (inflateInit(&zs_) != Z_OK) throw EKrFTPError(QStringLiteral("MODE Z: cannot start inflating"));
    }
    ~TInflater() { inflateEnd(&zs_); }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    // Feeds compressed bytes; Out gets what they inflate to. Returns the
    // inflated count.
    std::int64_t Feed(const char* Data, std::int64_t Size,
                      const std::function<void(const char*, std::int64_t)>& Out) {
        std::int64_t produced = 0;
        zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data));
        zs_.avail_in = uInt(Size);
        while (zs_.avail_in > 0) {
            if (ended_) {
                // A further stream after the end of one: servers may send
                // one per block.
                if (inflateReset(&zs_) != Z_OK) throw EKrFTPError(QStringLiteral("MODE Z: inflate reset"));
                ended_ = false;
            }
            zs_.next_out = out_;
            zs_.avail_out = sizeof out_;
            const int r = inflate(&zs_, Z_NO_FLUSH);
            // Z_BUF_ERROR is no corruption: zlib merely could not go on with the input and room it
            // had.
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
                throw EKrFTPError(QStringLiteral("MODE Z: corrupt compressed data"));
            const std::int64_t n = std::int64_t(sizeof out_ - zs_.avail_out);
            if (n > 0) Out(reinterpret_cast<const char*>(out_), n);
            produced += n;
            if (r == Z_STREAM_END) ended_ = true;
            // Without progress another round would do the same again, so the loop has to end here.
            if (r == Z_BUF_ERROR && n == 0) break;
        }
        // From the first block on, Complete() insists on the end of a stream. If no block comes at
        // all, as with an empty file, the transfer counts as complete.
        started_ = true;
        return produced;
    }
    // No compressed bytes may be missing at the end of the data.
    bool Complete() const { return ended_ || !started_; }

private:
    z_stream zs_{};
    Bytef out_[64 * 1024];
    bool ended_ = false;
    bool started_ = false;
};

// The compressing side of MODE Z, one zlib stream per upload. zlib may hold input back, so a Feed
// can write nothing; the stream is whole only after a last call with Last set, which may come
// without data.
class TDeflater {
public:
    explicit TDeflater(int Level) {
        zs_.zalloc = Z_NULL;
        zs_.zfree = Z_NULL;
        zs_.opaque = Z_NULL;
        if (deflateInit(&zs_, Level) != Z_OK)
            throw EKrFTPError(QStringLiteral("MODE Z: cannot start deflating"));
    }
    ~TDeflater() { deflateEnd(&zs_); }
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    void Feed(const char* Data, std::int64_t Size, bool Last, net::TNetStream& To) {
        zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data));
        // The narrowing to uInt holds because the upload passes at most one kIoBlock at a time.
        zs_.avail_in = uInt(Size);
        const int flush = Last ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            zs_.next_out = out_;
            zs_.avail_out = sizeof out_;
            const int r = deflate(&zs_, flush);
            if (r == Z_STREAM_ERROR) throw EKrFTPError(QStringLiteral("MODE Z: deflate failed"));
            const std::int64_t n = std::int64_t(sizeof out_ - zs_.avail_out);
            if (n > 0) To.Write(reinterpret_cast<const char*>(out_), n);
            // A full output block means that more may be waiting, so the loop goes on until a
            // block is not filled. For the last call zlib itself tells the end with Z_STREAM_END.
            if (Last ? r == Z_STREAM_END : (zs_.avail_in == 0 && zs_.avail_out != 0)) break;
        }
    }

private:
    z_stream zs_{};
    Bytef out_[64 * 1024];
};

// Clears the client's pointer to a data connection when a transfer ends.
class TActiveData {
public:
    TActiveData(std::function<void(net::TNetStream*)> Set, net::TNetStream* Data) : set_(std::move(Set)) {
        set_(Data);
    }
    ~TActiveData() { set_(nullptr); }
    TActiveData(const TActiveData&) = delete;
    TActiveData& operator=(const TActiveData&) = delete;

private:
    std::function<void(net::TNetStream*)> set_;
};

} // namespace

QByteArray TReply::Text() const {
    return Lines.join("\r\n");
}

TClient::TClient() = default;

TClient::~TClient() {
    // Sends no QUIT, so that destroying a client does not wait for a server.
    Disconnect(false);
}

void TClient::SetTimeout(int Ms) {
    // Kept in the options as well, because the methods that shorten the time-out for a while
    // restore it from there, and openData gives it to each data connection.
    Options.TimeoutMs = Ms;
    control_.SetTimeout(Ms);
}

// Runs one step on the control connection. Errors that stand for a server's reply pass with the
// connection open, as commands and replies still match. Any other error closes it: after a
// half-sent command or a half-read reply, later replies would be matched to the wrong commands.
template <typename Op> auto TClient::guarded(Op&& Fn) -> decltype(Fn()) {
    try {
        return Fn();
    } catch (const EKrFTPProtocolReplyError&) {
        throw;
    } catch (const EKrFTPAllocationExceeded&) {
        throw;
    } catch (...) {
        control_.Close();
        throw;
    }
}

void TClient::send(const QByteArray& Line) {
    // The last check before the wire, for lines that were not built from checked names: a line end
    // inside would make the server see two commands.
    if (Line.contains('\r') || Line.contains('\n') || Line.contains('\0'))
        throw EKrFTPError(QStringLiteral("Invalid character (CR, LF or NUL) in an FTP command"));
    if (!control_.IsOpen()) throw EKrFTPNotConnected(RemoteErrors::NotConnectedText);
    logLine("> ", Line);
    guarded([&] { control_.Write(Line + "\r\n"); });
}

TReply TClient::readReply() {
    return guarded([&] {
        TReply r;
        QByteArray line = control_.ReadLine();
        logLine("< ", line);
        // Accepts "220", "220 text" and "220-text" but not "2200".
        const auto isCode = [](const QByteArray& L) {
            return L.size() >= 3 && std::isdigit(uchar(L[0])) && std::isdigit(uchar(L[1])) &&
                   std::isdigit(uchar(L[2])) && (L.size() == 3 || L[3] == ' ' || L[3] == '-');
        };
        if (!isCode(line))
            throw EKrFTPSocketError(QStringLiteral("Invalid FTP reply: ") +
                                    QString::fromUtf8(line.left(200)));
        r.Code = line.left(3).toInt();
        r.Lines.append(line);
        if (line.size() > 3 && line[3] == '-') {
            // "211-Features" is closed by a line that starts with "211 " or is just "211". Lines
            // in between are taken as they are, even when they begin with another code.
            const QByteArray end = line.left(3) + ' ';
            for (;;) {
                QByteArray more = control_.ReadLine();
                logLine("< ", more);
                r.Lines.append(more);
                if (more.startsWith(end) || more == line.left(3)) break;
                if (r.Lines.size() > kMaxReplyLines)
                    throw EKrFTPSocketError(QStringLiteral("FTP reply without end"));
            }
        }
        // Remembered before the callback runs; the error text of a bad passive reply and
        // abortTransfer look at it later.
        last_ = r;
        if (OnReply) OnReply(r);
        return r;
    });
}

// Turns a reply into an exception and does not return: 421 and 552 get types of their own, so that
// callers can tell a closing server and exhausted storage from an ordinary refusal.
void TClient::RaiseFor(const TReply& Reply) {
    const QString text = Reply.Message();
    if (Reply.Code == 421) throw EKrFTPConnClosedGracefully(text);
    if (Reply.Code == 552) throw EKrFTPAllocationExceeded(text);
    throw EKrFTPProtocolReplyError(text.isEmpty() ? QStringLiteral("No reply") : text);
}

// Returns a refusal like any other reply and leaves the judgement to the caller. After 421 the
// server gives up the connection, so this side closes too.
TReply TClient::Command(const QByteArray& Line) {
    send(Line);
    TReply r = readReply();
    if (r.Code == 421) control_.Close();
    return r;
}

// Raises for a code that is not in the list. The reply has been read completely by then, so apart
// from 421 the connection stays usable.
TReply TClient::Command(const QByteArray& Line, std::initializer_list<int> Expected) {
    TReply r = Command(Line);
    if (std::find(Expected.begin(), Expected.end(), r.Code) == Expected.end()) RaiseFor(r);
    return r;
}

TReply TClient::Connect() {
    Disconnect(false);
    aborted_.store(false);
    // Neither 0 nor 1, so the first SetBinary sends its command whichever type is asked for. The
    // transfer mode needs no such value, because a new FTP session starts in stream mode.
    binary_ = -1;
    compressed_ = false;
    protectData_ = false;
    features_.clear();
    // With a transparent proxy the target itself is dialled; that kind differs from no proxy just
    // in Login.
    const bool viaProxy = Options.Proxy != TProxyKind::None && Options.Proxy != TProxyKind::Transparent;
    const QString host = viaProxy ? Options.ProxyHost : Options.Host;
    const std::uint16_t port = viaProxy ? Options.ProxyPort : Options.Port;
    // The name that was dialled is kept for the data connections, which connect to an address but
    // start TLS under this same name.
    tlsPeerName_ = host;
    tls_.reset();
    if (Options.Security != TSecurity::None) {
        tls_ = std::make_unique<net::TTlsClientContext>();
        QString error;
        if (!tls_->Init(error)) throw EKrFTPError(error);
        // Every data connection must resume the control connection's
        // session, and servers insist on it. TLS 1.3 sessions may be
        // resumed only once, and a server sends a successor only over a
        // connection it writes to, so a row of uploads would run out of
        // them; TLS 1.2 sessions can be resumed any number of times.
        tls_->LimitVersion(TLS1_2_VERSION);
        // Some servers end data connections without the close notice; the
        // control connection's reply says whether the data was complete.
        tls_->AcceptEndWithoutCloseNotice();
        if (!Options.ClientCertFile.isEmpty() &&
            !tls_->UseClientCertificate(Options.ClientCertFile, Options.ClientKeyFile,
                                        Options.ClientKeyPassword, error))
            throw EKrFTPError(error);
    }
    logLine("Connecting to ", hostWithPort(host, port));
    // The connect time-out also covers the handshake of implicit TLS, which comes before the
    // greeting; from the greeting on the ordinary one applies.
    control_.SetTimeout(Options.ConnectTimeoutMs);
    guarded([&] {
        control_.Connect(host, port);
        if (Options.Security == TSecurity::Implicit) control_.StartTls(*tls_, host);
    });
    control_.SetTimeout(Options.TimeoutMs);
    TReply greeting = readReply();
    // 120 announces a delay, and the real greeting follows as a further reply.
    while (greeting.Code == 120)
        greeting = readReply();
    if (greeting.Code != 220) {
        control_.Close();
        RaiseFor(greeting);
    }
    if (Options.Security == TSecurity::Explicit) {
        const TReply auth = Command(Options.AuthCommand);
        if (auth.Code != 234 && auth.Code != 334) {
            // TLS was asked for: no log-in in the clear.
            control_.Close();
            RaiseFor(auth);
        }
        // Has to follow the reply to the AUTH command directly, since the next bytes on the
        // connection already belong to the handshake.
        guarded([&] { control_.StartTls(*tls_, host); });
    }
    return greeting;
}

// Logs in the way the kind of proxy wants it. Each case ends with the target's log-in, and a
// refusal at any step raises, so returning means being logged in.
void TClient::Login() {
    const auto logIn = [&](const QByteArray& User, const QByteArray& Password) {
        TReply r = Command("USER " + User);
        if (r.Code == 331 || r.Code == 332) r = Command("PASS " + Password);
        if (!isPositiveLogin(r.Code)) RaiseFor(r);
    };
    const QByteArray target = hostWithPort(Options.Host, Options.Port);
    const auto proxyLogIn = [&] {
        // A proxy without a user name is taken as one that wants no log-in of its own.
        if (!Options.ProxyUser.isEmpty()) logIn(Options.ProxyUser, Options.ProxyPassword);
    };
    const auto positive = [&](const QByteArray& Line) {
        const TReply r = Command(Line);
        // Unlike logIn, this does not ask for particular codes; it is enough that the reply is not
        // negative.
        if (r.Negative()) RaiseFor(r);
    };
    switch (Options.Proxy) {
    case TProxyKind::None:
        logIn(Options.User, Options.Password);
        break;
    case TProxyKind::UserSite:
        proxyLogIn();
        // The proxy learns the target from the user name: user "u" for host "h" on port 2121 gives
        // "USER u@h:2121", on port 21 "USER u@h".
        logIn(Options.User + '@' + target, Options.Password);
        break;
    case TProxyKind::Site:
        proxyLogIn();
        positive("SITE " + target);
        logIn(Options.User, Options.Password);
        break;
    case TProxyKind::Open:
        proxyLogIn();
        positive("OPEN " + target);
        logIn(Options.User, Options.Password);
        break;
    case TProxyKind::UserPass:
        // Both log-ins travel in one: "USER u@p@h" with the two passwords joined by "@" in the
        // same order.
        logIn(Options.User + '@' + Options.ProxyUser + '@' + target,
              Options.Password + '@' + Options.ProxyPassword);
        break;
    case TProxyKind::Transparent:
        proxyLogIn();
        logIn(Options.User, Options.Password);
        break;
    }
}

void TClient::ProtectData() {
    // PBSZ has to come before PROT. Both calls raise unless the reply is 200, so protectData_ is
    // set only when the server agreed to encrypted data.
    Command("PBSZ 0", {200});
    Command("PROT P", {200});
    protectData_ = true;
    // The first data connection resumes the control connection's session; keepSession may replace
    // it later.
    resume_ = control_.Session();
}

// Takes over the session of a data connection for the next one. It has to run before finishData
// closes Data; without a new session the old one stays in use.
void TClient::keepSession(const net::TNetStream& Data) {
    if (!Data.IsTls()) return;
    if (net::TTlsSession s = Data.Session()) resume_ = std::move(s);
}

void TClient::closeWith(const QByteArray& Line, bool ReadReply) {
    if (!Line.isEmpty() && control_.IsOpen()) {
        try {
            // At most two seconds, so that a server that no longer answers cannot hold up the
            // closing for a whole time-out.
            control_.SetTimeout(std::min(Options.TimeoutMs, 2000));
            if (ReadReply)
                Command(Line);
            else
                send(Line);
        } catch (...) {
            // Closing anyway.
        }
    }
    control_.Close();
    // Restored for the next connection, as this object can connect again.
    control_.SetTimeout(Options.TimeoutMs);
}

void TClient::Disconnect(bool SendQuit) {
    closeWith(SendQuit ? QByteArray("QUIT") : QByteArray(), true);
}

TReply TClient::QueryFeatures() {
    features_.clear();
    TReply r = Command("FEAT");
    // The first line (the "211-" heading) and the last ("211 End") are no features. A reply of one
    // line therefore announces none.
    if (r.Code == 211 || r.Code == 200)
        for (qsizetype i = 1; i + 1 < r.Lines.size(); ++i) {
            const QByteArray f = r.Lines[i].trimmed();
            if (!f.isEmpty()) features_.append(f);
        }
    return r;
}

// A line matches as a whole or by its first word: "MODE Z" equals its line, and "MLST" matches
// "MLST type*;size*".
bool TClient::HasFeature(const QByteArray& Name) const {
    for (const QByteArray& f : features_) {
        if (f.compare(Name, Qt::CaseInsensitive) == 0) return true;
        const qsizetype blank = f.indexOf(' ');
        if (blank > 0 && f.left(blank).compare(Name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

void TClient::SetBinary(bool Binary, bool Always) {
    if (!Always && binary_ == int(Binary)) return;
    Command(Binary ? "TYPE I" : "TYPE A", {200});
    // Remembered after the 200 only; if the command raised, the next call sends it again.
    binary_ = int(Binary);
}

void TClient::SetCompressed(bool On, bool Always) {
    if (!Always && compressed_ == On) return;
    Command(On ? "MODE Z" : "MODE S", {200});
    // Transfers look at this to decide whether to inflate or deflate, so it must change only once
    // the server has switched.
    compressed_ = On;
}

// PASV and PORT have room for four address bytes only, so an IPv6 peer needs the extended commands
// whatever the options say.
bool TClient::extendedData() const {
    return control_.PeerAddress().IsV6 ||
           (Options.ExtendedDataCommands && HasFeature("EPSV") && HasFeature("EPRT"));
}

void TClient::setActiveData(net::TNetStream* Data) {
    std::lock_guard<std::mutex> lock(dataMutex_);
    activeData_ = Data;
}

void TClient::Abort() {
    // Held until the connection is broken: the transfer must take the same lock to clear the
    // pointer before its stream is destroyed, so the stream cannot vanish during the call.
    std::lock_guard<std::mutex> lock(dataMutex_);
    if (!activeData_) return;
    // Set before the connection breaks, so that the transfer reads the resulting error as a cancel
    // and not as a network failure.
    aborted_.store(true);
    activeData_->Abort();
}

// Sets up the data connection and sends the transfer command. On return the server has answered
// 125 or 150 and its final reply is still due, which finishData or raiseAfterDataFailure has to
// deal with. In passive mode the connection is made before the command goes out, so a failed
// connect leaves no reply pending.
TReply TClient::openData(const QByteArray& Line, std::int64_t RestartAt, net::TNetStream& Data) {
    Data.SetTimeout(Options.TimeoutMs);
    const platform::SocketAddress peer = control_.PeerAddress();
    platform::TcpSocket listener;
    if (Options.Passive) {
        std::uint16_t port = 0;
        if (extendedData()) {
            const TReply r = Command("EPSV", {229});
            port = ParseEpsvReply(r.Text());
        } else {
            const TReply r = Command("PASV", {227});
            QString announced;
            port = ParsePasvReply(r.Text(), announced);
            if (port && ProtocolLog::IsOn()) {
                ProtocolLog::Write(QStringLiteral("PASV Result, VIP=") + announced +
                                   QStringLiteral(", Port=") + QString::number(port));
                if (announced != peer.Host)
                    ProtocolLog::Write(QStringLiteral("     changed VIP=") + peer.Host);
            }
        }
        if (port == 0)
            throw EKrFTPProtocolReplyError(QStringLiteral("Bad passive reply: ") + last_.Message());
        // Always the control connection's peer, whatever the reply named.
        Data.Connect(peer.Host, port);
    } else {
        const platform::SocketAddress local = control_.LocalAddress();
        // Listens on the local address of the control connection, which is one the server has
        // already reached.
        if (!listener.listenOn(local.Host))
            throw EKrFTPSocketError(QStringLiteral("Cannot listen for the data connection: ") +
                                    platform::lastSocketErrorText());
        const platform::SocketAddress at = listener.localAddress();
        if (extendedData()) {
            Command("EPRT |" + QByteArray(at.IsV6 ? "2" : "1") + '|' + at.Host.toLatin1() + '|' +
                        QByteArray::number(at.Port) + '|',
                    {200});
        } else {
            QByteArray h = at.Host.toLatin1();
            h.replace('.', ',');
            // The port goes out as two bytes: 50000 becomes 195,80, since 195 * 256 + 80 = 50000.
            Command("PORT " + h + ',' + QByteArray::number(at.Port / 256) + ',' +
                        QByteArray::number(at.Port % 256),
                    {200});
        }
    }
    // The restart position applies to the command that follows, so nothing may be sent between the
    // two.
    if (RestartAt > 0) Command("REST " + QByteArray::number(RestartAt), {350});
    const TReply pre = Command(Line);
    if (pre.Code != 125 && pre.Code != 150) {
        // A refused command has no second reply, so the control connection stays in step and may
        // be used further.
        Data.Close();
        RaiseFor(pre);
    }
    if (!Options.Passive) {
        // Only the control connection's peer may deliver the data.
        for (;;) {
            platform::TcpSocket c;
            if (!listener.acceptOne(c, Options.TimeoutMs)) {
                control_.Close(); // its final reply is still due
                if (platform::lastError() == platform::ERROR_TIMEOUT)
                    throw EKrFTPReadTimeout(QStringLiteral("Data connection: Read timed out."));
                throw EKrFTPSocketError(QStringLiteral("Data connection: Socket Error: ") +
                                        platform::lastSocketErrorText());
            }
            const platform::SocketAddress from = c.peerAddress();
            // A connection from another host is dropped with c at the end of the round, and the
            // loop waits for the next.
            if (from.Host == peer.Host) {
                Data.Attach(std::move(c));
                break;
            }
            logLine("Refused a data connection from ", from.Host.toLatin1());
        }
    }
    dataResumed_ = false;
    if (protectData_) {
        try {
            // The handshake starts after the 125 or 150 reply. It offers the newest session kept,
            // or the control connection's when none is.
            Data.StartTls(*tls_, tlsPeerName_, resume_ ? resume_ : control_.Session());
        } catch (...) {
            control_.Close(); // the server's reply to the failed transfer is still due
            throw;
        }
        dataResumed_ = Data.SessionReused();
    }
    return pre;
}

TReply TClient::finishData(net::TNetStream& Data) {
    // Closed before the reply is read: the server may wait for the end of the data before it sends
    // its final reply.
    Data.Close();
    const TReply r = readReply();
    if (r.Code < 200 || r.Code >= 300) {
        // A refusal after an encrypted transfer whose session was not resumed ends the control
        // connection too, so the next attempt has to begin with a new log-in.
        if (protectData_ && !dataResumed_) control_.Close();
        RaiseFor(r);
    }
    return r;
}

// Stops a transfer the server may still be busy with. Afterwards the control connection is either
// in step or closed.
void TClient::abortTransfer(net::TNetStream& Data) {
    // Asked before the connection is broken and closed, as the answer is needed after that.
    const bool secure = Data.IsTls();
    Data.Abort();
    Data.Close();
    if (secure) {
        // The broken TLS connection spoils the session on the server.
        closeWith("ABOR", false);
        return;
    }
    try {
        // The replies to the transfer and to "ABOR" differ between servers;
        // the reply to "NOOP" marks the point where the connection is in
        // step again.
        send("ABOR");
        send("NOOP");
        control_.SetTimeout(std::min(Options.TimeoutMs, 5000));
        // A server may answer 426, 226 and then 200: the third reply is the one to NOOP and ends
        // the loop. If the last reply read is not a 200, the state is unknown and the connection
        // is closed.
        for (int i = 0; i < 8; ++i)
            if (readReply().Code == 200) break;
        if (last_.Code != 200) control_.Close();
    } catch (...) {
        control_.Close();
    }
    control_.SetTimeout(Options.TimeoutMs);
}

// Called for an error that came up while data was moving; it ends with an exception in each case.
// A cancel and a failure on this side stop the server, while after a network failure its reply is
// read first, because it may name the cause.
void TClient::raiseAfterDataFailure(net::TNetStream& Data, const std::exception_ptr& Failure) {
    // Comes first, since a connection broken by Abort looks like a network failure.
    if (aborted_.load()) {
        abortTransfer(Data);
        throw EKrFTPCanceled(RemoteErrors::CanceledText);
    }
    bool networkFailure = false;
    try {
        // Thrown again just to sort it by type; a type that is not listed counts as a failure on
        // this side.
        std::rethrow_exception(Failure);
    } catch (const EKrFTPSocketError&) {
        networkFailure = true;
    } catch (const EKrFTPReadTimeout&) {
        networkFailure = true;
    } catch (const EKrFTPConnClosedGracefully&) {
        networkFailure = true;
    } catch (...) {
    }
    if (!networkFailure) {
        // Our side failed (a local file, the stream): stop the server too.
        abortTransfer(Data);
        std::rethrow_exception(Failure);
    }
    // The server may have ended the data connection on purpose (552 for a
    // full disk, 426): its reply says more than the socket does.
    const bool secure = Data.IsTls();
    Data.Close();
    TReply r;
    try {
        // A short wait, since after a network failure the reply may not come at all. Without one
        // the original error is passed on.
        control_.SetTimeout(std::min(Options.TimeoutMs, 5000));
        r = readReply();
    } catch (...) {
        control_.Close();
        std::rethrow_exception(Failure);
    }
    control_.SetTimeout(Options.TimeoutMs);
    if (secure) control_.Close();
    // A refusal replaces the socket's error, so 552 reaches the caller as
    // EKrFTPAllocationExceeded. After a positive reply the transfer still counts as failed,
    // because the data did not arrive whole.
    if (r.Negative()) RaiseFor(r);
    std::rethrow_exception(Failure);
}

// Reads until the server closes the data connection and hands plain bytes to Sink, inflated where
// MODE Z is on. It returns only for data that ended normally; cancels, time-outs and errors of
// Sink leave as exceptions for the caller's raiseAfterDataFailure.
void TClient::receiveData(net::TNetStream& Data, const std::function<void(const char*, std::int64_t)>& Sink,
                          const TTransferEvents& Events, bool Listing) {
    using Clock = std::chrono::steady_clock;
    std::unique_ptr<TInflater> inflater;
    if (compressed_) inflater = std::make_unique<TInflater>();
    QByteArray buffer(kIoBlock, Qt::Uninitialized);
    std::int64_t done = 0;
    // Reads wait in short slices where a cancel must be seen or a listing
    // has a time of its own; the time-out still counts from the last byte.
    const bool sliced = Listing || bool(Cancelled);
    const Clock::time_point start = Clock::now();
    Clock::time_point lastArrival = start;
    std::int64_t received = 0;
    const auto msSince = [](Clock::time_point T) {
        return std::int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - T).count());
    };
    for (;;) {
        if (aborted_.load()) throw EKrFTPCanceled(RemoteErrors::CanceledText);
        if (Cancelled && Cancelled()) {
            // Marks the transfer as aborted, so that raiseAfterDataFailure treats this like a call
            // of Abort.
            aborted_.store(true);
            throw EKrFTPCanceled(RemoteErrors::CanceledText);
        }
        if (sliced) {
            std::int64_t wait = Options.TimeoutMs - msSince(lastArrival);
            if (Listing) {
                // With a time-out of 30000 ms, 40000 ms gone and 81920 bytes received, 30000 +
                // 20000 - 40000 = 10000 ms are left.
                const std::int64_t left =
                    TransferLimits::ListingTimeLeftMs(Options.TimeoutMs, msSince(start), received);
                if (left <= 0)
                    throw EKrFTPTooSlow(TransferLimits::ListingTooSlowText(received, msSince(start)));
                wait = std::min(wait, left);
            }
            if (wait <= 0) throw EKrFTPReadTimeout(QStringLiteral("Read: Read timed out."));
            Data.SetTimeout(int(std::min<std::int64_t>(wait, kWaitSliceMs)));
        }
        std::int64_t n = 0;
        try {
            n = Data.Read(buffer.data(), buffer.size());
        } catch (const EKrFTPReadTimeout&) {
            // For a sliced read this is the end of one slice only: the loop goes round, looks for
            // a cancel and works out the remaining time again.
            if (!sliced) throw;
            continue;
        }
        if (n == 0) break;
        lastArrival = Clock::now();
        // Counts the bytes on the wire, which decide about the speed of a listing, while done
        // counts the inflated ones that Progress reports.
        received += n;
        if (inflater)
            done += inflater->Feed(buffer.constData(), n, Sink);
        else {
            Sink(buffer.constData(), n);
            done += n;
        }
        if (Events.Progress) Events.Progress(done);
    }
    Data.SetTimeout(Options.TimeoutMs);
    // Breaking the connection from elsewhere can look like a normal end of data, so a cut-off
    // transfer must be caught here before it passes as complete.
    if (aborted_.load()) throw EKrFTPCanceled(RemoteErrors::CanceledText);
    if (inflater && !inflater->Complete())
        throw EKrFTPSocketError(QStringLiteral("MODE Z: the compressed data ended early"));
}

void TClient::Retrieve(const QByteArray& Name, QIODevice& Sink, std::int64_t RestartAt,
                       const TTransferEvents& Events, std::int64_t Limit) {
    net::TNetStream data;
    // Declared after data and so destroyed before it: Abort finds no pointer to a stream that is
    // gone.
    TActiveData active([this](net::TNetStream* D) { setActiveData(D); }, &data);
    aborted_.store(false);
    const TReply pre = openData("RETR " + Name, RestartAt, data);
    // What the server may still send; -1: no limit.
    std::int64_t room =
        Limit < 0 ? -1 : std::max<std::int64_t>(0, Limit - std::max<std::int64_t>(RestartAt, 0));
    try {
        // Inside the try, so that a local file that cannot be opened also stops the transfer the
        // server has begun.
        if (Events.Opened) Events.Opened();
        if (Events.Begin) Events.Begin(announcedSize(pre));
        receiveData(
            data,
            [&](const char* P, std::int64_t N) {
                if (room >= 0) {
                    // Tested before the write, so no byte beyond the limit reaches Sink. With a
                    // Limit of 1000 and a restart at 400, room starts at 600; a block of 601 bytes
                    // raises.
                    if (N > room) throw EKrFTPTooLarge(TransferLimits::DownloadTooLargeText(Limit));
                    room -= N;
                }
                if (Sink.write(P, N) != N)
                    throw EKrFTPError(QStringLiteral("Cannot write the received data: ") +
                                      Sink.errorString());
            },
            Events);
    } catch (...) {
        raiseAfterDataFailure(data, std::current_exception());
    }
    // The session has to be fetched before finishData closes the stream.
    keepSession(data);
    finishData(data);
}

void TClient::Store(const QByteArray& Name, QIODevice& Source, bool Append, const TTransferEvents& Events) {
    net::TNetStream data;
    TActiveData active([this](net::TNetStream* D) { setActiveData(D); }, &data);
    aborted_.store(false);
    openData((Append ? "APPE " : "STOR ") + Name, 0, data);
    // Only the part from the current position on is sent, so a caller that resumes seeks first:
    // position 400 of 1000 bytes announces 600.
    const std::int64_t total = std::max<std::int64_t>(0, Source.size() - Source.pos());
    if (Events.Begin) Events.Begin(total);
    try {
        std::unique_ptr<TDeflater> deflater;
        if (compressed_) deflater = std::make_unique<TDeflater>(Options.CompressionLevel);
        QByteArray buffer(kIoBlock, Qt::Uninitialized);
        std::int64_t done = 0;
        for (;;) {
            if (aborted_.load()) throw EKrFTPCanceled(RemoteErrors::CanceledText);
            const std::int64_t n = Source.read(buffer.data(), buffer.size());
            if (n < 0)
                throw EKrFTPError(QStringLiteral("Cannot read the data to send: ") + Source.errorString());
            if (n == 0) break;
            if (deflater)
                deflater->Feed(buffer.constData(), n, false, data);
            else
                data.Write(buffer.constData(), n);
            done += n;
            if (Events.Progress) Events.Progress(done);
        }
        // A cancel after the last block must not reach the regular end below, which would tell the
        // server that the file is complete.
        if (aborted_.load()) throw EKrFTPCanceled(RemoteErrors::CanceledText);
        // Writes what zlib still holds and closes the stream; for an empty source this is the
        // whole compressed data.
        if (deflater) deflater->Feed(nullptr, 0, true, data);
        // Inside the try as well, since an error while ending the data means that the upload did
        // not arrive whole.
        data.FinishSending();
    } catch (...) {
        raiseAfterDataFailure(data, std::current_exception());
    }
    finishData(data);
}

QByteArray TClient::List(const QByteArray& CommandLine, const TTransferEvents& Events) {
    net::TNetStream data;
    TActiveData active([this](net::TNetStream* D) { setActiveData(D); }, &data);
    aborted_.store(false);
    openData(CommandLine, 0, data);
    if (Events.Begin) Events.Begin(0);
    QByteArray text;
    const std::int64_t cap = TransferLimits::MaxListingBytes();
    try {
        receiveData(
            data,
            [&](const char* P, std::int64_t N) {
                // Checked before appending, so the text never grows beyond the cap. The count is
                // of inflated bytes, so a small compressed answer cannot expand past it.
                if (text.size() + N > cap) throw EKrFTPTooLarge(TransferLimits::ListingTooLargeText(cap));
                text.append(P, qsizetype(N));
            },
            Events, true);
    } catch (...) {
        raiseAfterDataFailure(data, std::current_exception());
    }
    keepSession(data);
    finishData(data);
    return text;
}

// Finds the six numbers anywhere in the reply, with or without parentheses. 0 means unreadable,
// and Host is then left untouched. The last two numbers 195,80 give port 195 * 256 + 80 = 50000.
std::uint16_t ParsePasvReply(const QByteArray& Text, QString& Host) {
    static const QRegularExpression re(
        QStringLiteral("(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3})"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(Text));
    if (!m.hasMatch()) return 0;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = m.captured(i + 1).toInt();
        if (v[i] > 255) return 0;
    }
    Host = QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
    return std::uint16_t(v[4] * 256 + v[5]);
}

std::uint16_t ParseEpsvReply(const QByteArray& Text) {
    // The first character after "(" is the delimiter and must appear three times before the port
    // and once after it, as in "(|||6446|)".
    static const QRegularExpression re(QStringLiteral("\\(([!-~])\\1\\1(\\d{1,5})\\1\\)"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(Text));
    if (!m.hasMatch()) return 0;
    const int port = m.captured(2).toInt();
    // Five digits can exceed the range of a port: 99999 gives 0, which openData reports as a bad
    // reply.
    return port > 0 && port < 65536 ? std::uint16_t(port) : 0;
}

QByteArray ParsePwdReply(const QByteArray& Text) {
    const qsizetype first = Text.indexOf('"');
    if (first < 0) return QByteArray();
    QByteArray folder;
    for (qsizetype i = first + 1; i < Text.size(); ++i) {
        if (Text[i] == '"') {
            // A doubled quote stands for one quote in the name: "a""b" in the reply gives a"b.
            if (i + 1 < Text.size() && Text[i + 1] == '"') {
                folder += '"';
                ++i;
                continue;
            }
            return folder;
        }
        folder += Text[i];
    }
    // The closing quote is missing, so the name may be cut off and is not returned in part.
    return QByteArray();
}

} // namespace ftp
