// The main window in the tray: status text and balloons, the balloon level,
// hiding and coming back (also before every box), tips, tool tips and help.
#include "app/SyncScheduler.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Decision.h"
#include "kit/KitBackend.h"
#include "kit/Progress.h"
#include "kit/ScriptedBackend.h"
#include "tests/support/TestHome.h"
#include "tests/ui/main/run/TraySupport.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/CopyingStatus.h"
#include "ui/main/HelpPages.h"
#include "ui/main/HelpWindow.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/SyncMain.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/KrTipDlg.h"
#include "ui/widgets/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTextBrowser>

#include <functional>
#include <memory>

namespace {

const QString StopTimerFirst =
    QStringLiteral("Bitte stoppen Sie zunächst den Timer. Diese Mitteilung muss baldmöglichst bestätigt "
                   "werden, da sie den Timer anhält.");

QStringList boxes;
std::function<void()> onBox;
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind) {
    boxes << Text;
    if (onBox) onBox();
    return 0;
}

QStringList menuTexts(const QMenu& Menu) {
    QStringList texts;
    for (const QAction* a : Menu.actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

class Tray : public ::testing::Test {
protected:
    QString ini;
    tScriptedBackend backend;
    traysupport::TFakeCopyingStatus status;

    void SetUp() override {
        static int n = 0;
        ini = testsupport::testHome() + QStringLiteral("/tray%1.ini").arg(++n);
        // No tip at start: it would stand in the pictures.
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Main]\nAvoidTip=J\n");
        boxes.clear();
        onBox = nullptr;
        Krutils::MessageBoxHook = &recordBox;
        KitBackend::Install(&backend);
        Decision::ReloadRememberedAnswers();
        OptionDialogs::InstallFactory();
        traysupport::Install(true);
    }
    void TearDown() override {
        if (RunWindows::CopyingStatus == &status) RunWindows::CopyingStatus = nullptr;
        if (THelpWindow* help = HelpWindow::Current()) delete help;
        traysupport::Uninstall();
        onBox = nullptr;
        KitBackend::Install(nullptr);
        Krutils::MessageBoxHook = nullptr;
        Krutils::OnBeforeMessageBox = nullptr;
        Krutils::SettingsIniFile.reset();
    }
    std::unique_ptr<TFSyncMain> open() {
        auto window = std::make_unique<TFSyncMain>(QStringList{QStringLiteral("/INI=") + ini});
        window->show();
        QApplication::processEvents();
        // A first start shows the wizard; these tests work in the advanced
        // mode.
        window->acAdvancedMode->trigger();
        return window;
    }
    static QByteArray setting(const QByteArray& Key) {
        QByteArray v;
        Krutils::ReadSetting(Key, "Main", v);
        return v;
    }
    static traysupport::TFakeTrayIcon& tray() { return *traysupport::Last(); }
};

// The tray menu in its order, the status text in hint and menu, and which
// commands the status leaves enabled.
TEST_F(Tray, StatusShowsInHintAndMenuAndSetsTheCommands) {
    auto w = open();
    ASSERT_TRUE(traysupport::Last());
    ASSERT_EQ(tray().Menu, w->popTrayIcon);
    EXPECT_EQ(menuTexts(*w->popTrayIcon),
              (QStringList{"Tallowmere", "-", "Timer starten", "Timer anhalten", "Abbrechen", "-",
                           "Profil und Timer anhalten", "Aktivität für heute beenden", "-",
                           "Sprechblasen-Infos", "Programm zeigen", "Minimieren", "-", "Beenden"}));
    EXPECT_EQ(menuTexts(*w->mnBalloons), (QStringList{"alle", "mittel", "wenige"}));
    EXPECT_EQ(tray().Icon, 0);

    w->ShowStatus(QStringLiteral("Profil wird ausgeführt:\r\nA & B"), true, 3);
    EXPECT_EQ(tray().Hint, QStringLiteral("Profil wird ausgeführt:\r\nA & B"));
    EXPECT_EQ(w->mnStatus->text(), QStringLiteral("Profil wird ausgeführt: A && B"));

    struct Case {
        const char* name;
        bool busy, schedulerRuns;
        bool start, stop, stopForToday, stopProfile, exit;
    };
    const Case cases[] = {
        {"idle", false, false, true, false, false, false, true},
        {"busy", true, false, false, false, false, false, false},
        {"scheduler runs", false, true, false, true, true, true, true},
        {"scheduler runs a profile", true, true, false, false, true, true, false},
    };
    for (const Case& c : cases) {
        w->Scheduler->SchedulerActive = c.schedulerRuns;
        w->ShowStatus(QStringLiteral("Tallowmere"), c.busy, 10);
        EXPECT_EQ(w->acStartScheduler->isEnabled(), c.start) << c.name;
        EXPECT_EQ(w->acStopScheduler->isEnabled(), c.stop) << c.name;
        EXPECT_EQ(w->acStopForToday->isEnabled(), c.stopForToday) << c.name;
        EXPECT_EQ(w->acStopProfileAndTimer->isEnabled(), c.stopProfile) << c.name;
        EXPECT_EQ(w->Exit1->isEnabled(), c.exit) << c.name;
    }
    w->Scheduler->SchedulerActive = false;
    // With the service's scheduler chosen the window starts no timer.
    w->rbService->setChecked(true);
    w->ShowStatus(QStringLiteral("Tallowmere"), false, 10);
    EXPECT_FALSE(w->acStartScheduler->isEnabled());
    w->rbInternalScheduler->setChecked(true);

    // Out of range icons are ignored.
    for (int index : {-1, 5, 99})
        w->SetTrayIcon(index);
    w->SetTrayIcon(2);
    EXPECT_EQ(tray().Icon, 2);

    if (!windowstest::ScreenshotFolder().isEmpty()) {
        w->ShowStatus(QStringLiteral("Profil wird ausgeführt: Docs"), true, 3);
        w->popTrayIcon->popup(w->mapToGlobal(QPoint(40, 40)));
        QApplication::processEvents();
        windowstest::Screenshot(*w->popTrayIcon, QStringLiteral("Tray-popTrayIcon"));
        w->mnBalloons->popup(w->popTrayIcon->geometry().topRight());
        QApplication::processEvents();
        windowstest::Screenshot(*w->mnBalloons, QStringLiteral("Tray-mnBalloons"));
        w->mnBalloons->hide();
        w->popTrayIcon->hide();
    }
}

// The tray menu opens with no window of the program on screen: while it is
// open it is one of the application's children for assistive tools, with
// its items and their states, as a menu bar's menus are reached through
// their items.
TEST_F(Tray, OpenTrayMenuIsOnTheApplicationsAccessibleTree) {
    auto w = open();
    w->ShowStatus(QStringLiteral("Profil wird ausgeführt: Docs"), true, 3);
    w->HideToTray();
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_TRUE(application);
    const auto menuChild = [&]() -> QAccessibleInterface* {
        for (int i = 0; i < application->childCount(); ++i)
            if (QAccessibleInterface* c = application->child(i); c && c->object() == w->popTrayIcon) return c;
        return nullptr;
    };
    EXPECT_FALSE(menuChild()) << "a closed menu is no child";

    w->popTrayIcon->popup(QPoint(40, 40));
    QApplication::processEvents();
    QAccessibleInterface* menu = menuChild();
    ASSERT_TRUE(menu) << "the open tray menu is not among the application's children";
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    EXPECT_EQ(menu->text(QAccessible::Name), QStringLiteral("Tallowmere"));
    EXPECT_EQ(application->indexOfChild(menu), application->childCount() - 1);
    ASSERT_TRUE(menu->parent());
    EXPECT_EQ(menu->parent()->object(), qApp) << "child and parent agree";
    QAccessibleInterface *cancel = nullptr, *start = nullptr;
    for (int i = 0; i < menu->childCount(); ++i) {
        QAccessibleInterface* item = menu->child(i);
        if (item->text(QAccessible::Name) == QStringLiteral("Abbrechen")) cancel = item;
        if (item->text(QAccessible::Name) == QStringLiteral("Timer starten")) start = item;
    }
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(start);
    for (const bool enabled : {true, false}) {
        w->acCancel->setEnabled(enabled);
        EXPECT_EQ(cancel->state().disabled, !enabled);
    }
    EXPECT_TRUE(start->state().disabled) << "no timer start while a profile runs";

    w->popTrayIcon->hide();
    EXPECT_FALSE(menuChild());
    w->RestoreMainWindow();
}

// Which reports become balloons, by the chosen level, the report's level and
// whether the program hides in the tray.
TEST_F(Tray, BalloonsFollowTheLevel) {
    auto w = open();
    struct Case {
        int balloonLevel, reportLevel;
        bool whenVisible, whenHidden;
    };
    const Case cases[] = {
        {1, 1, true, true}, {1, 3, false, false}, {1, 5, false, false}, {1, 10, false, false},
        {3, 1, true, true}, {3, 3, false, true},  {3, 5, false, false}, {3, 10, false, false},
        {5, 1, true, true}, {5, 3, true, true},   {5, 5, true, true},   {5, 10, false, false},
    };
    const QString text = QStringLiteral("Profil wird ausgeführt: Docs");
    for (const Case& c : cases) {
        for (bool hidden : {false, true}) {
            if (hidden) w->HideToTray();
            ASSERT_EQ(w->HiddenInTray(), hidden);
            w->BalloonLevel = c.balloonLevel;
            tray().Balloons.clear();
            w->ShowStatus(text, false, c.reportLevel);
            const bool expected = hidden ? c.whenHidden : c.whenVisible;
            ASSERT_EQ(tray().Balloons.size(), expected ? 1 : 0)
                << "level " << c.balloonLevel << ", report " << c.reportLevel << (hidden ? ", hidden" : "");
            if (expected) {
                EXPECT_EQ(tray().Balloons.first().Title, w->windowTitle());
                EXPECT_EQ(tray().Balloons.first().Text, text);
                EXPECT_EQ(tray().Balloons.first().Seconds, 5);
            }
            if (hidden) w->RestoreMainWindow();
        }
    }
    EXPECT_EQ(tray().BalloonRemovals, 0);

    // At "mittel" a stopped timer takes the balloons away while the window
    // shows, and is a balloon of its own while it hides.
    w->BalloonLevel = 3;
    tray().Balloons.clear();
    w->ShowStatus(QStringLiteral("Timer angehalten."), false, 3);
    EXPECT_EQ(tray().BalloonRemovals, 1);
    EXPECT_TRUE(tray().Balloons.isEmpty());
    w->HideToTray();
    w->ShowStatus(QStringLiteral("Timer angehalten."), false, 3);
    EXPECT_EQ(tray().BalloonRemovals, 1);
    EXPECT_EQ(tray().Balloons.size(), 1);
    w->RestoreMainWindow();
}

TEST_F(Tray, BalloonLevelItemsStoreTheLevelAndCheckOneItem) {
    auto w = open();
    // The level read at start is the one checked when the menu opens.
    QMetaObject::invokeMethod(w->popTrayIcon, "aboutToShow");
    EXPECT_TRUE(w->mnMediumBalloons->isChecked());
    EXPECT_FALSE(w->mnFullBalloons->isChecked() || w->mnFewBalloons->isChecked());
    const std::pair<QAction*, int> items[] = {
        {w->mnFullBalloons, 5}, {w->mnFewBalloons, 1}, {w->mnMediumBalloons, 3}, {w->mnFullBalloons, 5}};
    for (const auto& [item, level] : items) {
        item->trigger();
        EXPECT_EQ(w->BalloonLevel, level);
        EXPECT_EQ(setting("BalloonNotificationLevel"), QByteArray::number(level));
        for (QAction* other : {w->mnFullBalloons, w->mnMediumBalloons, w->mnFewBalloons})
            EXPECT_EQ(other->isChecked(), other == item) << other->text().toStdString() << " after " << level;
    }
}

// A click hides the program with its status window; the next click, the
// restore command or any box brings both back, the window before the box.
TEST_F(Tray, ClicksAndBoxesBringTheProgramBack) {
    auto w = open();
    status.ShowWindow();
    RunWindows::CopyingStatus = &status;

    // A window that bypasses the window manager is the desktop's (the tray
    // icon's own on X11): it stays.
    QWidget foreign(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    foreign.show();

    tray().Click();
    EXPECT_TRUE(foreign.isVisible());
    EXPECT_TRUE(w->HiddenInTray());
    EXPECT_TRUE(w->ApplicationHidden());
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(status.Showing);
    tray().Click();
    EXPECT_FALSE(w->HiddenInTray());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(status.Showing);

    w->acMinimize->trigger();
    EXPECT_FALSE(w->isVisible());
    w->acRestore->trigger();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(status.Showing);

    struct Box {
        const char* name;
        std::function<void()> ask;
    };
    const Box kinds[] = {
        {"warning", [] { Krutils::ShowWarning("Achtung"); }},
        {"question", [] { Krutils::AskYesNoBox("Weiter?", true, false, 0); }},
    };
    for (const Box& box : kinds) {
        w->HideToTray();
        ASSERT_FALSE(w->isVisible());
        bool windowShown = false, statusShown = false;
        onBox = [&] {
            windowShown = w->isVisible() && !w->HiddenInTray();
            statusShown = status.Showing;
        };
        box.ask();
        EXPECT_EQ(boxes.size(), 1) << box.name;
        EXPECT_TRUE(windowShown) << box.name;
        EXPECT_TRUE(statusShown) << box.name;
        boxes.clear();
    }
    // A status window that was closed before the program hid stays closed.
    status.HideWindow();
    w->HideToTray();
    w->RestoreMainWindow();
    EXPECT_FALSE(status.Showing);
}

// Without a notification area the program only minimises, and shows no
// balloons.
TEST_F(Tray, WithoutATrayHidingMinimises) {
    traysupport::Install(false);
    auto w = open();
    w->BalloonLevel = 5;
    w->acMinimize->trigger();
    // On a real desktop the window manager answers in its own time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->isMinimized(); }, 2000));
    EXPECT_FALSE(w->HiddenInTray());
    EXPECT_TRUE(w->ApplicationHidden());
    EXPECT_TRUE(w->isVisible());
    w->ShowStatus(QStringLiteral("Fehler"), false, 1);
    EXPECT_TRUE(tray().Balloons.isEmpty());
    // A box brings the window back.
    Krutils::ShowWarning("Achtung");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isMinimized(); }, 2000));
}

