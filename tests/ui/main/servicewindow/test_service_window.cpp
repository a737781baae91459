// The service program's window: alone with a host of the test (names and
// roles, the host's state shown, clicks, keys and the close box handed
// back), and on the service's main form as scheduler, as profile runner and
// as thread-mode worker, whose grid stops a run.
#include "app/ProfileGrid.h"
#include "app/ServiceWindowLink.h"
#include "app/SyncThread.h"
#include "app/TmxProfile.h"
#include "base/KrIniFiles.h"
#include "kit/Progress.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"
#include "service/ServiceMainForm.h"
#include "service/ServiceSchedulerMode.h"
#include "service/ServiceWindowHost.h"
#include "service/TmxServiceUnit.h"
#include "tests/app/AppFixture.h"
#include "tests/app/EventLoop.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/ServiceWindow.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest/QTest>

#include <chrono>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

// Checks one window class from two sides. In the first group a fake host holds a plain state
// record and a grid; the test edits them, and the window has to show the edits and pass user input
// back as calls on the host. In the second group a real main form gets command-line arguments, is
// created and then shown, and opens the window through a process-wide hook that the fixture
// installs before each test and clears afterwards. Hook, run function and mode flags are shared by
// the whole process, so tear-down puts them back. PrintTo lets GoogleTest print a QString as
// quoted text when a comparison fails.
static void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}

namespace {

using ServiceMainForm::TFSyncMain;
using ServiceWindow::TServiceWindow;
using ServiceWindowLink::TFormState;

// The accessible name is what assistive software reads out. A control without an accessible
// interface gives an empty string, so a comparison with a real name fails instead of crashing.
QString name(QWidget* Control) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Control);
    return a ? a->text(QAccessible::Name) : QString();
}
QAccessible::Role role(QWidget* Control) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Control);
    return a ? a->role() : QAccessible::NoRole;
}
// Row and Col count data cells from 0, without the header. The two placeholder texts make a failed
// comparison tell whether the table or just the cell was lacking.
QString cellName(QTableView* Grid, int Row, int Col) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Grid);
    if (!a || !a->tableInterface()) return QStringLiteral("<no table>");
    QAccessibleInterface* cell = a->tableInterface()->cellAt(Row, Col);
    return cell ? cell->text(QAccessible::Name) : QStringLiteral("<no cell>");
}
// An item view takes its mouse events on the viewport, and visualRect answers in viewport
// coordinates, so both must go together. The cell has to be laid out and in sight, since a hidden
// one has no rectangle to hit.
void clickCell(QTableView* Grid, int Row, int Col) {
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {},
                      Grid->visualRect(Grid->model()->index(Row, Col)).center());
}

// A host that shows what the test sets and counts what the window asks.
class FakeHost : public ServiceWindowLink::THost {
public:
    FakeHost() {
        // This caption differs from the title the window has before it is shown, so a test can
        // tell whether the host's text was taken over.
        state.Caption = QStringLiteral("Brindlewick Background Scheduler 3.77");
        state.Status = QStringLiteral("Timer ist aus.");
        state.SchedulerButtonVisible = true;
        state.SchedulerButtonCaption = QStringLiteral("&Start Scheduler");
        state.GridVisible = true;
        // Three rows in the store are the header row 0 and two profiles, which the view's model
        // later reports as 2 rows.
        grid.SetRowCount(3);
        // The separator splits a cell into two lines; the tests expect it to read back as a line
        // break. The left part is wrapped in QByteArray because adding a char to a bare literal
        // would move a pointer, not append.
        const char sep = '\x01';
        // SetCell takes the column first, then the row: this is column 0 of the first profile,
        // whose row is 1 because of the header.
        grid.SetCell(0, 1, QByteArray("01.03.2024") + sep + "12:00:00");
        grid.SetCell(1, 1, "Docs");
        grid.SetCell(2, 1, QByteArray("L: /home/a/Docs") + sep + "R: /media/b/Docs");
        grid.SetCell(3, 1, QByteArray("01.03.2024 11:00:00") + sep + "Erfolgreich");
        grid.SetCell(1, 2, "Fotos");
        grid.SetCell(2, 2, QByteArray("L: /home/a/Fotos") + sep + "R: sftp://host/Fotos");
        grid.SetCell(3, 2, "Kopiere ...");
        // The "[b]" prefix marks the cell as a link. It has to vanish from the text read back,
        // where just "Abbruch" remains.
        grid.SetCell(4, 2, "[b]Abbruch");
    }
    // Returns a copy, so a later edit of the record reaches the window no sooner than its next
    // call of State.
    TFormState State() const override { return state; }
    // The window gets a pointer into this host. Each test declares the host before the window, so
    // the window is destroyed first and the pointer stays valid.
    QAbstractItemModel* Grid() override { return &grid; }
    void SchedulerButtonClick() override { ++schedulerClicks; }
    void QuitClick() override { ++quitClicks; }
    // Keeps column and row in the order they arrive. The row is the store's, header included, so
    // model row 1 is logged as 2.
    void GridCellClick(int Col, int Row) override { cellClicks.emplace_back(Col, Row); }
    // Counts refusals as well as consents. Consent also sets Closed, so the state agrees with the
    // answer the window was given.
    bool CloseRequest() override {
        ++closeRequests;
        if (closeAllowed) state.Closed = true;
        return closeAllowed;
    }

