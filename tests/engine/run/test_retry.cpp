// Retries after errors: which errors are waited for, how long, the
// questions of attended runs, and the run-log lines of result codes.
#include "base/KrutilsMessages.h"
#include "base/WinFile64.h"
#include "platform/ErrorCodes.h"
#include "tests/engine/run/CopyFixture.h"
#include "tests/support/FsFixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

using namespace testsupport;

namespace {

// A file whose reads fail a number of times with one error.
class FlakyFile : public WinFile64::tWinFile64 {
public:
    int FailReads = 0;
    std::uint32_t Error = 59;
    int Opens = 0;

    std::int32_t Read(void* Buffer, std::int32_t Count) override {
        if (FailReads > 0) {
            --FailReads;
            platform::setLastError(Error);
            LastError = Error;
            return -1;
        }
        return tWinFile64::Read(Buffer, Count);
    }
    bool ReopenFd(bool DenyWrite) override {
        ++Opens;
        return tWinFile64::ReopenFd(DenyWrite);
    }
};

struct Questions {
    static inline std::vector<std::pair<QByteArray, bool>> Asked;
    static inline bool Answer = false;
    static bool hook(const QByteArray& Q, bool DefaultYes, bool, int) {
        Asked.emplace_back(Q, DefaultYes);
        return Answer;
    }
};

class Retries : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        writeAll(dir.path() + "/f", QByteArray(100, 'd'));
        file.FileName = dir.path() + "/f";
        // The way the copy reaches its source again.
        file.Reopen = [this](bool DenyWrite) {
            return HandleFile::OpenByMode(file.FileName, DenyWrite ? 0x20 : 0x40);
        };
        ASSERT_TRUE(file.OpenRead(false));
        file.Opens = 0;
        host.ClockSeconds = [this] { return now; };
        host.SleepMilliseconds = [this](std::int32_t Ms) {
            now += Ms / 1000.0;
            ++sleeps;
        };
        host.RunUnattended = true;
        host.TolerateDisconnections = true;
        host.WaitMinutes = 10;
        savedHook = Krutils::OnAskQuestion.load();
        Krutils::OnAskQuestion = Questions::hook;
        Questions::Asked.clear();
    }
    void TearDown() override { Krutils::OnAskQuestion = savedHook; }

    QTemporaryDir dir;
    FlakyFile file;
    HeadlessHost host{nullptr, QByteArray("P")};
    double now = 1000;
    int sleeps = 0;
    Krutils::TAskQuestionHook savedHook = nullptr;
    char buffer[100];
};

} // namespace

TEST_F(Retries, ReadIsRetriedEveryFiveSecondsForTheWaitTimeThenGivenUp) {
    file.FailReads = 1000000;
    EXPECT_LE(host.ReadWithRetry(file, buffer, {}, false, 100, 0, false), 0);
    EXPECT_EQ(file.LastError, 59u);
    EXPECT_EQ(platform::lastError(), 59u);
    EXPECT_GE(now - 1000, 600.0);
    EXPECT_LT(now - 1000, 606.0);
    EXPECT_EQ(sleeps % 50, 0);
    EXPECT_EQ(file.Opens, sleeps / 50) << "one reopen after each pause of 5 seconds";
    EXPECT_TRUE(Questions::Asked.empty()) << "unattended runs never ask";
}

TEST_F(Retries, ReadRecoversAfterAFewFailures) {
    file.FailReads = 3;
    EXPECT_EQ(host.ReadWithRetry(file, buffer, {}, false, 100, 0, false), 100);
    EXPECT_EQ(file.Opens, 3);
    EXPECT_EQ(host.ProgressTexts.front().left(12), QStringLiteral("NEUVERSUCH ("));
}

TEST_F(Retries, FileWithoutItsOwnWayBackIsNeverReopenedByItsName) {
    // Opened by its name once, as a file object of the copy never is: its
    // name may lead elsewhere by now, so a failed read is not retried there.
    file.Reopen = nullptr;
    file.FailReads = 1;
    EXPECT_LE(host.ReadWithRetry(file, buffer, {}, false, 100, 0, false), 0);
    EXPECT_EQ(file.LastError, 59u);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(sleeps, 50) << "one pause, then given up";

    ASSERT_TRUE(file.AdoptFd(HandleFile::OpenByMode(file.FileName, 0x40)));
    host.RetryWaitStart = 0;
    EXPECT_TRUE(host.RetryAfterError(&file, false, "Lesefehler", false, 59));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(platform::lastError(), 59u);
}

