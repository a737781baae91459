// The application's profile: construction, reset and release, and the host
// operations besides those of the copying status window and the tray
// (TmxProfileWindows.cpp).
#include "app/TmxProfile.h"

#include "app/AccountRuns.h"
#include "app/RunWindows.h"
#include "app/SyncCommunication.h"
#include "app/SyncEmail.h"
#include "app/SyncEmailReport.h"
#include "app/SyncMainFormBase.h"
#include "app/SyncMultiCom.h"
#include "app/SyncScheduler.h"
#include "app/TerminalProgress.h"
#include "app/TmxMainFormCommon.h"
#include "base/ErrMsgs.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "base/SystemTexts.h"
#include "kit/FolderSelection.h"
#include "kit/Progress.h"
#include "platform/ErrorCodes.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncSimpleMemDatabase.h"

#include <QRegularExpression>

#include <algorithm>
#include <mutex>

namespace {

// In thread mode the shared windows and the terminal are left alone: terminal() and
// resultsWindow() give null, and ShowStatus keeps its text in the progress lines instead.
bool threadMode() {
    return SyncProfileBaseClass::ThreadMode.load();
}

// A worker ("/P") tells whoever started it how its run goes; the channel
// passes on at most one such text every 2.5 s per thread, and every
// completed one.
bool coordinationWorker() {
    return SyncProfileBaseClass::WorkerProcess.load();
}


} // namespace

// ---- Life cycle ----

tProfile::tProfile(TFSyncMainCommon* MainForm_) : tSyncProfileRun(nullptr), MainForm(MainForm_) {
    // The run's constructor ran its own reset; this class's part comes now.
    tProfile::Reset();
}

tProfile::tProfile(TFSyncMainCommon* MainForm_, const QByteArray& Name)
    : tSyncProfileRun(nullptr, Name), MainForm(MainForm_) {
    tProfile::Reset();
}

tProfile::~tProfile() {
    // A run that ended without its finishing steps (an early return of its
    // caller) gets them now, while the host can still answer.
    StopPath.clear();
    // An exception that left the destructor would end the program, so it is swallowed here.
    // FreeAll follows in either case, and only now, since the finishing steps still work on the
    // profile's state.
    try {
        DoSomeFinishingThings();
    } catch (...) {
    }
    tProfile::FreeAll();
}

void tProfile::FreeAll() {
    tSyncProfileRun::FreeAll();
    LockedFiles.reset();
    freeOwnStatusWindow();
    freeOwnPreview();
}

void tProfile::Reset() {
    // The base part goes first, so that the fresh database and the released file locks set below
    // are what remains after a reset.
    tSyncProfileRun::Reset();
    // The preparation keeps it only when the profile needs a database.
    tSyncProfilePrep::Database = std::make_unique<SyncSimpleMemDatabase::tSyncSimpleMemDatabase>();
    LockedFiles.reset();
}

// The result may be null, without a main form or in thread mode for instance, so callers have to
// test it before use.
TTerminalProgress* tProfile::terminal() const {
    return MainForm && !threadMode() ? MainForm->Terminal() : nullptr;
}

// Without a main form a default-built policy answers, so callers get a valid reference and need no
// null test of their own.
const THostPolicy& tProfile::policy() const {
    static const THostPolicy shared;
    return MainForm ? MainForm->Policy : shared;
}

// ---- Answers of the policy ----

QList<QByteArray> tProfile::RunSituationLines() {
    // The policy's own line is the gate: if it is empty, or in a worker process, nothing is
    // returned and the service logon is not even asked. Otherwise that line comes first, followed
    // by the status and the problem as far as they have text.
    const THostPolicy& p = policy();
    if (p.RunSituationLine.isEmpty() || SyncProfileBaseClass::WorkerProcess.load()) return {};
    QList<QByteArray> lines{p.RunSituationLine};
    if (!p.ServiceLogon) return lines;
    QByteArray status, problem;
    p.ServiceLogon(status, problem);
    if (!status.isEmpty()) lines << status;
    if (!problem.isEmpty()) {
        lines << problem;
        // Whoever watches the service learns it with every run it logs.
        if (MainForm && MainForm->Scheduler && serviceRecord())
            MainForm->Scheduler->NotifySchedulerState(true, ServicePipeRecords::StateError, QByteArray(),
                                                      problem);
    }
    return lines;
}

