/*
 * Lets processes that share one pipe name exchange fixed-size records, to hand out profiles and to
 * show their progress. Start joins an instance that already serves the pipe, registering there as
 * a listener, or else becomes the server; a process in neither role acts as a worker. SendMessage
 * encodes a record and brings it to the module's thread, where Dispatch writes it; received bytes
 * pass through MultiPipeServerPipeMessage to Handle, and in a worker on to HandleInWorker.
 * Delegation relies on event pumping: DelegateProfileToWorker waits while Handle fills in the
 * answer fields. ConnectTimer drives the attempts to restore a lost connection.
 */
#include "app/SyncMultiCom.h"

#include "base/ErrMsgs.h"
#include "base/KrutilsDates.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>

namespace SyncMultiCom {

namespace {

// Byte offsets within a record; the message type is byte 0. A text field is a length byte followed
// by its text: the name's length is at 1, leaving 120 bytes (2 to 121) before the status field at
// 122, which in turn has 50 bytes before 173.
constexpr int OffName = 1;
constexpr int OffStatus = 122;
constexpr int OffStartTime = 173;
constexpr int OffCompleted = 181;
constexpr int OffRunning = 182;
constexpr int OffStartFlag = 183;
constexpr int OffMaxThreads = 184;
// The last field takes 4 bytes, so a record ends at 184 + 4 = 188. Moving an offset without
// adjusting MessageSize stops the build here.
static_assert(OffMaxThreads + 4 == MessageSize);

constexpr auto StatusInterval = std::chrono::milliseconds(2500);
constexpr int ClientConnectMs = 2000;
constexpr int ReconnectMs = 100;
constexpr int ConnectTimerMs = 500;

const QByteArray RunningText = QByteArrayLiteral("läuft");
const QByteArray FailedText = QByteArrayLiteral("FEHL");

std::chrono::steady_clock::time_point systemTicks() {
    return std::chrono::steady_clock::now();
}

// The clock behind the send interval. SetThrottleClock replaces a null argument by systemTicks, so
// SendMessage can call it without a check.
std::atomic<TdmMultiCom::TTicks> gClock{&systemTicks};
// When this thread last sent a message.
thread_local std::optional<std::chrono::steady_clock::time_point> tLastSend;

std::atomic<TdmMultiCom*> gModule{nullptr};

// Writes the length byte and the text after it. The rest of the field keeps the zeros with which
// EncodeMessage filled the record.
void putText(QByteArray& Record, int Offset, const QByteArray& Text, int MaxBytes) {
    const QByteArray cut = CutUtf8(Text, MaxBytes);
    Record[Offset] = char(cut.size());
    std::memcpy(Record.data() + Offset + 1, cut.constData(), size_t(cut.size()));
}

QByteArray getText(const char* Record, int Offset, int MaxBytes) {
    // The length byte comes from the other process and can be as high as 255; the limit keeps the
    // read inside this field.
    const int len = std::min(int(std::uint8_t(Record[Offset])), MaxBytes);
    return QByteArray(Record + Offset + 1, len);
}

} // namespace

// Cuts to at most MaxBytes without splitting a character. Text.at(n) is the first byte dropped;
// while it is a continuation byte (binary 10xxxxxx), the cut moves left. "aä" is the bytes 61 C3
// A4: with MaxBytes 2 the cut starts before A4, moves back before C3 and leaves "a".
QByteArray CutUtf8(const QByteArray& Text, int MaxBytes) {
    if (Text.size() <= MaxBytes) return Text;
    qsizetype n = MaxBytes;
    while (n > 0 && (std::uint8_t(Text.at(n)) & 0xC0) == 0x80)
        --n;
    return Text.left(n);
}

QByteArray EncodeMessage(const TMultiComMessage& Message) {
    QByteArray r(MessageSize, '\0');
    r[0] = char(Message.MsgType);
    putText(r, OffName, Message.ProfileName, ProfileNameMax);
    putText(r, OffStatus, Message.StatusText, StatusTextMax);
    // The double travels as its bit pattern in little-endian order, so DecodeMessage gets back
    // exactly the same value.
    qToLittleEndian<quint64>(std::bit_cast<quint64>(Message.SenderStartTime), r.data() + OffStartTime);
    r[OffCompleted] = Message.Completed ? 1 : 0;
    r[OffRunning] = Message.Running ? 1 : 0;
    r[OffStartFlag] = char(Message.StartFlag);
    qToLittleEndian<qint32>(Message.MaxThreads, r.data() + OffMaxThreads);
    return r;
}

// Record must point to at least MessageSize bytes; MultiPipeServerPipeMessage checks this before
// it calls.
TMultiComMessage DecodeMessage(const char* Record) {
    TMultiComMessage m;
    m.MsgType = std::uint8_t(Record[0]);
    m.ProfileName = getText(Record, OffName, ProfileNameMax);
    m.StatusText = getText(Record, OffStatus, StatusTextMax);
    m.SenderStartTime = std::bit_cast<double>(qFromLittleEndian<quint64>(Record + OffStartTime));
    m.Completed = Record[OffCompleted] != 0;
    m.Running = Record[OffRunning] != 0;
    m.StartFlag = std::uint8_t(Record[OffStartFlag]);
    m.MaxThreads = qFromLittleEndian<qint32>(Record + OffMaxThreads);
    return m;
}

void TMultiComHost::ProcessMessages() {
    QCoreApplication::processEvents();
}

// ---- the module -----------------------------------------------------------

TdmMultiCom::TdmMultiCom(TMultiComHost* Host, QObject* Parent)
    : QObject(Parent), host_(Host ? Host : &defaultHost_), client_(new Pipes::TPipeClient(this)),
      server_(new Pipes::TPipeServer(this)) {
    CreatedAt = Krutils::NowLocalDateTime();
    client_->SetPipeName(MultiComPipeName);
    client_->OnPipeDisconnect = [this](QObject*, TPipe) { MultiPipeClientPipeDisconnect(); };
    // Both pipe ends feed the same handler, which tells them apart by Sender.
    client_->OnPipeMessage = [this](QObject* Sender, TPipe Pipe, std::uint8_t Kind,
                                    const QByteArray& Stream) {
        MultiPipeServerPipeMessage(Sender, Pipe, Kind, Stream);
    };
    server_->SetPipeName(MultiComPipeName);
    server_->OnPipeConnect = [this](QObject*, TPipe Pipe) { MultiPipeServerPipeConnect(Pipe); };
    server_->OnPipeDisconnect = [this](QObject*, TPipe Pipe) { MultiPipeServerPipeDisconnect(Pipe); };
    server_->OnPipeMessage = [this](QObject* Sender, TPipe Pipe, std::uint8_t Kind,
                                    const QByteArray& Stream) {
        MultiPipeServerPipeMessage(Sender, Pipe, Kind, Stream);
    };
    ConnectTimer.setInterval(ConnectTimerMs);
    QObject::connect(&ConnectTimer, &QTimer::timeout, this, [this] { ConnectTimerTimer(); });
}

// The pipes are closed while the members their callbacks use still exist. The global pointer is
// cleared only if it still names this object; after FreeMultiCom it is already null.
TdmMultiCom::~TdmMultiCom() {
    StopPipes();
    ConnectTimer.stop();
    TdmMultiCom* self = this;
    gModule.compare_exchange_strong(self, nullptr);
}

void TdmMultiCom::SetThrottleClock(TTicks Clock) {
    gClock.store(Clock ? Clock : &systemTicks);
}

// Tries to join first and serves only when no server answers. IsServer may be true while the
// server is not active, when another process won the name; the timer then leads back here through
// Start.
void TdmMultiCom::JoinOrServe() {
    // An instance whose server lost the race for the name tries again: it
    // joins the winner.
    if ((IsServer && server_->Active()) || IsRegistered) return;
    if (ConnectAsClient()) {
        SendMessage(mtRegister, {}, {}, false, false, ToAll, 0, 0);
        Pump();
        // Pumping may already have reported a disconnect, so the registration counts only if the
        // connection still stands.
        if (client_->Connected()) {
            IsRegistered = true;
            IsServer = false;
        }
        return;
    }
    server_->MustBeFirstInstance = true;
    server_->SetActive(true);
    IsServer = true;
    // Another instance took the name in between: join it shortly.
    if (!server_->Active()) ConnectTimer.start();
}

bool TdmMultiCom::ConnectAsClient() {
    if (client_->Connected()) return true;
    IsClient = client_->Connect(ClientConnectMs);
    return IsClient;
}

void TdmMultiCom::SendMessage(std::uint8_t MsgType, const QByteArray& ProfileName,
                              const QByteArray& StatusText, bool Running, bool Completed, TPipe TargetPipe,
                              std::int32_t MaxThreads, std::uint8_t StartFlag) {
    const auto now = gClock.load()();
    // Only unfinished status messages are held back, and only within 2.5 seconds of this thread's
    // last message of whatever type. A status 1 second after the last send is dropped, not queued;
    // one with Completed set goes out at once, so the end of a run is not lost to the interval.
    if (MsgType == mtStatus && TargetPipe != ToListeners && !Completed && tLastSend &&
        now - *tLastSend < StatusInterval)
        return;
    tLastSend = now;

    TMultiComMessage m;
    m.MsgType = MsgType;
    m.ProfileName = ProfileName;
    m.StatusText = StatusText;
    m.SenderStartTime = CreatedAt;
    m.Completed = Completed;
    m.Running = Running;
    m.StartFlag = StartFlag;
    m.MaxThreads = MaxThreads;
    const QByteArray record = EncodeMessage(m);
    // The pipes belong to the module's thread. The record is captured by value because the call
    // runs later, after the sender has returned.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, record, TargetPipe] { Dispatch(record, TargetPipe); }, Qt::QueuedConnection);
        return;
    }
    Dispatch(record, TargetPipe);
}

