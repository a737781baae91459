// The overview's runs (here, or in real worker processes with
// "gleichzeitig"), the scheduler's start with its question about risky
// profiles, and the commands that stop a running profile and the scheduler.
#include "app/ProfileGrid.h"
#include "app/RunSeam.h"
#include "app/SyncScheduler.h"
#include "app/TmxProfile.h"
#include "app/WorkerProcesses.h"
#include "base/Exceptions.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Decision.h"
#include "kit/KitBackend.h"
#include "kit/Progress.h"
#include "kit/ScriptedBackend.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/ui/main/OneFileProfiles.h"
#include "tests/ui/main/run/OverviewRunsSupport.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/SyncMain.h"
#include "ui/widgets/KrElTreeUtils.h"
#include "ui/widgets/PowerStringGridView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>

namespace {

using overviewtest::FakeTray;
using Answer = tScriptedBackend::tDecisionAnswer::TAction;

QStringList boxes;
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind) {
    boxes << Text;
    return 0;
}

// The window whose overview runs may be replaced per profile (the rest go
// to the engine).
class TestWindow : public TFSyncMain {
public:
    using TFSyncMain::TFSyncMain;
    QStringList Runs;
    QList<bool> RunsUnattended;
    // A result instead of the engine's run; nullopt runs the engine.
    std::function<std::optional<bool>(tProfile&)> Fake;
    // Called after a run of the engine.
    std::function<void(tProfile&)> After;
    // What the status line and tray were told: text, busy, level.
    QStringList Statuses;
    void ShowStatus(const QString& Text, bool Busy, int Level) override {
        Statuses << QStringLiteral("%1|%2|%3").arg(Text).arg(Busy).arg(Level);
    }

protected:
    bool RunOverviewProfile(tProfile& Profile, bool Unattended) override {
        Runs << Profile.ProfileName;
        RunsUnattended << Unattended;
        if (Fake)
            if (const std::optional<bool> result = Fake(Profile)) return *result;
        const bool ok = TFSyncMain::RunOverviewProfile(Profile, Unattended);
        if (After) After(Profile);
        return ok;
    }
};

// The worker processes started while it lives: each one's arguments are
// read the moment it appears, and it is ended at once. The window starts
// stand-ins that wait (TMX_WORKER_STUB): a real worker may have ended before
// its arguments are read, and must not run against the test's store.
class WorkerCatcher {
public:
    explicit WorkerCatcher(TestWindow& Window) {
        Window.OverviewWorkerProgram = QStringLiteral(TMX_WORKER_STUB);
        before_ = overviewtest::ChildProcesses();
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Catch(); });
        timer_.start();
    }
    ~WorkerCatcher() { Catch(); }
    void Catch() {
        for (pid_t pid : overviewtest::ChildProcesses()) {
            if (before_.contains(pid) || seen_.contains(pid)) continue;
            seen_ << pid;
            Workers << overviewtest::Arguments(pid);
            overviewtest::Kill({pid});
        }
    }
    QList<QStringList> Workers;

private:
    QList<pid_t> before_, seen_;
    QTimer timer_;
};

class OverviewRuns : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString ini;
    tScriptedBackend backend;
    std::unique_ptr<TestWindow> w;
    // The program's question hook is process-wide: the tests after these
    // in the same program expect the one they started with.
    Krutils::TAskQuestionHook askBefore = nullptr;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ini = dir.path() + QStringLiteral("/overview.ini");
        boxes.clear();
        KitBackend::Install(&backend);
        askBefore = Krutils::OnAskQuestion;
        Decision::Install();
        Decision::ReloadRememberedAnswers();
        Krutils::MessageBoxHook = &recordBox;
        OptionDialogs::InstallFactory();
        w = std::make_unique<TestWindow>(QStringList{QStringLiteral("/INI=") + ini});
        w->show();
        QApplication::processEvents();
        ASSERT_FALSE(w->StartRefused);
        // A first start shows the wizard; the overview is the advanced mode's.
        w->acAdvancedMode->trigger();
        w->OverviewWorkerProgram = QStringLiteral(TMX_TALLOWMERE_DE);
    }
    void TearDown() override {
        w.reset();
        Progress::AbortAll = false;
        KitBackend::Install(nullptr);
        Krutils::OnAskQuestion = askBefore;
        Krutils::MessageBoxHook = nullptr;
        TmxMainFormCommon::SettingsReadOnly = false;
        Krutils::SettingsIniFile.reset();
    }

    QString side(const QString& Name, const char* Which) const {
        return profiletest::Side(dir.path(), Name, Which);
    }
    void store(const QString& Name, const std::function<void(tSyncProfileBase&)>& Change = {}) {
        profiletest::StoreOneFileProfile(dir.path(), Name, Change);
    }
    // The overview refilled from the store, with these profiles checked.
    void check(const QStringList& Names) {
        w->RefreshLists(QByteArray(), false, false, SyncProfileBaseClass::CurrentTime(), true);
        int checked = 0;
        for (QTreeWidgetItem* item : KrElTreeUtils::AllItems(*w->clbMultiple))
            if (Names.contains(QString::fromUtf8(w->ItemProfileName(item)))) {
                item->setCheckState(0, Qt::Checked);
                ++checked;
            }
        ASSERT_EQ(checked, Names.size());
    }
    static QByteArray setting(const QByteArray& Key, const QByteArray& Section) {
        QByteArray v;
        Krutils::ReadSetting(Key, Section, v);
        return v;
    }
    QStringList questions() const {
        QStringList q;
        for (const auto& d : backend.Decisions)
            q << d.Question;
        return q;
    }
};

