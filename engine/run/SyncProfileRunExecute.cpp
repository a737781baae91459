// The run driver: passes after errors, the parts of a large profile, and in
// each part the settings checks, the command before the run, the
// preparation, the preview and the carrying out, closed by storing the
// profile and its result. Nothing raised inside a run leaves Execute.
#include "engine/run/SyncProfileRun.h"

#include "base/Exceptions.h"
#include "base/KrExecAndWait.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "base/SystemTexts.h"
#include "engine/prepare/ListingCache.h"
#include "kit/Choice.h"
#include "kit/Progress.h"
#include "platform/Fs.h"
#include "profile/LoggablePath.h"
#include "profile/StateFiles.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

namespace {

using SyncProfileBaseClass::CurrentTime;

// The result text of a run without work. Action may still pass it through MarkUnreadPaths when
// some paths could not be read, so the stored result can differ from it.
const char NothingToDo[] = "Es gab nichts zu tun.";
// Serves as the run's result and step text in Action and as the log line in CheckFreeSpace, so log
// and result name the refusal in the same words.
const char SpaceRefusal[] = "Benutzerabbruch wegen unzureichnden Speicherplatzes";

// The program's own Exception carries its message as a QString, which is converted to UTF-8 here.
// Other exceptions give their what() bytes as they are.
QByteArray exceptionText(const std::exception& E) {
    const auto* own = dynamic_cast<const Exception*>(&E);
    return own ? own->message().toUtf8() : QByteArray(E.what());
}

// Brings a base path into one spelling for comparing, so that surrounding blanks or a trailing
// slash do not make two names of one folder look different. The result serves comparison only and
// is not stored.
QString comparablePath(const QString& P) {
    return Krutils::StripTrailingSlashW(Krutils::NormalizePath(P.trimmed()));
}

// Returned from both branches of BaseOverlapText, the plain text comparison for remote bases and
// the resolved one for local folders.
const char SamePaths[] = "Die Pfadangaben für die linke und die rechte Seite müssen unterschiedlich sein!";

} // namespace

// ---- Stored values ----

namespace {

// While a part runs, the values it stores are gathered and written in one
// step when it ends (and once when it starts, see flushValues): each write
// replaces the whole settings file with its flushes, which a scheduled
// profile must not do several times a run. Outside a part each value is
// written at once.
thread_local Krutils::SettingsBatch* partValues = nullptr;

// While a batch is installed on this thread the value is only gathered, and the settings file does
// not have it until flushValues or the end of the part. Code that needs a value on disk at once
// must flush after storing it.
void storeValue(const QByteArray& Key, const QByteArray& Value, const QByteArray& Section) {
    if (partValues)
        partValues->Write(Key, Value, Section);
    else
        Krutils::WriteSetting(Key, Value, Section);
}

// The result is keyed by the profile, so a run without a name has no place to keep it. With
// settings that cannot be written the call does nothing, and callers get no sign of it.
void storeResult(tSyncProfileRun& R) {
    if (R.ProfileName.isEmpty() || !Krutils::IniWritable.load()) return;
    storeValue("rep_" + R.ProfileKey(), R.LastResult, "Reports");
}

// Guards only against a missing name and read-only settings. Whether the profile may be saved at
// all is for the caller to ask, through MaySaveProfile, before coming here.
void storeOptions(tSyncProfileRun& R) {
    if (R.ProfileName.isEmpty() || !Krutils::IniWritable.load()) return;
    storeValue("opt_" + R.ProfileKey(), R.BuildOptionRecord(true), "Profiles");
}

// Writes what was gathered so far, in the order it was stored.
void flushValues() {
    // The batch stays installed after the commit, so values stored later in the same part are
    // gathered again and written at its end. Outside a part there is nothing to flush.
    if (partValues) partValues->Commit();
}

// The batch of one part: installed for the part's length (unless one is
// already), written when the part ends, by return or by exception.
class PartValues {
public:
    // If an outer part has already installed its batch, this object leaves it in place and its own
    // batch stays empty. The destructor tells the two cases apart by comparing addresses.
    PartValues() {
        if (!partValues) partValues = &batch_;
    }
    // An exception must not leave the destructor: it may be running because of another one, and
    // the program would then be terminated. The pointer is cleared after the commit on both ways,
    // or later values would go to a batch that no longer exists.
    ~PartValues() {
        if (partValues != &batch_) return;
        try {
            batch_.Commit();
        } catch (...) {
            // A key store that refuses logs it; the part's end goes on.
        }
        partValues = nullptr;
    }
    // partValues holds the address of this object's batch. A copy would have a batch at another
    // address, which nothing writes to.
    PartValues(const PartValues&) = delete;
    PartValues& operator=(const PartValues&) = delete;

private:
    Krutils::SettingsBatch batch_;
};

} // namespace

// ---- Execute ----

