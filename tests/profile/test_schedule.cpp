// The schedule: allowed moments, the next run in each of its forms, missed
// launches, the random delay and the end of the time window, all at a fixed
// moment in Europe/Berlin.
#include "base/KrutilsSettings.h"
#include "platform/Registry.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <functional>
#include <limits>

using namespace SyncProfileBaseClass;

namespace {

// Moments and intervals are held in days, so a second is this fraction of one, and adding a
// multiple of it to a TDateTime moves it by that many seconds.
constexpr double Sec = 1.0 / 86400.0;

// The fields go in as a plain date and time without a zone, so a moment written here is a reading
// of the wall clock. Leaving out the time gives midnight, which lets tod() be added to the result.
TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return Krutils::EncodeDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// The sum is formed in whole seconds and scaled once at the end: tod(12, 0) is 43200 seconds, or
// 0.5. The same value serves as a time of day for the window and as an offset, so tod(0, 17) also
// means 17 minutes.
TDateTime tod(int h, int mi, int s = 0) {
    return (h * 3600 + mi * 60 + s) * Sec;
}

// 2024-03-04 is a Monday.
const TDateTime Monday = at(2024, 3, 4);

// Used for failure messages, where a bare count of days would be unreadable. The milliseconds show
// whether a result misses by rounding or by a real step.
QString text(TDateTime t) {
    return Krutils::DateTimeFields(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// The clock, the random source, the settings, the logs and the three run flags are shared by the
// whole process, so the fixture puts them into a known state around each test. A test that needs
// another value sets it after SetUp.
class Schedule : public ::testing::Test {
protected:
    // The logs are closed before their folder is removed, since an open log would go on writing
    // into a deleted file. The random source returns 0, so a random delay adds nothing unless the
    // test installs a source of its own.
    void SetUp() override {
        Krutils::SettingsIniFile.reset();
        Krutils::RegistryKeyPath = "Software\\Tallowmere";
        QFile::remove(platform::registryFile(platform::RegRoot::CurrentUser));
        CloseGlobalLogs();
        QDir(testsupport::testHome() + QStringLiteral("/logs")).removeRecursively();
        SetRandomSource([](std::int32_t) { return 0; });
    }
    // Empty functions take the test clock and random source out again, and the flags go back to
    // false. Without this, a flag set in one test would change the outcome of the ones that run
    // after it in the same process.
    void TearDown() override {
        SetClock({});
        SetRandomSource({});
        CloseGlobalLogs();
        WorkerProcess = false;
        RunsOneNamedProfile = false;
        StartFlag = false;
    }
    // The moment is captured by value because the clock function outlives this call. Time then
    // stands still until the next setNow, so exact expectations are possible.
    void setNow(TDateTime now) {
        SetClock([now] { return now; });
    }
    // The path has to be in the settings before the logs are opened, as that is where the opening
    // finds it. The path is returned so that the test can read the file afterwards.
    QString openTimerLog() {
        const QString path = testsupport::testHome() + QStringLiteral("/logs/timer.log");
        Krutils::WriteSetting("TimerLogFile", path.toUtf8(), "Main");
        OpenGlobalLogs();
        return path;
    }
    // A file that cannot be opened reads as empty, so a missing log fails the content checks
    // instead of stopping the test.
    static QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Monday is 0 and Sunday 6. The index is the size of the whole days plus 5, modulo 7, so the time
// of day drops out: day 0 gives 5, and Monday + 0.75 still gives 0.
TEST_F(Schedule, WeekdayIndex) {
    EXPECT_EQ(WeekdayIndex(0), 5); // 30 December 1899, a Saturday
    EXPECT_EQ(WeekdayIndex(Monday + 0.75), 0);
    EXPECT_EQ(WeekdayIndex(Monday + 6), 6);
    EXPECT_EQ(WeekdayIndex(-1), 4);  // |-1 + 5|
    EXPECT_EQ(WeekdayIndex(-12), 0); // |-12 + 5| = 7
    // Converting NaN to an integer is undefined in C++, so a damaged date needs a fixed answer of
    // its own.
    EXPECT_EQ(WeekdayIndex(std::numeric_limits<double>::quiet_NaN()), 0);
}

// Bit 0 of the weekday mask is Monday, so 0x1F is Monday to Friday and 0x7F the whole week. Each
// row gives a window and a mask and says whether the moment is allowed and, if not, when the next
// allowed moment comes.
TEST_F(Schedule, AllowedMoments) {
    struct Case {
        const char* what;
        double start, end;
        bool window, ignoreWeekends;
        std::uint8_t weekdays;
        TDateTime t;
        bool allowed;
        TDateTime next; // when refused
    };
    const TDateTime saturday = Monday + 5;
    // A start later than the end, as in 22:00 to 06:00, makes a window that runs over midnight.
    // Both ends belong to the window, and a run a little early still counts: 21:59:40 passes,
    // being 20 seconds short, while 21:59:00 is refused and sent to 22:00. A refusal by the window
    // yields its next opening, the same day at 07:00 but the next day at 19:00 for a window from 8
    // to 18. A refusal by the weekday alone yields midnight of the next allowed day.
    const Case cases[] = {
        {"night 23:00", tod(22, 0), tod(6, 0), true, false, 0x7F, Monday + tod(23, 0), true, 0},
        {"night 05:00", tod(22, 0), tod(6, 0), true, false, 0x7F, Monday + tod(5, 0), true, 0},
        {"night 06:00", tod(22, 0), tod(6, 0), true, false, 0x7F, Monday + tod(6, 0), true, 0},
        {"night tolerance", tod(22, 0), tod(6, 0), true, false, 0x7F, Monday + tod(21, 59, 40), true, 0},
        {"night noon", tod(22, 0), tod(6, 0), true, false, 0x7F, Monday + tod(12, 0), false,
         Monday + tod(22, 0)},
        {"night 21:59", tod(22, 0), tod(6, 0), true, false, 0x7F, Monday + tod(21, 59), false,
         Monday + tod(22, 0)},
        {"day early", tod(8, 0), tod(18, 0), true, false, 0x7F, Monday + tod(7, 0), false,
         Monday + tod(8, 0)},
        {"day late", tod(8, 0), tod(18, 0), true, false, 0x7F, Monday + tod(19, 0), false,
         Monday + 1 + tod(8, 0)},
        {"day end", tod(8, 0), tod(18, 0), true, false, 0x7F, Monday + tod(18, 0), true, 0},
        {"weekend ignored", tod(8, 0), tod(18, 0), true, true, 0x7F, saturday + tod(20, 0), true, 0},
        {"weekend kept", tod(8, 0), tod(18, 0), true, false, 0x7F, saturday + tod(20, 0), false,
         saturday + 1 + tod(8, 0)},
        {"window off", tod(8, 0), tod(18, 0), false, false, 0x7F, Monday + tod(3, 0), true, 0},
        {"workdays on Saturday", 0, 0, false, false, 0x1F, saturday + tod(10, 0), false, Monday + 7},
        {"workdays on Friday", 0, 0, false, false, 0x1F, Monday + 4 + tod(10, 0), true, 0},
        {"no weekday means all", 0, 0, false, false, 0x00, saturday + tod(10, 0), true, 0},
        {"only the unused bit", 0, 0, false, false, 0x80, saturday + tod(10, 0), true, 0},
        // The weekday refuses before the window is asked.
        {"weekday before window", tod(8, 0), tod(18, 0), true, true, 0x1F, saturday + tod(10, 0), false,
         Monday + 7},
    };
    for (const Case& c : cases) {
        tSyncProfileBase p;
        p.UseTimeWindow = c.window;
        p.TimeWindowStart = c.start;
        p.TimeWindowEnd = c.end;
        p.IgnoreTimeWindowOnWeekends = c.ignoreWeekends;
        p.Weekdays = c.weekdays;
        // No case expects -1, so a value still standing here afterwards proves that the method did
        // not write to it.
        TDateTime next = -1;
        EXPECT_EQ(p.IsRunTimeAllowed(c.t, next), c.allowed) << c.what;
        if (c.allowed) {
            EXPECT_EQ(next, -1) << c.what << ": next is written only when refused";
        } else {
            // Sums of day fractions are not exact in binary, so a tenth of a second is allowed
            // either way.
            EXPECT_NEAR(next, c.next, 0.1 * Sec) << c.what << ": " << text(next).toStdString();
        }
    }
}

// One call of FindNextProfileTime with its surroundings: setup shapes the profile, now fixes the
// clock, and next is the run known so far. The letter opening each name is the form of the
// calculation that the case goes through.
struct NextCase {
    const char* what;
    std::function<void(tSyncProfileBase&)> setup;
    TDateTime now, next;
    bool acceptNear;
    // With 0, as in the whole table, the earliest moment follows from the clock.
    TDateTime minTime;
    TDateTime expected; // the result; NaN: check() decides
    // False means only that NextRun is not compared, not that it has to stay unchanged.
    bool nextRunSet;    // NextRun (a separate copy here) gets the result
    bool launchMissed;
    bool afterRun = false; // Next is the run just due
};

TEST_F(Schedule, NextRunInEachForm) {
    const TDateTime now = Monday + tod(12, 0);
    const auto every30s = [](tSyncProfileBase& p) { p.RepeatSeconds = 30; };
    // Only the time of day of the start matters to the results below: the date lies in January,
    // yet the runs fall in March at 10:00.
    const auto simplifiedDaily = [&](tSyncProfileBase& p) {
        p.SimplifiedScheduling = true;
        p.RepeatDays = 1;
        p.ScheduleStart = at(2024, 1, 1, 10, 0);
    };
    const auto everyMinute = [](tSyncProfileBase& p) {
        p.SimplifiedScheduling = true;
        p.RepeatMinutes = 1;
    };
    const auto every30sSimplified = [](tSyncProfileBase& p) {
        p.SimplifiedScheduling = true;
        p.RepeatSeconds = 30;
    };
    const auto daily10 = [](tSyncProfileBase& p) {
        p.RepeatDays = 1;
        p.ScheduleStart = at(2024, 1, 1, 10, 0);
    };
    // A late run is not made up for one by one: every 30 seconds and an hour late gives a single
    // run 2 seconds from now, every 5 minutes gives one 15 seconds from now. After a run, the
    // interval counts from the run just due: due at 0 with the clock at 2 seconds, every minute
    // gives 60. If the run took 90 seconds, 60 is already past and the result is 90 + 15 = 105.
    const NextCase cases[] = {
        {"A: every 30 s, an hour late", every30s, now, now - 1.0 / 24, false, 0, now + 2 * Sec, true, false},
        {"A: every 30 s, window closed",
         [](tSyncProfileBase& p) {
             p.RepeatSeconds = 30;
             p.UseTimeWindow = true;
             p.TimeWindowStart = tod(20, 0);
             p.TimeWindowEnd = tod(23, 0);
         },
         now, now - 1.0 / 24, false, 0, Monday + tod(20, 0), true, false},
        {"B: every 5 min, an hour late",
         [](tSyncProfileBase& p) {
             p.SimplifiedScheduling = true;
             p.RepeatMinutes = 5;
         },
         now, now - 1.0 / 24, false, 0, now + 15 * Sec, true, false},
        {"B: every 5 min, next within reach",
         [](tSyncProfileBase& p) {
             p.SimplifiedScheduling = true;
             p.RepeatMinutes = 5;
         },
         now, now + 3.0 / 1440, false, 0, now + 3.0 / 1440, false, false},
        // After a run the next one is an interval after the one just due,
        // not the floor of now + 15 s; a run late already still gets it.
        {"B: every minute, after a run", everyMinute, now + 2 * Sec, now, false, 0, now + 60 * Sec, false,
         false, true},
        {"B: every 30 s, after a run", every30sSimplified, now + 2 * Sec, now, false, 0, now + 30 * Sec,
         false, false, true},
        {"B: every minute, after a run of 90 s", everyMinute, now + 90 * Sec, now, false, 0, now + 105 * Sec,
         true, false, true},
        {"C: started today at 10:00, now 10:05",
         [&](tSyncProfileBase& p) {
             simplifiedDaily(p);
             // A start on the same day means today's run is done, so the next one is tomorrow
             // although the clock is only five minutes past 10:00.
             p.LastStart = Monday + tod(10, 0);
         },
         Monday + tod(10, 5), Monday + tod(10, 0), false, 0, Monday + 1 + tod(10, 0), false, false},
        {"C: not started today, 09:55, near refused", simplifiedDaily, Monday + tod(9, 55),
         Monday + tod(10, 0), false, 0, Monday + 1 + tod(10, 0), false, false},
        {"C: not started today, 09:55, near accepted", simplifiedDaily, Monday + tod(9, 55),
         Monday + tod(10, 0), true, 0, Monday + tod(10, 0), false, false},
        {"D: 09:59:50, near accepted", simplifiedDaily, Monday + tod(9, 59, 50), Monday + tod(10, 0), true, 0,
         Monday + tod(10, 0, 5), false, false},
        {"C: missed when last start and change are two days back",
         [&](tSyncProfileBase& p) {
             simplifiedDaily(p);
             // The last start is Saturday at 10:00 and Sunday's run is absent, so a launch counts
             // as missed. The next run nevertheless stays at today's 10:00, which is still ahead
             // at 08:00.
             p.LastStart = Monday - 2 + tod(10, 0);
             p.SettingsChanged = Monday - 30;
         },
         Monday + tod(8, 0), Monday + tod(10, 0), false, 0, Monday + tod(10, 0), false, true},
        {"E: daily, yesterday's run done", daily10, now, Monday - 1 + tod(10, 0), false, 0,
         Monday + 1 + tod(10, 0), true, false},
        {"E: daily keeps its time of day", daily10, now, Monday - 1 + tod(9, 13), false, 0,
         Monday + 1 + tod(10, 0), true, false},
        {"E: monthly steps by the days of the month",
         [](tSyncProfileBase& p) {
             // The step is the length of the month the run lies in: 10 February 2024 plus 29 days
             // is 10 March, whereas a fixed 30 would give 11 March.
             p.RepeatMonthly = true;
             p.ScheduleStart = at(2024, 1, 1, 10, 0);
         },
         at(2024, 2, 20, 12, 0), at(2024, 2, 10, 10, 0), false, 0, at(2024, 3, 10, 10, 0), true, false},
        {"E: nothing to repeat, next run ahead", [](tSyncProfileBase&) {}, now, now + 1, false, 0, now + 1,
         false, false},
        {"E: workdays skip the weekend",
         [&](tSyncProfileBase& p) {
             // Friday's 10:00 has passed, Saturday and Sunday are refused by the mask, and the
             // daily step goes on until Monday at 10:00.
             daily10(p);
             p.Weekdays = 0x1F;
         },
         Monday + 4 + tod(12, 0), Monday + 4 + tod(10, 0), false, 0, Monday + 7 + tod(10, 0), true, false},
        {"E: random delay",
         [&](tSyncProfileBase& p) {
             // The source installed below yields 7 for a bound of 30, so the run moves from 10:00
             // to 10:07.
             daily10(p);
             p.RandomDelayMinutes = 30;
         },
         now, Monday - 1 + tod(10, 0), false, 0, Monday + 1 + tod(10, 7), true, false},
        {"E: daily across the spring change keeps wall time", daily10, at(2024, 3, 30, 12, 0),
         at(2024, 3, 30, 10, 0), false, 0, at(2024, 3, 31, 10, 0), true, false},
        {"E: 02:30 on the day the clocks skip it",
         [](tSyncProfileBase& p) {
             // In Berlin the clocks jump from 02:00 to 03:00 on 31 March 2024, so 02:30 does not
             // exist that day. The expected value is therefore built by adding a day and a
             // fraction to midnight, and the run keeps the number that stands for 02:30.
             p.RepeatDays = 1;
             p.ScheduleStart = at(2024, 1, 1, 2, 30);
         },
         at(2024, 3, 30, 12, 0), at(2024, 3, 30, 2, 30), false, 0, at(2024, 3, 30, 0, 0) + 1 + tod(2, 30),
         true, false},
        {"E: missed launch after a week away",
         [&](tSyncProfileBase& p) {
             daily10(p);
             // The run due six days ago did not start, which sets the missed flag. The next run is
             // still tomorrow at 10:00, as today's time has passed at noon.
             p.LastStart = Monday - 7 + tod(10, 0);
             p.SettingsChanged = Monday - 30;
         },
         now, Monday - 6 + tod(10, 0), false, 0, Monday + 1 + tod(10, 0), true, true},
    };
    // A source has to stay below its bound, so a bound of 7 or less gets 0 instead of 7.
    SetRandomSource([](std::int32_t bound) { return bound > 7 ? 7 : 0; });
    for (const NextCase& c : cases) {
        setNow(c.now);
        tSyncProfileBase p(QByteArray("Nächtlich"));
        // Set so that the check at the end of the loop can tell whether the method switched the
        // schedule off.
        p.Scheduled = true;
        c.setup(p);
        p.NextRun = c.next;
        // NextRun and the argument are kept apart here, unlike in the other tests, so that the
        // method's own write to NextRun can be seen.
        TDateTime next = c.next;
        // Starting from the opposite of the expected value means the check passes only if the
        // method really wrote the flag.
        bool missed = !c.launchMissed;
        p.FindNextProfileTime(next, c.afterRun, missed, c.acceptNear, c.minTime);
        EXPECT_NEAR(next, c.expected, 0.5 * Sec) << c.what << ": got " << text(next).toStdString();
        if (c.nextRunSet) {
            EXPECT_EQ(p.NextRun, next) << c.what;
        }
        // Cases A and B leave the caller's missed flag alone.
        if (std::string(c.what).rfind("A:", 0) != 0 && std::string(c.what).rfind("B:", 0) != 0) {
            EXPECT_EQ(missed, c.launchMissed) << c.what;
        }
        EXPECT_TRUE(p.Scheduled) << c.what;
    }
}

// Stepping by the interval from a run long past must end soon and still land just after the
// minimum time, on an allowed moment.
TEST_F(Schedule, CatchingUpAFarPast) {
    const TDateTime now = Monday + tod(12, 0);
    setNow(now);
    // The calls pass 0 as the minimum, and the method then works with 15 seconds from now. The
    // same moment is worked out here to compare against.
    const TDateTime minTime = now + 15 * Sec;
    // At one hour a step, 10000 days would take 240000 steps and 300 days 7200. The first distance
    // is too far for the real interval, the second is not.
    for (double behind : {10000.0, 300.0}) {
        tSyncProfileBase p;
        p.RepeatHours = 1;
        // Being whole days plus 17 minutes away from the minimum gives the run a minute of its
        // own, by which the test can tell whether the hourly rhythm survived.
        p.NextRun = minTime - behind + tod(0, 17);
        bool missed = false;
        p.FindNextProfileTime(p.NextRun, false, missed, false, 0);
        EXPECT_GE(p.NextRun, minTime) << behind;
        TDateTime next = 0;
        EXPECT_TRUE(p.IsRunTimeAllowed(p.NextRun, next));
        if (behind == 10000) {
            // Stepped by a tenth of a day, larger than the hour.
            EXPECT_LT(p.NextRun, minTime + 0.1);
        } else {
            // The hour stays the step, so the run keeps its minute.
            EXPECT_LT(p.NextRun, minTime + 1.0 / 24);
            EXPECT_EQ(Krutils::DateTimeFields(p.NextRun).time().minute(),
                      Krutils::DateTimeFields(minTime + tod(0, 17)).time().minute());
        }
    }
    // Nothing to repeat and a day behind: second by second to the first
    // allowed moment at or after the minimum time.
    tSyncProfileBase p;
    // A day behind at one second a step is 86400 steps. Their rounding errors add up, hence the
    // small slack in the two checks that follow.
    p.NextRun = minTime - 1;
    bool missed = false;
    p.FindNextProfileTime(p.NextRun, false, missed, false, 0);
    EXPECT_GE(p.NextRun, minTime - 1e-9);
    EXPECT_LT(p.NextRun, minTime + 1.01 * Sec);
}

TEST_F(Schedule, ImpossibleScheduleIsSwitchedOffAndTraced) {
    const QString log = openTimerLog();
    const TDateTime now = Monday + tod(12, 0);
    setNow(now);
    const TDateTime minTime = now + 15 * Sec;
    tSyncProfileBase p(QByteArray("Monatlich"));
    p.Scheduled = true;
    p.RepeatDays = 30;
    // After 1000 steps of 30 days the run is still 10 days before the minimum time, and only step
    // 1001 would bring it 20 days past. The method is expected to give up before that.
    p.NextRun = minTime + 20 - 1001 * 30.0;
    bool missed = false;
    p.FindNextProfileTime(p.NextRun, false, missed, false, 0);
    EXPECT_FALSE(p.Scheduled);
    // Giving up clears both the flag and the moment, so no stale run in the past is left that
    // could look due.
    EXPECT_EQ(p.NextRun, 0);
    const QByteArray content = readFile(log);
    EXPECT_TRUE(
        content.contains("\r\n" + QByteArray(20, ' ') + "FindNextProfileTime failed for Monatlich.\r\n"))
        << content.toStdString();
    // A failed search writes its own line in place of the one that reports a result.
    EXPECT_FALSE(content.contains("FoundNextProfileTime"));
}

// The same search runs twice, first without a timer log and then with one, so that the trace is
// shown to depend on the open log alone.
TEST_F(Schedule, TraceLinesOnlyWithATimerLog) {
    const TDateTime now = Monday + tod(12, 0);
    setNow(now);
    tSyncProfileBase p(QByteArray("Täglich"));
    p.RepeatDays = 1;
    p.ScheduleStart = at(2024, 1, 1, 10, 0);
    p.NextRun = Monday - 1 + tod(10, 0);
    bool missed = true;
    p.FindNextProfileTime(p.NextRun, false, missed, false, 0);
    // SetUp removed the log folder, so a file found here could only come from the call above.
    EXPECT_FALSE(QFile::exists(testsupport::testHome() + QStringLiteral("/logs/timer.log")));

    const QString log = openTimerLog();
    // The first call moved NextRun on, so it is set back to give the second one the same work.
    p.NextRun = Monday - 1 + tod(10, 0);
    p.FindNextProfileTime(p.NextRun, false, missed, false, 0);
    const QByteArray content = readFile(log);
    const QByteArray next = dateTimeText(Monday + 1 + tod(10, 0)).toUtf8();
    EXPECT_TRUE(content.startsWith("\r\n" + dateTimeText(now).toUtf8() +
                                   " FindNextProfileTime for Täglich, currently: "))
        << content.toStdString();
    EXPECT_TRUE(content.contains(QByteArray(20, ' ') + "FoundNextProfileTime E for Täglich: " + next +
                                 " LaunchMissed: Nein\r\n"))
        << content.toStdString();
    // The interval of one day is 1.0, and the trace gives it in the same long time form.
    EXPECT_TRUE(content.contains(", add is:" + longTimeText(1.0).toUtf8() + ", mintime is:"));
}

// The run is twelve hours late at an interval of 30 seconds, so without the flag it would move to
// just after now. The exact comparison shows that it was not touched.
TEST_F(Schedule, WorkerOfOneProfileLeavesTheScheduleAlone) {
    setNow(Monday + tod(12, 0));
    RunsOneNamedProfile = true;
    tSyncProfileBase p;
    p.RepeatSeconds = 30;
    p.NextRun = Monday;
    bool missed = false;
    p.FindNextProfileTime(p.NextRun, false, missed, false, 0);
    EXPECT_EQ(p.NextRun, Monday);
}

// Damaged or extreme values must neither overflow nor loop for ever, and each has to end in one of
// two states: a run that is not in the past, or a schedule switched off with NextRun at 0.
TEST_F(Schedule, BadSchedulesGiveADefinedResult) {
    const TDateTime now = Monday + tod(12, 0);
    setNow(now);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(tSyncProfileBase&)> setup;
        TDateTime next;
    };
    // The far past shows why plain stepping is not enough: near -1e15 neighbouring doubles are an
    // eighth of a day apart, so adding one second changes nothing and the loop would make no
    // headway.
    const Case cases[] = {
        {"huge interval",
         [](tSyncProfileBase& p) { p.RepeatDays = std::numeric_limits<std::int32_t>::max(); }, now},
        {"huge hours", [](tSyncProfileBase& p) { p.RepeatHours = std::numeric_limits<std::int32_t>::max(); },
         now},
        {"negative interval", [](tSyncProfileBase& p) { p.RepeatMinutes = -5; }, now - 1},
        {"before 1900", [](tSyncProfileBase& p) { p.RepeatDays = 1; }, -700000.0},
        {"after 9999", [](tSyncProfileBase& p) { p.RepeatDays = 1; }, 3.5e6},
        {"monthly far out", [](tSyncProfileBase& p) { p.RepeatMonthly = true; }, 1e12},
        {"far past", [](tSyncProfileBase& p) { p.RepeatSeconds = 1; }, -1e15},
        {"damaged next run", [](tSyncProfileBase& p) { p.RepeatHours = 1; }, nan},
        {"huge random delay",
         [](tSyncProfileBase& p) {
             p.RepeatDays = 1;
             p.RandomDelayMinutes = std::numeric_limits<std::int32_t>::max();
         },
         now},
    };
    for (const Case& c : cases) {
        tSyncProfileBase p;
        p.Scheduled = true;
        // Zero would mean settings that were never saved and would turn the check for missed
        // launches off, so any other value keeps that path in play.
        p.SettingsChanged = 1;
        c.setup(p);
        p.NextRun = c.next;
        bool missed = false;
        p.FindNextProfileTime(p.NextRun, false, missed, false, 0);
        // Either a run not before the minimum time, or switched off.
        if (p.Scheduled) {
            // A comparison with NaN is false, so this also fails if the damaged value is still in
            // NextRun.
            EXPECT_GE(p.NextRun, now) << c.what;
        } else {
            EXPECT_EQ(p.NextRun, 0) << c.what;
        }
    }
}

// A launch counts as missed when an allowed day lies between the last start and the moment asked
// about. From Friday to Monday there is none, but by Tuesday Monday's run is absent.
TEST_F(Schedule, MissedLaunches) {
    // Daily on workdays, last start on Friday 2024-03-01.
    tSyncProfileBase p;
    p.RepeatDays = 1;
    p.Weekdays = 0x1F;
    p.SettingsChanged = at(2023, 1, 1);
    p.LastStart = at(2024, 3, 1, 10, 0);
    EXPECT_FALSE(p.LaunchWasMissed(at(2024, 3, 4, 10, 0))); // the weekend does not count
    EXPECT_TRUE(p.LaunchWasMissed(at(2024, 3, 5, 10, 0)));
    // Every day allowed: two days after the last start a daily run was
    // missed, unless a random delay of up to a day may still be pending.
    p.Weekdays = 0x7F;
    // With the whole week allowed, Saturday's run is absent by Sunday. The delay of 1440 minutes
    // set next is a full day, so that run might still be waiting.
    EXPECT_TRUE(p.LaunchWasMissed(at(2024, 3, 3, 10, 0)));
    p.RandomDelayMinutes = 1440;
    EXPECT_FALSE(p.LaunchWasMissed(at(2024, 3, 3, 10, 0)));
    // Only for plain day-based schedules whose settings were ever saved.
    const std::function<void(tSyncProfileBase&)> offs[] = {
        [](tSyncProfileBase& q) { q.SettingsChanged = 0; },
        [](tSyncProfileBase& q) { q.HandleMissedJobs = false; },
        [](tSyncProfileBase& q) { q.RepeatMonthly = true; },
        [](tSyncProfileBase& q) { q.RepeatHours = 1; },
        [](tSyncProfileBase& q) { q.RepeatDays = 0; },
        [](tSyncProfileBase& q) { q.SettingsChanged = at(2024, 3, 4); }, // changed since
    };
    // Each profile starts from the values that gave a missed launch for Tuesday above, and off
    // changes one of them, so that change alone accounts for the false.
    for (const auto& off : offs) {
        tSyncProfileBase q;
        q.RepeatDays = 1;
        q.Weekdays = 0x1F;
        q.SettingsChanged = at(2023, 1, 1);
        q.LastStart = at(2024, 3, 1, 10, 0);
        off(q);
        EXPECT_FALSE(q.LaunchWasMissed(at(2024, 3, 5, 10, 0)));
    }
}

// The delay is added only while the run stands exactly on the scheduled time of day. This keeps
// repeated calls from piling delays on top of each other.
TEST_F(Schedule, RandomDelayOnlyOnTheScheduledTimeOfDay) {
    // The bound is the delay in minutes, and 44 is the largest value below 45, so 10:00 becomes
    // 10:44. A second delay would show up as 11:28.
    SetRandomSource([](std::int32_t bound) {
        EXPECT_EQ(bound, 45);
        return 44;
    });
    tSyncProfileBase p;
    p.RepeatDays = 1;
    p.RandomDelayMinutes = 45;
    p.ScheduleStart = at(2024, 1, 1, 10, 0);
    p.NextRun = Monday + tod(10, 0);
    p.ApplyRandomDelay();
    EXPECT_NEAR(p.NextRun, Monday + tod(10, 44), 0.01 * Sec);
    p.ApplyRandomDelay(); // already delayed: no longer on the time of day
    EXPECT_NEAR(p.NextRun, Monday + tod(10, 44), 0.01 * Sec);
    p.NextRun = Monday + tod(10, 0);
    // With hours in the interval the schedule is no longer day-based, so the run stays exactly
    // where it was, even on the scheduled time of day.
    p.RepeatHours = 1;
    p.ApplyRandomDelay();
    EXPECT_EQ(p.NextRun, Monday + tod(10, 0));

    // The generator without a test source stays within its bound.
    SetRandomSource({});
    for (int i = 0; i < 1000; ++i) {
        const std::int32_t r = RandomBelow(3);
        // The assertion ends the test at the first bad number instead of reporting up to a
        // thousand of them.
        ASSERT_TRUE(r >= 0 && r < 3);
    }
    EXPECT_EQ(RandomBelow(1), 0);
    // There is no number below 0 to choose from, and a remainder by zero would be undefined, so
    // this bound has a fixed result too.
    EXPECT_EQ(RandomBelow(0), 0);
}

// Lets a test decide whether the run counts as started by the schedule, which TimeWindowEnded asks
// through this virtual method.
class ScheduledRunProfile : public tSyncProfileBase {
public:
    bool scheduledRun = false;
    bool IsScheduledRun() const override { return scheduledRun; }
};

// The clock is an hour past the end of the window, and one condition changes at a time. With true
// as the argument, the answer also depends on StopRunningProfiles; with false that setting is
// ignored.
TEST_F(Schedule, TimeWindowEnded) {
    setNow(Monday + tod(19, 0));
    ScheduledRunProfile p;
    p.UseTimeWindow = true;
    p.TimeWindowStart = tod(8, 0);
    p.TimeWindowEnd = tod(18, 0);
    p.StopRunningProfiles = true;
    EXPECT_FALSE(p.TimeWindowEnded(true)); // a run started by hand
    p.scheduledRun = true;
    EXPECT_TRUE(p.TimeWindowEnded(true));
    p.StopRunningProfiles = false;
    EXPECT_FALSE(p.TimeWindowEnded(true));
    EXPECT_TRUE(p.TimeWindowEnded(false));
    StartFlag = true;
    // While StartFlag is set, the end of the window does not count, even for a scheduled run
    // outside it.
    EXPECT_FALSE(p.TimeWindowEnded(false));
    StartFlag = false;
    p.scheduledRun = false;
    WorkerProcess = true;
    // In a worker process the window applies although the run is not marked as scheduled.
    EXPECT_TRUE(p.TimeWindowEnded(false));
    setNow(Monday + tod(12, 0));
    EXPECT_FALSE(p.TimeWindowEnded(false));
    p.UseTimeWindow = false;
    setNow(Monday + tod(19, 0));
    EXPECT_FALSE(p.TimeWindowEnded(false));
}

// The time of day is set first, and then whole intervals are added until the moment is not before
// Earliest and its weekday is allowed.
TEST_F(Schedule, AlignToScheduleTime) {
    tSyncProfileBase p;
    p.RepeatDays = 7;
    p.ScheduleStart = at(2024, 1, 1, 10, 0);
    // Already later than Earliest on an allowed day: only the time of day.
    TDateTime m = Monday + 2 + tod(15, 30);
    p.AlignToScheduleTime(m, true, Monday);
    EXPECT_NEAR(m, Monday + 2 + tod(10, 0), 0.01 * Sec);
    // Forward by the interval until not before Earliest.
    m = Monday + tod(15, 30);
    // 15:30 becomes 10:00 on Monday. One step of 7 days is still before day 10, so a second one
    // leads to day 14.
    p.AlignToScheduleTime(m, true, Monday + 10);
    EXPECT_NEAR(m, Monday + 14 + tod(10, 0), 0.01 * Sec);
    // Forward until the weekday is allowed.
    p.RepeatDays = 1;
    p.Weekdays = 0x1F;
    // Saturday 08:00 moves to 10:00, then Saturday and Sunday are refused and Monday follows.
    // Earliest is 0, so only the weekday drives the steps.
    m = Monday + 5 + tod(8, 0);
    p.AlignToScheduleTime(m, true, 0);
    EXPECT_NEAR(m, Monday + 7 + tod(10, 0), 0.01 * Sec);
    // Only day-based schedules move.
    p.RepeatHours = 2;
    // RepeatDays is still 1, but the added hours are enough to leave the moment untouched,
    // including its time of day.
    m = Monday + tod(15, 30);
    p.AlignToScheduleTime(m, true, Monday + 10);
    EXPECT_EQ(m, Monday + tod(15, 30));
}

// The reference is read just before the clock under test, and five seconds cover the time between
// the two. A clock in UTC would be at least an hour off in Berlin and fail.
TEST_F(Schedule, DefaultClockIsLocalWallTime) {
    SetClock({});
    const QDateTime wall = QDateTime::currentDateTime();
    const TDateTime before = Krutils::EncodeDateTime(wall.date(), wall.time());
    const TDateTime now = CurrentTime();
    EXPECT_NEAR(now, before, 5 * Sec);
}

} // namespace
