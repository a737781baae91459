// The safety checks before the copy phase: all files of a side are never
// deleted without an explicit "JA", an unattended run keeps to its maximum
// share of deletions, and the special safety confirmation is asked when
// the share of deleted files of a side or of a folder passes the profile's
// warning limits.
#include "engine/run/SyncProfileRun.h"

#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncProfileBaseClass.h"

namespace {

const char SpecialAbortText[] = "Abbruch Spez. Sicherheitsabfr.: s. Register (Un)beaufsichtigt";
const char AbortMessage[] =
    "Benutzerabbruch wegen Anzahl zu löschender Dateien (siehe Registerblatt \"Beaufsichtigt\")";
// How many names each side of the confirmation lists.
constexpr qsizetype ListedNames = 1000;

// An empty side gives 0 instead of a division by zero. 3 deleted of 12 files give 25.0.
double sharePercent(std::int32_t Deleted, std::int32_t Files) {
    return Files > 0 ? double(Deleted) * 100.0 / double(Files) : 0.0;
}

} // namespace

// All conditions must hold before an unattended run may empty a side: a limit of at least 100
// percent, the setting, and no remote path on the side tested for each active direction. With both
// directions on, one remote path is enough to refuse.
bool tSyncProfileRun::UnattendedDeleteAllAllowed() {
    if (MaxDeletePercent < 100) return false;
    QByteArray value;
    Krutils::ReadSetting("UnattendedDeleteAllIsOK_IfDelPercIs100", "Main", value);
    // Compared exactly: a missing value, "yes" or "YES " all refuse.
    if (value != "YES") return false;
    if (LeftToRight && Krutils::IsRemoteURL(LeftPathExpanded)) return false;
    if (RightToLeft && Krutils::IsRemoteURL(RightPathExpanded)) return false;
    return true;
}

// Turns the run into one without deletions. The entries stay in FileList and only lose their
// action, and copy actions are not touched. The counters are set to 0 along with them, so that
// figures read later agree with the list.
void tSyncProfileRun::CancelDeletions() {
    SetCheckpoint("CancelDel-0");
    for (auto& e : FileList)
        if (e->Action == cmDelete || e->Action == cmDeleteFromSource) e->Action = cmNot;
    WithoutDeletions = true;
    PreviewStatistics.DeleteLeftCount = PreviewStatistics.DeleteRightCount = PreviewStatistics.DeleteCount =
        0;
    DeletedFoldersLeft = DeletedFoldersRight = FoldersOverLimitLeft = FoldersOverLimitRight = 0;
    SetCheckpoint("CancelDel-X");
}

// Collects the names for the confirmation. PreviewStatistics must be up to date, since its counts
// decide when the search may stop. An entry that exists on both sides is put in both lists.
void tSyncProfileRun::ListDeletedFiles(QStringList& Left, QStringList& Right) {
    Left.clear();
    Right.clear();
    // The count is capped at 1000. Below that, a list is full when it has reached its count; from
    // 1000 on, only the "[...]" line makes it full.
    const qsizetype wantLeft = std::min<qsizetype>(PreviewStatistics.DeleteLeftCount, ListedNames);
    const qsizetype wantRight = std::min<qsizetype>(PreviewStatistics.DeleteRightCount, ListedNames);
    bool leftFull = wantLeft == 0, rightFull = wantRight == 0;
    for (const auto& e : FileList) {
        if (leftFull && rightFull) break;
        // Folders are left out, and so are entries with cmDeleteFromSource.
        if (e->Action != cmDelete || e->IsFolderLeft || e->IsFolderRight) continue;
        const QString name = Krutils::NormalizePath(SyncFileStuff::GetEntryFolderW(*e) + QLatin1Char('/') +
                                                    SyncFileStuff::GetEntryNameW(*e, false));
        const auto add = [&](QStringList& List, bool& Full) {
            if (Full) return;
            // Reached by the 1001st name only. 2500 deletions give 1000 names and "[...]", while
            // exactly 1000 give all names and no such line.
            if (List.size() == ListedNames) {
                List << QStringLiteral("[...]");
                Full = true;
                return;
            }
            List << name;
        };
        if (e->Lexists) add(Left, leftFull);
        if (e->Rexists) add(Right, rightFull);
        // Lets the loop end early: with 3 deletions on the left and none on the right, it stops at
        // the first entry after the third name.
        leftFull = leftFull || (wantLeft < ListedNames && Left.size() >= wantLeft);
        rightFull = rightFull || (wantRight < ListedNames && Right.size() >= wantRight);
    }
}

