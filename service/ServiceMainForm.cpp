#include "service/ServiceMainForm.h"

#include "app/ChannelWorker.h"
#include "app/CommandLineRuns.h"
#include "app/TerminalProgress.h"
#include "base/ErrMsgs.h"
#include "kit/Progress.h"
#include "profile/SyncProfileBaseClass.h"
#include "service/ServiceControl.h"
#include "service/ServiceSchedulerMode.h"
#include "service/ServiceWindowHost.h"
#include "service/TmxServiceUnit.h"

namespace ServiceMainForm {

THostPolicy ServicePolicy() {
    THostPolicy p;
    p.ServiceBuild = true;
    p.SilentBoxes = true;
    p.SilentErrorReports = true;
    p.RequiresStoredName = false;
    p.SpecialSafetyCancelsDeletions = true;
    p.AsksForNextPart = false;
    p.RunSituationLine = ServiceRunLine;
    p.ServiceLogon = [](QByteArray& Status, QByteArray& Problem) {
        Status = TmxServiceUnit::LogonStatusText.toUtf8();
        Problem = TmxServiceUnit::ServiceLogonProblem.toUtf8();
    };
    return p;
}

TFSyncMain::TFSyncMain() {
    StartupTimer.setSingleShot(true);
    StartupTimer.callOnTimeout([this] { StartupTimerTimer(); });
}

TFSyncMain::~TFSyncMain() {
    // The window reads the scheduler and the threads until it goes.
    Window.reset();
    StartupTimer.stop();
    SchedulerMode.reset();
    FreeCommon();
}

void TFSyncMain::FormCreate() {
    // The program shows no window at all: whatever the engine would ask is
    // answered at once, and boxes stay silent.
    Policy = ServicePolicy();
    HostPolicy::Apply(Policy);
    ServiceProgram = true;
    ClosingAllowed = true;
    OwnSwitches = TmxServiceUnit::OwnSwitches();
    InitCommon();
}

void TFSyncMain::FormShow() {
    HasBeenClosed = false;
    if (StartRefused) {
        // The boxes that would say why are silent here.
        TmxServiceUnit::ErrorLine(!CommandLineError.isEmpty() ? CommandLineError
                                  : !StartRefusedText.isEmpty()
                                      ? StartRefusedText
                                      : QStringLiteral("Die Einstellungen können nicht verwendet werden."));
        ExitCode = TmxServiceUnit::StartFailedExitCode;
        Close();
        return;
    }
    // A worker started without a profile has nothing to do.
    if (PipeWorker && !RunListGiven) {
        Close();
        return;
    }
    Caption = RunListGiven ? QStringLiteral("Brindlewick Profile Runner")
                           : QStringLiteral("Brindlewick Background Scheduler");
    Caption += QLatin1Char(' ') + QLatin1String(TmxMainFormCommon::ProgramVersionText);
    ReadProgramSettings();
    if (!RunListGiven) {
        CreateOptionDialogs();
        SchedulerMode = std::make_unique<ServiceSchedulerMode::TSchedulerMode>(*this);
        if (TmxServiceUnit::LogonRefused.load())
            SchedulerMode->Scheduler.StartRefusedText = TmxServiceUnit::ServiceLogonProblem.toUtf8();
        SchedulerMode->Show();
        // As a system service the manager's pause, continue and stop reach
        // this scheduler.
        if (TmxServiceUnit::ServiceMode.load()) SchedulerMode->ServeServiceControl();
        ShowWindow();
        return;
    }
    // Without a window nothing stays open after the runs: "/RUN=" ends the
    // program as "/RUNX=" does.
    WorkerRun = true;
    if (!SyncProfileBaseClass::ThreadMode.load()) SetTerminal(TTerminalProgress::ForStandardError());
    // A worker joins the coordination channel here.
    CreateOptionDialogs();
    ExpandRunList();
    if (RunList.isEmpty()) {
        // "/RUN=Name*" that names no stored profile: the caller asked for a
        // run and none took place.
        ErrMsgs::LogErrorLine("Profil nicht gefunden.");
        if (TTerminalProgress* t = Terminal()) t->Message(QStringLiteral("Profil nicht gefunden."));
        AnyRunFailed = true;
    }
    StartupTimer.start(StartupInterval);
    ShowWindow();
}

void TFSyncMain::StartupTimerTimer() {
    StartupTimer.stop();
    if (StartRefused) {
        Exit1Click();
        return;
    }
    if (Threads) {
        ThreadModeTimer();
        return;
    }
    // After a quit request no further profile starts.
    if (!RunList.isEmpty() && !Progress::AbortAll.load()) {
        const QString name = RunList.takeFirst();
        bool complete = false;
        try {
            complete = RunListedProfile(name);
        } catch (...) {
            complete = false;
        }
        AnyRunFailed = AnyRunFailed || !complete;
    }
    if (!RunList.isEmpty() && !Progress::AbortAll.load()) {
        StartupTimer.start(StartupInterval);
        return;
    }
    // Profiles left after a quit request count as not run.
    if (!RunList.isEmpty()) AnyRunFailed = true;
    RunList.clear();
    ExitCode = AnyRunFailed ? CommandLineRuns::FailedRunExitCode : 0;
    Close();
}

void TFSyncMain::ThreadModeTimer() {
    const bool end = Threads->Step(RunList, InteractiveRuns, AnyRunFailed);
    Exit1Enabled = Threads->Idle();
    if (Window) Window->UpdateThreadsGrid();
    if (end) {
        ExitCode = ChannelWorker::TThreadModeWorker::ExitCode(AnyRunFailed);
        Close();
        if (HasBeenClosed) return;
    }
    StartupTimer.start(ChannelWorker::TickInterval);
}

bool TFSyncMain::RunListedProfile(const QString& ProfileName) {
    Exit1Enabled = false;
    // In thread mode "Quit" follows the threads at the tick.
    if (Threads) return SyncThread::StartProfileThread(ProfileName.toUtf8(), InteractiveRuns);
    struct QuitAgain {
        bool& Enabled;
        ~QuitAgain() { Enabled = true; }
    } quitAgain{Exit1Enabled};
    if (!CommandLineRuns::StoredProfileNames().contains(ProfileName.toUtf8())) {
        ErrMsgs::LogErrorLine("Das Profil \"" + ProfileName.toUtf8() + "\" existiert nicht.");
        if (TTerminalProgress* t = Terminal()) t->EndRun({ProfileName + QStringLiteral(": nicht gefunden")});
        return false;
    }
    CommandLineRuns::TRunMode mode;
    // Nobody watches a run of the service program; a run that another
    // program started by hand ("/I") is not a scheduled one.
    mode.Unattended = true;
    mode.Scheduled = !InteractiveRuns;
    mode.VerifyOnlyUnstopped = true;
    bool cancelled = false;
    return CommandLineRuns::RunProfile(*this, ProfileName, cancelled, mode);
}

bool TFSyncMain::StopRunningProfile() {
    return CancelRunningProfile();
}

bool TFSyncMain::FormCloseQuery() const {
    // A worker with runs in its threads stays until they have ended.
    if (Threads && !Threads->Idle()) return false;
    return Progress::AbortAll.load() || ClosingAllowed.load();
}

void TFSyncMain::Close() {
    if (HasBeenClosed || !FormCloseQuery()) return;
    StartupTimer.stop();
    if (SchedulerMode) SchedulerMode->Closing();
    HasBeenClosed = true;
    if (OnClosed) OnClosed();
}

} // namespace ServiceMainForm
