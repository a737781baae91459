// The run log: names by mode, part and pass; the header; appending only,
// never through a link; credentials never in it.
#include "base/KrVssAbstract.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/Progress.h"
#include "platform/FileNames.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using SyncProfilePrep::RunLogFileName;
using testsupport::HeadlessHost;

namespace {

// 2024-03-05 14:07:09 local.
const TDateTime Moment = 45356.0 + (14 * 3600 + 7 * 60 + 9) / 86400.0;

} // namespace

TEST(RunLogNames, ByModePartAndPass) {
    struct Case {
        std::int32_t mode, part, pass;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {1, 1, 1, "P", "/logs/tmx.log"},
        {2, 1, 1, "A:B/C", "/logs/A.B-C.log"},
        {2, 1, 1, "x<y>*?|\"z", "/logs/xy'z.log"},
        {3, 1, 1, "Docs", "/logs/Docs - 2024-03-05 14.07.09.log"},
        {3, 3, 2, "Docs", "/logs/Docs - 2024-03-05 14.07.09 (Zweiter Durchlauf) TEIL 3.log"},
        {3, 1, 4, "Docs", "/logs/Docs - 2024-03-05 14.07.09 (Durchlauf Nr. 4).log"},
        {3, 2, 1, "Docs", "/logs/Docs - 2024-03-05 14.07.09 TEIL 2.log"},
        {0, 1, 1, "Docs", "/var/log/given.log"},
    };
    for (const Case& c : cases) {
        const QString folder = c.mode == 0 ? QStringLiteral("/var/log/given.log") : QStringLiteral("/logs");
        EXPECT_EQ(RunLogFileName(folder, c.mode, QString::fromUtf8(c.name), Moment, c.part, c.pass),
                  QString::fromUtf8(c.expected))
            << c.mode << " " << c.name;
    }
}

class RunLog : public testsupport::TwoSidedFixture {};

TEST_F(RunLog, HeaderNamesProfileSidesDirectionAndMode) {
    Profile().ExactMirror = true;
    Run();
    const QByteArray log = RunLogText();
    EXPECT_TRUE(
        log.startsWith("Tallowmere v3.77, build 720\r\n\r\n\r\nLogbuch für Profil Docs, gestartet um "));
    EXPECT_TRUE(log.contains("\r\nLINKS : " + Left().toUtf8() + "\r\n"));
    EXPECT_TRUE(log.contains("\r\nRECHTS: " + Right().toUtf8() + "\r\n\r\n"));
    EXPECT_TRUE(log.contains("\r\nKopierrichtung: Links nach Rechts\r\nModus: Exakte Spiegelung\r\n"));
    EXPECT_TRUE(log.contains("\r\nDas Profil wird im unbeaufsichtigten Modus ausgeführt.\r\n\r\n"));
    EXPECT_TRUE(Host().RunLogPath().endsWith(QStringLiteral("/logs/Docs.log")));

    Profile().ExactMirror = false;
    Profile().RightToLeft = true;
    Unattended = false;
    LoggingLevel = 3 + 16;
    Run();
    const QByteArray second = RunLogText();
    EXPECT_TRUE(second.contains("Verkürztes Logbuch für Profil Docs"));
    EXPECT_TRUE(second.contains("Kopierrichtung: Bidirektional (Links nach Rechts und Rechts nach Links)"));
    EXPECT_FALSE(second.contains("Modus: Exakte Spiegelung"));
    EXPECT_TRUE(second.contains("Das Profil wird im beaufsichtigten Modus ausgeführt."));
}

TEST_F(RunLog, NoPasswordReachesTheLog) {
    Profile().RightPath = QStringLiteral("ftp://anna:geheim123@files.example/backup");
    Run();
    const QByteArray log = RunLogText();
    EXPECT_TRUE(log.contains("RECHTS: ftp://files.example/backup\r\n"));
    EXPECT_FALSE(log.contains("geheim123"));
    EXPECT_FALSE(log.contains("anna"));
}