// Works from the strictest check to the mildest: all files of a side, the unattended limit, then
// the special confirmation. A normal return means that the run goes on, possibly with its
// deletions cancelled; stopping it is done by throwing ESpecialSafety. BackToPreview is set before
// the throw, so the caller can read it in its handler.
void tSyncProfileRun::SafetyChecks(bool ReturnToPreviewAllowed, bool& BackToPreview, bool& ReportWithBox) {
    SetCheckpoint("Safety-0");
    ReportWithBox = true;
    const bool unattended = IsUnattendedRun();
    // An unattended run without any of these three options needs no check and leaves here.
    if (unattended && !(MayDeleteFiles || MoveDeletedFiles || KeepMultipleVersions)) return;
    CalcDeletionStatistics(nullptr, nullptr);

    const std::int32_t filesLeft = Counters.LeftFiles, filesRight = Counters.RightFiles;
    const std::int32_t delLeft = PreviewStatistics.DeleteLeftCount,
                       delRight = PreviewStatistics.DeleteRightCount;
    // Attended runs always get the special warnings, unattended ones only if SpecialWarningsLevel
    // says so.
    const bool special = !unattended || SpecialWarningsLevel();

    // Never all files of a side without a confirmation.
    const bool allLeft = delLeft > 0 && delLeft >= filesLeft && PreviewStatistics.RightToLeftCount == 0;
    // Files copied to a side mean it will not end up empty, so they rule this case out. 40
    // deletions of 40 files with nothing copied to the right count as all; with one file copied
    // they do not. The test for more than 0 keeps an empty side from matching as 0 of 0.
    const bool allRight = delRight > 0 && delRight >= filesRight && PreviewStatistics.LeftToRightCount == 0;
    if (allLeft || allRight) {
        bool confirmed = false;
        // Three cases: an unattended run without permission is refused without a question. An
        // attended run, or a permitted unattended one with special warnings, has to type the
        // answer. Only a permitted unattended run without these warnings passes silently.
        if (unattended && !UnattendedDeleteAllAllowed()) {
            confirmed = false;
        } else if (!unattended || SpecialWarningsLevel()) {
            QByteArray answer;
            Krutils::AskForText("Bitte bestätigen Sie das Löschen ALLER Dateien durch Eingabe von JA:", 0,
                                false, answer);
            // Only exactly "JA" confirms; an empty answer or "ja" counts as a refusal.
            confirmed = answer == "JA";
        } else {
            confirmed = true;
        }
        if (!confirmed) {
            // An unattended run never stops here but goes on without deletions. An attended user
            // may choose that too; No leads to the abort below.
            if (unattended ||
                Krutils::AskQuestion("Möchten Sie ohne die Löschungen fortfahren?", true, false)) {
                if (RunLogOn)
                    WriteLog("Das Profil wird ohne Dateilöschungen ausgeführt, da dieses Programm niemals\r\n"
                             "alle Dateien auf einer Seite löscht.");
                // With no deletions left the remaining limits have nothing to test, hence the
                // return straight after.
                CancelDeletions();
                return;
            }
            const QString message =
                QString::fromUtf8("ABBRUCH: dieses Programm löscht niemals alle Dateien auf einer Seite.");
            // Going back to the preview is not recorded as a failed run: ErrorOccurred, LastResult
            // and the saved report are set only if there is no preview to return to.
            if (ReturnToPreviewAllowed) {
                BackToPreview = true;
                throw ESpecialSafety(message);
            }
            ErrorOccurred = true;
            LastResult = StepText = "Abbruch - zu viel zu löschen";
            if (Krutils::IniWritable.load())
                Krutils::WriteSetting("rep_" + ProfileKey(), LastResult, "Reports");
            throw ESpecialSafety(message);
        }
    }

    // A value outside 0 to 100 is replaced by 90 before it is used as a limit.
    if (MaxDeletePercent < 0 || MaxDeletePercent > 100) MaxDeletePercent = 90;
    // The worse side counts, not the average: 10 of 100 on the left and 30 of 40 on the right give
    // 75.
    const double share = std::max(sharePercent(delLeft, filesLeft), sharePercent(delRight, filesRight));
    // The limit itself is still permitted: with 50, a share of exactly 50 passes and 50.1 cancels
    // the deletions. A limit of 100 switches this check off.
    if (unattended && MaxDeletePercent <= 99 && double(MaxDeletePercent) < share) {
        if (RunLogOn)
            WriteLog(
                "Das Profil wird ohne Dateilöschungen ausgeführt, da die Anzahl zu löschender\r\nDateien "
                "größer ist die zulässige Prozentzahl, die auf dem Registerblatt\r\nUnbeaufsichtigt "
                "angegeben ist");
        CancelDeletions();
        return;
    }

    // Either setting is enough to turn on the folder warnings; a negative percentage means that
    // this one is off.
    const bool folderWarning = WarnDeletingFolder || WarnDeletingFolderPercent >= 0;
    // Limits from 0 to 99 are active, others switch the warning off. With 0, a single deletion
    // already warns, as any share above 0 passes it.
    const bool sideShare = special && WarnDeletingFilesLimit >= 0 && WarnDeletingFilesLimit <= 99 &&
                           double(WarnDeletingFilesLimit) < share;
    const bool foldersAllLeft = special && folderWarning && DeletedFoldersLeft >= 1;
    const bool foldersAllRight = special && folderWarning && DeletedFoldersRight >= 1;
    const bool overLeft = special && folderWarning && FoldersOverLimitLeft >= 1;
    const bool overRight = special && folderWarning && FoldersOverLimitRight >= 1;
    if (!(sideShare || foldersAllLeft || foldersAllRight || overLeft || overRight)) {
        SetCheckpoint("Safety-OK");
        return;
    }

    // Always throws, so no call of it comes back. That is why the code after both calls needs no
    // return or else.
    const auto raiseAbort = [&] {
        SetCheckpoint("RaiseX-0");
        ErrorOccurred = true;
        LastResult = StepText = SpecialAbortText;
        if (Krutils::IniWritable.load()) Krutils::WriteSetting("rep_" + ProfileKey(), LastResult, "Reports");
        // Unlike the abort for deleting all files, this one records the failed result even when
        // the run goes back to the preview.
        BackToPreview = ReturnToPreviewAllowed;
        QByteArray message = AbortMessage;
        if (sideShare) {
            message += "\r\n";
            if (unattended)
                message += "Um diese speziellen Sicherheitsabfragen für den unbeaufsichtigten Modus "
                           "abzuschalten,\r\nentfernen Sie bitte das entsprechende Häkchen auf dem "
                           "Registerblatt \"Unbeaufsichtigt\".";
        }
        throw ESpecialSafety(QString::fromUtf8(message));
    };
    // A silent run cannot show the dialog, so a passed limit ends it here.
    if (SilentMode()) raiseAbort();
    // With no file to delete the dialog would have nothing to list, so a warning that comes from
    // the folder counters alone does not stop the run.
    if (delLeft + delRight <= 0) return;

    TSafetyDialogContent c;
    ListDeletedFiles(c.LeftFiles, c.RightFiles);
    // The same calculation as at the start, this time with lists to collect the folders for the
    // dialog.
    CalcDeletionStatistics(&c.LeftFolders, &c.RightFolders);
    // Cleared only when the dialog is about to appear, so an abort in silent mode leaves it true.
    ReportWithBox = false;
    // For 3 of 12 files this gives "Zu löschende Dateien: 3 von 12 (25.00%)".
    const auto filesLabel = [](std::int32_t Deleted, std::int32_t Files) {
        return QStringLiteral("Zu löschende Dateien: %1 von %2 (%3%)")
            .arg(Deleted)
            .arg(Files)
            .arg(sharePercent(Deleted, Files), 0, 'f', 2);
    };
    c.ProfileLabel = QStringLiteral("Profil: ") + ProfileName;
    // A remote path can be a URL with login data, which must not appear in the dialog.
    c.LeftSideLabel =
        QStringLiteral("LINKE SEITE: ") + SyncProfileBaseClass::StripUrlCredentials(LeftPathExpanded);
    c.RightSideLabel =
        QStringLiteral("RECHTE SEITE: ") + SyncProfileBaseClass::StripUrlCredentials(RightPathExpanded);
    c.LeftFilesLabel = filesLabel(delLeft, filesLeft);
    c.RightFilesLabel = filesLabel(delRight, filesRight);
    c.LeftFoldersLabel = QStringLiteral("Ordner, bei denen ein hoher Anteil Dateien gelöscht wird: %1")
                             .arg(DeletedFoldersLeft + FoldersOverLimitLeft);
    c.RightFoldersLabel = QStringLiteral("Ordner, bei denen ein hoher Anteil Dateien gelöscht wird: %1")
                              .arg(DeletedFoldersRight + FoldersOverLimitRight);
    c.ShowLeft = delLeft > 0 || DeletedFoldersLeft + FoldersOverLimitLeft > 0;
    // If the left side has nothing to show, the right one is shown in any case, so the dialog
    // never comes up without a side.
    c.ShowRight = c.ShowLeft ? (delRight > 0 || DeletedFoldersRight + FoldersOverLimitRight > 0) : true;
    // 1 carries on with the deletions and 2 aborts. Any other answer counts as going on without
    // deletions, so an unexpected value does not delete anything.
    const std::int32_t answer = ShowSpecialSafetyDialog(c);
    if (answer == 2) raiseAbort();
    if (answer != 1) {
        CancelDeletions();
        if (RunLogOn)
            WriteLogText("\r\nDas Profile wurde ohne Löschen von Dateien und Ordnern ausgeführt wegen der\r\n"
                         "Speziellen Sicherheitsabfragen (siehe Registerblätter Beaufsichtigt und "
                         "Unbeaufsichtigt\r\n");
    }
    SetCheckpoint("Safety-X");
}
