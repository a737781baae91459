#include "service/ServiceMainForm.h"

#include "app/CommandLineRuns.h"
#include "app/TerminalProgress.h"
#include "base/ErrMsgs.h"
#include "profile/SyncProfileBaseClass.h"
#include "service/TmxServiceUnit.h"
#include "ui/kit/Progress.h"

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
    return p;
}

TFSyncMain::TFSyncMain() {
    StartupTimer.setSingleShot(true);
    StartupTimer.callOnTimeout([this] { StartupTimerTimer(); });
}

TFSyncMain::~TFSyncMain() {
    StartupTimer.stop();
    FreeCommon();
}

void TFSyncMain::FormCreate() {
    // The program shows no window at all: whatever the engine would ask is
    // answered at once, and boxes stay silent.
    Policy = ServicePolicy();
    HostPolicy::Apply(Policy);
    ServiceProgram = true;
    ClosingAllowed = true;
    InitCommon();
}

void TFSyncMain::FormShow() {
    HasBeenClosed = false;
    if (StartRefused) {
        // The boxes that would say why are silent here.
        TmxServiceUnit::ErrorLine(!CommandLineError.isEmpty()
                                      ? CommandLineError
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
    // As a service without a run list the form stays and waits for the
    // manager's stop.
    if (!RunListGiven && TmxServiceUnit::ServiceMode.load()) return;
    if (!RunListGiven) {
        TmxServiceUnit::ErrorLine(
            QStringLiteral("Der Zeitplaner (\"%1\") ist in dieser Version "
                           "noch nicht eingebaut. Profile laufen mit: BrindlewickService "
                           "\"/RUN=Profilname\" [\"/INI=Einstellungsdatei\"]")
                .arg(Caption));
        ExitCode = TmxServiceUnit::StartFailedExitCode;
        Close();
        return;
    }
    // Without a window nothing stays open after the runs: "/RUN=" ends the
    // program as "/RUNX=" does.
    WorkerRun = true;
    if (!SyncProfileBaseClass::ThreadMode.load()) SetTerminal(TTerminalProgress::ForStandardError());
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
}

void TFSyncMain::StartupTimerTimer() {
    StartupTimer.stop();
    if (StartRefused) {
        Exit1Click();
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

bool TFSyncMain::RunListedProfile(const QString& ProfileName) {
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
    return Progress::AbortAll.load() || ClosingAllowed.load();
}

void TFSyncMain::Close() {
    if (HasBeenClosed || !FormCloseQuery()) return;
    StartupTimer.stop();
    HasBeenClosed = true;
    if (OnClosed) OnClosed();
}

} // namespace ServiceMainForm
