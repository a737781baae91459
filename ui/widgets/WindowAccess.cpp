#include "ui/widgets/WindowAccess.h"

#include "ui/widgets/ReadOnlyTextAccessible.h"
#include "ui/widgets/TabBarAccess.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QVariant>
#include <QWidget>

namespace {

const char* const InstalledProperty = "tmxWindowAccess";

// The control that takes the focus for W: W itself or the end of its
// chain of focus proxies.
const QWidget* focusTaker(const QWidget& W) {
    const QWidget* taker = &W;
    for (int guard = 0; taker->focusProxy() && guard < 100; ++guard)
        taker = taker->focusProxy();
    return taker;
}

bool takesTabFocus(const QWidget& W, const QWidget& Window) {
    if (W.focusProxy()) return false; // reached through its proxy
    return (W.focusPolicy() & Qt::TabFocus) == Qt::TabFocus && W.isEnabled() && W.isVisibleTo(&Window) &&
           W.window() == &Window;
}

// A tab bar that its page control hides (a wizard's pages, the main
// window's areas in wizard mode) stays the page control's focus proxy: Tab
// would move onto the page control and stop there, the hidden bar never
// taking the focus. While it is hidden it takes none, and Tab passes by.
const char* const TabBarPolicyProperty = "tmxTabBarFocusPolicy";

void followVisibility(QTabBar& Bar) {
    if (Bar.isHidden()) {
        if (Bar.focusPolicy() == Qt::NoFocus) return;
        Bar.setProperty(TabBarPolicyProperty, int(Bar.focusPolicy()));
        Bar.setFocusPolicy(Qt::NoFocus);
    } else {
        const QVariant saved = Bar.property(TabBarPolicyProperty);
        if (!saved.isValid()) return;
        Bar.setFocusPolicy(Qt::FocusPolicy(saved.toInt()));
        Bar.setProperty(TabBarPolicyProperty, QVariant());
    }
}

// A combo box for assistive tools: named by its caption (its accessible
// name) where one was given, its value read as the value; the list and the
// field inside stay its children, and it opens its list when pressed. A
// box without a field of its own shows its value as read-only text, which
// is where a screen reader looks for the value of a named box.
class TNamedComboAccessible : public TReadOnlyTextAccessible {
public:
    explicit TNamedComboAccessible(QComboBox* Combo) : TReadOnlyTextAccessible(Combo, QAccessible::ComboBox) {}
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType Type) override {
        if (Type == QAccessible::TextInterface && !editField()) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(Type);
    }
    QString text(QAccessible::Text Kind) const override {
        if (Kind == QAccessible::Value || (Kind == QAccessible::Name && combo()->accessibleName().isEmpty()))
            return value();
        return QAccessibleWidget::text(Kind);
    }
    int childCount() const override { return (combo()->view() ? 1 : 0) + (editField() ? 1 : 0); }
    QAccessibleInterface* child(int Index) const override {
        if (Index == 0 && combo()->view()) return QAccessible::queryAccessibleInterface(combo()->view());
        if (Index == childCount() - 1 && editField())
            return QAccessible::queryAccessibleInterface(editField());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* Child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (child(i) == Child) return i;
        return -1;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view() && combo()->view()->isVisible();
        s.editable = combo()->isEditable();
        return s;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& Action) override {
        if (Action == showMenuAction() || Action == pressAction()) combo()->showPopup();
    }

protected:
    QString readOnlyText() const override { return value(); }

private:
    QLineEdit* editField() const { return combo()->isEditable() ? combo()->lineEdit() : nullptr; }
    QString value() const { return editField() ? editField()->text() : combo()->currentText(); }
};

QAccessibleInterface* namedCombo(const QString& ClassName, QObject* Object) {
    // Only the class itself: subclasses reach here again under "QComboBox".
    if (ClassName != QLatin1String("QComboBox")) return nullptr;
    if (auto* combo = qobject_cast<QComboBox*>(Object)) return new TNamedComboAccessible(combo);
    return nullptr;
}

// The application for assistive tools. A menu that opens on its own (the
// tray icon's, a context menu) is a window of its own that no menu bar
// leads to, and the application lists no popup windows: while it is open
// it is one of the application's children, as a menu bar's menus are
// children of their items.
class TApplicationAccessible : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(openMenus().size()); }
    QAccessibleInterface* child(int Index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (Index < windows) return QAccessibleApplication::child(Index);
        const QList<QMenu*> menus = openMenus();
        return Index - windows < menus.size() ? QAccessible::queryAccessibleInterface(menus.at(Index - windows))
                                              : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* Child) const override {
        const int index = QAccessibleApplication::indexOfChild(Child);
        if (index >= 0 || !Child) return index;
        const int at = openMenus().indexOf(qobject_cast<QMenu*>(Child->object()));
        return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
    }

