// The verification run after a run (both sides scanned again, nothing
// carried out, and a report of what one side holds alone) and the two tests
// of whether a run is incomplete.
#include "engine/run/SyncProfileRun.h"

#include "base/KrutilsMessages.h"
#include "kit/Progress.h"
#include "profile/EntryFlags.h"
#include "profile/LoggablePath.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncProfileBaseClass.h"

namespace {

// Pads with blanks on the left to keep the table columns aligned: 42 with width 9 gets seven
// blanks. A longer number is not cut but pushes the rest of its line to the right.
QString num(qint64 N, int Width) {
    return QStringLiteral("%1").arg(N, Width);
}

// A list holds this many lines before it is cut.
constexpr qsizetype ListLimit = 1001;

} // namespace

// Gives the remark behind a name in the verification report. The text is empty if the entry is not
// marked or the reason is not known here.
QByteArray tSyncProfileRun::GetSkipReasonText(const TFileListEntry& Entry) {
    if (!(Entry.Flags2 & EntryFlags::ErrorOrMarkBit)) return QByteArray();
    // The low byte is compared as a whole and not bit by bit, so two reasons at once, such as 2
    // and 4 giving 6, end in the default and yield no text.
    switch (Entry.Flags2 & 0xFF) {
    case 0:
        return "(skipped)";
    case 1:
        return "(empty ZIP file)";
    case 2:
        return "(filtered by mask)";
    case 4:
        return "(deselected)";
    case 8:
        return "(skipped/other)";
    case 16:
        return "(older version file)";
    case 32:
        return "(empty, orphaned)";
    default:
        return QByteArray();
    }
}

