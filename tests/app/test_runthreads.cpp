// Run threads: one run per profile name at a time, cancels that reach the
// running profile only, failures that end as the profile's result instead
// of ending the worker, the clean-up of finished runs, and the progress a
// run thread reports over the coordination channel.
#include "app/SyncMultiCom.h"
#include "app/SyncThread.h"
#include "app/TmxProfile.h"
#include "base/Exceptions.h"
#include "profile/SyncProfileBaseClass.h"

#include "tests/app/AppFixture.h"
#include "tests/app/EventLoop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace {

using namespace SyncThread;
using apptest::waitFor;

// A run that waits until the test lets it end or its profile is cancelled.
struct Runs {
    struct Seen {
        QByteArray name;
        bool unattended, scheduled, startFlag;
    };
    std::mutex m;
    std::condition_variable cv;
    std::vector<Seen> seen;
    int cancelled = 0;
    bool release = false;
    // What a run does instead of waiting (null: wait).
    std::function<bool(tProfile&)> body;

    TRunProfile function() {
        return [this](tProfile& P, bool Unattended, bool Scheduled) {
            {
                std::lock_guard<std::mutex> lock(m);
                seen.push_back(
                    {P.ProfileName.toUtf8(), Unattended, Scheduled, SyncProfileBaseClass::StartFlag});
            }
            cv.notify_all();
            if (body) return body(P);
            std::unique_lock<std::mutex> lock(m);
            cv.wait_for(lock, std::chrono::seconds(20),
                        [&] { return release || P.CancelRequest.load() != 0; });
            if (P.CancelRequest.load() != 0) ++cancelled;
            P.RunState = 1;
            return true;
        };
    }
    void letEnd() {
        {
            std::lock_guard<std::mutex> lock(m);
            release = true;
        }
        cv.notify_all();
    }
    size_t started() {
        std::lock_guard<std::mutex> lock(m);
        return seen.size();
    }
    // Wakes the waiting runs so that they look at their cancel values.
    void poke() { cv.notify_all(); }
};

class RunThreads : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        apptest::ensureApp();
        storeProfile("A");
        storeProfile("B");
        SetRunFunction(runs.function());
        AnyRunFailed = false;
    }
    void TearDown() override {
        runs.letEnd();
        FreeRunThreads();
        SetRunFunction({});
        SyncProfileBaseClass::SetClock({});
        SyncProfileBaseClass::WorkerProcess = false;
        SyncMultiCom::FreeMultiCom();
        AppFixture::TearDown();
    }
    bool finishedRun(const QByteArray& Name) {
        return waitFor([&] {
            for (const TThreadRow& r : ThreadRows())
                if (r.Profile == QString::fromUtf8(Name) && r.Status.startsWith("Completed At")) return true;
            return false;
        });
    }
    Runs runs;
};

TEST_F(RunThreads, OneRunPerNameAndCancelsReachOnlyTheRunningOne) {
    ASSERT_TRUE(StartProfileThread("A", true));
    ASSERT_TRUE(waitFor([&] { return runs.started() == 1; }));
    EXPECT_TRUE(IsProfileThreadRunning("A"));
    EXPECT_FALSE(StartProfileThread("A", false)) << "A runs already";
    EXPECT_TRUE(StartProfileThread("B", false));
    ASSERT_TRUE(waitFor([&] { return runs.started() == 2; }));
    EXPECT_EQ(RunThreadCount(), 2);
    // The run is unattended; started by the user it is not a scheduled one,
    // and the run thread's start flag says who started it.
    EXPECT_EQ(runs.seen[0].name, "A");
    EXPECT_TRUE(runs.seen[0].unattended);
    EXPECT_FALSE(runs.seen[0].scheduled);
    EXPECT_TRUE(runs.seen[0].startFlag);
    EXPECT_TRUE(runs.seen[1].scheduled);
    EXPECT_FALSE(runs.seen[1].startFlag);

    EXPECT_TRUE(CancelProfileThread("A"));
    runs.poke();
    ASSERT_TRUE(finishedRun("A"));
    EXPECT_FALSE(IsProfileThreadRunning("A"));
    EXPECT_FALSE(CancelProfileThread("A")) << "only a finished run of that name";

    // A again, while the finished module of the first run is still listed:
    // the cancel skips the old module and reaches the new run.
    ASSERT_TRUE(StartProfileThread("A", false));
    ASSERT_TRUE(waitFor([&] { return runs.started() == 3; }));
    EXPECT_TRUE(IsProfileThreadRunning("A"));
    EXPECT_FALSE(StartProfileThread("A", false));
    EXPECT_TRUE(CancelProfileThread("A"));
    runs.poke();
    ASSERT_TRUE(waitFor([&] { return !IsProfileThreadRunning("A"); }));
    EXPECT_EQ(runs.cancelled, 2);
    EXPECT_TRUE(IsProfileThreadRunning("B")) << "B was never cancelled";
    const QList<TThreadRow> rows = ThreadRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].Profile, "B");
    EXPECT_TRUE(rows[1].Status.startsWith("Running ")) << rows[1].Status.toStdString();
    EXPECT_FALSE(rows[1].StartedAt.isEmpty());
    EXPECT_EQ(rows[1].Control, "[b]Abbruch");
}

