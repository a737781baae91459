/*
 * Checks conversions between a date number and calendar fields, texts, rotation letters and 64-bit
 * file times. A date is a double that counts days from 1899-12-30, with the time of day as its
 * fraction. The helpers dt and hms build the expected numbers from Qt's calendar and plain
 * arithmetic, independently of the functions under test, and most tests then walk a table of
 * inputs and compare. Locales are passed in explicitly, but the results for local file times rely
 * on the time zone being Europe/Berlin. Comparisons of times allow a small tolerance where
 * fractions of a day are not exact in a double.
 */
#include "base/Exceptions.h"
#include "base/KrutilsDates.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Krutils;

namespace {

// Midnight of a date as a day number: 1899-12-31 gives 1, and earlier dates than the epoch become
// negative.
TDateTime dt(int Y, int M, int D) {
    return double(QDate(1899, 12, 30).daysTo(QDate(Y, M, D)));
}
// Time of day as a fraction of a day, 12:00:00 being 0.5. The divisor must be floating point,
// since an integer division would give 0 for every time before midnight.
TDateTime hms(int H, int Min, int S) {
    return (H * 3600 + Min * 60 + S) / 86400.0;
}

const QLocale de(QLocale::German, QLocale::Germany);
const QLocale en(QLocale::English, QLocale::UnitedStates);

} // namespace