bool tSyncProfileRun::Execute(bool Unattended_, bool Scheduled_, bool AllowPreview_) {
    // Each turn of the loop below is one pass. A pass ends the loop when it is complete, cancelled
    // or out of its time window, or when WaitForRetry declines another. The return value comes
    // from RunState alone, where 1 means carried out.
    ExecUnattended = Unattended_;
    ExecScheduled = Scheduled_;
    ExecAllowPreview = AllowPreview_;
    // Declared outside the try block, so it is held through the finishing steps that follow an
    // exception as well.
    auto scope = EnterRunThread();
    try {
        PassNumber = 0;
        // Kept before any part runs, because Run and Action overwrite LastStart with the start of
        // this run.
        PreviousStart = LastStart;
        // A local copy of the profile's setting: a "no" to the question below changes it for this
        // call only. The member Unattended stays as it is and is read again when Run decides what
        // to store.
        bool unattendedAlways = Unattended;
        for (;;) {
            ++PassNumber;
            PassStartTime = CurrentTime();
            StepText.clear();
            LeftNetworkConnection.ConnectedName.clear();
            RightNetworkConnection.ConnectedName.clear();

            // A risky exact mirror is run unattended only when the user
            // agrees (asked once, before the first pass).
            if (PassNumber == 1 && !Unattended_ && !Scheduled_ && unattendedAlways &&
                IsRiskyExactMirror(false)) {
                // There are three outcomes. Cancel leaves Execute before anything has run, without
                // the finishing steps; "no" drops the profile's own unattended setting for this
                // call; "yes" keeps it.
                const bool yes = Krutils::AskQuestion(
                    "Diese Profil könnte gefährlich sein, denn es benutzt die exakte Spiegelung \r\nunter "
                    "Umgehung einiger Warnungen im unbeaufsichtigten Modus.\r\n\r\nSoll es wirklich "
                    "unbeaufsichtigt laufen?\r\n\r\nEs könnten dabei neuere Dateien mit älteren "
                    "überschrieben werden (falls\r\nfür die exakte Spiegelung erforderlich), sowie Dateien "
                    "gelöscht werden,\r\ndamit die gespiegelte Seite genau dem Original entspricht.",
                    false, true);
                if (Krutils::LastAnswerWasCancel) return false;
                if (!yes) unattendedAlways = false;
            }
            RunUnattended = DecideUnattended(unattendedAlways || Unattended_);
            Krutils::QuestionTimeoutLevel = RunUnattended ? 60 : 0;

            // A reason that the logon left in LastResult is kept, and the general text only fills
            // an empty one. The break skips WaitForRetry, so a failed logon is not tried again by
            // this loop.
            if (!LogonAsUser()) {
                if (LastResult.isEmpty()) LastResult = "Fehler beim Anmelden als Benutzer";
                ErrorOccurred = true;
                // No part opens a log now; the reason must reach one all the
                // same. Nothing ran that a verification could look at.
                OpenRunLog();
                CloseRunLog();
                VerificationDone = true;
                storeResult(*this);
                break;
            }
            // The other process carries out the whole profile, so neither the intermediate folder
            // nor the retry wait below applies here.
            if (RunsAsAccount) {
                RunInAccountProcess();
                break;
            }

            // With an intermediate folder a pass has two stages, each with its own NextPart: first
            // from the left side into that folder, then from the folder to the right side. The
            // folder is used only when files are copied from left to right.
            const QString intermediate = IntermediateRightPath.trimmed();
            if (!intermediate.isEmpty() && LeftToRight) {
                // Recycling is switched off for the first stage only, since its destination is the
                // intermediate folder. The profile's value is back before the second stage starts.
                const bool recycle = RecycleOverwritten;
                IntermediateFolder = intermediate;
                IntermediateFolderPacked = SysUtilsW::PackWide(intermediate);
                IntermediatePass = true;
                RecycleOverwritten = false;
                NextPart();
                IntermediateFolder.clear();
                IntermediateFolderPacked.clear();
                IntermediatePass = false;
                RecycleOverwritten = recycle;
                // What the first pass could not read does not hold back
                // what it did bring over; the end result still says so.
                const QStringList unread = IncompleteForAccessOnly ? InaccessiblePaths : QStringList();
                // The second stage needs a first one that ended with RunState 1 and was not
                // aborted. An incomplete result stops it unless a time window or a copy limit
                // explains it, or only unreadable paths are to blame. With no window,
                // CopyOnlyCount 0, IncompleteForAccessOnly false and the mark "UNVOLLSTÄNDIG: " in
                // the result, nothing moves on to the right side.
                if (RunState == 1 && !IsAborted() &&
                    (UseTimeWindow || CopyOnlyCount > 0 || !LastResult.contains("UNVOLLSTÄNDIG: ") ||
                     IncompleteForAccessOnly)) {
                    const QString left = LeftPath;
                    const std::uint8_t moveMode = MoveFilesMode;
                    const bool warn = WarnMoving, mirror = ExactMirror, moveDeleted = MoveDeletedFiles,
                               demangle = DoNotDemangle;
                    // Called both after a normal end and from the catch block, so the profile's
                    // own settings return whichever way the second stage ends.
                    const auto restore = [&] {
                        LeftPath = left;
                        MoveFilesMode = moveMode;
                        WarnMoving = warn;
                        ExactMirror = mirror;
                        MoveDeletedFiles = moveDeleted;
                        DoNotDemangle = demangle;
                        LeftPathSavedAway = false;
                    };
                    try {
                        LeftPath = intermediate;
                        // NextPart and Action look at this flag before they store the options,
                        // because LeftPath names the intermediate folder until restore has put the
                        // real one back.
                        LeftPathSavedAway = true;
                        // With WarnMoving off, Run does not ask for confirmation of the moves that
                        // this stage makes by setting MoveFilesMode to 2.
                        WarnMoving = ExactMirror = MoveDeletedFiles = false;
                        Reset();
                        MoveFilesMode = 2;
                        DoNotDemangle = true;
                        NextPart();
                    } catch (...) {
                        restore();
                        throw;
                    }
                    restore();
                    // Stored only after restore, so the record holds the profile's own left path
                    // and modes and not those of the second stage.
                    if (MaySaveProfile()) storeOptions(*this);
                    // The list was copied before Reset, and the second stage has made its own.
                    // Both are joined, the first stage's paths in front, and a second stage that
                    // looks complete is marked all the same, because files from the left side are
                    // still missing.
                    if (!unread.isEmpty()) {
                        InaccessiblePaths = unread + InaccessiblePaths;
                        if (RunState == 1 && !LastResult.contains("UNVOLLSTÄNDIG: ")) {
                            LastResult = MarkUnreadPaths(LastResult);
                            IncompleteForAccessOnly = true;
                            storeResult(*this);
                        }
                    }
                }
            } else {
                NextPart();
            }

            // Paths that could not be read stay unreadable: a pass repeated
            // for them alone would only repeat the same result.
            if (!IncompleteBeyondAccess() || PreviewCancelled || IsAborted() || TimeWindowEnded(false)) break;
            // When this returns true, WaitForRetry has already sent the report of the failed pass
            // and reset the run, so the loop can begin the next pass directly.
            if (!WaitForRetry()) break;
        }
        DoSomeFinishingThings();
        return RunState == 1;
    } catch (const std::exception& e) {
        // The checkpoint appended to the text is the last one set before the exception, which
        // tells where the run stood. For example, an exception in the command before the run ends
        // in "CP:Run00001" if no later checkpoint was set.
        RunState = 2;
        ErrorOccurred = true;
        LastResult = exceptionText(e) + " - CP:" + GetCheckpoint();
        StepText = "Exception in Execute: " + exceptionText(e);
        if (RunLogOn) WriteLog(LastResult);
        storeResult(*this);
    } catch (...) {
        RunState = 2;
        ErrorOccurred = true;
        LastResult = "Unbekannter Fehler - CP:" + GetCheckpoint();
        storeResult(*this);
    }
    // The exception skipped the finishing steps of the normal way, so they are made up for here. A
    // second failure is swallowed, as the result of the first is already stored.
    try {
        DoSomeFinishingThings();
    } catch (...) {
    }
    return false;
}

// Stands in for NextPart when the profile runs under another account. It opens the log, hands the
// work to CarryOutAsAccount, takes over the result, then stores and reports it as Run would for a
// part.
void tSyncProfileRun::RunInAccountProcess() {
    SetCheckpoint("AsAcct_0");
    RunState = 0;
    if (RunStartTime == 0) RunStartTime = CurrentTime();
    OpenRunLog();
    if (RunUnattended) {
        // At once: an earlier result must not stand while this run goes on.
        LastStart = RunStartTime;
        LastResult.clear();
        ErrorOccurred = false;
        storeResult(*this);
    }
    // The report of this run goes out from here, as its settings say, with
    // the worker's result and the log taken from it.
    NotificationDue = true;
    // The callbacks are how the other process stays in touch: its log text is written into this
    // run's log, and each question about cancelling first handles pending messages, so that a
    // click on cancel can be noticed.
    TAccountRun run;
    run.Account = RunAsAccountName;
    run.LogText = [this](const QByteArray& Text) { WriteLogText(Text); };
    run.Cancelled = [this] {
        PumpMessages();
        return IsAborted();
    };
    SetCheckpoint("AsAcct_1");
    // False here means that the work did not get going under the account. It is recorded as a
    // logon failure, and RunState keeps the 0 set at the start, so Execute returns false.
    if (!CarryOutAsAccount(run)) {
        RecordLogonFailure(RunAsUser.trimmed(), run.Problem);
        WriteLog(LogonMessages);
        LogonMessages.clear();
    } else {
        // LastStart is taken over whether or not the other process finished, but LastSuccess moves
        // only with a complete run. An incomplete run that gave no result gets the general text,
        // so that the report is not empty.
        RanInAccountProcess = true;
        LastResult = run.Result;
        if (LastResult.isEmpty() && !run.Complete) LastResult = "Fehler, manuell starten!";
        RunState = run.Complete ? 1 : 0;
        ErrorOccurred = !run.Complete;
        LastStart = RunStartTime;
        if (run.Complete) LastSuccess = LastStart;
    }
    SetCheckpoint("AsAcct_2");
    // That process verified its copies when the profile asks for it; here
    // nothing of the profile's files is read, not even to verify them.
    VerificationDone = true;
    // The report goes out from here: the log says so, as this process's
    // settings have it.
    WriteLogText("\r\n");
    WriteNotificationSettingsToLog();
    CloseRunLog();
    ClosePreviewWindow();
    // The order matters for the reader of the settings: options and result are stored before the
    // status is shown and the notification goes out.
    if (MaySaveProfile() && !ProfileName.isEmpty()) storeOptions(*this);
    storeResult(*this);
    ShowStatus(-1, -1, -1,
               SyncProfileBaseClass::dateTimeText(RunStartTime) + QLatin1Char('-') +
                   SyncProfileBaseClass::longTimeText(CurrentTime()) + QChar(1) +
                   QString::fromUtf8(LastResult),
               0, 0);
    // A scheduler that ran the profile in its own process sends the report
    // itself.
    if ((!ExecScheduled || SyncProfileBaseClass::WorkerProcess.load()) && NotificationDue) NotifyAfterRun();
}

