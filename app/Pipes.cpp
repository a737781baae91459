/*
 * Carries framed messages over local sockets, or over a relay stream when the server is on another
 * computer. TPipeServer and TPipeClient wrap each socket in a TPipeConnection, whose hooks
 * MakeConnection maps to the OnPipe callbacks. Outgoing data passes through Write, frame, the
 * queue and Pump, one frame at a time; incoming bytes collect in rx_ until OnReadyRead can deliver
 * a whole frame. A finished connection goes through Ended into the graveyard until the event loop
 * runs, because its own code may still be on the stack. Sockets are used in the owner's thread;
 * Write queues calls from other threads.
 */
#include "app/Pipes.h"

#include "app/RemoteService.h"
#include "base/ErrMsgs.h"
#include "platform/ErrorCodes.h"
#include "platform/LocalSocket.h"
#include "platform/Locations.h"
#include "platform/RemoteComputer.h"
#include "platform/StreamRelay.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QThread>
#include <QtEndian>
#include <cstring>
#include <limits>
#include <optional>

namespace Pipes {

namespace {

// Four bytes of payload length, low byte first, then one byte of kind. Drop and OnReadyRead find
// the kind at offset 4, so they must change together with frame.
constexpr qsizetype HeaderSize = 5;
// What one read takes from the socket; also the most the socket buffers
// for us, so a fast peer cannot make it hold more.
constexpr qint64 ReadChunk = 64 * 1024;

std::atomic<TPipe> gNextPipe{1};

// One counter serves all servers and clients of the process. It starts at 1, so 0 can stand for no
// pipe, and the loop replaces a number that has overflowed to a negative value.
TPipe nextPipe() {
    TPipe p = gNextPipe.fetch_add(1);
    while (p <= 0) {
        // After two thousand million connections: start again at 1.
        gNextPipe.store(2);
        p = 1;
    }
    return p;
}

// A payload of 300 bytes with kind 1 gives 305 bytes: 2C 01 00 00 for the length, 01 for the kind,
// then the data. The length has 32 bits, so callers must check Size first.
QByteArray frame(std::uint8_t Kind, const void* Buffer, qint64 Size) {
    QByteArray f(HeaderSize + Size, Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(Size), f.data());
    f[4] = char(Kind);
    if (Size > 0) std::memcpy(f.data() + HeaderSize, Buffer, size_t(Size));
    return f;
}

// The system's error codes for what the socket reports.
std::int32_t errorCode(QLocalSocket::LocalSocketError Error) {
    switch (Error) {
    case QLocalSocket::PeerClosedError:
        return platform::ERROR_BROKEN_PIPE;
    case QLocalSocket::ServerNotFoundError:
        return platform::ERROR_FILE_NOT_FOUND;
    case QLocalSocket::ConnectionRefusedError:
        return platform::ERROR_CONNECTION_REFUSED;
    case QLocalSocket::SocketAccessError:
        return platform::ERROR_ACCESS_DENIED;
    case QLocalSocket::SocketResourceError:
        return platform::ERROR_TOO_MANY_OPEN_FILES;
    case QLocalSocket::SocketTimeoutError:
        return platform::ERROR_TIMEOUT;
    case QLocalSocket::UnsupportedSocketOperationError:
        return platform::ERROR_NOT_SUPPORTED;
    case QLocalSocket::ConnectionError:
        return platform::ERROR_UNEXP_NET_ERR;
    default:
        return platform::ERROR_GEN_FAILURE;
    }
}

void logLine(const QString& Channel, const QString& Text) {
    ErrMsgs::LogErrorLine((QStringLiteral("Pipe ") + Channel + QStringLiteral(": ") + Text).toUtf8());
}

} // namespace

void CheckPipeName(const QString& Name) {
    if (Name.isEmpty() || Name.size() >= 64 || Name.contains(QLatin1Char('\\')) ||
        Name.contains(QLatin1Char('/')))
        throw EPipeException(QStringLiteral("Invalid pipe name specified!"));
}

// ---- write queue ----------------------------------------------------------

void TWriteQueue::Enqueue(QByteArray Frame) {
    bytes_ += Frame.size();
    items_.push_back(std::move(Frame));
}

bool TWriteQueue::Dequeue(QByteArray& Frame) {
    if (items_.empty()) return false;
    Frame = std::move(items_.front());
    items_.pop_front();
    bytes_ -= Frame.size();
    return true;
}

void TWriteQueue::Clear() {
    items_.clear();
    bytes_ = 0;
}

// Removes the waiting frames of one kind and keeps the order of the rest. A frame that Pump has
// already taken is not affected; cutting it short would break the peer's framing.
void TWriteQueue::Drop(std::uint8_t Kind) {
    for (auto it = items_.begin(); it != items_.end();) {
        if (it->size() >= HeaderSize && std::uint8_t(it->at(4)) == Kind) {
            bytes_ -= it->size();
            it = items_.erase(it);
        } else {
            ++it;
        }
    }
}

// Discards from the front, so the newest frames stay: with five waiting and a Limit of 2, the
// three oldest go. A negative Limit counts as 0 and empties the queue.
void TWriteQueue::Trim(int Limit) {
    while (int(items_.size()) > std::max(Limit, 0)) {
        bytes_ -= items_.front().size();
        items_.pop_front();
    }
}

// ---- one connection -------------------------------------------------------

// The socket of one connection with its reading, its queue and its writing.
// Tells its owner through the hooks; after `ended` it does nothing more.
class TPipeConnection {
public:
    struct Hooks {
        std::function<void(std::uint8_t Kind, const QByteArray& Data)> message;
        std::function<void(qint64 Size)> sent;
        std::function<void(std::int32_t Code)> error;
        std::function<void()> ended;
    };