// Scans both sides and reports what differs without carrying out any action. The order at the
// start matters: the paths, the unattended state and the case rules are settled before the file
// list is built from them. The report then goes to the log, to the caller's Lines, to
// VerificationReport and, if wanted, to a window.
void tSyncProfileRun::VerifySides(bool Unattended_, bool ShowWindow, QStringList* Lines) {
    SetCheckpoint("Verify1");
    // Held until the method ends, so the whole verification runs inside this scope.
    auto scope = EnterRunThread();
    ResolveBasePaths(true);
    // The profile's own setting or the parameter is enough to ask for an unattended run, but
    // DecideUnattended has the last word. The timeout level in the next statement depends on its
    // result.
    RunUnattended = DecideUnattended(Unattended || Unattended_);
    Krutils::QuestionTimeoutLevel = RunUnattended ? 60 : 0;
    DecideCaseRules();
    // A selection that is switched on but blank counts as no selection.
    const bool selection = SelectBaseFolderItems && !BaseFolderItems.trimmed().isEmpty();
    BuildFileList(IncludeSubfolders, selection, false, RunUnattended, false, true);
    SetCheckpoint("Verify2");

    // A reference and not a copy: the figures are those that stand in Counters after the scan.
    const TScanCounters& c = Counters;
    QStringList report;
    // Each block is a subtraction per side: 120 files less 20 skipped give 100 synchronised. For
    // folders the empty ones come off too: 30 less 4 skipped and 6 empty give 20.
    report << QStringLiteral("Verifikations-Ergebnisse für Profil ") + ProfileName
           << QStringLiteral("Linker Ausgangspfad : ") +
                  SyncProfileBaseClass::StripUrlCredentials(LeftPathExpanded)
           << QStringLiteral("Rechter Ausgangspfad: ") +
                  SyncProfileBaseClass::StripUrlCredentials(RightPathExpanded)
           << QString() << QStringLiteral("  TOTAL : Links                 Rechts")
           << QStringLiteral("-----------------  |  -----------------")
           << num(c.LeftFiles, 9) + QStringLiteral(" Dateien  |  ") + num(c.RightFiles, 9) +
                  QStringLiteral(" Dateien")
           << QStringLiteral("-") + num(c.FilteredLeftFiles, 8) + QStringLiteral(" überspr. |  -") +
                  num(c.FilteredRightFiles, 8) + QStringLiteral(" übersprungen")
           << QStringLiteral("=") + num(c.LeftFiles - c.FilteredLeftFiles, 8) +
                  QStringLiteral(" gesynced |  =") + num(c.RightFiles - c.FilteredRightFiles, 8) +
                  QStringLiteral(" gesynced")
           << QStringLiteral("-----------------  |  -----------------")
           << num(c.LeftFolders, 9) + QStringLiteral(" Ordner   |  ") + num(c.RightFolders, 9) +
                  QStringLiteral(" Ordner")
           << QStringLiteral("-") + num(c.FilteredLeftFolders, 8) + QStringLiteral(" überspr. |  -") +
                  num(c.FilteredRightFolders, 8) + QStringLiteral(" übersprungen")
           << QStringLiteral("-") + num(c.VerifyEmptyFoldersLeft, 8) + QStringLiteral(" leer     |  -") +
                  num(c.VerifyEmptyFoldersRight, 8) + QStringLiteral(" leer")
           << QStringLiteral("=") + num(c.LeftFolders - c.FilteredLeftFolders - c.VerifyEmptyFoldersLeft, 8) +
                  QStringLiteral(" gesynced |  =") +
                  num(c.RightFolders - c.FilteredRightFolders - c.VerifyEmptyFoldersRight, 8) +
                  QStringLiteral(" gesynced")
           << QStringLiteral("-----------------  |  -----------------") << QString()
           << QStringLiteral("leer = Ordner ist leer oder enthält nur übersprungene bzw. gefilterte Dateien")
           << QString()
           << QStringLiteral("Ordner, die nur auf der linken Seite existieren:  ") +
                  QString::number(c.VerifyLeftOnlyFolders)
           << QStringLiteral("Ordner, die nur auf der rechten Seite existieren: ") +
                  QString::number(c.VerifyRightOnlyFolders)
           << QStringLiteral("Dateien, die nur auf der linken Seite existieren:    ") +
                  QString::number(c.VerifyLeftOnlyFiles)
           << QStringLiteral("Dateien, die nur auf der rechten Seite existieren:   ") +
                  QString::number(c.VerifyRightOnlyFiles)
           << QString();
    // A copy taken before the lists are added: the caller's Lines get only this part, while the
    // log and the window get the full report.
    const QStringList summary = report;

    // Describes one of the lists that follow: its side, whether it holds folders or files, and the
    // count from the scan. The count only decides whether the list appears and what its header
    // says; the lines come from a new pass over FileList.
    struct TListKind {
        std::int32_t Count;
        bool Left, Folders;
        const char* Header;
    };
    const TListKind kinds[] = {
        {c.VerifyLeftOnlyFolders, true, true, "Ordner, die nur auf der linken Seite existieren ("},
        {c.VerifyRightOnlyFolders, false, true, "Ordner, die nur auf der rechten Seite existieren ("},
        {c.VerifyLeftOnlyFiles, true, false, "Dateien, die nur auf der linken Seite existieren ("},
        {c.VerifyRightOnlyFiles, false, false, "Dateien, die nur auf der rechten Seite existieren ("}};
    // Read once, so that starting and stopping the progress display stay paired even if the mode
    // changes meanwhile.
    const bool threadMode = SyncProfileBaseClass::ThreadMode.load();
    bool first = true;
    for (const TListKind& k : kinds) {
        if (k.Count <= 0) continue;
        // The first list that has entries is begun even in an aborted run; the later ones are
        // dropped.
        if (!first && IsAborted()) break;
        first = false;
        const QString header = QString::fromUtf8(k.Header) + QString::number(k.Count) + QLatin1Char(')');
        report << header;
        if (!threadMode) {
            TFProgress::StartCount(nullptr, std::int32_t(FileList.size()));
            TFProgress::SetText(nullptr, header);
        }
        qsizetype lines = 0;
        std::size_t i = 0;
        for (const auto& e : FileList) {
            // Messages, progress and abort are handled at every 100th entry only, which keeps long
            // lists fast. A break here leaves just the current list, and what it has collected so
            // far stays in the report.
            if (++i % 100 == 0) {
                PumpMessages();
                if (!threadMode && !TFProgress::UpdateProgress(nullptr, std::int32_t(i))) break;
                if (IsAborted()) break;
            }
            // An entry belongs to a list only if it exists on that side and not on the other.
            // Whether it is a folder is read from the same side, since the other side has no item.
            const bool onSide = k.Left ? (e->Lexists && !e->Rexists) : (e->Rexists && !e->Lexists);
            const bool folder = k.Left ? e->IsFolderLeft : e->IsFolderRight;
            if (!onSide || folder != k.Folders) continue;
            // Tested only after an entry has matched, so the note appears when there really is
            // more: 1001 entries are all listed without it, and the 1002nd brings the note and
            // ends the list.
            if (lines == ListLimit) {
                report << (k.Folders ? QStringLiteral("** zu viele Ordner, der Rest wird übersprungen **")
                                     : QStringLiteral("** zu viele Dateien, der Rest wird übersprungen **"));
                break;
            }
            // Leading slashes are removed so that the path reads relative to the base folder:
            // "/a/b" and "c.txt" give "a/b/c.txt". An item directly in the base folder gets just
            // its name, without a slash.
            QString path = SyncFileStuff::GetEntryFolderW(*e);
            while (path.startsWith(QLatin1Char('/')))
                path.remove(0, 1);
            path = (path.isEmpty() ? QString() : path + QLatin1Char('/')) +
                   SyncFileStuff::GetEntryNameW(*e, false);
            report << path + QLatin1Char(' ') + QString::fromUtf8(GetSkipReasonText(*e));
            ++lines;
        }
        report << QString();
        // Placed after the inner loop, so the display is closed after a break as well.
        if (!threadMode) TFProgress::StopProgress(Progress::FProgress);
    }
    SetCheckpoint("Verify3");

    // The run closed its log before the verification: the report goes to
    // its end all the same.
    const bool reopened = !RunLogOn && ReopenRunLog();
    // Tested again instead of using the result of the reopening, because the log may have been
    // open all along.
    if (RunLogOn) {
        WriteLog(QByteArray());
        WriteLog(QByteArray(66, '-'));
        for (const QString& line : std::as_const(report))
            WriteLog(line.toUtf8());
        WriteLog(QByteArray(66, '-'));
        WriteLog(QByteArray());
    }
    // Only a log opened here is closed again; one that was already open stays open for its owner.
    if (reopened) CloseRunLogFile();
    // Optional: null means that the caller wants no summary.
    if (Lines) {
        *Lines << QString();
        *Lines << summary;
        *Lines << QString();
    }
    VerificationReport = report;
    // An attended run always shows the report; ShowWindow makes an unattended one show it too.
    if (ShowWindow || !RunUnattended) ShowVerificationReport(report, true);
    VerificationDone = true;
    SetCheckpoint("VerifyX");
}