// Decides whether a pass is repeated, and waits if so. Without RetryUntilSuccess there is one
// repetition at most: after pass 1 the test lets the run through, after pass 2 it returns false.
// True is returned only after Reset has prepared the next pass.
bool tSyncProfileRun::WaitForRetry() {
    if (TimeWindowEnded(false)) return false;
    if (!RetryRunningProfile || !(RetryUntilSuccess || PassNumber == 1)) return false;
    if (BuildingInterrupted) return false;
    // The wait is at least ten seconds, whatever the profile says. RetryAfterSeconds = 3 gives a
    // delay of 10 and so 100 rounds of 100 ms below, while 60 gives 600 rounds.
    std::int32_t delay = std::max<std::int32_t>(RetryAfterSeconds, 10);
    // Returning instead of waiting leaves the scheduler's own process free for other profiles;
    // RunAgainLater carries the wish to repeat.
    if (RetryUntilSuccess && ExecScheduled && !SyncProfileBaseClass::WorkerProcess) {
        // The scheduler starts the profile again when its time comes.
        RunAgainLater = true;
        return false;
    }
    NotifyAfterRun();
    ShowStatus(-2, 0, 0, QStringLiteral("Fehler - warte auf Neuversuch"), 0, 0);
    AnnounceRetryWait();
    // The wait is cut into short sleeps so that messages are handled and an abort or the end of
    // the time window is noticed within about one round.
    for (std::int32_t i = 1; i <= delay * 10; ++i) {
        PumpMessages();
        if (IsAborted() || TimeWindowEnded(false)) break;
        SleepMilliseconds(100);
        if (i % 10 == 0) LastMessage = "Warte auf Zugriff";
    }
    // The loop above ends in the same way when the time is up and when it was broken off, so the
    // reasons are asked for again before a new pass is prepared.
    if (IsAborted() || TimeWindowEnded(false)) return false;
    Reset();
    return true;
}

// Runs one part after another for as long as Run leaves a StopPath, the point after which the next
// part goes on. An empty StopPath after Run means that the list was worked through to its end.
void tSyncProfileRun::NextPart() {
    PartNumber = 1;
    StopPath.clear();
    // Each part starts its result afresh; what an earlier part left undone
    // must still fail the run, or a file it missed would pass for copied.
    bool earlierIncomplete = false, earlierBeyondAccess = false, earlierError = false;
    // The last part may set LastSuccess by itself although an earlier one missed files. This value
    // is what it goes back to in that case.
    const TDateTime successBefore = LastSuccess;
    for (;;) {
        if (!StopPath.isEmpty()) {
            const QString resume = StopPath;
            // ResumePath is set before Reset, and StopPath is emptied before Run, so that a filled
            // StopPath after Run is sure to come from the new part.
            ResumePath = resume;
            Reset();
            SetCheckpoint("NextPart");
            StopPath.clear();
            ++PartNumber;
        }
        Run();
        // Only parts with a successor are gathered here; the last part's state is still in the
        // members after the loop. A part that failed altogether counts as incomplete beyond mere
        // access trouble, which is the stricter of the two.
        if (!StopPath.isEmpty()) {
            const bool failed = RunState != 1;
            earlierIncomplete = earlierIncomplete || failed || IsIncomplete();
            earlierBeyondAccess = earlierBeyondAccess || failed || IncompleteBeyondAccess();
            earlierError = earlierError || ErrorOccurred;
        }
        if (StopPath.isEmpty() || AbortRequested() || TimeWindowEnded(false)) break;
        // After a part that was carried out the next one follows without asking. The question
        // comes when the part was broken off, never reached Action or was cancelled in the
        // preview. A "no" empties StopPath, so nothing is left to continue.
        if (BuildingInterrupted || !ActionEntered || PreviewCancelled) {
            const QString question = QStringLiteral("Es gibt noch einen weiteren Teil der zu bearbeitenden "
                                                    "Dateien.\r\n\r\nSoll das Profil nun für die Dateien "
                                                    "fortgesetzt werden,\r\ndie folgen nach ") +
                                     StopPath + QStringLiteral("?");
            if (!Krutils::AskQuestionW(question, true, false, 60)) {
                StopPath.clear();
                break;
            }
        }
    }
    // Needed only when the last part looks complete; otherwise its own failure already stands. If
    // part 1 missed a file and part 2 copied everything, the result is marked incomplete here,
    // LastSuccess returns to its former value, and both are stored again over what part 2 wrote.
    if (earlierIncomplete && RunState == 1 && !IsIncomplete()) {
        LastResult = MarkUnreadPaths(LastResult);
        IncompleteForAccessOnly = !earlierBeyondAccess;
        ErrorOccurred = ErrorOccurred || earlierError;
        LastSuccess = successBefore;
        if (MaySaveProfile() && !LeftPathSavedAway) storeOptions(*this);
        storeResult(*this);
    }
    // A run in several parts shows its results once, here, for all of them. During the first stage
    // of an intermediate run IntermediateFolder is set, so nothing is shown yet. PartResultsShown
    // is set even when the window was left out.
    if (PartNumber > 1) {
        FreeVolumeShadowCopies();
        if (!RunUnattended && !SkipResults && IntermediateFolder.isEmpty()) {
            DoSomeFinishingThings();
            ShowResults(*Results);
        }
        PartResultsShown = true;
    }
}

// ---- One part ----

