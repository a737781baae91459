#pragma once
// Controls reached by the names they carry (their object names), as the
// profile's transfers name them. Every function raises std::logic_error for
// a name no control of Root carries, or a control of a kind that has no
// such value, so that a misspelt name cannot silently drop a setting.
//
// Kinds: check boxes (grey counts as checked), radio buttons, checkable
// group boxes, radio groups (TRadioGroup), combo boxes, line edits, plain
// and rich text edits, spin boxes (the up-down controls), date and time
// pickers, labels, link labels and the captions of buttons.
#include "base/BaseTypes.h"

#include <QString>

class QWidget;

namespace NamedControls {

// The control of Root (Root itself included) named Name; raises when none.
QWidget* Find(const QWidget& Root, const char* Name);
// The same, or none.
QWidget* FindOrNull(const QWidget& Root, const char* Name);

bool Checked(const QWidget& Control);
void SetChecked(QWidget& Control, bool On);
// 0 unchecked, 1 checked, 2 grey (check boxes only for 2).
int CheckState(const QWidget& Control);
void SetCheckState(QWidget& Control, int State);
QString Text(const QWidget& Control);
void SetText(QWidget& Control, const QString& Text);
int ItemIndex(const QWidget& Control);
void SetItemIndex(QWidget& Control, int Index);
int Position(const QWidget& Control);
void SetPosition(QWidget& Control, int Position);
// Pickers hold local wall time; a date picker's time part is 0 and a time
// picker's date part is 0. SetDateTime answers false (and changes nothing)
// outside the picker's range.
TDateTime DateTime(const QWidget& Control);
bool SetDateTime(QWidget& Control, TDateTime Value);

} // namespace NamedControls
