// Worker processes and their watch, with real child processes (a stub that
// exits, waits, or ignores SIGTERM) and a clock the test moves.
#include "app/WorkerProcesses.h"
#include "EventLoop.h"
#include "SchedulerFakes.h"
#include "platform/Processes.h"

#include <QFile>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace WorkerProcesses;
using apptest::FakeClock;
using apptest::FakeRows;

namespace {

const QString Stub = QStringLiteral(TMX_WORKER_STUB);

class FakeHost : public TWorkerHost {
public:
    FakeClock* clock = nullptr; // null: the real clock and real pauses
    QList<QByteArray> log;
    std::int32_t maxThreads = 0;
    bool channel = false;
    QList<QByteArray> delegated;
    QList<bool> delegateAnswers; // taken in turn; false when used up
    QList<QByteArray> listenerTexts;
    QList<QByteArray> stops;
    QList<QByteArray> serviceStops;
    bool serviceRecord = false;
    int updates = 0;
    int queries = 0;
    QList<QByteArray> relayed, steps;

    TDateTime Now() override { return clock ? clock->now : TWorkerHost::Now(); }
    void Pause(int Ms) override {
        if (clock)
            clock->advance(Ms / 1000.0);
        else
            QThread::msleep(unsigned(Ms));
    }
    void TimerLog(const QByteArray& Line) override { log.append(Line); }
    std::int32_t MaxThreadsPerProcess() override { return maxThreads; }
    bool MultiComInUse() override { return channel; }
    bool MultiComServesOrListens() override { return channel; }
    void SendStatusToListeners(const QByteArray& Name, const QByteArray& Text) override {
        listenerTexts.append(Name + '|' + Text);
    }
    void SendStop(const QByteArray& Name) override { stops.append(Name); }
    void QueryWorkers() override { ++queries; }
    bool DelegateProfileToWorker(const QByteArray& Name, std::int32_t, bool& AlreadyRunning) override {
        AlreadyRunning = false;
        delegated.append(Name);
        return delegateAnswers.isEmpty() ? false : delegateAnswers.takeFirst();
    }
    bool ServiceRecordExists() override { return serviceRecord; }
    void SendStopToService(const QByteArray& Name) override { serviceStops.append(Name); }
    void UpdateProfileList(TDateTime) override { ++updates; }
    void RelayWorkerStatus(const QByteArray& Name, bool Running, const QByteArray& Text) override {
        relayed.append(Name + '|' + QByteArray::number(Running) + '|' + Text);
    }
    void ReportActivityStep(const QByteArray& Text) override { steps.append(Text); }

    bool logHas(const QByteArray& Part) const {
        for (const QByteArray& l : log)
            if (l.contains(Part)) return true;
        return false;
    }
};

QStringList cmdline(std::int64_t Pid) {
    QByteArray all;
    // Empty for a moment while the stub starts itself again (the address
    // sanitizer's runtime may do so).
    for (int i = 0; i < 200 && all.isEmpty(); ++i) {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(Pid));
        if (!f.open(QIODevice::ReadOnly)) return {};
        all = f.readAll();
        if (all.isEmpty()) QThread::msleep(10);
    }
    if (all.endsWith('\0')) all.chop(1);
    QStringList out;
    for (const QByteArray& a : all.split('\0'))
        out.append(QString::fromUtf8(a));
    return out;
}

// When the process started, in clock ticks since boot.
long long startTicks(std::int64_t Pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray s = f.readAll();
    // Fields after the command name (which may hold blanks) start at ") ".
    const QList<QByteArray> rest = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return rest.size() > 19 ? rest.at(19).toLongLong() : -1;
}

class WorkerProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TMX_WORKER_STUB", "wait", 1);
        host.clock = &clock;
        rows.add("Docs");
        rows.add("B");
        workers.Executable = Stub;
    }
    void TearDown() override {
        for (const TChildProcessEntry& e : workers.Children())
            if (e.Process) e.Process->kill();
        ::unsetenv("TMX_WORKER_STUB");
    }
    const TChildProcessEntry* child(const QByteArray& Name) {
        const int i = workers.FindChild(Name);
        return i < 0 ? nullptr : &workers.Children()[size_t(i)];
    }
    // Moves the clock and lets the watch look.
    void watchAfter(double Seconds) {
        clock.advance(Seconds);
        workers.WatchChildProcesses();
    }

    FakeClock clock;
    FakeHost host;
    FakeRows rows;
    TWorkerProcesses workers{host, rows};
};

