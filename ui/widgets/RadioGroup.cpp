#include "ui/widgets/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent)
    : QGroupBox(Caption, Parent), group_(new QButtonGroup(this)), layout_(new QVBoxLayout(this)) {
    setAccessibleName(Caption.trimmed());
    // The items stay exclusive radio buttons as Qt knows them, so that screen
    // readers are told "radio button" and every way of checking one (a click,
    // the arrow keys, an assistive tool's toggle) unchecks the others. The
    // group holds just these items: other controls the caller puts into the
    // frame do not join.
    group_->setExclusive(true);
    for (int i = 0; i < Items.size(); ++i) {
        auto* b = new QRadioButton(Items[i], this);
        b->setAccessibleName(Items[i]);
        group_->addButton(b, i);
        layout_->addWidget(b);
        buttons_.append(b);
        // toggled, not clicked: an assistive tool's action checks the item
        // without a click and must change the setting all the same.
        connect(b, &QRadioButton::toggled, this, [this, i](bool On) {
            if (On) chosen(i);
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
    if (Index >= 0) {
        // Checking it unchecks the others and reports the choice (toggled).
        buttons_[Index]->setChecked(true);
        return;
    }
    // None: an exclusive group refuses to uncheck its checked item, so the
    // rule is lifted for that one step.
    if (QAbstractButton* checked = group_->checkedButton()) {
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
    }
    chosen(-1);
}

void TRadioGroup::chosen(int Index) {
    if (chosen_ == Index) return;
    chosen_ = Index;
    emit Changed(Index);
}

void TRadioGroup::SetItems(const QStringList& Items) {
    for (int i = 0; i < buttons_.size() && i < Items.size(); ++i) {
        buttons_[i]->setText(Items[i]);
        buttons_[i]->setAccessibleName(Items[i]);
    }
}
