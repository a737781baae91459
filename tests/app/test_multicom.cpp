// The coordination channel: the record, who serves and who listens, the
// throttle of status messages, the handling table and the delegation of
// profiles to thread-mode workers, within one process and across several.
#include "app/SyncMultiCom.h"

#include "platform/Locations.h"

#include "tests/app/EventLoop.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace SyncMultiCom;
using apptest::Peer;
using apptest::spin;
using apptest::waitFor;

// The throttle's clock: moves on by a minute at every reading unless a test
// holds it at a moment of its own, counted from a day past the start of the
// test (beyond the readings before).
std::atomic<long long> gFakeMs{0};
std::atomic<long long> gStartMs{0};
std::atomic<bool> gHeld{false};
std::chrono::steady_clock::time_point fakeTicks() {
    const long long ms = gHeld ? gFakeMs.load() : gFakeMs.fetch_add(60000) + 60000;
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms));
}
void holdClockAt(double Seconds) {
    gFakeMs = gStartMs + 86400000LL + (long long)(Seconds * 1000);
    gHeld = true;
}
// The throttle remembers per thread when it last sent, by this clock or the
// real one, in earlier tests too: each test starts a minute past both.
void restartClock() {
    using namespace std::chrono;
    const long long real = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    gStartMs = std::max(gFakeMs.load(), real) + 60000;
    gFakeMs = gStartMs.load();
    gHeld = false;
}

struct TestHost : TMultiComHost {
    bool thread = false;
    int max = 20;
    QList<QByteArray> threads;
    QByteArray running;
    std::vector<TMultiComMessage> progress;
    std::vector<QByteArray> started, cancelled;
    int stops = 0;

    bool SchedulerExists() override { return true; }
    std::int32_t MaxThreadsPerProcess() override { return max; }
    void NotifyParallelProgress(const TMultiComMessage& M) override { progress.push_back(M); }
    bool ThreadMode() override { return thread; }
    QByteArray RunningProfile() override { return running; }
    void StopRunningProfile() override { ++stops; }
    bool RunThreadListExists() override { return thread; }
    int RunThreadCount() override { return int(threads.size()); }
    bool IsProfileThreadRunning(const QByteArray& N) override { return threads.contains(N); }
    bool CancelProfileThread(const QByteArray& N) override {
        cancelled.push_back(N);
        return threads.contains(N);
    }
    bool StartProfileThread(const QByteArray& N, bool) override {
        started.push_back(N);
        threads << N;
        return true;
    }

    std::vector<QByteArray> texts(std::uint8_t Type) const {
        std::vector<QByteArray> out;
        for (const auto& m : progress)
            if (m.MsgType == Type) out.push_back(m.ProfileName + '|' + m.StatusText);
        return out;
    }
};

class MultiCom : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::ensureApp();
        restartClock();
        TdmMultiCom::SetThrottleClock(&fakeTicks);
    }
    void TearDown() override {
        // A test that stopped early leaves no process module behind.
        FreeMultiCom();
        TdmMultiCom::SetThrottleClock(nullptr);
    }
};

TEST(MultiComRecord, LayoutIsFixed) {
    TMultiComMessage m;
    m.MsgType = mtStatus;
    m.ProfileName = "Docs";
    m.StatusText = "läuft";
    m.SenderStartTime = 45000.5;
    m.Running = true;
    m.MaxThreads = 20;
    QByteArray expected(188, '\0');
    auto put = [&](int at, const char* hex) {
        const QByteArray b = QByteArray::fromHex(hex);
        expected.replace(at, b.size(), b);
    };
    put(0, "05");
    put(1, "04446F6373");
    put(122, "066CC3A4756674");
    put(173, "0000000010F9E540");
    put(181, "000100");
    put(184, "14000000");
    EXPECT_EQ(EncodeMessage(m).toHex(' '), expected.toHex(' '));

    const TMultiComMessage back = DecodeMessage(expected.constData());
    EXPECT_EQ(back.MsgType, mtStatus);
    EXPECT_EQ(back.ProfileName, "Docs");
    EXPECT_EQ(back.StatusText, "läuft");
    EXPECT_EQ(back.SenderStartTime, 45000.5);
    EXPECT_TRUE(back.Running);
    EXPECT_FALSE(back.Completed);
    EXPECT_EQ(back.MaxThreads, 20);
}

