// The local time zone's rule: wall-clock times through the spring and autumn
// changes of two zones, each turned into a moment and back.
#include "platform/LocalTime.h"

#include "tests/support/TimeZone.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace platform;

namespace {

// Seconds since 1970 of calendar fields (read as UTC, or as wall-clock time).
std::int64_t at(int Y, int Mo, int D, int H, int Mi, int S = 0) {
    // Qt::UTC keeps the machine's own zone out of the sum. A wall-clock time is counted as if it
    // were UTC, so local minus utc is the zone's offset: 14:00 against 12:00 in a Berlin summer is
    // 7200 seconds.
    return QDateTime(QDate(Y, Mo, D), QTime(H, Mi, S), Qt::UTC).toSecsSinceEpoch();
}

} // namespace

// A time inside the spring gap becomes the moment of the change itself, and a time that occurs
// twice in autumn becomes the second of its two moments. Berlin's 02:30 on 27 October is 00:30 or
// 01:30 UTC, and 01:30 is expected.
TEST(LocalTime, ChangesOfTwoZones) {
    struct Case {
        const char* zone;
        std::int64_t local, utc;
        const char* what;
    };
    const Case cases[] = {
        {"Europe/Berlin", at(2024, 1, 31, 23, 59, 59), at(2024, 1, 31, 22, 59, 59), "winter"},
        {"Europe/Berlin", at(2024, 7, 1, 14, 0), at(2024, 7, 1, 12, 0), "summer"},
        {"Europe/Berlin", at(2024, 3, 31, 1, 59, 59), at(2024, 3, 31, 0, 59, 59), "before the gap"},
        {"Europe/Berlin", at(2024, 3, 31, 2, 0), at(2024, 3, 31, 1, 0), "gap start: the change"},
        {"Europe/Berlin", at(2024, 3, 31, 2, 30), at(2024, 3, 31, 1, 0), "in the gap: the change"},
        {"Europe/Berlin", at(2024, 3, 31, 2, 59, 59), at(2024, 3, 31, 1, 0), "gap end: the change"},
        {"Europe/Berlin", at(2024, 3, 31, 3, 0), at(2024, 3, 31, 1, 0), "after the gap"},
        {"Europe/Berlin", at(2024, 10, 27, 1, 59, 59), at(2024, 10, 26, 23, 59, 59), "before the repeat"},
        {"Europe/Berlin", at(2024, 10, 27, 2, 30), at(2024, 10, 27, 1, 30), "repeated: second, CET"},
        {"Europe/Berlin", at(2024, 10, 27, 3, 0), at(2024, 10, 27, 2, 0), "after the repeat"},
        {"America/New_York", at(2024, 3, 10, 1, 59, 59), at(2024, 3, 10, 6, 59, 59), "before the gap"},
        {"America/New_York", at(2024, 3, 10, 2, 30), at(2024, 3, 10, 7, 0), "in the gap: the change"},
        {"America/New_York", at(2024, 3, 10, 3, 0), at(2024, 3, 10, 7, 0), "after the gap"},
        {"America/New_York", at(2024, 11, 3, 1, 30), at(2024, 11, 3, 6, 30), "repeated: second, EST"},
        {"America/New_York", at(2024, 11, 3, 2, 0), at(2024, 11, 3, 7, 0), "after the repeat"},
        {"UTC", at(1601, 1, 1, 0, 0), at(1601, 1, 1, 0, 0), "no zone"},
    };
    for (const Case& c : cases) {
        const testsupport::ScopedTimeZone zone(c.zone);
        std::int64_t utc = 0, local = 0;
        ASSERT_TRUE(utcFromLocalSeconds(c.local, utc)) << c.zone << " " << c.what;
        EXPECT_EQ(utc, c.utc) << c.zone << " " << c.what;
        // Every moment has one wall-clock time: the one read, except in the
        // gap, whose change shows the first time after it.
        ASSERT_TRUE(localFromUtcSeconds(c.utc, local));
        // The label decides which check applies, so the words "the change" must stay in the text
        // of the gap cases.
        const bool inGap = QByteArray(c.what).contains("the change");
        // Both zones jump from 02:00 to 03:00, so the way back from a gap case shows 03:00,
        // whatever time was read.
        EXPECT_EQ(inGap ? local % 86400 : local, inGap ? 3 * 3600 : c.local) << c.zone << " " << c.what;
    }
}

TEST(LocalTime, WallClockTimesThatIncreaseNeverGiveEarlierMoments) {
    for (const char* name : {"Europe/Berlin", "America/New_York"}) {
        const testsupport::ScopedTimeZone zone(name);
        // Each zone runs through all four days, so the days on which the other one changes serve
        // as ordinary days.
        for (const std::int64_t day :
             {at(2024, 3, 31, 0, 0), at(2024, 10, 27, 0, 0), at(2024, 3, 10, 0, 0), at(2024, 11, 3, 0, 0)}) {
            std::int64_t previous = 0;
            // Five hours in steps of 15 seconds cover the gap or the repeated hour with time on
            // both sides.
            for (std::int64_t s = 0; s < 5 * 3600; s += 15) {
                std::int64_t utc = 0;
                ASSERT_TRUE(utcFromLocalSeconds(day + s, utc));
                if (s > 0) {
                    // Equal moments are allowed, since all times in a gap share one. In autumn the
                    // result leaps: Berlin's 01:59:45 is 23:59:45 UTC, and 02:00 is already 01:00
                    // UTC.
                    ASSERT_GE(utc, previous) << name << " at " << s << " s after midnight";
                }
                previous = utc;
            }
        }
    }
}
