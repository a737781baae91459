/*
 * Runs progress operations over a main window and checks the window they show: its place, size,
 * buttons, effect on the active window, stored position and minimizing. A TFProgress owns the
 * state, such as the Cancelled and Skipped flags, and the static Start, Update, Stop and End calls
 * move the window along with it. The fixture first fixes the screen area, installs the window
 * backend and makes a main window active. Several settings are globals in the Progress namespace,
 * so tests that make more than one progress object reset WindowDestroyed between rounds.
 */
#include "ui/widgets/ProgressWindow.h"

#include "base/KrutilsSettings.h"
#include "kit/ListProgress.h"
#include "kit/Progress.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/ListProgressWindow.h"
#include "ui/widgets/ScreenMetrics.h"
#include "ui/widgets/WidgetsBackend.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>

namespace {

// Matches by the address of the progress object, not by type alone, and also finds a window that
// is still hidden. It sees tProgressWindow only; list windows need their own search.
tProgressWindow* windowOf(const TFProgress& P) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* pw = qobject_cast<tProgressWindow*>(w); pw && &pw->Progress() == &P) return pw;
    return nullptr;
}

class ProgressWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed area makes the expected positions and widths independent of the screen the tests
        // run on.
        ScreenMetrics::SetAvailableAreaForTests(QRect(0, 0, 1280, 1000));
        // Each test makes its own progress objects; the end of one must not
        // read as the shared window destroyed.
        Progress::WindowDestroyed = false;
        WidgetsBackend::InstallWindows();
        main.setWindowTitle(QStringLiteral("Hauptfenster"));
        main.setGeometry(100, 200, 700, 400);
        main.show();
        main.activateWindow();
        // The window that is active when an operation starts is the one it disables, so the tests
        // depend on main being active here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        WidgetsBackend::Instance().SetMainWindow(&main);
    }
    void TearDown() override {
        // The backend holds a pointer to main, which is destroyed after TearDown, so it is
        // withdrawn before the backend goes.
        WidgetsBackend::Instance().SetMainWindow(nullptr);
        WidgetsBackend::UninstallWindows();
        // An empty rectangle ends the override and brings the real screen area back.
        ScreenMetrics::SetAvailableAreaForTests(QRect());
    }
    QWidget main;
};

} // namespace

TEST_F(ProgressWindow, ButtonsAndPlaceFollowTheProgressObject) {
    // With Skip shown, Cancel stands to its right: Skip's left 176, its width 97 and a gap of 16
    // give 289. Without Skip, Cancel moves to 190.
    struct Case {
        const char* name;
        bool showSkip;
        int cancelLeft;
    };
    for (const Case& c : {Case{"with Skip", true, 176 + 97 + 16}, Case{"without Skip", false, 190}}) {
        SCOPED_TRACE(c.name);
        // The previous round's progress object was destroyed at the end of its scope; the flag is
        // cleared before a new one is made.
        Progress::WindowDestroyed = false;
        TFProgress p;
        tProgressWindow* w = windowOf(p);
        ASSERT_NE(w, nullptr);
        TFProgress::StartCount(&p, 10, true, false, c.showSkip);
        ASSERT_TRUE(w->isVisible());
        // Logical bounds, as the buttons were designed.
        auto bounds = [](const TKrButton* b) { return QRect(b->Left(), b->Top(), b->Width(), b->Height()); };
        EXPECT_EQ(bounds(w->CancelButton()), QRect(c.cancelLeft, 31, 97, 21));
        EXPECT_EQ(w->SkipButton()->isVisible(), c.showSkip);
        if (c.showSkip) {
            EXPECT_EQ(bounds(w->SkipButton()), QRect(176, 31, 97, 21));
        }
        EXPECT_EQ(w->CancelButton()->text(), "Abbrechen");
        EXPECT_EQ(w->windowTitle(), "Fortschritt");
        // Over the main window: 50 below its top, centred across it.
        const QRect m = main.frameGeometry();
        EXPECT_EQ(w->frameGeometry().top(), m.top() + 50);
        EXPECT_EQ(w->frameGeometry().left(), m.left() + (m.width() - w->frameGeometry().width()) / 2);
        // The buttons are the lowest row: top 31, height 21 and a margin of 6 give 58.
        EXPECT_EQ(w->height(), 31 + 21 + 6);

        // The return value tells the operation whether to go on: true here, and false at position
        // 5 because Cancel was clicked in between.
        EXPECT_TRUE(TFProgress::UpdateProgress(&p, 4));
        EXPECT_EQ(w->Bar()->value(), 4);
        w->CancelButton()->click();
        EXPECT_FALSE(TFProgress::UpdateProgress(&p, 5));
        if (c.showSkip) {
            w->SkipButton()->click();
            // Skip has its own flag, with -1 for pressed as in Cancelled, and can still be pressed
            // after Cancel.
            EXPECT_EQ(p.Skipped.load(), -1);
            windowstest::Screenshot(*w, QStringLiteral("ProgressBar"));
        }
        TFProgress::StopProgress(&p);
        EXPECT_FALSE(w->isVisible());
    }
}

