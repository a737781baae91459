#pragma once
// The coordination channel "TallowmereMultiComPipe": it joins the program
// instances that run profiles in parallel. The instance whose scheduler or
// window hands out profiles serves it; further window instances register as
// listeners and see the workers' progress; worker processes are plain
// clients that answer queries, take jobs and report progress. Everything
// travels as 188-byte records.
//
// The module lives in the main thread and handles every message there.
// SendMessage may be called from any thread (run threads report progress
// through it); what the Parts of the application around it provide (the
// scheduler, the run threads, the main window's settings) comes through a
// TMultiComHost.
#include "app/Pipes.h"
#include "base/BaseTypes.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace SyncMultiCom {

using Pipes::TPipe;

inline const QString MultiComPipeName = QStringLiteral("TallowmereMultiComPipe");

// Message types.
enum : std::uint8_t {
    mtQuery = 1,
    mtStop = 2,
    mtStart = 3,
    mtAnswer = 4,
    mtStatus = 5,
    mtRegister = 6,
};

// Targets of SendMessage besides a connection's handle.
inline constexpr TPipe ToAll = -1;
inline constexpr TPipe ToListeners = -2;

inline constexpr int MessageSize = 188;
inline constexpr int ProfileNameMax = 120;
inline constexpr int StatusTextMax = 50;

// One record. Texts are UTF-8; on the wire each is a length byte and at
// most ProfileNameMax or StatusTextMax bytes, cut at a character boundary.
struct TMultiComMessage {
    std::uint8_t MsgType = 0;
    QByteArray ProfileName;
    QByteArray StatusText;
    TDateTime SenderStartTime = 0; // when the sender's module was made
    bool Completed = false;        // status: the profile has finished
    bool Running = false;          // status: the profile runs
    std::uint8_t StartFlag = 0;    // passed on to the run thread
    std::int32_t MaxThreads = 0;   // query: most run threads a worker may have to answer
};

// The 188 bytes of a message: fields at 0, 1, 122, 173, 181, 182, 183, 184,
// little-endian, unused bytes zero.
QByteArray EncodeMessage(const TMultiComMessage& Message);
// A message from 188 bytes; a length byte beyond its field is cut to it.
TMultiComMessage DecodeMessage(const char* Record);
// At most MaxBytes bytes of Text, cut before a character that would not fit.
QByteArray CutUtf8(const QByteArray& Text, int MaxBytes);

// What the module needs of the program around it. The defaults are those of
// a program without scheduler and without run threads.
class TMultiComHost {
public:
    virtual ~TMultiComHost() = default;

    // -- an instance that serves the channel or listens on it --
    // The main form and the scheduler exist; without them nothing is handled.
    virtual bool SchedulerExists() { return false; }
    // The main form's "MaxThreadsPerProcess": offered with a delegation, and
    // the most run threads this process takes.
    virtual std::int32_t MaxThreadsPerProcess() { return 20; }
    // A worker's status (and every other message the scheduler should see).
    virtual void NotifyParallelProgress(const TMultiComMessage& Message) { (void)Message; }

    // -- a worker --
    // The process runs profiles in threads ("/T").
    virtual bool ThreadMode() { return false; }
    // The profile this (process) worker runs; empty when none.
    virtual QByteArray RunningProfile() { return {}; }
    // Stops the profile this (process) worker runs.
    virtual void StopRunningProfile() {}
    // Run threads: whether the list exists, how many it holds (finished ones
    // included, as the list keeps them until it is cleaned), and the
    // operations by profile name.
    virtual bool RunThreadListExists() { return false; }
    virtual int RunThreadCount() { return 0; }
    virtual bool IsProfileThreadRunning(const QByteArray& ProfileName) {
        (void)ProfileName;
        return false;
    }
    virtual bool CancelProfileThread(const QByteArray& ProfileName) {
        (void)ProfileName;
        return false;
    }
    virtual bool StartProfileThread(const QByteArray& ProfileName, bool StartedByUser) {
        (void)ProfileName;
        (void)StartedByUser;
        return false;
    }
    // The process still takes jobs.
    virtual bool AcceptingJobs() { return true; }

