/*
 * Presents a QTabBar to assistive tools as a list whose first children are its tabs, hidden ones
 * included but marked invisible. Factory makes the interface for the bar, which in turn makes one
 * small interface per tab when it is first asked for and keeps its id. The tab interfaces hold
 * only the bar and a position, and read everything else from the bar at each call. Separately,
 * AnnounceChanges compares the tabs shown now with those recorded on the bar and reports the
 * differences.
 */
#include "ui/widgets/TabBarAccess.h"

#include "ui/widgets/PartAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QTabBar>
#include <QVariant>

namespace {

// Removing a "&" moves the next character to i, which the loop then steps over. So "&File" becomes
// "File", and "R&&D" becomes "R&D" because the second "&" is skipped.
QString withoutAccelerator(QString Caption) {
    // "&&" stands for a shown "&"; a single "&" marks the access key.
    for (qsizetype i = 0; i < Caption.size(); ++i)
        if (Caption.at(i) == u'&') Caption.remove(i, 1);
    return Caption;
}

// Stands for a position, not for a particular tab: after tabs are moved or inserted it describes
// whichever tab is at index_ now.
class TTabAccessible : public TPartAccessible {
public:
    TTabAccessible(QTabBar* Bar, int Index) : bar_(Bar), index_(Index) {}

    // False once the bar is destroyed or has too few tabs; the other methods check this before
    // they read the tab.
    bool isValid() const override { return bar_ && index_ < bar_->count(); }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }

    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QString text(QAccessible::Text Kind) const override {
        if (!isValid()) return QString();
        switch (Kind) {
        case QAccessible::Name:
            return withoutAccelerator(bar_->tabText(index_));
        case QAccessible::Description:
            return bar_->tabToolTip(index_);
        default:
            return QString();
        }
    }
    QRect rect() const override {
        if (!isValid() || !bar_->isTabVisible(index_)) return QRect();
        const QRect tab = bar_->tabRect(index_);
        return QRect(bar_->mapToGlobal(tab.topLeft()), tab.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        // Starting from the bar's state passes on what holds for the whole bar, such as being
        // disabled or invisible.
        if (QAccessibleInterface* p = parent()) s = p->state();
        // The bar's own focus and selection are its tabs'.
        s.focused = s.selected = false;
        s.focusable = s.selectable = true;
        if (index_ == bar_->currentIndex()) {
            s.selected = true;
            s.focused = bar_->hasFocus();
        }
        if (!bar_->isTabEnabled(index_)) s.disabled = true;
        // Comes last, so that it overrides the flags set above even for the current tab.
        if (!bar_->isTabVisible(index_)) {
            s.invisible = true;
            s.focusable = s.selectable = s.selected = s.focused = false;
        }
        return s;
    }

    QStringList actionNames() const override {
        if (!isValid() || !bar_->isTabVisible(index_) || !bar_->isTabEnabled(index_)) return {};
        return {pressAction(), setFocusAction()};
    }
    void doAction(const QString& Action) override {
        // An invalid, hidden or disabled tab offers no actions, so this check also keeps it from
        // being chosen.
        if (!actionNames().contains(Action)) return;
        // Both actions choose the tab; the focus action then moves the keyboard focus to the bar
        // as well.
        bar_->setCurrentIndex(index_);
        if (Action == setFocusAction()) bar_->setFocus(Qt::OtherFocusReason);
    }

    int index() const { return index_; }
    const QTabBar* bar() const { return bar_; }

private:
    QPointer<QTabBar> bar_;
    int index_;
};

class TTabBarAccessible : public QAccessibleWidget {
public:
    explicit TTabBarAccessible(QTabBar* Bar) : QAccessibleWidget(Bar, QAccessible::PageTabList) {}
    ~TTabBarAccessible() override {
        // The tabs were registered by hand in child(), so they are removed from the accessibility
        // cache together with their bar.
        for (QAccessible::Id id : std::as_const(tabs_))
            QAccessible::deleteAccessibleInterface(id);
    }