// A server picks its targets by TargetPipe: one pipe from 0 up, the listeners, or everyone. A
// client has just the one connection, so there the target plays no part.
void TdmMultiCom::Dispatch(const QByteArray& Record, TPipe TargetPipe) {
    if (IsServer && server_->Active()) {
        if (TargetPipe >= 0)
            server_->Write(TargetPipe, Record);
        else if (TargetPipe == ToListeners)
            ForwardToListeners(Record);
        else
            server_->Broadcast(Record.constData(), Record.size());
    }
    if (IsClient) {
        // A missing connection is tried once, for up to 2 seconds. If that fails, the timer
        // restores the connection, but this record is not kept for it.
        if (!client_->Connected()) client_->Connect(ClientConnectMs);
        if (client_->Connected())
            client_->Write(Record);
        else
            ConnectTimer.start();
    }
}

// Asks the workers who has room and gives the profile to the first that answered, unless an answer
// names the profile as running already. Blocks for up to about 6 seconds (0.5 for a first
// connection, 5 for an answer, 0.5 for late ones) and handles events meanwhile, so other code of
// this thread may run in between.
bool TdmMultiCom::DelegateProfileToWorker(const QByteArray& ProfileName, std::int32_t MaxThreads,
                                          std::uint8_t StartFlag, bool& AlreadyRunning) {
    AlreadyRunning = false;
    // A longer name would be cut in the record and might then match another profile.
    if (ProfileName.size() > ProfileNameMax) return false;
    if (IsServer && !IsRegistered) {
        for (int i = 0; i < 5 && server_->PipeCount() == 0; ++i)
            Wait(100);
        if (server_->PipeCount() == 0) return false;
    }
    // Reset before the query goes out, as answers may arrive in the very next Pump. AnswerPipe 0
    // means that nobody has answered yet.
    AnswerPipe = 0;
    QueriedName = ProfileName;
    AnswerNamedProfile = false;
    SendMessage(mtQuery, ProfileName, {}, false, false, ToAll, MaxThreads, StartFlag);
    Pump();
    for (int i = 0; i < 50 && AnswerPipe == 0; ++i)
        Wait(100);
    // Later answers may still tell that the profile runs somewhere.
    Wait(500);
    AlreadyRunning = AnswerNamedProfile;
    const bool delegated = AnswerPipe != 0 && !AlreadyRunning;
    // In the serving instance this reaches the chosen worker directly. From a registered window it
    // goes to the server, whose Handle then runs its own delegation.
    if (delegated) SendMessage(mtStart, ProfileName, {}, false, false, AnswerPipe, 0, StartFlag);
    return delegated;
}

