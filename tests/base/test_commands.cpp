/*
 * Starts real processes through ExecuteAndWait and checks the returned result, the logged lines
 * and LastExitCode. Most tests hand a command string to run(), which gathers the callback's texts
 * in an Outcome; where arguments matter, a small shell script writes them to a file and readLines
 * fetches them back. Characters in front of the command, such as "!", "#", "[135]" or "*001*",
 * change how it is run and are part of what is tested. The clock hook, the progress object and
 * LastExitCode are shared by the whole process, so the fixture resets the first two after each
 * test and LastExitCode is read before the next run. Several tests prove waiting or not waiting by
 * elapsed time, with limits chosen below the sleep they start.
 */
#include "base/KrExecAndWait.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <sys/stat.h>

using namespace KrExecAndWait;

namespace {

// Being a QByteArray, it lets expressions such as CRLF + "text" build a byte string; two plain
// literals could not be added.
const QByteArray CRLF = "\r\n";

// The hook takes a plain function, which cannot capture anything, so a test passes its chosen day
// to fakeClock through this variable.
TDateTime fakeNow = 0;
TDateTime fakeClock() {
    return fakeNow;
}
// Counts days from 1899-12-30 and adds half a day, so the value means noon and stays clear of the
// day boundaries. 2024-01-01 gives 45292.5.
TDateTime dayOf(int y, int m, int d) {
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) + 0.5;
}

struct Outcome {
    bool result = false;
    // One entry for each call of the log callback, so the tests can check how many messages came
    // as well as their text.
    QList<QByteArray> log;
};

// Runs one command and collects what it reports. The timeout is in seconds, and the default of 120
// is far longer than the commands started here. The entries of args are passed apart from the
// command text and are not split.
Outcome run(const QByteArray& cmd, int timeout = 120, bool showProgress = false, bool split = true,
            const QStringList& args = {}) {
    Outcome r;
    r.result = ExecuteAndWait(
        cmd, args, true, timeout, showProgress, split, [&](const QByteArray& t) { r.log << t; }, true);
    return r;
}

// A test program that writes each of its arguments on a line of its own.
QString writeArgPrinter(const QString& folder, const QString& out) {
    // The blank in the file name is deliberate: the program can only be found if the splitting
    // copes with it.
    const QString path = folder + "/print args";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The redirection creates or empties the output file even when there are no arguments, so the
    // file's existence shows that the script ran. An empty argument leaves an empty line.
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out.toUtf8() + "'\n");
    // Closing comes before the first run because the script must be fully written, and Linux
    // refuses to execute a file that is still open for writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A missing file and an empty one both give an empty list, so tests that care about the difference
// check for the file as well.
QStringList readLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList l = QString::fromUtf8(f.readAll()).split('\n');
    // The newline after the last argument yields one extra empty element, and just that one is
    // dropped. The text "a\n\n" splits into "a", "", "" and becomes "a", "", which keeps a genuine
    // empty last argument.
    if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
}

// Progress that presses Skip or Cancel after a few polls and records what
// the routine asked of it.
class FakeProgress : public tWaitProgress {
public:
    // Number of StepProgress calls after which the button counts as pressed.
    int pressAfter = 3;
    // Chooses the button: true presses Cancel, false presses Skip. The two answers below can
    // therefore not both be true.
    bool cancel = false;
    // These add up over several runs, so a test that reuses the object sets back the ones it
    // depends on. With steps left at 3 the button would already be down at the first poll of the
    // next run.
    int steps = 0, starts = 0, stops = 0;
    QStringList captions;
    void StartCount(int, bool, bool, const QString& Caption) override {
        ++starts;
        captions << Caption;
    }
    void StepProgress() override { ++steps; }
    bool Cancelled() override { return cancel && steps >= pressAfter; }
    bool Skipped() override { return !cancel && steps >= pressAfter; }
    void StopProgress() override { ++stops; }
};

// Gives each test its own temporary folder and undoes the process-wide hooks afterwards.
class Commands : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test works with an unusable
    // folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The progress object is a local variable of the test and is already destroyed at this point,
    // so the registered pointer must not stay behind for the next test.
    void TearDown() override {
        NowHook.store(nullptr);
        SetWaitProgress(nullptr);
    }
    QTemporaryDir dir;
};

} // namespace

TEST(CommandPrefixes, WeekdayNumberCountsMondayAsOne) {
    EXPECT_EQ(WeekdayNumber(dayOf(2024, 1, 1)), 1); // a Monday
    EXPECT_EQ(WeekdayNumber(dayOf(2024, 1, 7)), 7);
    EXPECT_EQ(WeekdayNumber(0.0), 6); // 1899-12-30 was a Saturday
}

