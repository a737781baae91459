#pragma once
// What a profile's run shows in windows when the program has them: the
// copying status window, the special safety confirmation and the tray icon
// of the main window. The profile (tProfile) reaches them only through
// these interfaces; the windows library installs the host. Without a host
// (the service, tests of the engine, runs without a display) the profile
// answers as a run without windows.
#include "engine/run/SyncProfileRun.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>

class tProfile;

// The copying status window as the run drives it. Controls are reached by
// their names (lbCopying, lbFileNumber, pbFileNumber, lbTotalBytes,
// pbTotalBytes, lbTime, Label2, lbFromDir, Label3, lbToDir, GroupBox1,
// Memo1, lbBytes, pbBytes, cbSpeedLimit, lbErrors, btDatabaseModeOff,
// btPause, btCancel, lbCopyingZIPPackage, pbCopyingZIPPackage); a name the
// window does not have raises std::logic_error, so a misspelt name cannot
// silently drop what a run shows.
class TCopyingStatusAccess {
public:
    virtual ~TCopyingStatusAccess() = default;

    // ---- Fields ----
    // 0 go on, -1 cancel; its address is the engine's cancel flag.
    std::atomic<std::int32_t> CancelValue{0};
    // 0 running, -1 paused.
    std::atomic<std::int32_t> Paused{0};
    // The profile whose run is shown (not owned).
    tProfile* Profile = nullptr;
    // Prepared for a run by the profile, cleared when it closes the window.
    bool Active = false;

    // ---- Controls ----
    // The caption of a label, check box or button.
    virtual void SetText(const char* Control, const QString& Text) = 0;
    // A label's caption fitted to its width with "…".
    virtual void FitText(const char* Control, const QString& Text) = 0;
    virtual QString Text(const char* Control) const = 0;
    virtual void SetVisible(const char* Control, bool On) = 0;
    // The control's own visibility flag (not whether the window shows).
    virtual bool Visible(const char* Control) const = 0;
    virtual void SetEnabled(const char* Control, bool On) = 0;
    virtual bool Enabled(const char* Control) const = 0;
    virtual void SetChecked(const char* Control, bool On) = 0;
    virtual bool Checked(const char* Control) const = 0;
    // Progress bars: 64-bit values, scaled by the window where its bars are
    // narrower.
    virtual void SetBarRange(const char* Bar, std::int64_t Minimum, std::int64_t Maximum) = 0;
    virtual void SetBarPosition(const char* Bar, std::int64_t Position) = 0;
    virtual std::int64_t BarMaximum(const char* Bar) const = 0;
    virtual std::int64_t BarPosition(const char* Bar) const = 0;
    // The bar and label objects the engine writes into directly; they live
    // as long as the window.
    virtual ProgressDisplay::tProgressBar* Bar(const char* Bar) = 0;
    virtual TRunLabel* Label(const char* Control) = 0;

    // ---- The memo of files without access ----
    // The memo's own line list: the engine adds names straight into it and
    // the window shows them at its next message pump.
    virtual QStringList* MemoLines() = 0;
    // Replaces the memo's lines with List, keeping its scroll position.
    virtual void SetMemoLines(const QStringList& List) = 0;

    // ---- The window ----
    // The error line fitted to the width of pbBytes.
    virtual void ShowErrorLine(const QString& Text) = 0;
    // Shown non-modally; WindowShowing tells whether it is on screen.
    virtual void ShowWindow() = 0;
    virtual bool WindowShowing() const = 0;
    virtual void HideWindow() = 0;
    // Hides the window and frees it once the current message handling has
    // ended (it may be freed from inside its own pause loop). RunWindows
    // clears its reference first.
    virtual void Release() = 0;
};

// The synchronization preview of an attended run as the profile drives it:
// the profile fills its grid, reads its filters and its result, and shows,
// hides and frees it. Grid rows count as the window's grid does: row 0 holds
// the headings, rows 1.. the entries.
class TPreviewAccess {
public:
    virtual ~TPreviewAccess() = default;

    // The profile whose run is shown (not owned).
    tProfile* Profile = nullptr;

    // ---- Set-up ----
    // The filters, caption and buttons for Profile.
    virtual void SetupForProfile() = 0;
    // Seven columns with their headings and widths (the rows stay).
    virtual void SetupGrid() = 0;
    // A grid without headings: one empty cell (a run without entries).
    virtual void ClearGrid() = 0;

    // ---- The grid ----
    virtual std::int32_t RowCount() const = 0;
    // Rows beyond the count keep their texts and show again when it grows.
    virtual void SetRowCount(std::int32_t Rows) = 0;
    // The seven texts of a row as the preview builder writes them.
    virtual void SetRow(std::int32_t Row, const std::array<QString, 7>& Columns) = 0;
    virtual QString Cell(std::int32_t Col, std::int32_t Row) const = 0;
    virtual void SetGridVisible(bool On) = 0;
    // The first data row on show and how many rows the grid shows whole.
    virtual std::int32_t TopRow() const = 0;
    virtual std::int32_t VisibleRowCount() const = 0;
    virtual void SetTopRow(std::int32_t Row) = 0;

    // ---- Filters ----
    // rgState: 0 all, 1 affected, 2 left to right, 3 right to left, 4 unaffected.
    virtual std::int32_t StateFilter() const = 0;
    // rgExistence: 0 all, 1 on one side only, 2 on both sides.
    virtual std::int32_t ExistenceFilter() const = 0;
    // rgMovedFiles: 0 show, 1 show only, 2 do not show.
    virtual std::int32_t MovedFilesFilter() const = 0;
    // rgAdjustMovedFiles: 0 on the left, 1 on the right.
    virtual std::int32_t MovedFilesSide() const = 0;
    // cbFilesToDelete: 0 unchecked (hidden), 1 grey (with the rest), 2
    // checked (only deletions).
    virtual std::int32_t DeletionsFilter() const = 0;

