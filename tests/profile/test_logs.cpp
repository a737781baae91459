// The timer log and the deletions log: configuration, the line layout, a
// missing folder, a writer that holds the file, and threads in thread mode.
#include "base/KrutilsSettings.h"
#include "platform/Registry.h"
#include "platform/Volumes.h"
#include "profile/SyncFileStuffRunContext.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace SyncProfileBaseClass;

namespace {

// The fixture gives each test the same start: no settings object, no stored registry file, a
// frozen clock and short retry pauses. Clock, pauses, log files and ThreadMode live outside the
// fixture object, so TearDown has to put them back or the next test would inherit them.
class Logs : public ::testing::Test {
protected:
    void SetUp() override {
        Krutils::SettingsIniFile.reset();
        Krutils::RegistryKeyPath = "Software\\Tallowmere";
        QFile::remove(platform::registryFile(platform::RegRoot::CurrentUser));
        home = testsupport::testHome();
        SetProgramVersion("3.1");
        const TDateTime now = Krutils::EncodeDateTime(QDate(2024, 3, 5), QTime(10, 15, 30));
        // The lambda copies the time because it outlives this function's locals. With the clock
        // frozen, a test can call CurrentTime() after the write and still get the stamp that
        // stands in the file.
        SetClock([now] { return now; });
        SetLogRetryPauses(5, 5);
        // Setting the callback alone has no effect on a test: lines arrive in runLog only while a
        // TRunContextScope over this context is open.
        context.RunLog = [this](const QByteArray& line) { runLog.append(line); };
    }
    void TearDown() override {
        SetClock({});
        SetLogRetryPauses(100, 250);
        CloseGlobalLogs();
        ThreadMode = false;
    }
    // The order matters: both paths have to be in the settings before OpenGlobalLogs reads them.
    // An empty path leaves that log closed.
    void configure(const QByteArray& timer, const QByteArray& deletions) {
        Krutils::WriteSetting("TimerLogFile", timer, "Main");
        Krutils::WriteSetting("DeletionsLogFile", deletions, "Main");
        OpenGlobalLogs();
    }
    // A missing file and an empty file both come back as an empty array, so a comparison with
    // empty content does not prove that the file exists.
    static QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString home;
    SyncFileStuff::TRunContext context;
    QList<QByteArray> runLog;
};

// The effective user id is looked up in the system's user database. Without an entry there, the
// number itself stands in for the name.
QString userName() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromUtf8(pw->pw_name) : QString::number(::geteuid());
}

TEST_F(Logs, NothingWithoutSettings) {
    configure("", "");
    EXPECT_FALSE(TimerLogOpen());
    EXPECT_FALSE(DeletionsLogOpen());
    // Writing to a log that is not open has to be a silent no-op; the checks below look for both a
    // stray file and a run log message.
    AppendTimerLog("x");
    tSyncProfileBase p;
    SyncFileStuff::TRunContextScope scope(context);
    p.LogDeletion("/x/a.txt");
    EXPECT_TRUE(QDir(home).entryList(QStringList() << QStringLiteral("*.log")).isEmpty());
    EXPECT_TRUE(runLog.isEmpty());
}