    // Takes over Socket, which the destructor aborts and deletes. Owner is the context of the
    // queued calls, so they run in its thread and are dropped when it is destroyed. A QueueLimit
    // of 0 means no limit.
    TPipeConnection(QObject* Owner, TPipe Pipe, QLocalSocket* Socket, TFrameLimits Limits, QString Channel,
                    Hooks H, qint64 QueueLimit = 0)
        : owner_(Owner), pipe_(Pipe), socket_(Socket), limits_(std::move(Limits)),
          channel_(std::move(Channel)), hooks_(std::move(H)), queueLimit_(QueueLimit) {
        socket_->setReadBufferSize(ReadChunk);
        QObject::connect(socket_, &QLocalSocket::readyRead, socket_, [this] { OnReadyRead(); });
        QObject::connect(socket_, &QLocalSocket::bytesWritten, socket_,
                         [this](qint64 n) { OnBytesWritten(n); });
        QObject::connect(socket_, &QLocalSocket::errorOccurred, socket_,
                         [this](QLocalSocket::LocalSocketError e) { OnError(e); });
        QObject::connect(socket_, &QLocalSocket::disconnected, socket_, [this] { OnDisconnected(); });
    }

    ~TPipeConnection() {
        // Signals are cut first, since abort could otherwise call back into an object that is
        // being destroyed. deleteLater allows for a socket whose signal is still being handled.
        socket_->disconnect();
        socket_->abort();
        socket_->deleteLater();
    }

    TPipe Pipe() const { return pipe_; }
    bool Ended() const { return ended_; }

    // Begins delivering messages, those that arrived already first.
    void Start() {
        if (ended_ || reading_) return;
        reading_ = true;
        OnReadyRead();
    }

    void Send(QByteArray Frame) {
        if (ended_ || dropping_) return;
        // Counts the queue and what the socket still holds. With a limit of 1000 and 600 bytes
        // pending, a frame of 500 would make 1100 and the peer is dropped; with nothing pending a
        // frame of 5000 passes, so one large message can use an idle connection.
        const qint64 pending = queue_.Bytes() + socket_->bytesToWrite();
        if (queueLimit_ > 0 && pending > 0 && pending + Frame.size() > queueLimit_) {
            // The peer does not read: it is dropped rather than held in
            // memory without end. Closed from the event loop, not inside
            // the write that found it.
            dropping_ = true;
            queue_.Clear();
            logLine(channel_,
                    QStringLiteral("peer does not read (%1 bytes waiting), connection closed").arg(pending));
            QMetaObject::invokeMethod(
                owner_,
                [this, alive = std::weak_ptr<int>(token_)] {
                    if (!alive.expired()) Close(0);
                },
                Qt::QueuedConnection);
            return;
        }
        queue_.Enqueue(std::move(Frame));
        Kick();
    }