TEST(Dates, RotationTexts) {
    // A date takes the rarest rotation that fits. Monday 1 January opens a quarter, 5 February is
    // the first Monday of another month, 8 January is the second Monday, and days other than
    // Monday give their name. Adding 0.75 changes nothing because the time of day is ignored, and
    // a negative date gives an empty text.
    struct {
        TDateTime d;
        const char* text;
    } cases[] = {
        {dt(2024, 1, 1), "Quartal 1"},        {dt(2024, 2, 5), "Monat 2"},
        {dt(2024, 1, 8), "Woche 2"},          {dt(2024, 1, 2), "Dienstag"},
        {dt(2024, 3, 4), "Monat 3"},          {dt(2024, 7, 1), "Quartal 3"},
        {dt(2024, 1, 29), "Woche 5"},         {dt(2024, 1, 7), "Sonntag"},
        {dt(2024, 1, 1) + 0.75, "Quartal 1"}, {-10.0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DWMQText(c.d), QString::fromUtf8(c.text)) << c.d;
}

TEST(Dates, RotationLetters) {
    const TDateTime firstMondayFeb = dt(2024, 2, 5);
    EXPECT_EQ(DWMQLetter("AB", firstMondayFeb), 'A');
    EXPECT_EQ(DWMQLetter("ABC", firstMondayFeb), 'B');
    EXPECT_EQ(DWMQLetter("1234567", dt(2024, 1, 2)), '2');  // Tuesday: 1 mod 7 + 1
    EXPECT_EQ(DWMQLetter("ABCDEFG", dt(2024, 1, 15)), 'B'); // third Monday: (15-8) div 7
    // October lies in quarter (10 - 1) div 3 + 1 = 4, which picks the fourth letter.
    EXPECT_EQ(DWMQLetter("WXYZ", dt(2024, 10, 7)), 'Z');    // fourth quarter
    // An unusable date falls back to the first letter, whereas DWMQText returns an empty text for
    // it.
    EXPECT_EQ(DWMQLetter("XY", -10.0), 'X');
    // A single letter serves every date, also the third month of a quarter.
    EXPECT_EQ(DWMQLetter("Q", dt(2024, 3, 4)), 'Q');
    // An empty set has no first letter to fall back to, so the result is the null character.
    EXPECT_EQ(DWMQLetter("", dt(2024, 3, 4)), '\0');
}

TEST(Dates, WeekAndNameTexts) {
    EXPECT_EQ(MonthWeekNumberText(dt(2024, 1, 7)), "1");
    // 31 January is a Wednesday in the week of Monday the 29th, the fifth Monday of the month.
    EXPECT_EQ(MonthWeekNumberText(dt(2024, 1, 31)), "5");
    EXPECT_EQ(MonthWeekNumberText(dt(2024, 3, 3)), "4"); // week of Monday 26 February
    EXPECT_EQ(WeekdayNumberText(dt(2024, 1, 7)), "7");
    EXPECT_EQ(WeekdayName(dt(2024, 1, 3)), "Mittwoch");
    const QString a = TwoWeekDayName(dt(2024, 1, 3));
    const QString b = TwoWeekDayName(dt(2024, 1, 10));
    // Consecutive weeks must differ in their first character. The test leaves open which week gets
    // which, and mid(2) then skips that character and the one after it.
    EXPECT_NE(a.left(1), b.left(1));
    EXPECT_EQ(a.mid(2), "Mittwoch");
    EXPECT_EQ(MonthName(dt(2024, 3, 5)), QString::fromUtf8("März"));
    EXPECT_EQ(DayOfMonthText(dt(2024, 3, 5)), "5");
    EXPECT_EQ(MonthNumberText(dt(2024, 3, 5)), "3");
    EXPECT_EQ(YearText(dt(2024, 3, 5)), "2024");
    EXPECT_EQ(FormatDateISO(dt(2024, 3, 5)), "2024-03-05");
    EXPECT_EQ(FormatDateISO(dt(1, 1, 1)), "0001-01-01");
}

TEST(Dates, UnusableNumbersGiveEmptyTexts) {
    // 1e300 is finite, so a test for NaN and infinity alone would let it through, and converting
    // such a value to an integer is undefined in C++. The range has to be checked as well.
    for (double d :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
        EXPECT_EQ(WeekdayName(d), "");
        EXPECT_EQ(DWMQText(d), "");
        EXPECT_EQ(MonthWeekNumberText(d), "");
        EXPECT_EQ(TwoWeekDayName(d), "");
        EXPECT_EQ(FormatDateISO(d), "");
        EXPECT_EQ(FormatDuration(d), "");
        EXPECT_EQ(FormatDurationRounded(d), "");
        EXPECT_EQ(FormatShortDate(d, de), "");
        EXPECT_EQ(LocalDateTimeToFileTime(d), 0);
        EXPECT_EQ(DWMQLetter("AB", d), 'A');
    }
}

TEST(Dates, Durations) {
    EXPECT_EQ(FormatDuration(1.5), "1 Tag(e) plus 12:00:00");
    EXPECT_EQ(FormatDuration(hms(1, 2, 3)), "01:02:03");
    EXPECT_EQ(FormatDuration(3 + hms(23, 59, 59)), "3 Tag(e) plus 23:59:59");
    // Rounding goes upward: 12 seconds become 15 and 62 become 70, while 5 and 60 lie on a step
    // and stay. 3599 carries over into a full hour.
    struct {
        int secs;
        const char* text;
    } rounded[] = {{62, "00:01:10"}, {12, "00:00:15"}, {60, "00:01:00"},  {61, "00:01:10"},
                   {0, "00:00:00"},  {5, "00:00:05"},  {3599, "01:00:00"}};
    for (const auto& c : rounded)
        EXPECT_EQ(FormatDurationRounded(c.secs / 86400.0), c.text) << c.secs;
    // The time part alone picks the step: 12 seconds become 15 as they do without the days,
    // although the whole duration is far longer than a minute.
    EXPECT_EQ(FormatDurationRounded(2 + 12 / 86400.0), "2 Tag(e) plus 00:00:15");
}

TEST(Dates, FileTimes) {
    const TDateTime local = dt(2024, 3, 5) + hms(10, 0, 0);
    const FileTime64 ft = LocalDateTimeToFileTime(local);
    // TZ is Europe/Berlin in tests: 10:00 CET is 09:00 UTC.
    EXPECT_NEAR(FileTimeToDateTime(ft), dt(2024, 3, 5) + hms(9, 0, 0), 1e-9);
    EXPECT_NEAR(FileTimeToLocalDateTime(ft), local, 1e-9);
    EXPECT_EQ(FileTimeToLocalDateTime(-1), 0);
    EXPECT_EQ(FileTimeToDateTime(0), dt(1601, 1, 1));

    QString text;
    // The first flag adds seconds and the second replaces the locale's date with a year-first
    // form; the remaining format comes from the locale passed in.
    FileTimeToText(ft, false, false, text, de);
    EXPECT_EQ(text, "05.03.24 10:00");
    FileTimeToText(ft, false, false, text, en);
    EXPECT_EQ(text, "3/5/24 10:00 AM");
    FileTimeToText(ft, false, true, text, de);
    EXPECT_EQ(text, "2024.03.05 10:00");
    FileTimeToText(ft, true, false, text, de);
    EXPECT_EQ(text, "05.03.24 10:00:00");
    // Right after midnight only the date is shown.
    const FileTime64 midnight = LocalDateTimeToFileTime(dt(2024, 3, 5) + hms(0, 0, 20));
    FileTimeToText(midnight, false, true, text, de);
    EXPECT_EQ(text, "2024-03-05");
    FileTimeToText(midnight, false, false, text, de);
    EXPECT_EQ(text, "05.03.24");

    // A date before 1899-12-30 is a negative day number and is shown as unknown, as is the file
    // time 0 below.
    FileTimeToText(LocalDateTimeToFileTime(dt(1899, 6, 1) + 0.5), false, false, text, de);
    EXPECT_EQ(text, "unbekannt");
    FileTimeToText(0, true, true, text, de);
    EXPECT_EQ(text, "unbekannt");
}

TEST(Dates, OneConversionBetweenTheDateTypeAndRealTime) {
    // Calendar fields: whole days toward zero, the fraction the time of day
    // even before the epoch; no time zone is involved.
    struct Fields {
        TDateTime d;
        const char* text;
    };
    // 02:30 on 31 March 2024 is skipped by Berlin clocks but is still a valid set of fields. For
    // -1.25 the whole part -1 gives 29 December and the fraction 0.25 gives 06:00. The third value
    // lies about 9 microseconds before midnight and must round up into the new day, not to 24:00
    // of the old one.
    const Fields fields[] = {{dt(2024, 3, 31) + hms(2, 30, 0), "2024-03-31 02:30:00.000"},
                             {-1.25, "1899-12-29 06:00:00.000"},
                             {dt(2024, 1, 1) - 0.0000000001, "2024-01-01 00:00:00.000"},
                             {dt(1, 1, 1), "0001-01-01 00:00:00.000"}};
    for (const Fields& f : fields) {
        QDate date;
        QTime time;
        ASSERT_TRUE(DecodeDateTime(f.d, date, time)) << f.text;
        EXPECT_EQ(DateTimeFields(f.d).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), f.text);
        // 1e-8 of a day is 0.86 milliseconds, enough for the rounding to whole milliseconds.
        EXPECT_NEAR(EncodeDateTime(date, time), f.d, 1e-8) << f.text;
    }
    QDate date;
    QTime time;
    // 9999-12-31 is the last usable date, so the day after it is refused.
    EXPECT_FALSE(DecodeDateTime(dt(9999, 12, 31) + 1, date, time));
    EXPECT_FALSE(DecodeDateTime(std::nan(""), date, time));

    // Real time: every whole second of a year comes back through local time
    // and UTC, except the hour the autumn change repeats, which reads as
    // its second occurrence (one hour later).
    const FileTime64 start = LocalDateTimeToFileTime(dt(2024, 1, 1));
    EXPECT_EQ(FileTimeToDateTime(start), dt(2023, 12, 31) + hms(23, 0, 0));
    // File times count units of 100 nanoseconds: 3600 seconds times 10,000,000.
    constexpr FileTime64 hour = 36'000'000'000LL;
    // Each step is one hour and one second, so the samples drift through the minutes and seconds
    // of the leap year's 366 days without trying all of its seconds.
    for (FileTime64 t = start + 7 * 10'000'000LL; t < start + 366 * 24 * hour; t += hour + 10'000'000LL) {
        const FileTime64 back = LocalDateTimeToFileTime(FileTimeToLocalDateTime(t));
        EXPECT_TRUE(back == t || back == t + hour) << t;
    }
    // Times are kept to the millisecond, which is 10,000 units. Of the added 1,234,567 units,
    // 1,230,000 survive, or 123 ms, and the remaining 4,567 are lost.
    EXPECT_EQ(DateTimeToFileTime(FileTimeToDateTime(start + 1234567)), start + 1234567 - 4567);
    // The skipped hour reads as the moment of the change.
    EXPECT_EQ(FileTimeToDateTime(LocalDateTimeToFileTime(dt(2024, 3, 31) + hms(2, 30, 0))),
              dt(2024, 3, 31) + hms(1, 0, 0));
    // The clock is read twice at slightly different moments, hence the margin of 2 seconds.
    EXPECT_NEAR(NowLocalDateTime(), FileTimeToLocalDateTime(LocalDateTimeToFileTime(NowLocalDateTime())),
                2.0 / 86400);
}

