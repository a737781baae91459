/*
 * Gives marked labels an accessible description that follows their current text, while their
 * accessible name stays fixed.
 */
#include "ui/kit/widgets/ValueLabels.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QVariant>

namespace {

const char* const ValueProperty = "tmxValueLabel";

class TValueLabelAccessible : public QAccessibleWidget {
public:
    explicit TValueLabelAccessible(QLabel* Label) : QAccessibleWidget(Label, QAccessible::StaticText) {}
    QString text(QAccessible::Text Kind) const override {
        if (Kind == QAccessible::Description) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(Kind);
    }
};

// Null for unmarked labels lets Qt go on to its usual interface.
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
    // Set before the name, because Qt keeps the interface it first creates for an object.
    Label.setProperty(ValueProperty, true);
    Label.setAccessibleName(Name);
}

} // namespace ValueLabels