    TFormState state;
    TProfileGrid grid;
    // Refusal is the default, so a test has to permit closing explicitly.
    bool closeAllowed = false;
    int schedulerClicks = 0, quitClicks = 0, closeRequests = 0;
    std::vector<std::pair<int, int>> cellClicks;
};

TEST(ServiceWindowAlone, EveryControlHasItsNameRoleAndText) {
    FakeHost host;
    TServiceWindow w(host);
    // Must come before ShowForm, after which the host's caption replaces this title.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Brindlewick Service")) << "the form's caption before it is shown";
    EXPECT_EQ(w.size(), QSize(655, 400));
    w.ShowForm(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    windowstest::Screenshot(w, QStringLiteral("ServiceWindowScheduler"));

    EXPECT_EQ(role(&w), QAccessible::Window);
    EXPECT_EQ(name(&w), QStringLiteral("Brindlewick Background Scheduler 3.77"));
    EXPECT_EQ(role(w.lbStatus), QAccessible::StaticText);
    EXPECT_EQ(name(w.lbStatus), QStringLiteral("Timer ist aus."));
    // The host never set Info here, so the second line has no text and its label must be hidden,
    // not just blank.
    EXPECT_FALSE(w.Label1->isVisible()) << "an empty second line leaves no gap";
    EXPECT_EQ(role(w.btScheduler), QAccessible::Button);
    EXPECT_EQ(w.btScheduler->text(), QStringLiteral("&Start Scheduler"));
    // The button keeps the ampersand that marks its shortcut key, while the accessible name must
    // drop it: "&Start Scheduler" is read as "Start Scheduler".
    EXPECT_EQ(name(w.btScheduler), QStringLiteral("Start Scheduler"));
    EXPECT_EQ(role(w.Exit1), QAccessible::Button);
    EXPECT_EQ(name(w.Exit1), QStringLiteral("Quit"));
    EXPECT_EQ(role(w.grdProfiles), QAccessible::Table);
    EXPECT_EQ(name(w.grdProfiles), QStringLiteral("Profile"));

    // The header is the store's row 0; a cell reads as its text, a link
    // without its mark, two lines as two lines.
    ASSERT_EQ(w.grdProfiles->model()->rowCount(), 2);
    // The fake host wrote no titles into row 0, so this one has to be supplied by the grid or the
    // window.
    EXPECT_EQ(w.grdProfiles->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Profilname"));
    EXPECT_EQ(cellName(w.grdProfiles, 0, 1), QStringLiteral("Docs"));
    EXPECT_EQ(cellName(w.grdProfiles, 0, 2), QStringLiteral("L: /home/a/Docs\nR: /media/b/Docs"));
    EXPECT_EQ(cellName(w.grdProfiles, 1, 4), QStringLiteral("Abbruch"));
    EXPECT_EQ(w.grdProfiles->rowHeight(0), 34);
    EXPECT_EQ(w.grdProfiles->horizontalHeader()->height(), 17);
}

TEST(ServiceWindowAlone, ShowsTheHostsStateAndHandsBackClicksKeysAndTheCloseBox) {
    FakeHost host;
    TServiceWindow w(host);
    w.ShowForm(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    // QTest delivers press and release before it returns, so the counters can be compared straight
    // away without waiting.
    QTest::mouseClick(w.btScheduler, Qt::LeftButton);
    QTest::mouseClick(w.Exit1, Qt::LeftButton);
    EXPECT_EQ(host.schedulerClicks, 1);
    EXPECT_EQ(host.quitClicks, 1);

    // What the host says now shows at the next look, without a call.
    host.state.Status = QStringLiteral("Profil wird ausgeführt: Docs");
    host.state.Info = QStringLiteral("Status Text");
    host.state.SchedulerButtonCaption = QStringLiteral("Timer aus");
    host.state.SchedulerButtonEnabled = false;
    host.state.QuitEnabled = false;
    host.state.CurrentRow = 2;
    // Waits for the status text alone. The checks below follow without a wait of their own, so
    // they rely on the window applying the whole state in one pass.
    ASSERT_TRUE(apptest::waitFor([&] { return w.lbStatus->text() == host.state.Status; }, 2000));
    EXPECT_EQ(name(w.lbStatus), QStringLiteral("Profil wird ausgeführt: Docs"));
    EXPECT_TRUE(w.Label1->isVisible());
    EXPECT_EQ(w.btScheduler->text(), QStringLiteral("Timer aus"));
    EXPECT_EQ(name(w.btScheduler), QStringLiteral("Timer aus"));
    EXPECT_FALSE(w.btScheduler->isEnabled());
    EXPECT_EQ(w.CurrentRow(), 2);
    // The counter already stands at 1 from the earlier click; a disabled button must leave it
    // there.
    QTest::mouseClick(w.Exit1, Qt::LeftButton);
    EXPECT_EQ(host.quitClicks, 1) << "a disabled Quit does nothing";
    windowstest::Screenshot(w, QStringLiteral("ServiceWindowSchedulerRunning"));

    // A click on a cell, and Enter or Space on the current one.
    clickCell(w.grdProfiles, 1, 4);
    w.grdProfiles->setFocus();
    // The keys act on the current cell, so it is set explicitly to model row 1, column 4, the cell
    // that was just clicked.
    w.grdProfiles->setCurrentIndex(w.grdProfiles->model()->index(1, 4));
    QTest::keyClick(w.grdProfiles, Qt::Key_Return);
    QTest::keyClick(w.grdProfiles, Qt::Key_Space);
    // One entry each for the mouse, Return and Space. All three must give the same pair: column 4
    // and store row 2, which is model row 1 plus the header.
    const std::vector<std::pair<int, int>> clicks{{4, 2}, {4, 2}, {4, 2}};
    EXPECT_EQ(host.cellClicks, clicks);
    // Making a cell current normally selects it as well in a Qt view, so the window must suppress
    // selection while still tracking the current cell.
    EXPECT_TRUE(w.grdProfiles->selectionModel()->selectedIndexes().isEmpty()) << "no cell is ever selected";

    // The close box asks the form, which may refuse.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    host.closeAllowed = true;
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
    // One refused and one granted attempt make two: each close may ask the host only once.
    EXPECT_EQ(host.closeRequests, 2);
}

// The state is changed before the window is built, so the very first layout already has to do
// without grid and button.
TEST(ServiceWindowAlone, WithoutGridOrButtonTheLinesStayOnTopAndAClosedFormHidesTheWindow) {
    FakeHost host;
    host.state.Caption = QStringLiteral("Brindlewick Profile Runner 3.77");
    host.state.Status = QStringLiteral("Running Docs,\"Zwei Worte\"");
    host.state.SchedulerButtonVisible = false;
    host.state.GridVisible = false;
    TServiceWindow w(host);
    w.ShowForm(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_FALSE(w.btScheduler->isVisible());
    EXPECT_FALSE(w.grdProfiles->isVisible());
    EXPECT_TRUE(w.Exit1->isVisible());
    // With the grid hidden there is spare height. The bound of 40 pixels fails if the layout
    // centres the status line or pushes it down.
    EXPECT_LT(w.lbStatus->geometry().top(), 40);
    windowstest::Screenshot(w, QStringLiteral("ServiceWindowRunner"));

    // Closing from the host's side: Closed is set directly, no close box is involved, and the
    // explicit Refresh makes the window react without waiting for its next look.
    host.state.Closed = true;
    w.Refresh();
    EXPECT_FALSE(w.isVisible());
}

// An entry with a space, comma or quote is put in quotes and its inner quotes are doubled; others
// stay bare. So Er sagt "ja" becomes "Er sagt ""ja""", and the comma inside "a,b" cannot be taken
// for a separator.
TEST(ServiceWindowHost, RunListNamesAsTheStatusLineShowsThem) {
    const std::pair<QStringList, QString> cases[] = {
        {{QStringLiteral("Docs")}, QStringLiteral("Docs")},
        {{QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("A,B")},
        {{QStringLiteral("Zwei Worte"), QStringLiteral("a,b"), QStringLiteral("Er sagt \"ja\"")},
         QStringLiteral("\"Zwei Worte\",\"a,b\",\"Er sagt \"\"ja\"\"\"")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServiceWindowHost::CommaText(c.first), c.second);
}

// The window on the service's main form.
class ServiceFormWindow : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ini = path(QStringLiteral("s.ini"));
        // The form opens its window through this hook. If it is left null, FormShow runs without
        // one and the form's Window stays null.
        ServiceWindowLink::OpenWindow = &ServiceWindow::Open;
    }
    void TearDown() override {
        ServiceWindowLink::OpenWindow = nullptr;
        // The run threads are freed before the run function is replaced, so the function is not
        // swapped while a test's runs are still around.
        SyncThread::FreeRunThreads();
        SyncThread::SetRunFunction({});
        Progress::AbortAll = false;
        // This flag and those around it are process-wide. A form started with switches such as
        // "/T" may leave them changed, and the next test would then start in the wrong mode.
        SyncProfileBaseClass::ThreadMode = false;
        Progress::NoProgressUI = false;
        Progress::Silent = false;
        SyncProfileBaseClass::WorkerProcess = false;
        SyncProfileBaseClass::RunsOneNamedProfile = false;
        SyncProfileBaseClass::RunsWithoutWindows = false;
        AppFixture::TearDown();
    }
    // Stores Name (scheduled when told) with two folders of its own.
    void store(const QByteArray& Name, bool Scheduled) {
        // Saving goes through the global settings file, which is opened here just for the save and
        // released at the end. The form is later pointed to the same path by its "/INI=" argument.
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
        tSyncProfileBase p(Name);
        p.LeftPath = path(QString::fromUtf8(Name) + QStringLiteral("/L"));
        p.RightPath = path(QString::fromUtf8(Name) + QStringLiteral("/R"));
        QDir().mkpath(p.LeftPath);
        QDir().mkpath(p.RightPath);
        p.Scheduled = Scheduled;
        // A time ahead of now, so a scheduled profile is not yet due when a test switches the
        // scheduler on.
        p.NextRun = SyncProfileBaseClass::CurrentTime() + 1.0;
        // In a helper, ASSERT leaves only the helper: the failure is recorded, but the calling
        // test goes on.
        ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
        Krutils::SettingsIniFile.reset();
    }
    // The arguments must be in place before FormCreate, which works from them. Showing is left to
    // the caller, so that StartupInterval can still be set between the two steps.
    void start(TFSyncMain& Main, const QStringList& Arguments) {
        Main.Arguments = Arguments;
        Main.FormCreate();
        ASSERT_FALSE(Main.StartRefused) << Main.StartRefusedText.toStdString();
    }
    // Gives null when the form opened no window. The cast holds because the hook installed in
    // SetUp creates this window type; the form keeps ownership, so the pointer must not outlive
    // it.
    static TServiceWindow* window(TFSyncMain& Main) {
        return Main.Window ? static_cast<TServiceWindow*>(Main.Window->Window.get()) : nullptr;
    }
    // One settings path for the profiles stored by a test and the forms that read them.
    QString ini;
};

TEST_F(ServiceFormWindow, SchedulerShowsItsStateTheTimedProfilesAndStartsAndStops) {
    store("Docs", true);
    store("Unscheduled", false);
    TFSyncMain main;
    // "/NOSTART" brings the scheduler up switched off, which is why the button first offers "Timer
    // an".
    start(main, {QStringLiteral("/TIMERASAPP"), QStringLiteral("/NOSTART"), QStringLiteral("/INI=") + ini});
    main.FormShow();
    TServiceWindow* w = window(main);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ServiceSchedulerMode::TSchedulerMode& mode = *main.SchedulerMode;

    EXPECT_EQ(w->windowTitle(), QStringLiteral("Brindlewick Background Scheduler 3.77"));
    EXPECT_TRUE(w->lbStatus->text().startsWith(QStringLiteral("Opened pipe Tallowmere.InterProcessCommunicationFile")))
        << w->lbStatus->text().toStdString();
    EXPECT_EQ(w->btScheduler->text(), QStringLiteral("Timer an"));
    EXPECT_TRUE(w->btScheduler->isEnabled());
    ASSERT_TRUE(w->grdProfiles->isVisible());
    // Two profiles were stored and one row is expected: the one saved with Scheduled false must
    // not be listed.
    ASSERT_EQ(w->grdProfiles->model()->rowCount(), 1) << "only timed profiles";
    EXPECT_EQ(cellName(w->grdProfiles, 0, 1), QStringLiteral("Docs"));
    windowstest::Screenshot(*w, QStringLiteral("ServiceWindowSchedulerForm"));

    // The caption names what the next click will do, not the present state: "Timer aus" while
    // active, "Timer an" while stopped. It is compared right after the click, so the window has to
    // refresh as part of handling it.
    QTest::mouseClick(w->btScheduler, Qt::LeftButton);
    EXPECT_TRUE(mode.Scheduler.SchedulerActive);
    EXPECT_EQ(w->btScheduler->text(), QStringLiteral("Timer aus"));
    QTest::mouseClick(w->btScheduler, Qt::LeftButton);
    EXPECT_FALSE(mode.Scheduler.SchedulerActive);
    EXPECT_EQ(w->btScheduler->text(), QStringLiteral("Timer an"));
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Timer ist aus."));

    // Quit has to reach the form itself, which records the close, and the window must then go out
    // of sight.
    QTest::mouseClick(w->Exit1, Qt::LeftButton);
    EXPECT_TRUE(main.HasBeenClosed);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(ServiceFormWindow, RunnerNamesItsListAndAMinimisedWorkerStaysOutOfSight) {
    {
        TFSyncMain main;
        // The names are given as "Zwei Worte", then "Docs", yet the status line expects "Docs"
        // first, so the order of the arguments is not kept. The name with a space appears in
        // quotes.
        start(main, {QStringLiteral("/RUN=Zwei Worte"), QStringLiteral("/RUN=Docs"), QStringLiteral("/INI=") + ini});
        // No run starts while the test looks.
        main.StartupInterval = 60000;
        main.FormShow();
        TServiceWindow* w = window(main);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Brindlewick Profile Runner 3.77"));
        EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Running Docs,\"Zwei Worte\""));
        EXPECT_FALSE(w->btScheduler->isVisible());
        EXPECT_FALSE(w->grdProfiles->isVisible());
        EXPECT_TRUE(w->Exit1->isEnabled());
        QTest::mouseClick(w->Exit1, Qt::LeftButton);
        EXPECT_TRUE(main.HasBeenClosed);
    }
    {
        // "/M" outside thread mode: the form exists but shows nowhere.
        TFSyncMain worker;
        start(worker, {QStringLiteral("/RUNX=Docs"), QStringLiteral("/M"), QStringLiteral("/INI=") + ini});
        worker.StartupInterval = 60000;
        worker.FormShow();
        // Checks that the window was really created; otherwise the invisibility test below would
        // have nothing to look at.
        ASSERT_NE(window(worker), nullptr);
        EXPECT_FALSE(window(worker)->isVisible());
    }
    {
        // Without the module there is no window, and nothing else changes.
        ServiceWindowLink::OpenWindow = nullptr;
        TFSyncMain plain;
        start(plain, {QStringLiteral("/RUNX=Docs"), QStringLiteral("/INI=") + ini});
        plain.StartupInterval = 60000;
        plain.FormShow();
        EXPECT_EQ(plain.Window, nullptr);
        // A form that has no window must not take that for having been closed.
        EXPECT_FALSE(plain.HasBeenClosed);
    }
}

// Replaces the real run by a waiting one, so the test alone decides when it ends: the click on the
// link has to set the cancel request that the loop polls.
TEST_F(ServiceFormWindow, ThreadWorkerListsItsRunsAndItsGridStopsOne) {
    store("Docs", false);
    // The run waits until its profile is cancelled.
    SyncThread::SetRunFunction([](tProfile& P, bool, bool) {
        // The deadline ends the thread after 20 seconds even if no cancel request arrives, so a
        // failure cannot hang the whole test program.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (P.CancelRequest.load() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        P.RunState = 1;
        return true;
    });
    TFSyncMain main;
    start(main, {QStringLiteral("/RUNX=Docs"), QStringLiteral("/P"), QStringLiteral("/T"), QStringLiteral("/M"),
                 QStringLiteral("/INI=") + ini});
    // A short delay lets the run named on the command line begin soon after FormShow, unlike the
    // 60000 used where no run may start.
    main.StartupInterval = 10;
    main.FormShow();
    TServiceWindow* w = window(main);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isMinimized()) << "a thread worker's form is minimised, not hidden";
    // A minimised window is not exposed and its cells cannot be clicked, so it is restored first.
    w->showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_FALSE(w->btScheduler->isVisible());
    ASSERT_TRUE(w->grdProfiles->isVisible());
    QAbstractItemModel* grid = w->grdProfiles->model();
    const QStringList titles{QStringLiteral("Profile"), QStringLiteral("Started At"), QStringLiteral("Status"),
                             QStringLiteral("Progress"), QStringLiteral("Control")};
    for (int col = 0; col < titles.size(); ++col)
        EXPECT_EQ(grid->headerData(col, Qt::Horizontal).toString(), titles[col]);
    EXPECT_EQ(w->grdProfiles->horizontalHeader()->height(), 19);
    // Every title shows whole ("Started A..." was cut); the progress lines
    // take the rest of the grid.
    QHeaderView* header = w->grdProfiles->horizontalHeader();
    int sum = 0;
    for (int col = 0; col < titles.size(); ++col) {
        // The header's size hint is the width a title needs to show uncut; a narrower column would
        // shorten it.
        EXPECT_GE(w->grdProfiles->columnWidth(col), header->sectionSizeHint(col))
            << titles[col].toStdString();
        sum += w->grdProfiles->columnWidth(col);
    }
    // Exact equality rules out both an empty strip at the right and columns running past the
    // visible width.
    EXPECT_EQ(sum, w->grdProfiles->viewport()->width());

    // The run shows with its stop link; while it runs the form stays.
    ASSERT_TRUE(apptest::waitFor([&] { return grid->rowCount() == 1 && cellName(w->grdProfiles, 0, 4) == "Abbruch"; },
                                 10000));
    EXPECT_EQ(cellName(w->grdProfiles, 0, 0), QStringLiteral("Docs"));
    EXPECT_TRUE(cellName(w->grdProfiles, 0, 2).startsWith(QStringLiteral("Running ")));
    EXPECT_FALSE(w->Exit1->isEnabled());
    windowstest::Screenshot(*w, QStringLiteral("ServiceWindowThreads"));
    // The close box must obey the same rule as the disabled Quit button: no closing while a run is
    // alive.
    EXPECT_FALSE(w->close());
    EXPECT_FALSE(main.HasBeenClosed);

    // The link stops that run.
    clickCell(w->grdProfiles, 0, 4);
    // Two waits, because the thread ends first and the window notices later, at one of its own
    // looks at the state.
    ASSERT_TRUE(apptest::waitFor([] { return !SyncThread::IsProfileThreadRunning("Docs"); }, 10000));
    ASSERT_TRUE(apptest::waitFor([&] { return w->Exit1->isEnabled(); }, 10000)) << "Quit once no run is left";
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(main.HasBeenClosed);
}

// Two real runs, kept slow by their speed limit: each row shows when its run
// began, the run's checkpoint and its progress lines, read while the runs
// write them.
TEST_F(ServiceFormWindow, ThreadWorkerShowsStartCheckpointAndProgressOfEachRun) {
    for (const QByteArray name : {QByteArray("Docs"), QByteArray("Fotos")}) {
        store(name, false);
        // The helper released the settings file after saving, so it is opened again to change the
        // stored profile.
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
        tSyncProfileBase p(name);
        // Loading first keeps the folders the helper saved; saving a fresh profile with just the
        // new fields would lose them.
        ASSERT_TRUE(p.LoadFromStorage());
        p.LeftToRight = true;
        p.ObeySpeedLimit = true;
        // The limit and the 262144-byte file below work together: copying must last long enough
        // for both runs to be seen at work at once.
        p.SpeedLimit = 0.004;
        ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
        Krutils::SettingsIniFile.reset();
        QFile file(path(QString::fromUtf8(name) + QStringLiteral("/L/big.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(256 * 1024, 'x'));
    }
    TFSyncMain main;
    start(main, {QStringLiteral("/RUNX=Docs"), QStringLiteral("/P"), QStringLiteral("/T"), QStringLiteral("/M"),
                 QStringLiteral("/INI=") + ini});
    main.StartupInterval = 10;
    main.FormShow();
    TServiceWindow* w = window(main);
    ASSERT_NE(w, nullptr);
    w->showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QAbstractItemModel* grid = w->grdProfiles->model();
    // The second run arrives as a job from the channel would.
    ASSERT_TRUE(apptest::waitFor([] { return SyncThread::IsProfileThreadRunning("Docs"); }, 10000));
    ASSERT_TRUE(SyncThread::StartProfileThread("Fotos", false));
    // Fetches the index anew on each call, since rows may come and go while the runs are working.
    const auto cell = [&](int Row, int Col) { return grid->index(Row, Col).data().toString(); };
    // Rows are found by profile name, so the checks do not depend on the order in which the runs
    // are listed. A name that is not listed gives -1.
    const auto rowOf = [&](const QString& Name) {
        for (int row = 0; row < grid->rowCount(); ++row)
            if (cell(row, 0) == Name) return row;
        return -1;
    };
    // Both runs copy (their step and checkpoint say so) at the same time.
    const auto copying = [&](const QString& Name) {
        const int row = rowOf(Name);
        // "Running " has 8 characters, so a longer text means that a step follows it; the bare
        // prefix does not count. The test for row >= 0 comes first and keeps -1 from being used as
        // a row.
        return row >= 0 && cell(row, 2).size() > QStringLiteral("Running ").size() &&
               !cell(row, 3).isEmpty();
    };
    // Both conditions must hold in the same look. One run copying after the other has finished
    // would not do.
    ASSERT_TRUE(apptest::waitFor([&] { return copying("Docs") && copying("Fotos"); }, 20000))
        << cell(0, 2).toStdString() << " | " << cell(0, 3).toStdString();
    const QString today = SyncProfileBaseClass::shortDateText(SyncProfileBaseClass::CurrentTime());
    for (const QString name : {QStringLiteral("Docs"), QStringLiteral("Fotos")}) {
        const int row = rowOf(name);
        const QString started = cell(row, 1);
        // The cell must begin with today's short date and be longer than it, so a start time has
        // to follow; its exact value is left open.
        EXPECT_TRUE(started.startsWith(today) && started.size() > today.size()) << started.toStdString();
        EXPECT_TRUE(cell(row, 2).startsWith(QStringLiteral("Running ")))
            << cell(row, 2).toStdString() << " | " << cell(row, 3).toStdString();
        EXPECT_EQ(cell(row, 4), QStringLiteral("Abbruch"));
    }
    windowstest::Screenshot(*w, QStringLiteral("ServiceWindowThreadsProgress"));

    for (const QByteArray name : {QByteArray("Docs"), QByteArray("Fotos")})
        EXPECT_TRUE(SyncThread::CancelProfileThread(name));
    // Quit becomes available only when no run is left, so this one wait covers the end of both
    // before the window is closed.
    ASSERT_TRUE(apptest::waitFor([&] { return w->Exit1->isEnabled(); }, 20000));
    EXPECT_TRUE(w->close());
}

} // namespace