TEST(MultiComRecord, TextsAreCutAtCharacterBoundaries) {
    struct Case {
        QByteArray name, text, wantName, wantText;
    };
    QByteArray umlauts;
    for (int i = 0; i < 61; ++i)
        umlauts += "ä";
    const Case cases[] = {
        {umlauts, "ok", umlauts.left(120), "ok"},
        {QByteArray(121, 'n'), QByteArray(51, 't'), QByteArray(120, 'n'), QByteArray(50, 't')},
        {QByteArray(119, 'n') + "ä", QByteArray(49, 't') + "ö", QByteArray(119, 'n'), QByteArray(49, 't')},
    };
    for (const Case& c : cases) {
        TMultiComMessage m;
        m.ProfileName = c.name;
        m.StatusText = c.text;
        const QByteArray r = EncodeMessage(m);
        ASSERT_EQ(r.size(), MessageSize);
        const TMultiComMessage back = DecodeMessage(r.constData());
        EXPECT_EQ(back.ProfileName, c.wantName);
        EXPECT_EQ(back.StatusText, c.wantText);
    }
    // A length byte beyond its field reads no further than the field.
    QByteArray bad(188, 'z');
    bad[1] = char(250);
    bad[122] = char(250);
    const TMultiComMessage m = DecodeMessage(bad.constData());
    EXPECT_EQ(m.ProfileName.size(), 120);
    EXPECT_EQ(m.StatusText.size(), 50);
}

TEST_F(MultiCom, ServerListenersAndWorkers) {
    TestHost serverHost, listenerHost, otherListenerHost, workerHost;
    workerHost.running = "Docs";
    TdmMultiCom server(&serverHost), listener(&listenerHost), otherListener(&otherListenerHost),
        worker(&workerHost);

    server.JoinOrServe();
    ASSERT_TRUE(server.IsServer);
    ASSERT_TRUE(server.MultiPipeServer()->Active());
    listener.JoinOrServe();
    otherListener.JoinOrServe();
    EXPECT_TRUE(listener.IsRegistered);
    EXPECT_FALSE(listener.IsServer);
    ASSERT_TRUE(waitFor([&] { return server.Listeners.size() == 2; }));

    // A new worker is asked what it runs, and its answer reaches the
    // scheduler and every window.
    ASSERT_TRUE(worker.ConnectAsClient());
    ASSERT_TRUE(
        waitFor([&] { return !serverHost.progress.empty() && otherListenerHost.progress.size() == 1; }));
    spin(50);
    EXPECT_EQ(serverHost.texts(mtStatus), std::vector<QByteArray>{"Docs|läuft"});
    EXPECT_TRUE(serverHost.progress[0].Running);
    EXPECT_EQ(serverHost.progress[0].SenderStartTime, worker.CreatedAt);
    EXPECT_EQ(listenerHost.texts(mtStatus), std::vector<QByteArray>{"Docs|läuft"});

    // A window's stop goes to the workers, not to the other window.
    listener.SendMessage(mtStop, "Docs", {}, false, false, ToAll, 0, 0);
    ASSERT_TRUE(waitFor([&] { return workerHost.stops == 1; }));
    listener.SendMessage(mtStop, "Other", {}, false, false, ToAll, 0, 0);
    spin(100);
    EXPECT_EQ(workerHost.stops, 1);
    EXPECT_TRUE(otherListenerHost.texts(mtStop).empty());
    EXPECT_TRUE(serverHost.texts(mtStop).empty());

    // A window that goes is no listener any more.
    otherListener.StopPipes();
    ASSERT_TRUE(waitFor([&] { return server.Listeners.size() == 1; }));
    EXPECT_FALSE(otherListener.IsRegistered);
}