TEST_F(Tray, TipsMoveOnAndWrapAndWaitForTheStoppedTimer) {
    auto w = open();
    const int count = HelpPages::Tips().size();
    ASSERT_GE(count, 2);
    struct Case {
        QByteArray current;
        bool untick;
        QByteArray next, avoid;
    };
    const Case cases[] = {
        {"0", false, "1", "N"},
        {QByteArray::number(count - 2), true, QByteArray::number(count - 1), "J"},
        {QByteArray::number(count - 1), false, "0", "N"},
        {"99", false, "0", "N"},
    };
    for (const Case& c : cases) {
        Krutils::WriteSetting("CurrentTip", c.current, "Main");
        Krutils::WriteSetting("AvoidTip", "N", "Main");
        QString caption, heading, tip;
        modalanswers::WhenModalShows([&](QWidget& dialog) {
            auto* form = qobject_cast<TKrTipForm*>(&dialog);
            ASSERT_TRUE(form);
            caption = form->windowTitle();
            heading = form->Label1->text();
            tip = form->TipText->text();
            if (c.untick) form->NextTimeCB->setChecked(false);
            form->OkBtn->click();
        });
        w->findChild<QAction*>(QStringLiteral("mnShowTip"))->trigger();
        EXPECT_EQ(caption, QStringLiteral("Tallowmere Tipp"));
        EXPECT_EQ(heading, QStringLiteral("  Wussten Sie schon ..."));
        EXPECT_TRUE(HelpPages::Tips().contains(tip));
        EXPECT_EQ(setting("CurrentTip"), c.next) << c.current.toStdString();
        EXPECT_EQ(setting("AvoidTip"), c.avoid) << c.current.toStdString();
    }

    // At start the tips stay away once the user said so.
    Krutils::WriteSetting("AvoidTip", "J", "Main");
    w->ShowTips(false);
    EXPECT_EQ(setting("CurrentTip"), "0");

    // While the timer runs only the message shows, no tip.
    w->Scheduler->SchedulerActive = true;
    bool tipShown = false;
    modalanswers::WhenModalShows([&](QWidget& dialog) {
        tipShown = true;
        dialog.close();
    });
    w->findChild<QAction*>(QStringLiteral("mnShowTip"))->trigger();
    QApplication::processEvents();
    w->Scheduler->SchedulerActive = false;
    EXPECT_EQ(boxes, QStringList{StopTimerFirst});
    EXPECT_FALSE(tipShown);
    EXPECT_EQ(setting("CurrentTip"), "0");
}

