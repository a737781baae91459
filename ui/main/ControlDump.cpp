/*
 * Walks the widget tree below a root and turns it into text for comparison. DumpControls filters
 * the children by name and through insideComposite, asks valueOf for a value, lets disabledWithin
 * decide on the mark, then sorts and joins the lines. Captions and edit texts pass through
 * oneLine, so their line breaks cannot split an entry. The widgets are only read, and nothing is
 * kept between calls.
 */
#include "ui/main/ControlDump.h"

#include "ui/widgets/RadioGroup.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPair>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <algorithm>
#include <optional>

namespace {

// Backslashes are doubled first; done later, the ones added for line breaks would be doubled too.
// CRLF goes before the lone characters so that it gives one "\n", not "\r\n".
QString oneLine(QString Text) {
    Text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    Text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    Text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    Text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return Text;
}

// Only displayed sections count: a picker that shows just a date yields no time, though the widget
// still holds one.
QString pickerValue(const QDateTimeEdit& Edit) {
    const bool hasDate = Edit.displayedSections() & QDateTimeEdit::DateSections_Mask;
    const bool hasTime = Edit.displayedSections() & QDateTimeEdit::TimeSections_Mask;
    QStringList parts;
    if (hasDate) parts << Edit.date().toString(Qt::ISODate);
    if (hasTime) parts << Edit.time().toString(QStringLiteral("HH:mm:ss"));
    return parts.join(QLatin1Char(' '));
}

// The order of the tests matters, as qobject_cast also accepts derived classes: QCheckBox is a
// QAbstractButton, QDateTimeEdit a QAbstractSpinBox. Tested after its base, a check box would
// yield its caption instead of its state.
std::optional<QString> valueOf(const QWidget& W) {
    if (auto* c = qobject_cast<const QCheckBox*>(&W)) {
        return QString::number(c->checkState() == Qt::Unchecked ? 0 : c->checkState() == Qt::Checked ? 1 : 2);
    }
    if (auto* r = qobject_cast<const QRadioButton*>(&W)) return QString::number(r->isChecked() ? 1 : 0);
    if (auto* b = qobject_cast<const QAbstractButton*>(&W)) return oneLine(b->text());
    if (auto* g = qobject_cast<const TRadioGroup*>(&W)) return QString::number(g->ItemIndex());
    if (auto* g = qobject_cast<const QGroupBox*>(&W)) {
        if (g->isCheckable()) return QString::number(g->isChecked() ? 1 : 0);
        return oneLine(g->title());
    }
    if (auto* c = qobject_cast<const QComboBox*>(&W))
        return QString::number(c->currentIndex()) + QLatin1Char('|') + oneLine(c->currentText());
    if (auto* e = qobject_cast<const QLineEdit*>(&W)) return oneLine(e->text());
    if (auto* p = qobject_cast<const QPlainTextEdit*>(&W)) return oneLine(p->toPlainText());
    if (auto* t = qobject_cast<const QTextEdit*>(&W)) return oneLine(t->toPlainText());
    if (auto* d = qobject_cast<const QDateTimeEdit*>(&W)) return pickerValue(*d);
    if (auto* s = qobject_cast<const QSpinBox*>(&W)) return QString::number(s->value());
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(&W)) return oneLine(s->text());
    if (auto* l = qobject_cast<const QLabel*>(&W)) return oneLine(l->text());
    if (auto* t = qobject_cast<const QTabWidget*>(&W)) {
        const QWidget* page = t->currentWidget();
        return page ? page->objectName() : QString();
    }
    // No value differs from an empty one: an empty edit gives "name=", a kind not listed above
    // gets no line.
    return std::nullopt;
}

// The parts that a composite control makes for itself (a tab bar's scroll
// buttons, a picker's calendar) are no controls of the window.
bool insideComposite(const QWidget& W, const QWidget& Root) {
    // Starts at the parent, so a memo, itself a scroll area, still counts while the parts inside
    // it do not.
    for (const QWidget* p = W.parentWidget(); p && p != &Root; p = p->parentWidget()) {
        if (qobject_cast<const QTabBar*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
            qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractScrollArea*>(p) ||
            qobject_cast<const QCalendarWidget*>(p))
            return true;
    }
    return false;
}

// Disabled as the window would show it were Root enabled. (A group box
// disables its children when its own box is unchecked without the mark
// isEnabledTo reads.)
bool disabledWithin(const QWidget& W, const QWidget& Root) {
    if (Root.isEnabled()) return !W.isEnabled();
    // Under a disabled Root every child reports itself disabled, so only a mark set on W or on a
    // parent below Root tells.
    for (const QWidget* p = &W; p && p != &Root; p = p->parentWidget())
        if (p->testAttribute(Qt::WA_ForceDisabled)) return true;
    return false;
}

} // namespace

QString DumpControls(const QWidget& Root, const QString& Prefix) {
    QList<QPair<QString, QString>> lines;
    for (const QWidget* w : Root.findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || insideComposite(*w, Root)) continue;
        const std::optional<QString> value = valueOf(*w);
        if (!value) continue;
        QString line = Prefix + name + QLatin1Char('=') + *value;
        if (disabledWithin(*w, Root)) line += QLatin1String(" [disabled]");
        lines.append({Prefix + name, line});
    }
    // Sorted by name, not by the whole line: there "a1=" would come before "a=", because "1" sorts
    // before "=". Equal names keep the order findChildren gave.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    QString text;
    for (const auto& l : lines)
        text += l.second + QLatin1Char('\n');
    return text;
}
