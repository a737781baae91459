#include "service/SyncPipeServer.h"

#include "app/SyncCommunication.h"
#include "app/SyncScheduler.h"
#include "base/ErrMsgs.h"
#include "kit/Progress.h"
#include "platform/Locations.h"
#include "profile/SyncProfileBaseClass.h"

namespace SyncPipeServer {

using namespace ServicePipeRecords;

TdmSyncPipe::TdmSyncPipe(TdmScheduler* Scheduler_, QObject* Parent) : QObject(Parent), Scheduler(Scheduler_) {
    Pipe.SetPipeName(QString::fromLatin1(PipeName));
    Pipe.SetFrameLimit(RecordFrameKind, RecordFrameLimit);
    Pipe.SetQueueLimit(QueueLimit);
    Pipe.MustBeFirstInstance = true;
    Pipe.AllowRootPeers = true;
    Pipe.OnPipeConnect = [this](QObject*, Pipes::TPipe Client) { PipePipeConnect(Client); };
    Pipe.OnPipeMessage = [this](QObject*, Pipes::TPipe Client, std::uint8_t Kind, const QByteArray& Stream) {
        PipePipeMessage(Client, Kind, Stream);
    };
    progressTimer_.setSingleShot(true);
    progressTimer_.callOnTimeout([this] { sendHeldProgress(); });
}

TdmSyncPipe::~TdmSyncPipe() {
    progressTimer_.stop();
    Pipe.SetActive(false);
}

bool TdmSyncPipe::Open(const QString& Folder) {
    if (Pipe.Active()) return true;
    Pipe.SetSocketFolder(Folder.isEmpty() ? platform::serviceRuntimeDir() : Folder);
    Pipe.SetActive(true);
    return Pipe.IsListening();
}

void TdmSyncPipe::SendServiceStatus(std::uint8_t State, const QByteArray& Text1, const QByteArray& Text2) {
    sendStatus(State, Text1, Text2, true);
}

void TdmSyncPipe::sendStatus(std::uint8_t State, const QByteArray& Text1, const QByteArray& Text2,
                             bool MayDefer) {
    TSyncCommunicationRecord* rec = SyncCommunication::Record();
    if (!rec) return;
    rec->StateCode = State;
    rec->Text1 = CutShortString(Text1);
    rec->Text2 = CutShortString(Text2);
    if (State != StateProgress) {
        // The run's last progress comes before what follows it.
        sendHeldProgress();
        broadcastRecord(*rec);
        return;
    }
    // A run calls this for every block it copies: without a client it costs
    // no more than the fields above.
    if (!Pipe.Active() || Pipe.PipeCount() == 0) {
        progressHeld_ = false;
        progressTimer_.stop();
        return;
    }
    const qint64 since = progressSent_.isValid() ? progressSent_.elapsed() : ProgressIntervalMs;
    if (MayDefer && since < ProgressIntervalMs) {
        heldProgress_ = *rec;
        progressHeld_ = true;
        if (!progressTimer_.isActive()) progressTimer_.start(int(ProgressIntervalMs - since));
        return;
    }
    progressHeld_ = false;
    progressTimer_.stop();
    progressSent_.start();
    broadcastRecord(*rec);
}

void TdmSyncPipe::sendHeldProgress() {
    if (!progressHeld_) return;
    progressHeld_ = false;
    progressTimer_.stop();
    progressSent_.start();
    broadcastRecord(heldProgress_);
}

void TdmSyncPipe::broadcastRecord(TSyncCommunicationRecord& Record) {
    Record.TimeStamp = SyncProfileBaseClass::CurrentTime();
    if (!Pipe.Active()) return;
    Pipe.TrimPipeQueues(StatusQueueLength);
    const QByteArray bytes = Record.Encode();
    Pipe.Broadcast(bytes.constData(), bytes.size(), RecordFrameKind);
}

void TdmSyncPipe::SendScheduledProfiles() {
    if (!Pipe.Active() || !Scheduler) return;
    // Records wait here for the event loop, not only for a slow reader: a
    // run that has just ended queued its last states (its failure among
    // them) without a turn of the loop. Only the tables this one replaces
    // are dropped; the records stay bounded by the status trim.
    Pipe.FlushPipeQueues(TableFrameKind);
    sendHeldProgress();
    // The frame's kind tells an empty table from no table.
    const QByteArray table = EncodeTable(Scheduler->Rows);
    Pipe.Broadcast(table.constData(), table.size(), TableFrameKind);
}

void TdmSyncPipe::PipePipeConnect(Pipes::TPipe Client) {
    TSyncCommunicationRecord* rec = SyncCommunication::Record();
    if (!rec) return;
    rec->TimeStamp = SyncProfileBaseClass::CurrentTime();
    if (Pipe.Active()) Pipe.Write(Client, rec->Encode(), RecordFrameKind);
}

void TdmSyncPipe::PipePipeMessage(Pipes::TPipe, std::uint8_t Kind, const QByteArray& Stream) {
    if (Kind != RecordFrameKind) return;
    // Whole records only; anything else is dropped whole.
    if (Stream.isEmpty() || Stream.size() % CommunicationRecordSize != 0) {
        ErrMsgs::LogErrorLine("Pipe " + QByteArray(PipeName) + ": message of " +
                              QByteArray::number(Stream.size()) + " bytes dropped");
        return;
    }
    for (qsizetype at = 0; at < Stream.size(); at += CommunicationRecordSize) {
        TSyncCommunicationRecord copy;
        copy.Decode(Stream.mid(at, CommunicationRecordSize));
        handleRecord(copy);
    }
}

void TdmSyncPipe::handleRecord(const TSyncCommunicationRecord& Copy) {
    TSyncCommunicationRecord* rec = SyncCommunication::Record();
    if (!rec) return;
    // Only the command, the requested profile and the profile to stop are
    // taken from a client.
    rec->MsgType = Copy.MsgType;
    if (!Copy.RequestedProfile.isEmpty()) {
        rec->RequestedProfile = Copy.RequestedProfile;
        if (Scheduler) Scheduler->ClearServiceRequestedRun();
    }
    switch (Copy.MsgType) {
    case CmdSendTable: {
        const std::uint8_t state = rec->StateCode;
        const QByteArray text1 = rec->Text1;
        // The record sent last below is the run's latest progress.
        progressHeld_ = false;
        progressTimer_.stop();
        SendScheduledProfiles();
        SendServiceStatus(Scheduler && Scheduler->SchedulerActive ? StateRunning : StateStopped, QByteArray(),
                          QByteArray());
        // At once, also within a run's progress interval: the client asked.
        if (state == StateRunFinished || state == StateProgress || state == StateWaitingForAccess)
            sendStatus(state, text1, QByteArray(), false);
        break;
    }
    case CmdAbortProfile:
        // The run itself stops at its next check, also without any window.
        if (Scheduler) Scheduler->StopRunningProfile();
        if (TFProgress* progress = Progress::FProgress) progress->Cancelled.store(-1);
        break;
    case CmdStopWorkerProfile:
        if (OnStopWorkerProfile) OnStopWorkerProfile(Copy.StopProfileName);
        break;
    default:
        break;
    }
}

std::unique_ptr<TdmSyncPipe> OpenServicePipe(TdmScheduler* Scheduler, const QString& Folder) {
    SyncCommunication::CreateRecord();
    auto server = std::make_unique<TdmSyncPipe>(Scheduler);
    TdmSyncPipe* s = server.get();
    SyncCommunication::TServiceSends sends;
    sends.Status = [s](std::uint8_t State, const QByteArray& Text1, const QByteArray& Text2) {
        s->SendServiceStatus(State, Text1, Text2);
    };
    sends.Table = [s] { s->SendScheduledProfiles(); };
    SyncCommunication::SetServiceSends(sends);
    server->Open(Folder);
    return server;
}

void CloseServicePipe(std::unique_ptr<TdmSyncPipe>& Server) {
    SyncCommunication::SetServiceSends({});
    Server.reset();
    SyncCommunication::FreeRecord();
}

} // namespace SyncPipeServer