TEST_F(ProgressWindow, CloseBoxIsRefusedAndEscIsTheCancelButton) {
    TFProgress p;
    tProgressWindow* w = windowOf(p);
    TFProgress::StartText(&p, QStringLiteral("Lese Verzeichnis..."), true, QStringLiteral("Vergleich"));
    ASSERT_TRUE(w->isVisible());
    EXPECT_FALSE(w->close());
    // A refused close is no cancel: the flag is untouched until Esc is pressed.
    EXPECT_EQ(p.Cancelled.load(), 0);
    // Esc presses the shown Cancel button and leaves the window to its
    // operation; without the button it does nothing.
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(p.Cancelled.load(), -1);
    EXPECT_EQ(w->windowTitle(), "Vergleich");
    EXPECT_TRUE(w->TextLabel()->isVisible());
    EXPECT_FALSE(w->Bar()->isVisible());
    windowstest::Screenshot(*w, QStringLiteral("ProgressText"));
    TFProgress::EndProgress(&p);
    EXPECT_FALSE(w->isVisible());
    // Starts the same object a second time, now without a Cancel button. The flag was -1 after the
    // first run, so the 0 expected below also shows that a start clears it.
    TFProgress::StartText(&p, QStringLiteral("Lese Verzeichnis..."), false, QString());
    ASSERT_TRUE(w->isVisible());
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(p.Cancelled.load(), 0);
    TFProgress::EndProgress(&p);
}

