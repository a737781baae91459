/*
 * Gives the viewport of a text browser one accessible child for each link on its page. Expose
 * marks the viewport with a property, and the installed factory answers for marked viewports with
 * a TLinksAreaAccessible. That object makes a TLinkAccessible when a child is first asked for and
 * keeps its id in made_. A link object knows only its browser and index and looks up the rest in
 * the document at each query, so PageChanged has to be called after a new page to drop the objects
 * of the old one.
 */
#include "ui/widgets/BrowserLinks.h"

#include "ui/widgets/PartAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>
#include <QVariant>

namespace {

const char* const LinksProperty = "tmxBrowserLinks";

// Start and End are document positions, End being the one after the last character: a link of 5
// characters at position 10 has 10 and 15.
struct TLink {
    int Start = 0, End = 0;
    QString Href, Text;
};

// The links of the page in reading order; a link whose text is split into
// several pieces of different look is one link.
QList<TLink> linksOf(const QTextDocument& Document) {
    QList<TLink> links;
    for (QTextBlock block = Document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment piece = it.fragment();
            const QTextCharFormat format = piece.charFormat();
            // An anchor without an address is only a jump target, not a link.
            if (!format.isAnchor() || format.anchorHref().isEmpty()) continue;
            // A piece that starts where the last link ends and has the same address extends it: 10
            // to 14 and 14 to 20 become 10 to 20. Across a paragraph break the positions do not
            // touch, so the same address there gives a second link.
            if (!links.isEmpty() && links.last().End == piece.position() &&
                links.last().Href == format.anchorHref()) {
                links.last().End += piece.length();
                links.last().Text += piece.text();
            } else {
                links.append({piece.position(), piece.position() + piece.length(), format.anchorHref(), piece.text()});
            }
        }
    return links;
}

// The viewport is a direct child of its scroll area, so its parent is the browser. Null for a
// widget with any other parent.
QTextBrowser* browserOf(const QWidget* Viewport) {
    return Viewport ? qobject_cast<QTextBrowser*>(Viewport->parentWidget()) : nullptr;
}

// One link, known by its place in linksOf. After a page change the same index can mean another
// link, or none, in which case the object reports itself as invalid.
class TLinkAccessible : public TPartAccessible {
public:
    TLinkAccessible(QTextBrowser* Browser, int Index) : browser_(Browser), index_(Index) {}

    bool isValid() const override { return browser_ && index_ < linksOf(*browser_->document()).size(); }

    QAccessibleInterface* parent() const override {
        return browser_ ? QAccessible::queryAccessibleInterface(browser_->viewport()) : nullptr;
    }

    QAccessible::Role role() const override { return QAccessible::Link; }
    QString text(QAccessible::Text Kind) const override {
        TLink l;
        if (Kind != QAccessible::Name || !link(l)) return QString();
        return l.Text.simplified();
    }
    QRect rect() const override {
        const QRect local = localRect();
        return local.isNull() ? QRect() : QRect(browser_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        TLink l;
        if (!link(l)) {
            s.invalid = true;
            return s;
        }
        // A link cannot be seen when the area that holds it is not visible.
        if (QAccessibleInterface* p = parent()) s.invisible = p->state().invisible;
        s.focusable = true;
        const QTextCursor at = browser_->textCursor();
        // QTextBrowser selects the whole anchor when Tab reaches it, so the focus is read from the
        // selection. It must match both ends exactly; a selection that merely touches the link
        // does not count.
        s.focused = browser_->hasFocus() && at.selectionStart() == l.Start && at.selectionEnd() == l.End;
        // Scrolled out of the page's area.
        if (!browser_->viewport()->rect().intersects(localRect())) s.offscreen = true;
        return s;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString& Action) override {
        TLink l;
        if (!link(l)) return;
        // Makes the same selection as Tab does, from Start to End, so that state() reports this
        // link as focused afterwards.
        if (Action == setFocusAction()) {
            browser_->setFocus(Qt::OtherFocusReason);
            QTextCursor at(browser_->document());
            at.setPosition(l.Start);
            at.setPosition(l.End, QTextCursor::KeepAnchor);
            browser_->setTextCursor(at);
        } else if (Action == pressAction()) {
            // As a click on it: the browser tells of the link, and opens it
            // itself when it opens links.
            const QUrl url(l.Href);
            emit browser_->anchorClicked(url);
            // A slot on anchorClicked may have deleted the browser; the QPointer is then null.
            if (browser_ && browser_->openLinks()) browser_->setSource(url);
        }
    }

    int index() const { return index_; }
    const QTextBrowser* browser() const { return browser_; }

private:
    // Fails when the browser is gone or the page has too few links for this index; callers then
    // return an empty or invalid answer.
    bool link(TLink& Link) const {
        if (!browser_) return false;
        const QList<TLink> links = linksOf(*browser_->document());
        if (index_ >= links.size()) return false;
        Link = links.at(index_);
        return true;
    }
    // Joins the caret rectangles at both ends, in viewport coordinates. For a link that wraps,
    // this is one box from its first line to its last.
    QRect localRect() const {
        TLink l;
        if (!link(l)) return QRect();
        QTextCursor at(browser_->document());
        at.setPosition(l.Start);
        const QRect first = browser_->cursorRect(at);
        at.setPosition(l.End);
        return first.united(browser_->cursorRect(at));
    }

    QPointer<QTextBrowser> browser_;
    int index_;
};

// The text's area: its links first, then its own child controls.
class TLinksAreaAccessible : public QAccessibleWidget {
public:
    explicit TLinksAreaAccessible(QWidget* Viewport) : QAccessibleWidget(Viewport) {}
    // The links are registered with Qt and not owned by a parent object, so they have to be
    // deleted here.
    ~TLinksAreaAccessible() override { Forget(false); }