TEST_F(WorkerProcessesTest, WorkerGetsItsArgumentsAsAListAndTheLogSaysSo) {
    // A quote in the name cannot open a second argument.
    const QByteArray name = "A\" /INI=/tmp/x";
    rows.add(name);
    workers.IniFile = QStringLiteral("/tmp/settings dir/tmx.ini");
    ASSERT_TRUE(workers.StartProfileProcess(name, rows.FindRow(name), "/l", "/r"));
    const TChildProcessEntry* e = child(name);
    ASSERT_NE(e, nullptr);
    ASSERT_GT(e->Pid, 0);
    EXPECT_TRUE(e->Process->hasPidfd());
    EXPECT_EQ(cmdline(e->Pid), (QStringList{Stub, QStringLiteral("/RUNX=A\" /INI=/tmp/x"), "/S", "/M", "/P",
                                            QStringLiteral("/INI=/tmp/settings dir/tmx.ini")}));
    EXPECT_EQ(rows.row(name).status, QByteArray("läuft"));
    EXPECT_TRUE(rows.row(name).running);
    EXPECT_TRUE(host.logHas("Starting " + Stub.toUtf8() + " /RUNX=\"A\" /INI=/tmp/x\" /S /M /P /INI=\"/tmp/settings "
                            "dir/tmx.ini\" took "));
    EXPECT_TRUE(host.logHas(" Process=" + QByteArray::number(e->Pid) + " LastError=0"));
}

TEST_F(WorkerProcessesTest, StartsLieHalfASecondApart) {
    // The real clock: the processes' own start times show the spacing.
    host.clock = nullptr;
    ASSERT_TRUE(workers.StartProfileProcess("Docs", 0, "/l", "/r"));
    ASSERT_TRUE(workers.StartProfileProcess("B", 1, "/l", "/r"));
    const long long a = startTicks(child("Docs")->Pid), b = startTicks(child("B")->Pid);
    ASSERT_GT(a, 0);
    // One tick of tolerance for where within a tick each start fell.
    EXPECT_GE(double(b - a + 1) / double(::sysconf(_SC_CLK_TCK)), 0.5);
}

TEST_F(WorkerProcessesTest, DueProfilesStartUntilTheLimitThenWait) {
    workers.MaxProcesses = 1;
    EXPECT_EQ(workers.StartDueProfile("Docs", 0, "/l", "/r"), TWorkerProcesses::TDueResult::Started);
    EXPECT_TRUE(host.logHas("Starting process for  Docs"));
    EXPECT_EQ(workers.StartDueProfile("B", 1, "/l", "/r"), TWorkerProcesses::TDueResult::Postponed);
    EXPECT_TRUE(host.logHas(" Postponing B, Running Processes=1"));
    // Due again while its worker lives: not started twice.
    workers.MaxProcesses = 2;
    EXPECT_EQ(workers.StartDueProfile("Docs", 0, "/l", "/r"), TWorkerProcesses::TDueResult::NotStarted);
    EXPECT_TRUE(host.logHas(" Not Starting Docs because its process is still running."));
    EXPECT_EQ(workers.Children().size(), 1u);
}

TEST_F(WorkerProcessesTest, AFailedStartShowsFehlAtOnce) {
    workers.Executable = QStringLiteral("/nonexistent/BrindlewickService");
    EXPECT_FALSE(workers.StartProfileProcess("Docs", 0, "/l", "/r"));
    EXPECT_TRUE(workers.Children().empty());
    EXPECT_EQ(rows.row("Docs").status, QByteArray("FEHL"));
    EXPECT_FALSE(rows.row("Docs").running);
    EXPECT_TRUE(host.logHas(" Process=0 LastError=2"));
    // Nothing blocks the next try.
    workers.Executable = Stub;
    clock.advance(1);
    EXPECT_TRUE(workers.StartProfileProcess("Docs", 0, "/l", "/r"));
}

