#pragma once
// Worker processes of the scheduler and the watch over them. With
// "separate processes" on, a due profile is handed to a thread-mode worker
// that already runs, or to a new worker process; the children are kept in a
// table, learn their state from the workers' status messages, and are
// declared halted when they fall silent or exit.
//
// A worker is started from an argument list (never a command text), stays
// in the scheduler's process group, and is watched through a pidfd. A
// worker that cannot be started fails at once; a worker that hangs is
// ended (SIGTERM, then SIGKILL 30 s later), and its profile is not started
// again while the process lives.
//
// Everything here runs in the scheduler's thread. What the program around
// it provides (clock, timer log, coordination channel, service link) comes
// through a TWorkerHost; the table of scheduled profiles through a
// SchedulerRows::TProfileRows.
#include "app/SchedulerRows.h"
#include "app/SyncMultiCom.h"
#include "base/BaseTypes.h"
#include "platform/Processes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace WorkerProcesses {

// Spacing of worker starts, interval and limits of the watch, in seconds.
inline constexpr double StartSpacingSeconds = 0.5;
inline constexpr double WatchIntervalSeconds = 10;
inline constexpr double NoContactSeconds = 60;
inline constexpr double HaltedSeconds = 600;
inline constexpr double KillAfterTermSeconds = 30;
inline constexpr double WorkerQuerySeconds = 60;
// A profile postponed because all workers are busy is tried again after this.
inline constexpr double PostponeSeconds = 30;

class TWorkerHost {
public:
    virtual ~TWorkerHost() = default;
    // Local wall time (the scheduler's clock).
    virtual TDateTime Now();
    // Lets about Ms pass while the program keeps handling its events (the
    // spacing between starts). A fake clock advances here.
    virtual void Pause(int Ms);
    // Appends one entry to the timer log.
    virtual void TimerLog(const QByteArray& Line);
    // The main form's "MaxThreadsPerProcess"; 0 when there is no main form.
    virtual std::int32_t MaxThreadsPerProcess() { return 0; }

    // -- the coordination channel --
    // Joins or serves it.
    virtual void StartMultiCom() {}
    // This program serves it, is a registered listener or a plain client.
    virtual bool MultiComInUse() { return false; }
    // This program serves it or is a registered listener.
    virtual bool MultiComServesOrListens() { return false; }
    // A status (type 5) to the registered listeners.
    virtual void SendStatusToListeners(const QByteArray& Name, const QByteArray& Text) {
        (void)Name, (void)Text;
    }
    // A query (type 1, no name) to every connection.
    virtual void QueryWorkers() {}
    // A stop (type 2) to every connection.
    virtual void SendStop(const QByteArray& Name) { (void)Name; }
    // Offers the profile to the running thread-mode workers.
    virtual bool DelegateProfileToWorker(const QByteArray& Name, std::int32_t MaxThreads, bool& AlreadyRunning) {
        (void)Name, (void)MaxThreads;
        AlreadyRunning = false;
        return false;
    }

    // -- the service --
    // The service communication record exists (a program that works with
    // the service's scheduler).
    virtual bool ServiceRecordExists() { return false; }
    // Command 11 with the name to the service, connecting first.
    virtual void SendStopToService(const QByteArray& Name) { (void)Name; }
    // The service program's relay of a worker's status to its clients
    // (state 12); nothing in the interactive program.
    virtual void RelayWorkerStatus(const QByteArray& Name, bool Running, const QByteArray& Text) {
        (void)Name, (void)Running, (void)Text;
    }

    // -- the scheduler --
    virtual void ReportActivityStep(const QByteArray& Text) { (void)Text; }
    // Re-reads the table after children were removed.
    virtual void UpdateProfileList(TDateTime Time) { (void)Time; }
};

// The channel operations of TWorkerHost on the process's coordination
// module (SyncMultiCom). Channel is the host the module is made with.
class TMultiComWorkerHost : public TWorkerHost {
public:
    explicit TMultiComWorkerHost(SyncMultiCom::TMultiComHost* Channel = nullptr) : channel_(Channel) {}
    // The channel host's, while its main form and scheduler exist.
    std::int32_t MaxThreadsPerProcess() override;
    void StartMultiCom() override;
    bool MultiComInUse() override;
    bool MultiComServesOrListens() override;
    void SendStatusToListeners(const QByteArray& Name, const QByteArray& Text) override;
    void QueryWorkers() override;
    void SendStop(const QByteArray& Name) override;
    bool DelegateProfileToWorker(const QByteArray& Name, std::int32_t MaxThreads, bool& AlreadyRunning) override;

private:
    SyncMultiCom::TMultiComHost* channel_;
};