bool tProfile::ResolveOlderSelection(QString& Text) {
    // Without the resolved bases there is nothing to read the entries
    // against, and the stored text must not give way to an empty one.
    if (InServiceProgram() || LeftPathExpanded.isEmpty() || RightPathExpanded.isEmpty()) return false;
    // Text is replaced in place. True means that the resolving was done, not that the text has
    // changed.
    Text = FolderSelection::ResolveLegacySelectionText(Text, LeftPathExpanded, RightPathExpanded,
                                                       IncludeSubfolders);
    return true;
}

bool tProfile::RequiresStoredName() const {
    return policy().RequiresStoredName;
}

// Silent runs overrule the policy: with SilentRuns set the answer is false whatever the policy
// says.
bool tProfile::SpecialSafetyCancelsDeletions() const {
    return policy().SpecialSafetyCancelsDeletions && !(MainForm && MainForm->SilentRuns);
}

bool tProfile::AsksForNextPart() const {
    return policy().AsksForNextPart;
}

void tProfile::LogSpecialSafetyCancel() {
    WriteLogText(QByteArray("\r\n") + HostPolicy::SpecialSafetyCancelText + "\r\n\r\n");
}

// ---- Host operations of the preparation ----

void tProfile::SetProgressLine(int Line, const QString& Text) {
    // Line is used as an index without a check, so it must be valid for the array; ProgressLines
    // reads entries 0 and 1. The lock lets another thread read the lines while the run changes
    // them.
    std::lock_guard<std::mutex> lock(progressLinesMutex_);
    progressLines_[Line] = Text;
}

QString tProfile::ProgressLines() const {
    // Both lines are read under one lock, so they belong to the same moment. They are joined by
    // character 1, which is why ShowStatus replaces that character in the texts it stores.
    std::lock_guard<std::mutex> lock(progressLinesMutex_);
    if (progressLines_[1].isEmpty()) return progressLines_[0];
    return progressLines_[0] + QChar(1) + progressLines_[1];
}

// Passes one progress report on to whoever follows the run: the progress lines in thread mode, the
// service record or, in a worker, the status channel, and the terminal. Lines, channel and
// terminal choose their wording in the same order: the given text, unless it is the plain one for
// building the file list, then the number of entries read, then the step. With no text and 1200
// entries read, the result is "Einlesen ... 1200 Einträge".
void tProfile::ShowStatus(std::int32_t Step, std::int32_t StepCount, std::int32_t Kind, const QString& Text,
                          std::int32_t EntriesRead, std::int32_t Value2) {
    (void)Value2;
    if (threadMode()) {
        if (!Text.isEmpty() && Text != QLatin1String("Erstellen der Dateiliste"))
            SetProgressLine(0, QString(Text).replace(QChar(1), QLatin1Char(' ')));
        else if (EntriesRead > 0)
            SetProgressLine(0, QStringLiteral("Einlesen ... %1 Einträge").arg(EntriesRead));
        else
            SetProgressLine(0, QStringLiteral("Vorbereitung, Schritt %1 von %2").arg(Step).arg(StepCount));
    }
    if (ServicePipeRecords::TSyncCommunicationRecord* rec =
            coordinationWorker() ? nullptr : serviceRecord()) {
        // The numbers are not arguments of SendServiceStatus, so they are put into the record
        // before the call. The record gets the text as given, without the choice of wording made
        // for the others.
        rec->Count = EntriesRead;
        rec->Total = 0;
        rec->Step = Step;
        rec->StepCount = StepCount;
        rec->ProgressKind = std::uint8_t(Kind);
        SyncCommunication::SendServiceStatus(ServicePipeRecords::StateProgress,
                                             QString(Text).replace(QChar(1), QLatin1Char(' ')).toUtf8(),
                                             QByteArray());
    }
    if (coordinationWorker()) {
        const QByteArray name = ProfileName.toUtf8();
        if (!Text.isEmpty() && Text != QLatin1String("Erstellen der Dateiliste")) {
            // A StepCount of -1 marks a closing text. It turns both flags of the call round, so
            // that the text goes out as a completed one, and CompletedStatusSent remembers that
            // this has happened.
            SyncMultiCom::SendWorkerStatus(name, Text.toUtf8(), StepCount != -1, StepCount == -1);
            if (StepCount == -1) CompletedStatusSent = true;
        } else if (EntriesRead > 0)
            SyncMultiCom::SendWorkerStatus(
                name, "Einlesen ... " + QByteArray::number(EntriesRead) + " Einträge", true, false);
        else
            SyncMultiCom::SendWorkerStatus(name,
                                           "Vorbereitung, Schritt " + QByteArray::number(Step) + " von " +
                                               QByteArray::number(StepCount),
                                           true, false);
    }
    TTerminalProgress* t = terminal();
    // The run's closing line (start, end, result) is the main window's.
    if (!t || (Step == -1 && Kind == -1)) return;
    // Unlike the progress lines and the worker's channel, the terminal gets no step text when
    // StepCount is 0 or less; its phase is then left unchanged.
    if (!Text.isEmpty() && Text != QLatin1String("Erstellen der Dateiliste"))
        t->SetPhase(Text);
    else if (EntriesRead > 0)
        t->SetPhase(QStringLiteral("Einlesen ... %1 Einträge").arg(EntriesRead));
    else if (StepCount > 0)
        t->SetPhase(QStringLiteral("Vorbereitung, Schritt %1 von %2").arg(Step).arg(StepCount));
}

