// When a profile runs next: the allowed moment (weekdays and the daily time
// window), the next run after a run or a change of the schedule, missed
// launches, the random delay and the end of a time window during a run.
//
// Times are local wall-clock TDateTime values, so the arithmetic steps over
// daylight-saving changes by wall time: a daily run at 10:00 stays at 10:00.
#include "base/KrGenericTextConsts.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

namespace SyncProfileBaseClass {

std::atomic<bool> WorkerProcess{false};
std::atomic<bool> RunsOneNamedProfile{false};
thread_local bool StartFlag = false;

namespace {

constexpr double OneSecond = 1.0 / 86400.0;
constexpr double OneMinute = 1.0 / 1440.0;
// Days of 0001-01-01 and 9999-12-31.
constexpr double FirstDay = -693593.0;
constexpr double LastDay = 2958465.0;

const QByteArray Indent20(20, ' ');
const QByteArray Indent24(24, ' ');

double wholeDays(TDateTime T) {
    return std::trunc(T);
}

double timeOfDay(TDateTime T) {
    return T - std::trunc(T);
}

std::mutex clockLock;
TClock clock;

std::mutex randomLock;
TRandomSource randomSource;
// Seeded once, when the program starts.
std::mt19937_64 engine{std::random_device{}()};

// Trace texts: the locale's date-time form; values outside the calendar
// (bad stored data) as plain numbers.
QByteArray traceTime(TDateTime T) {
    if (!(T >= FirstDay && T < LastDay + 1)) return QByteArray::number(T, 'g', 17);
    return dateTimeText(T).toUtf8();
}

QByteArray answerText(bool Value) {
    return KrGenericTextConsts::AnswerTexts[Value ? 1 : 0];
}

// Days of the month of T; a month of 31 days outside the calendar.
double daysInMonth(TDateTime T) {
    if (!(T >= FirstDay && T < LastDay + 1)) return 31;
    QDate date;
    QTime time;
    return Krutils::DecodeDateTime(wholeDays(T), date, time) ? date.daysInMonth() : 31;
}

void trace(const QByteArray& Line) {
    if (TimerLogOpen()) AppendTimerLog(Line);
}

} // namespace

int WeekdayIndex(TDateTime T) {
    if (!std::isfinite(T)) return 0;
    // Day 0 (30 December 1899) is a Saturday; a negative sum counts by its
    // absolute value, as the stored schedules always have.
    return int(std::fmod(std::fabs(wholeDays(T) + 5), 7.0));
}

void SetClock(TClock Clock) {
    std::lock_guard<std::mutex> lock(clockLock);
    clock = std::move(Clock);
}

TDateTime CurrentTime() {
    TClock c;
    {
        std::lock_guard<std::mutex> lock(clockLock);
        c = clock;
    }
    return c ? c() : nowLocal();
}

void SetRandomSource(TRandomSource Source) {
    std::lock_guard<std::mutex> lock(randomLock);
    randomSource = std::move(Source);
}

std::int32_t RandomBelow(std::int32_t Bound) {
    if (Bound <= 1) return 0;
    std::lock_guard<std::mutex> lock(randomLock);
    if (randomSource) return std::clamp(randomSource(Bound), std::int32_t(0), std::int32_t(Bound - 1));
    return std::uniform_int_distribution<std::int32_t>(0, Bound - 1)(engine);
}

} // namespace SyncProfileBaseClass

using namespace SyncProfileBaseClass;

bool tSyncProfileBase::AllowedWeekday(TDateTime T, TDateTime& Next) const {
    // Only Monday..Sunday count; a set without any of them allows every day.
    const unsigned days = Weekdays & 0x7Fu;
    if (days == 0 || (days & (1u << WeekdayIndex(T)))) return true;
    const double day = wholeDays(T);
    // Two weeks: around day 0 the weekday sequence folds back on itself.
    for (int i = 1; i <= 14; ++i) {
        if (days & (1u << WeekdayIndex(day + i))) {
            Next = day + i;
            return false;
        }
    }
    Next = day + 1;
    return false;
}