struct TChildProcessEntry {
    QByteArray ProfileName;
    // The worker started for it; 0 when it went to a run thread of a
    // running worker or was learnt from a status message.
    std::shared_ptr<platform::ChildProcess> Process;
    std::int64_t Pid = 0;
    TDateTime StartTime = 0;
    TDateTime LastContact = 0;
    bool StopRequested = false;
    // The watch gave it up ("FEHL" shown) and waits for the process to end.
    bool Halted = false;
    TDateTime TermSentAt = 0;
    bool KillSent = false;
};

// The program a worker runs: in a program next to which the service
// program lies, that one; else the running program itself. The service
// program without itself beside it starts "TallowmereDE" of its folder.
QString WorkerExecutable(bool ServiceProgramPresent, bool InServiceProgram);

// The arguments of a worker: "/RUNX=<name>", "/S", "/M", "/P", "/I" for a
// worker the user started (Interactive: its run does not count as the
// scheduler's), then "/INI=<file>" when the settings live in an INI file
// and "/T" for a thread-mode worker. Each is one argument whatever it holds.
QStringList WorkerArguments(const QString& ProfileName, const QString& IniFile, bool ThreadWorker,
                            bool Interactive = false);

// Whether a profile may go to a run thread of a worker: threads allowed
// (MaxThreadsPerProcess above 1) and both sides local.
bool CanRunInWorkerThread(std::int32_t MaxThreadsPerProcess, const QString& LeftPath, const QString& RightPath);

class TWorkerProcesses {
public:
    TWorkerProcesses(TWorkerHost& Host, SchedulerRows::TProfileRows& Rows);
    ~TWorkerProcesses();
    TWorkerProcesses(const TWorkerProcesses&) = delete;
    TWorkerProcesses& operator=(const TWorkerProcesses&) = delete;

    // The worker program and the INI file it is told (empty: none).
    QString Executable;
    QString IniFile;
    // The program setting "SeparateProcesses": most children at a time.
    int MaxProcesses = 1;

    enum class TDueResult { Started, NotStarted, Postponed };
    // A due profile with separate processes: started in a worker when fewer
    // than MaxProcesses children live (the timer log gets "Starting process
    // for  <name>"), else postponed (" Postponing <name>, Running
    // Processes=<n>"; the caller moves the row by PostponeSeconds).
    TDueResult StartDueProfile(const QByteArray& Name, int Row, const QString& LeftPath, const QString& RightPath);

    // Hands a due profile to a worker; true when a worker took it.
    bool StartProfileProcess(const QByteArray& Name, int Row, const QString& LeftPath, const QString& RightPath);
    void AddChildProcess(const QByteArray& Name, int Row, TDateTime StartTime, TDateTime LastContact);
    // Removes the entry (the last one takes its place) and releases its
    // process, which is reaped whenever it ends.
    void RemoveChildProcess(int Index, int Row);
    // The watch; returns at once unless WatchIntervalSeconds have passed.
    void WatchChildProcesses();
    // Stops the profile of that row where it runs.
    void StopProfile(int Row);

    // Steps 2 to 4 of what a worker's status message does to the
    // scheduler: the row's status, the service relay and the child table.
    void NotifyParallelProgress(const SyncMultiCom::TMultiComMessage& Message);
    // The child table's part of it alone.
    void LearnFromStatus(const SyncMultiCom::TMultiComMessage& Message);

    const std::vector<TChildProcessEntry>& Children() const { return children_; }
    int FindChild(const QByteArray& Name) const;

    TDateTime LastChildCheck = 0;
    TDateTime LastProcessStart = 0;
    TDateTime LastWorkerQuery = 0;

private:
    void Log(const QByteArray& Text);
    QByteArray TimeText() const;
    // The entry's process still runs (false without one).
    static bool ProcessAlive(const TChildProcessEntry& Entry);
    void EndHungProcess(TChildProcessEntry& Entry, TDateTime Now);
    void ShowHalted(const TChildProcessEntry& Entry);
    // The row's status and cell.
    void SetRowStatus(int Row, const QByteArray& Text);

    TWorkerHost& host_;
    SchedulerRows::TProfileRows& rows_;
    std::vector<TChildProcessEntry> children_;
};

} // namespace WorkerProcesses