// The tip at start leaves the window usable; closing it moves on as the
// tip from the menu does.
TEST_F(Tray, TheTipAtStartWaitsForNobody) {
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A start in the advanced mode (the wizard shows no tips).
    file.write("[Main]\nCurrentTip=2\nStartupOption=2\nWizardMode=N\n");
    file.close();
    auto w = open();
    TKrTipForm* tip = w->findChild<TKrTipForm*>();
    ASSERT_TRUE(tip);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_FALSE(tip->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(setting("CurrentTip"), "2");
    tip->NextTimeCB->setChecked(false);
    tip->OkBtn->click();
    QApplication::processEvents();
    EXPECT_EQ(setting("CurrentTip"), "3");
    EXPECT_EQ(setting("AvoidTip"), "J");
    // Once per program start.
    w->FormActivate();
    EXPECT_EQ(w->findChild<TKrTipForm*>(), nullptr);
}

TEST_F(Tray, ToolTipItemStoresEachChange) {
    auto w = open();
    ASSERT_TRUE(w->mnToolTipHints->isChecked());
    w->mnToolTipHints->trigger();
    EXPECT_EQ(setting("ToolTipHints"), "0");
    EXPECT_FALSE(w->ShowToolTips);
    EXPECT_FALSE(w->HintsShown);
    w->mnToolTipHints->trigger();
    EXPECT_EQ(setting("ToolTipHints"), "1");
    EXPECT_TRUE(w->ShowToolTips);
    EXPECT_TRUE(w->HintsShown);
}

TEST_F(Tray, HelpOpensThePageOfTheContext) {
    auto w = open();
    const std::pair<const char*, int> items[] = {{"mnIntroduction", 10},
                                                 {"mnHelpProfiles", 100},
                                                 {"mnHelpOverview", 500},
                                                 {"mnHelpScheduler", 1000},
                                                 {"mnHelpOptions", 1500}};
    for (const auto& [name, context] : items) {
        w->findChild<QAction*>(QString::fromLatin1(name))->trigger();
        THelpWindow* help = HelpWindow::Current();
        ASSERT_TRUE(help) << name;
        EXPECT_TRUE(help->isVisible()) << name;
        EXPECT_EQ(help->Context(), context) << name;
    }
    THelpWindow* help = HelpWindow::Current();
    EXPECT_TRUE(help->Browser->toPlainText().startsWith(QStringLiteral("Optionen")));
    windowstest::Screenshot(*help, QStringLiteral("Help-1500"));
    help->btContents->click();
    EXPECT_EQ(help->Context(), 10);
    EXPECT_TRUE(help->Browser->toPlainText().startsWith(QStringLiteral("Einleitung")));
    windowstest::Screenshot(*help, QStringLiteral("Help-10"));
    HelpWindow::Show(4711);
    EXPECT_EQ(help->Context(), 10);
    EXPECT_EQ(HelpWindow::Current(), help);
    for (QWidget* c : help->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(c) || qobject_cast<QTextBrowser*>(c)) {
            EXPECT_FALSE(c->accessibleName().isEmpty()) << c->objectName().toStdString();
        }
    }

    // Context help: the focused control's page, else the introduction.
    w->activateWindow();
    QApplication::setActiveWindow(w.get());
    const std::pair<QWidget*, int> focused[] = {{w->btScheduler, 1000}, {w->edLogPath, 1500}};
    for (const auto& [control, context] : focused) {
        w->PageControl1->setCurrentWidget(control == w->btScheduler ? w->tsScheduler : w->tsOptions);
        control->setFocus();
        w->acHelp->trigger();
        EXPECT_EQ(HelpWindow::Current()->Context(), context) << control->objectName().toStdString();
    }
    EXPECT_EQ(HelpWindow::ContextOf(nullptr), 10);
    QWidget lone;
    EXPECT_EQ(HelpWindow::ContextOf(&lone), 10);
}

