#pragma once
// Profiles that name another account, run by a program that runs as root
// (the service): the run goes to a worker, this program started as that
// account (platform/AccountProcess.h), and no password is read or used for
// it. Root itself never touches a file of such a profile.
//
// The worker gets what its run reads through its standard input: the stored
// values of this one profile (never its run-as password) and the program
// settings that a run reads. It keeps them in a settings file of its own
// (mode 0600), below its private temporary folder: the settings store trusts
// a file of the process's own account, so the trust rule stays as it is and
// no file of root is opened to another account. That temporary folder lies
// in the folder root makes for the account (platform::accountTempFolder), so
// that no other account can take it first; a settings folder left by a
// worker that was killed goes at the account's next run. Its other files
// (run lock, reference database copies, logs of its own) live in a folder of
// the account's home when that home is the account's own, else in its
// private temporary folder.
//
// Its run log goes to descriptor 3 and its result record to descriptor 4.
// Both come from a process of the account, which the account may trace and
// steer: the process that started it takes them as the account's word, never
// as its own. Each log line goes into its run log behind the account's mark
// and up to a limit per run (TWorkerLog); the result counts only as one
// whole record of bounded size (ReadResultRecord), and a worker that ends
// without one failed, whatever its exit code.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class tProfile;
class tSyncProfileBase;
struct TAccountRun;

namespace AccountRuns {

// The switch that makes a process such a worker (with "/RUNX=" and the
// switches of WorkerArguments).
inline constexpr const char WorkerSwitch[] = "/ACCOUNTRUN";
// The exit code of a worker that could not set itself up (its reason is the
// Problem of its result record).
inline constexpr int WorkerSetupFailed = 1;

// The root side: starts the worker for Profile as Run.Account, feeds it,
// passes its log on to Run.LogText while it runs, asks it to stop when
// Run.Cancelled says so, and waits for its end. True when the worker ran the
// profile (Run.Result, Run.Complete); false with Run.Problem when no process
// of the account could.
bool CarryOut(tProfile& Profile, TAccountRun& Run);

// The worker's arguments for Profile: the switch, "/RUNX=", unattended and
// started by hand (the worker makes its own passes), "/S" when the caller
// runs silent, and the caller's log switches and base overrides.
QStringList WorkerArguments(const tProfile& Profile);

// What the worker is given: (section, key, value) of Profile as a save
// would store it, as this program holds it (the run-as password never), its
// stored custom replacements, and the program settings a run reads, each
// value whole.
QByteArray SettingsPacket(tSyncProfileBase& Profile);
// The entries of a packet; false when it is not one.
struct TSetting {
    QByteArray Section, Key, Value;
};
bool ReadPacket(const QByteArray& Packet, QList<TSetting>& Settings);

// What root takes of a worker's run log. Each line goes to Sink whole, with
// its end ("\r\n"), behind Mark; a control character within it becomes a
// space, so that no line can end early or look like another; a line longer
// than MaxLine is cut into lines of that length. Up to Limit bytes in all
// (marks and line ends counted); past it one line of root's says that the
// rest was left out, and nothing more is taken.
class TWorkerLog {
public:
    static constexpr qsizetype MaxLine = 65536;
    TWorkerLog(const QByteArray& Mark, qsizetype Limit, std::function<void(const QByteArray&)> Sink);
    void Take(const QByteArray& Data);
    // The last line, when the worker ended without its line end.
    void Finish();
    bool Cut() const { return cut_; }

private:
    void line(QByteArray Line);

    QByteArray mark_, pending_;
    qsizetype limit_, written_ = 0;
    bool cut_ = false;
    std::function<void(const QByteArray&)> sink_;
};

// The limit on the run log root takes from one worker: 256 MiB (the tests
// of this program lower it with TMX_TEST_WORKER_LOG_LIMIT, read only with
// TALLOWMERE_HOME set).
qsizetype WorkerLogLimit();

// The record a worker ends with on its result channel: the stored result of
// its run, or why it could not take the run on (Problem).
struct TWorkerResult {
    bool Problem = false;
    QByteArray Text;
};
// The most bytes a record may have.
inline constexpr qsizetype MaxResultRecord = 65536 + 256;
QByteArray ResultRecord(const TWorkerResult& Result);
// Data is exactly one whole record, each of its fields once, and nothing
// after it.
bool ReadResultRecord(const QByteArray& Data, TWorkerResult& Result);

// This process runs a profile for root's process as another account (a
// TWorker began): root's process sends the report of the run.
bool InWorker();

// Runs the program with Arguments, as a worker (TWorker) when they make it
// one; the program's exit code.
int RunWorkerOr(const QStringList& Arguments, int (*Run)(const QStringList& Arguments));

// The worker side, around the program's normal start and end.
class TWorker {
public:
    TWorker() = default;
    ~TWorker();
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // When Arguments hold WorkerSwitch: refuses to go on as root, makes the
    // worker's folders, reads the settings from standard input into its
    // settings file, and puts "/INI=" with that file in place of the switch.
    // True when the program goes on (also when it is no worker); false with
    // Problem (which End sends).
    bool Begin(QStringList& Arguments);
    // The process is such a worker.
    bool Active() const { return active_; }
    // Sends the record with the stored result of the run (or the Problem of
    // Begin) on descriptor 4 and removes the run's private folder.
    void End();

    QString Problem;

private:
    bool active_ = false;
    QByteArray key_;
    QString runFolder_, settingsFile_;
    int runFolderHold_ = -1;
};

} // namespace AccountRuns
