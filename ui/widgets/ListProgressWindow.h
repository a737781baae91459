#pragma once
// The window of a file-list build: the shared progress window's bar, text
// line and buttons at the bottom of a larger window, above them the folder
// and file being read and what the scan found, filtered out and added, and,
// while a side is read over HTTP, the walk's counters and the two check
// boxes that steer it. It shows and changes only the state of its
// TFListProgress; the rules stay there.
//
// A backend makes it from CreateListProgressView:
//   return ListProgressWindow::Create(Progress);
#include "kit/KitBackend.h"
#include "ui/widgets/ProgressWindow.h"

#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QTimer;
class TFListProgress;
class TKrButton;

class tListProgressWindow : public tProgressForm, public KitBackend::tProgressView {
    Q_OBJECT
public:
    explicit tListProgressWindow(TFListProgress& Progress, QWidget* Parent = nullptr);
    ~tListProgressWindow() override;

    // tProgressView
    void Show() override;
    void Hide() override;
    void Refresh() override;
    void FreeControls() override;
    bool IsActiveForm() const override;

    // Every control carries its design name as object name (tests and
    // journeys find them by it).
    QLabel* Label(const char* Name) const;
    QCheckBox* ParseHTMLBox() const { return parseHTML_; }
    QCheckBox* ParseIndexPagesBox() const { return parseIndex_; }
    QProgressBar* Bar() const { return bar_; }

protected:
    void FormShow() override;
    void CancelClicked() override;

private:
    QLabel* label(const char* Name, int Left, int Top, const QString& Text, bool Visible = true);
    // Places the controls that hang at the bottom for the current height.
    void layoutForHeight();
    // Reads the walk now; the walk counts between two pumps without telling.
    void readWalk();

    TFListProgress& progress_;
    QProgressBar* bar_ = nullptr;
    QLabel* label1_ = nullptr;
    QCheckBox* parseIndex_ = nullptr;
    QCheckBox* parseHTML_ = nullptr;
    QTimer* walkTimer_ = nullptr;
    int clientHeight_ = 0;
    bool freed_ = false;
};

namespace ListProgressWindow {

// The window for a backend's CreateListProgressView.
std::unique_ptr<KitBackend::tProgressView> Create(TFListProgress& Progress);

} // namespace ListProgressWindow