// "gleichzeitig": every worker gets its switches as separate arguments, the
// name untouched by its quotes; thread mode only where threads are allowed
// and both sides are local.
TEST_F(OverviewRuns, WorkersGetSeparateArgumentsAndThreadModeOnlyWhereAllowed) {
    const QString name = QStringLiteral("My \"odd\" name");
    struct Case {
        const char* What;
        int MaxThreads;
        QString Right;
        bool Thread;
    };
    EXPECT_EQ(w->MaxThreadsPerProcess, 20);
    const QList<Case> cases{{"local, 20 threads", 20, QString(), true},
                            {"one thread per process", 1, QString(), false},
                            {"remote right side", 20, QStringLiteral("ftp://127.0.0.1:9/x"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        store(name, [&](tSyncProfileBase& p) {
            if (!c.Right.isEmpty()) p.RightPath = c.Right;
        });
        check({name});
        w->MaxThreadsPerProcess = c.MaxThreads;
        w->cbSimultaneously->click();
        ASSERT_TRUE(w->cbSimultaneously->isChecked());
        WorkerCatcher catcher(*w);
        w->btRunMultipleNow->click();
        catcher.Catch();
        QStringList expected{QStringLiteral("/RUNX=") + name, "/S", "/M", "/P", "/I", "/INI=" + ini};
        if (c.Thread) expected << QStringLiteral("/T");
        ASSERT_EQ(catcher.Workers.size(), 1);
        EXPECT_EQ(catcher.Workers.first(), expected);
        EXPECT_TRUE(w->Runs.isEmpty());
        EXPECT_TRUE(w->isEnabled());
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
        w->cbSimultaneously->click();
    }
}

// A worker that cannot be started is told with the reason; nothing else
// would ever report it.
TEST_F(OverviewRuns, WorkerThatCannotStartIsReported) {
    store(QStringLiteral("Docs"));
    check({QStringLiteral("Docs")});
    w->OverviewWorkerProgram = dir.path() + QStringLiteral("/no-such-program");
    w->cbSimultaneously->setChecked(true);
    w->btRunMultipleNow->click();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("Das Profil \"Docs\" konnte nicht")))
        << boxes.first().toStdString();
    EXPECT_TRUE(boxes.first().contains(w->OverviewWorkerProgram));
    EXPECT_TRUE(w->isEnabled());
}

// After every tenth start the user is asked before ten more start; No
// (the default) starts no eleventh worker.
TEST_F(OverviewRuns, TenthWorkerStartAsksBeforeTenMore) {
    QStringList names;
    for (int i = 1; i <= 11; ++i)
        names << QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0'));
    for (const QString& n : names)
        store(n);
    check(names);
    w->MaxThreadsPerProcess = 1;
    w->cbSimultaneously->setChecked(true);
    backend.BoxAnswers.push_back(0);
    WorkerCatcher catcher(*w);
    w->btRunMultipleNow->click();
    catcher.Catch();
    ASSERT_EQ(catcher.Workers.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(catcher.Workers.at(i).first(), QStringLiteral("/RUNX=") + names.at(i)) << i;
    // No countdown: the plain question box.
    EXPECT_TRUE(backend.Decisions.empty());
    ASSERT_EQ(backend.Boxes.size(), 1u);
    EXPECT_EQ(backend.Boxes.front().Text,
              QStringLiteral("10 Profile wurden gestartet. Möchten Sie zehn weitere starten?"));
    EXPECT_FALSE(backend.Boxes.front().DefaultYes);
    EXPECT_FALSE(backend.Boxes.front().WithCancel);
}

// With "gleichzeitig" the run boxes are off; "Keine Fehler anzeigen"
// counts only for unattended runs here.
TEST_F(OverviewRuns, RunBoxesFollowUnattendedAndSimultaneously) {
    struct Case {
        bool Unattended, Together;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "unattended " << c.Unattended << ", together " << c.Together);
        w->cbSimultaneously->setChecked(false);
        w->cbSimultaneouslyClick();
        if (w->cbRunNowUnattended->isChecked() != c.Unattended) w->cbRunNowUnattended->click();
        if (w->cbSimultaneously->isChecked() != c.Together) w->cbSimultaneously->click();
        EXPECT_EQ(w->cbSkipFatal->isEnabled(), c.Unattended && !c.Together);
        for (QCheckBox* box : {w->cbRunNowUnattended, w->cbSkipEmpty, w->cbSkipResults})
            EXPECT_EQ(box->isEnabled(), !c.Together) << box->text().toStdString();
    }
}

