/*
 * Shows the nodes of TJxCheckFolderBase as tree items and passes clicks and keys back to it. The
 * nodes hold the state; sync(), reached through TreeChanged(), creates items for new nodes and
 * copies mark, indicator and expansion onto them. items_ and nodes_ map the two sides to each
 * other and must be filled and cleared together. While sync() writes, syncing_ keeps the expand
 * and collapse signals it causes from being taken for the user's.
 */
#include "ui/widgets/JxCheckFolderW.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

using namespace CheckFolder;

namespace {

enum class Amount { None, Some, All };

// A 16×16 box: its left half tells the folder's own files (empty, a dot for
// a file selection, a tick for all), its right half the subfolders (empty,
// a small folder for some, a filled folder for all).
QPixmap DrawMark(Amount Files, Amount Folders) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(96, 96, 96), 1));
    p.setBrush(Qt::white);
    // Half-pixel corners centre the one-pixel pen on whole pixels: the border runs through 0.5 and
    // 15.5 and fills the outermost pixels of the 16×16 picture without blur.
    p.drawRect(QRectF(0.5, 0.5, 15, 15));
    const QColor blue(0, 64, 200), green(0, 140, 60), gray(150, 150, 150);
    if (Files == Amount::All) {
        p.setPen(QPen(blue, 2));
        p.drawPolyline(QPolygonF({QPointF(2.5, 8), QPointF(5, 11), QPointF(9, 3.5)}));
    } else if (Files == Amount::Some) {
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawEllipse(QRectF(3, 5, 5, 5));
    }
    if (Folders != Amount::None) {
        p.setPen(Qt::NoPen);
        p.setBrush(Folders == Amount::All ? green : gray);
        const QRectF r = Folders == Amount::All ? QRectF(9.5, 7.5, 5.5, 7) : QRectF(10.5, 10, 4, 4.5);
        p.drawRect(r);
    }
    return pm;
}

} // namespace

QIcon TJxCheckFolderW::StateIcon(int State) {
    // Shared by all trees of this class; each state's picture is drawn once, when first asked for.
    static QHash<int, QIcon> cache;
    if (!IsMarked(State) && State != Unmarked) return QIcon();
    auto it = cache.find(State);
    if (it != cache.end()) return *it;
    // WithFileSelection() is asked only for marked files, where it tells the dot from the tick.
    const Amount files = !FilesMarked(State)        ? Amount::None
                         : WithFileSelection(State) ? Amount::Some
                                                    : Amount::All;
    // The test for all subfolders comes first, so a state that meets both tests gets the filled
    // folder.
    const Amount folders = AllSubfolders(State)      ? Amount::All
                           : SubfoldersMarked(State) ? Amount::Some
                                                     : Amount::None;
    QIcon icon(DrawMark(files, folders));
    cache.insert(State, icon);
    return icon;
}

TJxCheckFolderW::TJxCheckFolderW(QWidget* Parent) : QTreeWidget(Parent) {
    resize(220, 140);
    setHeaderHidden(true);
    setColumnCount(1);
    setIconSize(QSize(16, 16));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAccessibleName(QStringLiteral("Ordner"));
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* it) {
        if (syncing_) return;
        if (TjxcTreeNodeW* n = NodeOf(it)) ExpandNode(n);
    });
    // The node has to learn of the collapse, or the next sync() would find Expanded still true and
    // open the folder again.
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* it) {
        if (syncing_) return;
        if (TjxcTreeNodeW* n = NodeOf(it)) n->Expanded = false;
    });
    // Not held back by syncing_: the selection is followed during sync() too. Without a current
    // item HotNode is null and SelectedPath empty.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur, QTreeWidgetItem*) {
        HotNode = NodeOf(cur);
        SelectedPath = HotNode ? HotNode->Path() : QString();
    });
}

// The item view's own teardown may still report changes; the node maps are
// gone by then.
TJxCheckFolderW::~TJxCheckFolderW() {
    disconnect(this, nullptr, this, nullptr);
}

void TJxCheckFolderW::TreeChanged() {
    sync();
}

void TJxCheckFolderW::sync() {
    syncing_ = true;
    // Another root means another tree, so the items, both maps and HotNode go together; they would
    // otherwise refer to nodes of the previous tree.
    if (Root() != shownRoot_) {
        clear();
        items_.clear();
        nodes_.clear();
        HotNode = nullptr;
        shownRoot_ = Root();
    }
    // Relies on NextNode() giving a parent before its children, since a new item looks up its
    // parent's item in items_.
    for (TjxcTreeNodeW* n = Root(); n; n = NextNode(n)) {
        QTreeWidgetItem* it = items_.value(n);
        if (!it) {
            it = n->Parent() ? new QTreeWidgetItem(items_.value(n->Parent())) : new QTreeWidgetItem(this);
            it->setText(0, n->Text);
            items_.insert(n, it);
            nodes_.insert(it, n);
        }
        it->setIcon(0, StateIcon(n->State));
        it->setData(0, Qt::UserRole, n->State);
        // A folder not listed yet keeps its expand mark because it may have children; once listed
        // with none, it loses it.
        it->setChildIndicatorPolicy(n->HasExpandMark && (!n->Listed || n->ChildCount() > 0)
                                        ? QTreeWidgetItem::ShowIndicator
                                        : QTreeWidgetItem::DontShowIndicatorWhenChildless);
        // setExpanded() emits the signals connected in the constructor; syncing_ makes those
        // handlers return at once.
        if (it->isExpanded() != n->Expanded) it->setExpanded(n->Expanded);
    }
    syncing_ = false;
    viewport()->update();
}

void TJxCheckFolderW::mouseReleaseEvent(QMouseEvent* Event) {
    const QModelIndex idx = indexAt(Event->position().toPoint());
    QTreeWidgetItem* it = itemFromIndex(idx);
    TjxcTreeNodeW* n = NodeOf(it);
    // Empty space gives no item and so no node; such a release reaches only the base class.
    if (n && Event->button() == Qt::LeftButton) {
        HotNode = n;
        // With icons 16 wide and 4 pixels of margin, a rect starting at x = 40 takes a click left
        // of x = 60 as one on the picture.
        const QRect r = visualRect(idx);
        // The state picture is the item's decoration at the left of its rect.
        const bool onPicture = Event->position().x() < r.left() + iconSize().width() + 4;
        if (onPicture)
            ClickStateIcon(n);
        else
            ClickText(n);
    }
    QTreeWidget::mouseReleaseEvent(Event);
}

void TJxCheckFolderW::keyPressEvent(QKeyEvent* Event) {
    TjxcTreeNodeW* cur = NodeOf(currentItem());
    if (Event->key() == Qt::Key_Space && cur) {
        HotNode = cur;
        ClickStateIcon(cur);
        Event->accept();
        return;
    }
    // No return here: the children are listed first, then the base class handles the same key
    // press with them in place.
    if (Event->key() == Qt::Key_Right && cur) FillNode(cur);
    if (Event->key() == Qt::Key_F5) {
        RefreshTree();
        Event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(Event);
}