    TWriteQueue& Queue() { return queue_; }

    // Ends the connection; with FlushMs > 0 what is queued is written first,
    // waiting at most that long.
    void Close(int FlushMs) {
        if (ended_) return;
        // No socket signal reaches this object from here on, so End below is what reports the
        // close.
        socket_->disconnect();
        if (FlushMs > 0 && socket_->state() == QLocalSocket::ConnectedState) {
            QDeadlineTimer deadline(FlushMs);
            QByteArray f;
            // Pump no longer runs, so the queue is emptied by hand. The rest of a partly written
            // frame is already ahead in the socket's buffer, which keeps the order.
            while (queue_.Dequeue(f))
                socket_->write(f);
            while (socket_->bytesToWrite() > 0 && !deadline.hasExpired())
                if (!socket_->waitForBytesWritten(int(deadline.remainingTime()))) break;
        }
        socket_->abort();
        End();
    }

private:
    void Kick() {
        // Several Sends in one turn of the event loop share one queued Pump. The delay also lets a
        // flush or trim in the same turn still remove those frames.
        if (kickPending_ || ended_) return;
        kickPending_ = true;
        QMetaObject::invokeMethod(
            owner_,
            [this, alive = std::weak_ptr<int>(token_)] {
                if (alive.expired()) return;
                kickPending_ = false;
                Pump();
            },
            Qt::QueuedConnection);
    }

    // Hands the next queued message to the socket once the last is written.
    void Pump() {
        if (ended_ || inFlight_ || socket_->state() != QLocalSocket::ConnectedState) return;
        QByteArray f;
        if (!queue_.Dequeue(f)) return;
        inFlight_ = true;
        // For a payload of 100 bytes the frame has 105: inFlightSize_ becomes 100 and
        // inFlightLeft_ 105. Two reports of 60 and 45 written bytes bring the latter to 0, and
        // `sent` is told 100.
        inFlightSize_ = f.size() - HeaderSize;
        inFlightLeft_ = f.size();
        socket_->write(f);
    }

    void OnBytesWritten(qint64 N) {
        if (!inFlight_) return;
        inFlightLeft_ -= N;
        if (inFlightLeft_ > 0) return;
        inFlight_ = false;
        std::weak_ptr<int> alive = token_;
        Call(hooks_.sent, inFlightSize_);
        if (!alive.expired()) Pump();
    }

    void OnReadyRead() {
        // A handler that pumps events must not see later messages of this
        // connection before it returns: the loop below delivers them after.
        if (!reading_ || ended_ || delivering_) return;
        std::weak_ptr<int> alive = token_;
        delivering_ = true;
        for (;;) {
            qsizetype pos = 0;
            // Suppose rx_ holds 20 bytes and starts with a header announcing 10. That frame takes
            // 15 and is delivered; the last 5 are a header announcing 8, which needs 13. The loop
            // stops, remove leaves those 5 at the front, and the next read is appended to them.
            while (rx_.size() - pos >= HeaderSize) {
                const quint32 len = qFromLittleEndian<quint32>(rx_.constData() + pos);
                const std::uint8_t kind = std::uint8_t(rx_.at(pos + 4));
                const auto limit = limits_.find(kind);
                // Judged by the header alone, before the payload is awaited, so an excessive
                // length is refused instead of collected. A kind without an entry in limits_ is
                // refused too, even with no payload.
                if (limit == limits_.end() || qint64(len) > limit->second) {
                    Refuse(kind, len);
                    return;
                }
                if (rx_.size() - pos - HeaderSize < qsizetype(len)) break;
                const QByteArray data = rx_.mid(pos + HeaderSize, len);
                pos += HeaderSize + len;
                Call(hooks_.message, kind, data);
                // The handler may have closed or freed the connection, so rx_ and pos must not be
                // touched then. delivering_ can stay set, because an ended connection delivers
                // nothing more.
                if (alive.expired() || ended_) return;
            }
            rx_.remove(0, pos);
            const QByteArray more = socket_->read(ReadChunk);
            if (more.isEmpty()) break;
            rx_ += more;
        }
        delivering_ = false;
        // The peer went while a handler was busy, or before the owner
        // announced the connection.
        if (endPending_) End();
    }

