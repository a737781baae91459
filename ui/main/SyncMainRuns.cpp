// Runs from the main window and the command line: the run button, the
// overview, the command-line run list, the scheduler's start and stop and
// the stop commands; and the run's windows for the profile.
#include "app/CommandLineRuns.h"
#include "app/ProfileGrid.h"
#include "app/RunSeam.h"
#include "app/SyncScheduler.h"
#include "app/TmxProfile.h"
#include "base/Exceptions.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/Progress.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"
#include "remote/RemoteErrors.h"
#include "ui/main/CopyingStatus.h"
#include "ui/main/ProfilePages.h"
#include "ui/main/SafetyConfirmations.h"
#include "ui/main/SyncMain.h"
#include "ui/widgets/ShowStuff.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace {

const QByteArray IncompleteRunText =
    QByteArrayLiteral("Die folgende Meldung entstand bei der Ausführung des Profils:\r\n\r\n");
const QByteArray AvoidWithSilentText =
    QByteArrayLiteral("Sie können diese Meldung mit dem Kommandozeilenparameter /S vermeiden");

void timerLog(const QByteArray& Text) {
    const TDateTime now = SyncProfileBaseClass::CurrentTime();
    SyncProfileBaseClass::AppendTimerLog("\r\n" + SyncProfileBaseClass::dateTimeText(now).toUtf8() + Text);
}

// The scheduler's stop commands reach the profile while it runs here; the
// reference goes again when the run ends, however it ends.
class TRunningProfileScope {
public:
    TRunningProfileScope(TFSyncMainCommon& Main, tProfile& Profile) : main_(Main) {
        if (main_.Scheduler) main_.Scheduler->RunningProfile = &Profile;
        main_.SetRunningProfile(&Profile);
    }
    ~TRunningProfileScope() {
        if (main_.Scheduler) main_.Scheduler->RunningProfile = nullptr;
        main_.SetRunningProfile(nullptr);
    }
    TRunningProfileScope(const TRunningProfileScope&) = delete;
    TRunningProfileScope& operator=(const TRunningProfileScope&) = delete;

private:
    TFSyncMainCommon& main_;
};

// The profile commands stay disabled while a run pumps messages, so that no
// handler starts a second run inside the first.
class TRunCommandsScope {
public:
    explicit TRunCommandsScope(TFSyncMain& Main) : main_(&Main) {
        Main.ProfileRunActive = true;
        Main.DisableProfileCommands();
    }
    ~TRunCommandsScope() {
        if (!main_) return;
        main_->ProfileRunActive = false;
        main_->EnableProfileCommands();
    }
    TRunCommandsScope(const TRunCommandsScope&) = delete;
    TRunCommandsScope& operator=(const TRunCommandsScope&) = delete;

private:
    QPointer<TFSyncMain> main_;
};

