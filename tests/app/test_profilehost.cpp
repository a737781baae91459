// The profile object's host operations for runs without windows: the run
// log's header and notification block, pruning old logs, the wait for files
// without access and the answers the engine relies on.
#include "app/TerminalProgress.h"
#include "app/TmxProfile.h"
#include "tests/app/AppFixture.h"
#include "tests/support/FsFixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// Every profile in these tests gets a pointer to the one main below, so a test steers the host by
// changing its fields. GoogleTest builds a new fixture for each test, so such changes don't leak
// into the next.
class ProfileHostTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // 3 modulo 4 is not 0, so the profiles keep a run log.
        main.LoggingMode = 3;
        main.LogFolder = path("logs");
        // With 2 the notification block reads AUS; the header test changes to 1 | 4 for the longer
        // texts.
        main.EmailOptions = 2;
    }

    // Opens and closes the run log of a profile as a run would; the log's
    // text.
    QByteArray runLog(tProfile& P, const std::function<void()>& During = {}) {
        // Stays alive until the log is closed and read: opening, During and closing all happen
        // inside this scope.
        auto scope = P.EnterRunThread();
        P.OpenRunLog();
        // EXPECT, not ASSERT: the fatal macros return void and can't be used in a function that
        // returns the text.
        EXPECT_TRUE(P.RunLogOn) << P.RunLogProblem.constData();
        if (During) During();
        P.CloseRunLogFile();
        return testsupport::readAll(P.RunLogPath());
    }

    TFSyncMainCommon main;
};

} // namespace

TEST_F(ProfileHostTest, RunLogHeaderAndNotificationBlock) {
    tProfile p(&main, "Docs");
    const QByteArray log = runLog(p, [&] { p.WriteNotificationSettingsToLog(); });
    EXPECT_TRUE(log.startsWith("Tallowmere v3.77, build 720\r\n\r\n\r\nLogbuch für Profil Docs"))
        << log.left(80).constData();
    EXPECT_TRUE(
        log.contains("\r\nEmailbenachrichtigungseinstellungen:\r\nEmailbenachrichtigung ist AUS.\r\n"));
    EXPECT_TRUE(log.endsWith("AUS.\r\n\r\n\r\n" + QByteArray(70, '-') + "\r\n\r\n\r\n"))
        << "two empty lines around";
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("/Docs - \\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2}\\.log$"))
            .match(p.RunLogPath())
            .hasMatch())
        << p.RunLogPath().toStdString();

    main.EmailOptions = 1 | 4;
    tProfile q(&main, "Mail");
    const QByteArray mail = runLog(q, [&] { q.WriteNotificationSettingsToLog(); });
    EXPECT_TRUE(mail.contains(
        "Profil wurde manuell gestartet, und die Benachrichtigung für manuelle Starts ist AN."));
    // runLog only opens and closes the log without a sync, hence this sentence.
    EXPECT_TRUE(mail.contains("Profil wurde nicht ausgeführt, und keine Email sollte versandt werden."));
    EXPECT_TRUE(mail.contains("Diese Einstellungen wurden gespeichert in:\r\nRegistrierungsschlüssel: "
                              "Software\\Tallowmere\r\n"));
}

TEST_F(ProfileHostTest, LoggingSettingsReachTheEngine) {
    tProfile p(&main, "Docs");
    main.LoggingMode = 16 + 32;
    EXPECT_FALSE(p.LoggingEnabled()) << "modulo 4 is 0: no log, whatever the other bits";
    // 17 modulo 4 is 1, so logging is on, yet GetLoggingLevel returns the whole 17 with the higher
    // bit.
    main.LoggingMode = 17;
    EXPECT_TRUE(p.LoggingEnabled());
    EXPECT_EQ(p.GetLoggingLevel(), 17);
    EXPECT_EQ(p.GetLogFolder(), path("logs").toUtf8());
    main.LogFileOverride = path("one.log");
    EXPECT_EQ(p.GetLogFolder(), path("one.log").toUtf8()) << "/LOGFILE= names the file";
    // LoggingMode is still 17 here; the override alone brings the level down to 0.
    EXPECT_EQ(p.GetLoggingLevel(), 0);
    tProfile lone(nullptr, "Docs");
    EXPECT_FALSE(lone.LoggingEnabled());
}

TEST_F(ProfileHostTest, KeepMaxLogsPrunesOnlyThisProfilesLogs) {
    ASSERT_TRUE(testsupport::namesIn(path("logs")).isEmpty());
    QDir().mkpath(path("logs"));
    const QStringList own = {"Docs - 2024-01-01 10.00.00.log", "Docs - 2024-01-02 10.00.00.log",
                             "Docs - 2024-01-03 10.00.00 (Zweiter Durchlauf).log"};
    // Each of these misses the pattern "Docs - date time" with the ending .log in one way: a
    // longer or different profile name, no date, no time or another extension.
    const QStringList others = {"My Docs - 2024-01-01 10.00.00.log", "Docs - Old - 2024-01-01 10.00.00.log",
                                "Docs.log", "Docs - 2024-01-01 notes.txt", "xDocs - 2024-01-01 10.00.00.log"};
    int day = 1;
    for (const QString& name : own + others) {
        const QString f = path("logs/") + name;
        testsupport::writeAll(f, "old\r\n");
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // day starts at 1, so the first file gets January 2 and the eighth January 9. For the
        // profile's own logs, the order by file time is the same as the order by name.
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 1, day++ % 28 + 1), QTime(10, 0)),
                                     QFileDevice::FileModificationTime));
    }
    // The log of the current run counts as one of the two, so only the newest of the three old
    // ones stays.
    main.KeepMaxLogs = 2;
    tProfile p(&main, "Docs");
    runLog(p, [&] { p.ClosePreviewWindow(); });

    QStringList left = testsupport::namesIn(path("logs"));
    EXPECT_TRUE(left.contains(p.RunLogPath().section(QLatin1Char('/'), -1)))
        << "this run's log is the newest";
    EXPECT_TRUE(left.contains(own.at(2)));
    EXPECT_FALSE(left.contains(own.at(0)));
    EXPECT_FALSE(left.contains(own.at(1)));
    for (const QString& name : others)
        EXPECT_TRUE(left.contains(name)) << name.toStdString();

    main.KeepMaxLogs = -1;
    tProfile again(&main, "Docs");
    runLog(again, [&] { again.ClosePreviewWindow(); });
    // left holds seven names: this run's log, one old one and the five others. File names go down
    // to the second, so a second run within the same second reuses the name and adds no file.
    EXPECT_EQ(testsupport::namesIn(path("logs")).size(),
              left.size() + (again.RunLogPath() == p.RunLogPath() ? 0 : 1))
        << "a negative number keeps all";
}

