/*
 * Runs the error log and the exit procedure against the real state folder and compares the raw
 * bytes they leave there. The fixture removes that folder and sets ExitCode to zero before each
 * case, because both outlive a single case. Expected lines are built from the program's own path,
 * so they hold wherever the test binary lies.
 */
#include "base/ErrMsgs.h"
#include "base/KrCheckpoints.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Locations.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString logPath() {
    return platform::stateDir() + "/ERRORS.LOG";
}

QByteArray readLog() {
    QFile f(logPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray exe() {
    return platform::encodeFileName(platform::programPath());
}

// A failed stat gives 0, which matches neither 0700 nor 0600, so a missing path fails the check.
// The mask 07777 keeps the setuid, setgid and sticky bits visible as well.
unsigned modeOf(const QString& path) {
    struct stat st {};
    return stat(platform::encodeFileName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class ErrorLog : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(platform::stateDir()).removeRecursively();
        ErrMsgs::ExitCode = 0;
    }
    void TearDown() override { ErrMsgs::ExitCode = 0; }
};

} // namespace

TEST_F(ErrorLog, LinesAreAppendedToAPrivateFile) {
    // Set beforehand so that the last check can tell whether the file calls made while logging
    // disturbed it.
    platform::setLastError(platform::ERROR_ACCESS_DENIED);
    ErrMsgs::LogErrorLine("erste");
    ErrMsgs::LogErrorLine("zweite\xC3\xBC");
    EXPECT_EQ(readLog(), exe() + " erste\r\n" + exe() + " zweite\xC3\xBC\r\n");
    EXPECT_EQ(modeOf(platform::stateDir()), 0700u);
    EXPECT_EQ(modeOf(logPath()), 0600u);
    // The caller's last error survives for its own message.
    EXPECT_EQ(platform::lastError(), platform::ERROR_ACCESS_DENIED);
}

TEST_F(ErrorLog, PlantedLinkIsNotFollowed) {
    ASSERT_TRUE(platform::ensureDir(platform::stateDir()));
    const QString target = platform::stateDir() + "/elsewhere";
    {
        QFile t(target);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("keep");
    }
    // The link target is relative and is resolved from the link's own folder, so it leads to the
    // file written above.
    ASSERT_EQ(symlink("elsewhere", platform::encodeFileName(logPath()).constData()), 0);
    ErrMsgs::LogErrorLine("x");
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), "keep");
}

TEST_F(ErrorLog, UnwritableFolderIsSilent) {
    // A file where the state folder should be: nothing can be created.
    QDir().mkpath(QFileInfo(platform::stateDir()).path());
    {
        QFile blocker(platform::stateDir());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    ErrMsgs::LogErrorLine("lost");
    ErrMsgs::ExitCode = 51;
    ErrMsgs::ExitLogger();
    // SetUp's removeRecursively takes away folders only; a file left here would block the log in
    // later cases.
    QFile::remove(platform::stateDir());
}

TEST_F(ErrorLog, ExitLoggerRecordsAbnormalCodesOnly) {
    // Codes 0, 1 and 255, a negative one and one above a byte leave no line; 2 and 254 below are
    // the outermost codes tried that do.
    for (int code : {0, 1, 255, -3, 300}) {
        ErrMsgs::ExitCode = code;
        ErrMsgs::ExitLogger();
    }
    EXPECT_TRUE(readLog().isEmpty());
    for (int code : {2, 51, 254}) {
        ErrMsgs::ExitCode = code;
        ErrMsgs::ExitLogger();
    }
    // Exit lines carry the program path twice, where the plain lines of the first case carry it
    // once.
    const QByteArray p = exe() + " " + exe();
    EXPECT_EQ(readLog(), p + "  ExitCode 2, ErrorAddr=00000000\r\n" + p +
                             "  ExitCode 51, ErrorAddr=00000000\r\n" + p +
                             "  ExitCode 254, ErrorAddr=00000000\r\n");
}

TEST_F(ErrorLog, ExitProgramRunsTheExitProcedure) {
    // The statement runs in a child process, so only the child exits and the parent judges it by
    // exit code and log. A procedure installed twice would show as a second line.
    EXPECT_EXIT(
        {
            ErrMsgs::InstallExitProcedure();
            ErrMsgs::InstallExitProcedure(); // once only
            ErrMsgs::ExitProgram(51);
        },
        ::testing::ExitedWithCode(51), "");
    EXPECT_EQ(readLog(), exe() + " " + exe() + "  ExitCode 51, ErrorAddr=00000000\r\n");
}

TEST_F(ErrorLog, AppendOrRewrite) {
    const QString path = platform::stateDir() + "/console.log";
    ASSERT_TRUE(platform::ensureDir(platform::stateDir()));
    platform::NamedFile f(path);
    EXPECT_TRUE(ErrMsgs::AppendOrRewrite(f)); // created
    f.write("a");
    // False means that nothing was opened by this call; the file stays usable and still holds the
    // "a" written before.
    EXPECT_FALSE(ErrMsgs::AppendOrRewrite(f)); // already open for output
    f.close();
    EXPECT_TRUE(ErrMsgs::AppendOrRewrite(f));
    f.write("b");
    f.close();
    QFile r(path);
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    EXPECT_EQ(r.readAll(), "ab");
}

TEST_F(ErrorLog, CheckpointWritesNothing) {
    KrCheckpoints::Checkpoint("Schritt 1");
    EXPECT_FALSE(QFileInfo::exists(platform::stateDir()));
}