    // After a refused header the stream is not read any further, so the connection ends here. The
    // owner hears of the error before the end and may free the connection on hearing it.
    void Refuse(std::uint8_t Kind, quint32 Len) {
        const auto limit = limits_.find(Kind);
        logLine(
            channel_,
            limit == limits_.end()
                ? QStringLiteral("frame of unknown kind %1 (%2 bytes), connection closed").arg(Kind).arg(Len)
                : QStringLiteral("frame of %1 bytes over the limit of %2, connection closed")
                      .arg(Len)
                      .arg(limit->second));
        std::weak_ptr<int> alive = token_;
        Call(hooks_.error, std::int32_t(platform::ERROR_INSUFFICIENT_BUFFER));
        if (alive.expired() || ended_) return;
        socket_->disconnect();
        socket_->abort();
        End();
    }

    void OnError(QLocalSocket::LocalSocketError Error) {
        if (ended_) return;
        std::weak_ptr<int> alive = token_;
        // The peer going away is the normal end of a connection.
        if (Error != QLocalSocket::PeerClosedError) Call(hooks_.error, errorCode(Error));
        if (!alive.expired() && !ended_ && socket_->state() == QLocalSocket::UnconnectedState)
            OnDisconnected();
    }

    void OnDisconnected() {
        if (ended_) return;
        // What the peer sent before it went is still delivered, and only
        // once the owner has announced the connection.
        if (!reading_ || delivering_) {
            endPending_ = true;
            return;
        }
        std::weak_ptr<int> alive = token_;
        OnReadyRead();
        if (!alive.expired() && !ended_) End();
    }

    // Several paths lead here and the first one wins. The hook comes last because the owner
    // retires the connection in it.
    void End() {
        if (ended_) return;
        ended_ = true;
        queue_.Clear();
        Call(hooks_.ended);
    }

    // Through a copy: the handler may free this connection and its hooks.
    template <typename F, typename... A> static void Call(const F& Hook, A&&... Args) {
        if (!Hook) return;
        const F hook = Hook;
        hook(std::forward<A>(Args)...);
    }