TEST_F(MultiCom, StatusMessagesAreThrottledPerThread) {
    TestHost serverHost, listenerHost, workerHost;
    TdmMultiCom server(&serverHost), listener(&listenerHost), worker(&workerHost);
    server.JoinOrServe();
    listener.JoinOrServe();
    ASSERT_TRUE(worker.ConnectAsClient());
    ASSERT_TRUE(
        waitFor([&] { return server.Listeners.size() == 1 && server.MultiPipeServer()->PipeCount() == 2; }));
    spin(50);

    auto status = [&](double at, const char* text, bool completed) {
        holdClockAt(at);
        worker.SendMessage(mtStatus, "Docs", text, !completed, completed, ToAll, 0, 0);
    };
    status(0, "a", false);
    status(1, "dropped", false);
    status(1.5, "completed", true);
    status(3.9, "dropped too", false);
    holdClockAt(4.2);
    server.SendMessage(mtStatus, "Docs", "to windows 1", true, false, ToListeners, 0, 0);
    holdClockAt(4.3);
    server.SendMessage(mtStatus, "Docs", "to windows 2", true, false, ToListeners, 0, 0);
    status(6.9, "last", false);
    // Another thread keeps its own moment.
    std::thread([&] {
        worker.SendMessage(mtStatus, "Docs", "other thread", true, false, ToAll, 0, 0);
    }).join();

    ASSERT_TRUE(waitFor([&] { return serverHost.progress.size() >= 4; }));
    spin(100);
    EXPECT_EQ(serverHost.texts(mtStatus),
              (std::vector<QByteArray>{"Docs|a", "Docs|completed", "Docs|last", "Docs|other thread"}));
    // The windows get what the workers sent, forwarded, and what the server
    // meant for them; the two roads need not keep the order between them.
    auto atListener = listenerHost.texts(mtStatus);
    std::sort(atListener.begin(), atListener.end());
    EXPECT_EQ(atListener,
              (std::vector<QByteArray>{"Docs|a", "Docs|completed", "Docs|last", "Docs|other thread",
                                       "Docs|to windows 1", "Docs|to windows 2"}));
}

TEST_F(MultiCom, ARunThreadReportsThroughTheProcessModule) {
    TestHost serverHost;
    TdmMultiCom server(&serverHost);
    server.JoinOrServe();
    TestHost workerHost;
    ASSERT_TRUE(CreateMultiCom(&workerHost)->ConnectAsClient());
    ASSERT_TRUE(waitFor([&] { return server.MultiPipeServer()->PipeCount() == 1; }));
    holdClockAt(100);
    SendWorkerStatus("Docs", "main", true, false);
    std::thread([] { SendWorkerStatus("Docs", "thread", true, false); }).join();
    ASSERT_TRUE(waitFor([&] { return serverHost.progress.size() == 2; }));
    EXPECT_EQ(serverHost.texts(mtStatus), (std::vector<QByteArray>{"Docs|main", "Docs|thread"}));
    FreeMultiCom();
    EXPECT_EQ(SyncMultiCom::MultiCom(), nullptr);
}

TEST_F(MultiCom, OnlyWholeRecordsAreRead) {
    TestHost serverHost;
    TdmMultiCom server(&serverHost);
    server.JoinOrServe();
    Pipes::TPipeClient raw;
    raw.SetPipeName(MultiComPipeName);
    ASSERT_TRUE(raw.Connect(1000));

    TMultiComMessage m;
    m.MsgType = mtStatus;
    m.ProfileName = "A";
    const QByteArray one = EncodeMessage(m);
    m.ProfileName = "B";
    raw.Write(one + EncodeMessage(m));
    ASSERT_TRUE(waitFor([&] { return serverHost.progress.size() == 2; }));
    EXPECT_EQ(serverHost.texts(mtStatus), (std::vector<QByteArray>{"A|", "B|"}));

    raw.Write(one.left(200 - 188) + one);
    raw.Write(QByteArray());
    raw.Write(one);
    ASSERT_TRUE(waitFor([&] { return serverHost.progress.size() == 3; }));
    EXPECT_TRUE(apptest::errorLog().contains(
        "Pipe TallowmereMultiComPipe: dropped a message of 200 bytes, not whole records of 188"));
    EXPECT_TRUE(apptest::errorLog().contains(
        "Pipe TallowmereMultiComPipe: dropped a message of 0 bytes, not whole records of 188"));
}