    // ---- Labels, buttons, caption ----
    // lbLeftToRight, lbRightToLeft, lbMove, lbDelete or lbTotalFilesShown;
    // another name raises std::logic_error.
    virtual void SetTotalText(const char* Label, const QString& Text) = 0;
    virtual QString TotalText(const char* Label) const = 0;
    // Start and Cancel.
    virtual void SetButtonsEnabled(bool On) = 0;
    // Appended to the caption SetupForProfile gave (the part of a divided run).
    virtual void SetCaptionSuffix(const QString& Suffix) = 0;
    virtual QString Caption() const = 0;

    // ---- The window ----
    // 0 while the user has not answered, 1 Start, 2 Cancel.
    virtual std::int32_t Result() const = 0;
    virtual void SetResult(std::int32_t Result) = 0;
    virtual void SetWindowEnabled(bool On) = 0;
    // The hourglass while rows are built.
    virtual void SetBusyCursor(bool On) = 0;
    virtual void ShowWindow(bool ToFront) = 0;
    // Shown modally until answered; the answer.
    virtual std::int32_t ShowModalWindow() = 0;
    virtual void HideWindow() = 0;
    virtual bool WindowShowing() const = 0;
    // Hides the window and frees it once the current message handling has
    // ended. RunWindows clears its reference first.
    virtual void Release() = 0;
};

// The results window of attended runs ("Ergebnisse"): during a run it
// collects the files that could not be processed and the last message; at
// the end the profile fills its counts and shows it modally. One per
// process, kept to the end of the program.
class TResultsAccess {
public:
    virtual ~TResultsAccess() = default;

    // The profile whose results are shown (not owned).
    tProfile* Profile = nullptr;
    // The e-mail settings call for a report after this run (e-mail on and
    // the run's kind notified); set before the window shows. The window
    // sends it when the run carried something out and none went yet.
    bool ReportEmailWanted = false;

    // Captions of lbAddedL/R, lbMoved(L/R), lbDeleted(L/R), lbRenamed,
    // lbFilesRenamedL/R, lbFoldersCreated(L/R), lbFoldersRemoved(L/R),
    // lbErrors, lbConflicts, lbSecurityUpdates; another name raises
    // std::logic_error.
    virtual void SetText(const char* Label, const QString& Text) = 0;
    virtual QString Text(const char* Label) const = 0;
    virtual void SetVisible(const char* Label, bool On) = 0;
    virtual bool Visible(const char* Label) const = 0;
    // lbLastError, fitted to the memo's width; empty clears it.
    virtual void SetLastMessage(const QString& Text) = 0;
    virtual QString LastMessage() const = 0;
    // The memo of files that could not be processed.
    virtual void AddUnprocessedLine(const QString& Line) = 0;
    virtual void ClearUnprocessed() = 0;
    virtual QStringList UnprocessedLines() const = 0;

    virtual void SetWindowEnabled(bool On) = 0;
    // Shown modally until OK; sends a due report e-mail while it shows.
    virtual std::int32_t ShowModalWindow() = 0;
};

// What the run needs of the program's main window.
class TRunWindowHost {
public:
    virtual ~TRunWindowHost() = default;
    // A new copying status window (not shown).
    virtual TCopyingStatusAccess* CreateCopyingStatus() = 0;
    // The special safety confirmation, modal: 1 confirm the deletions, 5
    // run without them, 2 do not run.
    virtual std::int32_t ShowSpecialSafetyDialog(const tSyncProfileRun::TSafetyDialogContent& Content) = 0;
    // The tray icon Index (out of range: nothing) and its animation.
    virtual void SetTrayIcon(int Index) = 0;
    virtual void SetTrayAnimation(bool On, int DelayMs) = 0;
    // The program is hidden in the tray or minimised.
    virtual bool ApplicationHidden() const = 0;
    // Log-off or shutdown runs are running.
    virtual bool ShutdownRunsRunning() const = 0;
    // The window's action "Abbrechen" follows the status window.
    virtual void SetCancelActionEnabled(bool On) = 0;
    // The status window was minimised: the program goes to the tray.
    virtual void HideToTray() = 0;
    // The profile on show in the main window (empty for a new one).
    virtual QByteArray CurrentProfileName() const = 0;
    // Shows Profile's settings in the main window again.
    virtual void ReshowProfile(tProfile& Profile) = 0;
    // A new preview window (not shown); null where the program shows none.
    virtual TPreviewAccess* CreatePreviewWindow() { return nullptr; }
    // The main window's "Start Scheduler Now" is off while a preview shows.
    virtual void SetSchedulerNowEnabled(bool On) { (void)On; }
    // The results window, created on first use and kept; null where the
    // program shows none.
    virtual TResultsAccess* CopyingResultForm() { return nullptr; }
};

namespace RunWindows {

// Installed by the main window for its lifetime; null without windows.
extern TRunWindowHost* Host;
// The one copying status window of the process, while it exists.
extern TCopyingStatusAccess* CopyingStatus;

// The results window once it was created (it stays to the end).
extern TResultsAccess* Results;

// The one preview window of the process, while it exists.
extern TPreviewAccess* Preview;
// Preview windows not yet destroyed (a released one goes at the next
// message pump).
extern std::atomic<int> PreviewWindowsAlive;

// Frees the preview window (RunWindows::Preview is cleared at once).
void FreePreview();

// Frees the copying status window (RunWindows::CopyingStatus is cleared at
// once, the window itself freed later).
void FreeCopyingStatus();

} // namespace RunWindows
