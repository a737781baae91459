// The main window's frame: what it shows, what it writes back at close and
// restores at the next start, and the questions it asks before closing.
#include "app/ProgramBlock.h"
#include "app/SyncScheduler.h"
#include "app/TmxProfile.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Decision.h"
#include "kit/KitBackend.h"
#include "kit/ScriptedBackend.h"
#include "tests/support/TestHome.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/ProfilePages.h"
#include "ui/main/SchedulePage.h"
#include "ui/main/SyncMain.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <memory>

namespace {

// Drives the real main window with its message boxes, dialogs and name prompt replaced by
// recorders and scripted answers, then checks the controls, the settings store and the recorded
// calls. The fixture gives each test its own INI file and installs the replacements before a
// window opens. Tests usually open a window, act on it, close it, read what the close stored, let
// go of the store and open a second window on the same file. The two lists here sit outside the
// fixture because the hook is a plain function; SetUp empties them, and entry i of one belongs to
// entry i of the other.
QStringList warnings, captions;
// Stands in for the real box through Krutils::MessageBoxHook, so no test blocks on a modal window.
// Each box gets the answer 0, whatever its kind.
int recordBox(const QString& Text, const QString& Caption, Krutils::TBoxKind) {
    warnings << Text;
    captions << Caption;
    return 0;
}

// Hidden tabs are listed too, since count() includes them. That is why the wizard's tab shows up
// in the expected texts although it is not visible.
QStringList tabTexts(const QTabWidget& Tabs) {
    QStringList texts;
    for (int i = 0; i < Tabs.count(); ++i)
        texts << Tabs.tabText(i);
    return texts;
}

// Separators come out as "-", so the expected lists also pin the grouping. With VisibleOnly false
// the hidden items are listed as well, which lets a test find an item that exists but is not on
// show.
QStringList menuTexts(const QMenu& Menu, bool VisibleOnly) {
    QStringList texts;
    for (const QAction* a : Menu.actions())
        if (!VisibleOnly || a->isVisible()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// The window with its name prompt cancelled (and counted).
class TestWindow : public TFSyncMain {
public:
    using TFSyncMain::TFSyncMain;
    int NamePrompts = 0;
    // Returning false is the cancelled prompt. The count lets a test tell "asked and cancelled"
    // from "not asked at all", as both can leave the window open.
    bool AskProfileName(const QString&, const QString&, QString& Value) override {
        ++NamePrompts;
        Value.clear();
        return false;
    }
};

// The backend is a member and the windows are locals of the test bodies, so a window is gone
// before TearDown takes the backend and the hook away, and both are taken away before the backend
// itself is destroyed. Keep that order when a window is ever moved into the fixture.
class MainWindowFrame : public ::testing::Test {
protected:
    QString ini;
    tScriptedBackend backend;

    void SetUp() override {
        // Counts up over the tests of one process: frame1.ini, frame2.ini and so on. A test
        // therefore does not start with the settings an earlier one stored.
        static int n = 0;
        ini = testsupport::testHome() + QStringLiteral("/frame%1.ini").arg(++n);
        warnings.clear();
        captions.clear();
        Krutils::MessageBoxHook = &recordBox;
        KitBackend::Install(&backend);
        // The answers are held apart from the settings store, so those loaded by an earlier test
        // have to be replaced here, or a question could be skipped unasked.
        Decision::ReloadRememberedAnswers();
        OptionDialogs::InstallFactory();
    }
    void TearDown() override {
        KitBackend::Install(nullptr);
        Krutils::MessageBoxHook = nullptr;
        // This flag and the settings file are global. A test that stops at a failed ASSERT never
        // reaches its own clean-up, so both are put back here.
        TmxMainFormCommon::SettingsReadOnly = false;
        Krutils::SettingsIniFile.reset();
    }
    // A window over the INI file, shown with its pending timers run.
    std::unique_ptr<TestWindow> open(QStringList More = {}) {
        // The INI option goes in front of whatever the test passes in More.
        More.prepend(QStringLiteral("/INI=") + ini);
        auto window = std::make_unique<TestWindow>(More);
        window->show();
        QApplication::processEvents();
        return window;
    }
    // Closes and destroys the window: true when it closed.
    bool closeWindow(std::unique_ptr<TestWindow>& Window) {
        const bool closed = Window->close();
        // A refused close must leave the window alive, as the test still looks at it. Tests that
        // check a window after it closed call close() themselves instead of using this helper.
        if (closed) Window.reset();
        return closed;
    }
    // The settings file as a later start in the advanced mode left it:
    // section Main with Lines (a start-up option stored, as every start
    // after the first one finds it).
    void writeIni(const QByteArray& Lines) {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Lines land in section Main because no other section header precedes them, and each needs
        // its own line end. Truncate above drops everything a previous close wrote to the file.
        file.write("[Main]\nStartupOption=2\nWizardMode=N\n" + Lines);
    }
    // Reads from the store in use at that moment, so call it after the close that writes the value
    // and before SettingsIniFile is reset.
    static QByteArray setting(const QByteArray& Key, const QByteArray& Section = "Main") {
        QByteArray v;
        Krutils::ReadSetting(Key, Section, v);
        return v;
    }
};

// The user journeys find controls by their accessible names only: every
// control a user can operate anywhere in the window carries one.
TEST_F(MainWindowFrame, EveryControlCarriesAnAccessibleName) {
    // Gathers all offenders before failing, so one run names each control that lacks a name, by
    // class and object name.
    auto w = open();
    QStringList unnamed;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        // Only kinds of control that take input count; labels, frames and pages are passed over.
        // The window() test below also drops children that live in a window of their own, such as
        // popups.
        const bool operable = qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                              qobject_cast<QComboBox*>(c) || qobject_cast<QAbstractSpinBox*>(c) ||
                              qobject_cast<QPlainTextEdit*>(c) || qobject_cast<QAbstractItemView*>(c);
        // Qt's own parts (scroll and tab-bar buttons, headers, a combo box's
        // edit and popup list, a spin box's edit) are reached through their
        // owner.
        if (!operable || c->window() != w.get() || c->objectName().startsWith(u"qt_") ||
            qobject_cast<QTabBar*>(c->parent()) || qobject_cast<QAbstractItemView*>(c->parentWidget()) ||
            qobject_cast<QComboBox*>(c->parentWidget()) ||
            qobject_cast<QAbstractSpinBox*>(c->parentWidget()) ||
            (c->parentWidget() && c->parentWidget()->objectName().startsWith(u"qt_")))
            continue;
        // A name made of blanks counts as missing.
        if (c->accessibleName().trimmed().isEmpty())
            unnamed << QString::fromLatin1(c->metaObject()->className()) + u' ' + c->objectName();
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
}

TEST_F(MainWindowFrame, CaptionsPagesMenusAndColumns) {
    auto w = open();
    ASSERT_FALSE(w->StartRefused);
    // A first start shows the wizard; the advanced mode shows the pages.
    EXPECT_TRUE(w->WizardMode);
    w->acAdvancedMode->trigger();
    windowstest::Screenshot(*w, QStringLiteral("MainWindow"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tallowmere 3.77"));
    EXPECT_EQ(w->lbVersion->text(), QStringLiteral("v3.77"));
    EXPECT_EQ(w->lbBuild->text(), QStringLiteral("build 720"));
    EXPECT_EQ(tabTexts(*w->PageControl1),
              (QStringList{"Assistentenmodus", "Profile bearbeiten", "Übersicht Profile", "Timer",
                           " Optionen ", " Über "}));
    // The wizard's tab is hidden, not removed, so the pages keep their indexes 1 to 5 in the
    // advanced mode. The stored page number in the reopen test relies on this.
    EXPECT_FALSE(w->PageControl1->tabBar()->isTabVisible(0));
    for (int i = 1; i < 6; ++i)
        EXPECT_TRUE(w->PageControl1->tabBar()->isTabVisible(i)) << i;
    EXPECT_EQ(tabTexts(*w->Pages->PageControl2),
              (QStringList{"Masken", "Modi", "Dateizugriff", "Filter", "Mehr", "Vergleich", "Erweitert",
                           "Termin", "Beaufsichtigt", "Unbeaufsichtigt", "ZIP"}));
    QTabWidget* schedule = w->Pages->tsSchedule->PageControl3;
    EXPECT_EQ(tabTexts(*schedule), (QStringList{"Std.", "Erw. ", "Mehr", "Net"}));
    EXPECT_EQ(schedule->tabPosition(), QTabWidget::West);

    QStringList top;
    for (const QAction* a : w->menuBar()->actions())
        top << a->text();
    EXPECT_EQ(top,
              (QStringList{"Bereiche", "Hilfe", "&Fortgeschrittener Modus", "&Assistentenmodus", "Beenden"}));
    EXPECT_EQ(menuTexts(*w->mnAreas, true),
              (QStringList{"Profile bearbeiten", "Übersicht Profile", "-", "Timer", "Timer starten", "-",
                           "Optionen", "Passwortschutz...", "Bearbeitung ermöglichen...",
                           "Pfade in Profilen austauschen...", "-", "Beenden"}));
    // The item is part of the menu but hidden, which is why the list of visible texts above does
    // not hold it.
    EXPECT_FALSE(w->mnMultiEditTool->isVisible());
    EXPECT_TRUE(w->mnAreas->actions().contains(w->mnMultiEditTool));
    EXPECT_EQ(menuTexts(*w->mnHelp, true),
              (QStringList{"Einleitung", "Kontextbezogene Hilfe", "ToolTip-Hinweise anzeigen", "-",
                           "Profile bearbeiten", "Übersicht Profile", "Timer", "Optionen", "-",
                           "Tipp anzeigen...", "-", "Über"}));
    // "Website besuchen" shows only once a web site is set.
    EXPECT_EQ(menuTexts(*w->mnHelp, false).filter(QStringLiteral("Website")),
              (QStringList{"Website besuchen"}));
    EXPECT_TRUE(w->mnToolTipHints->isChecked());
    // Hints follow the menu item, and never show on the wizard page.
    QHelpEvent hint(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    // The filter is called directly with a made-up tooltip event. False lets the event through to
    // the control, so the hint shows; true swallows it.
    EXPECT_FALSE(w->eventFilter(w->Pages->edProfileName, &hint));
    w->mnToolTipHints->setChecked(false);
    EXPECT_TRUE(w->eventFilter(w->Pages->edProfileName, &hint));
    w->mnToolTipHints->setChecked(true);
    // Same control and menu item switched on again: only the current page differs, so the true
    // that follows comes from the page alone.
    w->PageControl1->setCurrentWidget(w->tsWizard);
    EXPECT_TRUE(w->eventFilter(w->Pages->edProfileName, &hint));
    w->PageControl1->setCurrentWidget(w->tsMain);
    if (w->clbMultiple) {
        QTreeWidgetItem* header = w->clbMultiple->headerItem();
        EXPECT_EQ(header->text(0), QStringLiteral("Profilname"));
        EXPECT_EQ(header->text(1), QStringLiteral("Timer"));
        EXPECT_EQ(header->text(2), QStringLiteral("Zusammenfassung"));
    }

    // Pages by the actions; pictures of every page and both menus.
    const std::pair<QAction*, QWidget*> switches[] = {{w->Overview, w->tsMultiple},
                                                      {w->GoToScheduler, w->tsScheduler},
                                                      {w->Options, w->tsOptions},
                                                      {w->EditProfiles, w->tsMain}};
    // The last entry leads back to the profile page. The schedule page shot below needs that,
    // because it lies inside the profile page.
    for (const auto& [action, page] : switches) {
        action->trigger();
        EXPECT_EQ(w->PageControl1->currentWidget(), page) << action->text().toStdString();
        // Lets the pending layout and paint events of the new page run before the picture is
        // taken.
        QApplication::processEvents();
        windowstest::Screenshot(*w, QStringLiteral("MainWindow-") + page->objectName());
    }
    w->Pages->PageControl2->setCurrentWidget(w->Pages->tsSchedule);
    windowstest::Screenshot(*w, QStringLiteral("MainWindow-tsSchedule"));
    w->Pages->PageControl2->setCurrentIndex(0);
    w->PageControl1->setCurrentWidget(w->tsAbout);
    windowstest::Screenshot(*w, QStringLiteral("MainWindow-tsAbout"));
    w->PageControl1->setCurrentWidget(w->tsWizard);
    windowstest::Screenshot(*w, QStringLiteral("MainWindow-tsWizard"));
    // The menus are popped up only when pictures are wanted; their texts were already checked
    // without opening them.
    if (!windowstest::ScreenshotFolder().isEmpty()) {
        for (QMenu* menu : {w->mnAreas, w->mnHelp}) {
            menu->popup(w->mapToGlobal(QPoint(10, 30)));
            QApplication::processEvents();
            windowstest::Screenshot(*menu, QStringLiteral("MainWindow-") + menu->objectName());
            menu->hide();
        }
    }
    EXPECT_TRUE(closeWindow(w));
}

// What one start leaves behind and the next start makes of it.
TEST_F(MainWindowFrame, CloseAndReopenRestoresTheWindowState) {
    // The stored number is the page index less one: "2" opens page 3, the timer, and "4" opens
    // page 5, the last. "9" would be page 10 of six pages and "-1" the hidden wizard page, so both
    // end on page 1, as do a missing key and text that is no number.
    struct Case {
        const char* name;
        QByteArray storedTab; // "" = not stored
        int expectedPage;
    };
    const Case cases[] = {
        {"profile page", "0", 1},
        {"scheduler page", "2", 3},
        {"about page", "4", 5},
        {"beyond the last", "9", 1},
        // Page 0 is the wizard's, which the advanced mode leaves for the
        // profile page.
        {"wizard page", "-1", 1},
        {"missing", "", 1},
        {"not a number", "x", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty storedTab writes no key at all, which differs from writing a key with an empty
        // value.
        writeIni(c.storedTab.isEmpty() ? QByteArray() : "CurrentTabSheet=" + c.storedTab + "\n");
        auto w = open();
        EXPECT_EQ(w->PageControl1->currentIndex(), c.expectedPage);
        // Closing stores the page index less one.
        ASSERT_TRUE(closeWindow(w));
        // This also shows that a bad value is replaced: after "9" the window is on page 1, and the
        // close stores "0".
        EXPECT_EQ(setting("CurrentTabSheet"), QByteArray::number(c.expectedPage - 1));
        // Lets go of the store before the next round's writeIni replaces the file beneath it.
        Krutils::SettingsIniFile.reset();
    }
}

TEST_F(MainWindowFrame, TheWindowReopensWithItsSize) {
    auto w = open();
    w->resize(1010, 707);
    QApplication::processEvents();
    ASSERT_TRUE(closeWindow(w));
    // Only the length of the stored text is checked here. That it holds the right size is shown by
    // the second window, which has nothing else to take 1010 by 707 from.
    const QByteArray stored = setting("PosFSyncMain", Krutils::RegistrySection);
    EXPECT_EQ(stored.size(), 22) << stored.constData();
    Krutils::SettingsIniFile.reset();
    w = open();
    EXPECT_EQ(w->size(), QSize(1010, 707));
    ASSERT_TRUE(closeWindow(w));
}

TEST_F(MainWindowFrame, OverviewBoxesAndStartupOptionSurviveARestart) {
    // Each of the five boxes is one bit, and 31 = 1+2+4+8+16 sets them all.
    writeIni("OverviewSettings=31\n");
    auto w = open();
    for (QCheckBox* box :
         {w->cbRunNowUnattended, w->cbSkipEmpty, w->cbSkipResults, w->cbSkipFatal, w->cbSimultaneously})
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    // "gleichzeitig" leaves only "Keine Fehler anzeigen" to follow the
    // unattended box, and it is disabled as well.
    EXPECT_FALSE(w->cbRunNowUnattended->isEnabled());
    EXPECT_FALSE(w->cbSkipEmpty->isEnabled());
    EXPECT_FALSE(w->cbSkipFatal->isEnabled());
    // setChecked works on a disabled box too, so the test can change one the user could not click
    // now.
    w->cbSkipEmpty->setChecked(false);
    w->rbStartupNothing->setChecked(true);
    ASSERT_TRUE(closeWindow(w));
    // Clearing cbSkipEmpty takes its bit, 2, out of the sum: 31 - 2 = 29. The other four boxes are
    // stored checked although some are disabled.
    EXPECT_EQ(setting("OverviewSettings"), "29");
    EXPECT_EQ(setting("StartupOption", Krutils::RegistrySection), "2");
    Krutils::SettingsIniFile.reset();

    // Read-only settings: nothing of the window is written, the start-up
    // option still is.
    w = open();
    // The options page has index 4, so a close that wrote the window state would store "3". The
    // last check of this test relies on that number.
    w->PageControl1->setCurrentWidget(w->tsOptions);
    w->rbStartupAlways->setChecked(true);
    // Set only after the window is open and changed, so it is the close alone that meets the
    // read-only state.
    TmxMainFormCommon::SettingsReadOnly = true;
    ASSERT_TRUE(closeWindow(w));
    TmxMainFormCommon::SettingsReadOnly = false;
    EXPECT_EQ(setting("StartupOption", Krutils::RegistrySection), "4");
    EXPECT_NE(setting("CurrentTabSheet"), "3");
}

TEST_F(MainWindowFrame, OverviewGroupsAndChecksComeBackAsLeft) {
    {
        auto w = open();
        for (const char* name : {"Backup Documents", "Backup Photos", "Solo"}) {
            // The profiles are saved while a window is open, since it was the window's start that
            // selected the INI file as the store. The overview is then checked in a second window,
            // which finds them at its start.
            tProfile p(w.get(), name);
            p.LeftPath = QStringLiteral("/data/") + QLatin1String(name);
            p.RightPath = QStringLiteral("/bak/") + QLatin1String(name);
            ASSERT_TRUE(p.SaveToStorage());
        }
        ASSERT_TRUE(closeWindow(w));
    }
    Krutils::SettingsIniFile.reset();
    auto w = open();
    ASSERT_NE(w->clbMultiple, nullptr);
    // Captures the variable w, not the window, so it searches the new window after w is assigned
    // again. The recursive match is needed because "Photos" and "Documents" are children of the
    // group "Backup", formed from the first word the two names share; "Solo" stands alone.
    auto find = [&w](const QString& Text) {
        const auto found = w->clbMultiple->findItems(Text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    };
    QTreeWidgetItem *group = find(QStringLiteral("Backup")), *photos = find(QStringLiteral("Photos")),
                    *documents = find(QStringLiteral("Documents"));
    ASSERT_TRUE(group && photos && documents && find(QStringLiteral("Solo")));
    photos->setCheckState(0, Qt::Checked);
    documents->setCheckState(0, Qt::Unchecked);
    group->setExpanded(false);
    ASSERT_TRUE(closeWindow(w));
    // Names are stored with a \xFF before and after them. The literal is split because a hex
    // escape takes in all hex digits that follow, and the "Bac" of "Backup" would become part of
    // it.
    EXPECT_EQ(setting("CurrentMultCollapsedList"), QByteArray("\xFF"
                                                              "Backup\xFF"));
    // The tree shows only "Photos", but the check is stored under the full profile name.
    EXPECT_EQ(setting("CurrentMultChecks"), QByteArray("\xFF"
                                                       "Backup Photos\xFF"));
    Krutils::SettingsIniFile.reset();

    w = open();
    // The item pointers from before belonged to the closed window, so each item has to be looked
    // up again.
    group = find(QStringLiteral("Backup"));
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(group->isExpanded());
    EXPECT_EQ(find(QStringLiteral("Photos"))->checkState(0), Qt::Checked);
    EXPECT_EQ(find(QStringLiteral("Documents"))->checkState(0), Qt::Unchecked);
    ASSERT_TRUE(closeWindow(w));
}

TEST_F(MainWindowFrame, ClosingOnTheTimerPageAsksBeforeStoppingTheScheduler) {
    auto w = open();
    w->PageControl1->setCurrentWidget(w->tsScheduler);
    // The running state is set by hand, so no profile is run. The timer is started as well,
    // because the test later checks that it goes on after the refused close.
    w->Scheduler->SchedulerActive = true;
    w->Scheduler->Timer1.start(1000);

    backend.DecisionAnswers.push_back({tScriptedBackend::tDecisionAnswer::TAction::No, false});
    // A No keeps the window open with the scheduler still active. No is also the default button,
    // so a careless Enter does not stop the timer.
    EXPECT_FALSE(w->close());
    ASSERT_EQ(backend.Decisions.size(), 1u);
    const auto& shown = backend.Decisions.front();
    EXPECT_EQ(shown.Question,
              QStringLiteral("Wenn Sie das Programm schließen, wird der Timer angehalten.\r\n\r\n"
                             "Möchten Sie das Programm beenden und den Timer stoppen?"));
    EXPECT_FALSE(shown.YesIsDefault);
    EXPECT_TRUE(shown.SkipBoxVisible);
    EXPECT_TRUE(w->Scheduler->SchedulerActive);
    EXPECT_TRUE(w->Scheduler->Timer1.isActive()) << "the timer runs again after the question";

    // Remembered: no question, the scheduler stops, the state says it ran.
    Krutils::WriteSetting("SkippedQuestions", "Y", "Main");
    Krutils::WriteSetting("SkippedQuestionsAnswers", "*", "Main");
    // Without this the decision code would go on with the answers it loaded in SetUp and ask
    // again.
    Decision::ReloadRememberedAnswers();
    // Fetched before the close, so the checks afterwards need not go through the closed window.
    TdmScheduler* scheduler = w->Scheduler;
    EXPECT_TRUE(w->close());
    // Still the one question from the first close: the second was answered from memory.
    EXPECT_EQ(backend.Decisions.size(), 1u);
    EXPECT_FALSE(scheduler->SchedulerActive);
    EXPECT_EQ(setting("CurrentState"), "J");
    // The timer page has index 3 and is stored less one.
    EXPECT_EQ(setting("CurrentTabSheet"), "2");
}

TEST_F(MainWindowFrame, AModifiedUnnamedProfileAsksAndCancelledSaveAsKeepsTheWindow) {
    auto w = open();
    w->PageControl1->setCurrentWidget(w->tsMain);
    // The empty name is what sends a Yes to Save As; a named profile is saved under its name
    // without a prompt, as the page change test shows.
    w->Pages->edProfileName->setText(QString());
    w->Pages->Held().Modified = true;
    ASSERT_TRUE(w->ProfileIsModified());
    // Yes: Save As, whose name prompt is cancelled.
    backend.BoxAnswers.push_back(1);
    // The cancelled prompt means nothing was saved, so the close is refused and the edits stay on
    // the page.
    EXPECT_FALSE(w->close());
    ASSERT_EQ(backend.Boxes.size(), 1u);
    EXPECT_EQ(backend.Boxes.front().Text, QStringLiteral("Änderungen am aktuellen Profil speichern?"));
    EXPECT_TRUE(backend.Boxes.front().WithCancel);
    EXPECT_TRUE(backend.Boxes.front().DefaultYes);
    EXPECT_EQ(w->NamePrompts, 1);
    EXPECT_TRUE(w->isVisible());
    // Cancel keeps it too; No closes without saving.
    backend.BoxAnswers.push_back(-1);
    // The scripted answers are 1 for Yes, 0 for No and -1 for Cancel. Cancel refuses the close
    // before any name prompt, so the count stays at 1.
    EXPECT_FALSE(w->close());
    EXPECT_EQ(w->NamePrompts, 1);
    backend.BoxAnswers.push_back(0);
    EXPECT_TRUE(w->close());
    EXPECT_EQ(w->NamePrompts, 1);
}

TEST_F(MainWindowFrame, PageChangesAreGuarded) {
    auto w = open();
    // A running internal scheduler keeps its page, with a word why.
    w->PageControl1->setCurrentWidget(w->tsScheduler);
    w->Scheduler->SchedulerActive = true;
    // The action is triggered as from the menu, and the page must not change. The explanation
    // reaches recordBox and is therefore found in warnings.
    w->Overview->trigger();
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsScheduler);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.front().startsWith(QStringLiteral("Bitte stoppen Sie zunächst den Timer.")));
    // Must be off again, or the page changes below would be refused for the scheduler and the save
    // question would not be reached.
    w->Scheduler->SchedulerActive = false;

    // A changed, named profile: No reloads it, Yes saves it under its name.
    w->EditProfiles->trigger();
    ASSERT_EQ(w->PageControl1->currentWidget(), w->tsMain);
    w->Pages->edProfileName->setText(QStringLiteral("Neu"));
    w->Pages->edLeftPath->setText(QStringLiteral("/data/links"));
    w->Pages->edRightPath->setText(QStringLiteral("/data/rechts"));
    w->Pages->Held().Modified = true;
    backend.BoxAnswers.push_back(0);
    // Leaving the page asks with Yes and No only, unlike closing the window, which also offers
    // Cancel. So the page changes with either answer.
    w->GoToScheduler->trigger();
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsScheduler);
    ASSERT_EQ(backend.Boxes.size(), 1u);
    EXPECT_EQ(backend.Boxes.back().Text,
              QStringLiteral("Änderungen speichern am aktuellen Profil \"Neu\" ?"));
    EXPECT_TRUE(backend.Boxes.back().DefaultYes);
    EXPECT_FALSE(backend.Boxes.back().WithCancel);
    // A fresh object reads from the store, not from the page, so a failed load proves that No
    // saved nothing.
    EXPECT_FALSE(tProfile(w.get(), "Neu").LoadFromStorage());

    w->EditProfiles->trigger();
    // The fields are filled in again because the No above dropped what had been typed.
    w->Pages->edProfileName->setText(QStringLiteral("Neu"));
    w->Pages->edLeftPath->setText(QStringLiteral("/data/links"));
    w->Pages->edRightPath->setText(QStringLiteral("/data/rechts"));
    w->Pages->Held().Modified = true;
    backend.BoxAnswers.push_back(1);
    w->Options->trigger();
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsOptions);
    EXPECT_EQ(backend.Boxes.size(), 2u);
    EXPECT_TRUE(tProfile(w.get(), "Neu").LoadFromStorage());
    ASSERT_TRUE(closeWindow(w));
}

// The list pages refill at the display timer's tick, not at the change.
TEST_F(MainWindowFrame, ListPagesRefreshAtTheNextDisplayTick) {
    auto w = open();
    ASSERT_NE(w->clbMultiple, nullptr);
    // Saved straight to the store, past the window, so its list can learn of the profile only by
    // refilling.
    tProfile added(w.get(), "Später");
    added.LeftPath = QStringLiteral("/data/a");
    added.RightPath = QStringLiteral("/data/b");
    ASSERT_TRUE(added.SaveToStorage());
    w->Overview->trigger();
    EXPECT_TRUE(w->DisplayTimer.isActive());
    // No events are processed by the test between the trigger and this check, so the timer has no
    // chance to fire and the old list is still seen.
    EXPECT_TRUE(
        w->clbMultiple->findItems(QStringLiteral("Später"), Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
    // Calls the timer's handler directly instead of waiting for it. The handler also has to stop
    // the timer and clear the pending flag, or the list would be refilled at each tick.
    w->DisplayTimerTimer();
    EXPECT_FALSE(w->DisplayTimer.isActive());
    EXPECT_FALSE(w->DisplayRefreshPending);
    EXPECT_EQ(
        w->clbMultiple->findItems(QStringLiteral("Später"), Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
    ASSERT_TRUE(closeWindow(w));
}

TEST_F(MainWindowFrame, ARefusedStartClosesTheWindowAtItsFirstActivation) {
    // A settings file in a folder that does not exist, quietly.
    const QString missing = testsupport::testHome() + QStringLiteral("/nowhere/s.ini");
    auto window =
        std::make_unique<TFSyncMain>(QStringList{QStringLiteral("/INI=") + missing, QStringLiteral("/R")});
    // The constructor only records the refusal; the window object is whole and can still be shown,
    // and it closes itself once it becomes active.
    ASSERT_TRUE(window->StartRefused);
    window->show();
    QApplication::processEvents();
    // A second round, so that events queued during the first are handled before the window is
    // checked.
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
}

// "/uninstall" on a display asks in a box (the shell check clicks it).
TEST_F(MainWindowFrame, UninstallAsksInABoxAndEndsWithOne) {
    // No window is opened here: the question goes through the message box hook, which answers 0.
    EXPECT_EQ(ProgramBlock::UninstallQuestion(), 1);
    // Comparing the whole list also proves that exactly one box was shown.
    EXPECT_EQ(warnings,
              QStringList{"Sollen auch die gespeicherten Profile und Einstellungen entfernt werden?"});
    EXPECT_EQ(captions, QStringList{"Deinstallation des Tallowmere"});
}

} // namespace