TEST_F(MultiCom, ThreadModeWorkerHandlesStopAndRefusesJobsBeyondItsThreads) {
    TestHost serverHost, workerHost;
    workerHost.thread = true;
    workerHost.max = 1;
    TdmMultiCom server(&serverHost), worker(&workerHost);
    server.JoinOrServe();
    ASSERT_TRUE(worker.ConnectAsClient());
    ASSERT_TRUE(waitFor([&] { return server.MultiPipeServer()->PipeCount() == 1; }));
    const Pipes::TPipe toWorker = server.MultiPipeServer()->GetPipe(0);

    server.SendMessage(mtStart, "One", {}, false, false, toWorker, 0, 1);
    ASSERT_TRUE(waitFor([&] { return workerHost.started.size() == 1; }));
    server.SendMessage(mtStart, "Two", {}, false, false, toWorker, 0, 0);
    ASSERT_TRUE(waitFor([&] { return !serverHost.progress.empty(); }));
    EXPECT_EQ(workerHost.started, std::vector<QByteArray>{"One"});
    EXPECT_EQ(serverHost.texts(mtStatus), std::vector<QByteArray>{"Two|FEHL"});
    EXPECT_TRUE(serverHost.progress[0].Completed);

    server.SendMessage(mtStop, "One", {}, false, false, ToAll, 0, 0);
    ASSERT_TRUE(waitFor([&] { return workerHost.cancelled.size() == 1; }));
    EXPECT_EQ(workerHost.cancelled[0], "One");
}

TEST_F(MultiCom, DelegationGoesToTheFirstWorkerThatAnswers) {
    TestHost host;
    TdmMultiCom server(&host);
    server.JoinOrServe();
    bool already = true;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(server.DelegateProfileToWorker("Docs", 20, 0, already)) << "no worker at all";
    EXPECT_FALSE(already);
    EXPECT_LT(t.elapsed(), 2000);

    Peer fast({QStringLiteral("worker"), QStringLiteral("--thread")});
    Peer slow({QStringLiteral("worker"), QStringLiteral("--thread"), QStringLiteral("--delay=400")});
    ASSERT_EQ(fast.waitLine(QStringLiteral("connected")), QStringLiteral("connected 1"));
    ASSERT_EQ(slow.waitLine(QStringLiteral("connected")), QStringLiteral("connected 1"));
    ASSERT_TRUE(waitFor([&] { return server.MultiPipeServer()->PipeCount() == 2; }));

    EXPECT_TRUE(server.DelegateProfileToWorker("Docs", 20, 1, already));
    EXPECT_FALSE(already);
    EXPECT_EQ(fast.waitLine(QStringLiteral("start")), QStringLiteral("start Docs 1"));
    spin(600);
    EXPECT_FALSE(slow.saw(QStringLiteral("start")));

    // Running there already: nobody gets it again.
    EXPECT_FALSE(server.DelegateProfileToWorker("Docs", 20, 0, already));
    EXPECT_TRUE(already);
    spin(300);
    EXPECT_EQ(fast.lines().filter(QStringLiteral("start")).size(), 1);
    EXPECT_FALSE(slow.saw(QStringLiteral("start")));

    // Too long to fit a record: never offered.
    EXPECT_FALSE(server.DelegateProfileToWorker(QByteArray(121, 'n'), 20, 0, already));
    EXPECT_FALSE(already);

    // Nobody takes a job (all full): false after about five and a half seconds.
    t.restart();
    EXPECT_FALSE(server.DelegateProfileToWorker("Other", 0, 0, already));
    EXPECT_FALSE(already);
    EXPECT_GE(t.elapsed(), 5000);
    EXPECT_LT(t.elapsed(), 6000);
    EXPECT_FALSE(slow.saw(QStringLiteral("start")));
}