TEST_F(RunLog, AppendsAndAFurtherPartAddsOnlyItsPartLine) {
    Run();
    const QByteArray first = RunLogText();
    ASSERT_FALSE(first.isEmpty());
    // The same profile log again: appended, nothing rewritten.
    Run();
    const QByteArray both = RunLogText();
    EXPECT_TRUE(both.startsWith(first));
    EXPECT_GT(both.size(), first.size());

    // A further part of a split job on the open log.
    auto host = LoadHost();
    auto scope = host->EnterRunThread();
    host->OpenRunLog();
    ASSERT_TRUE(host->RunLogOn);
    QFile f(host->RunLogPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const qint64 before = f.size();
    host->PartNumber = 2;
    host->ResumePath = QStringLiteral("/left/M");
    host->OpenRunLog();
    host->CloseRunLogFile();
    f.seek(before);
    EXPECT_EQ(f.readAll(), QByteArray("\r\n\r\nTEIL 2\r\n-----------------------\r\n"));
}

TEST_F(RunLog, TimeStampedLines) {
    SyncProfileBaseClass::SetClock([] { return Moment; });
    LoggingLevel = 2 + 32;
    Run();
    SyncProfileBaseClass::SetClock({});
    EXPECT_TRUE(RunLogText().contains("14:07:09: RECHTS: " + Right().toUtf8()));
}

// A log folder or log file that is a link is never written through, and a
// folder that cannot be written switches logging off; the run goes on.
TEST_F(RunLog, LinkedOrUnwritableLogIsRefused) {
    const QString target = Root() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_EQ(::symlink(testsupport::enc(target).constData(), testsupport::enc(LogFolder()).constData()), 0);
    HeadlessHost& h = Run();
    EXPECT_FALSE(h.RunLogOn);
    EXPECT_TRUE(h.RunLogProblem.startsWith("Das Logbuch kann nicht geschrieben werden: "));
    EXPECT_TRUE(QDir(target).isEmpty());
    EXPECT_EQ(h.LeftPathExpanded, Left()) << "the run goes on";

    // The log file itself a link to a file that must stay untouched.
    ASSERT_EQ(::unlink(testsupport::enc(LogFolder()).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(LogFolder()));
    const QString victim = Root() + QStringLiteral("/victim");
    testsupport::writeAll(victim, "keep");
    ASSERT_EQ(::symlink(testsupport::enc(victim).constData(),
                        testsupport::enc(LogFolder() + QStringLiteral("/Docs.log")).constData()),
              0);
    EXPECT_FALSE(Run().RunLogOn);
    EXPECT_EQ(testsupport::readAll(victim), QByteArray("keep"));

    // A log folder that is a file.
    ASSERT_EQ(::unlink(testsupport::enc(LogFolder() + QStringLiteral("/Docs.log")).constData()), 0);
    ASSERT_TRUE(QDir(LogFolder()).removeRecursively());
    testsupport::writeAll(LogFolder(), "file");
    EXPECT_FALSE(Run().RunLogOn);
}

// One log for all profiles: lines of other runs stay as they were.
TEST_F(RunLog, SharedLogKeepsOtherRunsLines) {
    ASSERT_TRUE(QDir().mkpath(LogFolder()));
    testsupport::writeAll(LogFolder() + QStringLiteral("/tmx.log"), "earlier run\r\n");
    LoggingLevel = 1;
    Run();
    const QByteArray log = RunLogText();
    EXPECT_TRUE(log.startsWith("earlier run\r\nTallowmere v3.77"));
}

TEST_F(RunLog, NewLogFileIsPrivate) {
    Run();
    struct stat st;
    ASSERT_EQ(::stat(testsupport::enc(Host().RunLogPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// How the profile is run: a worker thread started by hand wins over
// everything else, then a worker process, then the scheduler.
TEST_F(RunLog, RunModeSentenceAndAnEmptyMultiFolderList) {
    struct Restore {
        ~Restore() {
            SyncProfileBaseClass::ThreadMode = false;
            SyncProfileBaseClass::WorkerProcess = false;
            SyncProfileBaseClass::StartFlag = false;
            Progress::PumpHook.store(&Progress::ProcessMessagesDefault);
            KrVssAbstract::IdleHook.store(nullptr);
        }
    } restore;
    SyncProfileBaseClass::WorkerProcess = true;
    Run();
    EXPECT_TRUE(RunLogText().contains("Das Profil wird in einem separaten Prozess vom Timer ausgeführt."));
    SyncProfileBaseClass::ThreadMode = true;
    SyncProfileBaseClass::StartFlag = true;
    QFile::remove(Host().RunLogPath());
    Run();
    EXPECT_TRUE(
        RunLogText().contains("Das Profil wird in einem separaten Prozess ausgeführt (manueller Start)."));
    EXPECT_FALSE(RunLogText().contains("unbeaufsichtigten"));

    SyncProfileBaseClass::ThreadMode = false;
    SyncProfileBaseClass::StartFlag = false;
    SyncProfileBaseClass::WorkerProcess = false;
    Profile().LeftPath = QStringLiteral("*");
    Profile().BaseFolderItems.clear();
    QFile::remove(Host().RunLogPath());
    Run();
    EXPECT_TRUE(RunLogText().contains("\r\nLINKS :\r\n\r\nRECHTS: ")) << RunLogText().toStdString();
}