bool tSyncProfileBase::IsRunTimeAllowed(TDateTime T, TDateTime& Next) const {
    if (!AllowedWeekday(T, Next)) return false;
    if (!UseTimeWindow) return true;
    if (IgnoreTimeWindowOnWeekends && WeekdayIndex(T) >= 5) return true;
    const double s = TimeWindowStart, e = TimeWindowEnd, f = timeOfDay(T);
    // A run the scheduler starts a few seconds early still counts as inside.
    const double tolerance = 30 * OneSecond;
    if (s < e) {
        if (f < s - tolerance) {
            Next = wholeDays(T) + timeOfDay(s);
            return false;
        }
        if (f > e) {
            Next = wholeDays(T) + 1 + timeOfDay(s);
            return false;
        }
        return true;
    }
    if (f >= s - tolerance || f <= e) return true;
    Next = wholeDays(T) + timeOfDay(s);
    return false;
}

void tSyncProfileBase::AlignToScheduleTime(TDateTime& Moment, bool Advance, TDateTime Earliest) const {
    if (RepeatDays < 1 || RepeatHours != 0 || RepeatMinutes != 0 || RepeatSeconds != 0) return;
    Moment = wholeDays(Moment) + timeOfDay(ScheduleStart);
    if (!Advance) return;
    for (int i = 0; i < 361; ++i) {
        TDateTime next = 0;
        if (Moment >= Earliest && IsRunTimeAllowed(Moment, next)) return;
        Moment += RepeatDays;
    }
}

bool tSyncProfileBase::LaunchWasMissed(TDateTime T) const {
    if (!HandleMissedJobs || RepeatMonthly || RepeatDays < 1 || RepeatHours != 0 || RepeatMinutes != 0 ||
        RepeatSeconds != 0 || SettingsChanged == 0)
        return false;
    double gap = RepeatDays + RandomDelayMinutes / 1440.0;
    // Days on which the profile may not run do not count towards the gap.
    double day = wholeDays(LastStart + gap);
    for (int i = 0; i < 14 && day < T; ++i, day += 1) {
        TDateTime next = 0;
        if (AllowedWeekday(day, next)) break;
        gap += 1;
    }
    return wholeDays(T) - wholeDays(LastStart) > gap && wholeDays(T) - wholeDays(SettingsChanged) > gap;
}

void tSyncProfileBase::ApplyRandomDelay() {
    if (RandomDelayMinutes <= 0 || RepeatHours != 0 || RepeatMinutes != 0 || RepeatSeconds != 0) return;
    if (timeOfDay(NextRun) != timeOfDay(ScheduleStart)) return;
    NextRun += RandomBelow(RandomDelayMinutes) * OneMinute;
}

bool tSyncProfileBase::TimeWindowEnded(bool StoppingOnly) {
    if (!IsScheduledRun() && !WorkerProcess) return false;
    if (StartFlag || !UseTimeWindow || (!StopRunningProfiles && StoppingOnly)) return false;
    TDateTime next = 0;
    return !IsRunTimeAllowed(CurrentTime(), next);
}

