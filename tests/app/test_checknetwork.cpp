// Network waiters: when sides count as reachable, the queued ready report
// and what it does to the table, and how waiters stop.
#include "app/CheckNetwork.h"
#include "EventLoop.h"
#include "SchedulerFakes.h"
#include "platform/Volumes.h"
#include "profile/SyncProfileBaseClass.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace CheckNetwork;
using apptest::FakeClock;
using apptest::FakeRows;

namespace {

// A mount point that the test declares in its own fstab and never mounts.
class CheckNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::ensureApp();
        ASSERT_TRUE(dir.isValid());
        absent = dir.path() + QStringLiteral("/nas");
        QFile f(dir.path() + QStringLiteral("/fstab"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("//srv/share " + absent.toUtf8() + " cifs noauto 0 0\n");
        f.close();
        platform::setFstabFile(f.fileName());
        SyncProfileBaseClass::SetClock([this] { return clock.now; });
    }
    void TearDown() override {
        platform::setFstabFile(QString());
        SyncProfileBaseClass::SetClock({});
    }

    QTemporaryDir dir;
    QString absent;
    FakeClock clock;
    FakeRows rows;
};

TEST_F(CheckNetworkTest, SidesAreReachableByUrlOrMountedDrivePart) {
    EXPECT_TRUE(SideReachable(QStringLiteral("ftp://srv/x")));
    EXPECT_TRUE(SideReachable(QStringLiteral("S3://bucket/x")));
    EXPECT_TRUE(SideReachable(dir.path() + QStringLiteral("/local")));
    EXPECT_FALSE(SideReachable(absent + QStringLiteral("/backup")));
    // A volume label nobody carries.
    EXPECT_FALSE(SideReachable(QStringLiteral("NOSUCHLABEL4711:/x")));
}

TEST_F(CheckNetworkTest, ReadyWaiterMakesItsRowDueFiveSecondsLater) {
    // The name holds a letter outside ASCII: the row is found by its UTF-8.
    rows.add("Other", 1);
    rows.add("Büro", clock.now);
    CheckNetwork::TNetworkWaiters waiters(rows);
    int readyRow = -1;
    waiters.OnRowReady = [&](int Row) { readyRow = Row; };

    EXPECT_FALSE(waiters.ReadyToRun("Büro", 1, "ftp://srv/a", "https://srv/b", 0));
    EXPECT_EQ(rows.rows[1].nextRun, SchedulerRows::WaitingForNetwork);
    EXPECT_EQ(waiters.GetNetworkWaiter("Büro", {}, {}, 5)->RetrySeconds, DefaultRetrySeconds);
    // Reported by a queued call: nothing changes until the loop runs.
    ASSERT_TRUE(apptest::waitFor([&] { return readyRow == 1; }, 3000));
    EXPECT_NEAR((rows.rows[1].nextRun - clock.now) * 86400, ReadyDelaySeconds, 0.001);
    EXPECT_EQ(rows.rows[0].nextRun, 1);
    // The next pass finds it ready once.
    EXPECT_TRUE(waiters.ReadyToRun("Büro", 1, "ftp://srv/a", "https://srv/b", 0));
    EXPECT_EQ(waiters.Count(), 1);
}

TEST_F(CheckNetworkTest, RestartTriesWaitingRowsAgain) {
    rows.add("A", SchedulerRows::WaitingForNetwork);
    rows.add("B", clock.now + 1);
    CheckNetwork::TNetworkWaiters waiters(rows);
    waiters.RetryNetworkWaits(clock.now);
    EXPECT_NEAR((rows.rows[0].nextRun - clock.now) * 86400, RetryOnStartSeconds, 0.001);
    EXPECT_EQ(rows.rows[1].nextRun, clock.now + 1);
}

TEST_F(CheckNetworkTest, StoppingDuringTheWaitEndsWithinASecond) {
    rows.add("Nas", clock.now);
    auto waiters = std::make_unique<CheckNetwork::TNetworkWaiters>(rows);
    QByteArray stopping;
    waiters->OnStopping = [&](const QByteArray& Caption) { stopping = Caption; };
    bool reported = false;
    waiters->OnRowReady = [&](int) { reported = true; };
    EXPECT_FALSE(waiters->ReadyToRun("Nas", 0, absent + "/data", dir.path(), 3600));
    TdmCheckNetwork* w = waiters->GetNetworkWaiter("Nas", {}, {}, 0);
    apptest::spin(300);
    EXPECT_TRUE(w->Checking());
    EXPECT_FALSE(w->NetworkReady);
    QElapsedTimer t;
    t.start();
    waiters->StopNetworkWaiters();
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(stopping, QByteArray("Stopping Threads - (can take 1 minute)"));
    EXPECT_EQ(waiters->Count(), 0);
    waiters.reset();
    apptest::spin(100);
    EXPECT_FALSE(reported);
}

TEST_F(CheckNetworkTest, AReportForAWaiterFreedMeanwhileIsDropped) {
    rows.add("Gone", clock.now);
    {
        CheckNetwork::TNetworkWaiters waiters(rows);
        waiters.OnRowReady = [&](int) { ADD_FAILURE() << "report after the waiter was freed"; };
        EXPECT_FALSE(waiters.ReadyToRun("Gone", 0, "ftp://a", "ftp://b", 1));
        // Waits without the event loop: the queued report is still pending
        // when the waiters go.
        TdmCheckNetwork* w = waiters.GetNetworkWaiter("Gone", {}, {}, 1);
        for (int i = 0; i < 300 && !w->NetworkReady; ++i)
            QThread::msleep(10);
        ASSERT_TRUE(w->NetworkReady);
    }
    apptest::spin(100);
    EXPECT_EQ(rows.rows[0].nextRun, SchedulerRows::WaitingForNetwork);
}

} // namespace
