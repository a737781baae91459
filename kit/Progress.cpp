/*
 * Runs the shared progress window as a small state machine. A start resets the cancel state, fills
 * Controls, raises NestingCount and shows the window; updates change Controls, pump events and
 * report a cancel; a stop lowers the count and hides the window at zero. The view is told to
 * redraw through Refresh, and button clicks arrive while events are pumped, as atomic flags that
 * the running operation reads. Two adapters let the base library use the same window. ProgressForm
 * creates the shared window when there is none, and EndProgress can free it.
 */
#include "kit/Progress.h"

#include "base/KrExecAndWait.h"
#include "base/KrSort.h"
#include "base/ProgressDisplay.h"
#include "platform/ErrorCodes.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <mutex>

namespace Progress {

TFProgress* FProgress = nullptr;
std::atomic<bool> Silent{false};
std::atomic<bool> NoProgressUI{false};
std::atomic<bool> AbortAll{false};
std::atomic<bool> WindowDestroyed{false};
std::atomic<tCancelAction*> CancelAction{nullptr};
std::atomic<tProgressTrayIcon*> TrayIcon{nullptr};
// Pumping works before anything is installed; storing nullptr turns it off.
std::atomic<TPumpHook> PumpHook{&ProcessMessagesDefault};

namespace {

// Counted per thread, so a pump on one thread does not block one on another.
thread_local int pumpDepth = 0;

// The destructor lowers the depth even when the hook throws; otherwise CallPumpHook would do
// nothing on this thread from then on.
struct PumpScope {
    PumpScope() { ++pumpDepth; }
    ~PumpScope() { --pumpDepth; }
};

// Built on first use, so it is ready even for a caller that runs during static initialization.
std::mutex& formMutex() {
    static std::mutex m;
    return m;
}

// The file routines of the base library see the shared window through this.
class BaseProgressWindow : public ProgressDisplay::tProgressWindow {
public:
    bool Showing() override {
        if (NoProgressUI.load() || Silent.load()) return false;
        if (!KitBackend::Current().ShowsWindows()) return false;
        return FProgress && FProgress->Visible();
    }
    // Does not look at Silent, so a cancelled state still reaches the file routines while no
    // window shows.
    bool CancelPressed() override { return FProgress && FProgress->Cancelled.load() != 0; }
    // Writes the label directly instead of through SetText, so it opens no operation and pumps
    // nothing.
    void SetTextLine(const QString& Text) override {
        if (NoProgressUI.load() || !FProgress || !KitBackend::OnGuiThread()) return;
        FProgress->Controls.LabelText = Text;
        FProgress->Refresh();
    }
};

// The wait for an external command on the shared window. Off the GUI
// thread the window is not touched and the wait runs as without a display.
class WaitProgressWindow : public KrExecAndWait::tWaitProgress {
public:
    void StartCount(int Max, bool ShowCancel, bool ShowSkip, const QString& Caption) override {
        if (!KitBackend::OnGuiThread()) return;
        // The caption follows this call because StartCount puts back the default one. The wait's
        // Pump argument is true, so events are handled here too.
        TFProgress::StartCount(nullptr, Max, ShowCancel, true, ShowSkip);
        if (TFProgress* w = window()) {
            w->Controls.Caption = Caption;
            w->Refresh();
        }
    }
    void StepProgress() override {
        TFProgress* w = window();
        if (!w) return;
        // A wait may last longer than its maximum. At position 10 of 10 the next step raises both
        // to 11, so the bar stays full instead of running past its end.
        const std::int32_t position = w->Controls.BarPosition + 1;
        if (position > w->MaxPosition) w->MaxPosition = position;
        TFProgress::UpdateProgress(w, position);
    }
    bool Cancelled() override {
        TFProgress* w = window();
        return w && w->Cancelled.load() != 0;
    }
    bool Skipped() override {
        TFProgress* w = window();
        return w && w->Skipped.load() != 0;
    }
    void ClearSkipped() override {
        if (TFProgress* w = window()) w->Skipped.store(0);
    }
    void StopProgress() override {
        // Without force this closes one operation, so an outer one keeps the window open.
        if (TFProgress* w = window()) TFProgress::StopProgress(w, false);
    }
    void Pump() override { CallPumpHook(); }

private:
    // Off the GUI thread this gives nullptr, which turns the steps into no-ops and makes Cancelled
    // and Skipped answer false.
    static TFProgress* window() { return KitBackend::OnGuiThread() ? FProgress : nullptr; }
};

} // namespace

void ProcessMessagesDefault() {
    // Long loops pump once per file; processing events that often costs
    // more than the scan itself, and nobody sees a difference below a frame.
    constexpr auto interval = std::chrono::milliseconds(20);
    thread_local std::chrono::steady_clock::time_point last{};
    const auto now = std::chrono::steady_clock::now();
    if (now - last < interval) return;
    // Set before events are processed, so the interval counts from the start of a pump. After a
    // pump at 0 ms, calls at 5 and 19 ms return at once and one at 21 ms goes through.
    last = now;
    QCoreApplication* app = QCoreApplication::instance();
    // Worker threads leave here, so a routine may pump without knowing which thread it runs on.
    if (!app || QThread::currentThread() != app->thread()) return;
    // The caller may be between a failing call and reading its error code.
    const std::uint32_t saved = platform::lastError();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    platform::setLastError(saved);
}

void CallPumpHook() {
    if (pumpDepth > 0) return;
    // Loaded once, so the check and the call use the same hook even if another thread replaces it
    // in between.
    TPumpHook hook = PumpHook.load();
    if (!hook) return;
    PumpScope scope;
    hook();
}

bool Pumping() {
    return pumpDepth > 0;
}

TFProgress* ProgressForm() {
    // Two threads that ask for the first window at the same time get the same one.
    std::lock_guard<std::mutex> lock(formMutex());
    if (!FProgress) {
        FProgress = new TFProgress();
        // Without this the flag left by an earlier window's destructor would make every start on
        // the new one return at once.
        WindowDestroyed.store(false);
    }
    return FProgress;
}

} // namespace Progress

