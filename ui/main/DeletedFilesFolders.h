#pragma once
// What the two dialogs that edit the folders for deleted files share: the
// folder buttons and the check of the folders on OK.
#include <QString>

#include <functional>

class QLineEdit;
class QWidget;
class TFSyncMainCommon;
class TProfilePagesAccess;

namespace DeletedFilesFolders {

// The pages of Main, when there are any.
TProfilePagesAccess* PagesOf(TFSyncMainCommon* Main);

// Whether the check on OK looks at Folder (already trimmed), a folder of
// the side whose base path is Base: not when it is empty, a path macro
// ("$") or an environment variable ("%"), nor when that side is a remote
// site (its folder lies on the server), nor when it is relative (a run
// refuses those, so there is nothing to create).
bool NeedsCheck(const QString& Folder, const QString& Base);

// A folder button of one side. Opens the folder chooser at the window's held
// folder of that side (at the edit's text without pages). A choice goes into
// the held folder and Edit, and checks the window's "cbMoveDeletedInto"; a
// cancel unchecks that box. The box changes while the window's Updating flag
// is set, so that its own handler, which opens one of these dialogs, stays
// quiet.
enum class TBrowseResult { Chosen, Cancelled, Unavailable };
TBrowseResult BrowseFolder(QWidget* Dialog, TProfilePagesAccess* Pages, bool Left, QLineEdit* Edit);

// The check of OK: trims both edits, and when a folder needs checking and
// the user wants it checked, offers to create each missing one (the shared
// progress window tells which side is checked). OnFailed runs for a folder
// that cannot be created, after the warning, with the edit of its side.
// Answers false when a creation failed; the right folder is checked even
// then.
bool CheckFolders(TProfilePagesAccess* Pages, QLineEdit* Left, QLineEdit* Right,
                  const std::function<void(QLineEdit*)>& OnFailed);

} // namespace DeletedFilesFolders