void tProfile::ShowInaccessiblePaths() {
    // A warning box needs somebody to close it, so unattended runs and runs in thread mode show
    // none.
    if (RunUnattended || threadMode() || InaccessiblePaths.isEmpty()) return;
    Krutils::ShowWarningW(QStringLiteral("Zugriff auf diese Pfade war nicht möglich:\n") +
                          InaccessiblePaths.join(QLatin1Char('\n')));
}

void tProfile::WriteLogHeader() {
    WriteLog(QByteArray("Tallowmere v") + TmxMainFormCommon::ProgramVersionText + ", build " +
             TmxMainFormCommon::BuildNumberText);
    WriteLog(QByteArray());
    WriteLog(QByteArray());
}

// A mode of 4 gives 4 & 3 = 0 and thus no log, while 5 gives 1 and a log. Without a main form
// there is none either.
bool tProfile::LoggingEnabled() {
    // "Logging" modulo 4 is the kind of log; 0 is none, whatever the
    // abbreviation and timing bits say.
    return MainForm && (MainForm->LoggingMode & 3) > 0;
}

QByteArray tProfile::GetLogFolder() {
    if (!MainForm) return QByteArray();
    // An override takes the folder's place as it stands. GetLoggingLevel then answers 0, while
    // LoggingEnabled still goes by LoggingMode, so an override alone does not switch logging on.
    return (MainForm->LogFileOverride.isEmpty() ? MainForm->LogFolder : MainForm->LogFileOverride).toUtf8();
}

std::int32_t tProfile::GetLoggingLevel() {
    if (!MainForm || !MainForm->LogFileOverride.isEmpty()) return 0;
    return MainForm->LoggingMode;
}

// ---- Host operations of the run: progress ----

void tProfile::ShowLastMessage(const QByteArray& Text) {
    TResultsAccess* w = resultsWindow();
    // A null text means that there is no message and leaves the line as it is. A single blank
    // clears the line, and an empty text that is not null shows the prefix alone.
    if (!w || Text.isNull()) return;
    if (Text == " ")
        w->SetLastMessage(QString());
    else
        w->SetLastMessage(QStringLiteral("Letzte Meldung: ") + QString::fromUtf8(Text));
}

void tProfile::AddMessageLine(const QString& Text, bool WithError, std::uint32_t ErrorCode) {
    // Finding the window and adding the line can change the last error code. It is saved first and
    // put back at the end, so that the caller can still read the code of its own failure.
    const std::uint32_t saved = platform::lastError();
    try {
        TResultsAccess* w = resultsWindow();
        TTerminalProgress* t = w ? nullptr : terminal();
        if (w || t) {
            QString line = Text;
            if (WithError) {
                // The lookups above may have changed the code, so it is restored before the error
                // text is built.
                platform::setLastError(saved);
                line +=
                    QString::fromUtf8(Krutils::LastErrorTextWithPrefix("  Letzte Meldung: ", int(ErrorCode)));
            }
            if (w)
                w->AddUnprocessedLine(line);
            else
                t->Message(line);
        }
    } catch (...) {
        // A line the window could not take must not end the run.
    }
    platform::setLastError(saved);
}

