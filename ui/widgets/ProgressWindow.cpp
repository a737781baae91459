#include "ui/widgets/ProgressWindow.h"

#include "base/KrutilsDrives.h"
#include "kit/Progress.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/ScreenMetrics.h"
#include "ui/widgets/WidgetsBackend.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWindowStateChangeEvent>

namespace {

// The designed client area and controls, logical pixels at 96 dpi.
constexpr int DesignWidth = 477;
constexpr int ButtonTop = 31;
constexpr int ButtonWidth = 97;
constexpr int ButtonHeight = 21;
constexpr int LabelLeft = 8;
constexpr int LabelTop = 8;
// Room the text line keeps to the window's right and bottom edge.
constexpr int LabelMargin = 5;

} // namespace

tProgressForm::tProgressForm(TFProgress& Progress, const QString& Name, QWidget* Owner)
    : tKrForm(Name, Owner), core_(Progress) {
    skip_ = new TKrButton(QString(), this);
    skip_->setObjectName(QStringLiteral("btSkip"));
    skip_->setAutoDefault(false);
    cancel_ = new TKrButton(QString(), this);
    cancel_->setObjectName(QStringLiteral("CancelButton"));
    cancel_->setAutoDefault(false);
    connect(skip_, &QPushButton::clicked, this, [this] { SkipClicked(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { CancelClicked(); });
}

void tProgressForm::SkipClicked() {
    core_.btSkipClick();
}

void tProgressForm::CancelClicked() {
    core_.CancelButtonClick();
}

void tProgressForm::FormShow() {
    // Most desktops offer no minimize button on a dialog, so a window that
    // may go to the tray becomes a plain one; its size stays fixed.
    const bool minimizable = Progress::TrayIcon.load() != nullptr;
    Qt::WindowFlags flags = (minimizable && !Krutils::RunningUnderWine ? Qt::Window : Qt::Dialog) |
                            Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint;
    if (minimizable) flags |= Qt::WindowMinimizeButtonHint;
    if (flags != windowFlags()) setWindowFlags(flags);
    // A window that went to the tray minimized comes back as a window.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
}

void tProgressForm::changeEvent(QEvent* Event) {
    tKrForm::changeEvent(Event);
    if (Event->type() != QEvent::WindowStateChange) return;
    // Only the step into the minimized state: a window shown again from the
    // tray may still carry the state until it is restored.
    const auto* change = static_cast<QWindowStateChangeEvent*>(Event);
    if (!isMinimized() || (change->oldState() & Qt::WindowMinimized)) return;
    // Hiding the program in the middle of the state change would be undone
    // by a minimizing that shows the window afterwards.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible() && isMinimized()) core_.FormMinimized();
        },
        Qt::QueuedConnection);
}

void tProgressForm::closeEvent(QCloseEvent* Event) {
    if (!core_.FormCloseQuery()) {
        Event->ignore();
        return;
    }
    core_.FormClose();
    tKrForm::closeEvent(Event);
}

void tProgressForm::reject() {
    if (cancel_->isVisible()) {
        cancel_->click();
        return;
    }
    if (core_.FormCloseQuery()) QDialog::reject();
}

tProgressWindow::tProgressWindow(TFProgress& Progress)
    : tProgressForm(Progress, QStringLiteral("FProgress")), progress_(Progress) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Only the position comes back; the size is the object's.
    RestoreSize = false;
    SetDialogBorder(true);
    setModal(false);
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    bar_ = new QProgressBar(this);
    bar_->setGeometry(8, 6, 464, 17);
    bar_->setTextVisible(false);
    bar_->setAccessibleName(QStringLiteral("Fortschritt"));

    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->move(LabelLeft, LabelTop);
    label_->hide();

    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->move(9, 62);

    resize(DesignWidth, progress_.Controls.ClientHeight);
    ApplyControls();
}