bool tSyncProfileRun::Run() {
    // Stands first in Run so that each return below, and an exception too, writes the gathered
    // values when the object is destroyed.
    PartValues values;
    SetCheckpoint("Run____0");
    RunState = 0;
    IncompleteForAccessOnly = false;
    PreviewCancelled = false;
    BuildingInterrupted = false;
    VerificationDone = false;
    ShownFailureText.clear();
    // A part that ends before it is carried out fails: its result says why.
    const auto failPart = [this](const QByteArray& Text) {
        // An empty Text leaves LastResult as it is. StepText is filled only if nothing more exact
        // stands there. The lambda returns false so that a check can end the part with "return
        // failPart(...)".
        RunState = 0;
        ErrorOccurred = true;
        if (!Text.isEmpty()) LastResult = Text;
        if (StepText.isEmpty()) StepText = LastResult;
        storeResult(*this);
        return false;
    };
    try {
        // Comes before the checks, because MissingBaseText and the URL test below look at the
        // expanded paths and not at the ones the user typed.
        ResolveBasePaths(true);
    } catch (const std::exception& e) {
        return failPart(exceptionText(e));
    }
    // Not even the command before the run sees a base that names no folder.
    if (const QByteArray text = MissingBaseText(); !text.isEmpty()) {
        if (!IsUnattendedRun()) {
            Krutils::ShowWarning(text);
            ShownFailureText = text;
        }
        return failPart(text);
    }
    CreatePreviewWindow();

    // Without a pass phrase nothing can be encrypted; a file written in the
    // clear in its place would betray whoever chose encryption.
    if (EncryptionMethod != 0 && EncryptionPassword.isEmpty()) {
        const QByteArray text = "Sie haben keinen Passwortsatz für die Verschlüsselung angegeben.";
        if (!IsUnattendedRun()) Krutils::ShowWarning(text);
        return failPart(text);
    }
    if (UseZipPackages && Krutils::IsRemoteURL(LeftPathExpanded)) {
        if (!IsUnattendedRun())
            Krutils::ShowWarning("FTP und ZIP-Packages können nicht zusammen verwendet werden");
        UseZipPackages = false;
    }
    if (RunStartTime == 0) RunStartTime = CurrentTime();
    if (!IsUnattendedRun() && MoveFilesMode != 0 && WarnMoving) {
        // Entry 1 or anything below refuses and ends the part with that reason. Entry 2 confirms
        // for this run only. Entry 3 clears WarnMoving, so the question does not come again while
        // the setting stays off.
        const std::int32_t choice = Choice::ChoiceForm()->Choose(
            QStringLiteral("Dieses Profil VERSCHIEBT Dateien und LÖSCHT sie von der Quellseite!"),
            {QStringLiteral("Nicht ausführen"), QStringLiteral("DATEIVERSCHIEBUNG bestätigen (einmalig)"),
             QStringLiteral("DATEIVERSCHIEBUNG bestätigen (generell für dieses Profil)")},
            1);
        if (choice <= 1) return failPart("Nicht ausgeführt: Dateiverschiebung nicht bestätigt");
        if (choice == 3) WarnMoving = false;
    }
    // Outside the time window the part ends without a new result: RunState is 0, the log is not
    // opened yet, and the result of the earlier run stays.
    if (TimeWindowEnded(false)) return false;
    if (RunUnattended) {
        LastStart = RunStartTime;
        LastResult.clear();
        ErrorOccurred = false;
        // At once: an earlier result must not stand while this run goes on.
        storeResult(*this);
        // Within a part storeResult only gathers the empty result. The flush brings it into the
        // settings file before the command and the copying start, so that a run killed halfway
        // does not leave the old success standing.
        flushValues();
    }

    NotificationDue = true;
    RunStarted = true;
    OpenRunLog();

    SetCheckpoint("Run00001");
    const QByteArray before = ExecuteBefore.trimmed().toUtf8();
    // A failing command ends the part before any list is built. The exit code is added only when
    // it says something: code 3 gives "... (Exit Code=3)", while 0 or the value for a process
    // still running adds nothing.
    if (!before.isEmpty() && !RunProfileCommand(before)) {
        QByteArray text = "Der Befehl vor dem Lauf ist fehlgeschlagen";
        if (KrExecAndWait::LastExitCode != 0 && KrExecAndWait::LastExitCode != KrExecAndWait::StillActive)
            text += " (Exit Code=" + QByteArray::number(KrExecAndWait::LastExitCode) + ")";
        if (RunLogOn) WriteLog(text);
        failPart(text);
        DoSomeFinishingThings();
        return false;
    }

    const bool prepared = PrepareRun(true);
    CloseProgressWindow();
    if (!prepared) StepText += ", preparation not OK";

    SetCheckpoint("Run00002");
    if (prepared && !IsAborted()) {
        bool back = false;
        // There are three ways from here. An unattended run, or one without a preview, goes
        // straight to Action; a run with the preview window waits for the user's answer in the
        // loop; otherwise the preview is only shown, and this method does not call Action.
        if (RunUnattended || !ExecAllowPreview) {
            Action(false, back);
        } else if (UsePreviewWindow()) {
            for (;;) {
                ShowPreviewWindow(true, false);
                CloseProgressWindow();
                // The starting value 1 means "carry out", so an empty preview that the profile
                // wants skipped goes on to Action without waiting. In the loop 0 means no answer
                // yet, 2 is cancel and 4 asks for a refresh.
                std::int32_t answer = 1;
                if (!(SkipEmptyPreview && PreviewRowCount == 0)) {
                    // Waits by asking again and again, handling messages in between, because the
                    // answer comes from a window that needs them. An abort is turned into the
                    // answer for cancel, or the loop would not end.
                    while ((answer = GetPreviewResult()) == 0) {
                        if (IsAborted()) {
                            answer = 2;
                            break;
                        }
                        LastPumpTime = -1;
                        PumpMessages();
                        SleepMilliseconds(20);
                    }
                }
                // The list is refreshed while the window is hidden, and "continue" shows it again
                // and waits for a new answer, so a refresh never leads straight into Action.
                if (answer == 4) {
                    ShowPreviewWindow(false, false);
                    RefreshPreview(0);
                    PropagateFolderDirections();
                    if (ReapplySelectionAfterRefresh()) RefreshTopFolderRows();
                    continue;
                }
                if (HidePreviewAfterAnswer()) ShowPreviewWindow(false, false);
                PreviewCancelled = answer == 2;
                if (answer == 1) {
                    // Action sets back when the user chose to return from the safety checks. The
                    // preview is then shown again with the same list, and nothing has been carried
                    // out.
                    Action(true, back);
                    if (back) continue;
                }
                break;
            }
            ShowPreviewWindow(false, false);
        } else {
            ShowPreviewWindow(true, true);
        }
    }
    // The right listing kept for the next scheduled run is read again where
    // this run changed the right side.
    if (prepared && SyncProfilePrep::ListingCacheApplies(*this, false) && Results &&
        (Results->FilesAddedRight > 0 || Results->FilesMovedRight > 0 || Results->FilesDeletedRight > 0)) {
        // The cached listing shows the right side as it was before the run. It is dropped before
        // the new reading, and once more if that reading fails, so that the next scheduled run
        // cannot build on an old state.
        SyncProfilePrep::TListingCache::Program().ClearProfile(ProfileName);
        FreeFileList();
        // The run's own outcome stays; a failed reading only keeps nothing.
        const QByteArray result = LastResult;
        // BuildFileList works on the same members that hold the outcome of the run, so these are
        // saved before it and put back after it.
        const bool errorOccurred = ErrorOccurred, failureRecorded = FailureRecorded, errorShown = ErrorShown;
        const bool selection = SelectBaseFolderItems && !BaseFolderItems.trimmed().isEmpty();
        if (!BuildFileList(IncludeSubfolders, selection, false, RunUnattended, true, false))
            SyncProfilePrep::TListingCache::Program().ClearProfile(ProfileName);
        LastResult = result;
        ErrorOccurred = errorOccurred;
        FailureRecorded = failureRecorded;
        ErrorShown = errorShown;
    }

    SetCheckpoint("Run00003");
    PumpMessages();
    // Taken before the closing steps, so the return value tells how the part was carried out
    // whatever those steps do to RunState.
    const bool result = RunState == 1;
    SetComputerIdentity(false);
    if (!IsIncomplete() && RunState == 1) LastSuccess = LastStart;

    const bool worker = SyncProfileBaseClass::WorkerProcess.load();
    // A scheduled run stores its values here only inside a worker process. A part that did not
    // succeed is stored too if the profile is unattended or a failure was recorded.
    if ((RunState == 1 || Unattended || FailureRecorded) && (!ExecScheduled || worker) && MaySaveProfile() &&
        !ProfileName.isEmpty()) {
        storeOptions(*this);
        storeResult(*this);
    }
    // A part that failed before its carrying out says why, whatever the
    // conditions above decided. A cancel in the preview carried nothing out
    // and failed nothing: the result of the previous run stays.
    if (RunState != 1 && !PreviewCancelled) {
        // The reason is looked for in three places: LastResult, then the last step reached, then a
        // general text. A failed part therefore does not store an empty result.
        if (LastResult.isEmpty())
            LastResult =
                StepText.trimmed().isEmpty() ? QByteArray("Fehler, manuell starten!") : StepText.trimmed();
        storeResult(*this);
    }
    // The part's values before anyone is told of its end.
    flushValues();

    ClosePreviewWindow();
    DoSomeFinishingThings();
    if ((!ExecScheduled || worker) && NotificationDue) NotifyAfterRun();
    SetCheckpoint("Run END");
    return result;
}