TEST_F(RunThreads, AProfileThatCannotBeLoadedLeavesAFinishedModule) {
    // Not stored at all, and stored under another case: neither runs.
    EXPECT_FALSE(StartProfileThread("Nope", false));
    EXPECT_FALSE(StartProfileThread("a", false));
    EXPECT_EQ(RunThreadCount(), 2);
    EXPECT_FALSE(IsProfileThreadRunning("Nope"));
    EXPECT_FALSE(CancelProfileThread("Nope"));
    for (const TThreadRow& r : ThreadRows())
        EXPECT_TRUE(r.Status.startsWith("Completed At")) << r.Status.toStdString();
    EXPECT_EQ(runs.started(), 0u);
    EXPECT_TRUE(apptest::errorLog().contains("Das Profil \"Nope\" existiert nicht."));
}

TEST_F(RunThreads, EveryFailureOfARunBecomesItsResult) {
    struct Case {
        QByteArray name;
        std::function<bool(tProfile&)> body;
        QByteArray result;
    };
    const std::vector<Case> cases = {
        {"A", [](tProfile&) -> bool { throw Exception(QStringLiteral("Kaputt")); }, "Kaputt"},
        {"B", [](tProfile&) -> bool { throw std::runtime_error("std"); }, "std"},
        {"C", [](tProfile&) -> bool { throw 42; }, ""},
    };
    storeProfile("C");
    for (const Case& c : cases) {
        runs.body = c.body;
        ASSERT_TRUE(StartProfileThread(c.name, false));
        ASSERT_TRUE(finishedRun(c.name)) << c.name.toStdString();
        const QByteArray rep = setting("rep_" + c.name, "Reports");
        if (!c.result.isEmpty())
            EXPECT_EQ(rep, c.result);
        else
            EXPECT_FALSE(rep.isEmpty()) << "an unknown exception still leaves a result";
    }
    EXPECT_TRUE(AnyRunFailed.load());
    // The process lives on, and the names may run again.
    runs.body = [](tProfile& P) {
        P.RunState = 1;
        return true;
    };
    EXPECT_TRUE(StartProfileThread("A", false));
}

TEST_F(RunThreads, FinishedRunsAreCleanedAfterOneOrThreeSeconds) {
    double now = 45000.0;
    std::mutex clockMutex;
    SyncProfileBaseClass::SetClock([&] {
        std::lock_guard<std::mutex> lock(clockMutex);
        return now;
    });
    const auto at = [&](double Seconds) {
        std::lock_guard<std::mutex> lock(clockMutex);
        now = 45000.0 + Seconds / 86400.0;
    };
    runs.body = [](tProfile& P) {
        P.RunState = 1;
        return true;
    };
    ASSERT_TRUE(StartProfileThread("A", false));
    ASSERT_TRUE(finishedRun("A"));
    at(0.9);
    CleanFinishedThreads();
    EXPECT_EQ(RunThreadCount(), 1);
    at(1.1);
    CleanFinishedThreads();
    EXPECT_EQ(RunThreadCount(), 0) << "alone in the list: gone after a second";

    at(10);
    ASSERT_TRUE(StartProfileThread("A", false));
    ASSERT_TRUE(finishedRun("A"));
    runs.body = nullptr; // B keeps running
    ASSERT_TRUE(StartProfileThread("B", false));
    at(12.5);
    CleanFinishedThreads();
    EXPECT_EQ(RunThreadCount(), 2) << "with others: three seconds";
    at(13.1);
    CleanFinishedThreads();
    EXPECT_EQ(RunThreadCount(), 1);
    EXPECT_TRUE(IsProfileThreadRunning("B"));
}

