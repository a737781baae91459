/*
 * Runs tKrVolumeShadowService against a scripted session instead of a real snapshot service. A
 * test installs fakeFactory, fills the global script with the statuses to report, then calls
 * CreateSnapshot. The session takes its answers from script and records the volume, the cancels
 * and the releases there, so the test can check them afterwards. The hooks and limits are
 * process-wide, so the fixture puts them back after each test.
 */
#include "base/KrVolumeShadowService.h"
#include "platform/Snapshot.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace KrVolumeShadowService;
using namespace KrVssAbstract;

namespace {

class Label : public tStatusLabel {
public:
    // Keeps the captions in order of arrival, so a test can compare the whole sequence, the
    // closing error text included.
    QStringList captions;
    void SetCaption(const QString& Caption) override { captions << Caption; }
};

// What the fake snapshot service answers: the statuses of successive
// queries (the last one repeats) and the answer of a cancel.
struct Script {
    // Must hold at least one entry before the first query, because first() on an empty list is
    // invalid.
    QList<std::int32_t> statuses;
    // What cancel() returns. VSS_S_ASYNC_FINISHED stands for an operation that was done before the
    // cancel reached it.
    std::int32_t cancelAnswer = 0;
    QString volume;
    int released = 0;
    int cancels = 0;
} script;

// Holds no state of its own: the service owns and destroys the session, while the counters in
// script can still be read after that.
class FakeSession : public platform::SnapshotSession {
public:
    std::int32_t addVolume(const QString& v) override {
        script.volume = v;
        return 0;
    }
    std::int32_t start() override { return 0; }
    std::int32_t queryStatus(std::int32_t& status) override {
        // Entries are used up while more than one is left. With {PENDING, PENDING, FINISHED} the
        // first two queries answer pending, and the third and later ones answer finished.
        status = script.statuses.size() > 1 ? script.statuses.takeFirst() : script.statuses.first();
        return 0;
    }
    std::int32_t cancel() override {
        ++script.cancels;
        return script.cancelAnswer;
    }
    // mid(1) drops the leading slash, so "/data" gives "/run/snap/data" without a double
    // separator.
    QString devicePath() const override { return QStringLiteral("/run/snap/") + script.volume.mid(1); }
    void release() override { ++script.released; }
};

std::unique_ptr<platform::SnapshotSession> fakeFactory(std::int32_t& result) {
    result = 0;
    return std::make_unique<FakeSession>();
}

class ShadowCopy : public ::testing::Test {
protected:
    void SetUp() override {
        script = Script();
        IdleHook.store(NoIdle);
    }
    // Without this the fake factory, the service flag or a wait limit of 300 ms would carry over
    // into the next test.
    void TearDown() override {
        platform::setSnapshotFactory(nullptr);
        IdleHook.store(nullptr);
        ServiceProgram.store(false);
        AsyncWaitLimitMs.store(10 * 60 * 1000);
    }
};

} // namespace

TEST_F(ShadowCopy, WithoutSnapshotServiceCreatingFailsAndReleasingIsHarmless) {
    tKrVolumeShadowService s;
    Label label;
    // A recognisable value, to show that a failed call leaves the caller's device text alone.
    QString device = "unchanged";
    EXPECT_FALSE(s.CreateSnapshot("/data", device, &label, nullptr));
    EXPECT_EQ(s.LastError, QByteArray("Volume Shadow Service API missing."));
    EXPECT_EQ(device, "unchanged");
    EXPECT_EQ(label.captions,
              (QStringList{"Creating Volume Shadow For /data", "Volume Shadow Service API missing."}));
    EXPECT_TRUE(s.ReleaseSnapshot(nullptr));
    // The second call shows that releasing can be repeated even though no snapshot was made.
    EXPECT_TRUE(s.ReleaseSnapshot(nullptr));
}