// ---- The command before the run ----

bool tSyncProfileRun::RunProfileCommand(const QByteArray& Command) {
    // The bases as the command sees them: a URL without its credentials.
    const QList<KrExecAndWait::TPlaceholder> placeholders = {
        {QStringLiteral("$LEFT"), SyncProfileBaseClass::StripUrlCredentials(LeftPathExpanded)},
        {QStringLiteral("$RIGHT"), SyncProfileBaseClass::StripUrlCredentials(RightPathExpanded)}};
    // Stays empty when the run has no log, so the command's output is passed to the log only while
    // one is open.
    KrExecAndWait::TLogLine log;
    if (RunLogOn) log = [this](const QByteArray& Text) { WriteLogText(Text); };
    return KrExecAndWait::ExecuteAndWait(Command, placeholders, IsUnattendedRun(), 120, true, true, log,
                                         true);
}

// ---- The checks and the preparation ----

QByteArray tSyncProfileRun::MissingBaseText() const {
    // A base that is not an absolute folder would be taken below whatever
    // the current folder happens to be ("not specified" is what an empty
    // stored path reads as).
    const auto missing = [](const QString& Expanded, bool Left) {
        // Remote bases pass, and so does "*" on the left side alone. Anything else must begin with
        // the path delimiter: "/data" is accepted, while "data" and an empty path count as
        // missing.
        const QString p = Expanded.trimmed();
        if (Krutils::IsRemoteURL(p) || (Left && p == QLatin1String("*"))) return false;
        return !p.startsWith(QChar(PathDelim));
    };
    // A path that was given but names no folder by itself is told apart
    // from none at all.
    for (const auto& [expanded, left] : {std::pair{&LeftPathExpanded, true}, {&RightPathExpanded, false}}) {
        // The left side is looked at first, so with two faulty paths the text speaks of the left
        // one. An empty result means that both bases can be used.
        if (!missing(*expanded, left)) continue;
        const QString given = expanded->trimmed();
        if (given.isEmpty() || given == QLatin1String(SyncProfileBaseClass::NotSpecifiedPath))
            return left ? "Bitte geben Sie einen Pfad für die linke Seite an"
                        : "Bitte geben Sie einen Pfad für die rechte Seite an";
        return SyncFileStuff::RelativeBasePathText(left, *expanded);
    }
    return QByteArray();
}

// Returns the text of the refusal, or nothing if the two bases can go together. Run after
// MissingBaseText, because the comparison below takes both paths as absolute.
QByteArray tSyncProfileRun::BaseOverlapText() {
    const bool leftRemote = Krutils::IsRemoteURL(LeftPathExpanded);
    const bool rightRemote = Krutils::IsRemoteURL(RightPathExpanded);
    if (leftRemote || rightRemote || LeftPath == QLatin1String("*")) {
        // These bases cannot be resolved as local folders, so only their spelling is compared,
        // without regard to case. One base inside the other is not looked for in this case.
        if (comparablePath(LeftPathExpanded)
                .compare(comparablePath(RightPathExpanded), Qt::CaseInsensitive) == 0)
            return SamePaths;
        return QByteArray();
    }
    // Two names of one folder, through links or "..", are one folder; letter
    // case tells folders apart unless both sides ignore it.
    DecideCaseRules();
    // One case-sensitive side is enough to compare exactly. "/Data" and "/data" are taken for the
    // same folder only if both sides ignore case.
    const Qt::CaseSensitivity cs =
        DecidedCaseSensitiveLeft || DecidedCaseSensitiveRight ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QString left = StateFiles::resolvedBase(comparablePath(LeftPathExpanded));
    const QString right = StateFiles::resolvedBase(comparablePath(RightPathExpanded));
    if (left.compare(right, cs) == 0) return SamePaths;
    // Equal paths have been dealt with above, so at most one base lies inside the other here. If
    // neither does, there is no overlap and the masks need not be asked.
    const bool rightInside = Krutils::IsPathWithin(right, left, cs);
    if (!rightInside && !Krutils::IsPathWithin(left, right, cs)) return QByteArray();
    // The scan of the outer base never enters a folder the masks exclude: an
    // inner base below one is out of its reach.
    const QString outer = rightInside ? left : right;
    const QString inner = rightInside ? right : left;
    // The folders between the two bases are tested from the outside in. For "/data" and
    // "/data/old/copies" the loop asks about "/old" and then "/old/copies"; if the masks exclude
    // the first, the scan never gets to the inner base and the pair is allowed.
    const QStringList names = inner.mid(outer.size()).split(QChar(PathDelim), Qt::SkipEmptyParts);
    PrepareMasks();
    QString relative;
    for (const QString& name : names) {
        relative += QChar(PathDelim) + name;
        bool excluded = false;
        MatchesFileMasks(name, relative, &excluded, true);
        if (excluded) return QByteArray();
    }
    return rightInside
               ? QByteArray("Die Pfadangaben für die linke und die rechte Seite müssen unterschiedlich "
                            "sein: der rechte Pfad liegt innerhalb des linken!")
               : QByteArray("Die Pfadangaben für die linke und die rechte Seite müssen unterschiedlich "
                            "sein: der linke Pfad liegt innerhalb des rechten!");
}