TResultsAccess* tProfile::resultsWindow() {
    TRunWindowHost* host = threadMode() ? nullptr : RunWindows::Host;
    return host ? host->CopyingResultForm() : nullptr;
}

namespace {

// "3 (1,5 MB)", or empty when the row shows nothing.
QString countAndSize(std::int32_t Count, std::int64_t Size, bool Shown) {
    // Shown is separate from Count, so a row can appear with a count of 0.
    if (!Shown) return QString();
    return QString::number(Count) + QStringLiteral(" (") +
           SyncFileStuff::FormatSizeShort(QStringLiteral(" "), Size) + QLatin1Char(')');
}

QString bareCount(std::int32_t Count) {
    return Count != 0 ? QString::number(Count) : QString();
}

} // namespace

// Fills the results window from a corrected copy of the counts and opens it modally if at least
// one counted row has text; otherwise a short notice says that nothing was done. Without a results
// window the summary goes to the terminal, and in thread mode nothing is shown.
void tProfile::ShowResults(const tSyncResults& Results) {
    if (threadMode()) return;
    TResultsAccess* w = nullptr;
    if (RunWindows::Host) {
        if (Krutils::TBeforeMessageBoxHook before = Krutils::OnBeforeMessageBox.load()) before();
        w = resultsWindow();
    }
    if (!w) {
        showResultsInTerminal(Results);
        return;
    }
    // Partial updating can count more saved bytes towards a side than were
    // copied there; such a saving is not shown (nor reported).
    tSyncResults r = Results;
    // SavedDir[1] belongs to the left side and SavedDir[0] to the right. With 900 bytes saved but
    // only 500 added on the left, the subtraction below would show -400; with the saving set to 0
    // it shows 500.
    const auto dropExcessSaving = [](tSyncResults& R) {
        if (R.Partial.SavedDir[1] > R.BytesAddedLeft) R.Partial.SavedDir[1] = 0;
        if (R.Partial.SavedDir[0] > R.BytesAddedRight) R.Partial.SavedDir[0] = 0;
    };
    dropExcessSaving(r);
    // The copy alone is not enough when the caller passed the run's own results, because these are
    // used again after this method. Other results passed in leave the run's own untouched.
    if (tSyncProfileRun::Results.get() == &Results) dropExcessSaving(*tSyncProfileRun::Results);

    // Writes the label and tells whether it has text. The callers combine the answers with |=,
    // which evaluates its right side whatever any already holds. A short-circuiting || would skip
    // the remaining labels and leave old texts in them.
    const auto show = [w](const char* Label, const QString& Text) {
        w->SetText(Label, Text);
        return !Text.isEmpty();
    };
    bool any = false;
    // A side is shown if files were added there or the preview counted some for it. Five files in
    // the preview and none copied give a row with 0, and that row is enough to open the window.
    any |= show("lbAddedL", countAndSize(r.FilesAddedLeft, r.BytesAddedLeft - r.Partial.SavedDir[1],
                                         r.FilesAddedLeft != 0 || PreviewStatistics.RightToLeftCount != 0));
    any |= show("lbAddedR", countAndSize(r.FilesAddedRight, r.BytesAddedRight - r.Partial.SavedDir[0],
                                         r.FilesAddedRight != 0 || PreviewStatistics.LeftToRightCount != 0));
    const struct {
        const char *Head, *Left, *Right;
        QString LeftText, RightText;
    } rows[] = {
        {"lbMoved", "lbMovedL", "lbMovedR",
         countAndSize(r.FilesMovedLeft, r.BytesMovedLeft,
                      r.FilesMovedLeft != 0 || PreviewStatistics.MovedLeftCount != 0),
         countAndSize(r.FilesMovedRight, r.BytesMovedRight,
                      r.FilesMovedRight != 0 || PreviewStatistics.MovedRightCount != 0)},
        {"lbDeleted", "lbDeletedL", "lbDeletedR",
         countAndSize(r.FilesDeletedLeft, r.BytesDeletedLeft, r.FilesDeletedLeft != 0),
         countAndSize(r.FilesDeletedRight, r.BytesDeletedRight, r.FilesDeletedRight != 0)},
        {"lbRenamed", "lbFilesRenamedL", "lbFilesRenamedR", bareCount(r.NameChangesLeft),
         bareCount(r.NameChangesRight)},
        {"lbFoldersCreated", "lbFoldersCreatedL", "lbFoldersCreatedR", bareCount(r.FoldersCreatedLeft),
         bareCount(r.FoldersCreatedRight)},
        {"lbFoldersRemoved", "lbFoldersRemovedL", "lbFoldersRemovedR", bareCount(r.FoldersRemovedLeft),
         bareCount(r.FoldersRemovedRight)},
    };
    for (const auto& row : rows) {
        // Both sides are written before their answers are combined, so the right label is set even
        // when the left one has text. The heading is hidden only if both are empty.
        const bool left = show(row.Left, row.LeftText);
        const bool right = show(row.Right, row.RightText);
        w->SetVisible(row.Head, left || right);
        any |= left || right;
    }
    w->SetText("lbRenamed", r.NameChangesLeft != 0 ? QStringLiteral("Umbenannt (ältere):")
                                                   : QStringLiteral("Umbenannt (ältere Versionen):"));
    any |= show("lbErrors", r.FilesWithErrors >= 1
                                ? QStringLiteral("Fehler bei ") + QString::number(r.FilesWithErrors) +
                                      QStringLiteral(" Dateien.")
                                : QString());
    // Files and folders whose owner, group or permissions alone were
    // brought up to date: a run that did only this did something.
    any |= show("lbSecurityUpdates",
                r.SecurityUpdates >= 1
                    ? QStringLiteral("Besitzer/Rechte aktualisiert: ") + QString::number(r.SecurityUpdates)
                    : QString());
    w->SetText("lbConflicts",
               r.Conflicts >= 1 ? QStringLiteral("Konflikte: ") + QString::number(r.Conflicts) : QString());
    // A cancelled or incomplete run says so: its counts alone read like
    // those of a run that did all it had to. A message of the run stays (it
    // tells why), and a ZIP problem has its own line.
    if (IsIncomplete() && !LastResult.isEmpty() && w->LastMessage().isEmpty() && !ZipCreationFailed &&
        !ZipTransferFailed)
        ShowLastMessage(LastResult);

    w->Profile = this;
    // Bit 1 switches the e-mail on, bit 2 covers scheduled runs and bit 4 manual ones. A value of
    // 5 therefore reports manual runs but not scheduled ones, and the fallback of 2 reports
    // nothing, as bit 1 is missing. A run without deletions needs bit 1 alone. NotifyAfterRun
    // tests the same bits, so the two must be changed together.
    const std::int32_t options = MainForm ? MainForm->EmailOptions : 2;
    w->ReportEmailWanted = (options & 1) && (WithoutDeletions || (IsScheduledRun() && (options & 2)) ||
                                             (!IsScheduledRun() && (options & 4)));
    w->SetWindowEnabled(true);
    if (any) {
        w->ShowModalWindow();
        return;
    }
    const QString nothing = QStringLiteral("Es wurden keine Dateien kopiert oder Ordner angelegt.");
    if (Krutils::TMessageBoxHook box = Krutils::MessageBoxHook.load())
        box(nothing, QStringLiteral("Tallowmere"), Krutils::TBoxKind::Information);
    else if (TTerminalProgress* t = terminal())
        t->Message(nothing);
}

