// The scheduler with a fake clock, an INI store and a run function put in
// place of the engine's.
#include "app/ProfileGrid.h"
#include "app/SyncCommunication.h"
#include "app/SyncMultiCom.h"
#include "app/TmxProfile.h"
#include "app/TmxScheduler.h"
#include "base/Exceptions.h"
#include "base/KrIniFiles.h"
#include "base/KrutilsDates.h"
#include "kit/Progress.h"
#include "profile/SyncProfileBaseClassTime.h"
#include "tests/app/AppFixture.h"
#include "tests/app/EventLoop.h"

#include <QDate>
#include <QFile>

#include <cmath>
#include <csignal>
#include <cstdlib>

namespace {

using namespace ServicePipeRecords;

// A TDateTime counts in days, so times of day and waits are fractions of 1.
constexpr double Second = 1.0 / 86400.0;
constexpr double Hour = 1.0 / 24.0;

// 2026-12-14 (a Monday), 10:00.
TDateTime monday10() {
    // Day 0 is 1899-12-30. The date gives 46370 whole days and ten hours add 10/24, so the result
    // is about 46370.4167.
    return QDate(1899, 12, 30).daysTo(QDate(2026, 12, 14)) + 10 * Hour;
}

// Keeps the reported activity steps for the tests to look at. The override does not call the base
// class.
class Form : public TFSyncMainCommon {
public:
    bool ReportActivityStep(const QByteArray& Text) override {
        Steps << Text;
        return true;
    }
    QList<QByteArray> Steps;
};

// Makes a table row with only a time and a name, for tests that fill Rows directly and need no
// stored profile.
TSchedProfileRecord row(TDateTime Next, const QByteArray& Name) {
    TSchedProfileRecord r;
    r.NextRun = Next;
    r.Name = Name;
    return r;
}

struct State {
    std::uint8_t code;
    QByteArray name, text;
};

// The real scheduler with two hooks: it notes each state it announces before passing it on to the
// base class, and it can fail on purpose while a profile is being made.
class Scheduler : public TTmxScheduler {
public:
    void NotifySchedulerState(bool Local, std::uint8_t S, const QByteArray& Name,
                              const QByteArray& Text) override {
        States.push_back({S, Name, Text});
        TTmxScheduler::NotifySchedulerState(Local, S, Name, Text);
    }
    std::unique_ptr<tProfile> CreateNewProfile() override {
        // Made is raised before the comparison, so ThrowOnMaking counts from 1 and its default of
        // 0 never matches.
        if (++Made == ThrowOnMaking) throw ERangeError(QStringLiteral("E"));
        return TTmxScheduler::CreateNewProfile();
    }
    std::vector<State> States;
    int Made = 0;
    int ThrowOnMaking = 0;
    // Searches the whole history, so it tells that a state was announced at some time, not that it
    // is the latest one.
    bool saw(std::uint8_t S, const QByteArray& Text) const {
        for (const State& s : States)
            if (s.code == S && s.text == Text) return true;
        return false;
    }
};

// Joins form, grid and scheduler without a running timer loop: the tests call the timer methods
// themselves and move the time by assigning to now.
class SchedulerTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        apptest::ensureApp();
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(path("s.ini"));
        TmxMainFormCommon::SettingsInIni = true;
        now = monday10();
        // The clock reads the member at each call, so a new value of now takes effect at once,
        // even in the middle of a pass.
        SyncProfileBaseClass::SetClock([this] { return now; });
        form.ServiceProgram = true;
        form.OnlyScheduledProfiles = true;
        // Form and scheduler point at each other and share one grid, so a list refreshed through
        // the form shows up in the scheduler's Rows.
        form.Scheduler = &sched;
        form.ProfileGrid = &grid;
        sched.MainForm = &form;
        sched.Grid = &grid;
        // Stands in for the engine. The name is noted before the during hook is called, so a run
        // that re-enters the scheduler is already listed in ran.
        sched.RunFunction = [this](tProfile& P, bool, bool, bool) {
            ran << P.ProfileName.toUtf8();
            if (during) during(P);
            return true;
        };
        sched.AskStopTimer = [] { return false; };
    }
    void TearDown() override {
        // The timers stop first, so that no late tick meets a half cleared fixture.
        sched.Timer1.stop();
        sched.Timer2.stop();
        // The clock function holds a pointer to this fixture and must not outlive it.
        SyncProfileBaseClass::SetClock(nullptr);
        SyncCommunication::FreeRecord();
        // The log setting is undone while SettingsInIni is still true, as it was when openTimerLog
        // wrote it. Only then are the logs reopened.
        Krutils::WriteSetting("TimerLogFile", "", "Main");
        SyncProfileBaseClass::OpenGlobalLogs();
        TmxMainFormCommon::SettingsInIni = false;
        AppFixture::TearDown();
    }

    // Saves a scheduled profile whose start and next run are the same time. Storing the same name
    // again replaces the times. A failed ASSERT leaves only this helper, not the test that called
    // it.
    void store(const QByteArray& Name, TDateTime Next, bool Repeat = false, int RepeatHours = 0,
               int RepeatDays = 0) {
        tSyncProfileBase p(Name);
        p.LeftPath = path("l");
        p.RightPath = path("r");
        p.Scheduled = true;
        p.RepeatSchedule = Repeat;
        p.RepeatHours = RepeatHours;
        p.RepeatDays = RepeatDays;
        p.ScheduleStart = Next;
        p.NextRun = Next;
        ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
    }

    // Loads into a new object, so the tests see what was really saved and not what the scheduler
    // holds in memory.
    std::unique_ptr<tSyncProfileBase> stored(const QByteArray& Name) {
        auto p = std::make_unique<tSyncProfileBase>(Name);
        EXPECT_TRUE(p->LoadFromStorage());
        return p;
    }

    void refresh() { form.RefreshProfileList(QByteArray(), true, false, now, false); }

    // A log that cannot be opened reads as empty, so the checks on its text fail instead of the
    // helper.
    QByteArray timerLog() {
        QFile f(path("timer.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The setting has to be written before the logs are reopened, or the entries would not go to
    // this file.
    void openTimerLog() {
        Krutils::WriteSetting("TimerLogFile", path("timer.log").toUtf8(), "Main");
        SyncProfileBaseClass::OpenGlobalLogs();
    }

    TDateTime now = 0;
    Form form;
    TProfileGrid grid;
    Scheduler sched;
    QList<QByteArray> ran;
    // Called in the middle of each run if it is set; tests use it to let time pass or to call the
    // scheduler again.
    std::function<void(tProfile&)> during;
};

TEST_F(SchedulerTest, DueProfilesRunInOnePassUpperRowFirstThenTheTimerStops) {
    openTimerLog();
    const TDateTime due = now - 5 * Second;
    // Stored in the reverse of the expected order: with equal times it is the place in the table
    // that decides, not the order of saving.
    store("Docs", due);
    store("Bilder", due);
    store("Archiv", due);
    refresh();
    ASSERT_EQ(sched.Rows.size(), 3);
    sched.StartScheduler();
    // A single call has to run all three profiles, since nothing else drives the scheduler here.
    sched.Timer1Timer();

    EXPECT_EQ(ran, (QList<QByteArray>{"Archiv", "Bilder", "Docs"}));
    // None repeats: none will run again, and with nothing left the
    // scheduler stops.
    for (const QByteArray& n : {QByteArray("Archiv"), QByteArray("Bilder"), QByteArray("Docs")}) {
        EXPECT_FALSE(stored(n)->Scheduled) << n.constData();
    }
    EXPECT_EQ(form.Steps.count("   --> this profile won't run again."), 3);
    EXPECT_TRUE(sched.saw(StateStopping, "Keine Profile mit Termin mehr - Timer ist inaktiv."));
    EXPECT_FALSE(sched.SchedulerActive);
    EXPECT_FALSE(sched.Timer1.isActive());
    // Only the heading is left. Grid row 0 is the heading, so entry n of Rows is shown in grid row
    // n + 1.
    EXPECT_EQ(grid.RowCount(), 1);

    const QByteArray log = timerLog();
    // The completion is searched from the start entry onwards, which proves the order of the two
    // and not just that both exist.
    const qsizetype running = log.indexOf(" Running Docs");
    ASSERT_GE(running, 0) << log.constData();
    EXPECT_GT(log.indexOf(" CompletedDocs", running), running) << log.constData();
    EXPECT_LT(log.indexOf(" Running Archiv"), log.indexOf(" Running Bilder"));
}

TEST_F(SchedulerTest, RepeatingProfileGetsItsNextRunAndTheNextStartText) {
    store("Docs", now - 5 * Second, true, 1);
    store("Later", now + 3 * Hour, true, 24);
    refresh();
    sched.StartScheduler();
    sched.Timer1Timer();
    ASSERT_EQ(ran, QList<QByteArray>{"Docs"});
    const auto p = stored("Docs");
    EXPECT_TRUE(p->Scheduled);
    // Due at 09:59:55 and repeated hourly, the next run is expected at 10:59:55. The minute of
    // tolerance also accepts a time counted from the run itself.
    EXPECT_NEAR(p->NextRun, now + 1 * Hour - 5 * Second, 60 * Second);
    // Table and storage must agree, or the profile would start at another time once the list is
    // read again.
    EXPECT_NEAR(sched.Rows[sched.FindRow("Docs")].NextRun, p->NextRun, Second);
    EXPECT_TRUE(sched.SchedulerActive);
    EXPECT_TRUE(sched.Timer1.isActive());

    // The next row is chosen at once and the next start told.
    sched.Timer1Timer();
    const TDateTime next = sched.Rows[sched.FindRow("Docs")].NextRun;
    EXPECT_TRUE(sched.saw(StateRunning, "Timer läuft.\r\nNächster Profilstart: " +
                                            SyncProfileBaseClass::shortDateText(next).toUtf8() + " um " +
                                            SyncProfileBaseClass::longTimeText(next).toUtf8()));
    EXPECT_EQ(ran.size(), 1);
    // FindRow counts from 0 and ChosenRow from 1, hence the added one.
    EXPECT_EQ(sched.ChosenRow, sched.FindRow("Docs") + 1);
}

// "Every minute" in the simplified form runs once a minute, on the second
// it first ran; a run longer than the minute is followed by the next 15 s
// after its end. Whenever a row is chosen, the status line names the next
// start the table shows.
TEST_F(SchedulerTest, EveryMinuteRunsOnceAMinuteAndTheStatusLineShowsTheTablesTime) {
    // The first start is at 10:00:02, so the seconds show whether later runs keep to it.
    const TDateTime first = now + 2 * Second;
    {
        // Built by hand because the store helper sets neither the simplified form nor a repeat in
        // minutes.
        tSyncProfileBase p("Minute");
        p.LeftPath = path("l");
        p.RightPath = path("r");
        p.Scheduled = true;
        p.RepeatSchedule = true;
        p.SimplifiedScheduling = true;
        p.RepeatMinutes = 1;
        p.ScheduleStart = first;
        p.NextRun = first;
        ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
    }
    refresh();
    // The clock goes by whole seconds from the start, not by adding up.
    const TDateTime base = now;
    int seconds = 0;
    std::vector<TDateTime> starts;
    int runSeconds = 3;
    // A run takes time: the clock jumps by runSeconds while the pass is still going on, so the
    // scheduler sees a later time after the run than before it.
    during = [&](tProfile&) {
        starts.push_back(now);
        seconds += runSeconds;
        now = base + seconds * Second;
    };
    int disagreements = 0;
    // One pass, then one second more on the clock. The table's time for the chosen row is the
    // measure for the other places that show it.
    const auto tick = [&] {
        sched.Timer1Timer();
        ASSERT_TRUE(sched.RowChosen);
        const TDateTime next = sched.Rows[sched.ChosenRow - 1].NextRun;
        const QString time = SyncProfileBaseClass::longTimeText(next);
        const QString status = QStringLiteral("Timer läuft. Nächster Profilstart: ") +
                               SyncProfileBaseClass::shortDateText(next) + QStringLiteral(" um ") + time;
        // Three places are compared with the row: EarliestRun, the status line and the time at the
        // end of the grid cell. Differences are counted and checked once at the end, so that one
        // fault does not report hundreds of times.
        if (sched.EarliestRun != next || sched.StatusLabel != status ||
            !grid.Cell(0, sched.ChosenRow).endsWith('\x01' + time.toUtf8()))
            ++disagreements;
        now = base + ++seconds * Second;
    };
    sched.StartScheduler();
    // Five minutes from 10:00:00 hold the starts at 10:00:02, 10:01:02 and so on to 10:04:02. The
    // sixth, at 10:05:02, is still to come.
    while (seconds < 5 * 60)
        tick();
    ASSERT_EQ(starts.size(), 5u);
    // Each start is measured from the first one and not from its neighbour, so a small delay that
    // adds up from run to run would be found.
    for (size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i], first + double(i) * 60 * Second, 1.5 * Second) << i;
    EXPECT_NEAR(stored("Minute")->NextRun, first + 5 * 60 * Second, 1.5 * Second);

    runSeconds = 90;
    // The number of passes is limited, so the loop ends even if the seventh start never comes.
    for (int i = 0; i < 4 * 60 && starts.size() < 7; ++i)
        tick();
    ASSERT_EQ(starts.size(), 7u);
    // The sixth run starts at 10:05:02 and ends at 10:06:32, past its next minute at 10:06:02. The
    // seventh follows 15 seconds after the end, at 10:06:47, which is 105 seconds after the sixth
    // start.
    EXPECT_NEAR(starts[6], starts[5] + (90 + 15) * Second, 1.5 * Second);
    EXPECT_EQ(disagreements, 0);
}

TEST_F(SchedulerTest, TiesGoToTheUpperRow) {
    // B stands above A with the same time, so a choice by name would give row 2 and fail.
    sched.Rows = {row(now + Hour, "B"), row(now + Hour, "A"), row(now + 2 * Hour, "C")};
    sched.StartScheduler();
    sched.Timer1Timer();
    EXPECT_EQ(sched.ChosenRow, 1);
    EXPECT_TRUE(ran.isEmpty());
}

// "Bad" comes before "Docs" in the table, so its load is the first to make a profile. This holds
// only while Made is still 0 when the pass begins.
TEST_F(SchedulerTest, ALoadThatThrowsIsAnErrorStateAndTheSchedulerGoesOn) {
    store("Bad", now - 5 * Second);
    store("Docs", now - 5 * Second);
    refresh();
    // The first profile made is the one "Bad" is loaded into.
    sched.ThrowOnMaking = 1;
    sched.StartScheduler();
    sched.Timer1Timer();
    EXPECT_TRUE(sched.saw(StateError, "E at 00000000 of type ERangeError."));
    // The failure must not end the pass: the profile below it runs in the same call.
    EXPECT_EQ(ran, QList<QByteArray>{"Docs"});
    EXPECT_TRUE(sched.SchedulerActive);
    // Tried again a minute later, not again and again in the same pass.
    EXPECT_NEAR(sched.Rows[sched.FindRow("Bad")].NextRun, now + 60 * Second, Second);
    EXPECT_NE(apptest::errorLog().indexOf("Exception E at 00000000 of type ERangeError"), -1);
}

TEST_F(SchedulerTest, StopForTodayMovesTheDaysRunsToTheNextDay) {
    // The three runs are due today at 11:00, today at 15:00 and tomorrow at 11:00, each repeated
    // daily.
    store("Elf", now + Hour, true, 0, 1);
    store("Fuenfzehn", now + 5 * Hour, true, 0, 1);
    store("Morgen", now + 25 * Hour, true, 0, 1);
    refresh();
    sched.StartScheduler();
    sched.StopForToday(now);
    // Cutting off the fraction gives today's midnight, and one more day the next: 46370.4167
    // becomes 46371.
    const double tomorrow = std::trunc(now) + 1;
    EXPECT_EQ(sched.StopForTodayDay, tomorrow);
    EXPECT_NEAR(sched.Rows[sched.FindRow("Elf")].NextRun, tomorrow + 11 * Hour, Second);
    EXPECT_NEAR(sched.Rows[sched.FindRow("Fuenfzehn")].NextRun, tomorrow + 15 * Hour, Second);
    // This run was already due tomorrow at 11:00 and must not be moved by another day.
    EXPECT_NEAR(sched.Rows[sched.FindRow("Morgen")].NextRun, tomorrow + 11 * Hour, Second);
    EXPECT_NEAR(sched.EarliestRun, tomorrow + 11 * Hour, Second);
    EXPECT_TRUE(sched.SchedulerActive);
}

TEST_F(SchedulerTest, StartingTurnsNetworkWaitsIntoNowPlus15Seconds) {
    // The marker is a special value in NextRun that means waiting for the network, not a time to
    // compare with the clock.
    sched.Rows = {row(NetworkWaitMarker, "Netz"), row(now + Hour, "Docs")};
    // Rows filled by hand do not pass through a refresh, so the grid gets its size here: the
    // heading and two rows.
    grid.SetRowCount(3);
    sched.StartScheduler();
    EXPECT_NEAR(sched.Rows[0].NextRun, now + 15 * Second, 1e-9);
    EXPECT_NEAR(sched.Rows[1].NextRun, now + Hour, 1e-9);
    // The \x01 stands between date and time in a cell, so finding it shows that a time is
    // displayed.
    EXPECT_TRUE(grid.Cell(0, 1).contains('\x01'));
}

// A command is a number put into MsgType of the shared record. While the scheduler is stopped
// Timer2 looks for it, and while it is active Timer1 does so in its pass.
TEST_F(SchedulerTest, Timer2CarriesOutServiceCommandsWhileStopped) {
    SyncCommunication::CreateRecord();
    TSyncCommunicationRecord& rec = *SyncCommunication::Record();
    sched.ServiceHosted = true;
    store("Docs", now + Hour, true, 1);
    sched.StopScheduler(QByteArray());
    ASSERT_TRUE(sched.Timer2.isActive());
    EXPECT_LE(sched.Timer2.interval(), 2500);

    // 10: the table is read again and polling goes on.
    rec.MsgType = CmdRefresh;
    sched.Timer2Timer();
    // The command is taken out of the record, or the next tick would carry it out again.
    EXPECT_EQ(rec.MsgType, 0);
    // The list was never refreshed in this test, so the row can only come from the command.
    EXPECT_EQ(sched.Rows.size(), 1);
    EXPECT_TRUE(sched.Timer2.isActive());
    EXPECT_FALSE(sched.SchedulerActive);

    // 3: started.
    rec.MsgType = CmdStart;
    sched.Timer2Timer();
    EXPECT_TRUE(sched.SchedulerActive);
    EXPECT_EQ(rec.SchedulerOn, 1);
    // Polling ends once the scheduler is active, as its own passes now look at the record.
    EXPECT_FALSE(sched.Timer2.isActive());

    // 2 in a pass: stopped; 2 while stopped: state 4.
    rec.MsgType = CmdStop;
    sched.Timer1Timer();
    EXPECT_FALSE(sched.SchedulerActive);
    EXPECT_EQ(rec.SchedulerOn, 0);
    EXPECT_TRUE(sched.Timer2.isActive());
    rec.MsgType = CmdStop;
    // Emptied so that the last state can only come from the second stop command.
    sched.States.clear();
    sched.Timer2Timer();
    ASSERT_FALSE(sched.States.empty());
    EXPECT_EQ(sched.States.back().code, StateStoppedByCommand);
    EXPECT_EQ(rec.MsgType, 0);
}

TEST_F(SchedulerTest, ARequestedProfileIsWorkedOutAfresh) {
    SyncCommunication::CreateRecord();
    TSyncCommunicationRecord& rec = *SyncCommunication::Record();
    sched.ServiceHosted = true;
    store("Docs", now + Hour, true, 1);
    refresh();
    // Three different times are in play: 17:00 in the row, 11:00 saved first and 12:00 saved last.
    // Only a fresh look at the storage gives 12:00.
    sched.Rows[0].NextRun = now + 7 * Hour;
    // Saved meanwhile with another time.
    store("Docs", now + 2 * Hour, true, 1);
    rec.RequestedProfile = "Docs";
    sched.ClearServiceRequestedRun();
    // Zero marks the row as having no time yet; UpdateProfileList then works it out from the
    // stored profile.
    EXPECT_EQ(sched.Rows[0].NextRun, 0);
    EXPECT_TRUE(rec.RequestedProfile.isEmpty());
    sched.UpdateProfileList(now);
    EXPECT_NEAR(sched.Rows[0].NextRun, now + 2 * Hour, Second);
}

TEST_F(SchedulerTest, TheTableGoesToTheTimerLogInFixedColumns) {
    openTimerLog();
    grid.SetRowCount(2);
    // The literal is split because a \x escape takes in every hex digit that follows it: joined,
    // the \x01 and the 11 of the time would be read as one character code.
    grid.SetCell(0, 1,
                 "14.12.26\x01"
                 "11:00:00");
    grid.SetCell(1, 1, "Docs");
    grid.SetCell(2, 1, "L: /l\x01R: /r");
    grid.SetCell(3, 1, "Status");
    sched.LogProfileList();
    const QByteArray log = timerLog();
    const QByteArray dashes(40, '-');
    ASSERT_TRUE(log.startsWith("\r\n" + dashes + "\r\nScheduled Profiles At ")) << log.constData();
    // Split at the line breaks, entry 0 is the empty first line, 1 the dashes, 2 the heading with
    // the time and 3 the first row of the table.
    const QList<QByteArray> lines = log.split('\n');
    ASSERT_GE(lines.size(), 4);
    QByteArray row = lines[3];
    row.chop(1); // CR
    // The columns are padded to 22, 30, 60 and 50 characters, with two spaces around the paths.
    // The \x01 inside a cell is written as a space.
    EXPECT_EQ(row, QByteArray("14.12.26 11:00:00").leftJustified(22) + QByteArray("Docs").leftJustified(30) +
                       "  " + QByteArray("L: /l R: /r").leftJustified(60) + "  " +
                       QByteArray("Status").leftJustified(50));
    // The log ends every entry with a line end of its own.
    EXPECT_TRUE(log.endsWith("\r\n" + dashes + "\r\n"));
}

TEST_F(SchedulerTest, RowsCarryNoUrlCredentials) {
    tSyncProfileBase p("Web");
    p.LeftPath = path("l");
    p.RightPath = QStringLiteral("ftp://anna:geheim\u00FFserver/pfad");
    p.Scheduled = true;
    p.NextRun = now + Hour;
    p.ScheduleStart = now + Hour;
    ASSERT_TRUE(p.SaveToStorage());
    refresh();
    ASSERT_EQ(sched.Rows.size(), 1);
    // The password is looked for in the three places a row's path goes to: the row itself, the
    // encoded table and the grid.
    EXPECT_FALSE(sched.Rows[0].RightPath.contains("geheim")) << sched.Rows[0].RightPath.constData();
    EXPECT_FALSE(EncodeTable(sched.Rows).contains("geheim"));
    EXPECT_FALSE(grid.Cell(2, 1).contains("geheim"));
}

} // namespace

