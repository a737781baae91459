/*
 * Small builders that give dialogs a common look and controls that can be found by object name and
 * read aloud by accessible name. The widgets belong to the Parent passed in; the button row has no
 * parent until the caller adds it to a layout.
 */
#include "ui/main/DialogControls.h"

#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace DialogControls {

QString SpokenCaption(const QString& Caption) {
    // simplified() also turns line breaks and runs of blanks into single spaces.
    return TKrButton::PlainCaption(Caption).simplified();
}

void SetDialogFont(QWidget& Dialog) {
    Dialog.setFont(QFont(QStringLiteral("Tahoma"), 8));
}

QCheckBox* CheckBox(QWidget* Parent, const char* Name, const QString& Caption, bool Checked) {
    auto* box = Named(new QCheckBox(Caption, Parent), Name, Caption);
    box->setChecked(Checked);
    return box;
}

QLabel* Label(QWidget* Parent, const char* Name, const QString& Text) {
    auto* label = new QLabel(Text, Parent);
    label->setTextFormat(Qt::PlainText);
    // Name may be null for a label that nobody looks up.
    if (Name) label->setObjectName(QString::fromLatin1(Name));
    label->setAccessibleName(SpokenCaption(Text));
    return label;
}

QLineEdit* Edit(QWidget* Parent, const char* Name, const QString& LabelCaption, int MaxLength,
                int MinimumWidth) {
    auto* edit = Named(new QLineEdit(Parent), Name, LabelCaption);
    // Zero or less keeps Qt's own limit.
    if (MaxLength > 0) edit->setMaxLength(MaxLength);
    if (MinimumWidth > 0) edit->setMinimumWidth(MinimumWidth);
    return edit;
}

QPushButton* FolderButton(QWidget* Parent, const char* Name, const QString& EditLabel) {
    auto* button =
        Named(new QPushButton(QStringLiteral("..."), Parent), Name, EditLabel + QStringLiteral(" ..."));
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
    return button;
}

QHBoxLayout* ButtonRow(QPushButton* Ok, QPushButton* Cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(Ok);
    // With Cancel both buttons sit at the right; without it a second stretch centres Ok.
    if (Cancel)
        row->addWidget(Cancel);
    else
        row->addStretch(1);
    return row;
}

} // namespace DialogControls