// Checks the settings, then builds the file list. Two kinds of trouble are kept apart: warn
// switches an option off and goes on, fail ends the preparation. True means that the list stands
// and nobody aborted.
bool tSyncProfileRun::PrepareRun(bool WithPostPasses) {
    SetCheckpoint("R.PSAFL");
    bool failed = false;
    const bool attended = !IsUnattendedRun();
    const auto warn = [&](const QByteArray& Text, bool Always = false) {
        if (attended || Always) Krutils::ShowWarning(Text);
        if (RunLogOn) WriteLog(Text);
    };
    // Each later check asks for !failed first, so only one failure is reported and its text stays
    // in LastResult. ShownFailureText is set only if the user has really seen the text. Always
    // shows it in an unattended run too.
    const auto fail = [&](const QByteArray& Text, bool Always = false) {
        warn(Text, Always);
        if (attended || Always) ShownFailureText = Text;
        StepText = Text;
        LastResult = Text;
        ErrorOccurred = true;
        failed = true;
    };
    const bool leftRemote = Krutils::IsRemoteURL(LeftPathExpanded);
    const bool rightRemote = Krutils::IsRemoteURL(RightPathExpanded);

    if (!IntermediateRightPath.trimmed().isEmpty() && !(LeftToRight && !RightToLeft))
        fail("Wenn Sie unter \"Weitere Pfade\" einen Zwischenordner angeben, muss die Kopierrichtung links "
             "nach rechts sein.");
    if (!failed)
        if (const QByteArray text = MissingBaseText(); !text.isEmpty()) fail(text);
    if (!failed)
        if (const QByteArray text = BaseOverlapText(); !text.isEmpty()) fail(text);
    // With this flag set, WaitForRetry does not repeat the pass: a wrong direction or wrong base
    // paths would still be wrong after the wait.
    if (failed) BuildingInterrupted = true;

    if (!failed && UseZipPackages && leftRemote) {
        warn("FTP und ZIP-Packages können nicht zusammen verwendet werden");
        UseZipPackages = false;
    }
    if (!failed && SplitResourceForks && leftRemote) {
        warn("FTP und die Macintosh-Resource-Fork-Option können nicht kombiniert werden");
        SplitResourceForks = false;
    }
    // These functions keep data under the profile's name, so a nameless profile cannot use them.
    // Partial updating passes without a name if the remote MD5 service is used.
    if (!failed && ProfileName.isEmpty() &&
        (SmartTracking || CacheDestination || (PartialUpdating && !UseRemoteMd5Service)))
        fail("Das Profil muss zunächst mit einem Namen gespeichert werden.", true);
    if (!failed && KeepMultipleVersions && UseZipPackages) {
        warn("ZIP-Packages können nicht mit der Option \"Mehrere Versionen erhalten\" kombiniert "
             "werden.\r\n\r\nBei ZIP-Packages werden automatisch alle älteren Sicherungen erhalten.");
        KeepMultipleVersions = false;
    }
    if (!failed && StoreTimestampsInNameRight && UseZipPackages) {
        warn("ZIP-Packages können nicht mit der Option \"Dateinamenkodierung\" kombiniert werden.\r\n\r\nBei "
             "ZIP-Packages bleibt automatisch das Dateidatum erhalten.");
        StoreTimestampsInNameRight = false;
    }
    if (!failed && leftRemote && (UseZipPackages || CompressIndividually || EncryptionMethod != 0)) {
        UseZipPackages = CompressIndividually = false;
        EncryptionMethod = 0;
        warn("ZIP-Komprimierung und Verschlüsselung können nicht verwendet werden, wenn die Quelle FTP ist.");
    }
    if (!failed && BinaryComparison != 0) {
        // One warning is enough, as the first matching reason already switches the comparison off.
        // Servers are tested before compression, and compression before encryption.
        if (leftRemote || rightRemote) {
            warn("Binärvergleich ist noch nicht mit FTP-Servern möglich.");
            BinaryComparison = 0;
        } else if (CompressIndividually) {
            warn("Binärvergleich ist noch nicht mit ZIP-Dateien möglich.");
            BinaryComparison = 0;
        } else if (EncryptionMethod != 0) {
            warn("Binärvergleich ist noch nicht mit verschlüsselten Dateien möglich.");
            BinaryComparison = 0;
        }
    }
    // Must come before the SmartTracking check below, which insists on a folder for the right
    // side. A profile that names only the left one uses that text for both.
    if (!failed && DeletedFilesFolderRight.trimmed().isEmpty())
        DeletedFilesFolderRight = DeletedFilesFolderLeft;
    // In these two deletion modes files are to be moved away and not deleted. That needs the
    // moving switched on, valid folders on both sides and a name for the right one; a single gap
    // fails the preparation.
    if (!failed && SmartTracking && (DeletionMode == 1 || DeletionMode == 2) &&
        !(MoveDeletedFiles && LeftDeletedFilesFolderValid && !DeletedFilesFolderRight.trimmed().isEmpty() &&
          RightDeletedFilesFolderValid))
        fail(
            "Die SmartTracking-Einstellung zum Löschen von Dateien erfordert, dass Sie einen Ordner angeben, "
            "\r\nin den die zu löschenden Dateien verschoben werden.");
    if (!failed && RightToLeft && FlatRightSide)
        fail("Die Einstellung \"Rechts keine Ordner verwenden\" kann nicht mit der Richtung \"Rechts nach "
             "Links\" kombiniert werden.\r\nDiese Option finden Sie auf dem Registerblatt \"Mehr\".",
             true);
    if (!failed && leftRemote && rightRemote) {
        if (StoreTimestampsInNameRight) {
            warn("Das Dateidatum kann nicht in Dateinamen integriert werden, wenn beide Seiten FTP-Server "
                 "sind.");
            StoreTimestampsInNameRight = false;
        }
        if (CompressIndividually) {
            warn("Kompression ist nicht möglich, wenn beide Seiten FTP-Server sind.");
            CompressIndividually = false;
        }
        if (EncryptionMethod != 0) {
            warn("Verschlüsselung ist nicht möglich, wenn beide Seiten FTP-Server sind.");
            EncryptionMethod = 0;
        }
    }
    if (!failed && NewFolderEachDay && UseZipPackages) {
        warn("Die Optionen \"Rechts pro Lauf neuen Ordner erstellen\" und \"ZIP-Pakete\"\r\nkönnen nicht "
             "zusammen verwendet werden.\r\n\r\nDie Option \"Rechts pro Lauf neuen Ordner erstellen\" wird "
             "ignoriert.",
             true);
        NewFolderEachDay = false;
    }
    // Compressed or encrypted destinations are written whole, so neither partial updating nor
    // appending is kept. Without them, partial updating wins over appending if a profile has both.
    if (UseZipPackages || CompressIndividually || EncryptionMethod != 0)
        PartialUpdating = AlwaysAppend = false;
    if (PartialUpdating) AlwaysAppend = false;
    // Asked only when someone is there to answer; an unattended run keeps its direction. "Yes"
    // corrects the direction, "no" goes on as it is, and cancel stops the preparation before the
    // list is built.
    if (attended && !failed && (NewFolderEachDay || (UseZipPackages && !ZipViaRemoteService)) &&
        !(LeftToRight && !RightToLeft)) {
        const QByteArray option =
            NewFolderEachDay ? "\"Rechts pro Lauf neuen Ordner erstellen\"" : "\"ZIP-Pakete\"";
        const bool yes =
            Krutils::AskQuestion("Die Option " + option +
                                     " sollte nur mit der \r\nKopierrichtung links nach rechts "
                                     "verwendet werden.\r\n\r\nSoll die Kopierrichtung jetzt wie "
                                     "vorgeschlagen korrigiert werden?",
                                 true, true);
        if (Krutils::LastAnswerWasCancel) {
            failed = true;
            StepText = "Conflicting Settings / Copying Direction";
        } else if (yes) {
            LeftToRight = true;
            RightToLeft = false;
        }
    }

    bool result = false;
    if (!failed) {
        RunState = 0;
        SetTrayBusyState(true);
        ReadSideVolumes();
        if (RunLogOn) WriteLog(QByteArray());
    }
    StepText = "Building started: " + QByteArray(failed ? "FALSE" : "TRUE");
    SetCheckpoint("R.PSAFLBS");
    if (!failed) {
        try {
            // BaseOverlapText returns before it decides the case rules when a base is remote, so
            // they are decided here for those profiles too, before the list compares any names.
            DecideCaseRules();
            // A selection counts only if it names something. If the option is on but the list is
            // blank, the whole base is read.
            const bool selection = SelectBaseFolderItems && !BaseFolderItems.trimmed().isEmpty();
            if (BuildFileList(IncludeSubfolders, selection, WithPostPasses, RunUnattended, true, false)) {
                StepText = "Stopped Auswählen der Dateien";
                if (WithPostPasses && !IsAborted()) {
                    RunPostPasses();
                    StepText = "Completed Finding Moved Files";
                }
                // An abort during the building or the passes after it gives false even though a
                // list exists, so Run does not carry out a list that may be unfinished.
                result = !IsAborted();
                if (!result) StepText = "Aborting on user request (CP001)";
            } else {
                // A reason already recorded by the building is kept. "läuft" only says that the
                // run is going on, so it counts as no reason and is replaced by the general text.
                if (!(ErrorOccurred && !LastResult.isEmpty() && LastResult != "läuft"))
                    LastResult = RunUnattended ? QByteArray("Fehler, manuell starten!")
                                               : ProfileName.toUtf8() + " ist fehlgeschlagen.";
                ErrorOccurred = true;
                storeResult(*this);
            }
        } catch (const std::exception& e) {
            // The exception ends here and becomes a failed preparation, so Run can still close the
            // part, store the result and send the report.
            const QByteArray text = exceptionText(e);
            ReportError(QString::fromUtf8(text), false, false, 0);
            StepText += " - CP:" + GetCheckpoint() + " - Exception " + text;
            if (LastResult.isEmpty() || LastResult == "läuft") LastResult = text;
            ErrorOccurred = true;
            result = false;
        }
    } else {
        storeResult(*this);
    }
    // Reached after success, failure and a caught exception alike, so the busy sign and the
    // progress window do not outlast the preparation.
    SetTrayBusyState(false);
    CloseProgressWindow();
    return result;
}

