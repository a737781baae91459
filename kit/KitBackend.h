#pragma once
// Everything of the UI kit that a user would see goes through one backend:
// the headless one (no display, the service, worker threads), a scripted one
// for tests, and the window one of the widgets library. The core keeps the
// state and the rules; a backend only shows and reports what the user did.
#include <QString>
#include <memory>

class TFProgress;
class TFListProgress;
class TFDecision;
class TFChoice;
class TFInfoChoice;

namespace KitBackend {

// A window of the program that the progress window disables while it shows.
// The handle outlives the window: a window that is gone reads as hidden and
// disabled, and enabling it does nothing.
class tFormRef {
public:
    virtual ~tFormRef() = default;
    virtual bool Visible() const = 0;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool Enabled) = 0;
};
using FormRef = std::shared_ptr<tFormRef>;

// The window side of one progress object.
class tProgressView {
public:
    virtual ~tProgressView() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // The controls of the progress object changed.
    virtual void Refresh() = 0;
    // Grows the window so that the text line fits (never shrinks it).
    virtual void FitToLabel() {}
    virtual void FreeControls() {}
    // The progress window itself is the active window of the program.
    virtual bool IsActiveForm() const { return false; }
};

class tKitBackend {
public:
    virtual ~tKitBackend() = default;
    // False: nothing can be shown, so every question takes its default at
    // once, a choice answers 0 and a progress window only keeps its state.
    virtual bool ShowsWindows() const { return false; }
    // The program is ending: questions use the plain box instead of a window.
    virtual bool ApplicationTerminating() const { return false; }
    virtual std::unique_ptr<tProgressView> CreateProgressView(TFProgress& Progress);
    // The window of a file-list build (nullptr: none, it only keeps its
    // state).
    virtual std::unique_ptr<tProgressView> CreateListProgressView(TFListProgress& Progress) {
        (void)Progress;
        return nullptr;
    }
    // The active window of the program, if any.
    virtual FormRef ActiveForm() { return nullptr; }
    // Plain question box: 1 = Yes, 0 = No, -1 = Cancel. The default button
    // is Yes exactly when DefaultYes is set.
    virtual int QuestionBox(const QString& Text, const QString& Caption, bool WithCancel, bool DefaultYes,
                            bool QuestionIcon);
    // Shows the question window modally; the dialog's fields carry the answer.
    virtual void RunDecision(TFDecision& Dialog) { (void)Dialog; }
    // Show the choice windows modally; true when closed with OK (the
    // selection and the check box are in the dialog's fields).
    virtual bool RunChoice(TFChoice& Dialog) {
        (void)Dialog;
        return false;
    }
    virtual bool RunInfoChoice(TFInfoChoice& Dialog) {
        (void)Dialog;
        return false;
    }
};

// The backend that never shows anything.
tKitBackend& Headless();

// Installs Backend for the calling thread, which becomes the GUI thread (with
// a Qt application object its thread is the GUI thread in any case).
// nullptr goes back to headless. The backend must outlive its use.
void Install(tKitBackend* Backend);
// The installed backend on the GUI thread; the headless one anywhere else.
tKitBackend& Current();
bool OnGuiThread();

} // namespace KitBackend
