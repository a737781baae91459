// The overview's runs (here one after the other, or in worker processes),
// the scheduler's start and stop from the window and its tray menu, and the
// commands that stop a running profile.
#include "app/ProfileGrid.h"
#include "app/RunSeam.h"
#include "app/ServiceRecordCodec.h"
#include "app/SyncMultiCom.h"
#include "app/SyncPipeClient.h"
#include "app/SyncScheduler.h"
#include "app/TmxProfile.h"
#include "app/WorkerProcesses.h"
#include "base/Exceptions.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Progress.h"
#include "platform/ErrorCodes.h"
#include "platform/Processes.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/SyncMain.h"
#include "ui/main/TrayIcon.h"
#include "ui/widgets/KrElTreeUtils.h"
#include "ui/widgets/PowerStringGridView.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTreeWidget>

namespace {

// btSchedulerClick asks this before it starts the scheduler in this process while
// RiskyExactMirrorListed is set. Any answer but 1 leaves the scheduler stopped.
const QByteArray RiskyProfilesQuestion = QByteArrayLiteral(
    "Einige Ihrer Profile könnten gefährlich sein, denn sie benutzten die exakte Spiegelung \r\nunter "
    "Umgehung einiger Warnungen im unbeaufsichtigten bzw. im Timer-Modus.\r\n\r\nSoll der Timer wirklich mit "
    "diesen Profilen laufen?\r\n\r\nEs könnten dabei neuere Dateien mit älteren überschrieben werden "
    "(falls\r\nfür die exakte Spiegelung erforderlich), sowie Dateien gelöscht werden,\r\ndamit die "
    "gespiegelte Seite genau dem Original entspricht.\r\n\r\nFalls Sie Ihre Profile überarbeiten wollen, "
    "antworten Sie bitte mit Nein.");
constexpr std::int32_t RiskyProfilesQuestionNo = 2;
// A remembered answer of the question is taken as Yes.
constexpr std::uint8_t RememberedMeansYes = 3;

// Waits Ms while the window keeps handling its events.
void pause(int Ms) {
    // The sleep blocks the thread for the full Ms, and queued events are handled once afterwards.
    // A long wait is therefore split into short calls, as RunCheckedProfiles does with three times
    // 100.
    QThread::msleep(unsigned(Ms));
    QCoreApplication::processEvents();
}

} // namespace

// To be called once per window: a second call would add a second set of connections, and one click
// on btScheduler would then run its toggle twice.
void TFSyncMain::connectOverviewAndSchedulerCommands() {
    connect(btRunMultipleNow, &QPushButton::clicked, this, [this] { btRunMultipleNowClick(); });
    connect(btNowAll, &QPushButton::clicked, this, [this] { btNowAllClick(); });
    connect(btNowNone, &QPushButton::clicked, this, [this] { btNowNoneClick(); });
    connect(btScheduler, &QPushButton::clicked, this, [this] { btSchedulerClick(); });
    // Both start actions share a handler that does nothing while the scheduler in this process is
    // active, whereas the button's handler toggles.
    connect(acStartScheduler, &QAction::triggered, this, [this] { SchedImmediateExecute(); });
    connect(SchedImmediate, &QAction::triggered, this, [this] { SchedImmediateExecute(); });
    connect(acStopScheduler, &QAction::triggered, this, [this] { acStopSchedulerExecute(); });
    connect(acStopForToday, &QAction::triggered, this, [this] { acStopForTodayExecute(); });
    connect(acStopProfileAndTimer, &QAction::triggered, this, [this] { acStopProfileAndTimerExecute(); });
    // The view shows the grid's profile rows only: its row 0 is the grid's
    // row 1.
    if (grdProfiles)
        connect(grdProfiles, &QAbstractItemView::clicked, this,
                [this](const QModelIndex& Index) { grdProfilesSelectCell(Index.column(), Index.row() + 1); });
}

// ---- The overview ----

