// The progress routine: the job position, the remaining time and the speed
// limit, on a clock the test turns.
#include "kit/Progress.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <vector>

using testsupport::HeadlessHost;

namespace {

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.ClockSeconds = [this] { return now; };
        host.SleepMilliseconds = [this](std::int32_t Ms) {
            sleeps.push_back(Ms);
            now += Ms / 1000.0;
        };
        host.ProgressDisplayInterval = 0;
        host.StartCopyProgress();
    }

    std::int32_t slept() const { return std::accumulate(sleeps.begin(), sleeps.end(), 0); }

    HeadlessHost host{nullptr, QByteArray("P")};
    double now = 500;
    std::vector<std::int32_t> sleeps;
};

int pumps = 0;
void countPump() {
    ++pumps;
}

// The message pump of the windows counts its calls for one scope.
struct CountedPump {
    CountedPump() : saved(Progress::PumpHook.load()) {
        pumps = 0;
        Progress::PumpHook = &countPump;
    }
    ~CountedPump() { Progress::PumpHook = saved; }
    Progress::TPumpHook saved;
};

// The remaining seconds a time line shows ("Zeit: 00:00:03      Restdauer:
// 00:00:15"); -1 without a time.
int remainingSeconds(const QByteArray& Line) {
    const qsizetype colon = Line.lastIndexOf(": ");
    const QList<QByteArray> parts = Line.mid(colon + 2).split(':');
    if (colon < 0 || parts.size() != 3) return -1;
    return parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt();
}

} // namespace