void TdmMultiCom::StopPipes(bool Wait) {
    (void)Wait;
    // While this is set, a reported disconnect does not start the reconnect timer.
    Stopping = true;
    client_->Disconnect();
    server_->SetActive(false);
    Listeners.clear();
    IsServer = false;
    IsClient = false;
    Stopping = false;
}

bool TdmMultiCom::IsListenerPipe(TPipe Pipe) const {
    return std::find(Listeners.begin(), Listeners.end(), Pipe) != Listeners.end();
}

void TdmMultiCom::ForwardToListeners(const QByteArray& Record) {
    for (TPipe p : Listeners)
        server_->Write(p, Record);
}

void TdmMultiCom::MultiPipeServerPipeMessage(QObject* Sender, TPipe Pipe, std::uint8_t Kind,
                                             const QByteArray& Stream) {
    (void)Kind;
    // Several records may arrive in one piece: 376 bytes are two. With any other remainder the
    // record borders are unknown, so the whole piece is dropped and logged.
    if (Stream.isEmpty() || Stream.size() % MessageSize != 0) {
        ErrMsgs::LogErrorLine(
            QStringLiteral("Pipe %1: dropped a message of %2 bytes, not whole records of %3")
                .arg(MultiComPipeName)
                .arg(Stream.size())
                .arg(MessageSize)
                .toUtf8());
        return;
    }
    const bool atServer = Sender == server_;
    // Handling a record can call the host and pump events, in which this object may be deleted;
    // the loop must then end without touching a member.
    QPointer<TdmMultiCom> alive(this);
    for (qsizetype at = 0; at < Stream.size(); at += MessageSize) {
        const char* record = Stream.constData() + at;
        Handle(atServer, Pipe, DecodeMessage(record), QByteArray(record, MessageSize));
        if (!alive) return;
    }
}

