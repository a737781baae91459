/*
 * Lets two dialogs pick and check the folders that deleted files are moved to. BrowseFolder writes
 * a choice to the edit and to the pages' held values, and sets or clears the box that belongs to
 * them. CheckFolders trims both edits, filters them through NeedsCheck and offers to create what
 * is missing. Pages may be null, in which case only the edits are used.
 */
#include "ui/main/DeletedFilesFolders.h"

#include "app/ProfilePagesAccess.h"
#include "app/TmxMainFormCommon.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "kit/Decision.h"
#include "kit/Progress.h"
#include "profile/SyncFileStuffHelpers.h"
#include "ui/main/FolderBrowse.h"
#include "ui/main/OptionsPage.h"

#include <QLineEdit>
#include <QWidget>

namespace DeletedFilesFolders {

namespace {

// Sets the window's box while its handler is told to stay quiet.
void setMoveDeletedInto(TProfilePagesAccess& Pages, bool On) {
    TProfileFormHeld& held = Pages.Held();
    // The former value is put back instead of false, so a caller that had already set the flag
    // finds it still set.
    const bool before = held.Updating;
    held.Updating = true;
    Pages.SetChecked("cbMoveDeletedInto", On);
    held.Updating = before;
}

QString basePath(TProfilePagesAccess* Pages, bool Left) {
    return Pages ? Pages->Text(Left ? "edLeftPath" : "edRightPath") : QString();
}

// One side of the check; false when the folder is missing and cannot be
// created.
bool checkOne(const QString& Folder) {
    if (SysUtilsW::DirectoryExistsW(Folder)) return true;
    const QString question =
        QStringLiteral("Soll folgender Ordner erstellt werden: \"") + Folder + QStringLiteral("\"?");
    // Any answer but 1 leaves the folder missing and still returns true: declining is the user's
    // choice, and only a failed creation is reported as false.
    if (Decision::AskDecision(question.toUtf8(), true, false) != 1) return true;
    int created = 0;
    if (SyncFileStuff::ForceFolders(Folder, created)) return true;
    Krutils::ShowWarning("Der Ordner kann nicht erstellt werden.");
    return false;
}

// Closes the shared progress window however the checks end.
struct ProgressEnd {
    ~ProgressEnd() { TFProgress::EndProgress(Progress::FProgress, true); }
};

} // namespace

TProfilePagesAccess* PagesOf(TFSyncMainCommon* Main) {
    return Main ? Main->ProfilePages : nullptr;
}

bool NeedsCheck(const QString& Folder, const QString& Base) {
    if (Folder.isEmpty() || Folder.startsWith(u'$') || Folder.startsWith(u'%')) return false;
    if (Krutils::IsRemoteURL(Base)) return false;
    // What remains is tested for being absolute: "/srv/old" is checked, "old" is not.
    return Folder.startsWith(u'/');
}

TBrowseResult BrowseFolder(QWidget* Dialog, TProfilePagesAccess* Pages, bool Left, QLineEdit* Edit) {
    if (!Krutils::ShellAvailable) {
        Krutils::ShowWarningW(SystemTexts::FolderChoiceUnavailable);
        return TBrowseResult::Unavailable;
    }
    QString start = Edit->text();
    if (Pages) start = Left ? Pages->Held().DeletedFilesFolderLeft : Pages->Held().DeletedFilesFolderRight;
    QString chosen;
    const bool ok = FolderBrowse::ChooseFolder(
        Dialog,
        QStringLiteral("Bitte wählen Sie den Ordner, in den gelöschte Dateien verschoben werden sollen:"),
        start, chosen);
    if (ok) {
        Edit->setText(chosen);
        if (Pages) {
            (Left ? Pages->Held().DeletedFilesFolderLeft : Pages->Held().DeletedFilesFolderRight) = chosen;
            setMoveDeletedInto(*Pages, true);
        }
    } else if (Pages) {
        // After a cancel the held folder and the edit keep their contents; only the box is
        // cleared.
        setMoveDeletedInto(*Pages, false);
    }
    // Brings the dialog back to the front after the chooser has closed.
    Dialog->activateWindow();
    Dialog->raise();
    return ok ? TBrowseResult::Chosen : TBrowseResult::Cancelled;
}

bool CheckFolders(TProfilePagesAccess* Pages, QLineEdit* Left, QLineEdit* Right,
                  const std::function<void(QLineEdit*)>& OnFailed) {
    // The trimmed text is written back to the edits, so the caller reads it from there even when
    // no check follows.
    Left->setText(Left->text().trimmed());
    Right->setText(Right->text().trimmed());
    const bool checkLeft = NeedsCheck(Left->text(), basePath(Pages, true));
    const bool checkRight = NeedsCheck(Right->text(), basePath(Pages, false));
    if (!checkLeft && !checkRight) return true;
    // A No here accepts both folders unchecked.
    if (!Krutils::AskQuestion("Soll überprüft werden, ob die Ordner existieren bzw. erstellt werden können?",
                              true, false))
        return true;
    bool allFine = true;
    // Stands after the early returns, which open no progress window, and before StartText, so that
    // every way out from here closes it.
    ProgressEnd end;
    TFProgress::StartText(nullptr, QStringLiteral("Der linke Ordner wird überprüft"));
    if (checkLeft && !checkOne(Left->text())) {
        allFine = false;
        if (OnFailed) OnFailed(Left);
    }
    TFProgress::SetText(Progress::FProgress, QStringLiteral("Der rechte Ordner wird überprüft"));
    if (checkRight && !checkOne(Right->text())) {
        // The result is only ever lowered, so a failure on the left is kept when the right folder
        // is fine.
        allFine = false;
        if (OnFailed) OnFailed(Right);
    }
    return allFine;
}

} // namespace DeletedFilesFolders
