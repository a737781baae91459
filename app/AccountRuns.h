#pragma once
// Profiles that name another account, run by a program that runs as root
// (the service): the run goes to a worker, this program started as that
// account (platform/AccountProcess.h), and no password is read or used for
// it. Root itself never touches a file of such a profile.
//
// The worker gets what its run reads through its standard input: the stored
// values of this one profile (never its run-as password) and the program
// settings that a run reads. It keeps them in a settings file of its own,
// below its private temporary folder: the settings store trusts a file of the
// process's own account, so the trust rule stays as it is and no file of root
// is opened to another account. Its other files (run lock, reference
// database copies, logs of its own) live in a folder of the account's home
// when that home is the account's own, else in its private temporary folder.
// Its run log goes to descriptor 3 and its stored result to descriptor 4;
// the process that started it writes that log into its own run log and
// stores the result as the profile's.
#include <QByteArray>
#include <QString>
#include <QStringList>

class tProfile;
struct TAccountRun;

namespace AccountRuns {

// The switch that makes a process such a worker (with "/RUNX=" and the
// switches of WorkerArguments).
inline constexpr const char WorkerSwitch[] = "/ACCOUNTRUN";
// The exit code of a worker that could not set itself up (its reason is its
// result text).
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

// What the worker is given: (section, key, value) of the profile's stored
// values under Key (the run-as password never) and of the program settings
// a run reads, each value whole.
QByteArray SettingsPacket(const QByteArray& Key);
// The entries of a packet; false when it is not one.
struct TSetting {
    QByteArray Section, Key, Value;
};
bool ReadPacket(const QByteArray& Packet, QList<TSetting>& Settings);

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
    // Sends the stored result of the run (or the Problem of Begin) on
    // descriptor 4 and removes the run's private folder.
    void End();

    QString Problem;

private:
    bool active_ = false;
    QByteArray key_;
    QString runFolder_, settingsFile_;
};

} // namespace AccountRuns