TEST_F(Retries, ErrorsWaitingCannotCureAreNotRetried) {
    for (const std::uint32_t code : {5u, 23u, 32u, 33u, 87u, 108u, 123u}) {
        file.FailReads = 1;
        file.Error = code;
        sleeps = 0;
        EXPECT_LE(host.ReadWithRetry(file, buffer, {}, true, 100, 0, false), 0) << code;
        EXPECT_EQ(sleeps, 0) << code;
        EXPECT_EQ(file.LastError, code);
    }
    // File not found: final while its folder is there, waited for when the
    // folder vanished (a lost connection).
    EXPECT_TRUE(host.IsNonRetryableError(2, &file));
    EXPECT_TRUE(host.IsNonRetryableError(2, nullptr));
    WinFile64::tWinFile64 gone;
    gone.FileName = dir.path() + "/vanished/f";
    EXPECT_FALSE(host.IsNonRetryableError(2, &gone));
    EXPECT_FALSE(host.IsNonRetryableError(59, &file));
    // A folder of the side that became a link is as good as gone: the run
    // never reaches a file through it.
    host.LeftPathExpanded = dir.path();
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    ASSERT_EQ(::symlink(enc(dir.path() + "/real").constData(), enc(dir.path() + "/linked").constData()), 0);
    WinFile64::tWinFile64 linked;
    linked.FileName = dir.path() + "/linked/f";
    EXPECT_FALSE(host.IsNonRetryableError(2, &linked));
    linked.FileName = dir.path() + "/real/f";
    EXPECT_TRUE(host.IsNonRetryableError(2, &linked));
}

TEST_F(Retries, AttendedRunAsksAtOnceWhenWaitingIsOff) {
    host.RunUnattended = false;
    host.TolerateDisconnections = false;
    file.FailReads = 1;
    Questions::Answer = false;
    EXPECT_LE(host.ReadWithRetry(file, buffer, {}, false, 100, 0, false), 0);
    ASSERT_EQ(Questions::Asked.size(), 1u);
    EXPECT_TRUE(Questions::Asked[0].first.startsWith("Lesefehler: "));
    EXPECT_TRUE(Questions::Asked[0].first.endsWith("\r\nErneut versuchen"));
    EXPECT_TRUE(Questions::Asked[0].second) << "yes is the default at first";
    EXPECT_EQ(sleeps, 0);
    // After ten questions the default turns to no.
    host.ReadQuestionsAsked = 10;
    file.FailReads = 1;
    host.ReadWithRetry(file, buffer, {}, false, 100, 0, false);
    EXPECT_FALSE(Questions::Asked.back().second);
}

TEST_F(Retries, FailedOperationWaitsUntilTheLimitOrSucceeds) {
    // Unattended without waiting options: given up at once.
    host.TolerateDisconnections = false;
    platform::setLastError(59);
    EXPECT_TRUE(host.RetryAfterError(nullptr, false, "Lesefehler", false, 0));
    EXPECT_EQ(host.LastRetryError, 59u);
    EXPECT_EQ(sleeps, 0);

    // Waiting for access: the caller repeats the operation after each pause,
    // until the wait time since the first failure has passed.
    host.tSyncProfileBase::WaitForFileAccess = true;
    host.RetryWaitStart = 0;
    int attempts = 0;
    while (!host.RetryAfterError(nullptr, false, "Lesefehler", false, 59))
        ++attempts;
    EXPECT_EQ(attempts, 121);
    // The next failure goes on from the same start: nothing more is waited.
    EXPECT_TRUE(host.RetryAfterError(nullptr, false, "Lesefehler", false, 59));
    // Success ends the wait.
    EXPECT_TRUE(host.RetryAfterError(nullptr, true, "Lesefehler", false, 0));
    EXPECT_EQ(host.RetryWaitStart, 0);
    EXPECT_EQ(host.LastRetryError, 0u);
}

namespace {
class LogLines : public CopyFixture {};
} // namespace

TEST_F(LogLines, ResultCodesHaveTheirLines) {
    const QByteArray indent = "\r\n" + QByteArray(20, ' ');
    RunWith([&](HeadlessHost& h) {
        h.WriteLogText("<");
        h.LogErrorCode(0);
        h.LogErrorCode(-5);
        h.LogErrorCode(100);
        h.LogErrorCode(101);
        h.LogErrorCode(217);
        h.LastMessage = "Verbindung\r\nunterbrochen";
        h.LogErrorCode(99);
        h.CancelRequest = 1;
        h.IsAborted();
        h.LogErrorCode(217);
    });
    const QByteArray log = RunLogText();
    EXPECT_TRUE(log.contains("<\r\n" + indent + "* FEHLER 32767, ")) << log.toStdString();
    EXPECT_TRUE(log.contains(indent + "** FEHLER: Lesefehler **\r\n"));
    EXPECT_TRUE(log.contains(indent + "** FEHLER: Ziel voll, geschützt, oder Zieldatei ist geöffnet **\r\n"));
    EXPECT_TRUE(log.contains(indent + "* FEHLER 217 *\r\n"));
    EXPECT_TRUE(log.contains(indent + "** FTP FEHLER: Verbindungunterbrochen **\r\n"));
    EXPECT_TRUE(log.contains(indent + "* OPERATION ABGEBROCHEN *\r\n"));
}

TEST_F(LogLines, NetworkHintIsWrittenOncePerRun) {
    RunWith([&](HeadlessHost& h) {
        h.ShowNetworkErrorHint(5);
        h.ShowNetworkErrorHint(64);
        h.ShowNetworkErrorHint(1231);
    });
    EXPECT_EQ(RunLogText().count("Es ist ein Netzwerkfehler aufgetreten."), 1);
}