void tProfile::showResultsInTerminal(const tSyncResults& Results) {
    const tSyncResults& r = Results;
    // The preview's counts take part, so a run that had files to copy but copied none prints its
    // summary instead of the notice that nothing was done.
    const bool anything = r.FilesAddedLeft || r.FilesAddedRight || r.FilesMovedLeft || r.FilesMovedRight ||
                          r.FilesDeletedLeft || r.FilesDeletedRight || r.NameChangesLeft ||
                          r.NameChangesRight || r.FoldersCreatedLeft || r.FoldersCreatedRight ||
                          r.FoldersRemovedLeft || r.FoldersRemovedRight || r.FilesWithErrors ||
                          r.SecurityUpdates || PreviewStatistics.LeftToRightCount ||
                          PreviewStatistics.RightToLeftCount;
    TTerminalProgress* t = terminal();
    if (!anything) {
        if (t) t->Message(QStringLiteral("Es wurden keine Dateien kopiert oder Ordner angelegt."));
        return;
    }
    if (!t) return;
    for (const QByteArray& line : r.GetSummaryText().split('\n')) {
        // Splitting at the line feed leaves a carriage return at the end of a line where there is
        // one; trimming removes it, and lines that are then empty are dropped.
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty()) t->Message(QString::fromUtf8(trimmed));
    }
}