TEST_F(Logs, FirstDeletionCreatesFolderAndFile) {
    const QString path = home + QStringLiteral("/neu/tief/del.log");
    configure("", path.toUtf8());
    tSyncProfileBase p;
    p.LogDeletion("/x/a.txt");
    p.LogDeletion("/x/Größe.txt");
    const QByteArray stamp = dateTimeText(CurrentTime()).toUtf8();
    const QByteArray tag =
        (platform::hostName() + QStringLiteral(",\\") + userName() + QStringLiteral(",v3.1,")).toUtf8();
    // Both lines carry the same stamp because the clock stands still. The name with umlauts has to
    // arrive as the same UTF-8 bytes that went in.
    EXPECT_EQ(readFile(path), stamp + ',' + tag + "/x/a.txt\r\n" + stamp + ',' + tag + "/x/Größe.txt\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask 0777 drops the file type bits of st_mode, leaving the permissions: read and write
    // for the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Logs, UserTagComesFromTheSystem) {
    // Neither a parameter nor the environment can change who is recorded.
    setenv("USERNAME", "jemand", 1);
    setenv("USERDOMAIN", "FIRMA", 1);
    // The variables are set before the logs are reopened and are still set when the tag is read,
    // so a lookup in the environment at either point would show up in the tag.
    OpenGlobalLogs();
    const QString tag = UserTag();
    unsetenv("USERNAME");
    unsetenv("USERDOMAIN");
    EXPECT_EQ(tag, platform::hostName() + QStringLiteral(",\\") + userName() + QStringLiteral(",v3.1,"));
}

TEST_F(Logs, TimerLogAppendsWholeLines) {
    const QString path = home + QStringLiteral("/t/timer.log");
    configure(path.toUtf8(), "");
    AppendTimerLog("erste");
    AppendTimerLog("\r\nzweite");
    // The line end goes behind the text as it was passed. The break at the start of "\r\nzweite"
    // is kept too, which gives an empty line between the two entries.
    EXPECT_EQ(readFile(path), QByteArray("erste\r\n\r\nzweite\r\n"));
}

TEST_F(Logs, HeldFileLosesTheLineIntoTheRunLog) {
    const QString path = home + QStringLiteral("/del.log");
    const QString timer = home + QStringLiteral("/timer.log");
    configure(timer.toUtf8(), path.toUtf8());
    QFile::remove(path);
    {
        // The old content lets the test tell the outcomes apart: a truncated file would lose
        // "alt", an appended line would follow it.
        QFile seed(path);
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
        seed.write("alt\r\n");
    }
    // This creates an empty timer file and closes it at the end of the statement. The ::open below
    // has no O_CREAT and would fail without it.
    QFile(timer).open(QIODevice::WriteOnly);
    // Another writer holds both files for the whole time.
    int holder = ::open(QFile::encodeName(path).constData(), O_RDWR);
    const int timerHolder = ::open(QFile::encodeName(timer).constData(), O_RDWR);
    // A flock lock belongs to the open file description, not to the process. The log code
    // therefore meets a conflict when it opens the file again, although it runs in the same
    // process as the holder.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    ASSERT_EQ(::flock(timerHolder, LOCK_EX), 0);
    tSyncProfileBase p;
    {
        SyncFileStuff::TRunContextScope scope(context);
        p.LogDeletion("/x/a.txt");
        AppendTimerLog("verloren");
    }
    ::close(holder);
    ::close(timerHolder);
    EXPECT_EQ(readFile(path), QByteArray("alt\r\n"));
    EXPECT_EQ(readFile(timer), QByteArray());
    // Two lines were lost but only one is reported: the deletion goes to the run log, while the
    // timer line disappears without a message.
    ASSERT_EQ(runLog.size(), 1);
    const QByteArray line = dateTimeText(CurrentTime()).toUtf8() + ',' + UserTag().toUtf8() + "/x/a.txt";
    EXPECT_EQ(runLog.at(0), "Error 32 logging the following deletion:\r\n" + line);

    // Without a run log the loss goes nowhere, and nothing fails.
    runLog.clear();
    // The file has to be opened again because closing the first descriptor gave up its lock. The
    // scope from above has ended as well, so no run context receives the loss.
    ASSERT_EQ(::flock(holder = ::open(QFile::encodeName(path).constData(), O_RDWR), LOCK_EX), 0);
    p.LogDeletion("/x/b.txt");
    ::close(holder);
    EXPECT_TRUE(runLog.isEmpty());
    // Once the holder lets go, lines are written again.
    p.LogDeletion("/x/c.txt");
    EXPECT_TRUE(readFile(path).endsWith("/x/c.txt\r\n"));
}

TEST_F(Logs, FolderThatCannotBeCreatedStopsAtOnce) {
    // An ordinary file sits where the path needs a folder, so "datei/sub" cannot be created
    // however often it is tried.
    QFile blocker(home + QStringLiteral("/datei"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    configure("", (home + QStringLiteral("/datei/sub/del.log")).toUtf8());
    SetLogRetryPauses(5, 2000); // would take over a minute if it retried
    tSyncProfileBase p;
    SyncFileStuff::TRunContextScope scope(context);
    const auto start = std::chrono::steady_clock::now();
    p.LogDeletion("/x/a.txt");
    // Two seconds lie far below the minute that retries would take, so the limit separates the two
    // behaviours even on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(runLog.size(), 1);
    EXPECT_TRUE(runLog.at(0).startsWith("Error ")) << runLog.at(0).toStdString();
    // Which error is reported depends on the system call that failed, so only the value 0 is ruled
    // out. The blank after the digit keeps the check to exactly that number.
    EXPECT_FALSE(runLog.at(0).startsWith("Error 0 ")) << runLog.at(0).toStdString();
    EXPECT_TRUE(runLog.at(0).endsWith(" logging the following deletion:\r\n" +
                                      dateTimeText(CurrentTime()).toUtf8() + ',' + UserTag().toUtf8() +
                                      "/x/a.txt"));
}

TEST_F(Logs, ThreadsInThreadModeWriteWholeLines) {
    const QString path = home + QStringLiteral("/threads.log");
    // Both logs point to the same file, so timer lines and deletions compete for it as well as the
    // threads do.
    configure(path.toUtf8(), path.toUtf8());
    ThreadMode = true;
    // With the fixture's short pauses, eight competing writers could run out of attempts and lose
    // lines. The longer pauses give each one more time to get the file.
    SetLogRetryPauses(100, 250);
    constexpr int Threads = 8, Lines = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t] {
            tSyncProfileBase p;
            for (int i = 0; i < Lines; ++i) {
                const QByteArray item = "/t" + QByteArray::number(t) + "/f" + QByteArray::number(i);
                // Odd numbers are deletions and even ones timer lines, so each thread writes 125
                // of both kinds and eight threads write 1000 deletions.
                if (i % 2)
                    p.LogDeletion(item);
                else
                    AppendTimerLog("timer" + item);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    const QList<QByteArray> lines = readFile(path).split('\n');
    // Splitting at the last "\n" leaves an empty piece behind it: 2000 lines give 2001 pieces. No
    // run context is set on the threads, so this count is what reveals a lost line.
    ASSERT_EQ(lines.size(), Threads * Lines + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    int deletions = 0;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& l = lines.at(i);
        ASSERT_TRUE(l.endsWith('\r')) << l.toStdString();
        if (l.startsWith("timer/t")) continue;
        // The whole prefix up to "/t" is compared, so a line that another writer cut into would
        // not pass.
        ASSERT_TRUE(l.startsWith(dateTimeText(CurrentTime()).toUtf8() + ',' + UserTag().toUtf8() + "/t"))
            << l.toStdString();
        ++deletions;
    }
    EXPECT_EQ(deletions, Threads * Lines / 2);
}

} // namespace
