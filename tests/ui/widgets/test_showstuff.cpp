/*
 * Tests the text viewer window that CreateTextViewer builds: its size and position, the Choice
 * value and result its buttons leave behind, and which button takes the focus when it is shown.
 * The fixture pins the available screen area to 1280 x 1024, so positions can be checked as plain
 * numbers. The size checks share expectFitted, which ties the window to its memo and OK button.
 * The button test runs the window modally and drives it from a queued timer; the other tests show
 * it and look at it directly.
 */
#include "ui/widgets/ShowStuff.h"

#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/ScreenMetrics.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest/QTest>

namespace {

class ShowStuffWindow : public ::testing::Test {
protected:
    void SetUp() override { ScreenMetrics::SetAvailableAreaForTests(QRect(0, 0, 1280, 1024)); }
    // The area is set outside the window objects and would outlast the test, so an empty rectangle
    // replaces it.
    void TearDown() override { ScreenMetrics::SetAvailableAreaForTests(QRect()); }
};

int bottomOf(const TKrButton* B) {
    return B->Top() + B->Height();
}

// The window rules size the whole window: OK's bottom + 38 high and the
// memo's width + 22 wide. The designed window's border and caption take 8
// and 32 of that, which Qt's client sizes leave out.
void expectFitted(const TFShowStuff& W) {
    // At the designed size this reads 343 + 32 = 375 and 337 + 38 = 375.
    EXPECT_EQ(W.height() + 32, bottomOf(W.btOK) + 38);
    // With a client width of 604 the memo must be 590 wide: 604 + 8 = 612 = 590 + 22.
    EXPECT_EQ(W.width() + 8, W.Memo1->width() + 22);
    EXPECT_EQ(W.btOK->Left(), (W.width() - W.btOK->Width()) / 2);
}

TEST_F(ShowStuffWindow, FitsItsControlsAndKeepsOkCentred) {
    auto viewer = ShowStuff::CreateTextViewer(QStringLiteral("Gefilterte Elemente"), true, true);
    viewer->Memo1->setPlainText(QStringLiteral("/home/anna/Dokumente/Bericht.odt\n/home/anna/Bilder/"));
    // Disabled on purpose: showing the window has to enable it again.
    viewer->setEnabled(false);
    viewer->show();
    EXPECT_TRUE(viewer->isEnabled());
    EXPECT_EQ(viewer->size(), QSize(604, 343));
    EXPECT_EQ(viewer->pos(), QPoint((1280 - 604) / 2, (1024 - 343) / 2));
    EXPECT_EQ(bottomOf(viewer->btOK), 337);
    expectFitted(*viewer);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Gefilterte Elemente"));
    EXPECT_TRUE(viewer->Memo1->isReadOnly());
    EXPECT_EQ(viewer->btCancel->text(), QStringLiteral("Abbrechen"));
    windowstest::Screenshot(*viewer, QStringLiteral("ShowStuff"));

    // Resized by the user: the memo follows every side, the buttons the
    // bottom, OK stays centred and Cancel keeps clear of it.
    viewer->resize(901, 500);
    EXPECT_EQ(viewer->btOK->Left(), (901 - viewer->btOK->Width()) / 2);
    EXPECT_EQ(viewer->height() - bottomOf(viewer->btOK), 343 - 337);
    // The memo stays 14 narrower than the client area, which is the 22 of the width rule less the
    // 8 for the border.
    EXPECT_EQ(viewer->Memo1->width(), 901 - 14);
    EXPECT_LT(viewer->btOK->Left() + viewer->btOK->Width(), viewer->btCancel->Left());
    viewer->hide();

    // A caller that widens the memo gets a wider window at the next showing.
    auto wide = ShowStuff::CreateTextViewer(QStringLiteral("Liste"), true, false);
    wide->Memo1->resize(800, wide->Memo1->height());
    wide->show();
    EXPECT_EQ(wide->width(), 814);
    expectFitted(*wide);
    EXPECT_FALSE(wide->btCancel->isVisible());
}

TEST_F(ShowStuffWindow, ButtonsSetTheChoice) {
    struct Case {
        const char* button;
        std::int32_t choice;
        int result;
    };
    const Case cases[] = {
        {"OK", 0, QDialog::Accepted},   {"Abbrechen", 0, QDialog::Rejected}, {"Eins", 1, QDialog::Accepted},
        {"Zwei", 2, QDialog::Accepted}, {"Esc", 0, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        auto viewer = ShowStuff::CreateTextViewer(QStringLiteral("Liste"), true, true);
        viewer->btOne->SetCaption(QStringLiteral("Eins"));
        viewer->btTwo->SetCaption(QStringLiteral("Zwei"));
        viewer->btOne->show();
        viewer->btTwo->show();
        // Queued before exec(), which blocks: the timer fires inside the dialog's own event loop.
        // The captured references stay valid because exec() returns within the same pass of the
        // loop.
        QTimer::singleShot(0, viewer.get(), [&] {
            if (QString::fromLatin1(c.button) == QLatin1String("Esc")) {
                QTest::keyClick(viewer.get(), Qt::Key_Escape);
                return;
            }
            for (TKrButton* b : {viewer->btOK, viewer->btCancel, viewer->btOne, viewer->btTwo})
                if (b->accessibleName() == QLatin1String(c.button)) b->click();
        });
        EXPECT_EQ(viewer->exec(), c.result) << c.button;
        // OK, Cancel and Escape leave the same Choice of 0, so a caller needs the result of exec()
        // to tell them apart.
        EXPECT_EQ(viewer->Choice, c.choice) << c.button;
    }
}

TEST_F(ShowStuffWindow, FocusGoesToTheFirstUsableButton) {
    struct Case {
        bool ok, one, two, twoDefault;
        const char* focused; // the button's accessible name, or "" for none of them
    };
    const Case cases[] = {
        {true, true, true, true, "OK"},
        {false, true, true, true, "Zwei"},
        {false, true, true, false, "Eins"}, // btTwo is not the default button
        {false, false, true, false, ""},
    };
    for (const Case& c : cases) {
        auto viewer = ShowStuff::CreateTextViewer(QStringLiteral("Liste"), c.ok, false);
        viewer->btOne->SetCaption(QStringLiteral("Eins"));
        viewer->btTwo->SetCaption(QStringLiteral("Zwei"));
        viewer->btOne->setVisible(c.one);
        viewer->btTwo->setVisible(c.two);
        viewer->btTwo->setDefault(c.twoDefault);
        viewer->show();
        // focusWidget() gives the child that holds the focus within this window, even if the
        // window itself is not the active one.
        QWidget* focus = viewer->focusWidget();
        // The cast gives null when the focus lies on another kind of widget, or on none, and the
        // name then counts as empty.
        const auto* button = qobject_cast<TKrButton*>(focus);
        EXPECT_EQ(button ? button->accessibleName() : QString(), QLatin1String(c.focused)) << c.focused;
        viewer->hide();
    }
}

} // namespace
