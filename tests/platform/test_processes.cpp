/*
 * Starts real programs and checks how their command lines are split, how they are found, how their
 * end is reported and how signals reach them. A spawn returns a process id, or 0 with the reason
 * in the last error. The id then goes to processEnded, which fetches the exit code, or to
 * releaseProcess, which lets the child run on. The pidfd variant also hands out a descriptor,
 * which the test has to close.
 */
#include "platform/ErrorCodes.h"
#include "platform/Processes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <unistd.h>

using namespace platform;

TEST(Processes, SplitCommandLineFollowsTheRuntimeRules) {
    struct Case {
        const char* text;
        QStringList args;
    } cases[] = {
        {"", {}},
        {"  a   b\tc ", {"a", "b", "c"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(a"b c"d)", {"ab cd"}},
        {R"("")", {""}},
        {R"(a "" b)", {"a", "", "b"}},
        {R"(a\"b)", {"a\"b"}},
        {R"(a\\"b c")", {"a\\b c"}},
        {R"(a\\\"b)", {"a\\\"b"}},
        {R"(C:\dir\ x\\y)", {"C:\\dir\\", "x\\\\y"}},
        {R"("a ""b"" c")", {"a \"b\" c"}},
        {R"("unterminated x)", {"unterminated x"}},
        {R"($(id) ; `x` 'a b')", {"$(id)", ";", "`x`", "'a", "b'"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitCommandLine(QString::fromUtf8(c.text)), c.args) << c.text;
}

TEST(Processes, BareNamesComeFromPathOnly) {
    EXPECT_FALSE(findProgram("sh").isEmpty());
    EXPECT_TRUE(findProgram("sh").startsWith('/'));
    // Clears the error, so that the one read below must come from the failed search.
    setLastError(0);
    EXPECT_TRUE(findProgram("no-such-program-tmx").isEmpty());
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(programFileExists("/bin/sh"));
    EXPECT_FALSE(programFileExists("/bin"));
    EXPECT_FALSE(programFileExists("/etc/passwd")) << "a data file is no program";
}

TEST(Processes, ExitCodesAndSignals) {
    // A child ended by a signal reports 128 plus its number, as a shell does: SIGKILL, 9, gives
    // 137.
    struct Case {
        QStringList args;
        std::uint32_t code;
    } cases[] = {
        {{"-c", "exit 0"}, 0},
        {{"-c", "exit 42"}, 42},
        {{"-c", "kill -KILL $$"}, 128 + SIGKILL},
        {{"-c", "kill -TERM $$"}, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        const pid_t pid = spawnProcess("sh", c.args);
        ASSERT_GT(pid, 0);
        std::uint32_t code = 999;
        bool ended = false;
        // processEnded returns false while the child is still running, so it is asked again, up to
        // 100 times.
        for (int i = 0; i < 100 && !ended; ++i)
            ended = processEnded(pid, code, 100);
        ASSERT_TRUE(ended);
        EXPECT_EQ(code, c.code) << c.args.join(' ').toStdString();
    }
}

TEST(Processes, SpawnFailuresCarryTheirError) {
    EXPECT_EQ(spawnProcess("/no/such/file", {}), 0);
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // QFile creates the file without execute permission, so it is found but refused. A folder gets
    // the same error.
    EXPECT_EQ(spawnProcess(plain.fileName(), {}), 0); // not executable
    EXPECT_EQ(lastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(spawnProcess("/tmp", {}), 0);
    EXPECT_EQ(lastError(), ERROR_ACCESS_DENIED);
}

TEST(Processes, RunningProcessIsNotEndedAndReleasedLater) {
    const pid_t pid = spawnProcess("sleep", {"0.3"});
    ASSERT_GT(pid, 0);
    std::uint32_t code = 0;
    EXPECT_FALSE(processEnded(pid, code, 0));
    releaseProcess(pid);
    // Signal 0 delivers nothing and only asks whether the process exists: releasing it must not
    // end it.
    EXPECT_EQ(::kill(pid, 0), 0);
}

namespace {

// Field N (1-based, as proc(5) counts) of /proc/<pid>/stat.
long long statField(pid_t Pid, int N) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray s = f.readAll();
    // The program name stands in brackets and may hold blanks or brackets itself, so the split
    // starts after the last ")". The first piece is then field 3, and field 5 is at index 2. N
    // must be at least 3.
    const QList<QByteArray> rest = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return N - 3 < rest.size() ? rest.at(N - 3).toLongLong() : -1;
}

} // namespace

TEST(Processes, PidfdFollowsTheChildAndCarriesSignals) {
    int fd = -1;
    const pid_t pid = spawnProcessWithPidfd(QStringLiteral("sleep"), {QStringLiteral("30")}, fd);
    ASSERT_GT(pid, 0);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(pidfdProcessRunning(fd));
    // Our process group, not a session of its own.
    EXPECT_EQ(statField(pid, 5), statField(::getpid(), 5));
    ASSERT_TRUE(signalProcess(fd, pid, SIGTERM));
    std::uint32_t code = 0;
    ASSERT_TRUE(processEnded(pid, code, 5000));
    EXPECT_EQ(code, 128u + SIGTERM);
    // The descriptor is still open here, but the process behind it has ended.
    EXPECT_FALSE(pidfdProcessRunning(fd));
    ::close(fd);
    EXPECT_FALSE(pidfdProcessRunning(-1));
    // For kill, process id 0 means the caller's whole process group, so this call has to be
    // refused.
    EXPECT_FALSE(signalProcess(-1, 0, SIGTERM));
}

TEST(Processes, NewSessionLeavesOurProcessGroup) {
    int fd = -1;
    const pid_t pid = spawnProcessWithPidfd(QStringLiteral("sleep"), {QStringLiteral("30")}, fd, true);
    ASSERT_GT(pid, 0);
    // The leader of a new session has its own id as session and as process group.
    EXPECT_EQ(statField(pid, 6), pid) << "session";
    EXPECT_EQ(statField(pid, 5), pid) << "process group";
    // Ends the child at once, so the test need not wait out the 30 seconds.
    signalProcess(fd, pid, SIGKILL);
    std::uint32_t code = 0;
    EXPECT_TRUE(processEnded(pid, code, 5000));
    ::close(fd);
}
