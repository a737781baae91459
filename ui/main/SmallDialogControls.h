#pragma once
// Building blocks of the small option and input dialogs: every control
// carries the name the profile's transfers use for it and an accessible
// name (its caption, or its label's), so that it can be found both ways.
#include <QString>

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QWidget;
class TKrButton;

namespace SmallDialogControls {

// A caption as a screen reader says it: accelerators left out, the lines of
// a multi-line caption joined by spaces.
QString SpokenCaption(const QString& Caption);

// The dialogs' font ("Tahoma", 8 points; the nearest one where it is missing).
void SetDialogFont(QDialog& Dialog);

QCheckBox* NewCheckBox(QWidget* Parent, const char* Name, const QString& Caption, bool Checked = false);
QLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Text);
// An edit whose accessible name is the caption of the label naming it.
QLineEdit* NewEdit(QWidget* Parent, const char* Name, const QString& LabelCaption, int MaxLength = 0);
TKrButton* NewButton(QWidget* Parent, const char* Name, const QString& Caption);

} // namespace SmallDialogControls
