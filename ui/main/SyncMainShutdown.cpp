// The profiles marked to run when the session ends: the first-instance
// role, the session manager's question, the unattended runs, and the log-off
// or power-off afterwards; and the exit commands that keep the program
// running while such runs are still due.
#include "app/RunSeam.h"
#include "app/SyncScheduler.h"
#include "app/TmxProfile.h"
#include "base/Exceptions.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Progress.h"
#include "platform/Logind.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/ShutdownReason.h"
#include "ui/main/SyncMain.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QRadioButton>
#include <QSessionManager>
#include <QTabWidget>

namespace {

const QString CoordinationLockName = QStringLiteral("TallowmereCoordinationPipe");

const QString ApplicationBlockReason = QStringLiteral(
    "Bitte schließen Sie diese Anzeige nicht. Das System fährt automatisch fort, wenn die Programme "
    "fertig sind.");
const QString WindowBlockReason = QStringLiteral("Profile müssen ausgeführt werden.");
const QString RunningBlockReason = QStringLiteral("Profile werden ausgeführt.");

const QByteArray LogOffStartQuestion =
    QByteArrayLiteral("Tallowmere wird nun die Profile starten,\r\ndie beim Abmelden automatisch laufen "
                      "sollen.\r\n\r\nSollen die Profile gestartet werden?");
const QByteArray ShutdownStartQuestion =
    QByteArrayLiteral("Tallowmere wird nun die Profile starten,\r\ndie beim Herunterfahren automatisch "
                      "laufen sollen.\r\n\r\nSollen die Profile gestartet werden?");
const QByteArray LogOffQuestion = QByteArrayLiteral(
    "Der Benutzer wird nach einer Wartezeit abgemeldet!\r\n\r\nUm sich sofort abzumelden, wählen Sie "
    "Ja.\r\nUm das Abmelden abzubrechen, wählen Sie Nein.\r\n\r\nMöchten Sie sich jetzt abmelden?");
const QByteArray PowerOffQuestion = QByteArrayLiteral(
    "Der Computer wird nach einer Wartezeit heruntergefahren und ausgeschaltet!!\r\n\r\nUm ihn sofort "
    "herunterzufahren, wählen Sie Ja.\r\nUm das Herunterfahren abzubrechen, wählen Sie Nein.\r\n\r\nSoll "
    "der Computer jetzt herunterfahren?");
const QByteArray ExitSkipsShutdownRunsQuestion = QByteArrayLiteral(
    "Wenn Sie Tallowmere beenden, werden die Profile,\r\ndie beim Herunterfahren gestartet werden sollen, "
    "nicht ausgeführt.\r\n\r\nMöchten Sie wirklich beenden?");

// The application object stands for the application's own window.
const void* applicationWindow() {
    return QCoreApplication::instance();
}

void removeBlockReasons(const TFSyncMain& Window) {
    ShutdownReason::BlockReasonDestroy(&Window);
    ShutdownReason::BlockReasonDestroy(applicationWindow());
}

// Another window of the program is in front (a dialog, a question): the
// session end must not start runs underneath it.
bool otherFormActive(const TFSyncMain& Window) {
    for (QWidget* w : {QApplication::activeModalWidget(), QApplication::activeWindow(),
                       QApplication::focusWidget() ? QApplication::focusWidget()->window() : nullptr})
        if (w && w->window() != &Window) return true;
    return false;
}

} // namespace

// ---- The first-instance role ----

bool TFSyncMain::ClaimCoordinationPipe() {
    if (!IsCoordinator) {
        CoordinationPipeHandle = platform::TInstanceLock::Claim(CoordinationLockName);
        IsCoordinator = CoordinationPipeHandle != nullptr;
    }
    return IsCoordinator;
}

bool TFSyncMain::IsCoordinatingInstance() {
    return IsCoordinator || ClaimCoordinationPipe();
}

// ---- The session end ----

bool TFSyncMain::WMQueryEndSession() {
    const bool frameworkAnswer = FormCloseQuery();
    if (!IsCoordinatingInstance()) return frameworkAnswer;
    // The session manager does not tell a log-off from a shutdown; the
    // login manager knows when a shutdown is scheduled.
    EndingLogOff = !platform::logind::shutdownScheduled();

    if (ShutdownRunsActive || (Scheduler && Scheduler->RunningProfile) || otherFormActive(*this))
        return false;
    if (ShutdownProfileNames.isEmpty() || ShutdownProfilesDone) return frameworkAnswer;

    SyncMain::RestoreMainWindow();
    ShutdownReason::BlockReasonCreate(applicationWindow(), ApplicationBlockReason);
    ShutdownReason::BlockReasonCreate(this, WindowBlockReason);

    if (Krutils::AskQuestion(EndingLogOff ? LogOffStartQuestion : ShutdownStartQuestion, true, false, 5)) {
        ShutdownRunsRequested = true;
        ShutdownRunsActive = true;
        AutostartTimer.start(1000);
        if (PageControl1->currentWidget() == tsScheduler && rbInternalScheduler->isChecked() && Scheduler &&
            Scheduler->SchedulerActive)
            Scheduler->StopScheduler(QByteArray());
        return false;
    }
    ShutdownRunsRequested = false;
    ShutdownRunsActive = false;
    removeBlockReasons(*this);
    return frameworkAnswer;
}