void tProfile::WriteNotificationSettingsToLog() {
    // Root's process mails the report of a run as another account, as its
    // own settings say, and writes this block into its log after the
    // worker's lines: the worker's settings hold no e-mail options.
    if (AccountRuns::InWorker()) return;
    const std::int32_t options = MainForm ? MainForm->EmailOptions : 2;
    const auto onOff = [](bool On) { return QByteArray(On ? "AN" : "AUS"); };
    WriteLog("Emailbenachrichtigungseinstellungen:");
    if (options & 1) {
        if (IsScheduledRun())
            WriteLog("Profil wurde durch Timer gestartet, und die Benachrichtigung für timergesteuerte "
                     "Starts ist " +
                     onOff(options & 2) + ".");
        else
            WriteLog("Profil wurde manuell gestartet, und die Benachrichtigung für manuelle Starts ist " +
                     onOff(options & 4) + ".");
        // A run in an account's process counts as carried out when its RunState is 1, even without
        // ActionEntered. The second case asks reportCalledFor, as NotifyAfterRun does, so the log
        // text and the decision to send rest on the same test.
        if (ActionEntered || (RanInAccountProcess && RunState == 1))
            WriteLog(
                "Profil wurde ausgeführt, und die Email sollte versandt werden, falls die obigen Optionen "
                "entsprechend eingestellt sind.");
        else if (reportCalledFor())
            WriteLog(
                "Profil wurde aufgrund von Fehlern nicht ausgeführt, und die Email sollte versandt werden, "
                "falls die obigen Optionen entsprechend eingestellt sind.");
        else
            WriteLog("Profil wurde nicht ausgeführt, und keine Email sollte versandt werden.");
        WriteLog(QByteArray());
        WriteLog("Diese Einstellungen wurden gespeichert in:");
        if (Krutils::SettingsIniFile)
            WriteLog(Krutils::SettingsIniFile->FileName().toUtf8());
        else
            WriteLog(SystemTexts::KeyStoreKey.toUtf8() + Krutils::RegistryKeyPath);
        WriteLog(QByteArray());
        for (const QByteArray& line : SyncEmail::Form().SettingsSummary())
            WriteLog(line);
    } else {
        WriteLog("Emailbenachrichtigung ist AUS.");
    }
    WriteLogText("\r\n\r\n" + QByteArray(70, '-') + "\r\n\r\n\r\n");
}

// ---- Host operations of the run: queries ----

bool tProfile::ReapplySelectionAfterRefresh() {
    return false;
}

bool tProfile::ShowFinishingProgress() {
    return false;
}

bool tProfile::MaySaveProfile() {
    return true;
}

std::int32_t tProfile::GetCopyBufferSize() {
    // The setting is in kilobytes and the result in bytes, 1048576 without a main form. The result
    // has 32 bits, so BufSizeKB must stay below 2097152.
    return (MainForm ? MainForm->BufSizeKB : 1024) * 1024;
}

// ---- After the run ----

bool tProfile::RunIncomplete() {
    // A part that failed before its carrying out leaves the run state at 0:
    // a failure too, although the engine's own test does not count it.
    return RunState != 1 || IsIncomplete() || UserCancelled;
}

bool tProfile::SilentMode() {
    return MainForm && MainForm->SilentRuns;
}