// The order of the tests matters. Registrations, answers and starts are dealt with by type first;
// what else comes from a listener goes to the workers, and only what remains counts as progress,
// for the host and the listeners.
void TdmMultiCom::Handle(bool AtServer, TPipe Pipe, const TMultiComMessage& M, const QByteArray& Record) {
    if (!IsServer && !IsRegistered) {
        HandleInWorker(M);
        return;
    }
    if (!host_->SchedulerExists()) return;
    if (M.MsgType == mtRegister && AtServer) {
        Listeners.push_back(Pipe);
        return;
    }
    if (M.MsgType == mtAnswer) {
        // The first answer wins the job. Later ones are still compared by name, since any of them
        // may report that the profile is running.
        if (AnswerPipe == 0) AnswerPipe = Pipe;
        if (M.ProfileName == QueriedName) AnswerNamedProfile = true;
        if (AtServer) ForwardToListeners(Record);
        return;
    }
    if (M.MsgType == mtStart) {
        // A listener asks the serving instance to hand out a profile.
        if (IsServer) {
            bool already = false;
            // The thread limit comes from this host, because a start message carries 0 in
            // MaxThreads.
            DelegateProfileToWorker(M.ProfileName, host_->MaxThreadsPerProcess(), M.StartFlag, already);
        }
        return;
    }
    if (AtServer && IsListenerPipe(Pipe)) {
        // A window's query or stop reaches the workers.
        for (int i = 0; i < server_->PipeCount(); ++i) {
            const TPipe p = server_->GetPipe(i);
            if (!IsListenerPipe(p)) server_->Write(p, Record);
        }
        return;
    }
    if (M.MsgType == mtQuery) return;
    host_->NotifyParallelProgress(M);
    if (AtServer) ForwardToListeners(Record);
}

