/*
 * Makes one control of a small dialog per call, with its object name and starting state set, and
 * takes the accessible names of boxes, labels and edits from SpokenCaption().
 */
#include "ui/main/SmallDialogControls.h"

#include "ui/kit/widgets/KrButton.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

namespace SmallDialogControls {

QString SpokenCaption(const QString& Caption) {
    // simplified() also trims both ends and shrinks every run of white space, so "Copy\n  all
    // files" becomes "Copy all files".
    return TKrButton::PlainCaption(Caption).simplified();
}

void SetDialogFont(QDialog& Dialog) {
    Dialog.setFont(QFont(QStringLiteral("Tahoma"), 8));
}

QCheckBox* NewCheckBox(QWidget* Parent, const char* Name, const QString& Caption, bool Checked) {
    auto* box = new QCheckBox(Caption, Parent);
    box->setObjectName(QString::fromLatin1(Name));
    box->setAccessibleName(SpokenCaption(Caption));
    box->setChecked(Checked);
    return box;
}

QLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Text) {
    auto* label = new QLabel(Text, Parent);
    label->setObjectName(QString::fromLatin1(Name));
    label->setAccessibleName(SpokenCaption(Text));
    return label;
}

QLineEdit* NewEdit(QWidget* Parent, const char* Name, const QString& LabelCaption, int MaxLength) {
    auto* edit = new QLineEdit(Parent);
    edit->setObjectName(QString::fromLatin1(Name));
    edit->setAccessibleName(SpokenCaption(LabelCaption));
    // Zero, the default, sets no limit and leaves QLineEdit's own of 32767 characters.
    if (MaxLength > 0) edit->setMaxLength(MaxLength);
    return edit;
}

TKrButton* NewButton(QWidget* Parent, const char* Name, const QString& Caption) {
    auto* button = new TKrButton(Caption, Parent);
    button->setObjectName(QString::fromLatin1(Name));
    return button;
}

} // namespace SmallDialogControls
