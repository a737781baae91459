/*
 * Turns the command line into one of two starts and carries it through to an exit code. Run reads
 * the settings root first, then either handles registration and the service start, or builds the
 * main form, shows it and runs the event loop until the form closes. A quit signal enters through
 * SetQuitFlags, which reaches the form through a pointer shared under a mutex and hands the
 * progress flags to the application's thread. Run therefore has to set that pointer before the
 * signals are installed and clear it before the form is destroyed.
 */
#include "service/TmxServiceUnit.h"

#include "app/ProgramBlock.h"
#include "kit/Progress.h"
#include "platform/AppendFile.h"
#include "platform/QuitSignals.h"
#include "platform/Service.h"
#include "service/ServiceControl.h"
#include "service/ServiceMainForm.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

namespace TmxServiceUnit {

std::atomic<bool> ServiceMode{false};

namespace {

// Guards target, because the main thread sets and clears it while a quit signal may be read on
// another thread.
std::mutex targetMutex;
ServiceMainForm::TFSyncMain* target = nullptr;

} // namespace

TProgramMode ChooseMode(const QStringList& Arguments) {
    // One matching argument anywhere is enough, and an empty command line means the service.
    // "/RUN=Docs" matches by its beginning, "/P" only as a whole.
    for (const QString& a : Arguments)
        if (a == QLatin1String("/TIMERASAPP") || a == QLatin1String("/P") ||
            a.startsWith(QLatin1String("/RUN")))
            return TProgramMode::Application;
    return TProgramMode::Service;
}

TmxMainFormCommon::TOwnSwitches OwnSwitches() {
    TmxMainFormCommon::TOwnSwitches own;
    own.Accepts = [](const QString& A) {
        for (const char* s :
             {"/TIMERASAPP", "/RUN", "/INSTALL", "/UNINSTALL", "/NOSTART", platform::ManagedSwitch})
            if (A == QLatin1String(s)) return true;
        return A.startsWith(QLatin1String("/USER=")) || A.startsWith(QLatin1String("/PASS=")) ||
               A.compare(QLatin1String("/SILENT"), Qt::CaseInsensitive) == 0;
    };
    own.Names = QStringLiteral("/TIMERASAPP, /INSTALL, /UNINSTALL, /USER=, /PASS=, /NOSTART, /SILENT");
    return own;
}

void ErrorLine(const QString& Text) {
    platform::appendData(platform::StandardErrorFd, "BrindlewickService: " + Text.toUtf8() + '\n');
}

QString NoServiceManagerText() {
    return QStringLiteral(
        "Es ist kein Dienst-Manager vorhanden: als Systemdienst startet dieses Programm nur durch den "
        "Dienst-Manager, nach \"BrindlewickService /INSTALL /USER=Benutzer\" (die Schalter werden mit Groß- "
        "und Kleinschreibung verglichen). Profile laufen mit: BrindlewickService \"/RUN=Profilname\" "
        "[\"/INI=Einstellungsdatei\"]");
}

void SetQuitTarget(ServiceMainForm::TFSyncMain* Main) {
    std::lock_guard<std::mutex> lock(targetMutex);
    target = Main;
}

void SetQuitFlags(int Signal) {
    // The program-wide abort, the running profile's cancel value and the
    // line that says so.
    ProgramBlock::OnQuitSignal(Signal);
    {
        // The lock is held across the write, not only the read of the pointer:
        // SetQuitTarget(nullptr) then waits for it, and the form cannot be destroyed in between.
        std::lock_guard<std::mutex> lock(targetMutex);
        if (target) target->ClosingAllowed = true;
    }
    // The progress object belongs to the main thread: its cancel value is
    // set there, at the run's next pump at the latest.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [] {
                // Looked up when the queued call runs, not when the signal came, since the
                // progress object may have gone by then.
                if (TFProgress* progress = Progress::FProgress) {
                    progress->Cancelled.store(-1);
                    progress->Skipped.store(-1);
                }
            },
            Qt::QueuedConnection);
}

int Run(const QStringList& Arguments) {
    ProgramBlock::InitializeUnits();
    const TSettingsRoot root = ReadSettingsRoot();
    if (ChooseMode(Arguments) == TProgramMode::Service) {
        ServiceMode = true;
        // The branches that only print a message leave this value as it is.
        int code = StartFailedExitCode;
        if (IsRegistrationRequest(Arguments)) {
            code = RegisterService(Arguments);
        } else if (!StartedByServiceManager(Arguments)) {
            ErrorLine(NoServiceManagerText());
        } else if (const QString problem = ForeignSettingsProblem(root);
                   !problem.isEmpty() && TmxMainFormCommon::ParseArguments(Arguments).IniFileName.isEmpty()) {
            ErrorLine(problem);
        } else {
            code = RunService(Arguments, root);
        }
        ProgramBlock::FinalizeUnits();
        return code;
    }

    int code = 0;
    {
        // "/INI=" names the settings itself, before the service's own values.
        if (TmxMainFormCommon::ParseArguments(Arguments).IniFileName.isEmpty()) {
            const QString problem = ForeignSettingsProblem(root);
            if (!problem.isEmpty()) {
                ErrorLine(problem);
                ProgramBlock::FinalizeUnits();
                return StartFailedExitCode;
            }
        }
        // The form lives in this inner block so that it is destroyed before FinalizeUnits runs.
        ServiceMainForm::TFSyncMain main;
        main.Arguments = Arguments;
        main.ServicePreferences = root.Preferences;
        main.ServicePrefsPath = root.PrefsPath;
        ProgramBlock::SetQuitTarget(&main);
        SetQuitTarget(&main);
        // Installed only after both targets are set, so a signal that comes during FormCreate
        // already finds the form.
        platform::installQuitSignals(SetQuitFlags);
        main.OnClosed = [] { QCoreApplication::exit(0); };
        main.FormCreate();
        main.FormShow();
        // FormShow may already have closed the form. The exit(0) from OnClosed has no effect
        // before the loop runs, so exec would then wait for an end that has already happened.
        if (!main.HasBeenClosed) QCoreApplication::exec();
        code = main.ExitCode;
        SetQuitTarget(nullptr);
        ProgramBlock::SetQuitTarget(nullptr);
    }
    ProgramBlock::FinalizeUnits();
    return code;
}

} // namespace TmxServiceUnit