namespace {

TEST_F(SchedulerTest, AWorkersStatusReachesItsRowAndTheServiceClients) {
    SyncCommunication::CreateRecord();
    sched.ServiceHosted = true;
    std::vector<TSyncCommunicationRecord> sent;
    // Takes the place of the real sending and keeps a copy of the whole record as it is at that
    // moment, because fields set for one message are cleared again afterwards.
    SyncCommunication::SetServiceSends({[&](std::uint8_t S, const QByteArray& T1, const QByteArray& T2) {
                                            TSyncCommunicationRecord r = *SyncCommunication::Record();
                                            r.StateCode = S;
                                            r.Text1 = T1;
                                            r.Text2 = T2;
                                            sent.push_back(r);
                                        },
                                        {}});
    // Docs is the second row on purpose: a status put into the wrong row would land on A.
    sched.Rows = {row(now + Hour, "A"), row(now + Hour, "Docs")};
    grid.SetRowCount(3);
    SyncMultiCom::TMultiComMessage m;
    m.MsgType = 5;
    m.ProfileName = "Docs";
    m.StatusText = "läuft";
    m.Running = true;
    sched.NotifyParallelProgress(m);
    EXPECT_TRUE(sched.Rows[1].Running);
    EXPECT_EQ(sched.Rows[1].Status, QByteArray("läuft"));
    EXPECT_EQ(sched.Rows[1].StatusTime, now);
    EXPECT_EQ(grid.Cell(4, 2), QByteArray("[b]Abbruch"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].StateCode, StateWorkerStatus);
    // The profile name is in the record only while the message is sent. The copy has it, but the
    // shared record is empty again two checks later.
    EXPECT_EQ(sent[0].StopProfileName, QByteArray("Docs"));
    EXPECT_EQ(sent[0].Text1, QByteArray("[b]Abbruch"));
    EXPECT_TRUE(SyncCommunication::Record()->StopProfileName.isEmpty());

    // Completed: the link and the running flag go.
    m.Running = false;
    m.Completed = true;
    m.StatusText = "fertig";
    // The same message is used again with the flags turned round, as a worker reports its end.
    sched.NotifyParallelProgress(m);
    EXPECT_FALSE(sched.Rows[1].Running);
    EXPECT_TRUE(grid.Cell(4, 2).isEmpty());
    EXPECT_TRUE(form.Steps.contains("ProfileCompleted: Docs"));
    // The function refers to the local list sent, so it has to be removed before the test returns.
    SyncCommunication::SetServiceSends({});
}

} // namespace

