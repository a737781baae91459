// The progress routine: the job position, the remaining time and the speed
// limit, on a clock the test turns.
#include "tests/support/HeadlessHost.h"

#include <gtest/gtest.h>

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

    HeadlessHost host{nullptr, QByteArray("P")};
    double now = 500;
    std::vector<std::int32_t> sleeps;
};

} // namespace

TEST_F(ProgressTest, SpeedLimitSleepsTheMissingTimeInTenthsOfASecond) {
    host.ObeySpeedLimit = true;
    host.SpeedLimit = 1.0;
    host.Results->TotalBytes = 10 << 20;
    host.CopyProgressState.CurrentSourceSize = 4 << 20;
    host.OnCopyProgress(0, 4 << 20, 0);
    now += 0.5;
    host.OnCopyProgress(2 << 20, 4 << 20, 0);
    EXPECT_EQ(sleeps, std::vector<std::int32_t>(15, 100));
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
        EXPECT_EQ(sleeps, std::vector<std::int32_t>(10, 100)) << piece;
    }
    EXPECT_NEAR(now, 503.0, 1e-6);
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
