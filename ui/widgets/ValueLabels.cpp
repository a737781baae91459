#include "ui/widgets/ValueLabels.h"

#include "ui/widgets/ReadOnlyTextAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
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

protected:
    QString readOnlyText() const override { return shown(); }

private:
    QString shown() const { return static_cast<const QLabel*>(widget())->text(); }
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
    // An interface made before the mark (when the label was named, with an
    // assistive tool listening) would keep reading the plain label.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&Label);
        made && !dynamic_cast<TValueLabelAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    Label.setAccessibleName(Name);
}

} // namespace ValueLabels