// Under scripts/screens, with a real notification area: the icon with a
// balloon, on the whole screen.
// "Abbrechen" of the tray menu reaches the copying status window's Cancel:
// it asks first, and a skip caption cancels at once.
TEST_F(Tray, CancelItemPressesTheStatusWindowsCancel) {
    auto w = open();
    std::unique_ptr<TCopyingStatusAccess> owned(CopyingStatus::Create(nullptr));
    auto* window = dynamic_cast<TFCopyingStatus*>(owned.get());
    ASSERT_NE(window, nullptr);
    RunWindows::CopyingStatus = window;
    window->ShowWindow();
    QApplication::processEvents();
    ASSERT_TRUE(w->acCancel->isEnabled());

    w->acCancel->trigger();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Soll der Vorgang abgebrochen werden?")});
    EXPECT_EQ(window->CancelValue, 0) << "answered No";

    boxes.clear();
    window->SetText("btCancel", QStringLiteral("Überspringen"));
    w->acCancel->trigger();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(window->CancelValue, -1);

    // The run goes on in the tray, and so does the tray's item: it brings
    // the program back to ask.
    boxes.clear();
    window->CancelValue = 0;
    window->SetText("btCancel", QStringLiteral("Abbrechen"));
    w->HideToTray();
    ASSERT_FALSE(window->isVisible());
    EXPECT_TRUE(w->acCancel->isEnabled());
    bool statusShownWhenAsked = false;
    onBox = [&] { statusShownWhenAsked = window->isVisible() && w->isVisible(); };
    w->acCancel->trigger();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Soll der Vorgang abgebrochen werden?")});
    EXPECT_TRUE(statusShownWhenAsked);
    RunWindows::CopyingStatus = nullptr;
}