// Here, one after the other: a cancelled run asks before the next profile
// (30 s, Yes by default); the profile of a run is written back afterwards.
TEST_F(OverviewRuns, CancelledRunAsksBeforeTheNextAndRunsAreWrittenBack) {
    const TDateTime marker = 45000.5;
    for (const Answer answer : {Answer::WaitForCountdown, Answer::No}) {
        const bool goesOn = answer == Answer::WaitForCountdown;
        SCOPED_TRACE(goesOn ? "countdown" : "No");
        backend.Decisions.clear();
        backend.DecisionAnswers = {{answer, false}};
        w->Runs.clear();
        store(QStringLiteral("A"));
        store(QStringLiteral("B"));
        QFile::remove(side(QStringLiteral("B"), "right") + QStringLiteral("/a.txt"));
        check({QStringLiteral("A"), QStringLiteral("B")});
        w->cbRunNowUnattended->setChecked(true);
        auto* tray = new FakeTray;
        w->Tray.reset(tray);
        w->Statuses.clear();
        bool lockedDuringRun = false;
        w->Fake = [&](tProfile& P) -> std::optional<bool> {
            // Nothing may start another run while this one handles events.
            lockedDuringRun = !w->isEnabled() && !w->btRunNow->isEnabled() && !w->btSave->isEnabled() &&
                              !w->mnAreas->menuAction()->isEnabled();
            if (P.ProfileName != QStringLiteral("A")) return std::nullopt;
            P.UserCancelled = true;
            return false;
        };
        w->After = [&](tProfile& P) { P.LastStart = marker; };
        w->btRunMultipleNow->click();

        EXPECT_EQ(w->Runs, goesOn ? QStringList({"A", "B"}) : QStringList({"A"}));
        EXPECT_EQ(w->RunsUnattended.first(), true);
        ASSERT_EQ(backend.Decisions.size(), 1u);
        const auto& asked = backend.Decisions.front();
        EXPECT_TRUE(asked.Question.startsWith(
            QStringLiteral("Möchten Sie das nächste ausgewählte Profil starten (B)")))
            << asked.Question.toStdString();
        EXPECT_TRUE(asked.YesIsDefault);
        EXPECT_EQ(asked.Countdown, 30);
        // B ran through the engine, and the object the run left is what is
        // stored now.
        EXPECT_EQ(QFile::exists(side(QStringLiteral("B"), "right") + QStringLiteral("/a.txt")), goesOn);
        tSyncProfileBase stored(QByteArrayLiteral("B"));
        ASSERT_TRUE(stored.LoadFromStorage());
        EXPECT_EQ(stored.LastStart == marker, goesOn);
        EXPECT_TRUE(lockedDuringRun);
        EXPECT_TRUE(w->isEnabled());
        EXPECT_TRUE(w->btRunNow->isEnabled());
        EXPECT_TRUE(w->mnAreas->menuAction()->isEnabled());
        QStringList statuses{"Profil wird ausgeführt: A|1|3"};
        if (goesOn) statuses << QStringLiteral("Profil wird ausgeführt: B|1|3");
        statuses << QStringLiteral("Tallowmere|0|10");
        EXPECT_EQ(w->Statuses, statuses);
        EXPECT_EQ(tray->Hides, 1);
    }
}