    // Lets the main thread handle its events once (the program's message
    // pump).
    virtual void ProcessMessages();
};

class TdmMultiCom : public QObject {
public:
    // Host may be null (the defaults above); it must outlive the module.
    explicit TdmMultiCom(TMultiComHost* Host, QObject* Parent = nullptr);
    ~TdmMultiCom() override;

    // Unless it serves the channel or is a connected listener: JoinOrServe.
    void Start();
    // Registers as a listener with the instance that serves the channel, or
    // serves it when none does.
    void JoinOrServe();
    // Connects as a plain client (workers); true when connected.
    bool ConnectAsClient();
    // Builds and sends one message; TargetPipe is a connection, ToAll or
    // ToListeners (the last two only for the serving instance). A status
    // that is not completed and not meant for the listeners is dropped when
    // the calling thread sent anything less than 2.5 s ago.
    void SendMessage(std::uint8_t MsgType, const QByteArray& ProfileName, const QByteArray& StatusText,
                     bool Running, bool Completed, TPipe TargetPipe, std::int32_t MaxThreads,
                     std::uint8_t StartFlag);
    // Offers a profile to the thread-mode workers: the first that answers
    // gets it. False when none answered within about 5.5 s, or when one of
    // them runs it already (AlreadyRunning). A name longer than a record
    // holds is never offered: cut, it could name another profile.
    bool DelegateProfileToWorker(const QByteArray& ProfileName, std::int32_t MaxThreads,
                                 std::uint8_t StartFlag, bool& AlreadyRunning);
    // Disconnects and stops serving.
    void StopPipes(bool Wait = false);
    bool IsListenerPipe(TPipe Pipe) const;
    // Writes the record to every registered listener; errors are ignored.
    void ForwardToListeners(const QByteArray& Record);

    Pipes::TPipeClient* MultiPipeClient() const { return client_; }
    Pipes::TPipeServer* MultiPipeServer() const { return server_; }

    TDateTime CreatedAt = 0;
    std::vector<TPipe> Listeners;
    bool Stopping = false;
    bool IsClient = false;
    bool IsServer = false;
    bool IsRegistered = false;
    bool AnswerNamedProfile = false;
    TPipe AnswerPipe = 0;
    QByteArray QueriedName;

    // The steady clock of the throttle (tests replace it).
    using TTicks = std::chrono::steady_clock::time_point (*)();
    static void SetThrottleClock(TTicks Clock);

private:
    void Dispatch(const QByteArray& Record, TPipe TargetPipe);
    void MultiPipeServerPipeMessage(QObject* Sender, TPipe Pipe, std::uint8_t Kind, const QByteArray& Stream);
    void Handle(bool AtServer, TPipe Pipe, const TMultiComMessage& Message, const QByteArray& Record);
    void HandleInWorker(const TMultiComMessage& Message);
    void MultiPipeServerPipeConnect(TPipe Pipe);
    void MultiPipeServerPipeDisconnect(TPipe Pipe);
    void MultiPipeClientPipeDisconnect();
    void ConnectTimerTimer();
    void Pump();
    void Wait(int Ms);

    TMultiComHost* host_;
    TMultiComHost defaultHost_;
    Pipes::TPipeClient* client_;
    Pipes::TPipeServer* server_;
    QTimer ConnectTimer;
};

// The process's module, made on first use (null before).
TdmMultiCom* MultiCom();
// Makes the process's module when there is none; Host serves it (null: the
// defaults). Workers call ConnectAsClient on it.
TdmMultiCom* CreateMultiCom(TMultiComHost* Host);
// Makes the module on first use and, unless it serves the channel or is a
// connected listener, joins or serves.
void StartMultiCom(TMultiComHost* Host = nullptr);
// Stops the channel and frees the module (at the end of the program).
void FreeMultiCom();

// A worker's progress of one profile: a status to every connection, for
// the scheduler and the windows. Any thread; nothing without a module.
void SendWorkerStatus(const QByteArray& ProfileName, const QByteArray& Text, bool Running, bool Completed);

} // namespace SyncMultiCom