// The scripted display with real progress windows.
class tProgressWindowsBackend : public tScriptedBackend {
public:
    std::unique_ptr<KitBackend::tProgressView> CreateProgressView(TFProgress& Progress) override {
        return std::make_unique<tProgressWindowView>(Progress);
    }
};

// The shared progress window drives "Abbrechen" of the window and the tray:
// offered while it runs, with its button's caption, pressing that button,
// and gone when it hides, also after a copying run. Minimizing it takes the
// program into the tray, where the operation goes on and can still be
// cancelled, and the tray brings it back with the program.
TEST_F(Tray, ProgressWindowDrivesAbbrechenAndGoesToTheTray) {
    auto w = open();
    tProgressWindowsBackend windows;
    KitBackend::Install(&windows);
    TFProgress* const sharedBefore = Progress::FProgress;
    const bool destroyedBefore = Progress::WindowDestroyed;
    auto p = std::make_unique<TFProgress>();
    Progress::FProgress = p.get();
    tProgressWindow* pw = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* candidate = qobject_cast<tProgressWindow*>(top);
            candidate && &candidate->Progress() == p.get())
            pw = candidate;
    ASSERT_NE(pw, nullptr);
    std::unique_ptr<TCopyingStatusAccess> copying(CopyingStatus::Create(nullptr));
    auto* statusWindow = dynamic_cast<TFCopyingStatus*>(copying.get());
    ASSERT_NE(statusWindow, nullptr);
    const auto restore = qScopeGuard([&] {
        RunWindows::CopyingStatus = nullptr;
        Progress::FProgress = sharedBefore;
        p.reset();
        Progress::WindowDestroyed = destroyedBefore;
        KitBackend::Install(&backend);
    });
    QAction* cancel = w->acCancel;
    EXPECT_FALSE(cancel->isEnabled()) << "nothing runs";

    struct Case {
        const char* name;
        bool withCancel, withSkip;
        QString caption;
        bool cancelled, skipped;
    };
    const Case cases[] = {
        {"Cancel and Skip", true, true, QStringLiteral("Abbrechen"), true, false},
        {"Skip alone", false, true, QStringLiteral("Überspringen"), false, true},
    };
    for (const Case& c : cases) {
        TFProgress::StartCount(p.get(), 10, c.withCancel, false, c.withSkip);
        ASSERT_TRUE(pw->isVisible()) << c.name;
        EXPECT_TRUE(cancel->isEnabled()) << c.name;
        EXPECT_EQ(cancel->text(), c.caption) << c.name;
        cancel->trigger();
        EXPECT_EQ(p->Cancelled.load() == -1, c.cancelled) << c.name;
        EXPECT_EQ(p->Skipped.load() == -1, c.skipped) << c.name;
        TFProgress::StopProgress(p.get());
        EXPECT_FALSE(cancel->isEnabled()) << c.name;
        EXPECT_EQ(cancel->text(), QStringLiteral("Abbrechen")) << c.name;
    }
    // Callers rename the button; the tray's item follows.
    TFProgress::StartText(p.get(), QStringLiteral("Lese Verzeichnis..."), true, QStringLiteral("Vergleich"));
    TFProgress::SetCancelCaption(p.get(), "Rest überspringen");
    EXPECT_TRUE(menuTexts(*w->popTrayIcon).contains(QStringLiteral("Rest überspringen")));
    TFProgress::StopProgress(p.get());

    // Beside a copying run: the progress window's end leaves the command to
    // the status window, and after the run the progress window still
    // drives it.
    RunWindows::CopyingStatus = statusWindow;
    statusWindow->ShowWindow();
    QApplication::processEvents();
    TFProgress::StartCount(p.get(), 5, true, false, false);
    TFProgress::StopProgress(p.get());
    EXPECT_TRUE(cancel->isEnabled()) << "the copying run goes on";
    statusWindow->HideWindow();
    QApplication::processEvents();
    EXPECT_FALSE(cancel->isEnabled());
    RunWindows::CopyingStatus = nullptr;
    TFProgress::StartCount(p.get(), 10, true, false, false);
    EXPECT_TRUE(cancel->isEnabled()) << "after the copying run";

    // Minimizing goes to the tray with the whole program.
    ASSERT_TRUE(pw->isVisible());
    EXPECT_TRUE(pw->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    pw->showMinimized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->HiddenInTray(); }, 2000));
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(pw->isVisible());
    // The operation goes on there; its updates leave it there, and the
    // tray's "Abbrechen" stops it.
    EXPECT_TRUE(TFProgress::UpdateProgress(p.get(), 3));
    EXPECT_FALSE(pw->isVisible());
    EXPECT_TRUE(cancel->isEnabled());
    cancel->trigger();
    EXPECT_EQ(p->Cancelled.load(), -1);
    tray().Click();
    EXPECT_FALSE(w->HiddenInTray());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(pw->isVisible());
    EXPECT_FALSE(pw->isMinimized());

    // An operation that ends while the program hides stays ended when it
    // comes back.
    w->HideToTray();
    TFProgress::StopProgress(p.get());
    EXPECT_FALSE(cancel->isEnabled());
    tray().Click();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(pw->isVisible());
}