TEST_F(ProgressTest, SpeedLimitSleepsTheMissingTimeInTenthsOfASecond) {
    host.ObeySpeedLimit = true;
    host.SpeedLimit = 1.0;
    host.Results->TotalBytes = 10 << 20;
    host.CopyProgressState.CurrentSourceSize = 4 << 20;
    host.OnCopyProgress(0, 4 << 20, 0);
    now += 0.5;
    host.OnCopyProgress(2 << 20, 4 << 20, 0);
    EXPECT_EQ(slept(), 1500);
    // Within the limit: no wait.
    sleeps.clear();
    now += 3.0;
    host.OnCopyProgress(3 << 20, 4 << 20, 0);
    EXPECT_TRUE(sleeps.empty());
    // Switched off: no wait whatever the rate.
    host.ObeySpeedLimit = false;
    host.OnCopyProgress(4 << 20, 4 << 20, 0);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(ProgressTest, SpeedLimitPacesEveryPieceOfAQuickCopy) {
    host.ObeySpeedLimit = true;
    host.SpeedLimit = 1.0;
    host.CopyProgressState.CurrentSourceSize = 3 << 20;
    host.OnCopyProgress(0, 3 << 20, 0);
    // Pieces of 1 MB that arrive at once: each waits its whole second.
    for (int piece = 1; piece <= 3; ++piece) {
        sleeps.clear();
        host.OnCopyProgress(std::int64_t(piece) << 20, 3 << 20, 0);
        EXPECT_EQ(slept(), 1000) << piece;
    }
    EXPECT_NEAR(now, 503.0, 1e-6);
}

// The windows (and a screen reader reading them) are answered during the
// wait: it sleeps in slices of at most 20 ms with the messages pumped after
// each, and still ends early when the run is cancelled.
TEST_F(ProgressTest, SpeedLimitWaitKeepsTheWindowsAnswering) {
    CountedPump counted;
    host.ObeySpeedLimit = true;
    host.SpeedLimit = 1.0;
    host.CopyProgressState.CurrentSourceSize = 4 << 20;
    host.OnCopyProgress(0, 4 << 20, 0);
    std::vector<int> pumpsBefore;
    host.SleepMilliseconds = [&](std::int32_t Ms) {
        sleeps.push_back(Ms);
        pumpsBefore.push_back(pumps);
        now += Ms / 1000.0;
    };
    sleeps.clear();
    host.OnCopyProgress(2 << 20, 4 << 20, 0);
    EXPECT_EQ(slept(), 2000);
    ASSERT_FALSE(sleeps.empty());
    for (std::size_t i = 0; i < sleeps.size(); ++i) {
        EXPECT_LE(sleeps[i], 20) << i;
        EXPECT_GT(pumpsBefore[i], i == 0 ? 0 : pumpsBefore[i - 1]) << "no pump before slice " << i;
    }
    EXPECT_GT(pumps, pumpsBefore.back()) << "pumped after the last slice";

    // Cancelled in the middle: the wait ends within 100 ms.
    sleeps.clear();
    host.SleepMilliseconds = [&](std::int32_t Ms) {
        sleeps.push_back(Ms);
        now += Ms / 1000.0;
        if (slept() >= 300) host.CancelRequest = 1;
    };
    host.OnCopyProgress(4 << 20, 4 << 20, 0);
    EXPECT_GE(slept(), 300);
    EXPECT_LE(slept(), 400);
}

TEST_F(ProgressTest, SpeedLimitIsClampedAndKeptClamped) {
    host.ObeySpeedLimit = true;
    host.CopyProgressState.CurrentSourceSize = 1 << 20;
    for (const auto& [limit, clamped] : {std::pair{0.0, 0.001}, std::pair{50000.0, 10000.0}}) {
        host.SpeedLimit = limit;
        host.CopyProgressState.LastProgressBytes = 0;
        host.OnCopyProgress(1, 1 << 20, 0);
        EXPECT_EQ(host.SpeedLimit, clamped) << limit;
        sleeps.clear();
    }
}

TEST_F(ProgressTest, CompressedDestinationCountsInSourceBytes) {
    host.Results->TotalBytes = 100 << 20;
    host.Results->BytesAddedRight = 1000;
    host.CopyProgressState.CurrentSourceSize = 2000000;
    host.OnCopyProgress(500000, 1000000, 0);
    EXPECT_EQ(host.TotalBytesShown.back(), 1000 + 1000000);
    // Capped at the job's total.
    host.Results->TotalBytes = 5000;
    host.OnCopyProgress(500000, 1000000, 0);
    EXPECT_EQ(host.TotalBytesShown.back(), 5000);
}

TEST_F(ProgressTest, RemainingTimeHoldsWhileTwoEstimatesAgree) {
    host.Results->TotalBytes = 1000;
    host.CopyProgressState.CurrentSourceSize = 1000;
    const auto at = [&](double Elapsed, std::int64_t Done) {
        now = 500 + Elapsed;
        host.OnCopyProgress(Done, 1000, 0);
        return host.TimeTexts.back();
    };
    // The first line shows the start texts; the estimates are 90 s, 90 s,
    // 20 s and 10 s (whole seconds rounded up to 10, below a minute to 5).
    EXPECT_EQ(at(10, 100), QByteArray("Zeit: 00:00:10      Restdauer: (berechnen...)"));
    EXPECT_EQ(at(20, 190), QByteArray("Zeit: 00:00:20      Restdauer: 00:01:30"));
    EXPECT_EQ(at(30, 600), QByteArray("Zeit: 00:00:30      Restdauer: 00:01:30"))
        << "two agreeing estimates stand";
    EXPECT_EQ(at(40, 800), QByteArray("Zeit: 00:00:40      Restdauer: 00:00:10"));
}

TEST_F(ProgressTest, WithoutByteTotalTheFilesGiveTheEstimate) {
    host.Results->TotalBytes = 0;
    host.PreviewStatistics.LeftToRightCount = 4;
    host.Results->FilesAddedRight = 1;
    now += 60;
    host.OnCopyProgress(10, 100, 0);
    EXPECT_EQ(host.TimeTexts.back(), QByteArray("Zeit: 00:01:00      Restdauer: (berechnen...)"));
    now += 60;
    host.OnCopyProgress(20, 100, 0);
    // 121 s for one of four files: 363 s left, rounded up to 370 s.
    now += 1;
    host.OnCopyProgress(30, 100, 0);
    EXPECT_EQ(host.TimeTexts.back(), QByteArray("Zeit: 00:02:01      Restdauer: 00:06:10"));
}

TEST_F(ProgressTest, DisplayIsRefreshedByTimeNotPerCall) {
    host.ProgressDisplayInterval = 0.25;
    host.CopyProgressState.LastDisplayTime = -1;
    const std::size_t before = host.TotalBytesShown.size();
    for (int i = 0; i < 1000; ++i) {
        host.OnCopyProgress(i, 1000, 0);
        now += 0.001;
    }
    EXPECT_LE(host.TotalBytesShown.size() - before, 5u);
}

// A copy paced by the limit: 300 MB at 20 MB/s in pieces of 20 MB that the
// disk delivers at once. The remaining time follows the bytes still to go
// at the measured (paced) rate; measured before each wait it stood at
// 00:00:10 from the first seconds on.
TEST_F(ProgressTest, RemainingTimeOfAPacedCopyFollowsTheBytesLeft) {
    host.ObeySpeedLimit = true;
    host.SpeedLimit = 20.0;
    const std::int64_t mb = 1 << 20;
    host.Results->TotalBytes = 300 * mb;
    host.CopyProgressState.CurrentSourceSize = 300 * mb;
    host.OnCopyProgress(0, 300 * mb, 0);
    for (int piece = 1; piece <= 15; ++piece) {
        host.OnCopyProgress(piece * 20 * mb, 300 * mb, 0);
        const QByteArray line = host.TimeTexts.back();
        const int left = remainingSeconds(line);
        if (piece <= 2) continue; // "(berechnen...)" and the first estimate
        const int trueLeft = 15 - piece;
        SCOPED_TRACE(line.toStdString());
        ASSERT_GE(left, 0);
        // Rounded up to 5 s and one estimate late at most.
        EXPECT_GE(left, trueLeft) << piece;
        EXPECT_LE(left, trueLeft + 6) << piece;
    }
    EXPECT_NEAR(now, 515.0, 0.01);
}

// The display is refreshed a few times a second; the end of the copy phase
// shows the final position whenever the last refresh was.
TEST_F(ProgressTest, EndOfTheCopyShowsTheFinalCount) {
    host.ProgressDisplayInterval = 0.25;
    host.Results->TotalBytes = 23;
    host.CopyProgressState.CurrentSourceSize = 6;
    host.OnCopyProgress(6, 6, 0);
    host.Results->BytesAddedRight = 6;
    host.OnCopyProgress(0, 0, 0);
    host.Results->BytesAddedRight = 23;
    host.OnCopyProgress(0, 0, 0);
    ASSERT_FALSE(host.TotalBytesShown.empty());
    EXPECT_EQ(host.TotalBytesShown.back(), 6) << "the refresh of the last file was not due yet";
    host.EndCopyProgress();
    EXPECT_EQ(host.TotalBytesShown.back(), 23);
}