void TFSyncMain::RunRequestedShutdownProfiles() {
    AutostartTimer.stop();
    ShutdownRunsRequested = false;
    ShutdownReason::BlockReasonCreate(this, RunningBlockReason);
    QPointer<TFSyncMain> self(this);
    RunShutdownProfiles();
    if (!self) return;
    removeBlockReasons(*this);
    ShutdownRunsActive = false;
    Progress::AbortAll = true;
    close();
}

bool TFSyncMain::RunShutdownProfiles() {
    DisableProfileCommands();
    bool completed = false;
    try {
        bool stopped = false, lastCancelled = false;
        setEnabled(false);
        for (const QByteArray& name : QList<QByteArray>(ShutdownProfileNames)) {
            if (lastCancelled &&
                (Progress::AbortAll.load() ||
                 !Krutils::AskQuestion("Möchten Sie das nächste ausgewählte Profil starten (" + name + ")",
                                       true, false, 30))) {
                stopped = true;
                break;
            }
            auto profile = std::make_unique<tProfile>(this, name);
            if (!profile->LoadFromStorage()) continue;
            setEnabled(false);
            profile->StartTime = SyncProfileBaseClass::CurrentTime();
            try {
                RunSeam::Execute(*profile, true, false, true);
            } catch (const Exception& e) {
                // Recorded in the profile's result; nobody is there to read a
                // box while the session ends.
                profile->RunState = 2;
                profile->LastResult = e.message().toUtf8();
                profile->NotifyAfterRun();
            }
            Krutils::WriteSetting("opt_" + Krutils::EscapeIniValue(name), profile->BuildOptionRecord(true),
                                  "Profiles");
            if (name == CurrentProfile) LoadSelectedProfile(name);
            lastCancelled = profile->UserCancelled;
        }
        setEnabled(true);
        raise();
        activateWindow();
        DisplayRefreshPending = true;
        DisplayTimer.start();
        completed = !stopped;
    } catch (const Exception& e) {
        setEnabled(true);
        Krutils::ShowExceptionError(e, nullptr);
    }
    if (completed) {
        ShutdownProfilesDone = true;
        // The session manager does not go on with a refused session end by
        // itself: the program starts it again.
        LogOffOrShutDown();
    }
    EnableProfileCommands();
    return completed;
}

void TFSyncMain::LogOffOrShutDown() {
    SyncMain::RestoreMainWindow();
    if (!Krutils::AskQuestion(EndingLogOff ? LogOffQuestion : PowerOffQuestion, true, false,
                              ShutdownWaitSeconds))
        return;
    Progress::AbortAll = true;
    // The runs are over: our own inhibitors must not hold up what we start.
    removeBlockReasons(*this);
    QString error;
    if (EndingLogOff) {
        if (!platform::logind::terminateOwnSession(error))
            Krutils::ShowWarning("Das Abmelden war nicht möglich.");
    } else if (!platform::logind::powerOff(error)) {
        Krutils::ShowWarning("Das Herunterfahren war nicht möglich.");
    }
}

// ---- Exit commands ----

void TFSyncMain::btExitClick() {
    // The program must still be running when the session ends.
    if (IsCoordinatingInstance() && !ShutdownProfileNames.isEmpty() && !ShutdownProfilesDone) {
        HideToTray();
        return;
    }
    close();
}

void TFSyncMain::Exit3Click() {
    if (!ShutdownProfileNames.isEmpty() && !ShutdownProfilesDone) {
        SyncMain::RestoreMainWindow();
        if (!Krutils::AskQuestion(ExitSkipsShutdownRunsQuestion, false, false)) {
            HideToTray();
            return;
        }
    }
    close();
}

namespace SyncMain {

void InstallSessionEndQuery(TFSyncMain& Window) {
    QPointer<TFSyncMain> window(&Window);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &Window, [window](QSessionManager& Manager) {
        // Only a session manager that lets us interact may be asked to wait
        // (and lets us ask the user).
        if (!window || !Manager.allowsInteraction()) return;
        if (!window->WMQueryEndSession()) Manager.cancel();
        Manager.release();
    });
}

} // namespace SyncMain