// A run that fails is recorded as the profile's report; its box is left
// out only when "Keine Fehler anzeigen" and "&Unbeaufsichtigt" are both on.
TEST_F(OverviewRuns, FailedRunIsReportedUnlessSkippedUnattended) {
    store(QStringLiteral("C"));
    w->Fake = [](tProfile&) -> std::optional<bool> { throw Exception(QStringLiteral("Kaputt")); };
    struct Case {
        bool Unattended, SkipFatal, Box;
    };
    for (const Case c : {Case{false, false, true}, Case{false, true, true}, Case{true, false, true},
                         Case{true, true, false}}) {
        SCOPED_TRACE(testing::Message() << "unattended " << c.Unattended << ", skip " << c.SkipFatal);
        boxes.clear();
        Krutils::WriteSetting("rep_C", "", "Reports");
        check({QStringLiteral("C")});
        w->cbRunNowUnattended->setChecked(c.Unattended);
        w->cbSkipFatal->setChecked(c.SkipFatal);
        w->btRunMultipleNow->click();
        EXPECT_EQ(setting("rep_C", "Reports"), QByteArrayLiteral("Kaputt"));
        EXPECT_EQ(boxes.size(), c.Box ? 1 : 0);
        if (!boxes.isEmpty()) {
            EXPECT_TRUE(boxes.first().contains(QStringLiteral("Kaputt")));
        }
    }
}

TEST_F(OverviewRuns, AllAndNoneCheckEveryProfile) {
    for (const char* n : {"Backup One", "Backup Two", "Solo"})
        store(QString::fromLatin1(n));
    check({});
    auto checkedNames = [this] {
        QStringList names;
        for (QTreeWidgetItem* item : KrElTreeUtils::AllItems(*w->clbMultiple))
            if (item->checkState(0) == Qt::Checked && item->childCount() == 0)
                names << QString::fromUtf8(w->ItemProfileName(item));
        names.sort();
        return names;
    };
    w->btNowAll->click();
    EXPECT_EQ(checkedNames(), (QStringList{"Backup One", "Backup Two", "Solo"}));
    if (!windowstest::ScreenshotFolder().isEmpty()) {
        w->SwitchMainPage(w->tsMultiple);
        windowstest::Screenshot(*w, QStringLiteral("OverviewPage"));
    }
    w->btNowNone->click();
    EXPECT_TRUE(checkedNames().isEmpty());
}

// ---- The scheduler ----

// A timed exact mirror that may delete: starting the scheduler by hand asks
// first (No by default); an automatic start does not ask.
TEST_F(OverviewRuns, RiskyProfilesQuestionKeepsTheSchedulerStopped) {
    store(QStringLiteral("Mirror"), [](tSyncProfileBase& p) {
        p.Scheduled = true;
        p.NextRun = SyncProfileBaseClass::CurrentTime() + 1;
        p.ExactMirror = true;
        p.MayDeleteFiles = true;
        p.MoveDeletedFiles = false;
    });
    w->RefreshLists(QByteArray(), true, false, SyncProfileBaseClass::CurrentTime(), false);
    ASSERT_TRUE(w->RiskyExactMirrorListed);

    backend.DecisionAnswers = {{Answer::No, false}};
    w->btScheduler->click();
    ASSERT_EQ(backend.Decisions.size(), 1u);
    EXPECT_TRUE(backend.Decisions.front().Question.startsWith(QStringLiteral(
        "Einige Ihrer Profile könnten gefährlich sein, denn sie benutzten die exakte Spiegelung")));
    EXPECT_FALSE(backend.Decisions.front().YesIsDefault);
    EXPECT_FALSE(w->Scheduler->SchedulerActive);

    backend.DecisionAnswers = {{Answer::Yes, false}};
    w->btScheduler->click();
    EXPECT_TRUE(w->Scheduler->SchedulerActive);
    // The same button stops it, without a question.
    w->btScheduler->click();
    EXPECT_FALSE(w->Scheduler->SchedulerActive);
    EXPECT_EQ(backend.Decisions.size(), 2u);

    w->AutoRun = true;
    w->btScheduler->click();
    EXPECT_TRUE(w->Scheduler->SchedulerActive);
    EXPECT_EQ(backend.Decisions.size(), 2u);
    w->Scheduler->StopScheduler(QByteArray());
}