namespace {

TEST_F(SchedulerTest, WorkersTakeTheStartOrItIsPostponedWhenAllRun) {
    ::setenv("TMX_WORKER_STUB", "wait", 1);
    openTimerLog();
    // Allows one worker at a time. ConfigureWorkers reads it, so it must be set before that call.
    form.SeparateProcesses = 1;
    sched.ConfigureWorkers();
    ASSERT_TRUE(sched.UseSeparateProcesses);
    sched.Workers->Executable = QStringLiteral(TMX_WORKER_STUB);
    // Hourly, so that its row stays in the table after the start.
    store("Docs", now - 5 * Second, true, 1);
    refresh();
    // A worker of another profile runs: the one place is taken.
    sched.Workers->AddChildProcess("Other", -1, now, now);
    sched.StartScheduler();
    sched.Timer1Timer();
    EXPECT_EQ(sched.Workers->FindChild("Docs"), -1);
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_NE(timerLog().indexOf(" Postponing Docs, Running Processes=1"), -1) << timerLog().constData();
    // Put off by 30 seconds from now, so the row is not tried again in the same pass.
    EXPECT_NEAR(sched.Rows[sched.FindRow("Docs")].NextRun, now + 30 * Second, 1e-9);

    // A worker is free: it gets the profile, which is rescheduled first and
    // not saved again here (the worker saves it).
    sched.Workers->RemoveChildProcess(sched.Workers->FindChild("Other"), -1);
    // One second more than the delay, so that Docs is due again.
    now += 31 * Second;
    sched.Timer1Timer();
    const int child = sched.Workers->FindChild("Docs");
    // The index is used in the next line, so a missing child has to end the test here.
    ASSERT_GE(child, 0) << timerLog().constData();
    const std::int64_t pid = sched.Workers->Children()[size_t(child)].Pid;
    EXPECT_GT(pid, 0);
    // The run function of this process must stay unused, as the profile is now the worker's.
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_NE(timerLog().indexOf(" Starting process for  Docs"), -1);
    // No result has been saved on this side either.
    EXPECT_TRUE(setting("rep_Docs", "Reports").isEmpty());
    EXPECT_TRUE(sched.Rows[sched.FindRow("Docs")].Running);
    // Its status over the channel reaches the row and keeps the entry; its
    // completion frees the place.
    SyncMultiCom::TMultiComMessage m;
    m.MsgType = 5;
    m.ProfileName = "Docs";
    m.StatusText = "fertig";
    m.Completed = true;
    sched.NotifyParallelProgress(m);
    EXPECT_EQ(sched.Workers->FindChild("Docs"), -1);
    EXPECT_FALSE(sched.Rows[sched.FindRow("Docs")].Running);
    // The started program is real and was told to wait, so it is ended here. The check matters:
    // kill with 0 or a negative number would reach whole groups of processes.
    if (pid > 0) ::kill(pid_t(pid), SIGKILL);
    ::unsetenv("TMX_WORKER_STUB");
}

TEST_F(SchedulerTest, AProfileWaitsForItsPathsThenRunsWhenItsWaiterReportsReady) {
    // Built by hand because the store helper does not turn on CheckNetwork.
    tSyncProfileBase p("Net");
    p.LeftPath = path("l");
    p.RightPath = path("r");
    p.CheckNetwork = true;
    p.Scheduled = true;
    p.ScheduleStart = p.NextRun = now - 5 * Second;
    ASSERT_TRUE(p.SaveToStorage());
    refresh();
    sched.StartScheduler();
    sched.Timer1Timer();
    // Parked until its waiter has tested both sides.
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(sched.Rows[0].NextRun, NetworkWaitMarker);
    EXPECT_EQ(grid.Cell(0, 1), QByteArray("Warte auf Netzwerk"));
    EXPECT_EQ(sched.NetworkWaiters->Count(), 1);
    // Both sides are local and answer: the row is due five seconds after
    // the report, and then runs.
    ASSERT_TRUE(apptest::waitFor([&] { return sched.Rows[0].NextRun != NetworkWaitMarker; }, 5000));
    EXPECT_NEAR(sched.Rows[0].NextRun, now + 5 * Second, 1e-9);
    // With no row chosen, the next pass has to choose again and so notices the changed time.
    EXPECT_FALSE(sched.RowChosen);
    // Six seconds take the clock past the five the row was put off by.
    now += 6 * Second;
    sched.Timer1Timer();
    EXPECT_EQ(ran, QList<QByteArray>{"Net"});
    // Stopping the scheduler ends the waiters and says so.
    sched.StopScheduler(QByteArray());
    EXPECT_EQ(sched.NetworkWaiters->Count(), 0);
    // The text is looked for by hand because it is sent in the name field, while saw compares only
    // the text field.
    bool told = false;
    for (const State& st : sched.States)
        told = told || (st.code == StateStopping && st.name == CheckNetwork::TNetworkWaiters::StoppingText);
    EXPECT_TRUE(told);
}

TEST_F(SchedulerTest, ATimerEventDuringAPassReturnsAtOnce) {
    store("Docs", now - 5 * Second);
    refresh();
    // The tick comes while Docs is still running and its row may still look due. Without a guard
    // it would start Docs again, and each new run would bring the next tick.
    during = [this](tProfile&) { sched.Timer1Timer(); };
    sched.StartScheduler();
    sched.Timer1Timer();
    // One entry shows that the inner call started nothing and the outer pass ran the profile once.
    EXPECT_EQ(ran, QList<QByteArray>{"Docs"});
}

} // namespace