TEST_F(ShadowCopy, SnapshotAfterPendingWaitAndRelease) {
    platform::setSnapshotFactory(fakeFactory);
    script.statuses = {VSS_S_ASYNC_PENDING, VSS_S_ASYNC_PENDING, VSS_S_ASYNC_FINISHED};
    {
        tKrVolumeShadowService s;
        QString device;
        ASSERT_TRUE(s.CreateSnapshot("/data", device, nullptr, nullptr)) << s.LastError.constData();
        EXPECT_EQ(device, "/run/snap/data");
        EXPECT_EQ(script.volume, "/data");
        EXPECT_EQ(script.released, 0);
    }
    // Only a lower bound: release() may run more than once on the way down.
    EXPECT_GE(script.released, 1) << "destroying the object drops the snapshot";
}

TEST_F(ShadowCopy, FailedOperationsEndTheWaitWithTheirMessage) {
    platform::setSnapshotFactory(fakeFactory);
    struct Case {
        QList<std::int32_t> statuses;
        // Goes into ServiceProgram. The first two cases share the code 80042301 and differ in this
        // flag, which adds the second half of the message.
        bool service;
        const char* message;
    } cases[] = {
        {{VSS_S_ASYNC_PENDING, std::int32_t(0x80042301u)}, false, "VSS Error Code 80042301"},
        {{std::int32_t(0x80042301u)}, true, "VSS Error Code 80042301, cannot be used by service."},
        {{std::int32_t(0x8004230Cu)}, false, "Volume not supported."},
        {{std::int32_t(0x80042317u)}, false, "Maximum number of snapshots reached."},
        {{VSS_S_ASYNC_CANCELLED}, false, "Canceled."},
        // Neither pending nor finished nor a failure: still an end.
        {{0x00042300}, false, "VSS Error Code 8000FFFF"},
    };
    for (const Case& c : cases) {
        // Queries consume the status list and released only counts up, so every case needs a new
        // script.
        script = Script();
        script.statuses = c.statuses;
        ServiceProgram.store(c.service);
        tKrVolumeShadowService s;
        QString device;
        EXPECT_FALSE(s.CreateSnapshot("/data", device, nullptr, nullptr));
        EXPECT_EQ(s.LastError, QByteArray(c.message));
        EXPECT_GE(script.released, 1);
    }
}

TEST_F(ShadowCopy, EveryWaitIsBounded) {
    platform::setSnapshotFactory(fakeFactory);
    // A single entry repeats for good, so only the limit of 300 ms below can end this wait.
    script.statuses = {VSS_S_ASYNC_PENDING};
    AsyncWaitLimitMs.store(300);
    tKrVolumeShadowService s;
    QString device;
    EXPECT_FALSE(s.CreateSnapshot("/data", device, nullptr, nullptr));
    EXPECT_EQ(s.LastError, QByteArray("VSS Error Code 800705B4"));
}

TEST_F(ShadowCopy, CancelFlag) {
    platform::setSnapshotFactory(fakeFactory);
    // Already set before CreateSnapshot starts, and left set for all three parts of the test.
    std::atomic<bool> cancel{true};
    script.statuses = {VSS_S_ASYNC_PENDING};
    {
        tKrVolumeShadowService s;
        QString device;
        EXPECT_FALSE(s.CreateSnapshot("/data", device, nullptr, &cancel));
        EXPECT_EQ(s.LastError, QByteArray("Canceled."));
    }
    // A cancel that arrives after the operation finished is no error.
    script = Script();
    script.statuses = {VSS_S_ASYNC_PENDING};
    script.cancelAnswer = VSS_S_ASYNC_FINISHED;
    {
        tKrVolumeShadowService s;
        QString device;
        EXPECT_TRUE(s.CreateSnapshot("/data", device, nullptr, &cancel));
    }
    // Finished wins over a set flag.
    script = Script();
    script.statuses = {VSS_S_ASYNC_FINISHED};
    tKrVolumeShadowService s;
    QString device;
    EXPECT_TRUE(s.CreateSnapshot("/data", device, nullptr, &cancel));
    // The first query already says finished, so cancel() must not be reached at all.
    EXPECT_EQ(script.cancels, 0);
}
