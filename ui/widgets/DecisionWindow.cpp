/*
 * Shows one question and passes the answer to the dialog object, which holds the texts, the flags
 * and the countdown state. The constructor reads those fields once to build and size the window,
 * so they must be filled before it runs. Showing the window resets the answer to No and starts the
 * timer; each tick asks the object whether to wait, close or go on. Buttons, close box and
 * countdown all end in done(), which stops the timer.
 */
#include "ui/widgets/DecisionWindow.h"

#include "kit/Decision.h"
#include "kit/Progress.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/ProgressWindow.h"
#include "ui/widgets/ScreenMetrics.h"
#include "ui/widgets/WidgetsBackend.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int DesignWidth = 296;
constexpr int DesignHeight = 72;
constexpr int QuestionLeft = 8;
constexpr int QuestionTop = 8;
constexpr int YesTop = 43;
// The countdown notice and the check box lie this far below the buttons.
constexpr int BelowButtons = 7;
constexpr int FirstTickMs = 100;
constexpr int TickMs = 1000;

// Converts design pixels at 96 dpi to the screen's, rounding down: 55 at 144 dpi gives 82.
int scaled(int Pixels) {
    return Pixels * ScreenMetrics::LogicalDpi() / 96;
}

} // namespace

tDecisionWindow::tDecisionWindow(TFDecision& Dialog)
    : tKrForm(QStringLiteral("FDecision"), QApplication::activeWindow()), dialog_(Dialog) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // A new window for every question, always centred over the main window.
    RestorePlacement = false;
    RestoreSize = false;
    SetDialogBorder(true);
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    question_ = new QLabel(this);
    question_->setTextFormat(Qt::PlainText);
    question_->move(QuestionLeft, QuestionTop);
    countdown_ = new QLabel(this);
    countdown_->setTextFormat(Qt::PlainText);
    countdown_->move(8, 77);
    yes_ = new TKrButton(QString(), this);
    yes_->SetBounds(44, YesTop, 57, 25);
    no_ = new TKrButton(QString(), this);
    no_->SetBounds(128, YesTop, 57, 25);
    cancel_ = new TKrButton(QString(), this);
    cancel_->SetBounds(216, 42, 73, 26);
    skip_ = new QCheckBox(QStringLiteral("Dies nicht noch einmal fragen"), this);
    skip_->setGeometry(128, 75, 161, 17);
    skip_->setAccessibleName(skip_->text());
    // Without this a focused button would become the default one, and Enter would no longer follow
    // YesIsDefault.
    for (QPushButton* b : {yes_, no_, cancel_})
        b->setAutoDefault(false);

    connect(yes_, &QPushButton::clicked, this, [this] {
        dialog_.YesClick();
        accept();
    });
    connect(no_, &QPushButton::clicked, this, [this] {
        dialog_.NoClick();
        accept();
    });
    // Calls QDialog::reject() directly, after CancelClick has recorded the answer; the overridden
    // reject() stands for closing without an answer.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        dialog_.CancelClick();
        QDialog::reject();
    });
    connect(skip_, &QCheckBox::toggled, this, [this](bool On) { dialog_.SkipTicked = On; });

    timer_ = new QTimer(this);
    // Single shot, as OnTimer starts the next wait itself, and only when the countdown goes on.
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &tDecisionWindow::OnTimer);

    layOut();
}