// ---- Carrying the list out ----

bool tSyncProfileRun::Action(bool ReturnToPreviewAllowed, bool& BackToPreview) {
    // Carries out the prepared list: first it finds out whether there is work, then come the free
    // space, the safety checks and at last CarryOut. BackToPreview tells Run to show the preview
    // again. Errors raised as std::exception end here as RunState 2.
    SetCheckpoint("Action-0");
    ActionEntered = true;
    StepText.clear();
    DisablePreviewButtons();
    BackToPreview = false;
    // Passed to SafetyChecks by reference. If it comes back false with an ESpecialSafety, a dialog
    // of its own has already told the user, and the catch block at the end can leave out the
    // second message.
    bool reportWithBox = true;
    bool result = false;
    bool specialDialogShown = false;

    if (RunLogOn && !InaccessiblePaths.isEmpty()) {
        WriteLog("Zugriff auf diese Pfade war nicht möglich:");
        for (const QString& p : std::as_const(InaccessiblePaths))
            WriteLog(Loggable::PathA(p));
        WriteLog(QByteArray());
    }
    if (RunLogOn && EntryCount > 100000 && CacheRightFileList)
        WriteLogText(
            "\r\nHINWEIS: die Einstellung \"Rechte Dateiliste nur einmal einlesen (Backupmedium)\" "
            "auf\r\n    dem Registerblatt Termin/komplex verbraucht viel Speicher, um die Dateiliste "
            "zwischen-\r\n    zuspeichern. Möglicherweise sollten Sie diese Einstellung ausschalten, "
            "da dieses\r\n    Profil sehr viele Dateien verarbeitet.\r\n");
    try {
        SetCheckpoint("Action-1");
        // An unattended run had its LastStart set in Run. With a user present it is set only now,
        // so a preview that is cancelled leaves the start of the previous run in place.
        if (!RunUnattended) LastStart = RunStartTime != 0 ? RunStartTime : LastStart;
        SetCheckpoint("Action-2");
        if (RunLogOn && !JobComplete)
            WriteLogText("\r\nTEIL " + QByteArray::number(PartNumber) + " (" + PartStartPath.toUtf8() +
                         " bis " + (StopPath.isEmpty() ? QByteArray("end)") : StopPath.toUtf8() + ")") +
                         "\r\n\r\n");
        LeftSpaceShort = RightSpaceShort = false;
        SetCheckpoint("Action-3");

        // Each file left out as settled has its own path record.
        bool work = tSyncProfilePrep::Database &&
                    tSyncProfilePrep::Database->PathCount <
                        std::int64_t(EntryCount) + std::int64_t(SettledRecordIds.Count);
        // Even if the database gives no reason to run, one included entry with a decided action is
        // enough. Entries without an action or still undetermined do not count as work.
        for (const auto& e : FileList) {
            if (e->Included && e->Action != cmNot && e->Action != cmUndetermined) {
                work = true;
                break;
            }
        }
        bool spaceOk = true;
        if (work) {
            spaceOk = CheckFreeSpace();
            if (spaceOk) {
                SetCheckpoint("Action-3a");
                try {
                    // Two kinds of exceptions are told apart. ESpecialSafety ends the action
                    // through the outer catch block. Any other std::exception costs the run only
                    // its deletions: they are cancelled, and copying goes on.
                    SafetyChecks(ReturnToPreviewAllowed, BackToPreview, reportWithBox);
                } catch (const ESpecialSafety&) {
                    specialDialogShown = !reportWithBox;
                    throw;
                } catch (const std::exception& e) {
                    // Whatever went wrong, the deletions the checks could
                    // not approve do not take place.
                    const QByteArray text = exceptionText(e);
                    ReportError(QString::fromUtf8("Fehler bei den Sicherheitsprüfungen: " + text), false,
                                true, 0);
                    CancelDeletions();
                    if (RunLogOn)
                        WriteLog(
                            "Das Profil wird ohne Dateilöschungen ausgeführt, da die Sicherheitsprüfungen "
                            "fehlgeschlagen sind: " +
                            text);
                }
                SetCheckpoint("Action-3b");
            }
        }
        SetCheckpoint("Action-3c");
        if (work && spaceOk) {
            SetCheckpoint("Action-4");
            SetTrayBusyState(true);
            SetCheckpoint("Action-5");
            CreateProgressWindow();
            // The first stage of an intermediate run was prepared against the real right side, and
            // only now is its destination turned to the intermediate folder. Entries with cmMove
            // keep their right base.
            if (!IntermediateFolder.isEmpty() && IntermediatePass) {
                RightPathExpanded = IntermediateFolder;
                for (auto& e : FileList)
                    if (e->Action != cmMove) e->RightBase = IntermediateFolderPacked;
            }
            if (CheckDestinationWriteable || IntermediatePass) {
                InitDeletionPermissions();
                TestAccessBeforeRun();
            }
            CarryOut();
            SetTrayBusyState(false);
            // Says only that CarryOut came back without an exception. Files that failed on the way
            // are not seen from this value.
            result = true;
        } else if (!spaceOk) {
            RefusedForLackOfSpace = true;
            LastResult = SpaceRefusal;
            StepText = SpaceRefusal;
            ErrorOccurred = true;
            result = false;
        } else {
            SetCheckpoint("Action-N");
            result = true;
            // Finding nothing to do is a success. The reference database is still saved, and
            // unreadable paths turn the result into an incomplete one, in which case LastSuccess
            // keeps its earlier value.
            RunState = 1;
            if (!RunUnattended && !SkipEmptyPreview && !SkipResults && !SyncProfileBaseClass::ThreadMode) {
                OnStopped();
                Krutils::ShowWarning("Es wurden keine Dateien kopiert oder Ordner angelegt.");
            }
            LastResult = NothingToDo;
            IncompleteForAccessOnly = !InaccessiblePaths.isEmpty();
            if (IncompleteForAccessOnly) LastResult = MarkUnreadPaths(LastResult);
            StepText = LastResult;
            if (RunLogOn) WriteLog(LastResult);
            SaveReferenceDatabase(false);
            if (!IncompleteForAccessOnly && !LastResult.contains("UNVOLLSTÄNDIG: ")) LastSuccess = LastStart;
        }
        if (MaySaveProfile() && !LeftPathSavedAway) storeOptions(*this);
        RunState = result ? 1 : 2;
        DoSomeFinishingThings();
    } catch (const std::exception& e) {
        const QByteArray text = exceptionText(e);
        const bool special = dynamic_cast<const ESpecialSafety*>(&e) != nullptr;
        if (!(RunUnattended || (specialDialogShown && BackToPreview)) && !SilentMode())
            Krutils::ShowWarning(text);
        if (RunLogOn) WriteLog(text);
        result = false;
        ErrorOccurred = true;
        // The safety checks wrote the abort text before they raised it.
        if (!special || LastResult.isEmpty()) LastResult = text + " - CP:" + GetCheckpoint();
        StepText = "Exception in Action: " + text;
        RunState = 2;
        try {
            // A further failure is swallowed here, or it would leave Action and hide the error
            // that is already recorded.
            DoSomeFinishingThings();
        } catch (...) {
        }
    }
    // Set once more after both ways, so RunState agrees with the return value whatever the
    // finishing steps did to it.
    RunState = result ? 1 : 2;
    SetCheckpoint("Action-E");
    return result;
}