TEST(Dates, FloatAnySeparator) {
    // Both locales must give the same values: the separator that comes last is the decimal one,
    // whatever the locale prefers.
    for (const QLocale& loc : {de, en}) {
        EXPECT_DOUBLE_EQ(StrToFloatAnySeparator("1.234,5", loc), 1234.5);
        EXPECT_DOUBLE_EQ(StrToFloatAnySeparator("1,234.5", loc), 1234.5);
        EXPECT_DOUBLE_EQ(StrToFloatAnySeparator("2,5", loc), 2.5);
        EXPECT_DOUBLE_EQ(StrToFloatAnySeparator("2.5", loc), 2.5);
        EXPECT_DOUBLE_EQ(StrToFloatAnySeparator("1.234.567,25", loc), 1234567.25);
        EXPECT_DOUBLE_EQ(StrToFloatAnySeparator("-7", loc), -7);
        // A lone kind of separator that repeats, as in "1,2,3", is not taken for grouping, and
        // "1e999" is rejected because it exceeds the range of a double.
        for (const char* bad : {"abc", "", "1,2,3", "1e999"})
            EXPECT_THROW(StrToFloatAnySeparator(bad, loc), EConvertError) << bad;
    }
}

TEST(Dates, LenientParsing) {
    EXPECT_DOUBLE_EQ(StrToDateLenient("5.3.2024", de), dt(2024, 3, 5));
    EXPECT_DOUBLE_EQ(StrToDateLenient("05.03.24", de), dt(2024, 3, 5));
    EXPECT_DOUBLE_EQ(StrToDateLenient("3/5/2024", en), dt(2024, 3, 5));
    // Blanks around the text are ignored, and a date without a year is placed in the current year.
    EXPECT_DOUBLE_EQ(StrToDateLenient(" 5.3 ", de), dt(QDate::currentDate().year(), 3, 5));
    EXPECT_NEAR(StrToTimeLenient("10:30:15", de), hms(10, 30, 15), 1e-12);
    EXPECT_NEAR(StrToTimeLenient("10:30", en), hms(10, 30, 0), 1e-12);
    EXPECT_NEAR(StrToTimeLenient("2:30 PM", en), hms(14, 30, 0), 1e-12);
    EXPECT_NEAR(StrToDateTimeLenient("05.03.2024 10:30:15", de), dt(2024, 3, 5) + hms(10, 30, 15), 1e-9);
    EXPECT_NEAR(StrToDateTimeLenient("3/5/2024 2:30 PM", en), dt(2024, 3, 5) + hms(14, 30, 0), 1e-9);
    // A text with just a time gives day 0, so the result is the bare fraction.
    EXPECT_NEAR(StrToDateTimeLenient("10:30", de), hms(10, 30, 0), 1e-12);
    // 31 February is refused rather than carried over into March, and "5.3." fails although "5.3"
    // is accepted.
    for (const char* bad : {"", "abc", "31.02.2024", "1.2.3.4", "25:00", "5.3."})
        EXPECT_THROW(StrToDateLenient(bad, de), EConvertError) << bad;
    for (const char* bad : {"", "abc", "31.02.2024 10:00", "5.3.2024 10:00 x", "25:00", "5.3."})
        EXPECT_THROW(StrToDateTimeLenient(bad, de), EConvertError) << bad;
    EXPECT_THROW(StrToTimeLenient("10:61", de), EConvertError);
    // The user's formats stay as they were.
    EXPECT_EQ(de.dateFormat(QLocale::ShortFormat),
              QLocale(QLocale::German, QLocale::Germany).dateFormat(QLocale::ShortFormat));
}

TEST(Dates, ShortDate) {
    EXPECT_EQ(FormatShortDate(dt(2024, 3, 5), de), "05.03.24");
    EXPECT_EQ(FormatShortDate(dt(2024, 3, 5), en), "3/5/24");
}