    QObject* owner_;
    TPipe pipe_;
    QLocalSocket* socket_;
    TFrameLimits limits_;
    QString channel_;
    Hooks hooks_;
    TWriteQueue queue_;
    QByteArray rx_;
    bool reading_ = false;
    bool delivering_ = false;
    bool endPending_ = false;
    bool ended_ = false;
    bool kickPending_ = false;
    qint64 queueLimit_ = 0;
    // Set when the peer is given up; Send discards frames from then until the queued Close.
    bool dropping_ = false;
    bool inFlight_ = false;
    qint64 inFlightSize_ = 0;
    qint64 inFlightLeft_ = 0;
    // Expires with the connection: code that called out to a handler checks
    // it before it touches the connection again.
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

// A connection that ended is freed from the event loop, never inside the
// handler or the socket signal that ended it.
void TConnectionGraveyard::Retire(QObject* Owner, std::shared_ptr<TPipeConnection> Connection) {
    // Connections retired in one turn share one burial. Holding the reference until then keeps a
    // connection alive while one of its own functions is still running.
    dead_.push_back(std::move(Connection));
    if (buryPending_) return;
    buryPending_ = true;
    QMetaObject::invokeMethod(
        Owner,
        [this] {
            buryPending_ = false;
            dead_.clear();
        },
        Qt::QueuedConnection);
}

void TConnectionGraveyard::Clear() {
    dead_.clear();
}

// ---- what both ends share -------------------------------------------------

TPipeEnd::TPipeEnd(QObject* Parent, const char* InUseText) : QObject(Parent), inUseText_(InUseText) {
    // OnReadyRead refuses kinds without an entry, so a further kind needs SetFrameLimit before the
    // connection is made.
    limits_[RecordFrame] = DefaultFrameLimit;
}

TPipeEnd::~TPipeEnd() = default;

void TPipeEnd::CheckNotInUse() const {
    if (InUse()) throw EPipeException(QString::fromUtf8(inUseText_));
}

void TPipeEnd::SetPipeName(const QString& Name) {
    CheckNotInUse();
    CheckPipeName(Name);
    pipeName_ = Name;
}

void TPipeEnd::SetSocketFolder(const QString& Folder) {
    CheckNotInUse();
    folder_ = Folder;
}

void TPipeEnd::SetFrameLimit(std::uint8_t Kind, qint64 MaxBytes) {
    // Allowed while in use, but it affects later connections only: each gets its own copy of the
    // limits when it is made.
    limits_[Kind] = MaxBytes;
}

QString TPipeEnd::Folder() const {
    return folder_.isEmpty() ? platform::runtimeDir() : folder_;
}

// Wires a connection to the callbacks of this end. They are looked up at each event, so one may be
// set or replaced later. Quiet must be callable: the server answers with stopping_, which silences
// errors during a shutdown, the client with false.
std::shared_ptr<TPipeConnection> TPipeEnd::MakeConnection(QLocalSocket* Socket, TPipe Pipe,
                                                          std::function<void()> Ended,
                                                          std::function<bool()> Quiet) {
    TPipeConnection::Hooks h;
    h.message = [this, Pipe](std::uint8_t Kind, const QByteArray& Data) {
        if (OnPipeMessage) OnPipeMessage(this, Pipe, Kind, Data);
    };
    h.sent = [this, Pipe](qint64 Size) {
        if (OnPipeSent) OnPipeSent(this, Pipe, Size);
    };
    h.error = [this, Pipe, Quiet = std::move(Quiet)](std::int32_t Code) {
        if (!Quiet() && OnPipeError) OnPipeError(this, Pipe, pcWorker, Code);
    };
    h.ended = std::move(Ended);
    return std::make_shared<TPipeConnection>(this, Pipe, Socket, limits_, pipeName_, std::move(h),
                                             queueLimit_);
}

// ---- server ---------------------------------------------------------------

TPipeServer::TPipeServer(QObject* Parent)
    : TPipeEnd(Parent, "Cannot change property while server is active!") {}

TPipeServer::~TPipeServer() {
    // Destroying a connection does not call its `ended` hook, so no OnPipeDisconnect comes from
    // here. The listener is deleted while the server's members, which its callbacks use, still
    // exist.
    stopping_ = true;
    connections_.clear();
    graveyard_.Clear();
    delete listener_;
}

void TPipeServer::SetActive(bool Value) {
    if (Value == active_) return;
    if (Value) {
        if (!listener_) {
            listener_ = new platform::LocalListener(this);
            listener_->OnAccepted = [this](qintptr Socket) { return Adopt(Socket); };
            listener_->OnRefused = [this](const platform::PeerCredentials& Peer) {
                logLine(PipeName(), QStringLiteral("refused a connection of user %1 (process %2)")
                                        .arg(qint64(Peer.uid == std::uint32_t(-1) ? -1 : qint64(Peer.uid)))
                                        .arg(Peer.pid));
            };
        }
        listener_->AllowRootPeers = AllowRootPeers;
        const QString folder = Folder();
        // Without a folder nobody can serve the name; unlike a name another
        // process serves, that is worth a line that says why (once: the
        // coordination retries every half second).
        const QString fault = folder.isEmpty() ? platform::errorText(platform::lastError()) : QString();
        if (!fault.isEmpty() && fault != folderFault_)
            logLine(PipeName(), QStringLiteral("no folder for the socket: ") + fault);
        folderFault_ = fault;
        active_ = !folder.isEmpty() && listener_->open(folder, PipeName());
        return;
    }
    stopping_ = true;
    listener_->shut();
    // Moved out first, because each Close runs Ended, which erases from connections_ and would
    // upset this loop. Ended then finds nothing, so the loop retires the connections itself, and
    // stopping_ holds back OnPipeDisconnect.
    auto all = std::move(connections_);
    connections_.clear();
    for (auto& c : all) {
        c->Close(0);
        graveyard_.Retire(this, c);
    }
    stopping_ = false;
    active_ = false;
}

bool TPipeServer::Adopt(qintptr Socket) {
    if (!active_ || stopping_) return false;
    if (PipeCount() >= MaxPipeConnections) {
        logLine(PipeName(), QStringLiteral("refused a connection: %1 connections already").arg(PipeCount()));
        return false;
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(Socket, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        delete socket;
        return false;
    }
    const TPipe pipe = nextPipe();
    auto connection = MakeConnection(
        socket, pipe, [this, pipe] { Ended(pipe); }, [this] { return stopping_; });
    // Listed before it is announced, so it counts towards MaxPipeConnections at once.
    connections_.push_back(connection);
    // Announced from the event loop, as the connection's first event.
    QMetaObject::invokeMethod(
        this,
        [this, weak = std::weak_ptr<TPipeConnection>(connection)] {
            if (auto c = weak.lock()) Start(c);
        },
        Qt::QueuedConnection);
    return true;
}

void TPipeServer::Start(const std::shared_ptr<TPipeConnection>& Connection) {
    if (Connection->Ended()) return;
    // The announcement precedes reading, so OnPipeConnect comes before the first message. Bytes
    // that arrived earlier wait in the socket, and a peer that has already gone is reported after
    // they are delivered.
    if (OnPipeConnect) OnPipeConnect(this, Connection->Pipe());
    Connection->Start();
}

// Takes the connection off the list before OnPipeDisconnect, so the handler no longer counts or
// finds it.
void TPipeServer::Ended(TPipe Pipe) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if ((*it)->Pipe() != Pipe) continue;
        graveyard_.Retire(this, std::move(*it));
        connections_.erase(it);
        break;
    }
    if (!stopping_ && OnPipeDisconnect) OnPipeDisconnect(this, Pipe);
}

TPipeConnection* TPipeServer::Find(TPipe Pipe) const {
    for (const auto& c : connections_)
        if (c->Pipe() == Pipe) return c.get();
    return nullptr;
}

TPipe TPipeServer::GetPipe(int Index) const {
    return Index >= 0 && Index < PipeCount() ? connections_[size_t(Index)]->Pipe() : 0;
}

// From another thread the data is copied, as Buffer need not outlive the call, and true means only
// that the write was queued; if the pipe is gone by then, the data is dropped silently. In the
// server's thread, false also tells of an unknown or ended pipe.
bool TPipeServer::Write(TPipe Pipe, const void* Buffer, qint64 Size, std::uint8_t Kind) {
    if (Size < 0 || Size > MaxPipeWriteSize) return false;
    if (QThread::currentThread() != thread()) {
        QByteArray copy(static_cast<const char*>(Buffer), Size);
        QMetaObject::invokeMethod(
            this, [this, Pipe, copy, Kind] { Write(Pipe, copy, Kind); }, Qt::QueuedConnection);
        return true;
    }
    TPipeConnection* c = Find(Pipe);
    if (!c || c->Ended()) return false;
    c->Send(frame(Kind, Buffer, Size));
    return true;
}

bool TPipeServer::Write(TPipe Pipe, const QByteArray& Data, std::uint8_t Kind) {
    return Write(Pipe, Data.constData(), Data.size(), Kind);
}

bool TPipeServer::Broadcast(const void* Buffer, qint64 Size, std::uint8_t Kind) {
    // Stops at the first failing write: with three pipes and a failure at index 1, index 2 has
    // been given the data and index 0 has not. Without pipes the result is true.
    for (int i = PipeCount() - 1; i >= 0; --i)
        if (!Write(GetPipe(i), Buffer, Size, Kind)) return false;
    return true;
}

// Discards frames not yet handed to a socket. The one in flight is completed, so the peer still
// sees whole frames.
void TPipeServer::FlushPipeQueues() {
    for (const auto& c : connections_)
        c->Queue().Clear();
}

void TPipeServer::FlushPipeQueues(std::uint8_t Kind) {
    for (const auto& c : connections_)
        c->Queue().Drop(Kind);
}

void TPipeServer::TrimPipeQueues(int Limit) {
    for (const auto& c : connections_)
        c->Queue().Trim(Limit);
}

int TPipeServer::QueuedCount(TPipe Pipe) const {
    const TPipeConnection* c = Find(Pipe);
    return c ? const_cast<TPipeConnection*>(c)->Queue().Count() : 0;
}

bool TPipeServer::IsListening() const {
    return active_ && listener_ && listener_->isListening();
}

// ---- client ---------------------------------------------------------------

TPipeClient::TPipeClient(QObject* Parent)
    : TPipeEnd(Parent, "Cannot change property when client is connected!") {}

TPipeClient::~TPipeClient() {
    // Holds back OnPipeDisconnect. Disconnect still writes what is queued, so the destruction can
    // take up to its 1000 ms.
    destroying_ = true;
    Disconnect();
    connection_.reset();
    graveyard_.Clear();
}

void TPipeClient::SetServerName(const QString& Name) {
    CheckNotInUse();
    serverName_ = Name;
}

bool TPipeClient::Connect(int TimeoutMs) {
    if (connected_) return true;
    lastConnectMessage_.clear();
    if (!platform::isThisComputer(serverName_)) return ConnectRemote(TimeoutMs);
    const QString folder = Folder();
    // The platform's connect names the socket through its folder when the
    // path is too long for a socket address, so a deep runtime folder works.
    const int fd =
        folder.isEmpty() ? -1 : platform::connectLocalSocket(folder, PipeName(), std::max(TimeoutMs, 0));
    if (fd < 0) {
        lastConnectMessage_ = platform::errorText(platform::lastError());
        return false;
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        platform::closeSocket(fd);
        delete socket;
        platform::setLastError(platform::ERROR_GEN_FAILURE);
        lastConnectMessage_ = platform::errorText(platform::lastError());
        return false;
    }
    Adopt(socket);
    // Not simply true: Adopt delivers messages that have already arrived, and a handler may have
    // disconnected by now.
    return connected_;
}

void TPipeClient::Adopt(QLocalSocket* Socket) {
    const TPipe pipe = nextPipe();
    connection_ = MakeConnection(
        Socket, pipe, [this] { Ended(); }, [] { return false; });
    // Set before Start, which can call OnPipeMessage at once; the handler may then write or
    // disconnect.
    pipe_ = pipe;
    connected_ = true;
    connection_->Start();
}

// Opens a stream to the relay on the other computer, waits for its status line and only then
// treats the stream as the channel. The call blocks meanwhile, and a TimeoutMs below
// RemoteConnectMinimumMs is raised to it.
bool TPipeClient::ConnectRemote(int TimeoutMs) {
    const QString computer = serverName_;
    const auto fail = [this](std::uint32_t Code, const QString& Text) {
        lastConnectMessage_ = Text;
        logLine(PipeName(), Text);
        platform::setLastError(Code);
        return false;
    };
    QString message;
    const int fd = platform::openRemoteStream(computer, RemoteService::RelayCommand(PipeName()), &message);
    if (fd < 0) {
        const std::uint32_t code = platform::lastError() ? platform::lastError() : platform::ERROR_BAD_NETPATH;
        return fail(code, message.isEmpty() ? QStringLiteral("%1: %2").arg(computer, platform::errorText(code))
                                            : message);
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        platform::closeSocket(fd);
        delete socket;
        return fail(platform::ERROR_GEN_FAILURE,
                    QStringLiteral("Die Verbindung zu %1 ließ sich nicht übernehmen.").arg(computer));
    }
    // The relay there says whether it reached the channel before anything
    // of the channel itself arrives.
    const int waitMs = std::max(TimeoutMs, RemoteConnectMinimumMs);
    QDeadlineTimer deadline(waitMs);
    // Empty while no complete line has come, 0 when the relay reached the channel, otherwise its
    // error code.
    std::optional<std::uint32_t> joined;
    for (;;) {
        // peek leaves the bytes in the socket, so channel data behind the line is not lost. If 256
        // bytes hold no recognisable line, something other than the relay is taken to be
        // answering.
        const QByteArray head = socket->peek(256);
        joined = RemoteService::ParseRelayLine(head);
        if (joined) break;
        if (head.size() >= 256) {
            joined = std::uint32_t(platform::ERROR_GEN_FAILURE);
            break;
        }
        if (socket->state() != QLocalSocket::ConnectedState || deadline.hasExpired() ||
            !socket->waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1))))
            break;
    }
    if (!joined || *joined != 0) {
        // Read before abort, which disconnects the socket itself. It tells a relay that is silent
        // but connected, a timeout, from one that ended without a line.
        const bool ended = socket->state() != QLocalSocket::ConnectedState;
        socket->abort();
        delete socket;
        const QString channel = PipeName();
        const QString program = QLatin1String(RemoteService::ProgramName);
        if (!joined && !ended)
            return fail(platform::ERROR_TIMEOUT, QStringLiteral("%1 antwortet nicht innerhalb von %2 Sekunden.")
                                                     .arg(computer)
                                                     .arg(waitMs / 1000));
        if (!joined)
            return fail(platform::ERROR_FILE_NOT_FOUND,
                        QStringLiteral("Auf %1 antwortet %2 nicht. Ist das Programm dort installiert und im "
                                       "Suchpfad der Anmeldung?")
                            .arg(computer, program));
        switch (*joined) {
        case platform::ERROR_FILE_NOT_FOUND:
        case platform::ERROR_PATH_NOT_FOUND:
        case platform::ERROR_CONNECTION_REFUSED:
            return fail(*joined, QStringLiteral("Der Dienst auf %1 ist nicht aktiv (sein Kanal %2 ist dort nicht "
                                                "erreichbar).")
                                     .arg(computer, channel));
        case platform::ERROR_ACCESS_DENIED:
            return fail(*joined, QStringLiteral("Der Dienst auf %1 lässt diese Anmeldung nicht zu: die "
                                                "SSH-Anmeldung muss das Konto des Dienstes sein.")
                                     .arg(computer));
        case platform::ERROR_GEN_FAILURE:
            return fail(*joined, QStringLiteral("Auf %1 antwortet statt %2 etwas anderes.").arg(computer, program));
        default:
            return fail(*joined, QStringLiteral("Der Kanal %1 auf %2 ist nicht erreichbar: %3")
                                     .arg(channel, computer, platform::errorText(*joined)));
        }
    }
    // Removes just the relay's line; what follows already belongs to the channel's frames.
    socket->readLine();
    Adopt(socket);
    return connected_;
}

