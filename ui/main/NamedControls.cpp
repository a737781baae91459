#include "ui/main/NamedControls.h"

#include "base/KrutilsDates.h"
#include "ui/widgets/RadioGroup.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>

#include <cmath>
#include <stdexcept>
#include <string>

namespace NamedControls {

namespace {

[[noreturn]] void refuse(const QWidget& Control, const char* What) {
    throw std::logic_error(std::string("control ") + Control.objectName().toStdString() + " has no " + What);
}

} // namespace

QWidget* FindOrNull(const QWidget& Root, const char* Name) {
    const QString name = QString::fromLatin1(Name);
    if (Root.objectName() == name) return const_cast<QWidget*>(&Root);
    return Root.findChild<QWidget*>(name);
}

QWidget* Find(const QWidget& Root, const char* Name) {
    if (QWidget* w = FindOrNull(Root, Name)) return w;
    throw std::logic_error(std::string("no control named ") + Name);
}

bool Checked(const QWidget& Control) {
    if (auto* b = qobject_cast<const QAbstractButton*>(&Control)) {
        if (auto* c = qobject_cast<const QCheckBox*>(b)) return c->checkState() != Qt::Unchecked;
        return b->isChecked();
    }
    if (auto* g = qobject_cast<const QGroupBox*>(&Control); g && g->isCheckable()) return g->isChecked();
    refuse(Control, "checked state");
}

void SetChecked(QWidget& Control, bool On) {
    if (auto* b = qobject_cast<QAbstractButton*>(&Control)) {
        if (auto* c = qobject_cast<QCheckBox*>(b)) {
            c->setCheckState(On ? Qt::Checked : Qt::Unchecked);
            return;
        }
        b->setChecked(On);
        return;
    }
    if (auto* g = qobject_cast<QGroupBox*>(&Control); g && g->isCheckable()) {
        g->setChecked(On);
        return;
    }
    refuse(Control, "checked state");
}

int CheckState(const QWidget& Control) {
    if (auto* c = qobject_cast<const QCheckBox*>(&Control)) {
        switch (c->checkState()) {
        case Qt::Unchecked: return 0;
        case Qt::Checked: return 1;
        default: return 2;
        }
    }
    return Checked(Control) ? 1 : 0;
}

void SetCheckState(QWidget& Control, int State) {
    if (auto* c = qobject_cast<QCheckBox*>(&Control)) {
        if (State == 2) c->setTristate(true);
        c->setCheckState(State == 0 ? Qt::Unchecked : State == 1 ? Qt::Checked : Qt::PartiallyChecked);
        return;
    }
    SetChecked(Control, State != 0);
}

QString Text(const QWidget& Control) {
    if (auto* e = qobject_cast<const QLineEdit*>(&Control)) return e->text();
    if (auto* c = qobject_cast<const QComboBox*>(&Control)) return c->currentText();
    if (auto* p = qobject_cast<const QPlainTextEdit*>(&Control)) return p->toPlainText();
    if (auto* t = qobject_cast<const QTextEdit*>(&Control)) return t->toPlainText();
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(&Control)) return s->text();
    if (auto* l = qobject_cast<const QLabel*>(&Control)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(&Control)) return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(&Control)) return g->title();
    refuse(Control, "text");
}

void SetText(QWidget& Control, const QString& Text) {
    if (auto* e = qobject_cast<QLineEdit*>(&Control)) return e->setText(Text);
    if (auto* c = qobject_cast<QComboBox*>(&Control)) {
        if (c->isEditable()) return c->setEditText(Text);
        return c->setCurrentText(Text);
    }
    if (auto* p = qobject_cast<QPlainTextEdit*>(&Control)) return p->setPlainText(Text);
    if (auto* t = qobject_cast<QTextEdit*>(&Control)) return t->setPlainText(Text);
    if (auto* s = qobject_cast<QSpinBox*>(&Control)) {
        bool ok = false;
        const int v = Text.trimmed().toInt(&ok);
        if (ok) s->setValue(v);
        return;
    }
    if (auto* l = qobject_cast<QLabel*>(&Control)) return l->setText(Text);
    if (auto* b = qobject_cast<QAbstractButton*>(&Control)) return b->setText(Text);
    if (auto* g = qobject_cast<QGroupBox*>(&Control)) return g->setTitle(Text);
    refuse(Control, "text");
}

int ItemIndex(const QWidget& Control) {
    if (auto* r = qobject_cast<const TRadioGroup*>(&Control)) return r->ItemIndex();
    if (auto* c = qobject_cast<const QComboBox*>(&Control)) return c->currentIndex();
    refuse(Control, "item index");
}

void SetItemIndex(QWidget& Control, int Index) {
    if (auto* r = qobject_cast<TRadioGroup*>(&Control)) return r->SetItemIndex(Index);
    if (auto* c = qobject_cast<QComboBox*>(&Control)) return c->setCurrentIndex(Index);
    refuse(Control, "item index");
}

int Position(const QWidget& Control) {
    if (auto* s = qobject_cast<const QSpinBox*>(&Control)) return s->value();
    refuse(Control, "position");
}

void SetPosition(QWidget& Control, int Position) {
    if (auto* s = qobject_cast<QSpinBox*>(&Control)) return s->setValue(Position);
    refuse(Control, "position");
}

TDateTime DateTime(const QWidget& Control) {
    auto* d = qobject_cast<const QDateTimeEdit*>(&Control);
    if (!d) refuse(Control, "date or time");
    const bool hasDate = d->displayedSections() & QDateTimeEdit::DateSections_Mask;
    const bool hasTime = d->displayedSections() & QDateTimeEdit::TimeSections_Mask;
    TDateTime v = 0;
    if (hasDate) v += Krutils::EncodeDateTime(d->date());
    if (hasTime) v += Krutils::EncodeDateTime(QDate(1899, 12, 30), d->time());
    return v;
}

bool SetDateTime(QWidget& Control, TDateTime Value) {
    auto* d = qobject_cast<QDateTimeEdit*>(&Control);
    if (!d) refuse(Control, "date or time");
    QDate date;
    QTime time;
    if (!std::isfinite(Value) || !Krutils::DecodeDateTime(Value, date, time)) return false;
    const bool hasDate = d->displayedSections() & QDateTimeEdit::DateSections_Mask;
    const bool hasTime = d->displayedSections() & QDateTimeEdit::TimeSections_Mask;
    if (hasDate && (date < d->minimumDate() || date > d->maximumDate())) return false;
    if (hasDate && hasTime) d->setDateTime(QDateTime(date, time));
    else if (hasDate) d->setDate(date);
    else d->setTime(time);
    return true;
}

} // namespace NamedControls
