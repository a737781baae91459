#pragma once
// The service program as a system service: its registration ("/INSTALL",
// "/UNINSTALL"), the service object with its start, stop, pause and
// continue handlers, the control thread that turns the manager's signals
// into control codes, and the check of the configured service account.
//
// Control codes arrive as signals, read through a signalfd by the control
// thread: SIGTERM is stop, SIGUSR1 pause, SIGUSR2 continue. The handlers
// run in the control thread and reach the main form and the scheduler only
// through calls queued to the main thread, each wait bounded.
#include "app/ServiceSettingsRoot.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

namespace ServiceMainForm {
class TFSyncMain;
}

namespace TmxServiceUnit {

using ServiceSettingsRoot::TSettingsRoot;

inline constexpr const char ServiceName[] = "Brindlewick_Service";
inline constexpr const char ServiceDisplayName[] = "Brindlewick Service";
inline constexpr const char InstalledText[] = "Service installed successfully";
inline constexpr const char UninstalledText[] = "Service uninstalled successfully";
// The line of the stop that releases the main form; it goes to the timer log.
inline constexpr const char ReleasingMainFormLine[] =
    "********** Releasing MainForm from within Timer **********";

// True when an argument equals "/INSTALL" or "/UNINSTALL".
bool IsRegistrationRequest(const QStringList& Arguments);
// True when a service manager started the program (its switch is given).
bool StartedByServiceManager(const QStringList& Arguments);

// "/USER=" and "/PASS=" of the registration. No password is ever taken: a
// non-empty one is an error, an empty one is ignored. This machine's own
// domain ("HOST\name", ".\name") is dropped; another domain is an error.
// False with Error set.
bool ApplyInstallAccount(const QStringList& Arguments, QString& Account, QString& Error);

// "/INSTALL" or "/UNINSTALL" (with "/SILENT"): registers or removes the
// service; the exit code (0, or 1 after a line on standard error).
int RegisterService(const QStringList& Arguments);

// The log-on as "ServiceAccount" of the settings. This system cannot change
// a process's identity per thread: the account must be the one the service
// already runs as (its unit's or record's account).
extern QString ServiceLogonProblem;
extern QString LogonStatusText;
// The text of a log-on that the system refuses for the service.
QString LogonRefusedText();
// Set when this process's own account lacks that right: the service then
// runs no profile.
extern std::atomic<bool> LogonRefused;
// False, with ServiceLogonProblem, LogonStatusText and LogonRefused set and
// a timer log line, when the account this process runs as lacks the right
// to run as a service (as "Dienst installieren..." or "/INSTALL /USER="
// records it); root needs none.
bool OwnAccountMayRunAsService();
// Checks the service's own right, then reads "ServiceAccount" and
// "ServiceDomain" and checks them.
void ServiceLogOn();
// The check itself: an empty account does nothing; this process's account
// sets LogonStatusText; any other account sets ServiceLogonProblem and the
// refusal text. Both go to the timer log.
void ServiceLogOnAs(const QString& Account, const QString& Domain);
// At the first showing: a log-on problem is reported as scheduler state 9
// and by the service problem e-mail.
void ReportLogonProblem();

// Where the service reports a scheduler state and sends its problem mail;
// the service pipe and the e-mail settings connect here. By default the
// state goes nowhere and the mail is only written to the error log.
extern std::function<void(int State, const QString& Text)> NotifySchedulerStateHook;
extern std::function<void(const QString& Text)> SendServiceMailHook;

// What the service needs of its scheduler; the scheduler connects here.
class TServiceScheduler {
public:
    virtual ~TServiceScheduler() = default;
    virtual void StartScheduler() = 0;
    virtual void StopScheduler() = 0;
    // True while the scheduler is inside its timer pass.
    virtual bool InTimerPass() const = 0;
};
void SetServiceScheduler(TServiceScheduler* Scheduler);
TServiceScheduler* ServiceScheduler();

// Runs Work in the main thread (at once when called there) and waits at most
// TimeoutMs for it; false when it did not run in time (it may still run).
bool InMainThread(const std::function<void()>& Work, int TimeoutMs);

class TBrindlewick_Service {
public:
    explicit TBrindlewick_Service(ServiceMainForm::TFSyncMain* Main);
    ~TBrindlewick_Service();

    void ServiceCreate();
    // The work was set up before; tells the manager the service is ready.
    bool ServiceStart();
    // Quit flags, the main form closed, the scheduler left its timer pass
    // (at most StopWaitMs), the scheduler stopped, clean-up.
    bool ServiceStop();
    void ServiceShutdown();
    bool ServicePause();
    bool ServiceContinue();
    void ServiceDestroy();
    void CleanUp();
    // Receives the trace texts; writes nothing, except the line that the
    // main form is released, which goes to the timer log.
    void LogMessage(const QString& Text, int Level = 0);
    // A control code: 1 stop, 2 pause, 3 continue, 5 shutdown. True when it
    // asks the service to end.
    bool ServiceController(std::uint32_t Code);

    // The main form is gone (the program block frees it).
    void ReleaseMainForm();

    int StopWaitMs = 20000;
    std::atomic<bool> Stopping{false};

private:
    std::atomic<ServiceMainForm::TFSyncMain*> Main;
    std::atomic<bool> ReleasedLogged{false};
};

// Blocks the control signals in the calling thread, before any other
// thread exists, when the program was started by a service manager; the
// control thread then reads them. Call first thing in main().
void PrepareControlSignals(int argc, char** argv);

// Program block steps 3.3 to 4 for a start by the service manager: the
// main form, the log-on check, the control thread, the event loop; the exit
// code.
int RunService(const QStringList& Arguments, const TSettingsRoot& Root);

} // namespace TmxServiceUnit