void TFSyncMain::btRunMultipleNowClick() {
    DisableProfileCommands();
    setEnabled(false);
    // An exception caught from a single profile's run stays inside RunCheckedProfiles and does not
    // set failed; only one that leaves that method does.
    bool failed = false, stopped = false;
    // The window comes back whatever ends the batch: a disabled window
    // could not be used again.
    struct TEnableAgain {
        TFSyncMain& W;
        ~TEnableAgain() {
            W.setEnabled(true);
            W.EnableProfileCommands();
        }
    };
    {
        // The inner block ends the guard's life before the shutdown step below, so the window and
        // its commands are usable again when LogOffOrShutDown runs.
        TEnableAgain again{*this};
        try {
            RunCheckedProfiles(stopped);
        } catch (const Exception& e) {
            Krutils::ShowExceptionError(e, nullptr);
            failed = true;
        }
    }
    ShowStatus(QStringLiteral("Tallowmere"), false, 10);
    if (Tray) Tray->HideBalloons();
    // Runs started simultaneously rule out the shutdown, because RunCheckedProfiles returns
    // without waiting for their workers.
    if (cbShutDown->isChecked() && !cbSimultaneously->isChecked() && !failed && !stopped) {
        // No session is ending here: the question is the power-off one.
        EndingLogOff = false;
        LogOffOrShutDown();
    }
}

// Walks the checked profiles in tree order. With cbSimultaneously each one is handed to
// StartOverviewWorker and not waited for; otherwise each runs here to its end before the next
// begins. Stopped becomes true only when the batch is given up after a cancelled profile.
void TFSyncMain::RunCheckedProfiles(bool& Stopped) {
    Stopped = false;
    if (!clbMultiple) return;
    const bool together = cbSimultaneously->isChecked();
    bool lastCancelled = false;
    int started = 0;
    for (QTreeWidgetItem* item : KrElTreeUtils::AllItems(*clbMultiple)) {
        // Groups and items outside the profile list have no name.
        const QByteArray name = ItemProfileName(item);
        if (item->checkState(0) != Qt::Checked || item->childCount() > 0 || name.isEmpty()) continue;
        // The last-run text at the end of the pass goes into the tree's current item, so this
        // selection does more than show the progress.
        clbMultiple->setCurrentItem(item);
        clbMultiple->scrollToItem(item);

        // The question comes before the next profile, not after the cancelled one. With A, B and C
        // checked and B cancelled, it names C; if C is the cancelled one, nothing is asked.
        // AbortAll ends the batch without asking. A profile that cannot be loaded leaves
        // lastCancelled as it was, so the question then comes again for the one after it.
        if (lastCancelled) {
            if (Progress::AbortAll.load() ||
                !Krutils::AskQuestion("Möchten Sie das nächste ausgewählte Profil starten (" + name + ")",
                                      true, false, 30)) {
                Stopped = true;
                break;
            }
        }

        auto profile = std::make_unique<tProfile>(this, name);
        if (!profile->LoadFromStorage()) continue;

        if (together) {
            // Asks before the 11th, 21st, 31st start and so on: 25 loadable profiles give two
            // questions. The lower bound is needed because 0 % 10 is 0 as well and would ask
            // before the first start. The count covers each call of StartOverviewWorker, even one
            // that started no process.
            if (started >= 10 && started % 10 == 0 &&
                !Krutils::AskQuestion(QByteArray::number(started) +
                                          " Profile wurden gestartet. Möchten Sie zehn weitere starten?",
                                      false, false))
                break;
            StartOverviewWorker(*profile);
            ++started;
            // Spaces the starts by about 300 ms and lets the window handle its events three times
            // in between.
            for (int i = 0; i < 3; ++i)
                pause(100);
            continue;
        }

        setEnabled(false);
        const bool unattended = cbRunNowUnattended->isChecked();
        profile->SkipEmptyPreview = cbSkipEmpty->isChecked();
        profile->SkipResults = cbSkipResults->isChecked();
        profile->StartTime = SyncProfileBaseClass::CurrentTime();
        ShowStatus(QStringLiteral("Profil wird ausgeführt: ") + QString::fromUtf8(name), true, 3);
        try {
            RunOverviewProfile(*profile, unattended);
        } catch (const Exception& e) {
            // An exception becomes this profile's result and the loop goes on with the next one.
            // The message is left out only when cbSkipFatal is checked and the run was unattended;
            // the result text is stored and the notification sent in both cases.
            profile->RunState = 2;
            profile->LastResult = e.message().toUtf8();
            Krutils::WriteSetting("rep_" + Krutils::EscapeIniValue(name), profile->LastResult, "Reports");
            profile->NotifyAfterRun();
            if (!(cbSkipFatal->isChecked() && unattended)) Krutils::ShowExceptionError(e, nullptr);
        }

        // Stored after failed runs too, and before the page is loaded again below, so that the
        // page is filled from the new record.
        Krutils::WriteSetting("opt_" + Krutils::EscapeIniValue(name), profile->BuildOptionRecord(true),
                              "Profiles");
        // The page shows what the run left (last run, next run), and that
        // counts as the stored state, not as an edit.
        if (name == CurrentProfile) LoadSelectedProfile(name);
        // Index 2 is the third column, hence the test for at least three.
        if (QTreeWidgetItem* current = clbMultiple->currentItem(); current && current->columnCount() >= 3)
            current->setText(2,
                             QString::fromUtf8(profile->LastStartText() + " " + profile->LastSuccessText()));
        lastCancelled = profile->UserCancelled;
    }
    raise();
    activateWindow();
    // Only runs made here have ended at this point, so only they ask for a refresh of the display.
    if (!together) {
        DisplayRefreshPending = true;
        DisplayTimer.start();
    }
}