void tSyncProfileBase::FindNextProfileTime(TDateTime& Next, bool AfterRun, bool& LaunchMissed,
                                           bool AcceptNear, TDateTime MinTime) {
    // A worker that runs one named profile leaves the schedule to the
    // scheduler that started it.
    if (RunsOneNamedProfile) return;
    const TDateTime now = CurrentTime();
    const QByteArray name = ProfileName.toUtf8();
    trace("\r\n" + traceTime(now) + " FindNextProfileTime for " + name + ", currently: " + traceTime(Next));

    double step;
    if ((RepeatDays != 0 || RepeatHours != 0 || RepeatMinutes != 0 || RepeatMonthly) &&
        !SimplifiedScheduling) {
        step = RepeatMonthly ? daysInMonth(Next) : RepeatDays + (RepeatHours + RepeatMinutes / 60.0) / 24.0;
    } else {
        step = RepeatDays + (RepeatHours + RepeatMinutes / 60.0 + RepeatSeconds / 3600.0) / 24.0;
    }
    if (MinTime == 0) MinTime = now + 15 * OneSecond;
    TDateTime allowedAt = 0;

    // A: every n seconds, and the next run already (nearly) due.
    if (!RepeatMonthly && RepeatDays == 0 && RepeatHours == 0 && RepeatMinutes == 0 && RepeatSeconds >= 1 &&
        Next + RepeatSeconds * OneSecond < MinTime) {
        MinTime = now + 2 * OneSecond;
        Next += RepeatSeconds * OneSecond;
        if (Next < MinTime) Next = MinTime;
        if (!IsRunTimeAllowed(Next, allowedAt)) Next = allowedAt;
        NextRun = Next;
        trace(Indent20 + "FoundNextProfileTime A for " + name + ": " + traceTime(Next) +
              " LaunchMissed:" + answerText(LaunchMissed));
        return;
    }

    // B: the simplified every-n-minutes or every-n-seconds form.
    if (SimplifiedScheduling && RepeatDays == 0 && RepeatHours == 0 &&
        (RepeatMinutes > 0 || RepeatSeconds > 0)) {
        const double interval = RepeatMinutes * OneMinute + RepeatSeconds * OneSecond;
        // After a run the next one is an interval after the one just due;
        // the floor below only catches up a run that is late already (a run
        // that lasted longer than the interval, a missed start). Without the
        // interval every run would follow the last one after the floor's
        // 15 seconds, whatever the schedule says.
        if (AfterRun) Next += interval;
        if (Next < MinTime || Next > MinTime + interval) {
            Next = MinTime;
            NextRun = Next;
        }
        if (IsRunTimeAllowed(Next, allowedAt)) {
            trace(Indent20 + "FoundNextProfileTime B for " + name + ": " + traceTime(Next) +
                  " LaunchMissed: " + answerText(LaunchMissed));
            return;
        }
    }

    AlignToScheduleTime(Next, false, 0);

    const auto addRandomDelay = [&] {
        if (RandomDelayMinutes < 1) return;
        trace(Indent20 + "Adding Random Delay, time changed from " + traceTime(Next));
        Next += RandomBelow(RandomDelayMinutes) * OneMinute;
        trace(Indent24 + "to " + traceTime(Next) + ".");
    };

    // C and D: the simplified once-a-day form.
    if (SimplifiedScheduling && RepeatDays == 1 && RepeatHours == 0 && RepeatMinutes == 0) {
        const TDateTime today = wholeDays(now) + timeOfDay(ScheduleStart);
        // Started today already (from a minute before its time on): tomorrow.
        Next = (today - 60 * OneSecond <= LastStart && now > NextRun) ? today + 1 : today;
        if (!AcceptNear && Next - now < 600 * OneSecond) Next += 1;
        addRandomDelay();
        LaunchMissed = HandleMissedJobs && wholeDays(Next) - wholeDays(LastStart) >= 2 &&
                       wholeDays(Next) - wholeDays(SettingsChanged) >= 2 && SettingsChanged != 0;
        if (IsRunTimeAllowed(Next, allowedAt)) {
            if (Next >= MinTime) {
                trace(Indent20 + "FoundNextProfileTime C for " + name + ": " + traceTime(Next) +
                      " LaunchMissed: " + answerText(LaunchMissed));
                return;
            }
            if (Next + 60 * OneSecond >= MinTime) {
                Next = MinTime;
                trace(Indent20 + "FoundNextProfileTime D for " + name + ": " + traceTime(Next) +
                      " LaunchMissed: " + answerText(LaunchMissed));
                return;
            }
        }
    }

    // E: step by the interval until the run is allowed and not too early.
    // A next run far in the past is caught up with larger steps.
    const double catchUp = (MinTime - Next) / 100000.0;
    if (catchUp > step) step = catchUp <= 1 ? catchUp : std::trunc(catchUp) + step;
    trace(Indent20 + "FindNextProfileTime for " + name + ": NextRunAt is now " + traceTime(Next) +
          ", add is:" + longTimeText(step).toUtf8() + ", mintime is:" + traceTime(MinTime));
    if (step > 0) {
        step = std::max(step, OneSecond);
        AlignToScheduleTime(Next, false, 0);
        for (int steps = 1;; ++steps) {
            Next += step;
            // The negated test also gives up on values that compare with
            // nothing (a damaged stored time), which would step forever.
            if (steps > 1000 && !(Next <= MinTime + 8)) {
                Next = 0;
                Scheduled = false;
                trace(Indent20 + "FindNextProfileTime failed for " + name + ".");
                return;
            }
            if (!IsRunTimeAllowed(Next, allowedAt)) {
                Next = allowedAt;
                AlignToScheduleTime(Next, true, MinTime);
                trace(Indent20 + "FindNextProfileTime, time window skipped for " + name + ".");
                break;
            }
            if (Next >= MinTime) break;
        }
        addRandomDelay();
        NextRun = Next;
    }
    LaunchMissed = HandleMissedJobs && LaunchWasMissed(Next);
    trace(Indent20 + "FoundNextProfileTime E for " + name + ": " + traceTime(Next) +
          " LaunchMissed: " + answerText(LaunchMissed));
}
