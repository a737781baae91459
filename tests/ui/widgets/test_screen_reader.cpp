// What assistive tools read of the kit's controls: only what the screen
// shows, and links as links.
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/widgets/BrowserLinks.h"
#include "ui/widgets/HLLabel.h"
#include "ui/widgets/ValueLabels.h"
#include "ui/widgets/WindowAccess.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtTest/QTest>

namespace {

QAccessibleInterface* accessible(QObject* Object) {
    return QAccessible::queryAccessibleInterface(Object);
}

// A tab the bar hides is neither visible nor showing, has no place and
// cannot be chosen; the others read and act as tabs.
TEST(ScreenReader, AHiddenTabIsNotShowing) {
    QWidget window;
    WindowAccess::Install(window);
    auto* pages = new QTabWidget(&window);
    for (const char* caption : {"Assistentenmodus", "Profile bearbeiten", "&Timer", " Optionen "})
        pages->addTab(new QWidget, QString::fromUtf8(caption));
    window.resize(400, 200);
    pages->resize(400, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    pages->tabBar()->setTabVisible(0, false);
    pages->tabBar()->setTabVisible(1, false);
    pages->setCurrentIndex(2);

    QAccessibleInterface* bar = accessible(pages->tabBar());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->role(), QAccessible::PageTabList);
    // A bar is named after the page it shows.
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Timer"));
    ASSERT_GE(bar->childCount(), 4);
    const struct {
        const char* name;
        bool shown, selected;
    } tabs[] = {{"Assistentenmodus", false, false},
                {"Profile bearbeiten", false, false},
                {"Timer", true, true},
                {" Optionen ", true, false}};
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface* tab = bar->child(i);
        ASSERT_TRUE(tab) << i;
        SCOPED_TRACE(tabs[i].name);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->text(QAccessible::Name), QString::fromUtf8(tabs[i].name));
        EXPECT_EQ(tab->state().invisible, !tabs[i].shown);
        EXPECT_EQ(tab->rect().isEmpty(), !tabs[i].shown);
        EXPECT_EQ(tab->state().selected, tabs[i].selected);
        EXPECT_EQ(bar->indexOfChild(tab), i);
        EXPECT_EQ(tab->parent(), bar);
    }
    // Pressed, a hidden tab stays unchosen; a shown one is chosen.
    bar->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pages->currentIndex(), 2);
    bar->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pages->currentIndex(), 3);
    // Shown again, it is showing again.
    pages->tabBar()->setTabVisible(1, true);
    EXPECT_FALSE(bar->child(1)->state().invisible);
    EXPECT_FALSE(bar->child(1)->rect().isEmpty());
}

// A value label without a value shows nothing: it is not showing until it
// has one.
TEST(ScreenReader, AValueLabelWithoutItsValueIsNotShowing) {
    QWidget window;
    auto* value = new QLabel(&window);
    ValueLabels::Mark(*value, QStringLiteral("Verschobene Dateien: Links"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface* label = accessible(value);
    EXPECT_TRUE(label->state().invisible);
    value->setText(QStringLiteral("3 (1,2 KB)"));
    EXPECT_FALSE(label->state().invisible);
    EXPECT_EQ(label->text(QAccessible::Name), QStringLiteral("Verschobene Dateien: Links"));
    EXPECT_EQ(label->text(QAccessible::Description), QStringLiteral("3 (1,2 KB)"));
    value->clear();
    EXPECT_TRUE(label->state().invisible);
}

// A link without a name of its own is named by what it shows, read as one
// line; its text is the caption as shown.
TEST(ScreenReader, ALinkIsHeardAsItShows) {
    THotLinkLabel link;
    link.setText(QStringLiteral("Aktuelle INI-Datei:\r\n/home/a&b/Tallowmere.ini"));
    QAccessibleInterface* a = accessible(&link);
    EXPECT_EQ(a->role(), QAccessible::Link);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Aktuelle INI-Datei: /home/a&b/Tallowmere.ini"));
    ASSERT_TRUE(a->textInterface());
    EXPECT_EQ(a->textInterface()->text(0, a->textInterface()->characterCount()),
              QStringLiteral("Aktuelle INI-Datei:\n/home/a&b/Tallowmere.ini"));
    link.setAccessibleName(QStringLiteral("Ordner"));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Ordner"));
}

// The links of a browser's page are its text area's children: named by their
// text, followed by their press action as by a click, reached by Tab, and
// read afresh with a new page.
TEST(ScreenReader, TheLinksOfABrowserAreLinks) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* browser = new QTextBrowser(&window);
    layout->addWidget(browser);
    browser->setOpenLinks(false);
    BrowserLinks::Expose(*browser);
    browser->setHtml(QStringLiteral("<h2>Seite</h2><p><a href=\"help:1\">Erste <b>Seite</b></a> und "
                                    "<a href=\"help:2\">Zweite</a>.</p>"));
    BrowserLinks::PageChanged(*browser);
    window.resize(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QAccessibleInterface* area = accessible(browser->viewport());
    ASSERT_TRUE(area);
    ASSERT_GE(area->childCount(), 2);
    QAccessibleInterface* first = area->child(0);
    QAccessibleInterface* second = area->child(1);
    EXPECT_EQ(first->role(), QAccessible::Link);
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("Erste Seite"));
    EXPECT_EQ(second->text(QAccessible::Name), QStringLiteral("Zweite"));
    EXPECT_EQ(area->indexOfChild(second), 1);
    EXPECT_FALSE(first->rect().isEmpty());
    EXPECT_TRUE(browser->viewport()->rect().contains(
        browser->viewport()->mapFromGlobal(second->rect().center())));

    QSignalSpy clicked(browser, &QTextBrowser::anchorClicked);
    second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toUrl(), QUrl(QStringLiteral("help:2")));

    // Tab walks the links; the one the keyboard stands on is focused.
    browser->setFocus();
    QTest::keyClick(browser, Qt::Key_Tab);
    EXPECT_TRUE(first->state().focused);
    EXPECT_FALSE(second->state().focused);
    QTest::keyClick(browser, Qt::Key_Tab);
    EXPECT_TRUE(second->state().focused);
    EXPECT_EQ(area->focusChild(), second);

    browser->setHtml(QStringLiteral("<p><a href=\"help:3\">Dritte</a></p>"));
    BrowserLinks::PageChanged(*browser);
    ASSERT_GE(area->childCount(), 1);
    EXPECT_EQ(area->child(0)->text(QAccessible::Name), QStringLiteral("Dritte"));
    for (int i = 1; i < area->childCount(); ++i)
        EXPECT_NE(area->child(i)->role(), QAccessible::Link) << i;
}

} // namespace
