#pragma once
// The client end of the service channel "Tallowmere.InterProcessCommunicationFile":
// the interactive program sends the service's scheduler its commands in the
// communication record, and receives the service's state (records, frame
// kind 1) and the table of scheduled profiles (frame kind 2). The record
// always holds what was last received, with the command fields written in
// before sending.
//
// Lives in the main thread and handles its events there. What it shows goes
// to a TSyncPipeHost (the scheduler view).
#include "app/Pipes.h"
#include "app/ServiceRecordCodec.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>

namespace SyncPipeClient {

inline const QString ServicePipeName = QStringLiteral("Tallowmere.InterProcessCommunicationFile");
// Frame kinds and their limits on this channel.
inline constexpr std::uint8_t RecordKind = 1;
inline constexpr std::uint8_t TableKind = 2;
inline constexpr qint64 RecordFrameLimit = 64 * 1024;
inline constexpr qint64 TableFrameLimit = 16 * 1024 * 1024;

// The folder of the service's socket: the one the service listens in.
QString ServiceSocketFolder();

class TSyncPipeHost {
public:
    virtual ~TSyncPipeHost() = default;
    // Nothing is handled while the program ends or before its scheduler
    // exists.
    virtual bool Terminating() { return false; }
    virtual bool SchedulerExists() { return true; }
    // The window shows its own scheduler: what the service sends is not
    // shown.
    virtual bool InternalSchedulerChosen() { return false; }
    // A state of the service's scheduler (Local false).
    virtual void NotifySchedulerState(bool Local, std::uint8_t State, const QByteArray& ProfileName,
                                      const QByteArray& StatusText) = 0;
    // The service's table of scheduled profiles, RowSize bytes per row.
    virtual void ReplaceRows(const QList<QByteArray>& Rows) = 0;
};

class TdmSyncPipe : public QObject {
public:
    explicit TdmSyncPipe(TSyncPipeHost* Host, QObject* Parent = nullptr);
    ~TdmSyncPipe() override;

    Pipes::TPipeClient* Pipe() const { return pipe_; }
    // The communication record (RecordSize bytes).
    QByteArray Record = ServiceRecordCodec::NewRecord();

    bool Connect(int TimeoutMs);
    // What the scheduler page does when it shows the service: connects
    // (1000 ms) and asks for the table when the service is busy (8), else
    // for a refresh (10). False when the service did not answer.
    bool ConnectToService();
    void Disconnect();
    bool Connected() const { return pipe_->Connected(); }

    // MsgType into the record; when Connect is set and no connection is
    // open, one is made (500 ms); when connected, the whole record goes out.
    // True when it was sent.
    bool SendToService(std::uint8_t MsgType, bool Connect);
    // Command 11: the service stops the profile where it runs. False without
    // sending when the name does not fit the record.
    bool StopProfile(const QByteArray& Name);

    void PipePipeMessage(std::uint8_t Kind, const QByteArray& Stream);
    void PipePipeDisconnect();

private:
    TSyncPipeHost* host_;
    Pipes::TPipeClient* pipe_;
};

} // namespace SyncPipeClient