// True for a run that was carried out and for one that shows any of the listed signs of failure.
// "FEHL" is sought in the upper-cased result, so "Fehler" and "fehlgeschlagen" both match. The
// texts compared in full do not contain it and have to equal the result exactly, so a change of
// their wording must be made here too.
bool tProfile::reportCalledFor() {
    const QByteArray upper = LastResult.toUpper();
    return ActionEntered || RanInAccountProcess ||
           LastResult == "kann nicht auf linken Dateipfad zugreifen" || BuildFailed || IsIncomplete() ||
           ErrorOccurred || UserCancelled || WithoutDeletions || upper.contains("FEHL") ||
           LastResult == "Zugriffsproblem" || LastResult == "kann nicht auf rechten Dateipfad zugreifen";
}

namespace {

// The shared progress window's bar, as the report e-mail moves it.
class TProgressWindowBar : public SyncEmail::TProgressBarRef {
public:
    void SetPosition(std::int32_t Position) override {
        TFProgress::UpdateProgress(Progress::FProgress, Position);
    }
    // The window is looked up at each call instead of being kept, so the bar answers 0 once there
    // is no progress window.
    std::int32_t Position() const override {
        return Progress::FProgress ? Progress::FProgress->Controls.BarPosition : 0;
    }
};

} // namespace

// Asks twice a second for the number of pending packages until none is left or the user skips the
// wait. There is no time limit, and without a progress window only the count can end the loop.
void tProfile::WaitForPackagesUnpacked() {
    if (threadMode() || CountPendingPackages() <= 0) return;
    TFProgress::StartCount(nullptr, 60, true, true, false);
    TFProgress* w = Progress::FProgress;
    if (w) {
        w->Controls.Caption = QStringLiteral("Warten auf das Entpacken der ZIP-Pakete...");
        w->Refresh();
        TFProgress::SetCancelCaption(w, "Überspringen");
    }
    for (std::int32_t round = 1;; ++round) {
        SleepMilliseconds(500);
        Progress::CallPumpHook();
        if (w) {
            // The bar grows with the wait rather than stopping at its end.
            if (round > w->Controls.BarMax) {
                // With an end of 60, round 61, after about half a minute, moves the end to 122,
                // and round 123 moves it to 246. At each step the bar falls back to its middle and
                // goes on from there.
                w->MaxPosition = round * 2;
                w->Controls.BarMax = round * 2;
            }
            if (!TFProgress::UpdateProgress(w, round)) break;
        }
        Progress::CallPumpHook();
        const std::int32_t pending = CountPendingPackages();
        Progress::CallPumpHook();
        // Cancelled is tested here besides the answer of UpdateProgress above, so a cancel that
        // arrives during the counting ends the wait in the same round.
        if (pending <= 0 || (w && w->Cancelled.load() != 0)) break;
    }
    TFProgress::StopProgress(Progress::FProgress);
}

bool tProfile::CarryOutAsAccount(TAccountRun& Run) {
    return AccountRuns::CarryOut(*this, Run);
}