TEST_F(MultiCom, OneProcessServesAndAnotherTakesOverWhenItDies) {
    {
        // The bare channel: a second server of the name stays inactive; once
        // the first is killed, the next one serves.
        Peer first({QStringLiteral("pipeserver")});
        ASSERT_EQ(first.waitLine(QStringLiteral("active")), QStringLiteral("active 1"));
        // The times below include starting a process of the sanitized build,
        // half a second on a quiet machine and more on a busy one; what they
        // rule out is a wait for the name that is taken.
        QElapsedTimer t;
        t.start();
        Peer second({QStringLiteral("pipeserver")});
        ASSERT_EQ(second.waitLine(QStringLiteral("active")), QStringLiteral("active 0"));
        EXPECT_LT(t.elapsed(), 3000);
        first.kill();
        t.restart();
        Peer third({QStringLiteral("pipeserver")});
        ASSERT_EQ(third.waitLine(QStringLiteral("active")), QStringLiteral("active 1"));
        EXPECT_LT(t.elapsed(), 3000);
    }

    // A window process serves; another registers and sees the workers' status.
    Peer serving({QStringLiteral("serve")});
    ASSERT_EQ(serving.waitLine(QStringLiteral("active")), QStringLiteral("active 1"));
    Peer window({QStringLiteral("serve")});
    ASSERT_EQ(window.waitLine(QStringLiteral("registered")), QStringLiteral("registered 1"));
    TestHost host;
    TdmMultiCom listener(&host);
    listener.JoinOrServe();
    ASSERT_TRUE(listener.IsRegistered);
    Peer worker({QStringLiteral("worker"), QStringLiteral("--running=Docs")});
    ASSERT_EQ(worker.waitLine(QStringLiteral("connected")), QStringLiteral("connected 1"));
    EXPECT_EQ(serving.waitLine(QStringLiteral("progress")), QStringLiteral("progress 5 Docs|läuft|1|0"));
    EXPECT_EQ(window.waitLine(QStringLiteral("progress")), QStringLiteral("progress 5 Docs|läuft|1|0"));
    worker.send(QStringLiteral("status Docs fertig completed"));
    EXPECT_FALSE(window.waitLine(QStringLiteral("progress 5 Docs|fertig|1|1")).isEmpty());
    // The window process may see the status before this process's loop has
    // handled it.
    waitFor([&] { return host.texts(mtStatus).size() >= 2; }, 3000);
    EXPECT_EQ(host.texts(mtStatus), (std::vector<QByteArray>{"Docs|läuft", "Docs|fertig"}));
    window.send(QStringLiteral("quit"));
    ASSERT_TRUE(window.finished());

    // The serving process dies: the listener here serves within about half
    // a second, and the worker comes back to it.
    serving.kill();
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(waitFor([&] { return listener.MultiPipeServer()->Active(); }, 3000));
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_TRUE(listener.IsServer);
    EXPECT_FALSE(listener.IsRegistered);
    // (Its answer to the new server's query falls within 2.5 s of its last
    // status, so the throttle drops it.)
    EXPECT_TRUE(waitFor([&] { return listener.MultiPipeServer()->PipeCount() == 1; }, 3000))
        << "the worker reconnects";
}

TEST_F(MultiCom, AnInstanceThatLostTheNameJoinsTheWinner) {
    // Someone else holds the name while this instance tries to serve it.
    const QByteArray lockPath =
        (platform::runtimeDir() + QStringLiteral("/TallowmereMultiComPipe.lock")).toUtf8();
    ASSERT_TRUE(platform::ensureDir(platform::runtimeDir()));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    TestHost loserHost, winnerHost;
    TdmMultiCom loser(&loserHost);
    loser.JoinOrServe();
    EXPECT_TRUE(loser.IsServer);
    EXPECT_FALSE(loser.MultiPipeServer()->Active());
    ::close(lock);

    TdmMultiCom winner(&winnerHost);
    winner.JoinOrServe();
    ASSERT_TRUE(winner.MultiPipeServer()->Active());
    ASSERT_TRUE(waitFor([&] { return loser.IsRegistered; }, 2000));
    EXPECT_FALSE(loser.IsServer);
    ASSERT_TRUE(waitFor([&] { return winner.Listeners.size() == 1; }));
}

} // namespace
