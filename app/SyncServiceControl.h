#pragma once
// Starting, stopping and restarting the system service without blocking the
// caller: each request runs in a short-lived thread that talks to the
// service manager and ends by itself. At most 10 such threads run at once;
// further requests are dropped. Nothing is reported back: the caller watches
// the service's state, and for a start LastServiceStartError.
//
// The service manager of another computer is reached over ssh: the service
// program there does each operation with its "/CONTROL=" switch
// (app/RemoteService.h). Its failures, and those of the connection, come
// back as error codes with a German text (LastServiceErrorText).
#include "platform/Service.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace SyncServiceControl {

inline constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr std::uint32_t SERVICE_CONTROL_PAUSE = 2;
inline constexpr std::uint32_t SERVICE_CONTROL_CONTINUE = 3;
inline constexpr std::uint32_t SERVICE_CONTROL_SHUTDOWN = 5;

inline constexpr int MaxControlThreads = 10;
// A restart or a start waits this many polls, PollMilliseconds apart, for
// the service to leave the running state.
inline constexpr int StopPolls = 41;
inline constexpr int PollMilliseconds = 250;

// Waits of the operations on another computer: a query is what the panel
// polls; a start may take the service's own start time.
inline constexpr int RemoteQueryTimeoutMs = 15000;
inline constexpr int RemoteControlTimeoutMs = 60000;

// What the threads ask of the service manager; tests put a fake in place.
// Machine is the computer (empty, or a name of this computer: this one;
// anything else is an ssh destination, platform/RemoteComputer.h). Every
// failure sets the thread's last error; the system's back-end also sets
// LastServiceErrorText.
class TServiceBackEnd {
public:
    virtual ~TServiceBackEnd() = default;
    // True when the service exists (false: last error 1060 or the refusal).
    virtual bool Open(const QString& Machine, const QString& ServiceName);
    // Sends the code (stop and shutdown ask for the stop and return at once).
    virtual bool Control(const QString& Machine, const QString& ServiceName, std::uint32_t Code);
    virtual bool Query(const QString& Machine, const QString& ServiceName, platform::ServiceState& State);
    virtual bool Start(const QString& Machine, const QString& ServiceName);
    virtual void Sleep(int Milliseconds);
};

// The German text of the last failure of the system's back-end (of the
// connection to another computer, or of the service manager), empty after
// its last operation succeeded. Any thread.
QString LastServiceErrorText();

// The back-end the threads use (null: the system's). Set it while no
// thread runs.
void SetBackEnd(TServiceBackEnd* BackEnd);
// The back-end in use: the one set, else the system's. The service panel
// asks it too, so that its fakes reach the panel's polls.
TServiceBackEnd& BackEnd();

// Error of the last start attempt (0: none): 1060 no such service, 5 refused
// by the system, 1056 already running, or why another computer could not be
// reached (53 not reachable, 5 login or host key refused, 1460 no answer).
extern std::atomic<std::uint32_t> LastServiceStartError;

// True while fewer than MaxControlThreads control threads run.
bool CanStartServiceThread();
// Each of these starts one thread, or does nothing when MaxControlThreads run.
// Machine: empty or this computer's name, or another computer.
void SendServiceControl(const QString& Machine, std::uint32_t ControlCode, const QString& ServiceName);
void RestartService(const QString& Machine, const QString& ServiceName);
void StartService(const QString& Machine, const QString& ServiceName);

// How many control threads run now.
int RunningThreads();
// Waits until no control thread runs; false after TimeoutMs.
bool WaitForThreads(int TimeoutMs);

class TServiceControlThread {
public:
    QString Machine;
    QString ServiceName;
    std::uint32_t ControlCode = 0;
    bool StartOnly = false;
    bool Restart = false;
    // The thread's work (the caller has reserved its place in the count).
    void Execute();
};

} // namespace SyncServiceControl