// Widths and heights are collected in w and h first, and the window is resized before the button
// row is placed, because that row is measured from the bottom edge.
void tDecisionWindow::layOut() {
    setWindowTitle(dialog_.Caption);
    setAccessibleName(dialog_.Caption);
    question_->setText(dialog_.Question);
    question_->setAccessibleName(dialog_.Question);
    question_->setWordWrap(false);
    question_->adjustSize();
    // A question wider than the screen wraps at the screen's width.
    const QRect area = ScreenMetrics::AvailableArea();
    if (QuestionLeft + question_->width() + 5 > area.width() && area.width() > DesignWidth) {
        const int w = area.width() - QuestionLeft - 5;
        question_->setWordWrap(true);
        question_->resize(w, question_->heightForWidth(w));
    }
    yes_->SetCaption(dialog_.YesCaption);
    no_->SetCaption(dialog_.NoCaption);
    cancel_->SetCaption(dialog_.CancelCaption);
    cancel_->setVisible(dialog_.CancelVisible);

    // The question fits: 15 pixels between it and the buttons, 5 to the edge.
    int w = DesignWidth, h = DesignHeight;
    // A question that ends at y 47 reaches past the buttons' design top of 43, so h becomes 72 +
    // 15 + 4 = 91. One that ends at 21 leaves 22 pixels and h stays 72.
    const int bottom = question_->y() + question_->height();
    if (yes_->Top() - bottom < 15) h += 15 - (yes_->Top() - bottom);
    w = std::max(w, question_->x() + question_->width() + 5);
    const bool extraRow = !dialog_.CountDownLabel.isEmpty() || dialog_.SkipBoxVisible;
    if (extraRow) h += scaled(20);
    countdown_->setText(dialog_.CountDownLabel);
    countdown_->setAccessibleName(dialog_.CountDownLabel);
    countdown_->adjustSize();
    skip_->setVisible(dialog_.SkipBoxVisible);
    skip_->setChecked(dialog_.SkipTicked);
    if (!dialog_.CountDownLabel.isEmpty()) w = std::max(w, countdown_->x() + countdown_->width() + 10);
    // The check box's text is longer in this font than in the design.
    skip_->resize(std::max(161, skip_->sizeHint().width()), skip_->height());
    if (dialog_.SkipBoxVisible) w = std::max(w, skip_->x() + skip_->width() + 7);
    // The screen limits the window, but never below the design size.
    w = std::min(w, std::max(DesignWidth, area.width()));
    setFixedSize(w, std::min(h, std::max(DesignHeight, area.height())));

    // The button row keeps its distance to the bottom edge.
    const int top = height() - scaled(extraRow ? 55 : 35);
    yes_->SetTop(top);
    no_->SetTop(top);
    cancel_->SetTop(top);
    const int below = yes_->Top() + yes_->Height() + BelowButtons;
    countdown_->move(countdown_->x(), below);
    skip_->move(skip_->x(), below);

    yes_->setDefault(dialog_.YesIsDefault);
    no_->setDefault(!dialog_.YesIsDefault);
}

void tDecisionWindow::place() {
    const QRect main = WidgetsBackend::Instance().MainWindowFrame();
    const QRect own = frameGeometry();
    int top = main.top() + main.height() / 2 - own.height() / 2;
    const int left = main.left() + main.width() / 2 - own.width() / 2;
    // Not over the progress window: 10 pixels below it.
    if (TFProgress* p = Progress::FProgress; p && p->Visible()) {
        const QWidget* pw = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<tProgressWindow*>(w) && w->isVisible()) pw = w;
        if (pw) {
            // QRect::bottom() is the last row inside the frame, hence the 1. A progress window
            // that ends at 500 pushes the question down to 510 or lower.
            const int progressBottom = pw->frameGeometry().bottom() + 1;
            if (top < progressBottom + 10) top = progressBottom + 10;
        }
    }
    move(left, top);
}

// The answer starts as No, so closing the window without a button leaves it there. DefaultYes
// picks the button with the focus, while YesIsDefault picked the default button in layOut.
void tDecisionWindow::FormShow() {
    dialog_.AnsweredYes = false;
    firstTick_ = true;
    place();
    (dialog_.DefaultYes ? yes_ : no_)->setFocus();
    timer_->start(FirstTickMs);
}

void tDecisionWindow::showEvent(QShowEvent* Event) {
    tKrForm::showEvent(Event);
    // The frame is known only now; the centring counts it.
    place();
}

// The stop matters when this is called directly: a tick still pending would otherwise count a
// second time. The first tick, 100 ms after showing, also brings the window to the front.
void tDecisionWindow::OnTimer() {
    timer_->stop();
    if (firstTick_) {
        firstTick_ = false;
        raise();
        activateWindow();
    }
    switch (dialog_.TimerTick()) {
    case TFDecision::TTick::Stop:
        return;
    // Neither YesClick nor NoClick runs here; the answer is whatever the dialog object holds after
    // TimerTick.
    case TFDecision::TTick::Close:
        accept();
        return;
    case TFDecision::TTick::Continue:
        countdown_->setText(dialog_.CountDownLabel);
        countdown_->setAccessibleName(dialog_.CountDownLabel);
        countdown_->adjustSize();
        timer_->start(TickMs);
        return;
    }
}

void tDecisionWindow::reject() {
    // The close box: no answer given, so No (Cancel only through its button).
    QDialog::reject();
}

// QDialog would turn Esc into reject(). The key is swallowed here, so without a Cancel button Esc
// does nothing.
void tDecisionWindow::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        // Esc is the Cancel button, and only while it is shown.
        if (cancel_->isVisible()) cancel_->click();
        return;
    }
    QDialog::keyPressEvent(Event);
}

void tDecisionWindow::done(int Result) {
    timer_->stop();
    QDialog::done(Result);
}