// "Profil und Timer anhalten" while the scheduler runs a profile here: the
// balloon names it, the run stops at once, the scheduler only after it.
TEST_F(OverviewRuns, StopProfileAndTimerStopsTheRunThenTheScheduler) {
    store(QStringLiteral("Docs"));
    auto* tray = new FakeTray;
    w->Tray.reset(tray);
    TdmScheduler& s = *w->Scheduler;
    s.StartScheduler();
    ServicePipeRecords::TSchedProfileRecord row;
    row.Name = "Docs";
    row.NextRun = SyncProfileBaseClass::CurrentTime() - 1.0 / 86400;
    s.Rows = {row};
    bool activeAtStop = false, requested = false, runCancelled = false, ran = false;
    s.RunFunction = [&](tProfile& P, bool U, bool Sch, bool O) {
        ran = true;
        // The user's click arrives while the run handles the window's events.
        QTimer::singleShot(0, w.get(), [&] {
            w->acStopProfileAndTimer->trigger();
            activeAtStop = s.SchedulerActive;
            requested = s.StopRequested;
        });
        const bool ok = RunSeam::Execute(P, U, Sch, O);
        runCancelled = P.UserCancelled;
        return ok;
    };
    s.AskStopTimer = [] {
        ADD_FAILURE() << "asked whether to stop the timer";
        return false;
    };
    s.Timer1Timer();

    ASSERT_TRUE(ran);
    ASSERT_EQ(tray->Balloons.size(), 1);
    EXPECT_EQ(tray->Balloons.first().Text, QStringLiteral("Profil wird gestoppt.\r\nDocs"));
    EXPECT_EQ(tray->Balloons.first().Title, w->windowTitle());
    EXPECT_EQ(tray->Balloons.first().Seconds, 5);
    EXPECT_TRUE(activeAtStop);
    EXPECT_TRUE(requested);
    EXPECT_TRUE(runCancelled);
    EXPECT_FALSE(QFile::exists(side(QStringLiteral("Docs"), "right") + QStringLiteral("/a.txt")));
    EXPECT_FALSE(s.SchedulerActive);
    EXPECT_FALSE(s.StopRequested);
    EXPECT_FALSE(w->acStopProfileAndTimer->isEnabled());
    EXPECT_FALSE(w->acStopForToday->isEnabled());
}

// Without a running profile the stop commands act on the scheduler at once
// and show no balloon.
TEST_F(OverviewRuns, StopCommandsWithoutARunningProfile) {
    auto* tray = new FakeTray;
    w->Tray.reset(tray);
    TdmScheduler& s = *w->Scheduler;
    s.StartScheduler();
    w->acStopProfileAndTimer->trigger();
    EXPECT_FALSE(s.SchedulerActive);
    EXPECT_FALSE(s.StopRequested);

    s.StartScheduler();
    const TDateTime now = SyncProfileBaseClass::CurrentTime();
    w->acStopForToday->setEnabled(true);
    w->acStopForToday->trigger();
    EXPECT_TRUE(s.SchedulerActive);
    EXPECT_DOUBLE_EQ(s.StopForTodayDay, std::trunc(now + 1));
    EXPECT_EQ(s.StopForTodayRequest, 0);
    EXPECT_TRUE(tray->Balloons.isEmpty());
    s.StopScheduler(QByteArray());

    // "Timer starten" of the menu goes to the scheduler page and starts it.
    w->SchedImmediate->trigger();
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsScheduler);
    EXPECT_TRUE(s.SchedulerActive);
    s.StopScheduler(QByteArray());
}

// The cancel link in column 4 of a running row stops that row's profile;
// other cells and empty links do nothing.
TEST_F(OverviewRuns, GridCancelLinkStopsThatRow) {
    struct Host : WorkerProcesses::TWorkerHost {
        QList<QByteArray> Stops;
        bool MultiComServesOrListens() override { return true; }
        void SendStop(const QByteArray& Name) override { Stops << Name; }
    } host;
    TdmScheduler& s = *w->Scheduler;
    s.Workers = std::make_unique<WorkerProcesses::TWorkerProcesses>(host, s);
    ServicePipeRecords::TSchedProfileRecord a;
    a.Name = "A";
    s.Rows = {a};
    w->ProfileGrid->SetRowCount(2);
    // The view shows the profile rows only (grid row 1 is its row 0).
    QAbstractItemModel* model = w->grdProfiles->model();
    ASSERT_EQ(model->rowCount(), 1);
    const auto click = [&](int Col) { emit w->grdProfiles->clicked(model->index(0, Col)); };
    click(4);
    EXPECT_TRUE(host.Stops.isEmpty());
    w->ProfileGrid->SetCell(4, 1, "[b]Abbruch");
    click(3);
    w->grdProfilesSelectCell(4, 0);
    EXPECT_TRUE(host.Stops.isEmpty());
    click(4);
    EXPECT_EQ(host.Stops, QList<QByteArray>{"A"});
    // The scheduler's own host again before this one goes.
    s.Workers = std::make_unique<WorkerProcesses::TWorkerProcesses>(*s.WorkerHost, s);
}

} // namespace
