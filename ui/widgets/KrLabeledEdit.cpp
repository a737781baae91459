/*
 * Passes the edit's moves, size changes, showing, hiding and enabling on to its label object, each
 * time after QLineEdit has handled the event itself.
 */
#include "ui/widgets/KrLabeledEdit.h"

#include <QEvent>

tKrLabeledEdit::tKrLabeledEdit(QWidget* Parent) : QLineEdit(Parent), FAutoLabel(new AL_AutoLabel(this)) {}

tKrLabeledEdit::~tKrLabeledEdit() {
    // Set before the label object goes, so that a move, resize, show or hide event arriving during
    // the deletion does not call into it.
    FDestroying = true;
    delete FAutoLabel;
}

void tKrLabeledEdit::changeEvent(QEvent* Event) {
    QLineEdit::changeEvent(Event);
    if (Event->type() == QEvent::EnabledChange && FAutoLabel->Label())
        FAutoLabel->Label()->setEnabled(isEnabled());
}

void tKrLabeledEdit::moveEvent(QMoveEvent* Event) {
    QLineEdit::moveEvent(Event);
    if (!FDestroying) FAutoLabel->UpdateLabel();
}

void tKrLabeledEdit::resizeEvent(QResizeEvent* Event) {
    QLineEdit::resizeEvent(Event);
    if (!FDestroying) FAutoLabel->UpdateLabel();
}

void tKrLabeledEdit::showEvent(QShowEvent* Event) {
    QLineEdit::showEvent(Event);
    if (!FDestroying) FAutoLabel->UpdateLabel();
}

void tKrLabeledEdit::hideEvent(QHideEvent* Event) {
    QLineEdit::hideEvent(Event);
    if (!FDestroying) FAutoLabel->UpdateLabel();
}