// The third argument is the one RunCurrentProfile sets for a worker the scheduler started; an
// overview run does not count as such. RunCheckedProfiles ignores the return value and reads the
// outcome from the profile.
bool TFSyncMain::RunOverviewProfile(tProfile& Profile, bool Unattended) {
    return RunSeam::Execute(Profile, Unattended, false, true);
}

// First offers the profile to a worker that can take it as a further thread, and starts a new
// process only if that does not work out.
void TFSyncMain::StartOverviewWorker(tProfile& Profile) {
    const QString program = OverviewWorkerProgram.isEmpty()
                                ? WorkerProcesses::WorkerExecutable(ServiceProgramPresent, false)
                                : OverviewWorkerProgram;
    const QString name = Profile.ProfileName;
    const QByteArray name8 = name.toUtf8();
    // The expanded path is preferred; where it is still empty, the path as entered decides whether
    // a worker thread is possible.
    const QString left = Profile.LeftPathExpanded.isEmpty() ? Profile.LeftPath : Profile.LeftPathExpanded;
    const QString right = Profile.RightPathExpanded.isEmpty() ? Profile.RightPath : Profile.RightPathExpanded;
    bool threadWorker = false;
    // A name the coordination records would cut is never offered to a run
    // thread: the cut name could start another profile.
    if (name8.size() <= SyncMultiCom::ProfileNameMax &&
        WorkerProcesses::CanRunInWorkerThread(MaxThreadsPerProcess, left, right)) {
        bool alreadyRunning = false;
        if (SyncMultiCom::TdmMultiCom* channel = SyncMultiCom::MultiCom()) {
            // Neither a profile that was taken over nor one that is already running may get a
            // process of its own, so both cases end here.
            if (channel->DelegateProfileToWorker(name8, MaxThreadsPerProcess, 1, alreadyRunning)) return;
            if (alreadyRunning) return;
        }
        // Also reached without a channel: the new process is then started with the thread worker
        // argument.
        threadWorker = true;
    }
    const QStringList args = WorkerProcesses::WorkerArguments(name, SettingsFileName(), threadWorker, true);
    const pid_t pid = platform::spawnProcess(program, args);
    if (pid <= 0) {
        // Nothing watches the overview's workers: a start that failed would
        // otherwise go unnoticed.
        const std::uint32_t error = platform::lastError();
        Krutils::ShowWarningW(
            QStringLiteral("Das Profil \"%1\" konnte nicht in einem eigenen Prozess gestartet "
                           "werden:\r\n%2\r\n%3")
                .arg(name, program, platform::errorText(error)));
        return;
    }
    // Nothing here waits for the worker, so its process is released as soon as it has started.
    platform::releaseProcess(pid);
}

void TFSyncMain::btNowAllClick() {
    if (!clbMultiple) return;
    // Items without a check state are passed over, since setting one would give them a check box.
    // Checked groups do no harm: RunCheckedProfiles skips items that have children.
    for (QTreeWidgetItem* item : KrElTreeUtils::AllItems(*clbMultiple))
        if (!item->data(0, Qt::CheckStateRole).isNull()) item->setCheckState(0, Qt::Checked);
}

void TFSyncMain::btNowNoneClick() {
    if (!clbMultiple) return;
    for (QTreeWidgetItem* item : KrElTreeUtils::AllItems(*clbMultiple))
        if (!item->data(0, Qt::CheckStateRole).isNull()) item->setCheckState(0, Qt::Unchecked);
}

// ---- The scheduler ----

