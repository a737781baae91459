#include "platform/LocalTime.h"

#include <ctime>

namespace platform {

namespace {

constexpr std::int64_t SecondsPerDay = 86400;

// The zone's offset from UTC (seconds east) in force at a UTC moment.
bool offsetAt(std::int64_t utcSeconds, std::int64_t& offset) {
    const time_t t = time_t(utcSeconds);
    if (std::int64_t(t) != utcSeconds) return false;
    struct tm lt;
    if (!localtime_r(&t, &lt)) return false;
    offset = lt.tm_gmtoff;
    return true;
}

} // namespace

bool localFromUtcSeconds(std::int64_t utcSeconds, std::int64_t& localSeconds) {
    std::int64_t offset = 0;
    if (!offsetAt(utcSeconds, offset)) return false;
    localSeconds = utcSeconds + offset;
    return true;
}

bool utcFromLocalSeconds(std::int64_t localSeconds, std::int64_t& utcSeconds) {
    // The offsets a day before and after cover every offset that can apply
    // (no zone is more than a day from UTC, and no zone changes twice a day).
    std::int64_t before = 0, after = 0;
    if (!offsetAt(localSeconds - SecondsPerDay, before) || !offsetAt(localSeconds + SecondsPerDay, after))
        return false;
    const std::int64_t early = localSeconds - before; // read with the earlier offset
    const std::int64_t late = localSeconds - after;   // read with the later offset
    std::int64_t check = 0;
    const bool earlyFits = offsetAt(early, check) && check == before;
    const bool lateFits = offsetAt(late, check) && check == after;
    if (earlyFits && lateFits) {
        // Repeated hour: the second occurrence.
        utcSeconds = early > late ? early : late;
        return true;
    }
    if (earlyFits || lateFits) {
        utcSeconds = earlyFits ? early : late;
        return true;
    }
    if (before == after) {
        // Two changes within the window: no rule to apply, keep the offset.
        utcSeconds = early;
        return true;
    }
    // Skipped hour: the change lies between the two readings, where the
    // offset turns from `before` to `after`. Find its first second.
    std::int64_t lo = late < early ? late : early;
    std::int64_t hi = late < early ? early : late;
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (!offsetAt(mid, check)) return false;
        if (check == after)
            hi = mid;
        else
            lo = mid;
    }
    utcSeconds = hi;
    return true;
}

} // namespace platform