// Covers every reason for an incomplete run, including paths that could not be read.
// IncompleteBeyondAccess leaves this last reason out.
bool tSyncProfileRun::IsIncomplete() {
    return IncompleteBeyondAccess() || !InaccessiblePaths.isEmpty() || LastResult.contains("UNVOLLSTÄNDIG: ");
}

// The marker in LastResult counts here only if IncompleteForAccessOnly is not set; otherwise
// unread paths alone would look like a failure of the run itself.
bool tSyncProfileRun::IncompleteBeyondAccess() {
    return RunState == 2 || ZipCreationFailed || ZipTransferFailed || TooManyErrors || IsAborted() ||
           (LastResult.contains("UNVOLLSTÄNDIG: ") && !IncompleteForAccessOnly);
}

// Puts the marker in front that the two tests above search for in LastResult, so its spelling must
// be the same in all three places. A text that already has it comes back unchanged, so repeated
// calls add nothing. The caller has to store the result.
QByteArray tSyncProfileRun::MarkUnreadPaths(const QByteArray& Text) {
    if (Text.contains("UNVOLLSTÄNDIG: ")) return Text;
    // "Nothing to do" would contradict an incomplete run, so that text becomes "UNVOLLSTÄNDIG: 0
    // kopiert".
    return "UNVOLLSTÄNDIG: " + (Text == "Es gab nichts zu tun." ? QByteArray("0 kopiert") : Text);
}

// True if neither LastMessage nor LastResult holds anything other than the text already shown.
// Empty ones are ignored, so two empty texts also give true; without a shown text the answer is
// false.
bool tSyncProfileRun::FailureAlreadyShown() const {
    if (ShownFailureText.isEmpty()) return false;
    for (const QByteArray* text : {&LastMessage, &LastResult})
        if (!text->isEmpty() && *text != ShownFailureText) return false;
    return true;
}

// Tells whether there is still a reason to show for an incomplete run, and is false once results
// or an error have been shown. StepText counts only as long as ActionEntered is not set;
// LastMessage counts in either case.
bool tSyncProfileRun::HasIncompleteReason() {
    if (PartResultsShown || ErrorShown || !IsIncomplete()) return false;
    return !SilentMode() && !PreviewCancelled &&
           ((!ActionEntered && !StepText.isEmpty()) || !LastMessage.isEmpty());
}