TEST_F(WorkerProcessesTest, AnExitedWorkerIsKeptForAMinuteThenHalted) {
    ::setenv("TMX_WORKER_STUB", "exit", 1);
    ASSERT_TRUE(workers.StartProfileProcess("Docs", 0, "/l", "/r"));
    const std::int64_t pid = child("Docs")->Pid;
    ASSERT_TRUE(apptest::waitFor([&] { return !child("Docs")->Process->running(); }));
    watchAfter(30);
    ASSERT_NE(child("Docs"), nullptr);
    // The watch looks at most every 10 s: 31 s later at 61 s it acts.
    watchAfter(9);
    EXPECT_EQ(rows.row("Docs").status, QByteArray("läuft"));
    watchAfter(22);
    EXPECT_EQ(child("Docs"), nullptr);
    EXPECT_EQ(rows.row("Docs").status, QByteArray("FEHL"));
    EXPECT_FALSE(rows.row("Docs").running);
    EXPECT_TRUE(host.logHas(" No Contact With Process Docs, considering halted."));
    EXPECT_EQ(host.updates, 1);
    // Reaped: no zombie is left.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
}

TEST_F(WorkerProcessesTest, ASilentWorkerIsReportedThenEndedAndBlocksItsProfileMeanwhile) {
    host.channel = true;
    ASSERT_TRUE(workers.StartProfileProcess("Docs", 0, "/l", "/r"));
    const std::int64_t pid = child("Docs")->Pid;
    watchAfter(61);
    EXPECT_TRUE(rows.row("Docs").status.startsWith("Kein Kontakt seit "));
    EXPECT_TRUE(rows.row("Docs").status.endsWith("\x01(warte 10 Minuten)"));
    EXPECT_TRUE(host.logHas(" No Contact With Docs for "));
    EXPECT_TRUE(host.logHas("grd now says: Kein Kontakt seit "));
    ASSERT_FALSE(host.listenerTexts.isEmpty());
    EXPECT_TRUE(host.listenerTexts.last().startsWith("Docs|Kein Kontakt seit "));
    EXPECT_EQ(host.queries, 1) << "every worker is asked what it runs";
    ASSERT_NE(child("Docs"), nullptr);

    watchAfter(30);
    EXPECT_EQ(host.queries, 1) << "at most once a minute";
    watchAfter(510); // 601 s without contact
    EXPECT_EQ(rows.row("Docs").status, QByteArray("FEHL"));
    EXPECT_EQ(host.listenerTexts.last(), QByteArray("Docs|FEHL"));
    ASSERT_NE(child("Docs"), nullptr) << "kept while the process lives";
    clock.advance(1);
    EXPECT_FALSE(workers.StartProfileProcess("Docs", 0, "/l", "/r"));
    // SIGTERM ended it; the next look lets the profile go.
    ASSERT_TRUE(apptest::waitFor([&] { return !child("Docs")->Process->running(); }));
    watchAfter(10);
    EXPECT_EQ(child("Docs"), nullptr);
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
}

TEST_F(WorkerProcessesTest, AWorkerThatIgnoresSigtermIsKilledThirtySecondsLater) {
    ::setenv("TMX_WORKER_STUB", "stubborn", 1);
    ASSERT_TRUE(workers.StartProfileProcess("Docs", 0, "/l", "/r"));
    QThread::msleep(200); // the stub has set its signal handling
    watchAfter(601);
    ASSERT_TRUE(host.logHas(" Terminating Process "));
    QThread::msleep(300);
    ASSERT_TRUE(child("Docs")->Process->running());
    watchAfter(20);
    EXPECT_FALSE(host.logHas(" Killing Process "));
    watchAfter(10);
    EXPECT_TRUE(host.logHas(" Killing Process "));
    ASSERT_TRUE(apptest::waitFor([&] { return !child("Docs")->Process->running(); }));
    watchAfter(10);
    EXPECT_EQ(child("Docs"), nullptr);
}

TEST_F(WorkerProcessesTest, StatusMessagesKeepEntriesAliveAndAddUnknownWorkers) {
    SyncMultiCom::TMultiComMessage m;
    m.MsgType = SyncMultiCom::mtStatus;
    m.ProfileName = "B";
    m.StatusText = "Kopiere";
    m.Running = true;
    m.SenderStartTime = clock.now - 1;
    workers.NotifyParallelProgress(m);
    ASSERT_NE(child("B"), nullptr);
    EXPECT_EQ(child("B")->StartTime, m.SenderStartTime);
    EXPECT_EQ(child("B")->Pid, 0);
    EXPECT_TRUE(rows.row("B").running);
    EXPECT_EQ(rows.row("B").status, QByteArray("Kopiere"));

    // Contact resets the silence.
    watchAfter(50);
    workers.NotifyParallelProgress(m);
    watchAfter(50);
    EXPECT_EQ(rows.row("B").status, QByteArray("Kopiere"));

    m.Completed = true;
    m.Running = false;
    m.StatusText = "OK";
    workers.NotifyParallelProgress(m);
    EXPECT_EQ(child("B"), nullptr);
    EXPECT_FALSE(rows.row("B").running);
    EXPECT_EQ(host.relayed.last(), QByteArray("B|0|OK"));
    EXPECT_EQ(host.steps, QList<QByteArray>{"ProfileCompleted: B"});
    // A completed message of an unknown worker adds nothing, and a profile
    // outside the table is not relayed.
    m.ProfileName = "Other";
    workers.NotifyParallelProgress(m);
    EXPECT_TRUE(workers.Children().empty());
    EXPECT_EQ(host.relayed.size(), 3);
}

