// The radio group as an assistive tool reaches it: every item is a radio
// button, and every way of choosing one (the tool's actions, a click, the
// arrow keys) leaves exactly that item checked and reports the choice.
#include "ui/widgets/RadioGroup.h"

#include "tests/ui/widgets/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <functional>

namespace {

const QStringList items = {QStringLiteral("keins"), QStringLiteral("eine gemeinsame Datei"),
                           QStringLiteral("eigene Datei pro Profil")};

QAccessibleInterface* accessibleItem(const TRadioGroup& Group, int Index) {
    return QAccessible::queryAccessibleInterface(Group.Button(Index));
}

// Which items the accessibility interface reports as checked.
QList<int> checkedAsTold(const TRadioGroup& Group) {
    QList<int> on;
    for (int i = 0; i < Group.Count(); ++i)
        if (accessibleItem(Group, i)->state().checked) on << i;
    return on;
}

QList<int> changes(const QSignalSpy& Spy) {
    QList<int> l;
    for (const QList<QVariant>& args : Spy)
        l << args.at(0).toInt();
    return l;
}

void accessibleAction(const TRadioGroup& Group, int Index, const QString& Action) {
    QAccessibleInterface* a = accessibleItem(Group, Index);
    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(Action);
}

} // namespace

TEST(RadioGroup, ItemsAreRadioButtonsToAssistiveTools) {
    TRadioGroup group(QStringLiteral(" Logbuch "), items);
    group.show();
    for (int i = 0; i < group.Count(); ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* a = accessibleItem(group, i);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::RadioButton);
        EXPECT_EQ(a->text(QAccessible::Name), items[i]);
        EXPECT_TRUE(a->state().checkable);
        // The first action is the one an assistive tool runs for "activate".
        ASSERT_NE(a->actionInterface(), nullptr);
        ASSERT_FALSE(a->actionInterface()->actionNames().isEmpty());
        EXPECT_EQ(a->actionInterface()->actionNames().first(), QAccessibleActionInterface::toggleAction());
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&group)->text(QAccessible::Name),
              QStringLiteral("Logbuch"));
}

TEST(RadioGroup, EveryWayOfChoosingChecksExactlyThatItemAndReportsIt) {
    struct Case {
        const char* way;
        std::function<void(TRadioGroup&, int)> choose;
    };
    const Case cases[] = {
        {"toggle action",
         [](TRadioGroup& g, int i) { accessibleAction(g, i, QAccessibleActionInterface::toggleAction()); }},
        {"press action",
         [](TRadioGroup& g, int i) { accessibleAction(g, i, QAccessibleActionInterface::pressAction()); }},
        {"click", [](TRadioGroup& g, int i) { g.Button(i)->click(); }},
        {"mouse", [](TRadioGroup& g, int i) { QTest::mouseClick(g.Button(i), Qt::LeftButton); }},
        {"arrow key from the item above",
         [](TRadioGroup& g, int i) {
             g.Button(i - 1)->setFocus();
             QTest::keyClick(g.Button(i - 1), Qt::Key_Down);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        TRadioGroup group(QStringLiteral(" Logbuch "), items);
        group.show();
        // The arrow keys move among the items of the window that has the focus.
        QApplication::setActiveWindow(&group);
        group.SetItemIndex(1);
        QSignalSpy spy(&group, &TRadioGroup::Changed);

        c.choose(group, 2);
        // A press is a click a moment later.
        if (spy.isEmpty()) spy.wait(2000);

        EXPECT_EQ(group.ItemIndex(), 2);
        EXPECT_EQ(checkedAsTold(group), QList<int>{2});
        EXPECT_FALSE(group.Button(1)->isChecked());
        EXPECT_EQ(changes(spy), QList<int>{2});
    }
}

TEST(RadioGroup, TogglingTheChosenItemKeepsItChosen) {
    TRadioGroup group(QStringLiteral(" Logbuch "), items);
    group.SetItemIndex(0);
    QSignalSpy spy(&group, &TRadioGroup::Changed);
    accessibleAction(group, 0, QAccessibleActionInterface::toggleAction());
    group.Button(0)->click();
    EXPECT_EQ(group.ItemIndex(), 0);
    EXPECT_EQ(checkedAsTold(group), QList<int>{0});
    EXPECT_TRUE(spy.isEmpty());
}

TEST(RadioGroup, NoItemChosenStaysPossible) {
    TRadioGroup group(QStringLiteral(" Logbuch "), items);
    // A new group has none.
    EXPECT_EQ(group.ItemIndex(), -1);
    EXPECT_TRUE(checkedAsTold(group).isEmpty());

    QSignalSpy spy(&group, &TRadioGroup::Changed);
    group.SetItemIndex(1);
    group.SetItemIndex(-1);
    EXPECT_EQ(group.ItemIndex(), -1);
    EXPECT_TRUE(checkedAsTold(group).isEmpty());
    // Out of range is none as well, and none again changes nothing.
    group.SetItemIndex(2);
    group.SetItemIndex(7);
    group.SetItemIndex(-1);
    EXPECT_EQ(group.ItemIndex(), -1);
    EXPECT_EQ(changes(spy), (QList<int>{1, -1, 2, -1}));

    // From none, an assistive tool's toggle chooses an item as a click does.
    accessibleAction(group, 2, QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(group.ItemIndex(), 2);
    EXPECT_EQ(changes(spy).last(), 2);
    // And the group stays exclusive after having had none.
    group.Button(0)->click();
    EXPECT_EQ(checkedAsTold(group), QList<int>{0});
    EXPECT_EQ(changes(spy).last(), 0);
}

TEST(RadioGroup, ControlsPutIntoTheFrameDoNotJoinTheChoice) {
    // The options page puts check boxes and further buttons into a group's
    // frame; a radio button among them must not take part in its choice.
    TRadioGroup group(QStringLiteral(" Logbuch "), items);
    auto* extra = new QRadioButton(QStringLiteral("fremd"), &group);
    auto* box = new QCheckBox(QStringLiteral("Verkürztes Logbuch"), &group);
    qobject_cast<QVBoxLayout*>(group.layout())->addWidget(extra);
    qobject_cast<QVBoxLayout*>(group.layout())->addWidget(box);
    extra->setChecked(true);
    box->setChecked(true);
    group.SetItemIndex(0);
    accessibleAction(group, 1, QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(group.ItemIndex(), 1);
    EXPECT_TRUE(extra->isChecked());
    EXPECT_TRUE(box->isChecked());
}