// Looks at both sides and asks the user where space is short. False means that the user declined,
// and Action then ends with SpaceRefusal.
bool tSyncProfileRun::CheckFreeSpace() {
    CheckDriveProperties();
    const auto need = [&](bool Right) {
        const TPreviewStatistics& s = PreviewStatistics;
        // With several versions kept, the old files stay, so the full size of the copies is
        // needed. Otherwise the difference to the replaced files counts, and it can be negative:
        // when the new files are smaller by 500 bytes and there is no reserve, the need is 0.
        std::int64_t n = KeepMultipleVersions
                             ? (Right ? s.LeftToRightBytes : s.RightToLeftBytes)
                             : (Right ? s.LeftToRightSpaceNeeded : s.RightToLeftSpaceNeeded) +
                                   (Right ? RightSpaceReserve : LeftSpaceReserve);
        return std::max<std::int64_t>(n, 0);
    };
    const TPreviewStatistics& s = PreviewStatistics;
    const std::int64_t needLeft = need(false), needRight = need(true);
    const std::int64_t nRight = std::int64_t(s.LeftToRightCount) + s.RightToLeftCount + s.MovedLeftCount +
                                s.MovedRightCount + s.DeleteLeftCount + s.DeleteRightCount;
    const std::int64_t nLeft = 2 * (std::int64_t(s.LeftToRightCount) + s.MovedLeftCount + s.DeleteLeftCount);
    // A reserve is set only on a side that holds the database and receives data. With 100 copies
    // to the right and nothing else, nRight is 100 and the right reserve 27 * 100 + 4096 = 6796
    // bytes; nLeft is 200, which would make 9496 on the left.
    RightSpaceReserve = DatabaseOnRight && needRight > 0 ? 27 * nRight + 4096 : 0;
    LeftSpaceReserve = DatabaseOnLeft && needLeft > 0 ? 27 * nLeft + 4096 : 0;

    const auto side = [&](bool Right) {
        const std::int64_t free = Right ? RightFreeBytes : LeftFreeBytes;
        const bool known = Right ? RightSpaceKnown : LeftSpaceKnown;
        const std::int64_t needed = Right ? needRight : needLeft;
        if (RunLogOn)
            WriteLog(QByteArray(Right ? "Freier Platz auf der rechten Seite "
                                      : "Freier Platz auf der linken Seite ") +
                     ": " + QByteArray::number(free).rightJustified(10) +
                     ", benötigt: " + QByteArray::number(needed).rightJustified(10));
        // A side whose free space could not be found out never counts as short. Exactly as much
        // space as needed is enough.
        const bool shortOf = known && free < needed;
        (Right ? RightSpaceShort : LeftSpaceShort) = shortOf;
        if (!shortOf) return true;
        OnStopped();
        // Nobody can answer in an unattended run, so it goes on and only the log tells of it. The
        // flag for the short side stays set.
        if (IsUnattendedRun()) {
            if (RunLogOn)
                WriteLog("Freier Platz scheint UNZUREICHEND zu sein - es wird aufgrund des unbeaufsichtigten "
                         "Modus fortgefahren!");
            return true;
        }
        const QString question =
            SystemTexts::NotEnoughSpace
                .arg(Right ? QStringLiteral("rechten") : QStringLiteral("linken"),
                     SyncProfileBaseClass::StripUrlCredentials(Right ? RightPathExpanded : LeftPathExpanded))
                .arg(free)
                .arg(needed);
        if (!Krutils::AskQuestionW(question, false, false)) {
            if (RunLogOn) WriteLogText(QByteArray("\r\n") + SpaceRefusal + "\r\n");
            return false;
        }
        if (RunLogOn) WriteLogText("\r\nBenutzer fährt fort trotz unzureichenden Speicherplatzes");
        return true;
    };
    // The left side comes first, and a refusal there ends the check without a question about the
    // right side.
    if (!side(false)) return false;
    if (!side(true)) return false;
    if (RunLogOn) WriteLog(QByteArray());
    return true;
}

// ---- The summary of the run log ----

void tSyncProfileRun::WriteRunSummary(bool Started) {
    // Writes the closing block of the log and closes the log at the end. Started is false when
    // only a preview was made; the last step is then given as the reason, and the result becomes
    // "Nicht gestartet" unless an error already explains it.
    if (!RunLogOn) return;
    using namespace SyncProfileBaseClass;
    WriteLog(QByteArray());
    if (!Started) {
        const QByteArray step = StepText.trimmed();
        WriteLog("Die Vorschau wurde erstellt, aber die Synchronisation wurde nicht gestartet.");
        WriteLog((step.isEmpty() ? QByteArray("No further information is available") : step) + ".");
        WriteLog(QByteArray());
        if (!ErrorOccurred) LastResult = "Nicht gestartet";
    }
    if (IsAborted())
        WriteLog(StoppedForLackOfSpace ? "Operation unvollständig wegen Speicherplatzmangels"
                                       : "OPERATION ABGEBROCHEN");
    EndTime = CurrentTime();
    WriteLogText("ZUSAMMENFASSUNG\r\n----------------\r\n");
    if (UseZipPackages) {
        // The worst case is tested first, so that one line covers both failures. The number of
        // packages is written only if neither creating nor copying them failed.
        if (ZipTransferFailed && ZipCreationFailed)
            WriteLog("Fehler beim Erstellen der ZIP-Pakete im Ordner TEMP und beim Kopieren zum Zielrechner. "
                     "Vorgang vermutlich unvollständig!");
        else if (ZipTransferFailed)
            WriteLog("Fehler beim Kopieren der ZIP-Pakete zum Zielrechner. Vorgang unvollständig!");
        else if (ZipCreationFailed)
            WriteLog(
                "Fehler beim Erstellen der ZIP-Pakete im Ordner TEMP. Vorgang vermutlich unvollständig!");
        else if (ZipPackagesTransferred > 0)
            WriteLog("Number of ZIP packages copied to destination: " +
                     QByteArray::number(ZipPackagesTransferred));
    }
    WriteLog("Zusammenfassung: " + LastResult);
    WriteLog("Vorgang abgeschlossen um " + longTimeText(EndTime).toUtf8() + " am " +
             shortDateText(EndTime).toUtf8());
    const TDateTime runStart = RunStartTime != 0 ? RunStartTime : StartTime;
    // From the second pass on, two durations are written. If the run began at 10:00, pass 2 at
    // 10:30 and the end is 10:45, they are 15 minutes for the pass and 45 minutes for all passes.
    if (PassNumber <= 1) {
        WriteLog("Gesamtdauer: " + Krutils::FormatDuration(EndTime - runStart).toUtf8());
    } else {
        WriteLog("Gesamtdauer: " + Krutils::FormatDuration(EndTime - PassStartTime).toUtf8() +
                 " (Durchlauf Nr. " + QByteArray::number(PassNumber) + ")");
        WriteLog("Gesamtdauer: " + Krutils::FormatDuration(EndTime - runStart).toUtf8() +
                 " (Alle Durchläufe)");
    }
    WriteLogText("\r\n" + Results->GetSummaryText() + "\r\n");
    WriteLogText("\r\n" + QByteArray(66, '-') + "\r\n\r\n\r\n");
    // Has to stand before the closing of the log, which ends the writing to it.
    WriteNotificationSettingsToLog();
    CloseRunLog();
}