// Writes to the run's log, waits for ZIP packages where needed, and sends the report e-mail if
// both the outcome and the options call for it. The log is closed before the sending and again at
// the end, whichever way the method went.
void tProfile::NotifyAfterRun() {
    if (!NotificationDue) return;
    // The engine closed the run log with its summary; the notification
    // appends to it.
    SyncEmail::TReportRunLog log(*this);
    bool logOn = LoggingEnabled() && !RunLogPath().trimmed().isEmpty();
    // If the run's log is still open, lines go through WriteLog; otherwise the separate log object
    // opens the file. Only one of the two writes at a time.
    const bool wasOpen = RunLogOn;
    // If the file can't be opened, logOn becomes false and the lines are dropped, but the e-mail
    // is still sent.
    if (logOn && !wasOpen) logOn = log.Open();
    const auto line = [&](const QByteArray& Text) {
        if (!logOn) return;
        if (wasOpen)
            WriteLog(Text);
        else
            log.Line(Text);
    };
    const std::int32_t options = MainForm ? MainForm->EmailOptions : 2;
    // ReportEmailSent keeps a second e-mail from going out for the same run. The bits are those
    // explained in ShowResults.
    const bool due =
        !ReportEmailSent && (options & 1) &&
        (WithoutDeletions || (IsScheduledRun() && (options & 2)) || (!IsScheduledRun() && (options & 4)));
    if (reportCalledFor() && due) {
        if (UseZipPackages && ZipViaRemoteService && ActionEntered) {
            line("Waiting for ZIP Package completion");
            WaitForPackagesUnpacked();
        }
        line("Vor dem Email-Versand.");
        // The sender attaches the log and writes its own lines into it.
        log.Close();
        if (wasOpen) CloseRunLogFile();
        const bool progress = !threadMode() && !Progress::NoProgressUI.load();
        if (progress) {
            TFProgress::StartCount(nullptr, 100, false, true, false);
            if (TFProgress* w = Progress::FProgress) {
                w->Controls.Caption = QStringLiteral("Versenden der Email.");
                w->Refresh();
            }
        }
        TProgressWindowBar bar;
        // A failed sending must not take down a run that is already over, so the exception is
        // reported rather than passed on.
        try {
            SyncEmail::Form().SendReportEmail(*this, progress ? &bar : nullptr);
        } catch (const std::exception& e) {
            const QByteArray text = e.what();
            // The log was closed for the sending and has to be opened again for the error text. If
            // logging is off or the opening fails, logIt is false and the error is reported
            // without the log.
            const bool logIt = logOn && log.Open();
            SyncMainFormBase::ReportError(text, !RunUnattended, logIt,
                                          [&log](const QByteArray& Text) { log.Text(Text); });
        }
        if (progress) TFProgress::StopProgress(Progress::FProgress);
    }
    log.Close();
    // The run's log may already have been closed before the sending, so RunLogOn is asked again
    // instead of relying on wasOpen alone.
    if (wasOpen && RunLogOn) CloseRunLogFile();
}

// ---- Run logs ----

void tProfile::PruneRunLogs(const QString& Folder, const QString& ProfileName, std::int32_t Keep) {
    // A negative Keep leaves all logs in place, while 0 removes each one that matches this
    // profile.
    if (Keep < 0 || Folder.isEmpty()) return;
    // Only this profile's names: "Docs - 2024-01-02 10.00.00.log", never
    // "My Docs - ..." or "Docs - Old - ...". The name is compared as text,
    // so no character of it works as a pattern.
    const QString prefix = Krutils::MakeValidFileName(ProfileName) + QStringLiteral(" - ");
    static const QRegularExpression dated(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} [^/]*\\.log$"));
    struct Log {
        QString Path;
        FileTime64 Written;
    };
    QList<Log> logs;
    SysUtilsW::TSearchRecW rec;
    // FindFirstW answers 0 on success, and only then is there a search to close. The matching
    // files are collected first and deleted after the search has been closed, so the deleting
    // can't disturb the listing.
    if (SysUtilsW::FindFirstW(Folder + QStringLiteral("/*"), 0, rec, false) == 0) {
        do {
            if (rec.Name.startsWith(prefix) && dated.match(rec.Name.mid(prefix.size())).hasMatch())
                logs.append({Folder + QLatin1Char('/') + rec.Name, rec.FindData.ftLastWriteTime});
        } while (SysUtilsW::FindNextW(rec) == 0);
        SysUtilsW::FindCloseW(rec);
    }
    // Newest first; the oldest beyond Keep go.
    std::sort(logs.begin(), logs.end(), [](const Log& A, const Log& B) {
        // Logs with the same write time are ordered by path. Their names differ only after the
        // common prefix, where the date stands year first, so the later date comes first and is
        // kept.
        return A.Written != B.Written ? A.Written > B.Written : A.Path > B.Path;
    });
    // Keep is also the index of the first log too many: with Keep at 5 and 8 logs, those at 5, 6
    // and 7 are deleted. With no more logs than Keep the loop does not run.
    for (qsizetype i = Keep; i < logs.size(); ++i) {
        if (SysUtilsW::DeleteFileW(logs.at(i).Path)) continue;
        // The error code is fetched right after the failed deletion, before another call can
        // replace it. The failure is logged and the loop goes on with the next file.
        const std::uint32_t code = platform::lastError();
        ErrMsgs::LogErrorLine("Altes Logbuch konnte nicht gelöscht werden: " + logs.at(i).Path.toUtf8() +
                              " (" + platform::errorText(code).toUtf8() + ')');
    }
}