TEST_F(ProfileHostTest, WaitForFileAccessGivesUpAfterTheProfilesMinutes) {
    tProfile p(&main, "Docs");
    double now = 1000;
    // Clock and sleep are replaced together: sleeping only moves now forward, so the minute passes
    // without real waiting.
    p.ClockSeconds = [&] { return now; };
    p.SleepMilliseconds = [&](std::int32_t Ms) { now += Ms / 1000.0; };
    p.WaitMinutes = 1;
    tSyncResults results;
    std::int32_t start = tProfile::NotStartedMarker;
    int steps = 0;
    // start carries the wait from one call to the next. The bound of 100 ends the test if the wait
    // never gives up.
    while (p.WaitForFileAccess(start, results))
        ASSERT_LT(++steps, 100);
    // 60 seconds at 3 per step make 20 steps; one more is allowed for the limit being passed. The
    // last call, which returns false, isn't counted.
    EXPECT_GE(steps, 20) << "three seconds a step for one minute";
    EXPECT_LE(steps, 21);
    EXPECT_GT(now - 1000, 60.0);

    // Back to the marker, so that the false below comes from the cancel and not from the minute
    // already used up.
    start = tProfile::NotStartedMarker;
    p.CancelRequest = -1;
    const double before = now;
    EXPECT_FALSE(p.WaitForFileAccess(start, results));
    EXPECT_LE(now - before, 0.11) << "a cancel ends the step within 100 ms";
}

TEST_F(ProfileHostTest, AnswersTheEngineReliesOn) {
    main.BufSizeKB = 1024;
    tProfile p(&main, "Docs");
    EXPECT_EQ(p.GetCopyBufferSize(), 1048576);
    // The same profile answers with the new size, so the setting is read at each call: 10240 *
    // 1024 = 10485760.
    main.BufSizeKB = 10240;
    EXPECT_EQ(p.GetCopyBufferSize(), 10485760);
    EXPECT_TRUE(p.HasPreviewWindow()) << "else the preview rows stop early and nothing is copied";
    EXPECT_TRUE(p.MatchSelectionRelativeToBase());
    EXPECT_EQ(p.GetPreviewResult(), 1);
    EXPECT_FALSE(p.IsInteractive());
    // The engine gets the address of the flag itself, so a later RequestAbort shows through a
    // pointer it already holds.
    EXPECT_EQ(p.GetCancelFlag(), &p.CancelRequest);
    p.RequestAbort();
    EXPECT_EQ(p.CancelRequest.load(), -1);

    p.Reset();
    EXPECT_TRUE(p.tSyncProfilePrep::Database) << "a fresh reference database object for each run";
    QStringList* locked = p.BeginLockedFilesList();
    locked->append(QStringLiteral("/a/b"));
    // The profile takes over the list and sets the caller's pointer to null; from here on it is
    // reached through LockedFiles, until Reset drops it.
    p.SetLockedFilesList(locked);
    EXPECT_EQ(locked, nullptr);
    ASSERT_TRUE(p.LockedFiles);
    EXPECT_EQ(p.LockedFiles->size(), 1) << "the list stays with the profile";
    p.Reset();
    EXPECT_FALSE(p.LockedFiles);
}

TEST_F(ProfileHostTest, ProgressGoesToTheTerminal) {
    QByteArray out;
    double now = 0;
    main.SetTerminal(std::make_unique<TTerminalProgress>([&](const QByteArray& B) { out += B; }, false, 0,
                                                         [&] { return now; }));
    tProfile p(&main, "Docs");
    main.Terminal()->BeginRun(QStringLiteral("Docs"));
    p.ShowStatus(1, 2, 1, QStringLiteral("Erstellen der Dateiliste"), 120, 0);
    now += 1;
    p.PreviewStatistics.ActionCount = 3;
    p.ShowFileNumber(2);
    now += 1;
    tSyncResults r;
    r.TotalBytes = 4096;
    // 1024 of 4096 bytes gives the 25.00% expected below.
    p.ShowTotalBytesProgress(r, 1024);
    now += 1;
    p.ShowCopying(QStringLiteral("A/b.txt"));
    EXPECT_TRUE(out.contains("Docs:  Einlesen ... 120 Einträge\n")) << out.constData();
    // The last finished line: n line feeds split into n + 1 pieces, and the piece at n - 1 ends at
    // the last line feed. "a\nb\n" gives "a", "b" and an empty piece, so index 1 is "b".
    const QByteArray last = out.split('\n').value(out.count('\n') - 1);
    EXPECT_TRUE(last.startsWith("Docs:  Datei Nr. 2 von 3  ") && last.contains(" ( 25.00%)  Kopiere A/b.txt"))
        << out.constData();
    EXPECT_EQ(p.LastMessage, QByteArray("Kopiere A/b.txt"));
}