namespace {

using namespace Progress;

// Designed logical bounds of the two buttons.
constexpr std::int32_t ButtonTop = 31;
constexpr std::int32_t ButtonHeight = 21;
constexpr std::int32_t SkipWidth = 97;
constexpr std::int32_t CancelLeftAlone = 190;

// With the default hook, calls that follow within 20 ms of a pump return at once, so a burst costs
// little more than one pump.
void pumpTimes(int n) {
    for (int i = 0; i < n; ++i)
        CallPumpHook();
}

// Under AbortAll an operation starts with -1, so its first UpdateProgress already returns false.
void resetCancelState(TFProgress* W) {
    W->Cancelled.store(AbortAll.load() ? -1 : 0);
    W->Skipped.store(0);
}

} // namespace

// The view receives a reference to this object, so it is made after the delegated constructor has
// filled in the captions.
TFProgress::TFProgress() : TFProgress(nullptr) {
    view_ = KitBackend::Current().CreateProgressView(*this);
}

TFProgress::TFProgress(std::unique_ptr<KitBackend::tProgressView> View) : view_(std::move(View)) {
    Controls.Caption = QString::fromUtf8(Progress::Caption);
    Controls.CancelCaption = QString::fromUtf8(CancelCaptionDefault);
    Controls.SkipCaption = QString::fromUtf8(SkipCaptionDefault);
}

TFProgress::~TFProgress() {
    // Any instance sets this, a subclass's window included; ProgressForm clears it when it creates
    // a window.
    WindowDestroyed.store(true);
}

void TFProgress::Refresh() {
    if (view_) view_->Refresh();
}

// With Skip at its default left of 176, Cancel goes to 176 + 97 + 16 = 289; alone it goes to 190
// unless anchored. The height is 31 + 21 + 6 = 58 with buttons and 31 - 3 = 28 without.
void TFProgress::buttonLayout(bool ShowCancel, bool ShowSkip, bool WithButtons) {
    Controls.SkipVisible = ShowSkip;
    if (ShowSkip)
        Controls.CancelLeft = Controls.SkipLeft + SkipWidth + 16;
    else if (!Controls.CancelAnchoredRight)
        Controls.CancelLeft = CancelLeftAlone;
    Controls.CancelVisible = ShowCancel;
    // The window ends 6 pixels below the buttons, or 3 above them without.
    Controls.ClientHeight = WithButtons ? ButtonTop + ButtonHeight + 6 : ButtonTop - 3;
}

void TFProgress::showWindow() {
    // Marks the time in which the view's Show runs. A start or update arriving then sees the flag
    // and does not show the window a second time.
    beingShown_ = true;
    if (tCancelAction* action = CancelAction.load()) {
        action->SetEnabled(true);
        if (Controls.CancelVisible)
            action->SetCaption(Controls.CancelCaption);
        else if (Controls.SkipVisible)
            action->SetCaption(Controls.SkipCaption);
    }
    if (view_) view_->Show();
    visible_ = true;
    beingShown_ = false;
}

void TFProgress::hideWindow() {
    // Cleared before the view hides, so a close query that arrives meanwhile is accepted and
    // FormClose leaves the previous window alone.
    visible_ = false;
    if (view_) view_->Hide();
    if (tCancelAction* action = CancelAction.load()) {
        action->SetEnabled(false);
        action->SetCaption(QString::fromUtf8(CancelCaptionDefault));
    }
}

