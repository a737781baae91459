#include "ui/widgets/KrElTreeUtils.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

namespace {

using KrElTreeUtils::DataRole;
using KrElTreeUtils::ImageIndexRole;

TEST(ElTreeUtils, FindOrAddItemFindsGroupsAndAddsBesideChildlessOnes) {
    QTreeWidget tree;
    // The first item of an empty tree is added plainly, without the image.
    QTreeWidgetItem* work = KrElTreeUtils::FindOrAddItem(tree, QStringLiteral("Arbeit"), 3, 10, false);
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_FALSE(work->data(0, ImageIndexRole).isValid());
    EXPECT_EQ(work->data(0, DataRole).toInt(), 10);

    // Found again by its text; the data value is set anew.
    EXPECT_EQ(KrElTreeUtils::FindOrAddItem(tree, QStringLiteral("Arbeit"), 3, 11, false), work);
    EXPECT_EQ(work->data(0, DataRole).toInt(), 11);

    // Only parents: the childless "Arbeit" does not count, a second one is
    // added with the image; once that has a child, it is the one found.
    QTreeWidgetItem* group = KrElTreeUtils::FindOrAddItem(tree, QStringLiteral("Arbeit"), 3, 12, true);
    EXPECT_NE(group, work);
    EXPECT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(group->data(0, ImageIndexRole).toInt(), 3);
    QTreeWidgetItem* child = KrElTreeUtils::AddChildItem(tree, group, QStringLiteral("Dokumente"), 5);
    EXPECT_EQ(child->parent(), group);
    EXPECT_EQ(child->data(0, ImageIndexRole).toInt(), 5);
    EXPECT_EQ(KrElTreeUtils::FindOrAddItem(tree, QStringLiteral("Arbeit"), 3, 13, true), group);
    EXPECT_EQ(tree.topLevelItemCount(), 2);
    // Not a first-level item: children are not searched.
    EXPECT_NE(KrElTreeUtils::FindOrAddItem(tree, QStringLiteral("Dokumente"), 1, 0, false), child);
    EXPECT_EQ(tree.topLevelItemCount(), 3);
}

} // namespace