TEST_F(Commands, WeekdayListRunsOnlyOnListedDays) {
    NowHook.store(fakeClock);
    // 1 January 2024 was a Monday, so days 1 to 7 are also the weekday numbers. "[135]true" runs
    // on day 3, a Wednesday, and not on day 2. The table also pins that "!" may stand before or
    // after the list, that an empty list excludes the day, and that the "x" in "[x1]" does no
    // harm.
    struct Case {
        const char* cmd;
        int day; // of January 2024: 1 = Monday
        bool runs;
    } cases[] = {
        {"[135]true", 1, true},  {"[135]true", 2, false}, {"[135]true", 3, true}, {"[135]true", 5, true},
        {"[135]true", 7, false}, {"![7]true", 7, true},   {"[7]!true", 7, true},  {"![7]true", 6, false},
        {"[7]!true", 6, false},  {"[]true", 1, false},    {"[x1]true", 1, true},  {"&[2]true", 2, true},
    };
    for (const Case& c : cases) {
        // Set before the run, since the command's weekday check reads the clock during the call.
        fakeNow = dayOf(2024, 1, c.day);
        const Outcome r = run(c.cmd);
        EXPECT_EQ(r.result, c.runs) << c.cmd << " on day " << c.day;
        // The logged command has lost its prefixes, so "![7]true" is reported as plain "true".
        if (!c.runs)
            EXPECT_TRUE(r.log.isEmpty()) << c.cmd << ": an excluded day logs nothing";
        else
            EXPECT_EQ(r.log, QList<QByteArray>{CRLF + "Erfolgreich ausgeführt: true" + CRLF}) << c.cmd;
    }
}

TEST_F(Commands, EmptyCommandIsNotStarted) {
    // Once prefixes and blanks are taken away nothing is left to start. This gives false without a
    // log line, unlike a program that cannot be started, which does log an error.
    for (const char* cmd : {"", "!", "#", "  ", "!#&"}) {
        const Outcome r = run(cmd);
        EXPECT_FALSE(r.result) << cmd;
        EXPECT_TRUE(r.log.isEmpty()) << cmd;
    }
}

TEST_F(Commands, OutcomeLinesAreExact) {
    Outcome r = run("true");
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.log, QList<QByteArray>{CRLF + "Erfolgreich ausgeführt: true" + CRLF});
    EXPECT_EQ(LastExitCode, 0u);

    r = run(R"(sh -c "exit 3")");
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.log, QList<QByteArray>{CRLF + R"(Ausgeführt sh -c "exit 3", Exit Code=3)" + CRLF});
    EXPECT_EQ(LastExitCode, 3u);

    // The shell kills itself with signal 9, and the signal is reported in the usual shell manner
    // as 128 + 9 = 137.
    r = run(R"(sh -c "kill -9 $$")");
    EXPECT_FALSE(r.result);
    // Has to be a fatal check, because first() on an empty list is not allowed.
    ASSERT_EQ(r.log.size(), 1);
    EXPECT_TRUE(r.log.first().endsWith(", Exit Code=137" + CRLF)) << r.log.first().constData();

    r = run("/no/such/program --x");
    EXPECT_FALSE(r.result);
    // The error text may carry the system's own wording after ours.
    ASSERT_EQ(r.log.size(), 1);
    EXPECT_TRUE(r.log.first().startsWith("Fehler beim Ausführen von /no/such/program --x" + CRLF +
                                         "Die Datei wurde nicht gefunden."));
    EXPECT_TRUE(r.log.first().endsWith(CRLF));
}

TEST_F(Commands, TimeOutLeavesTheProcessRunning) {
    const QString marker = dir.filePath("done");
    // The marker path sits in single quotes inside the double-quoted script, so the shell receives
    // it as one word.
    const QByteArray cmd = "sh -c \"sleep 3; touch '" + marker.toUtf8() + "'\"";
    QElapsedTimer t;
    t.start();
    const Outcome r = run(cmd, 1);
    // The command needs at least 3 seconds, so a return before 2.8 shows that the wait of 1 second
    // ended first.
    EXPECT_LT(t.elapsed(), 2800);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(LastExitCode, StillActive);
    EXPECT_EQ(r.log, QList<QByteArray>{
                         CRLF + "Ausgeführt " + cmd + CRLF +
                         "Das ausgeführte Prozess läuft noch, die Wartezeit wurde überschritten." + CRLF});
    // Polls for up to 8 seconds until the command creates its marker. The file can only appear if
    // the process went on after the time-out, and this wait also keeps the temporary folder alive
    // until then.
    for (int i = 0; i < 80 && !QFile::exists(marker); ++i)
        QThread::msleep(100);
    EXPECT_TRUE(QFile::exists(marker)) << "the command was ended by the time-out";
}