TEST_F(WorkerProcessesTest, ThreadWorkersTakeProfilesThatFitARecord) {
    host.maxThreads = 4;
    host.delegateAnswers = {false, true};
    // No thread worker answers: one is started with /T.
    ASSERT_TRUE(workers.StartProfileProcess("Docs", 0, "/l", "/r"));
    ASSERT_GT(child("Docs")->Pid, 0);
    EXPECT_EQ(cmdline(child("Docs")->Pid).last(), QStringLiteral("/T"));
    // The second goes to the running worker: no process of its own.
    ASSERT_TRUE(workers.StartProfileProcess("B", 1, "/l", "/r"));
    EXPECT_EQ(child("B")->Pid, 0);
    EXPECT_EQ(host.delegated, (QList<QByteArray>{"Docs", "B"}));

    // Remote sides and names longer than a record holds go to a worker of
    // their own, by the full name.
    const QByteArray longName(121, 'n');
    rows.add(longName);
    rows.add("Web");
    ASSERT_TRUE(workers.StartProfileProcess(longName, 2, "/l", "/r"));
    ASSERT_TRUE(workers.StartProfileProcess("Web", 3, "ftp://srv/x", "/r"));
    EXPECT_EQ(host.delegated.size(), 2);
    EXPECT_EQ(cmdline(child(longName)->Pid).at(1), QStringLiteral("/RUNX=") + QString::fromUtf8(longName));
    EXPECT_EQ(cmdline(child("Web")->Pid).last(), QStringLiteral("/P"));
}

TEST_F(WorkerProcessesTest, StoppingReachesTheWorkerWhereItRuns) {
    const QByteArray longName(121, 'n');
    rows.add(longName);
    ASSERT_TRUE(workers.StartProfileProcess("Docs", 0, "/l", "/r"));
    clock.advance(1);
    ASSERT_TRUE(workers.StartProfileProcess(longName, 2, "/l", "/r"));
    host.channel = true;
    workers.StopProfile(0);
    workers.StopProfile(2);
    // The long name is never sent (cut, it could stop another profile): its
    // process gets SIGTERM instead.
    EXPECT_EQ(host.stops, QList<QByteArray>{"Docs"});
    EXPECT_TRUE(child("Docs")->StopRequested);
    ASSERT_TRUE(apptest::waitFor([&] { return !child(longName)->Process->running(); }));
    // A live worker asked to stop is halted after a minute of silence.
    watchAfter(61);
    EXPECT_EQ(rows.row("Docs").status, QByteArray("FEHL"));

    // Without the channel, the service's scheduler is asked.
    host.channel = false;
    host.serviceRecord = true;
    workers.StopProfile(1);
    EXPECT_EQ(host.serviceStops, QList<QByteArray>{"B"});
}

TEST(WorkerArguments, FollowTheSwitchesOfAWorker) {
    EXPECT_EQ(WorkerArguments("Docs", "", false), (QStringList{"/RUNX=Docs", "/S", "/M", "/P"}));
    EXPECT_EQ(WorkerArguments("Docs", "/e/t.ini", true),
              (QStringList{"/RUNX=Docs", "/S", "/M", "/P", "/INI=/e/t.ini", "/T"}));
    // A worker the user started says so before the settings and thread mode.
    EXPECT_EQ(WorkerArguments("Docs", "/e/t.ini", true, true),
              (QStringList{"/RUNX=Docs", "/S", "/M", "/P", "/I", "/INI=/e/t.ini", "/T"}));
    EXPECT_TRUE(CanRunInWorkerThread(2, "/a", "/b"));
    EXPECT_FALSE(CanRunInWorkerThread(1, "/a", "/b"));
    EXPECT_FALSE(CanRunInWorkerThread(4, "/a", "S3://bucket"));
    EXPECT_FALSE(CanRunInWorkerThread(4, "HTTPS://x", "/b"));
}

} // namespace

