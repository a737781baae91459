// The thread mode of a worker: its ticks and idle time, and the service
// program itself ("/RUNX=Docs /S /M /P /T") running its profile in a thread
// and taking a second job over the coordination channel.
#include "app/ChannelWorker.h"
#include "app/RunSeam.h"
#include "app/SyncMultiCom.h"
#include "app/SyncThread.h"
#include "app/TmxProfile.h"
#include "kit/Progress.h"
#include "profile/SyncProfileBaseClass.h"

#include "tests/app/AppFixture.h"
#include "tests/app/EventLoop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using apptest::waitFor;
using ChannelWorker::TThreadModeWorker;

class ThreadMode : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        apptest::ensureApp();
        SyncThread::AcceptingJobs = true;
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> lock(m);
            release = true;
        }
        cv.notify_all();
        SyncThread::FreeRunThreads();
        SyncThread::SetRunFunction({});
        SyncProfileBaseClass::SetClock({});
        Progress::AbortAll = false;
        SyncThread::AcceptingJobs = true;
        AppFixture::TearDown();
    }
    // Runs wait until they are released or cancelled.
    void holdRuns() {
        SyncThread::SetRunFunction([this](tProfile& P, bool, bool) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait_for(lock, 20s, [&] { return release || P.CancelRequest.load() != 0; });
            P.RunState = 1;
            return true;
        });
    }
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
};

TEST_F(ThreadMode, AnIdleWorkerStopsTakingJobsThenEnds) {
    TFSyncMainCommon main;
    TThreadModeWorker worker(main);
    const auto t0 = TThreadModeWorker::TClock::now();
    struct Step {
        std::chrono::milliseconds at;
        bool ends, accepting;
    };
    // Idle from the first tick that finds no run; more than 5 s: no more
    // jobs; more than 10 s: the end.
    const Step steps[] = {
        {0ms, false, true},     {2500ms, false, true},   {5000ms, false, true},  {5001ms, false, false},
        {7500ms, false, false}, {10000ms, false, false}, {10001ms, true, false},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(worker.Tick(t0 + s.at), s.ends) << s.at.count();
        EXPECT_EQ(SyncThread::AcceptingJobs.load(), s.accepting) << s.at.count();
        EXPECT_TRUE(worker.Idle());
    }

    // A job that arrives late still runs, and the idle time starts anew.
    double now = 45000.0;
    SyncProfileBaseClass::SetClock([&] { return now; });
    storeProfile("A");
    holdRuns();
    ASSERT_TRUE(SyncThread::StartProfileThread("A", false));
    EXPECT_FALSE(worker.Tick(t0 + 12500ms));
    EXPECT_FALSE(worker.Idle());
    EXPECT_TRUE(SyncThread::AcceptingJobs.load());
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(waitFor([] { return !SyncThread::IsProfileThreadRunning("A"); }));
    now += 1.5 / 86400;
    EXPECT_FALSE(worker.Tick(t0 + 15000ms)) << "idle again: the count starts here";
    EXPECT_TRUE(worker.Idle());
    EXPECT_FALSE(worker.Tick(t0 + 25000ms));
    EXPECT_TRUE(worker.Tick(t0 + 25001ms));
}

TEST_F(ThreadMode, AQuitStopsTheRunsAndEndsTheWorkerOnceTheyHaveEnded) {
    TFSyncMainCommon main;
    TThreadModeWorker worker(main);
    double now = 45000.0;
    SyncProfileBaseClass::SetClock([&] { return now; });
    storeProfile("A");
    holdRuns();
    ASSERT_TRUE(SyncThread::StartProfileThread("A", false));
    const auto t0 = TThreadModeWorker::TClock::now();
    EXPECT_FALSE(worker.Tick(t0));
    Progress::AbortAll = true;
    EXPECT_FALSE(worker.Tick(t0 + 2500ms)) << "the run is asked to stop";
    EXPECT_FALSE(SyncThread::AcceptingJobs.load());
    // The held run looks at its cancel value when woken.
    cv.notify_all();
    ASSERT_TRUE(waitFor([] { return !SyncThread::IsProfileThreadRunning("A"); }));
    now += 1.5 / 86400;
    EXPECT_TRUE(worker.Tick(t0 + 5000ms)) << "no run left: the worker ends without its idle time";
}

