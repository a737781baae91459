#include "app/SyncPipeClient.h"

#include "platform/Locations.h"
#include "platform/RemoteComputer.h"

#include <QtGlobal>

namespace SyncPipeClient {

using namespace ServiceRecordCodec;

QString ServiceSocketFolder() {
    // Where the service listens, or the window never finds it.
    return platform::serviceRuntimeDir();
}

TdmSyncPipe::TdmSyncPipe(TSyncPipeHost* Host, QObject* Parent)
    : QObject(Parent), host_(Host), pipe_(new Pipes::TPipeClient(this)) {
    pipe_->SetPipeName(ServicePipeName);
    pipe_->SetSocketFolder(ServiceSocketFolder());
    pipe_->SetFrameLimit(RecordKind, RecordFrameLimit);
    pipe_->SetFrameLimit(TableKind, TableFrameLimit);
    pipe_->OnPipeMessage = [this](QObject*, Pipes::TPipe, std::uint8_t Kind, const QByteArray& Stream) {
        PipePipeMessage(Kind, Stream);
    };
    pipe_->OnPipeDisconnect = [this](QObject*, Pipes::TPipe) { PipePipeDisconnect(); };
}

TdmSyncPipe::~TdmSyncPipe() {
    // No state for a window that is going away.
    pipe_->OnPipeDisconnect = nullptr;
    pipe_->Disconnect();
}

bool TdmSyncPipe::Connect(int TimeoutMs) {
    return pipe_->Connect(TimeoutMs);
}

bool TdmSyncPipe::ConnectToService() {
    if (!pipe_->Connect(1000)) return false;
    return SendToService(Record.at(ofsBusy) ? cmdRefreshWithTable : cmdRefresh, false);
}

void TdmSyncPipe::Disconnect() {
    pipe_->Disconnect();
}

bool TdmSyncPipe::SendToService(std::uint8_t MsgType, bool Connect) {
    Record[ofsMsgType] = char(MsgType);
    // Another computer's channel is opened only by the service panel, which
    // asks there in the background first: a login over the network could
    // otherwise hold the window for seconds.
    if (Connect && !pipe_->Connected() && platform::isThisComputer(pipe_->ServerName())) pipe_->Connect(500);
    if (!pipe_->Connected()) return false;
    return pipe_->Write(Record, RecordKind);
}

bool TdmSyncPipe::StopProfile(const QByteArray& Name) {
    if (!WriteString(Record, ofsStopProfileName, Name)) return false;
    return SendToService(cmdStopProfile, true);
}

void TdmSyncPipe::PipePipeMessage(std::uint8_t Kind, const QByteArray& Stream) {
    if (!host_ || host_->Terminating() || !host_->SchedulerExists()) return;
    if (Kind == RecordKind) {
        // Whole records only; anything else is dropped.
        if (Stream.isEmpty() || Stream.size() % RecordSize != 0) return;
        for (qsizetype at = 0; at < Stream.size(); at += RecordSize) {
            Record = Stream.mid(at, RecordSize);
            if (!host_->InternalSchedulerChosen())
                host_->NotifySchedulerState(false, std::uint8_t(Record.at(ofsStateCode)),
                                            ReadString(Record, ofsText1), ReadString(Record, ofsText2));
        }
    } else if (Kind == TableKind) {
        // The kind tells a table: an empty one empties the grid.
        if (Stream.size() % RowSize != 0 || host_->InternalSchedulerChosen()) return;
        QList<QByteArray> rows;
        rows.reserve(Stream.size() / RowSize);
        for (qsizetype at = 0; at < Stream.size(); at += RowSize)
            rows.append(Stream.mid(at, RowSize));
        host_->ReplaceRows(rows);
        host_->NotifySchedulerState(false, 6, QByteArray(), QByteArray());
    }
}

void TdmSyncPipe::PipePipeDisconnect() {
    if (host_ && !host_->Terminating() && host_->SchedulerExists())
        host_->NotifySchedulerState(false, 4, QByteArray(), QByteArray());
}

} // namespace SyncPipeClient