void TFProgress::enablePreviousForm() {
    if (!PreviousForm) return;
    try {
        // A window that was already disabled when this one appeared stays disabled. The reference
        // is dropped afterwards in either case, so a second call does nothing.
        if (PreviousForm->Visible() && PreviousFormEnabled) PreviousForm->SetEnabled(true);
    } catch (...) {
        // A window that cannot be enabled again stays as it is.
    }
    PreviousForm.reset();
}

void TFProgress::StartCount(TFProgress* W, std::int32_t Max, bool ShowCancel, bool Pump, bool ShowSkip) {
    if (NoProgressUI.load()) return;
    if (!W) {
        // ProgressForm runs before the WindowDestroyed check below, so a start on the shared
        // window can replace a destroyed one.
        StartCount(ProgressForm(), Max, ShowCancel, Pump, ShowSkip);
        return;
    }
    if (WindowDestroyed.load()) return;
    resetCancelState(W);
    W->Controls.Caption = QString::fromUtf8(Progress::Caption);
    W->MaxPosition = Max;
    W->Controls.BarMin = 0;
    W->Controls.BarMax = Max;
    W->Controls.BarPosition = 0;
    W->Controls.BarVisible = true;
    W->Controls.LabelVisible = false;
    W->buttonLayout(ShowCancel, ShowSkip, ShowCancel || ShowSkip);
    W->Refresh();
    if (Pump) CallPumpHook();
    // Counted under Silent too, so that each start pairs with one stop whether or not a window
    // shows.
    ++W->NestingCount;
    if (!Silent.load() && !W->visible_ && !W->beingShown_) {
        // When this window is itself the active one, it must not be recorded as its own previous
        // window, since ShowProgress would then disable it.
        if (W->view_ && W->view_->IsActiveForm()) {
            W->showWindow();
        } else {
            W->PreviousForm = KitBackend::Current().ActiveForm();
            ShowProgress(W);
        }
    }
    if (Pump) pumpTimes(5);
}

void TFProgress::StartText(TFProgress* W, const QString& Text, bool ShowCancel, const QString& Caption,
                           bool ShowSkip) {
    if (!W) {
        // A worker process never makes the window here.
        if (NoProgressUI.load() && !FProgress) return;
        StartText(ProgressForm(), Text, false, QString(), false);
        return;
    }
    if (WindowDestroyed.load()) return;
    // Comes before the NoProgressUI test, so an existing window gets a fresh cancel state even
    // when nothing is displayed.
    resetCancelState(W);
    if (NoProgressUI.load()) return;
    if (!Caption.isEmpty()) W->Controls.Caption = Caption;
    W->MaxPosition = 1;
    W->Controls.BarVisible = false;
    W->Controls.LabelVisible = true;
    W->Controls.LabelText = Text;
    W->Controls.SubtitleText.clear();
    W->Controls.SubtitleVisible = false;
    W->buttonLayout(ShowCancel, ShowSkip, ShowCancel);
    W->Refresh();
    // Needs the new text in Controls, so it follows the assignments above.
    if (!Silent.load() && W->view_) W->view_->FitToLabel();
    ++W->NestingCount;
    if (!W->visible_ && !W->beingShown_) {
        CallPumpHook();
        W->PreviousForm.reset();
        if (!Silent.load()) {
            KitBackend::FormRef active = KitBackend::Current().ActiveForm();
            if (active && !(W->view_ && W->view_->IsActiveForm())) {
                W->PreviousForm = active;
                // Remembered before disabling, because enablePreviousForm uses it to decide
                // whether to enable the window again.
                W->PreviousFormEnabled = active->Enabled();
                if (W->PreviousFormEnabled) active->SetEnabled(false);
            }
            W->showWindow();
        }
    }
    pumpTimes(5);
}

void TFProgress::SetText(TFProgress* W, const QString& Text, bool ShowCancel, const QString& Caption) {
    if (!W || NoProgressUI.load()) return;
    // Silent counts as running because the window is not shown then; otherwise each new text would
    // open one more operation and raise NestingCount.
    if (Silent.load() || W->visible_) {
        W->Controls.LabelText = Text;
        W->Refresh();
    } else {
        StartText(W, Text, ShowCancel, Caption, false);
    }
    pumpTimes(10);
}