private:
    QList<QMenu*> openMenus() const {
        QList<QMenu*> menus;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(w);
            if (!menu || !menu->isVisible()) continue;
            // A menu of a menu bar or a submenu is reached through its item.
            QAccessibleInterface* made = QAccessible::queryAccessibleInterface(menu);
            if (made && made->parent() && made->parent()->object() == qApp) menus << menu;
        }
        return menus;
    }
};

QAccessibleInterface* application(const QString& ClassName, QObject* Object) {
    if (Object != qApp || ClassName != QLatin1String(Object->metaObject()->className())) return nullptr;
    return new TApplicationAccessible;
}

// F10 opens the first menu of the window's menu bar, as desktops have it
// (Alt alone still reaches the bar too); the arrow keys then go from menu to
// menu and item to item.
bool openMenuBar(QWidget& Window) {
    auto* bar = Window.findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (!bar || !bar->isVisible() || !bar->isEnabled()) return false;
    for (QAction* top : bar->actions()) {
        if (!top->menu() || !top->isVisible() || !top->isEnabled()) continue;
        bar->setActiveAction(top);
        QMenu* menu = top->menu();
        if (!menu->isVisible()) return true;
        for (QAction* item : menu->actions())
            if (item->isVisible() && item->isEnabled() && !item->isSeparator()) {
                menu->setActiveAction(item);
                break;
            }
        return true;
    }
    return false;
}

// The keys of the windows that use this handling: Enter on the focused
// push button, F10 for the menu bar. An application filter sees a key at
// the focused control, before the control ignores it and it travels up to
// the window.
class TKeyFilter : public QObject {
public:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::HideToParent || Event->type() == QEvent::ShowToParent) {
            if (auto* bar = qobject_cast<QTabBar*>(Watched)) followVisibility(*bar);
            return false;
        }
        if (Event->type() == QEvent::Paint) {
            // A tab hidden or shown repaints its bar.
            if (auto* bar = qobject_cast<QTabBar*>(Watched)) TabBarAccess::AnnounceChanges(*bar);
            return false;
        }
        if (Event->type() != QEvent::KeyPress) return false;
        if (auto* key = static_cast<QKeyEvent*>(Event);
            key->key() == Qt::Key_F10 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            auto* at = qobject_cast<QWidget*>(Watched);
            // Once, at the control that has the key first.
            if (!at || (QApplication::focusWidget() && at != QApplication::focusWidget())) return false;
            QWidget* window = at->window();
            return window->property(InstalledProperty).toBool() && openMenuBar(*window);
        }
        auto* button = qobject_cast<QPushButton*>(Watched);
        if (!button || !button->hasFocus() || !button->window()->property(InstalledProperty).toBool())
            return false;
        auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        if (!button->isEnabled() || button->menu()) return false;
        button->click();
        return true;
    }
};

} // namespace

namespace WindowAccess {

void Install(QWidget& Window) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(namedCombo);
        QAccessible::installFactory(TabBarAccess::Factory);
        QAccessible::installFactory(application);
        // The application may have been asked for before: it is made afresh.
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(qApp);
            made && !dynamic_cast<TApplicationAccessible*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        return true;
    }();
    (void)factoryInstalled;
    static QPointer<TKeyFilter> filter;
    if (!filter) {
        filter = new TKeyFilter;
        filter->setParent(qApp);
        qApp->installEventFilter(filter);
    }
    Window.setProperty(InstalledProperty, true);
    // Bars hidden before the filter was there.
    for (QTabBar* bar : Window.findChildren<QTabBar*>())
        followVisibility(*bar);
}

QWidget* NextInTabOrder(const QWidget& Window, const QWidget* From, bool Forward) {
    const QWidget* start = From ? From : &Window;
    QWidget* w = Forward ? start->nextInFocusChain() : start->previousInFocusChain();
    for (int guard = 0; w && w != start && guard < 100000; ++guard) {
        if (w != &Window && takesTabFocus(*w, Window)) return w;
        w = Forward ? w->nextInFocusChain() : w->previousInFocusChain();
    }
    return nullptr;
}

QWidget* FirstFocusable(const QWidget& Area) {
    const QWidget& window = *Area.window();
    for (QWidget *w = NextInTabOrder(window, nullptr, true), *first = w; w;) {
        if (&Area == &window || Area.isAncestorOf(w)) return w;
        w = NextInTabOrder(window, w, true);
        if (w == first) break;
    }
    return nullptr;
}

void FocusFirst(QWidget& Window) {
    const QWidget* focus = Window.focusWidget();
    if (focus) focus = focusTaker(*focus);
    if (focus && focus->isVisibleTo(&Window) && focus->isEnabled()) return;
    QWidget* first = FirstFocusable(Window);
    // A dialog whose Tab order starts with its buttons starts at its default
    // button, as Enter would press it.
    if (qobject_cast<QPushButton*>(first))
        for (QPushButton* b : Window.findChildren<QPushButton*>())
            if (b->isDefault() && b->window() == &Window && takesTabFocus(*b, Window)) first = b;
    if (first) first->setFocus(Qt::TabFocusReason);
}

} // namespace WindowAccess