TEST_F(ProgressWindow, ActiveWindowIsDisabledWhileItShows) {
    // The main window is enabled again only if it was enabled before the operation and is still
    // visible at its end; each row breaks at most one of these conditions.
    struct Case {
        const char* name;
        bool enabledBefore, hideMainMeanwhile, enabledAfter;
    };
    const Case cases[] = {
        {"enabled and visible: enabled again", true, false, true},
        {"was disabled: stays disabled", false, false, false},
        {"hidden meanwhile: stays disabled", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main.setEnabled(c.enabledBefore);
        // The last row hides main, so a round begins by showing and activating it again before the
        // progress starts.
        main.show();
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        Progress::WindowDestroyed = false;
        TFProgress p;
        TFProgress::StartCount(&p, 3, true, false, false);
        EXPECT_FALSE(main.isEnabled());
        // Hidden after the operation has disabled it, so that its end meets an invisible window.
        if (c.hideMainMeanwhile) main.hide();
        TFProgress::StopProgress(&p);
        EXPECT_EQ(main.isEnabled(), c.enabledAfter);
        // Undoes the rounds that leave main disabled.
        main.setEnabled(true);
    }
}

TEST_F(ProgressWindow, TextLineGrowsTheWindowAndOnlyThePositionIsRestored) {
    // A stored size is not taken: the object sets the window's size.
    Krutils::WriteSetting("PosFProgress", "   40   30  900  300 0", Krutils::RegistrySection, true, false, 1);
    TFProgress p;
    tProgressWindow* w = windowOf(p);
    const QString longText = QStringLiteral("Kopiere /home/benutzer/Dokumente/Projekte/2026/Berichte/"
                                            "Quartal-4/Entwurf-mit-einem-sehr-langen-Namen.odt");
    TFProgress::StartText(&p, longText, false);
    ASSERT_TRUE(w->isVisible());
    // 300 is the height in the stored setting, the fourth number; getting it here would mean that
    // the stored size was taken.
    EXPECT_NE(w->height(), 300);
    // The window must hold the whole line, with 8 before the label and 5 after it.
    EXPECT_GE(w->width(), 8 + w->TextLabel()->width() + 5);
    EXPECT_GT(w->width(), 477);
    windowstest::Screenshot(*w, QStringLiteral("ProgressLongText"));

    // Wider than the screen: the line wraps at the screen's width.
    ScreenMetrics::SetAvailableAreaForTests(QRect(0, 0, 600, 1000));
    TFProgress q;
    // The path is doubled so that it is far too long for the 600 now available. p is still
    // running, so q is a second operation inside the first.
    TFProgress::StartText(&q, longText + longText, false);
    tProgressWindow* v = windowOf(q);
    EXPECT_LE(v->width(), 600);
    EXPECT_TRUE(v->TextLabel()->wordWrap());
    // QRect::bottom() is top + height - 1, so 1 is added to reach the label's real lower edge,
    // then the margin of 5.
    EXPECT_LE(v->TextLabel()->geometry().bottom() + 1 + 5, v->height());
    // The inner operation ends before the outer one.
    TFProgress::EndProgress(&q);
    TFProgress::EndProgress(&p);

    // Read after both have ended, when the position has been written back over the value stored
    // above.
    QByteArray stored;
    Krutils::ReadSetting("PosFProgress", Krutils::RegistrySection, stored);
    // Four numbers padded to five characters, then a blank and one digit: 4 * 5 + 2 = 22.
    EXPECT_EQ(stored.size(), 22) << stored.constData();
    // The height field holds the window's present height, so the 300 from before was overwritten.
    EXPECT_TRUE(stored.endsWith(QByteArray::number(w->height()).rightJustified(5, ' ') + " 0"))
        << stored.constData();
}

// With the main window's tray icon the progress windows (the file-list
// window too) can be minimized, and minimizing one hides the program in the
// tray, once per minimizing and not in a worker process; without the tray
// they stay dialogs without a minimize button.
TEST_F(ProgressWindow, MinimizingGoesToTheTrayWhenThereIsOne) {
    // Stands in for the main window's tray icon and counts the requests to hide instead of
    // carrying them out.
    struct Tray : tProgressTrayIcon {
        int hides = 0;
        void HideApplication() override { ++hides; }
    } tray;
    // Returns the common base type, so the loop below can treat both kinds of window alike.
    auto listWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* l = qobject_cast<tListProgressWindow*>(w)) return static_cast<tProgressForm*>(l);
        return static_cast<tProgressForm*>(nullptr);
    };
    for (bool withTray : {true, false}) {
        for (bool list : {false, true}) {
            SCOPED_TRACE(std::string(withTray ? "with tray, " : "without tray, ") +
                         (list ? "list" : "shared"));
            // Set before the progress object is made, because the window's type and its minimize
            // button depend on it.
            Progress::TrayIcon = withTray ? &tray : nullptr;
            tray.hides = 0;
            Progress::WindowDestroyed = false;
            std::unique_ptr<TFProgress> p;
            if (list)
                p = std::make_unique<TFListProgress>();
            else
                p = std::make_unique<TFProgress>();
            tProgressForm* w = list ? listWindow() : windowOf(*p);
            ASSERT_NE(w, nullptr);
            TFProgress::StartCount(p.get(), 10, true, false, false);
            ASSERT_TRUE(w->isVisible());
            EXPECT_EQ(w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint), withTray);
            EXPECT_EQ(w->windowType(), withTray ? Qt::Window : Qt::Dialog);
            // Equal limits fix the size, also when the window is a normal one with a minimize
            // button.
            EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "not sizeable";
            // A picture for the eye only, taken when a screenshot folder is set; the wait gives
            // the desktop time to draw the frame.
            if (withTray && !list && !windowstest::ScreenshotFolder().isEmpty()) {
                // With the desktop's frame, whose buttons are the point here.
                QTest::qWait(300);
                const QRect f = w->frameGeometry();
                QGuiApplication::primaryScreen()
                    ->grabWindow(0, f.x(), f.y(), f.width(), f.height())
                    .save(windowstest::ScreenshotFolder() + QStringLiteral("/ProgressMinimizable.png"));
            }

            w->showMinimized();
            // Handles the pending events before the count is read, so that the window has reacted
            // to being minimized.
            QApplication::processEvents();
            EXPECT_EQ(tray.hides, withTray ? 1 : 0);
            // The next operation shows it as a window again.
            TFProgress::EndProgress(p.get());
            // The window was left minimized, so this start has to restore it as well as show it.
            TFProgress::StartCount(p.get(), 10, true, false, false);
            EXPECT_FALSE(w->isMinimized());

            // A worker process never goes to the tray.
            Progress::NoProgressUI = true;
            w->showMinimized();
            QApplication::processEvents();
            Progress::NoProgressUI = false;
            // Still 1 and not 2: the second minimizing, done as a worker process, added nothing.
            EXPECT_EQ(tray.hides, withTray ? 1 : 0);
            // Brings the window back to normal before the operation ends, so the round does not
            // finish with it minimized.
            w->showNormal();
            TFProgress::EndProgress(p.get());
        }
    }
    // tray is a local of this test, and the global pointer must not outlive it.
    Progress::TrayIcon = nullptr;
}
