#include "ui/kit/widgets/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent)
    : QGroupBox(Caption, Parent), layout_(new QVBoxLayout(this)) {
    setAccessibleName(Caption.trimmed());
    for (int i = 0; i < Items.size(); ++i) {
        auto* b = new QRadioButton(Items[i], this);
        b->setAccessibleName(Items[i]);
        // Exclusivity is kept by hand: a QButtonGroup cannot show "none".
        b->setAutoExclusive(false);
        layout_->addWidget(b);
        buttons_.append(b);
        connect(b, &QRadioButton::clicked, this, [this, i](bool) {
            // A click on the chosen item keeps it chosen.
            SetItemIndex(i);
        });
    }
}

int TRadioGroup::ItemIndex() const {
    for (int i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked()) return i;
    return -1;
}

void TRadioGroup::SetItemIndex(int Index) {
    if (Index < 0 || Index >= buttons_.size()) Index = -1;
    // A click has checked the new button already, beside the old one: the
    // choice before it is the one last made here.
    const int before = chosen_;
    for (int i = 0; i < buttons_.size(); ++i) buttons_[i]->setChecked(i == Index);
    chosen_ = Index;
    if (before != Index) emit Changed(Index);
}

void TRadioGroup::SetItems(const QStringList& Items) {
    for (int i = 0; i < buttons_.size() && i < Items.size(); ++i) {
        buttons_[i]->setText(Items[i]);
        buttons_[i]->setAccessibleName(Items[i]);
    }
}
