#pragma once
// Message channels between our processes: a server that accepts any number
// of clients of the same user, and a client that connects to it. A channel
// carries whole messages: each is sent as one frame (32-bit little-endian
// length, one kind byte, the bytes) and delivered as one event, however the
// socket split it. Frames larger than the channel allows for their kind end
// the connection, so no peer can make us hold more than that.
//
// Both components live in the thread that made them and deliver every event
// there, from that thread's event loop; the thread must keep its loop
// running (or pump it) while a channel is in use. Writes from other threads
// are handed to the owner thread. Outgoing messages are queued per
// connection and written strictly in order, one at a time.
#include "base/Exceptions.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QLocalSocket;

namespace platform {
class LocalListener;
}

namespace Pipes {

// Names one connection; never 0, never reused within the process.
using TPipe = std::int32_t;

enum TPipeContext { pcListener, pcWorker };

class EPipeException : public Exception {
public:
    using Exception::Exception;
};

using TOnPipeConnect = std::function<void(QObject* Sender, TPipe Pipe)>;
using TOnPipeDisconnect = std::function<void(QObject* Sender, TPipe Pipe)>;
// Stream holds one whole message; Kind is the kind byte of its frame.
using TOnPipeMessage =
    std::function<void(QObject* Sender, TPipe Pipe, std::uint8_t Kind, const QByteArray& Stream)>;
using TOnPipeSent = std::function<void(QObject* Sender, TPipe Pipe, qint64 Size)>;
using TOnPipeError =
    std::function<void(QObject* Sender, TPipe Pipe, TPipeContext Context, std::int32_t ErrorCode)>;

// The largest message a server writes.
inline constexpr qint64 MaxPipeWriteSize = 104857600;
// The kind of frame that carries records; the one kind a channel accepts
// unless it is told otherwise.
inline constexpr std::uint8_t RecordFrame = 1;
inline constexpr qint64 DefaultFrameLimit = 64 * 1024;
// Connections a server serves at once; further ones are refused.
inline constexpr int MaxPipeConnections = 1000;
// The least a client waits for the channel of another computer.
inline constexpr int RemoteConnectMinimumMs = 10000;

// Raises EPipeException "Invalid pipe name specified!" for an empty name, a
// name of 64 or more characters, or one holding a path separator ("\" or
// "/"): a name is one entry of the socket folder.
void CheckPipeName(const QString& Name);

// The outgoing frames of one connection, oldest first.
class TWriteQueue {
public:
    void Enqueue(QByteArray Frame);
    // The oldest frame; false when there is none.
    bool Dequeue(QByteArray& Frame);
    void Clear();
    // Frees the oldest frames until at most Limit remain.
    void Trim(int Limit);
    // Frees the frames of that kind.
    void Drop(std::uint8_t Kind);
    int Count() const { return int(items_.size()); }
    // Bytes of the queued frames.
    qint64 Bytes() const { return bytes_; }

private:
    std::deque<QByteArray> items_;
    qint64 bytes_ = 0;
};

class TPipeConnection;

// Largest frame per kind; kinds without an entry are refused.
using TFrameLimits = std::map<std::uint8_t, qint64>;

// Connections that ended, kept until the event loop frees them.
class TConnectionGraveyard {
public:
    void Retire(QObject* Owner, std::shared_ptr<TPipeConnection> Connection);
    void Clear();

private:
    std::vector<std::shared_ptr<TPipeConnection>> dead_;
    bool buryPending_ = false;
};

// What both ends of a channel have: the name, the folder, the frame limits
// and the events of a connection.
class TPipeEnd : public QObject {
public:
    QString PipeName() const { return pipeName_; }
    // Raises EPipeException while in use (active or connected), or for an
    // invalid name.
    void SetPipeName(const QString& Name);
    // The folder of the socket; the user's runtime folder unless set.
    QString SocketFolder() const { return folder_; }
    void SetSocketFolder(const QString& Folder);
    // Frames of Kind up to MaxBytes are taken from now on.
    void SetFrameLimit(std::uint8_t Kind, qint64 MaxBytes);
    // A connection whose unwritten messages would exceed MaxBytes (a peer
    // that does not read) is closed; 0, the default: no limit. A single
    // message is always accepted while nothing else waits. For connections
    // made from now on.
    void SetQueueLimit(qint64 MaxBytes) { queueLimit_ = MaxBytes; }