// The scheduler's side: every status a worker sends.
struct Scheduler : SyncMultiCom::TMultiComHost {
    std::vector<SyncMultiCom::TMultiComMessage> got;
    bool SchedulerExists() override { return true; }
    void NotifyParallelProgress(const SyncMultiCom::TMultiComMessage& M) override { got.push_back(M); }
    bool completed(const QByteArray& Name) const {
        for (const auto& m : got)
            if (m.MsgType == SyncMultiCom::mtStatus && m.ProfileName == Name && m.Completed) return true;
        return false;
    }
};

TEST_F(ThreadMode, TheWorkerRunsItsProfileInAThreadAndTakesASecondJob) {
    // Two stored profiles in an INI file, each with a file to copy.
    const QString ini = path("s.ini");
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
    for (const char* name : {"Docs", "Docs2"}) {
        const QString base = path(QString::fromLatin1(name));
        ASSERT_TRUE(QDir().mkpath(base + "/L"));
        ASSERT_TRUE(QDir().mkpath(base + "/R"));
        QFile f(base + "/L/a.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("eins");
        f.close();
        tSyncProfileBase p{QByteArray(name)};
        p.LeftPath = base + "/L";
        p.RightPath = base + "/R";
        p.LeftToRight = true;
        ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
    }
    Krutils::SettingsIniFile.reset();

    // This test serves the coordination channel, as a scheduler would.
    Scheduler scheduler;
    SyncMultiCom::TdmMultiCom server(&scheduler);
    server.JoinOrServe();
    ASSERT_TRUE(server.MultiPipeServer()->Active());

    QProcess worker;
    worker.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    worker.start(QStringLiteral(TMX_BRINDLEWICK_SERVICE),
                 {"/RUNX=Docs", "/S", "/M", "/P", "/T", "/INI=" + ini});
    ASSERT_TRUE(worker.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return server.MultiPipeServer()->PipeCount() == 1; })) << "the worker joins";

    // The run list's profile starts at the first tick, a second after the
    // start, in a thread; its end is reported.
    ASSERT_TRUE(waitFor([&] { return scheduler.completed("Docs"); }, 60000));
    EXPECT_GE(clock.elapsed(), 1000);

    // A second job: the worker answers the query and takes it.
    bool already = true;
    ASSERT_TRUE(server.DelegateProfileToWorker("Docs2", 20, 0, already));
    EXPECT_FALSE(already);
    ASSERT_TRUE(waitFor([&] { return scheduler.completed("Docs2"); }, 60000));
    QElapsedTimer idle;
    idle.start();

    // Idle now: the worker ends 10 to 12.5 s after its last run has been
    // cleaned out (a second or so after its end).
    ASSERT_TRUE(waitFor([&] { return worker.state() == QProcess::NotRunning; }, 30000));
    EXPECT_GE(idle.elapsed(), 10000);
    // The exact window is the idle table's (fake clock); a real process on
    // a busy machine may see one tick come late.
    EXPECT_LE(idle.elapsed(), 12500 + 2 * 2500 + 1500);

    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
    const QByteArray rep = setting("rep_Docs", "Reports"), rep2 = setting("rep_Docs2", "Reports");
    Krutils::SettingsIniFile.reset();
    if (!RunSeam::ExecuteAvailable()) {
        // Without the engine's run both runs failed, each in its thread, and
        // said so.
        EXPECT_EQ(rep, RunSeam::ExecuteMissingText);
        EXPECT_EQ(rep2, RunSeam::ExecuteMissingText);
        EXPECT_EQ(worker.exitCode(), 51);
        // The copies need the engine's run driver (TMX_ENGINE_EXECUTE).
        return;
    }
    EXPECT_EQ(worker.exitCode(), 0) << rep.toStdString() << " / " << rep2.toStdString();
    EXPECT_TRUE(QFile::exists(path("Docs/R/a.txt")));
    EXPECT_TRUE(QFile::exists(path("Docs2/R/a.txt")));
}

} // namespace