TEST_F(Commands, TimeOutOfZeroEndsAfterTheFirstPoll) {
    QElapsedTimer t;
    t.start();
    Outcome r = run("sleep 3", 0);
    EXPECT_FALSE(r.result);
    EXPECT_LT(t.elapsed(), 2500);
    // "!" ignores the time-out.
    r = run("!sleep 0.3", 0);
    EXPECT_TRUE(r.result);
}

TEST_F(Commands, WaitFollowsOnlyTheDirectChild) {
    QElapsedTimer t;
    t.start();
    // The child starts a background job that outlives it and exits at once.
    const Outcome r = run(R"(sh -c "sleep 3 >/dev/null 2>&1 & exit 0")", 10);
    EXPECT_TRUE(r.result);
    // The background job sleeps for 3 seconds, so a faster return shows that the wait ended with
    // the shell itself.
    EXPECT_LT(t.elapsed(), 2500);
}

TEST_F(Commands, NonExecutableFileAndUnmatchedBlankPath) {
    const QString file = dir.filePath("plain");
    // QFile creates the script without execute permission, which leads to the access error rather
    // than the not-found error.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    Outcome r = run(file.toUtf8());
    EXPECT_FALSE(r.result);
    ASSERT_EQ(r.log.size(), 1);
    EXPECT_TRUE(r.log.first().startsWith("Fehler beim Ausführen von " + file.toUtf8() + CRLF +
                                         "Zugriff verweigert."));

    r = run(dir.filePath("no such/tool -a").toUtf8());
    EXPECT_FALSE(r.result);
    ASSERT_EQ(r.log.size(), 1);
    // Looks just for the reason, so the test does not fix at which blank the unmatched path was
    // divided.
    EXPECT_TRUE(r.log.first().contains(CRLF + "Die Datei wurde nicht gefunden."))
        << r.log.first().constData();
}

TEST_F(Commands, SplitFindsProgramWithBlanksAndKeepsQuotedParameters) {
    const QString out = dir.filePath("args");
    const QString tool = writeArgPrinter(dir.path(), out);
    // The unquoted program path contains a blank itself. Of the parameters, the two blanks before
    // "b c" add no empty argument, the quotes around it are removed, d\"e becomes d"e, and the
    // final pair of quotes arrives as an empty argument.
    const Outcome r = run(tool.toUtf8() + R"( /a  "b c" d\"e "")");
    EXPECT_TRUE(r.result);
    EXPECT_EQ(readLines(out), (QStringList{"/a", "b c", "d\"e", ""}));

    // Without splitting the whole command is the program.
    EXPECT_TRUE(run(tool.toUtf8(), 120, false, false).result);
    // The first run left four lines here, so an empty list shows that the second run rewrote the
    // file without arguments.
    EXPECT_TRUE(readLines(out).isEmpty());
}