TEST_F(Tray, Pictures) {
    if (windowstest::ScreenshotFolder().isEmpty() || !QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "only for pictures on a desktop with a notification area";
    traysupport::Uninstall();
    auto w = open();
    w->BalloonLevel = 5;
    w->ShowStatus(QStringLiteral("Profil wird ausgeführt: Docs"), true, 3);
    // The desktop shows the icon and the balloon in its own time.
    QTest::qWait(1500);
    QGuiApplication::primaryScreen()->grabWindow(0).save(windowstest::ScreenshotFolder() +
                                                         QStringLiteral("/Tray-Balloon.png"));
    w->HideToTray();
    EXPECT_TRUE(w->HiddenInTray());
    QTest::qWait(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(windowstest::ScreenshotFolder() +
                                                         QStringLiteral("/Tray-Hidden.png"));
    w->RestoreMainWindow();
}

// Every page the help offers has a heading, and every link leads to a page.
TEST(HelpPages, EveryLinkLeadsToAPage) {
    const QList<int> contexts = HelpWindow::Contexts();
    EXPECT_EQ(contexts, (QList<int>{10, 100, 200, 210, 500, 1000, 1500, 8000}));
    const QRegularExpression link(QStringLiteral("href=\"help:(\\d+)\""));
    for (int context : contexts) {
        const QString html = HelpWindow::PageHtml(context);
        EXPECT_TRUE(html.contains(QStringLiteral("<h2>"))) << context;
        for (const QRegularExpressionMatch& m : link.globalMatch(html))
            EXPECT_TRUE(contexts.contains(m.captured(1).toInt()))
                << context << " -> " << m.captured(1).toStdString();
    }
}

} // namespace
