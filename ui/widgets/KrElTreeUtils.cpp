/*
 * Adds, finds and lists the items of a tree widget. FindOrAddItem() searches the first level only,
 * while AllItems() walks every level; new items are owned by the tree or their parent item.
 */
#include "ui/widgets/KrElTreeUtils.h"

#include <QTreeWidget>

namespace KrElTreeUtils {

// The header spells the role as a number to do without Qt's item headers; this ties it to Qt's
// value.
static_assert(DataRole == Qt::UserRole);

QTreeWidgetItem* AddChildItem(QTreeWidget& Tree, QTreeWidgetItem* Parent, const QString& Caption,
                              std::int32_t ImageIndex) {
    auto* item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(&Tree);
    item->setText(0, Caption);
    item->setData(0, ImageIndexRole, ImageIndex);
    return item;
}

QList<QTreeWidgetItem*> AllItems(QTreeWidget& Tree) {
    QList<QTreeWidgetItem*> items;
    // Depth first with an explicit stack: groups may nest at any depth.
    QList<QTreeWidgetItem*> pending;
    // Pushed last to first, because takeLast() then hands them out in tree order.
    for (int i = Tree.topLevelItemCount() - 1; i >= 0; --i)
        pending << Tree.topLevelItem(i);
    while (!pending.isEmpty()) {
        QTreeWidgetItem* item = pending.takeLast();
        items << item;
        for (int i = item->childCount() - 1; i >= 0; --i)
            pending << item->child(i);
    }
    return items;
}

QTreeWidgetItem* FindOrAddItem(QTreeWidget& Tree, const QString& Caption, std::int32_t ImageIndex,
                               std::int32_t DataValue, bool OnlyParents) {
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < Tree.topLevelItemCount() && !found; ++i) {
        QTreeWidgetItem* item = Tree.topLevelItem(i);
        // The text must match exactly, case included. With OnlyParents a childless item of that
        // name is passed over, so a second one may be added.
        if (item->text(0) == Caption && (!OnlyParents || item->childCount() > 0)) found = item;
    }
    if (!found) {
        if (Tree.topLevelItemCount() > 0) {
            found = AddChildItem(Tree, nullptr, Caption, ImageIndex);
        } else {
            found = new QTreeWidgetItem(&Tree);
            found->setText(0, Caption);
        }
    }
    found->setData(0, DataRole, DataValue);
    return found;
}

} // namespace KrElTreeUtils