TEST_F(Commands, ProgramPathsWithBlanks) {
    // The program lives in "my tools"; beside it stand things whose names are
    // prefixes of its path.
    const QString out = dir.filePath("args");
    ASSERT_TRUE(QDir(dir.path()).mkdir("my tools"));
    const QString tool = writeArgPrinter(dir.filePath("my tools"), out);
    const QString prefix = dir.filePath("my");
    // Each case plants an obstacle, then runs the command. The FIFO matters because opening one
    // blocks until its other end is opened, so a search that opened its candidates would hang.
    const struct {
        const char* what;
        std::function<void()> plant;
        QByteArray command;
    } cases[] = {
        {"data file named like a prefix",
         [&] {
             QFile f(prefix);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         tool.toUtf8() + " /a"},
        {"folder named like a prefix", [&] { ASSERT_TRUE(QDir().mkdir(dir.filePath("my tools/print"))); },
         tool.toUtf8() + " /a"},
        {"FIFO named like a prefix", [&] { ASSERT_EQ(::mkfifo(prefix.toUtf8().constData(), 0600), 0); },
         tool.toUtf8() + " /a"},
        {"quoted, with an executable prefix",
         [&] {
             QFile f(prefix);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // If the shorter path were started by mistake, exit code 3 would turn the result to
             // false.
             f.write("#!/bin/sh\nexit 3\n");
             f.close();
             f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         },
         "\"" + tool.toUtf8() + "\" /a"},
        {"quoted, nothing after it", [] {}, "\"" + tool.toUtf8() + "\""},
    };
    for (const auto& c : cases) {
        // Clears the previous obstacle and the old output, so each case meets just its own
        // obstacle, and an output file proves that the tool ran this time.
        QFile::remove(prefix);
        QDir(dir.filePath("my tools/print")).removeRecursively();
        QFile::remove(out);
        c.plant();
        const Outcome r = run(c.command);
        EXPECT_TRUE(r.result) << c.what << ": " << r.log.value(0).toStdString();
        EXPECT_TRUE(QFile::exists(out)) << c.what;
        // The last command ends with a quote rather than "/a", so there the script must have
        // received no arguments.
        EXPECT_EQ(readLines(out), c.command.endsWith("/a") ? QStringList{"/a"} : QStringList{}) << c.what;
    }
}

TEST_F(Commands, OutsideArgumentsReachTheProgramUnchanged) {
    const QString out = dir.filePath("args");
    const QString tool = writeArgPrinter(dir.path(), out);
    // Run through a shell, this text would close the quotes, create a file and execute id. It has
    // to arrive as one ordinary argument instead.
    const QString evil = R"(x"; touch pwned; "$(id))";
    const QString pwned = dir.filePath("pwned");
    const QByteArray cmd = "!" + tool.toUtf8() + " --left";
    const Outcome r = run(cmd, 120, false, true, {evil, "a b"});
    EXPECT_TRUE(r.result);
    EXPECT_EQ(readLines(out), (QStringList{"--left", evil, "a b"}));
    EXPECT_FALSE(QFile::exists(pwned));
    // A touch with a relative name would act in the current folder, so that place is checked
    // besides the temporary one.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("pwned")));
    // The quotes around the outside arguments exist in the log text; the argument list checked
    // above arrived without them.
    EXPECT_EQ(r.log.first(), CRLF + "Erfolgreich ausgeführt: " + tool.toUtf8() + " --left \"" +
                                 evil.toUtf8() + "\" \"a b\"" + CRLF);
}

TEST_F(Commands, ProgramsAreNotLookedUpInTheCurrentFolder) {
    const QString out = dir.filePath("args");
    writeArgPrinter(dir.path(), out);
    const QString saved = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back right after the run and
    // before the temporary folder is deleted.
    QDir::setCurrent(dir.path());
    const Outcome r = run("print args");
    QDir::setCurrent(saved);
    EXPECT_FALSE(r.result);
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(Commands, NoWaitAndDelay) {
    QElapsedTimer t;
    t.start();
    // "#" starts without waiting; "*001*" then delays one second.
    Outcome r = run("#*001*sleep 5");
    EXPECT_TRUE(r.result);
    // The lower limit proves the delay took place, and the upper one that nobody waited for the 5
    // seconds of sleep.
    EXPECT_GE(t.elapsed(), 1000);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_TRUE(r.log.isEmpty());

    // Not a number: the five characters stay part of the command.
    r = run("*abc*true");
    EXPECT_FALSE(r.result);
    ASSERT_EQ(r.log.size(), 1);
    EXPECT_TRUE(r.log.first().startsWith("Fehler beim Ausführen von *abc*true" + CRLF));
    // A delay of 0 is no prefix either.
    r = run("*000*true");
    EXPECT_TRUE(r.log.first().startsWith("Fehler beim Ausführen von *000*true"));
}

TEST_F(Commands, SkipGivesTrueAndCancelFalse) {
    FakeProgress p;
    SetWaitProgress(&p);
    Outcome r = run("sleep 5", 120, true);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.log, QList<QByteArray>{CRLF + "Ausgeführt: sleep 5" + CRLF});
    EXPECT_EQ(p.starts, 1);
    EXPECT_EQ(p.stops, 1);
    EXPECT_EQ(p.captions, QStringList{"Warten auf externen Befehl"});

    p.cancel = true;
    // Starting again from 0 lets the second run poll before Cancel is pressed.
    p.steps = 0;
    r = run("sleep 5", 120, true);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.log, QList<QByteArray>{CRLF + "Ausgeführt: sleep 5" + CRLF});

    // Without ShowProgress the window is neither shown nor asked.
    p.cancel = false;
    p.steps = 0;
    p.starts = 0;
    r = run("sleep 0.2", 120, false);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(p.starts, 0);
    // The word "Erfolgreich" marks a normal end; a skipped or cancelled wait logs "Ausgeführt:"
    // without it, as above.
    EXPECT_EQ(r.log, QList<QByteArray>{CRLF + "Erfolgreich ausgeführt: sleep 0.2" + CRLF});
}

TEST_F(Commands, DelayShowsItsOwnOperationAndCanBeSkipped) {
    FakeProgress p;
    p.pressAfter = 2;
    SetWaitProgress(&p);
    QElapsedTimer t;
    t.start();
    const Outcome r = run("#*010*true", 120, true);
    EXPECT_TRUE(r.result);
    // The prefix asks for 10 seconds, so finishing within 5 shows that Skip cut the delay short.
    // The single caption also shows that "#" opened no second progress for the command.
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(p.captions, QStringList{"Delay as specified"});
    EXPECT_EQ(p.stops, 1);
}
