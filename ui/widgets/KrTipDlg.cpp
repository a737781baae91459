/*
 * Builds the tip window at fixed coordinates and runs it for TKrTipDialog, modally or not. Both
 * ways go through makeForm, which copies the source and range of the tips into the form, draws the
 * first tip and shows it. From then on the form pages by itself and changes only CurrentTip. When
 * the dialog finishes, the state of its box goes back to ShowNextTime.
 */
#include "ui/widgets/KrTipDlg.h"

#include "ui/widgets/KrButton.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QRandomGenerator>
#include <QStyle>

#include <algorithm>
#include <memory>

namespace KrTipDlg {
QString WindowCaption;
QString HeadingText;
TNumberedText NumberedText = nullptr;
} // namespace KrTipDlg

namespace {

constexpr int DesignWidth = 430;
constexpr int DesignHeight = 250;

} // namespace

TKrTipForm::TKrTipForm(QWidget* Owner) : QDialog(Owner) {
    setObjectName(QStringLiteral("KrTipForm"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setWindowTitle(QStringLiteral("Tallowmere Tipp"));
    setFixedSize(DesignWidth, DesignHeight);

    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setBackgroundRole(QPalette::Base);
    panel->setAutoFillBackground(true);
    panel->setGeometry(8, 8, DesignWidth - 16, 194);
    auto* icon = new QLabel(panel);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    icon->setGeometry(10, 10, 32, 32);
    icon->setAccessibleName(QStringLiteral("Tipp"));

    Label1 = new QLabel(QStringLiteral("  Wussten Sie schon ..."), panel);
    QFont heading = font();
    heading.setPointSize(12);
    heading.setBold(true);
    Label1->setFont(heading);
    Label1->setGeometry(48, 12, 250, 26);
    TipNumLabel = new QLabel(panel);
    TipNumLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TipNumLabel->setGeometry(300, 12, panel->width() - 300 - 10, 26);
    auto* line = new QFrame(panel);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(48, 42, panel->width() - 48 - 10, 2);
    TipText = new QLabel(panel);
    TipText->setWordWrap(true);
    TipText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TipText->setGeometry(56, 52, panel->width() - 56 - 12, panel->height() - 52 - 10);

    NextTimeCB = new QCheckBox(QStringLiteral("Beim Start zeigen"), this);
    NextTimeCB->setAccessibleName(NextTimeCB->text());
    NextTimeCB->move(10, 218);
    NextTimeCB->adjustSize();
    NextBtn = new TKrButton(QStringLiteral("Nächster"), this);
    // Both buttons are placed from the right edge: OkBtn starts at 342, this one at 252, which
    // leaves 10 pixels between them.
    NextBtn->SetBounds(DesignWidth - 8 - 80 - 10 - 80, 215, 80, 25);
    OkBtn = new TKrButton(QStringLiteral("Schließen"), this);
    OkBtn->SetBounds(DesignWidth - 8 - 80, 215, 80, 25);
    OkBtn->setDefault(true);

    connect(NextBtn, &QPushButton::clicked, this, &TKrTipForm::NextBtnClick);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TKrTipForm::ShowTip() {
    if (LastTip < FirstTip) {
        // Nothing to show: an empty pool.
        TipText->clear();
        TipNumLabel->hide();
        return;
    }
    // The number counts from the start of the range: text 10003 in a range from 10001 is shown as
    // tip 3.
    TipNumLabel->setText(QStringLiteral("Tipp Nr. %1 ").arg(CurrentTip - FirstTip + 1));
    TipNumLabel->setVisible(ShowTipNumber);
    QString tip;
    // Items.value gives an empty text for an index the pool no longer has. A destroyed pool reads
    // as null, and as makeForm leaves NumberedText null beside a pool, the tip is then empty too.
    if (StringPool)
        tip = StringPool->Items.value(CurrentTip);
    else if (NumberedText)
        tip = NumberedText(CurrentTip);
    TipText->setText(tip);
    TipText->setAccessibleName(tip);
}

void TKrTipForm::NextBtnClick() {
    if (LastTip < FirstTip) return;
    CurrentTip = CurrentTip >= LastTip ? FirstTip : CurrentTip + 1;
    ShowTip();
}

TKrTipDialog::TKrTipDialog(QObject* Owner) : QObject(Owner) {}

void TKrTipDialog::SetStartID(std::int32_t Value) {
    if (Value >= 0) FStartID = Value;
}

void TKrTipDialog::SetEndID(std::int32_t Value) {
    // Compared with the start set so far, so the order of calls matters: SetEndID(20) is ignored
    // while the start is still 10001.
    if (Value >= FStartID) FEndID = Value;
}

std::unique_ptr<TKrTipForm> TKrTipDialog::makeForm(QWidget* Owner) const {
    auto form = std::make_unique<TKrTipForm>(Owner);
    if (!KrTipDlg::WindowCaption.isEmpty()) form->setWindowTitle(KrTipDlg::WindowCaption);
    if (!KrTipDlg::HeadingText.isEmpty()) form->Label1->setText(KrTipDlg::HeadingText);
    form->ShowTipNumber = ShowTipNumber;
    if (FStringPool) {
        form->StringPool = FStringPool;
        form->FirstTip = 0;
        // An empty pool gives -1, below FirstTip, which skips the draw and makes ShowTip show
        // nothing.
        form->LastTip = std::int32_t(FStringPool->Items.size()) - 1;
    } else {
        form->NumberedText = KrTipDlg::NumberedText;
        form->FirstTip = std::min(FStartID, FEndID);
        form->LastTip = std::max(FStartID, FEndID);
    }
    if (form->LastTip >= form->FirstTip) {
        // Widened before subtracting, because 0 to 2147483647 holds one tip more than 32 bits with
        // a sign can count. The draw is an offset from 0 to count - 1: for 10001 to 10005 the
        // count is 5 and the offset at most 4.
        const auto count = quint64(qint64(form->LastTip) - form->FirstTip + 1);
        form->CurrentTip = form->FirstTip + std::int32_t(QRandomGenerator::global()->bounded(count));
    }
    form->ShowTip();
    form->NextTimeCB->setChecked(ShowNextTime);
    return form;
}

void TKrTipDialog::Execute(QWidget* Owner) {
    auto form = makeForm(Owner);
    form->exec();
    ShowNextTime = form->NextTimeCB->isChecked();
}

void TKrTipDialog::Open(QWidget* Owner, std::function<void()> Closed) {
    TKrTipForm* form = makeForm(Owner).release();
    // The form now deletes itself. Qt does so through deleteLater, so the box can still be read
    // while finished is being handled.
    form->setAttribute(Qt::WA_DeleteOnClose);
    // With this as the context, the connection ends when the TKrTipDialog is destroyed; Closed
    // then does not run.
    connect(form, &QDialog::finished, this, [this, form, Closed] {
        ShowNextTime = form->NextTimeCB->isChecked();
        if (Closed) Closed();
    });
    form->show();
}
