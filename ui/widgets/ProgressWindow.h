#pragma once
// The window of a progress object: bar or text line, Skip and Cancel. It
// shows the object's controls as they are and reports its buttons; the
// object decides when it shows, what it says and where the buttons go.
#include "kit/KitBackend.h"
#include "ui/widgets/KrForm.h"

class QLabel;
class QProgressBar;
class TKrButton;
class TFProgress;

// What every window of a progress object shares: Skip and Cancel report to
// the object, the object may refuse the close box, and Esc is the Cancel
// button while that shows (the window itself goes only when its operation
// ends).
class tProgressForm : public tKrForm {
    Q_OBJECT
public:
    tProgressForm(TFProgress& Progress, const QString& Name, QWidget* Owner = nullptr);
    TKrButton* SkipButton() const { return skip_; }
    TKrButton* CancelButton() const { return cancel_; }

protected:
    // The border: with the main window's tray icon a plain window that can
    // be minimized, else a dialog. Derived windows run it first.
    void FormShow() override;
    void closeEvent(QCloseEvent* Event) override;
    // Minimizing takes the program into the tray.
    void changeEvent(QEvent* Event) override;
    // The button handlers of the object the window shows (a list progress
    // object has its own Cancel).
    virtual void SkipClicked();
    virtual void CancelClicked();

public slots:
    void reject() override;

protected:
    TKrButton* skip_;
    TKrButton* cancel_;

private:
    TFProgress& core_;
};

class tProgressWindow : public tProgressForm {
    Q_OBJECT
public:
    explicit tProgressWindow(TFProgress& Progress);

    // Takes the object's controls.
    void ApplyControls();
    // Grows to hold the text line (never shrinks, stops at the screen).
    void FitToLabel();
    // Over the main window: its top + 50, centred across it.
    void PlaceOverMainWindow();

    const TFProgress& Progress() const { return progress_; }
    QProgressBar* Bar() const { return bar_; }
    QLabel* TextLabel() const { return label_; }
    QLabel* Subtitle() const { return subtitle_; }

protected:
    void FormShow() override;
    void showEvent(QShowEvent* Event) override;

private:
    TFProgress& progress_;
    QProgressBar* bar_;
    QLabel* label_;
    QLabel* subtitle_;
    int appliedClientHeight_ = -1;
};

// The view the core drives: one window per progress object.
class tProgressWindowView : public KitBackend::tProgressView {
public:
    explicit tProgressWindowView(TFProgress& Progress);
    ~tProgressWindowView() override;
    void Show() override;
    void Hide() override;
    void Refresh() override;
    void FitToLabel() override;
    void FreeControls() override;
    bool IsActiveForm() const override;

    tProgressWindow* Window() const { return window_; }

private:
    tProgressWindow* window_;
};
