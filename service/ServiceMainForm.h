#pragma once
// The service program's main form: the shared start-up in the service's
// variant, and the profile runner, which runs the profiles named on the
// command line ("/RUN=", "/RUNX=") one after the other and then ends the
// program. The background scheduler that the form runs without a run list
// comes with the scheduler. The form's window exists only for an ordinary
// application on a display (service/ServiceWindowHost.h); everything works
// the same without it.
#include "app/TmxMainFormCommon.h"

#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace ServiceSchedulerMode {
class TSchedulerMode;
}
namespace ServiceWindowHost {
class TServiceWindowHost;
}

namespace ServiceMainForm {

// The run-log line of a profile that the service program runs itself.
inline constexpr const char ServiceRunLine[] = "Das Profil wird vom Brindlewick Service ausgeführt.";

// How the service program's runs answer the engine: nobody watches, so
// boxes are silent, questions take their default at once, the special
// safety conditions cancel the deletions, a split job never asks for its
// next part, and an unnamed profile may run.
THostPolicy ServicePolicy();

class TFSyncMain : public TFSyncMainCommon {
public:
    TFSyncMain();
    ~TFSyncMain() override;

    // The service's policy applied, closing allowed, the shared start-up
    // with the service's choice of the settings store (set Arguments,
    // ServicePreferences and ServicePrefsPath first). StartRefused tells
    // whether the start goes on.
    void FormCreate();
    // Sets up what the command line asks for. A "/P" worker without a run
    // list closes at once; a run list starts its first run StartupInterval
    // later; without one the form runs the background scheduler.
    void FormShow();
    // One step of the run list: the next profile, or the close when none is
    // left (or a quit was asked for). In thread mode a tick of the worker.
    void StartupTimerTimer();
    // Loads and runs one profile of the run list, then verifies it when the
    // profile asks for that and the run was not stopped. True when the run
    // is complete; a profile that is not stored under exactly this name, or
    // cannot be loaded, counts as failed and leaves a line in the error log.
    bool RunListedProfile(const QString& ProfileName);
    // Cancels the profile that runs now; false when none runs.
    bool StopRunningProfile();
    // Closing is allowed while ClosingAllowed or the program-wide abort is
    // set.
    bool FormCloseQuery() const;
    // Closes the form (when FormCloseQuery allows it): the program ends.
    void Close();
    // "Quit": as a service, asks the service manager for the stop; otherwise
    // closes the form.
    void Exit1Click();

    // The title: "Brindlewick Profile Runner" with a run list, else
    // "Brindlewick Background Scheduler", and the version.
    QString Caption;
    std::atomic<bool> ClosingAllowed{true};
    bool HasBeenClosed = false;
    // Milliseconds from the showing to the first run and between two runs.
    int StartupInterval = 1000;
    // The program's exit code once the form has closed.
    int ExitCode = 0;
    // Called once when the form has closed (the program block ends its
    // event loop there).
    std::function<void()> OnClosed;

    // The background scheduler, without a run list.
    std::unique_ptr<ServiceSchedulerMode::TSchedulerMode> SchedulerMode;

    // "Quit" may be used: not while a listed profile runs, nor while run
    // threads remain.
    bool Exit1Enabled = true;
    // The form's window, as an ordinary application with the window module
    // loaded (none otherwise).
    std::unique_ptr<ServiceWindowHost::TServiceWindowHost> Window;

private:
    // A tick in thread mode: the next name of the run list starts in a
    // thread; the worker ends after its idle time.
    void ThreadModeTimer();
    // The window opened and shown, when the program may have one.
    void ShowWindow();

    QTimer StartupTimer;
    bool AnyRunFailed = false;
};

} // namespace ServiceMainForm