void TFSyncMain::btSchedulerClick() {
    ClearDriveCache(QByteArray());
    if (rbService->isChecked()) {
        btScheduler->setEnabled(false);
        // In service mode the button's caption tells which command is due: "Timer aus" sends the
        // stop, any other text the start. A changed caption must be changed here too.
        const bool stop = btScheduler->text() == QStringLiteral("Timer aus");
        if (SyncPipeClient::TdmSyncPipe* channel = ServiceChannel())
            channel->SendToService(
                stop ? ServiceRecordCodec::cmdStopScheduler : ServiceRecordCodec::cmdStartScheduler, true);
        return;
    }
    if (!Scheduler) return;
    // An active scheduler is stopped, not started again, so callers that only want a start have to
    // check this first.
    if (Scheduler->SchedulerActive) {
        Scheduler->StopScheduler(QByteArray());
        return;
    }
    if (RiskyExactMirrorListed && !AutoRun && !HiddenInTray() &&
        Scheduler->AskWithTimerPaused(RiskyProfilesQuestion, false, false, RememberedMeansYes,
                                      RiskyProfilesQuestionNo) != 1)
        return;
    // The switch and the number of workers follow the program setting the
    // scheduler page edits.
    Scheduler->ConfigureWorkers();
    Scheduler->StartScheduler();
}

void TFSyncMain::SchedImmediateExecute() {
    // Without this check the start command would stop a running scheduler, because
    // btSchedulerClick toggles.
    if (Scheduler && Scheduler->SchedulerActive) return;
    if (SwitchMainPage(tsScheduler)) btSchedulerClick();
}

void TFSyncMain::acStopSchedulerExecute() {
    ClearDriveCache(QByteArray());
    // Unlike the button, this sends the stop whatever the caption says.
    if (rbService->isChecked()) {
        btScheduler->setEnabled(false);
        if (SyncPipeClient::TdmSyncPipe* channel = ServiceChannel())
            channel->SendToService(ServiceRecordCodec::cmdStopScheduler, true);
        return;
    }
    if (Scheduler && Scheduler->SchedulerActive) Scheduler->StopScheduler(QByteArray());
}

// Only requests the stop: true means a profile was running and has been asked, not that it has
// ended. Callers must leave the rest to the scheduler in that case.
bool TFSyncMain::StopRunningProfile() {
    tProfile* profile = Scheduler ? Scheduler->RunningProfile : nullptr;
    if (!profile) return false;
    if (Tray)
        Tray->ShowBalloon(windowTitle(), QStringLiteral("Profil wird gestoppt.\r\n") + profile->ProfileName,
                          5);
    // The flags are set before the traversers are aborted, so the cancel request already stands
    // when a waiting side is woken.
    profile->CancelRequest.store(-1);
    if (TFProgress* progress = Progress::FProgress) {
        progress->Cancelled.store(-1);
        progress->Skipped.store(-1);
    }
    if (TCopyingStatusAccess* status = RunWindows::CopyingStatus) status->CancelValue.store(-1);
    // A remote side may sit in a transfer or a listing: it is woken at once
    // (a local side's abort does nothing).
    if (profile->LeftTraverser) profile->LeftTraverser->Abort();
    if (profile->RightTraverser) profile->RightTraverser->Abort();
    return true;
}

void TFSyncMain::acStopForTodayExecute() {
    acStopForToday->setEnabled(false);
    acStopProfileAndTimer->setEnabled(false);
    if (!Scheduler) return;
    // Taken once at the click: for a click at 23:58 and a run that ends at 00:05,
    // StopForTodayRequest still holds 23:58.
    const TDateTime now = SyncProfileBaseClass::CurrentTime();
    // With a profile running, the scheduler stops once it has ended.
    if (StopRunningProfile())
        Scheduler->StopForTodayRequest = now;
    else
        Scheduler->StopForToday(now);
}

void TFSyncMain::acStopProfileAndTimerExecute() {
    acStopForToday->setEnabled(false);
    acStopProfileAndTimer->setEnabled(false);
    if (!Scheduler) return;
    // A running profile leaves the scheduler's stop to StopRequested; without one the stop goes
    // out at once, to the service if that is selected.
    if (StopRunningProfile())
        Scheduler->StopRequested = true;
    else
        acStopSchedulerExecute();
}

void TFSyncMain::grdProfilesSelectCell(int ACol, int ARow) {
    // Only filled cells of column 4 react. Row 0 is not a profile row, so ARow 3 stops the profile
    // with index 2, and an ARow equal to RowCount is already outside the grid.
    if (ACol != 4 || ARow < 1 || !Scheduler || !ProfileGrid || ARow >= ProfileGrid->RowCount()) return;
    if (!ProfileGrid->Cell(ACol, ARow).isEmpty()) Scheduler->StopProfile(ARow - 1);
}