    int childCount() const override { return links() + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int Index) const override {
        const int count = links();
        if (Index < 0) return nullptr;
        // Own child controls follow the links: with 3 links, index 4 is the base class's child 1.
        if (Index >= count) return QAccessibleWidget::child(Index - count);
        if (QAccessible::Id id = made_.value(Index)) return QAccessible::accessibleInterface(id);
        auto* link = new TLinkAccessible(browserOf(widget()), Index);
        // Registering yields the id under which the next call finds the same object again, so a
        // tool sees one object per link.
        made_.insert(Index, QAccessible::registerAccessibleInterface(link));
        return link;
    }
    int indexOfChild(const QAccessibleInterface* Child) const override {
        // The inverse of child(). A link of another browser, or one beyond the present page, gives
        // -1.
        if (const auto* link = dynamic_cast<const TLinkAccessible*>(Child))
            return link->browser() == browserOf(widget()) && link->index() < links() ? link->index() : -1;
        const int own = QAccessibleWidget::indexOfChild(Child);
        return own < 0 ? -1 : links() + own;
    }
    QAccessibleInterface* childAt(int X, int Y) const override {
        for (int i = 0; i < links(); ++i)
            if (QAccessibleInterface* link = child(i); link->rect().contains(X, Y)) return link;
        // Where no link lies under the point, the own child controls are tried.
        return QAccessibleWidget::childAt(X, Y);
    }
    QAccessibleInterface* focusChild() const override {
        for (int i = 0; i < links(); ++i)
            if (QAccessibleInterface* link = child(i); link->state().focused) return link;
        return nullptr;
    }

    // The links made so far go (with the page they belonged to).
    void Forget(bool Tell) {
        for (QAccessible::Id id : std::as_const(made_)) {
            if (Tell) {
                // The event needs the interface, so it goes out before the delete below.
                QAccessibleEvent gone(QAccessible::accessibleInterface(id), QAccessible::ObjectDestroyed);
                QAccessible::updateAccessibility(&gone);
            }
            QAccessible::deleteAccessibleInterface(id);
        }
        made_.clear();
    }

private:
    // Counted from the document at each call and not from made_, which holds only the links asked
    // for so far.
    int links() const {
        const QTextBrowser* browser = browserOf(widget());
        return browser ? int(linksOf(*browser->document()).size()) : 0;
    }

    mutable QHash<int, QAccessible::Id> made_;
};

// Null for all other objects leaves them to Qt's other factories.
QAccessibleInterface* factory(const QString&, QObject* Object) {
    auto* viewport = qobject_cast<QWidget*>(Object);
    if (viewport && viewport->property(LinksProperty).toBool() && browserOf(viewport))
        return new TLinksAreaAccessible(viewport);
    return nullptr;
}

} // namespace

namespace BrowserLinks {

void Expose(QTextBrowser& Browser) {
    // The static initialiser runs once in the process, however many browsers are exposed.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    QWidget* viewport = Browser.viewport();
    if (viewport->property(LinksProperty).toBool()) return;
    // Set before the query below: if there is no interface yet, that query creates one, and the
    // factory goes by this mark.
    viewport->setProperty(LinksProperty, true);
    // An interface made before (an assistive tool was listening) would not
    // know of the links.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(viewport);
        made && !dynamic_cast<TLinksAreaAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    // The keyboard moved onto a link (Tab): it has the focus now.
    QObject::connect(&Browser, &QTextBrowser::highlighted, &Browser, [&Browser](const QUrl&) {
        // The signal also comes for a link under the mouse. focusChild answers only for a link
        // that is selected while the browser has the focus, so hovering over another link does not
        // announce that one.
        if (!QAccessible::isActive() || !Browser.hasFocus()) return;
        QAccessibleInterface* area = QAccessible::queryAccessibleInterface(Browser.viewport());
        if (QAccessibleInterface* link = area ? area->focusChild() : nullptr) {
            QAccessibleEvent focus(link, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    });
}

void PageChanged(QTextBrowser& Browser) {
    if (!Browser.viewport()->property(LinksProperty).toBool()) return;
    auto* area = dynamic_cast<TLinksAreaAccessible*>(QAccessible::queryAccessibleInterface(Browser.viewport()));
    if (!area) return;
    const bool tell = QAccessible::isActive();
    // Needed even when no tool listens, since objects made earlier would now stand for links of
    // the new page.
    area->Forget(tell);
    if (!tell) return;
    // The total less the own child controls is the number of links. child(i) also creates and
    // registers each new object for its event.
    for (int i = 0, n = area->childCount() - area->QAccessibleWidget::childCount(); i < n; ++i) {
        QAccessibleEvent made(area->child(i), QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&made);
    }
}

} // namespace BrowserLinks