void tProgressWindow::ApplyControls() {
    const TFProgress::tControls& c = progress_.Controls;
    if (c.Freed) return;
    setWindowTitle(c.Caption);
    setAccessibleName(c.Caption);

    bar_->setVisible(c.BarVisible);
    bar_->setRange(c.BarMin, c.BarMax);
    // A position beyond the maximum shows a full bar; the object keeps it.
    bar_->setValue(std::clamp(c.BarPosition, c.BarMin, std::max(c.BarMin, c.BarMax)));

    label_->setVisible(c.LabelVisible);
    if (label_->text() != c.LabelText) {
        label_->setText(c.LabelText);
        if (!label_->wordWrap()) label_->adjustSize();
    }
    label_->setAccessibleName(c.LabelText);
    subtitle_->setVisible(c.SubtitleVisible);
    subtitle_->setText(c.SubtitleText);
    subtitle_->adjustSize();

    skip_->SetCaption(c.SkipCaption);
    skip_->SetBounds(c.SkipLeft, ButtonTop, ButtonWidth, ButtonHeight);
    skip_->setVisible(c.SkipVisible);
    cancel_->SetCaption(c.CancelCaption);
    if (c.CancelAnchoredRight)
        cancel_->SetBounds(width() - (DesignWidth - c.CancelLeft), ButtonTop, ButtonWidth, ButtonHeight);
    else
        cancel_->SetBounds(c.CancelLeft, ButtonTop, ButtonWidth, ButtonHeight);
    cancel_->setVisible(c.CancelVisible);

    // The object sets the height at every start; a text line that made the
    // window taller keeps it so until then.
    if (c.ClientHeight != appliedClientHeight_) {
        appliedClientHeight_ = c.ClientHeight;
        setFixedHeight(c.ClientHeight);
    }
    setFixedWidth(width());
}

void tProgressWindow::FitToLabel() {
    if (progress_.Controls.Freed) return;
    const QRect area = ScreenMetrics::AvailableArea();
    const int widthLimit = std::max(DesignWidth, area.width());
    label_->setWordWrap(false);
    label_->adjustSize();
    int needWidth = LabelLeft + label_->width() + LabelMargin;
    if (needWidth > widthLimit) {
        // Too long for the screen: the line wraps at the screen's width.
        label_->setWordWrap(true);
        const int labelWidth = widthLimit - LabelLeft - LabelMargin;
        label_->resize(labelWidth, label_->heightForWidth(labelWidth));
        needWidth = widthLimit;
    }
    const int needHeight =
        std::min(LabelTop + label_->height() + LabelMargin, std::max(area.height(), height()));
    if (needWidth > width()) setFixedWidth(needWidth);
    if (needHeight > height()) setFixedHeight(needHeight);
}

void tProgressWindow::PlaceOverMainWindow() {
    const QRect main = WidgetsBackend::Instance().MainWindowFrame();
    const int ownWidth = frameGeometry().width();
    // Halving toward zero, as integer division in C++ does.
    move(main.left() + (main.width() - ownWidth) / 2, main.top() + 50);
}

void tProgressWindow::FormShow() {
    tProgressForm::FormShow();
    PlaceOverMainWindow();
}

void tProgressWindow::showEvent(QShowEvent* Event) {
    tKrForm::showEvent(Event);
    // The frame is known only now; the centring counts it.
    PlaceOverMainWindow();
}

tProgressWindowView::tProgressWindowView(TFProgress& Progress) : window_(new tProgressWindow(Progress)) {}

tProgressWindowView::~tProgressWindowView() {
    delete window_;
}

void tProgressWindowView::Show() {
    window_->ApplyControls();
    window_->show();
    window_->raise();
}

void tProgressWindowView::Hide() {
    window_->hide();
}

void tProgressWindowView::Refresh() {
    window_->ApplyControls();
}

void tProgressWindowView::FitToLabel() {
    window_->FitToLabel();
}

void tProgressWindowView::FreeControls() {
    // Worker processes never get this backend; here the window only stops
    // following the object (ApplyControls reads Freed).
    window_->hide();
}

bool tProgressWindowView::IsActiveForm() const {
    return QApplication::activeWindow() == window_;
}
