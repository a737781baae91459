#include "ui/widgets/ValueLabels.h"

#include "ui/widgets/ReadOnlyTextAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QVariant>

namespace {

const char* const ValueProperty = "tmxValueLabel";

// The value is also the label's text, as a screen reader reads a label's
// text; the label shows it read-only, without a caret or a selection.
class TValueLabelAccessible : public TReadOnlyTextAccessible {
public:
    explicit TValueLabelAccessible(QLabel* Label) : TReadOnlyTextAccessible(Label, QAccessible::StaticText) {}
    void* interface_cast(QAccessible::InterfaceType Type) override {
        if (Type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(Type);
    }
    QString text(QAccessible::Text Kind) const override {
        if (Kind == QAccessible::Description) return shown();
        return QAccessibleWidget::text(Kind);
    }
    // A label that shows no value has nothing on the screen (a row of
    // counts without a count on this side): a screen reader passes it by.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (shown().isEmpty()) s.invisible = true;
        return s;
    }

protected:
    QString readOnlyText() const override { return shown(); }

private:
    QString shown() const { return static_cast<const QLabel*>(widget())->text(); }
};

const char* const AnnouncedProperty = "tmxAnnouncedValue";

// A new value repaints its label: listening assistive tools hear of it
// then, and of the label appearing or going with its value.
class TValueWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::Paint) return false;
        auto* label = qobject_cast<QLabel*>(Watched);
        if (!label) return false;
        const QVariant before = label->property(AnnouncedProperty);
        const QString now = label->text();
        if (before.isValid() && before.toString() == now) return false;
        label->setProperty(AnnouncedProperty, now);
        if (!before.isValid() || !QAccessible::isActive()) return false;
        QAccessibleEvent changed(label, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
        if (before.toString().isEmpty() != now.isEmpty()) {
            QAccessible::State state;
            state.invisible = true;
            QAccessibleStateChangeEvent shown(label, state);
            QAccessible::updateAccessibility(&shown);
        }
        return false;
    }
};

QAccessibleInterface* factory(const QString&, QObject* Object) {
    auto* label = qobject_cast<QLabel*>(Object);
    if (label && label->property(ValueProperty).toBool()) return new TValueLabelAccessible(label);
    return nullptr;
}

} // namespace

namespace ValueLabels {

void Mark(QLabel& Label, const QString& Name) {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    Label.setProperty(ValueProperty, true);
    static QPointer<TValueWatch> watch;
    if (!watch) watch = new TValueWatch(qApp);
    Label.installEventFilter(watch);
    // An interface made before the mark (when the label was named, with an
    // assistive tool listening) would keep reading the plain label.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&Label);
        made && !dynamic_cast<TValueLabelAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    Label.setAccessibleName(Name);
}

} // namespace ValueLabels