    TOnPipeDisconnect OnPipeDisconnect;
    TOnPipeMessage OnPipeMessage;
    TOnPipeSent OnPipeSent;
    TOnPipeError OnPipeError;

protected:
    TPipeEnd(QObject* Parent, const char* InUseText);
    ~TPipeEnd() override;
    virtual bool InUse() const = 0;
    void CheckNotInUse() const;
    // The folder to use: SocketFolder, or the runtime folder.
    QString Folder() const;
    // A connection over Socket that reports to this end's events; Ended
    // runs when it ends, and errors are not reported while Quiet() holds.
    std::shared_ptr<TPipeConnection> MakeConnection(QLocalSocket* Socket, TPipe Pipe,
                                                    std::function<void()> Ended, std::function<bool()> Quiet);

    TConnectionGraveyard graveyard_;

private:
    const char* inUseText_;
    QString pipeName_ = QStringLiteral("PipeServer");
    QString folder_;
    TFrameLimits limits_;
    qint64 queueLimit_ = 0;
};

class TPipeServer : public TPipeEnd {
public:
    explicit TPipeServer(QObject* Parent = nullptr);
    ~TPipeServer() override;

    bool Active() const { return active_; }
    // True starts listening; false stops the server and ends every
    // connection without disconnect events. When the name is served by
    // another process the server stays inactive.
    void SetActive(bool Value);

    // A name has one server here whatever this says (the socket path is
    // exclusive); kept for the callers that set it.
    bool MustBeFirstInstance = false;
    // Peers running as root may connect too (set before activating).
    bool AllowRootPeers = false;

    int PipeCount() const { return int(connections_.size()); }
    // The Index-th connection, 0 when there is none.
    TPipe GetPipe(int Index) const;
    // Queues a copy as one message for that connection. False when no
    // connection has that handle or Size is above MaxPipeWriteSize. From
    // another thread the message is handed over and the answer only tells
    // whether its size was acceptable.
    bool Write(TPipe Pipe, const void* Buffer, qint64 Size, std::uint8_t Kind = RecordFrame);
    bool Write(TPipe Pipe, const QByteArray& Data, std::uint8_t Kind = RecordFrame);
    // Write to every connection, the last first; false as soon as one write
    // fails (the remaining connections get nothing).
    bool Broadcast(const void* Buffer, qint64 Size, std::uint8_t Kind = RecordFrame);
    // Empties the queue of every connection.
    void FlushPipeQueues();
    // Drops the queued messages of that kind from every connection.
    void FlushPipeQueues(std::uint8_t Kind);
    // Keeps the newest Limit queued messages of every connection.
    void TrimPipeQueues(int Limit);
    // Messages queued and not yet written for that connection.
    int QueuedCount(TPipe Pipe) const;
    bool IsListening() const;

    TOnPipeConnect OnPipeConnect;

private:
    bool InUse() const override { return active_; }
    bool Adopt(qintptr Socket);
    void Start(const std::shared_ptr<TPipeConnection>& Connection);
    void Ended(TPipe Pipe);
    TPipeConnection* Find(TPipe Pipe) const;

    bool active_ = false;
    bool stopping_ = false;
    // Why the last activation found no socket folder (logged once per cause).
    QString folderFault_;
    platform::LocalListener* listener_ = nullptr;
    std::vector<std::shared_ptr<TPipeConnection>> connections_;
};

class TPipeClient : public TPipeEnd {
public:
    explicit TPipeClient(QObject* Parent = nullptr);
    ~TPipeClient() override;

    QString ServerName() const { return serverName_; }
    // Raises EPipeException while connected.
    void SetServerName(const QString& Name);

    // True when connected, at once when already so. With ServerName naming
    // another computer the channel of the service there is reached through
    // ssh and the service program's relay (app/RemoteService.h); that waits
    // at least RemoteConnectMinimumMs, since a login takes longer than a
    // local socket. On failure the last error is set and
    // LastConnectMessage() says why in German.
    bool Connect(int TimeoutMs);
    // Why the last Connect failed (naming the computer when it was another
    // one); empty after a success.
    QString LastConnectMessage() const { return lastConnectMessage_; }
    // Ends the connection after writing what is queued (for at most a
    // second); OnPipeDisconnect follows.
    void Disconnect();
    bool Connected() const { return connected_.load(); }
    TPipe Pipe() const { return pipe_; }
    // Queues a copy as one message; false (nothing queued) when not
    // connected. Any thread.
    bool Write(const void* Buffer, qint64 Size, std::uint8_t Kind = RecordFrame);
    bool Write(const QByteArray& Data, std::uint8_t Kind = RecordFrame);

private:
    bool InUse() const override { return connected_.load(); }
    void Ended();
    bool ConnectRemote(int TimeoutMs);
    void Adopt(QLocalSocket* Socket);

    QString serverName_;
    QString lastConnectMessage_;
    std::shared_ptr<TPipeConnection> connection_;
    std::atomic<bool> connected_{false};
    TPipe pipe_ = 0;
    bool destroying_ = false;
};

} // namespace Pipes
