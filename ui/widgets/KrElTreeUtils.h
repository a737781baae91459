#pragma once
// Finding or adding the group items of a tree: the main window files its
// profiles under group items of its profile tree.
#include <QList>
#include <QString>

#include <cstdint>

class QTreeWidget;
class QTreeWidgetItem;

namespace KrElTreeUtils {

// The item data roles: the item's data value (Qt::UserRole) and its image
// index into the tree's pictures.
inline constexpr int DataRole = 0x0100;
inline constexpr int ImageIndexRole = 0x0101;

// The first first-level item whose text is Caption (with OnlyParents, only
// one that has children), else a new first-level item with that caption,
// with ImageIndex when the tree already had items. Its data value becomes
// DataValue either way.
QTreeWidgetItem* FindOrAddItem(QTreeWidget& Tree, const QString& Caption, std::int32_t ImageIndex,
                               std::int32_t DataValue, bool OnlyParents);

// A new item under Parent (a first-level item without one) with ImageIndex.
QTreeWidgetItem* AddChildItem(QTreeWidget& Tree, QTreeWidgetItem* Parent, const QString& Caption,
                              std::int32_t ImageIndex);

// Every item of Tree in tree order, each group before its members.
QList<QTreeWidgetItem*> AllItems(QTreeWidget& Tree);

} // namespace KrElTreeUtils
