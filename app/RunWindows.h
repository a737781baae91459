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
};

namespace RunWindows {

// Installed by the main window for its lifetime; null without windows.
extern TRunWindowHost* Host;
// The one copying status window of the process, while it exists.
extern TCopyingStatusAccess* CopyingStatus;

// Frees the copying status window (RunWindows::CopyingStatus is cleared at
// once, the window itself freed later).
void FreeCopyingStatus();

} // namespace RunWindows