    QTabBar* bar() const { return static_cast<QTabBar*>(object()); }

    // Named after the page it shows, unless it has a name of its own.
    QString text(QAccessible::Text Kind) const override {
        if (Kind == QAccessible::Name && bar()->accessibleName().isEmpty())
            return bar()->currentIndex() < 0 ? QString() : withoutAccelerator(bar()->tabText(bar()->currentIndex()));
        return QAccessibleWidget::text(Kind);
    }

    // The tabs first, then the bar's own controls (its scroll buttons).
    int childCount() const override { return bar()->count() + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int Index) const override {
        const int tabs = bar()->count();
        if (Index < 0) return nullptr;
        // With 3 tabs, Index 4 is the bar's own child 1; indexOfChild adds the 3 back.
        if (Index >= tabs) return QAccessibleWidget::child(Index - tabs);
        // A missing entry reads as 0, meaning not made yet. Entries outlive removed tabs and serve
        // again when the position is filled.
        if (QAccessible::Id id = tabs_.value(Index)) return QAccessible::accessibleInterface(id);
        auto* tab = new TTabAccessible(bar(), Index);
        tabs_.insert(Index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }
    int indexOfChild(const QAccessibleInterface* Child) const override {
        if (!Child) return -1;
        if (const auto* tab = dynamic_cast<const TTabAccessible*>(Child))
            return tab->bar() == bar() && tab->index() < bar()->count() ? tab->index() : -1;
        const int own = QAccessibleWidget::indexOfChild(Child);
        return own < 0 ? -1 : bar()->count() + own;
    }
    QAccessibleInterface* childAt(int X, int Y) const override {
        const int at = bar()->tabAt(bar()->mapFromGlobal(QPoint(X, Y)));
        // A point on no visible tab may still lie on one of the bar's own controls.
        return at >= 0 && bar()->isTabVisible(at) ? child(at) : QAccessibleWidget::childAt(X, Y);
    }
    QAccessibleInterface* focusChild() const override {
        return bar()->hasFocus() && bar()->currentIndex() >= 0 ? child(bar()->currentIndex()) : nullptr;
    }

private:
    mutable QHash<int, QAccessible::Id> tabs_;
};

// Kept as a property of the bar, so each bar has its own record, which goes with it.
const char* const ShownTabsProperty = "tmxShownTabs";

// One character per tab: three tabs with the middle one hidden give "101".
QString shownTabs(const QTabBar& Bar) {
    QString shown;
    for (int i = 0; i < Bar.count(); ++i)
        shown += Bar.isTabVisible(i) ? u'1' : u'0';
    return shown;
}

} // namespace

namespace TabBarAccess {

QAccessibleInterface* Factory(const QString& ClassName, QObject* Object) {
    // Only the class itself: subclasses reach here again under "QTabBar".
    if (ClassName != QLatin1String("QTabBar")) return nullptr;
    if (auto* bar = qobject_cast<QTabBar*>(Object)) return new TTabBarAccessible(bar);
    return nullptr;
}

void AnnounceChanges(QTabBar& Bar) {
    const QString now = shownTabs(Bar);
    const QString before = Bar.property(ShownTabsProperty).toString();
    if (now == before) return;
    // Recorded even while no assistive tool listens, so that one starting later is not told of old
    // changes.
    Bar.setProperty(ShownTabsProperty, now);
    // Without an earlier record there is nothing to compare, so the first call only stores the
    // state.
    if (!QAccessible::isActive() || before.isEmpty()) return;
    QAccessible::State changed;
    changed.invisible = true;
    // From "111" to "101" only tab 1 is reported. If the count changed, just the positions present
    // in both are compared.
    for (int i = 0; i < now.size() && i < before.size(); ++i) {
        if (now.at(i) == before.at(i)) continue;
        QAccessibleStateChangeEvent event(&Bar, changed);
        // The tab's index serves as the child number, which holds because child() puts the tabs
        // first.
        event.setChild(i);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace TabBarAccess