bool TFProgress::UpdateProgress(TFProgress* W, std::int32_t Position) {
    if (NoProgressUI.load()) return true;
    // With no window there is no Cancel button to ask, so AbortAll alone decides.
    if (!W) return !AbortAll.load();
    // Brings back a window that was hidden while its operation still runs, without recording a
    // previous window.
    if (!Silent.load() && !W->visible_ && !W->beingShown_ && !(W->view_ && W->view_->IsActiveForm()))
        W->showWindow();
    W->Controls.BarMin = 0;
    // A position beyond the maximum goes to the bar as it is; the bar keeps
    // its maximum.
    if (Position <= W->MaxPosition) W->Controls.BarMax = W->MaxPosition;
    W->Controls.BarPosition = Position;
    W->Refresh();
    CallPumpHook();
    // Read after the pump, so a Cancel click handled in this very call already stops the caller.
    return W->Cancelled.load() == 0 && !AbortAll.load();
}

// The text stays in Controls for later operations, while hideWindow puts the default back on the
// main window's command.
void TFProgress::SetCancelCaption(TFProgress* W, const QByteArray& Caption) {
    if (!W || NoProgressUI.load()) return;
    W->Controls.CancelCaption = QString::fromUtf8(Caption);
    if (tCancelAction* action = CancelAction.load()) action->SetCaption(W->Controls.CancelCaption);
    W->Refresh();
}

void TFProgress::StopProgress(TFProgress* W, bool Force) {
    if (!W || NoProgressUI.load()) return;
    // After two starts the first stop takes the count from 2 to 1 and the window stays; the second
    // takes it to 0 and hides it. The count drops even when the window was destroyed.
    if (W->NestingCount > 0) --W->NestingCount;
    if (WindowDestroyed.load()) return;
    if (!Force && W->NestingCount > 0) return;
    if (!W->visible_ || W->beingShown_) return;
    // Enabled before this window hides, so that the previous window can take the focus.
    W->enablePreviousForm();
    W->hideWindow();
}

void TFProgress::EndProgress(TFProgress* W, bool FreeForm) {
    if (!W || NoProgressUI.load()) return;
    try {
        CallPumpHook();
        // The stop below then brings the count to 0, however many operations were open.
        W->NestingCount = 1;
        StopProgress(W, true);
        // Bounded, so a window that stays visible cannot hold the caller here forever.
        for (int i = 0; i < 1001 && W->visible_; ++i)
            CallPumpHook();
    } catch (...) {
        // Ending never fails; the window is dealt with again next time.
    }
    if (FreeForm) {
        std::lock_guard<std::mutex> lock(formMutex());
        if (FProgress) {
            TFProgress* old = FProgress;
            // Cleared before the delete, so code run by the destructor no longer finds the window.
            // The mutex is still held and is not recursive, so that code must not call
            // ProgressForm. W is invalid afterwards if it was the shared window.
            FProgress = nullptr;
            try {
                delete old;
            } catch (...) {
            }
        }
    }
}

// The caller sets PreviousForm beforehand. NestingCount is not touched, so showing a window does
// not open an operation.
void TFProgress::ShowProgress(TFProgress* W) {
    if (!W || W->visible_ || W->beingShown_ || NoProgressUI.load()) return;
    if (W->PreviousForm) {
        W->PreviousFormEnabled = W->PreviousForm->Enabled();
        if (W->PreviousFormEnabled) W->PreviousForm->SetEnabled(false);
    }
    W->showWindow();
}

bool TFProgress::IsActive(const TFProgress* W) {
    // Visibility plays no part, so a silent operation counts as active.
    return W && W->NestingCount >= 1 && !NoProgressUI.load();
}

void TFProgress::FreeControls(TFProgress* W) {
    if (!W) return;
    W->Controls.Freed = true;
    if (W->view_) W->view_->FreeControls();
}

void TFProgress::CancelCommand() {
    // Same order as in showWindow, so the command does what its caption says.
    if (Controls.CancelVisible)
        CancelButtonClick();
    else if (Controls.SkipVisible)
        btSkipClick();
}

bool TFProgress::FormCloseQuery() const {
    return !visible_ || NoProgressUI.load();
}

void TFProgress::FormClose() {
    // Once hideWindow has run, the previous window has been dealt with.
    if (visible_) enablePreviousForm();
}

void TFProgress::FormMinimized() {
    if (NoProgressUI.load()) return;
    if (tProgressTrayIcon* tray = TrayIcon.load()) tray->HideApplication();
}

namespace Progress {

void InstallBaseHooks() {
    // Handed over by address, so the two adapters are static and last until the program ends; a
    // second call passes the same objects again.
    static BaseProgressWindow window;
    ProgressDisplay::SetProgressWindow(&window);
    KrSort::SetPumpHook(&CallPumpHook);
    static WaitProgressWindow wait;
    KrExecAndWait::SetWaitProgress(&wait);
}

} // namespace Progress