// The summary of the profile on show: its paths, direction and selections.
void showProfileSummary(tProfile& Profile, QWidget* Owner) {
    Profile.ResolveBasePaths(true);
    QStringList lines;
    lines << QStringLiteral("Profilname:") + Profile.ProfileName << QString()
          << QStringLiteral("Linker Ausgangspfad : ") +
                 SyncProfileBaseClass::StripUrlCredentials(Profile.LeftPathExpanded)
          << QStringLiteral("Rechter Ausgangspfad: ") +
                 SyncProfileBaseClass::StripUrlCredentials(Profile.RightPathExpanded)
          << QString();
    if (!Profile.LeftToRight)
        lines << QStringLiteral("Kopierrichtung: Rechts nach Links");
    else if (Profile.RightToLeft)
        lines << QStringLiteral("Kopierrichtung: Bidirektional (Links nach Rechts und Rechts nach Links)");
    else
        lines << QStringLiteral("Kopierrichtung: Links nach Rechts");
    lines << QString();
    if (Profile.SelectBaseFolderItems && !Profile.BaseFolderItems.trimmed().isEmpty()) {
        Profile.BuildBaseFolderLists(false);
        const QString left =
            Profile.SelectionListA
                ? Profile.DescribeSelection(Profile.LeftPathExpanded, *Profile.SelectionListA,
                                            Profile.SelectionSubfoldersA, Profile.SelectionObsoleteA,
                                            Profile.SelectionFilesA)
                : QString();
        const QString right =
            Profile.SelectionListB
                ? Profile.DescribeSelection(Profile.RightPathExpanded, *Profile.SelectionListB,
                                            Profile.SelectionSubfoldersB, Profile.SelectionObsoleteB,
                                            Profile.SelectionFilesB)
                : QString();
        if (!left.isEmpty())
            lines << QStringLiteral(
                         "Ordner- und Dateiauswahl linke Seite:\r\n-------------------------------------")
                  << left;
        if (!right.isEmpty())
            lines << QStringLiteral(
                         "Ordner- und Dateiauswahl rechte Seite:\r\n--------------------------------------")
                  << right;
        if (!left.isEmpty() && !right.isEmpty())
            lines << QStringLiteral(
                "Hinweis: die Ordnerauswahl von einer Seite gilt jeweils für beiden Seiten.");
    }
    std::unique_ptr<TFShowStuff> viewer =
        ShowStuff::CreateTextViewer(QStringLiteral("Profil-Zusammenfassung"), true, false);
    viewer->setParent(Owner, viewer->windowFlags());
    viewer->Memo1->setPlainText(
        lines.join(QStringLiteral("\r\n")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    viewer->exec();
}

// The report of a verification of both sides, modal with OK only (the
// profile leaves showing it to its host).
void showVerificationReport(const tProfile& Profile, QWidget* Owner) {
    if (Profile.VerificationReport.isEmpty()) return;
    std::unique_ptr<TFShowStuff> viewer =
        ShowStuff::CreateTextViewer(QStringLiteral("Verifikations-Ergebnisse"), true, false);
    viewer->setParent(Owner, viewer->windowFlags());
    viewer->Memo1->setPlainText(Profile.VerificationReport.join(QLatin1Char('\n')));
    viewer->exec();
}

} // namespace

void TFSyncMain::connectRunCommands() {
    if (!Pages) return;
    // The links run the profile on show; their own handler shows an error
    // and ends the progress window.
    Pages->OnVerifyNow = [this] {
        if (ProfileRunActive) return;
        TRunCommandsScope commands(*this);
        bool cancelled = false;
        RunCurrentProfile(false, true, false, false, cancelled);
    };
    Pages->OnShowSummary = [this] {
        if (ProfileRunActive) return;
        TRunCommandsScope commands(*this);
        bool cancelled = false;
        RunCurrentProfile(false, false, true, false, cancelled);
    };
}

bool TFSyncMain::RunCurrentProfile(bool Unattended, bool VerifyOnly, bool SummaryOnly, bool Silent,
                                   bool& Cancelled) {
    Cancelled = false;
    bool result = false;
    if (Pages->edLeftPath->text().trimmed().isEmpty()) {
        Krutils::ShowWarning("Bitte geben Sie einen Pfad für die linke Seite an");
        return false;
    }
    if (Pages->edRightPath->text().trimmed().isEmpty()) {
        Krutils::ShowWarning("Bitte geben Sie einen Pfad für die rechte Seite an");
        return false;
    }

    // The window may go while the run pumps messages (the program ends):
    // nothing of it is touched afterwards.
    QPointer<TFSyncMain> self(this);
    if (std::unique_ptr<tProfile> profile = CreateProfileObject()) {
        profile->TakeSettingsFromMainForm();
        const QString name = profile->ProfileName;
        if (!SummaryOnly) ShowStatus(QStringLiteral("Profil wird ausgeführt: ") + name, true, 3);

        if (VerifyOnly) {
            profile->VerifySides(false, true, nullptr);
            showVerificationReport(*profile, this);
        } else if (SummaryOnly) {
            showProfileSummary(*profile, this);
        } else {
            profile->StartTime = SyncProfileBaseClass::CurrentTime();
            try {
                TRunningProfileScope running(*this, *profile);
                // A "/P" worker counts as started by the scheduler unless the
                // overview started it.
                RunSeam::Execute(*profile, Unattended, PipeWorker && !InteractiveRuns, true);
            } catch (const Exception& e) {
                profile->RunState = 2;
                profile->LastResult = e.message().toUtf8();
                profile->NotifyAfterRun();
                Krutils::WriteSetting("rep_" + profile->ProfileKey(), profile->LastResult, "Reports");
                if (!SilentRuns && !Silent && self) {
                    bringForward();
                    Krutils::ShowExceptionError(e, nullptr);
                }
            }
            if (!self) return false;

            profile->ShowLastRunInfo();
            if (Krutils::SettingsIniFile && !TmxMainFormCommon::SettingsReadOnly.load() &&
                SyncProfilePrep::LeftPathOverride().isEmpty() &&
                SyncProfilePrep::RightPathOverride().isEmpty() && !SyncProfileBaseClass::FlushIniFile() &&
                !UnattendedRuns)
                Krutils::ShowWarning("Die Einstellungen konnten nicht in der INI-Datei gespeichert werden.");
            // The statistics appear only after attended runs.
            if (profile->VerifyResults && !profile->VerificationDone &&
                RunSeam::VerifyAfterRun(*profile, Unattended) && !profile->RunUnattended)
                showVerificationReport(*profile, this);
        }
        if (!self) return false;

        if (incompleteReason(*profile, !VerifyOnly && !SummaryOnly) && !profile->FailureAlreadyShown()) {
            bringForward();
            QByteArray text = IncompleteRunText + profile->LastMessage + "\r\n" + profile->LastResult;
            if (RunListGiven) text += "\r\n" + AvoidWithSilentText;
            Krutils::ShowWarning(text);
        }
        result = VerifyOnly || SummaryOnly ? !profile->IsIncomplete() : !profile->RunIncomplete();
        Cancelled = profile->UserCancelled;
        profile.reset();
        // "/LEFT=" and "/RIGHT=" apply to one run only.
        SyncProfilePrep::SetPathOverrides(QString(), QString());
    }
    if (self) ShowStatus(QStringLiteral("Tallowmere"), false, 10);
    return result;
}

bool TFSyncMain::incompleteReason(tProfile& Profile, bool Ran) {
    if (Profile.HasIncompleteReason()) return true;
    // A run that failed before anything was carried out (a base folder
    // that cannot be reached) reports through its result text alone.
    return Ran && !SilentRuns && Profile.RunIncomplete() && !Profile.PreviewCancelled &&
           !Profile.ErrorShown && !Profile.PartResultsShown &&
           (!Profile.LastMessage.isEmpty() || !Profile.LastResult.isEmpty());
}

void TFSyncMain::bringForward() {
    if (ApplicationHidden()) acRestore->trigger();
    raise();
    activateWindow();
}

void TFSyncMain::btRunNowClick() {
    if (ProfileRunActive) return;
    {
        TRunCommandsScope commands(*this);
        try {
            bool cancelled = false;
            RunCurrentProfile(false, false, false, false, cancelled);
        } catch (const EKrFTPCanceled&) {
        } catch (const EKrFTPConnClosedGracefully&) {
        } catch (const std::exception& e) {
            Krutils::ShowExceptionError(e, nullptr);
        }
    }
    TFProgress::EndProgress(Progress::FProgress, true);
}

void TFSyncMain::AutostartTimerTimer() {
    if (ShutdownRunsRequested) {
        RunRequestedShutdownProfiles();
        return;
    }
    if (MinimizeAtStart) {
        // Once: a program hidden at every tick could never be shown again.
        MinimizeAtStart = false;
        HideToTray();
    }
    if (!AutostartPending) {
        AutostartTimer.stop();
        return;
    }
    if (!ShowCompleted) return;
    AutostartTimer.stop();
    AutostartPending = false;

    if (RunListGiven) {
        runNextListEntry();
        return;
    }
    // "/RUNX=" whose names matched no stored profile, with "/S": nothing
    // runs, and the program must not stay open waiting for nobody.
    if (WorkerRun && RunList.isEmpty()) {
        ExitCode = CommandLineRuns::FailedRunExitCode;
        if (close()) QCoreApplication::exit(ExitCode);
        return;
    }
    if (ProfileGrid && ProfileGrid->rowCount() > 0 && PageControl1->currentWidget() == tsScheduler)
        btSchedulerClick();
}

void TFSyncMain::runNextListEntry() {
    QPointer<TFSyncMain> self(this);
    const QString name = RunListIndex < RunList.size() ? RunList.at(RunListIndex) : QString();
    const QSet<QByteArray> stored = CommandLineRuns::StoredProfileNames();
    bool ok = false, cancelled = false;
    if (!stored.contains(name.toUtf8())) {
        // The lists would show another profile for a name they lack: it is
        // never run in its place.
        CommandLineRuns::ReportNotStored(*this, name);
        // A first name that is not stored runs nothing at all.
        if (RunListIndex == 0) RunList.clear();
    } else {
        if (CurrentProfile != name.toUtf8()) {
            RefreshLists(name.toUtf8(), false, false, SyncProfileBaseClass::CurrentTime(), false);
            LoadSelectedProfile(name.toUtf8());
        }
        timerLog(" Running from command line: " + CurrentProfile);
        try {
            TRunCommandsScope commands(*this);
            ok = RunCurrentProfile(UnattendedRuns, false, false, false, cancelled);
            timerLog(" Completed running from command line: " + name.toUtf8());
        } catch (const std::exception& e) {
            // Nothing may pass on into the event loop: any failure of a run
            // counts as the family's.
            const auto* own = dynamic_cast<const Exception*>(&e);
            const QByteArray text = own ? own->message().toUtf8() : QByteArray(e.what());
            if (!SilentRuns && self) {
                bringForward();
                Krutils::ShowExceptionError(e, nullptr);
            }
            timerLog(" Exception " + text + " running from command line: " + name.toUtf8());
            ok = false;
        }
    }
    if (!self) return;
    TFProgress::EndProgress(Progress::FProgress, true);
    ++RunListIndex;
    // Any failed run fails the process, not only the last one: a script
    // that runs several profiles must learn that one of them failed.
    if (!ok) ExitCode = CommandLineRuns::FailedRunExitCode;

    if (RunListIndex < RunList.size()) {
        if (Progress::AbortAll.load()) {
            RunList.clear();
        } else if ((!ok || cancelled) && (!SilentRuns || cancelled) &&
                   !Krutils::AskQuestion("Mit den anderen Profilen fortfahren?", true, false, 30)) {
            RunList.clear();
        }
        if (!self) return;
        if (RunListIndex < RunList.size()) {
            const QByteArray next = RunList.at(RunListIndex).toUtf8();
            RefreshLists(next, false, false, SyncProfileBaseClass::CurrentTime(), false);
            LoadSelectedProfile(next);
            AutostartPending = true;
            AutostartTimer.start(250);
            return;
        }
    }
    if (ShutdownAfterRuns) {
        // No session is ending here: the question is the power-off one.
        EndingLogOff = false;
        LogOffOrShutDown();
        return;
    }
    if (WorkerRun) {
        if (close()) QCoreApplication::exit(ExitCode);
        return;
    }
    // The window stays open after "/RUN=": the exit code is no longer the
    // runs'.
    ExitCode = 0;
    if (SchedulerAfterRuns) {
        SwitchMainPage(tsScheduler);
        if (rbInternalScheduler->isChecked())
            RefreshLists(CurrentProfile, true, false, SyncProfileBaseClass::CurrentTime(), false);
        AutostartPending = true;
        RunListGiven = false;
        AutostartTimer.start(100);
    }
}

TCopyingStatusAccess* TFSyncMain::CreateCopyingStatus() {
    return CopyingStatus::Create(this);
}

std::int32_t TFSyncMain::ShowSpecialSafetyDialog(const tSyncProfileRun::TSafetyDialogContent& Content) {
    return SafetyConfirmations::Show(Content, this);
}

bool TFSyncMain::ShutdownRunsRunning() const {
    return ShutdownRunsActive;
}

void TFSyncMain::SetCancelActionEnabled(bool On) {
    statusCancelEnabled_ = On;
    updateCancelAction();
}

QByteArray TFSyncMain::CurrentProfileName() const {
    return CurrentProfile;
}

void TFSyncMain::ReshowProfile(tProfile& Profile) {
    if (!Pages) return;
    // As a load shows a profile: the pages and their dependent states.
    Profile.ShowInMainForm();
    Pages->UpdateOptionControls();
}