// A thread-mode worker can take several jobs and replies to a query with mtAnswer. Any other
// worker reports its one running profile as a status, which never sets AnswerPipe, so no profile
// is delegated to it.
void TdmMultiCom::HandleInWorker(const TMultiComMessage& M) {
    if (host_->ThreadMode()) {
        switch (M.MsgType) {
        case mtQuery:
            // A worker without room stays silent: with MaxThreads 4 it answers while 3 threads
            // run, but not with 4.
            if (host_->RunThreadListExists() && host_->RunThreadCount() < M.MaxThreads &&
                host_->AcceptingJobs()) {
                // An empty name means "room, but not running it"; it cannot equal the name asked
                // for unless that is empty too.
                const bool runs = host_->IsProfileThreadRunning(M.ProfileName);
                SendMessage(mtAnswer, runs ? M.ProfileName : QByteArray(), RunningText, false, false, ToAll,
                            0, 0);
            }
            break;
        case mtStop:
            host_->CancelProfileThread(M.ProfileName);
            break;
        case mtStart:
            // A job beyond what this process takes is refused at once, so
            // that the sender does not wait for a run that never starts.
            if (host_->RunThreadCount() >= host_->MaxThreadsPerProcess())
                SendMessage(mtStatus, M.ProfileName, FailedText, false, true, ToAll, 0, 0);
            else
                host_->StartProfileThread(M.ProfileName, M.StartFlag != 0);
            break;
        default:
            break;
        }
        return;
    }
    const QByteArray running = host_->RunningProfile();
    if (M.MsgType == mtQuery && !running.isEmpty())
        SendMessage(mtStatus, running, RunningText, true, false, ToAll, 0, 0);
    else if (M.MsgType == mtStop && !running.isEmpty() && running == M.ProfileName)
        host_->StopRunningProfile();
}

// Sent with MaxThreads 0, so a thread-mode worker does not answer, its thread count not being
// below 0; a worker running a single profile replies with its status.
void TdmMultiCom::MultiPipeServerPipeConnect(TPipe Pipe) {
    // A new worker reports what it runs.
    SendMessage(mtQuery, {}, {}, false, false, Pipe, 0, 0);
}

void TdmMultiCom::MultiPipeServerPipeDisconnect(TPipe Pipe) {
    const auto it = std::find(Listeners.begin(), Listeners.end(), Pipe);
    // Pipes of workers are not in the list. For a listener the last entry takes its place, so the
    // order of Listeners may change.
    if (it == Listeners.end()) return;
    *it = Listeners.back();
    Listeners.pop_back();
}

void TdmMultiCom::MultiPipeClientPipeDisconnect() {
    // A registered window gives up both roles, so the timer sends it through Start, where it may
    // become the server itself. A worker keeps IsClient and just reconnects.
    if (IsRegistered) {
        IsRegistered = false;
        IsClient = false;
    }
    if (Stopping) return;
    ConnectTimer.start();
}

void TdmMultiCom::ConnectTimerTimer() {
    // Makes each start of the timer fire once; a failed attempt starts it anew, giving a try about
    // every half second. The short connection limit of 100 ms keeps this thread from being held up
    // each time.
    ConnectTimer.stop();
    if (Stopping) return;
    if (IsClient) {
        if (!client_->Connected()) client_->Connect(ReconnectMs);
        if (!client_->Connected()) ConnectTimer.start();
        return;
    }
    Start();
}

void TdmMultiCom::Start() {
    if (!server_->Active() && !(IsRegistered && client_->Connected())) JoinOrServe();
}

void TdmMultiCom::Pump() {
    host_->ProcessMessages();
}

void TdmMultiCom::Wait(int Ms) {
    // Events are handled only after the sleep, so an answer can be noticed up to Ms late.
    QThread::msleep(unsigned(Ms));
    Pump();
}

// ---- the process's module -------------------------------------------------

TdmMultiCom* MultiCom() {
    return gModule.load();
}

// An existing module is returned as it is, and Host is then ignored. The module has no parent and
// is deleted by FreeMultiCom.
TdmMultiCom* CreateMultiCom(TMultiComHost* Host) {
    if (TdmMultiCom* m = gModule.load()) return m;
    auto* m = new TdmMultiCom(Host);
    gModule.store(m);
    return m;
}

void StartMultiCom(TMultiComHost* Host) {
    CreateMultiCom(Host)->Start();
}

void FreeMultiCom() {
    // The pointer is null before the destructor runs, so a SendWorkerStatus called from within it
    // finds no module and does nothing.
    delete gModule.exchange(nullptr);
}

void SendWorkerStatus(const QByteArray& ProfileName, const QByteArray& Text, bool Running, bool Completed) {
    if (TdmMultiCom* m = gModule.load())
        m->SendMessage(mtStatus, ProfileName, Text, Running, Completed, ToAll, 0, 0);
}

} // namespace SyncMultiCom