void TPipeClient::Disconnect() {
    if (!connected_ || !connection_) return;
    // Waits up to a second for queued frames to be written. Close runs Ended before it returns,
    // and the graveyard keeps the connection alive until then.
    connection_->Close(1000);
}

void TPipeClient::Ended() {
    // Kept because the OnPipeDisconnect handler may connect again, which assigns a new pipe_. For
    // the same reason pipe_ is cleared at the end only if there is still no connection.
    const TPipe pipe = pipe_;
    if (connection_) graveyard_.Retire(this, std::move(connection_));
    connection_.reset();
    connected_ = false;
    if (!destroying_ && OnPipeDisconnect) OnPipeDisconnect(this, pipe);
    if (!connected_) pipe_ = 0;
}

bool TPipeClient::Write(const void* Buffer, qint64 Size, std::uint8_t Kind) {
    // The upper bound, 4294967295, is the largest length the 32 bits of the header can hold.
    if (!connected_ || Size < 0 || Size > qint64(std::numeric_limits<quint32>::max())) return false;
    if (QThread::currentThread() != thread()) {
        QByteArray copy(static_cast<const char*>(Buffer), Size);
        QMetaObject::invokeMethod(
            this, [this, copy, Kind] { Write(copy, Kind); }, Qt::QueuedConnection);
        return true;
    }
    connection_->Send(frame(Kind, Buffer, Size));
    return true;
}

bool TPipeClient::Write(const QByteArray& Data, std::uint8_t Kind) {
    return Write(Data.constData(), Data.size(), Kind);
}

} // namespace Pipes
