#pragma once
// Makers of the named controls of the option and input dialogs: every control
// carries the name the profile's transfers use for it and an accessible name
// (its caption, or its label's), so that both find it.
#include "ui/widgets/KrButton.h"

#include <QString>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace DialogControls {

// A caption as a screen reader says it: accelerators left out ("&&" stays one
// "&"), the lines of a multi-line caption joined by spaces.
QString SpokenCaption(const QString& Caption);

template <class T> T* Named(T* Control, const char* Name, const QString& Caption) {
    Control->setObjectName(QString::fromLatin1(Name));
    Control->setAccessibleName(SpokenCaption(Caption));
    return Control;
}

// The dialogs' font as designed ("Tahoma", 8 points; the nearest one where it
// is missing).
void SetDialogFont(QWidget& Dialog);

QCheckBox* CheckBox(QWidget* Parent, const char* Name, const QString& Caption, bool Checked = false);
// A label shows its text as written. Without a name it is only a caption
// beside another control.
QLabel* Label(QWidget* Parent, const char* Name, const QString& Text);
// An edit whose accessible name is the caption of the label naming it; a
// MaxLength or MinimumWidth of 0 leaves Qt's own.
QLineEdit* Edit(QWidget* Parent, const char* Name, const QString& LabelCaption, int MaxLength = 0,
                int MinimumWidth = 0);

// A push button of class T (the designed TKrButton unless a dialog was made
// with plain QPushButtons).
template <class T = TKrButton> T* Button(QWidget* Parent, const char* Name, const QString& Caption) {
    return Named(new T(Caption, Parent), Name, Caption);
}

// A folder button beside an edit: "..." in a narrow button, named for
// assistive tools after the edit's label.
QPushButton* FolderButton(QWidget* Parent, const char* Name, const QString& EditLabel);

// OK and Cancel at the right edge; OK alone in the middle when there is no
// Cancel.
QHBoxLayout* ButtonRow(QPushButton* Ok, QPushButton* Cancel = nullptr);

} // namespace DialogControls
