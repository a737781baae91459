/*
 * Builds a dialog around a read-only, unwrapped text with a row of buttons under it. The
 * constructor lays everything out at the designed size, and a caller may change the memo and the
 * buttons before the window shows. On showing, FormShow fits the window to them and records their
 * gaps to the right and bottom edges, which resizeEvent then keeps. A click on a button ends the
 * dialog through closeWith, which leaves the button's number in Choice.
 */
#include "ui/widgets/ShowStuff.h"

#include "ui/widgets/KrButton.h"
#include "ui/widgets/KrForm.h"
#include "ui/widgets/ScreenMetrics.h"

#include <QPlainTextEdit>
#include <QResizeEvent>

namespace {

// Designed client size; the window never gets smaller than 100 x 100.
constexpr int DesignWidth = 604;
constexpr int DesignHeight = 343;
// The designed window's border and caption. The window's rules size the
// whole window; Qt sizes the client area, so they are taken off.
constexpr int FrameWidth = 8;
constexpr int FrameHeight = 32;
constexpr int MemoMargin = 7;
constexpr int ButtonRowTop = 318;
constexpr int ButtonHeight = 19;
constexpr int CancelRightGap = 8;

} // namespace

TFShowStuff::TFShowStuff(QWidget* Owner) : QDialog(Owner) {
    setObjectName(QStringLiteral("FShowStuff"));
    setSizeGripEnabled(true);
    setMinimumSize(100, 100);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFont(QFont(QStringLiteral("Courier New"), 10));
    QPalette info = Memo1->palette();
    info.setColor(QPalette::Base, info.color(QPalette::ToolTipBase));
    info.setColor(QPalette::Text, info.color(QPalette::ToolTipText));
    Memo1->setPalette(info);
    // At the designed size this is 590 x 304, which leaves 7 pixels on the left, right and top and
    // 7 above the buttons.
    Memo1->setGeometry(MemoMargin, MemoMargin, DesignWidth - 2 * MemoMargin, ButtonRowTop - 2 * MemoMargin);

    btOne = new TKrButton(QString(), this);
    btOne->SetBounds(8, ButtonRowTop, 110, ButtonHeight);
    btOne->hide();
    btTwo = new TKrButton(QString(), this);
    btTwo->SetBounds(126, ButtonRowTop, 110, ButtonHeight);
    btTwo->hide();
    btOK = new TKrButton(QStringLiteral("OK"), this);
    btOK->SetBounds((DesignWidth - 75) / 2, ButtonRowTop, 75, ButtonHeight);
    btOK->setDefault(true);
    btCancel = new TKrButton(QStringLiteral("Abbrechen"), this);
    btCancel->SetBounds(DesignWidth - CancelRightGap - 75, ButtonRowTop, 75, ButtonHeight);

    connect(btOK, &QPushButton::clicked, this, [this] { closeWith(0, true); });
    connect(btCancel, &QPushButton::clicked, this, [this] { closeWith(0, false); });
    connect(btOne, &QPushButton::clicked, this, [this] { closeWith(1, true); });
    connect(btTwo, &QPushButton::clicked, this, [this] { closeWith(2, true); });
    resize(DesignWidth, DesignHeight);
}

void TFShowStuff::closeWith(std::int32_t Which, bool Ok) {
    // Stored first, because accept() and reject() notify listeners and end exec(), after which the
    // caller reads it.
    Choice = Which;
    Ok ? accept() : reject();
}

void TFShowStuff::FormShow() {
    // With the designed layout this gives 590 + 22 - 8 = 604 by 318 + 19 + 38 - 32 = 343. On the
    // first showing FAnchors is still empty, so the resize leaves the memo as the caller sized it.
    resize(Memo1->width() + 22 - FrameWidth, btOK->Top() + btOK->Height() + 38 - FrameHeight);
    centreOk();
    // From here on the memo follows all four sides and the buttons the
    // bottom, at the distances they have now.
    FAnchors = TAnchors{width() - (Memo1->x() + Memo1->width()), height() - (Memo1->y() + Memo1->height()),
                        height() - btOK->Top(), width() - btCancel->Left()};
    setEnabled(true);
    // OK comes first, then btTwo if it was made the default, then btOne.
    if (btOK->isVisibleTo(this))
        btOK->setFocus();
    else if (btTwo->isVisibleTo(this) && btTwo->isDefault())
        btTwo->setFocus();
    else if (btOne->isVisibleTo(this))
        btOne->setFocus();
}

void TFShowStuff::showEvent(QShowEvent* Event) {
    const QRect screen = ScreenMetrics::AvailableArea();
    FormShow();
    // Needs the size FormShow has just set. It also comes before QDialog::showEvent, which picks a
    // position itself for a dialog that was not moved.
    move(screen.x() + (screen.width() - width()) / 2, screen.y() + (screen.height() - height()) / 2);
    QDialog::showEvent(Event);
}

void TFShowStuff::resizeEvent(QResizeEvent* Event) {
    QDialog::resizeEvent(Event);
    // Before the first showing there are no gaps to keep. With the designed ones, a window of 804
    // x 443 gets a memo of 790 x 404, buttons at 418 and Cancel at 721.
    if (FAnchors) {
        const int w = width(), h = height();
        Memo1->resize(w - FAnchors->MemoRight - Memo1->x(), h - FAnchors->MemoBottom - Memo1->y());
        for (TKrButton* b : {btOne, btTwo, btOK, btCancel})
            b->SetTop(h - FAnchors->ButtonBottom);
        // Cancel keeps to the right edge, so that the centred OK never runs
        // into it on a wide window.
        btCancel->SetLeft(w - FAnchors->CancelRight);
    }
    centreOk();
}

void TFShowStuff::centreOk() {
    btOK->SetLeft((width() - btOK->Width()) / 2);
}

namespace ShowStuff {

std::unique_ptr<TFShowStuff> CreateTextViewer(const QString& Caption, bool ShowOK, bool ShowCancel) {
    std::unique_ptr<TFShowStuff> viewer;
    KrForm::CreateForm(viewer);
    viewer->setWindowTitle(Caption);
    viewer->btOne->hide();
    viewer->btTwo->hide();
    // Settled before the window shows, as FormShow picks the focused button by visibility.
    viewer->btOK->setVisible(ShowOK);
    viewer->btCancel->setVisible(ShowCancel);
    return viewer;
}

} // namespace ShowStuff
