#pragma once
// The one way the program shows that something long is under way and lets
// the user stop it: a shared progress window in bar mode (0 to a maximum) or
// text mode (one line of text), its cancel and skip state, and the message
// pump that every routine runs to keep the windows alive.
//
// The object below holds the state and the rules; what shows it comes from
// the UI kit's backend (KitBackend.h). Without a display it keeps its state
// and shows nothing.
#include "kit/KitBackend.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

// The main window's cancel command: it mirrors the window's Cancel or Skip
// button while the window shows.
class tCancelAction {
public:
    virtual ~tCancelAction() = default;
    virtual void SetEnabled(bool Enabled) = 0;
    virtual void SetCaption(const QString& Caption) = 0;
};

// The main window's tray icon, as far as the progress window needs it: a
// minimized progress window takes the whole program into the tray.
class tProgressTrayIcon {
public:
    virtual ~tProgressTrayIcon() = default;
    // Hides the program (its windows and its taskbar entry) in the tray.
    virtual void HideApplication() = 0;
};

class TFProgress {
public:
    TFProgress();
    virtual ~TFProgress();
    TFProgress(const TFProgress&) = delete;
    TFProgress& operator=(const TFProgress&) = delete;

    // Maximum of the current bar operation; 1 in text mode.
    std::int32_t MaxPosition = 0;
    // The window that was active when this one appeared, disabled while it
    // shows.
    KitBackend::FormRef PreviousForm;
    bool PreviousFormEnabled = false;
    // 0 = go on; anything else = cancelled (the Cancel button stores -1).
    // Other code stores into it and hands its address to long file
    // operations, which read it from their own threads.
    std::atomic<std::int32_t> Cancelled{0};
    // 0 or -1 (the Skip button).
    std::atomic<std::int32_t> Skipped{0};
    // Open operations on this window.
    std::int32_t NestingCount = 0;

    // What the window shows. Geometry is in logical pixels of the designed
    // window; the view adds its frame.
    struct tControls {
        QString Caption;
        bool BarVisible = true;
        std::int32_t BarMin = 0;
        std::int32_t BarMax = 100;
        std::int32_t BarPosition = 0;
        bool LabelVisible = false;
        QString LabelText;
        bool SubtitleVisible = true;
        QString SubtitleText;
        bool SkipVisible = false;
        QString SkipCaption;
        bool CancelVisible = false;
        QString CancelCaption;
        std::int32_t SkipLeft = 176;
        std::int32_t CancelLeft = 190;
        // A subclass may anchor the Cancel button to the right edge; the
        // button layout then leaves it where it is.
        bool CancelAnchoredRight = false;
        std::int32_t ClientHeight = 59;
        bool Freed = false;
    };
    tControls Controls;

    bool Visible() const { return visible_; }
    bool BeingShown() const { return beingShown_; }

    // Opens a bar operation from 0 to Max (nullptr = the shared window).
    static void StartCount(TFProgress* W, std::int32_t Max, bool ShowCancel = true, bool Pump = true,
                           bool ShowSkip = false);
    // Opens a text operation; with nullptr the shared window shows the text
    // alone (no buttons, caption kept). An empty Caption keeps the caption.
    static void StartText(TFProgress* W, const QString& Text, bool ShowCancel = false,
                          const QString& Caption = QString(), bool ShowSkip = false);
    // Replaces the text of a running operation, or opens a text operation
    // (without Skip) while the window is not showing.
    static void SetText(TFProgress* W, const QString& Text, bool ShowCancel = false,
                        const QString& Caption = QString());
    // False once the operation is cancelled or AbortAll is set.
    static bool UpdateProgress(TFProgress* W, std::int32_t Position);
    static void SetCancelCaption(TFProgress* W, const QByteArray& Caption);
    // Closes one operation; hides the window when the last one closes or
    // when forced.
    static void StopProgress(TFProgress* W, bool Force = false);
    // Closes every operation and hides the window; FreeForm also frees the
    // shared window, whichever window was passed.
    static void EndProgress(TFProgress* W, bool FreeForm = false);
    // Shows the window now with its current state.
    static void ShowProgress(TFProgress* W);
    // The window exists, has an open operation and the progress display is on.
    static bool IsActive(const TFProgress* W);
    // Drops the window's controls (worker processes keep none).
    static void FreeControls(TFProgress* W);

    // What the window's buttons and handlers do.
    void CancelButtonClick() { Cancelled.store(-1); }
    void btSkipClick() { Skipped.store(-1); }
    // The main window's cancel command: Cancel first, else Skip.
    void CancelCommand();
    // The close box: refused for a visible window unless NoProgressUI.
    bool FormCloseQuery() const;
    // The window was closed by the system: enable the previous window again.
    void FormClose();
    // The user minimized the window: the program goes to the tray, when the
    // main window gave the progress unit its tray icon.
    void FormMinimized();
    // Tells the view that Controls changed.
    void Refresh();

protected:
    // Constructor of subclasses that make their own view (nullptr = none).
    explicit TFProgress(std::unique_ptr<KitBackend::tProgressView> View);

private:
    void buttonLayout(bool ShowCancel, bool ShowSkip, bool WithButtons);
    void showWindow();
    void hideWindow();
    void enablePreviousForm();

    std::unique_ptr<KitBackend::tProgressView> view_;
    bool visible_ = false;
    bool beingShown_ = false;
};

namespace Progress {

// Caption of the window at creation and in bar mode.
inline constexpr const char Caption[] = "Fortschritt";
inline constexpr const char CancelCaptionDefault[] = "Abbrechen";
inline constexpr const char SkipCaptionDefault[] = "Überspringen";

// The shared window; other units read it directly. The file-list builder
// puts its own progress window here while it builds a list.
extern TFProgress* FProgress;
// Never show the window (texts and positions are still kept).
extern std::atomic<bool> Silent;
// Every routine returns at once (worker processes that run profiles in
// threads).
extern std::atomic<bool> NoProgressUI;
// Program-wide abort: every new operation starts cancelled. Never cleared.
extern std::atomic<bool> AbortAll;
// Set while the last progress window was destroyed and no new shared one
// was made: starts do nothing, stops only count down.
extern std::atomic<bool> WindowDestroyed;
// The main window's cancel command, when it has one.
extern std::atomic<tCancelAction*> CancelAction;
// The main window's tray icon, when it has one; with it the window can be
// minimized, and minimizing it hides the program in the tray.
extern std::atomic<tProgressTrayIcon*> TrayIcon;

// The program's message pump, called by every routine that keeps windows
// alive.
using TPumpHook = void (*)();
extern std::atomic<TPumpHook> PumpHook;
// Processes pending events of the calling thread's Qt application, if any.
void ProcessMessagesDefault();
// Runs PumpHook. A pump that is already running on this thread is not
// entered again, so an event handled inside a pump cannot start a second one.
void CallPumpHook();
// True while a pump runs on this thread; windows refuse to start a run or to
// close while it is set.
bool Pumping();

// The shared window, created on first use.
TFProgress* ProgressForm();

// Connects the base library to this unit: its file routines see the shared
// window (ProgressDisplay), its long loops pump through PumpHook and the
// wait for an external command shows on the shared window
// (KrExecAndWait::SetWaitProgress).
void InstallBaseHooks();

} // namespace Progress