// The worker side of the channel, as the run thread's profile reports.
struct Collector : SyncMultiCom::TMultiComHost {
    std::vector<SyncMultiCom::TMultiComMessage> got;
    bool SchedulerExists() override { return true; }
    void NotifyParallelProgress(const SyncMultiCom::TMultiComMessage& M) override { got.push_back(M); }
    QList<QByteArray> texts() const {
        QList<QByteArray> out;
        for (const auto& m : got)
            out << m.ProfileName + '|' + m.StatusText + '|' + QByteArray::number(m.Running) +
                       QByteArray::number(m.Completed);
        return out;
    }
};

TEST_F(RunThreads, ARunThreadReportsItsProgressThrottled) {
    Collector scheduler;
    SyncMultiCom::TdmMultiCom server(&scheduler);
    server.JoinOrServe();
    ASSERT_TRUE(server.MultiPipeServer()->Active());
    TThreadWorkerHost host([] { return 20; });
    ASSERT_TRUE(SyncMultiCom::CreateMultiCom(&host)->ConnectAsClient());
    ASSERT_TRUE(waitFor([&] { return server.MultiPipeServer()->PipeCount() == 1; }));
    SyncProfileBaseClass::WorkerProcess = true;

    // Three texts at once: the first goes, the second is dropped (within
    // 2.5 s of the first), the completed one always goes. A failing run
    // says that it has finished, too.
    runs.body = [](tProfile& P) -> bool {
        if (P.ProfileName == QLatin1String("B")) throw Exception(QStringLiteral("Kaputt"));
        if (P.ProfileName == QLatin1String("C")) {
            // Ended before the run's last step: the thread says it ended.
            P.LastResult = "Es gab nichts zu tun.";
            return true;
        }
        P.ShowStatus(1, 4, 0, QStringLiteral("Erstellen der Dateiliste"), 120, 0);
        P.ShowProgressText(QStringLiteral("Kopiere x"), false);
        P.ShowStatus(-1, -1, -1, QStringLiteral("fertig"), 0, 0);
        P.RunState = 1;
        return true;
    };
    storeProfile("C");
    ASSERT_TRUE(StartProfileThread("A", false));
    ASSERT_TRUE(StartProfileThread("B", false));
    ASSERT_TRUE(StartProfileThread("C", false));
    ASSERT_TRUE(waitFor([&] { return scheduler.got.size() >= 4; }));
    apptest::spin(200);
    QList<QByteArray> texts = scheduler.texts();
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (QList<QByteArray>{"A|Einlesen ... 120 Einträge|10", "A|fertig|01", "B|FEHL: Kaputt|01",
                                        "C|Es gab nichts zu tun.|01"}));
}

} // namespace

namespace {

TEST_F(RunThreads, AThreadWorkerTakesJobsItDoesNotRunAlready) {
    Collector scheduler;
    SyncMultiCom::TdmMultiCom server(&scheduler);
    server.JoinOrServe();
    TThreadWorkerHost host([] { return 20; });
    ASSERT_TRUE(SyncMultiCom::CreateMultiCom(&host)->ConnectAsClient());
    ASSERT_TRUE(waitFor([&] { return server.MultiPipeServer()->PipeCount() == 1; }));

    ASSERT_TRUE(StartProfileThread("A", false));
    bool already = false;
    EXPECT_FALSE(server.DelegateProfileToWorker("A", 20, 0, already));
    EXPECT_TRUE(already) << "the worker runs A";
    EXPECT_TRUE(server.DelegateProfileToWorker("B", 20, 1, already));
    EXPECT_FALSE(already);
    ASSERT_TRUE(waitFor([&] { return runs.started() == 2; }));
    EXPECT_EQ(runs.seen.back().name, "B");
    EXPECT_TRUE(runs.seen.back().startFlag);

    // A worker that no longer takes jobs does not answer.
    AcceptingJobs = false;
    storeProfile("C");
    EXPECT_FALSE(server.DelegateProfileToWorker("C", 20, 0, already));
    EXPECT_FALSE(already);
    EXPECT_FALSE(IsProfileThreadRunning("C"));
    AcceptingJobs = true;
}

} // namespace
