#pragma once
// The service channel's server: the service program keeps the communication
// record, sends it to every client whenever the scheduler's state changes,
// sends the table of scheduled profiles on request and takes the commands
// clients send. Only the service's own user and root may connect.
#include "app/Pipes.h"
#include "app/ServicePipeRecords.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class TdmScheduler;

namespace SyncPipeServer {

inline constexpr const char PipeName[] = "Tallowmere.InterProcessCommunicationFile";
// Records are small; a table of thousands of profiles must fit.
inline constexpr qint64 RecordFrameLimit = 64 * 1024;
inline constexpr qint64 TableFrameLimit = 16 * 1024 * 1024;
// A client that never reads is dropped beyond this much waiting for it.
inline constexpr qint64 QueueLimit = 16 * 1024 * 1024;
// Status records kept waiting per client.
inline constexpr int StatusQueueLength = 10;
// A run reports its progress far more often than anybody can read it: its
// records go out at most once in this many milliseconds, and the last one
// always follows.
inline constexpr int ProgressIntervalMs = 250;

class TdmSyncPipe : public QObject {
public:
    explicit TdmSyncPipe(TdmScheduler* Scheduler, QObject* Parent = nullptr);
    ~TdmSyncPipe() override;

    // Starts serving in Folder (the service's runtime folder unless set);
    // false when another process serves the name or the folder is unusable.
    bool Open(const QString& Folder = QString());
    bool IsListening() const { return Pipe.IsListening(); }

    // The record with the state and texts to every client (the queues kept
    // to their newest 10 first). The record always takes them at once;
    // progress (state 7) goes out at most once per ProgressIntervalMs, the
    // latest one at the end of the interval, and before any other state.
    void SendServiceStatus(std::uint8_t State, const QByteArray& Text1, const QByteArray& Text2);
    // The scheduler's table to every client (the tables still waiting
    // dropped first, the progress held back sent first).
    void SendScheduledProfiles();

    // Command 11: a profile that runs in a worker process is to stop. The
    // worker processes plug in here; without them nothing happens.
    std::function<void(const QByteArray& ProfileName)> OnStopWorkerProfile;

    Pipes::TPipeServer Pipe;

private:
    void PipePipeConnect(Pipes::TPipe Client);
    void PipePipeMessage(Pipes::TPipe Client, std::uint8_t Kind, const QByteArray& Stream);
    void handleRecord(const ServicePipeRecords::TSyncCommunicationRecord& Copy);
    void sendStatus(std::uint8_t State, const QByteArray& Text1, const QByteArray& Text2, bool MayDefer);
    // The record, stamped now, to every client.
    void broadcastRecord(ServicePipeRecords::TSyncCommunicationRecord& Record);
    // The progress record held back, now (nothing when none is).
    void sendHeldProgress();

    TdmScheduler* Scheduler;
    // The progress record held back for the end of the interval.
    ServicePipeRecords::TSyncCommunicationRecord heldProgress_;
    bool progressHeld_ = false;
    QTimer progressTimer_;
    // Since the last progress record went out (invalid: none yet).
    QElapsedTimer progressSent_;
};

// Makes the process's record and the server, points the shared sends at it
// and starts serving; the server is returned even when it does not listen
// (the start-up tries again).
std::unique_ptr<TdmSyncPipe> OpenServicePipe(TdmScheduler* Scheduler, const QString& Folder = QString());
// Detaches the shared sends from the server and frees the record.
void CloseServicePipe(std::unique_ptr<TdmSyncPipe>& Server);

} // namespace SyncPipeServer