#include "app/ProfileRunLock.h"
#include "app/RunSeam.h"
#include "app/TmxProfile.h"
#include "base/Exceptions.h"
#include "tests/support/Privileges.h"

namespace {

TEST(ProfileRunLock, OneRunOfAProfileAtATime) {
    ProfileRunLock::TProfileRunLock a, b, c;
    ASSERT_TRUE(a.Acquire("Docs"));
    EXPECT_FALSE(b.Acquire("Docs"));
    // Any name: longer than a file name, with separators.
    EXPECT_TRUE(c.Acquire(QByteArray(300, 'n') + "/../x"));

    // A run of a profile that runs elsewhere does not start.
    tProfile p(nullptr, "Docs");
    try {
        RunSeam::Execute(p, true, true, false);
        ADD_FAILURE() << "ran beside another run";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message().toUtf8(), ProfileRunLock::AlreadyRunningText);
    }
    a.Release();
    EXPECT_TRUE(b.Acquire("Docs"));

    // A run that dies holding the lock leaves its lock file behind, as every
    // run does; it keeps no later run out.
    EXPECT_EQ(testsupport::inChild([] {
                  ProfileRunLock::TProfileRunLock killed;
                  return killed.Acquire("Killed") ? 0 : 1;
              }),
              0);
    const QString lockPath = ProfileRunLock::LockPath("Killed");
    const qsizetype slash = lockPath.lastIndexOf(QLatin1Char('/'));
    EXPECT_TRUE(QFile::exists(lockPath.left(slash + 1) + QLatin1Char('.') + lockPath.mid(slash + 1) +
                              QStringLiteral(".lock")));
    ProfileRunLock::TProfileRunLock next;
    EXPECT_TRUE(next.Acquire("Killed"));
}

} // namespace

namespace {

// The scheduler's side of the coordination channel.
struct ChannelHost : SyncMultiCom::TMultiComHost {
    bool SchedulerExists() override { return true; }
    std::int32_t MaxThreadsPerProcess() override { return 4; }
};

struct ChannelWorkerHost : TMultiComWorkerHost {
    using TMultiComWorkerHost::TMultiComWorkerHost;
    QList<QByteArray> log;
    std::int32_t MaxThreadsPerProcess() override { return 4; }
    void TimerLog(const QByteArray& Line) override { log.append(Line); }
};

TEST(WorkerProcessesChannel, AProfileGoesToTheRunningThreadWorker) {
    apptest::ensureApp();
    ChannelHost channel;
    ChannelWorkerHost host(&channel);
    FakeRows rows;
    rows.add("Docs");
    TWorkerProcesses workers(host, rows);
    workers.Executable = QStringLiteral("/nonexistent/worker");
    // The process module serves this test's host: it goes first, also when
    // the test stops early.
    struct FreeModule {
        ~FreeModule() { SyncMultiCom::FreeMultiCom(); }
    } freeModule;

    host.StartMultiCom();
    ASSERT_TRUE(host.MultiComServesOrListens());
    {
        apptest::Peer worker({QStringLiteral("worker"), QStringLiteral("--thread"), QStringLiteral("--max=4")});
        ASSERT_EQ(worker.waitLine(QStringLiteral("connected")), QStringLiteral("connected 1"));
        ASSERT_TRUE(apptest::waitFor([] { return SyncMultiCom::MultiCom()->MultiPipeServer()->PipeCount() == 1; }));
        ASSERT_TRUE(workers.StartProfileProcess("Docs", 0, "/l", "/r"));
        EXPECT_EQ(worker.waitLine(QStringLiteral("start")), QStringLiteral("start Docs 0"));
        ASSERT_EQ(workers.Children().size(), 1u);
        EXPECT_EQ(workers.Children()[0].Pid, 0) << "no process of its own";
        EXPECT_TRUE(host.log.isEmpty()) << "nothing was started";

        // Its stop goes out over the channel.
        workers.StopProfile(0);
        EXPECT_EQ(worker.waitLine(QStringLiteral("cancel")), QStringLiteral("cancel Docs"));
    }
}

} // namespace
