/*
 * Converts between day-count date values, 64-bit file times, calendar fields and German or locale
 * texts. A TDateTime counts days from 1899-12-30 with the time as a fraction, and decode and
 * encode are the pair that maps it to a calendar date and back. The text functions go through
 * decode or the weekday index and mostly return an empty string for an unusable date. File times
 * pass through seconds since 1970, with 0 as the failure value. The lenient parsers run a Scanner
 * over the whole text and throw EConvertError when no format fits.
 */
#include "base/KrutilsDates.h"

#include "base/Exceptions.h"
#include "platform/Fs.h"
#include "platform/LocalTime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <cstdint>

namespace Krutils {

namespace {

// These names end up in folder and file names of existing backups, so they
// never follow the user's locale.
const char* const WeekdayNames[7] = {"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                                     "Freitag", "Samstag",  "Sonntag"};
// Holds a non-ASCII name, so the table is read with fromUtf8 and the source has to stay UTF-8.
const char* const MonthNames[12] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                    "Juli",   "August",  "September", "Oktober", "November", "Dezember"};

constexpr std::int64_t EpochJulianDay = 2415019; // 1899-12-30
constexpr std::int64_t MSecsPerDay = 86400000;
// The range of the date type: 0001-01-01 to 9999-12-31.
constexpr double MinDateTime = -693593.0;
constexpr double MaxDateTimeExcl = 2958466.0;

bool usable(double D) {
    // Casting NaN or a huge double to an integer is undefined in C++, so this test comes before
    // the truncating and rounding of D.
    return std::isfinite(D) && D >= MinDateTime && D < MaxDateTimeExcl;
}

// Weekday index as the rotation rules define it; false when D is unusable
// or before the epoch (index outside 0..6).
bool weekdayIndex(TDateTime D, int& W) {
    if (!usable(D)) return false;
    // Day 0 was a Saturday, and adding 5 makes Monday 0: D = 2, 1900-01-01, gives 7 % 7 = 0. In
    // C++ the remainder takes the sign of t, so D = -6 gives -1, which the range test refuses.
    const std::int64_t t = std::int64_t(std::trunc(D + 5));
    W = int(t % 7);
    return W >= 0 && W <= 6;
}

QDate dateOfDay(std::int64_t Day) {
    return QDate::fromJulianDay(EpochJulianDay + Day);
}

// Date and time of day of D, rounded to milliseconds; a negative D keeps its
// time as the positive fraction.
bool decode(TDateTime D, QDate& Date, std::int64_t& MSecOfDay) {
    if (!usable(D)) return false;
    // Date and time come from one rounded total, so a time that rounds up to midnight also moves
    // the date. For D = -1.25 the total is -108000000, which gives day -1 and 21600000 ms, that is
    // 1899-12-29 06:00.
    const std::int64_t total = std::llround(D * double(MSecsPerDay));
    Date = dateOfDay(total / MSecsPerDay);
    MSecOfDay = (total < 0 ? -total : total) % MSecsPerDay;
    // A D just below the upper limit passes usable() but can round up to 10000-01-01, so the year
    // is tested again.
    return Date.isValid() && Date.year() >= 1 && Date.year() <= 9999;
}

TDateTime encode(const QDate& Date, double FractionOfDay) {
    const double day = double(Date.toJulianDay() - EpochJulianDay);
    // The inverse of decode: before the epoch the fraction is subtracted, so day -1 at 06:00
    // becomes -1.25 and not -0.75.
    return day >= 0 ? day + FractionOfDay : day - FractionOfDay;
}

QString twoDigits(std::int64_t V) {
    return QStringLiteral("%1").arg(V, 2, 10, QLatin1Char('0'));
}

QString hhmmss(std::int64_t MSecOfDay) {
    const std::int64_t secs = MSecOfDay / 1000;
    return twoDigits(secs / 3600) + QLatin1Char(':') + twoDigits(secs / 60 % 60) + QLatin1Char(':') +
           twoDigits(secs % 60);
}

// ---- lenient parsing -------------------------------------------------------

enum class DateOrder { MDY, DMY, YMD };

// The first "MMM" (any case) loses one "M": the parser reads months as
// numbers only.
QString reduceMonthName(QString Format) {
    const qsizetype p = Format.indexOf(QLatin1String("MMM"), 0, Qt::CaseInsensitive);
    if (p >= 0) Format.remove(p, 1);
    return Format;
}

// The separator a format puts between its fields: its first character that
// is neither a letter nor a blank nor a quote.
QChar separatorOf(const QString& Format, QChar Fallback) {
    // For "dd.MM.yyyy" this is the dot; a format without such a character gets the fallback.
    for (QChar c : Format)
        if (!c.isLetter() && c != QLatin1Char(' ') && c != QLatin1Char('\'')) return c;
    return Fallback;
}

// The first field letter alone decides: "yyyy-MM-dd" gives YMD, and a format with none of the
// three letters gives MDY.
DateOrder orderOf(const QString& Format) {
    for (QChar c : Format) {
        const QChar u = c.toUpper();
        if (u == QLatin1Char('D')) return DateOrder::DMY;
        if (u == QLatin1Char('Y')) return DateOrder::YMD;
        if (u == QLatin1Char('M')) return DateOrder::MDY;
    }
    return DateOrder::MDY;
}

struct Scanner {
    // Only a reference, so the text must outlive the scanner.
    const QString& s;
    qsizetype pos = 0;

    void blanks() {
        while (pos < s.size() && s[pos] == QLatin1Char(' '))
            ++pos;
    }
    bool atEnd() const { return pos >= s.size(); }
    bool number(int& N, int& Digits) {
        blanks();
        N = 0;
        Digits = 0;
        // Stopping once N reaches 1000 keeps it at 9999 or less, so long digit runs cannot
        // overflow. "20240115" is read as 2024 and the rest stays for the next step. Digits counts
        // leading zeros too, which lets scanDate tell the year "0024" from "24".
        while (pos < s.size() && s[pos] >= QLatin1Char('0') && s[pos] <= QLatin1Char('9') && N < 1000) {
            N = N * 10 + (s[pos].unicode() - '0');
            ++Digits;
            ++pos;
        }
        return Digits > 0;
    }
    bool ch(QChar C) {
        blanks();
        if (pos < s.size() && s[pos] == C) {
            ++pos;
            return true;
        }
        return false;
    }
    bool word(const QString& W) {
        // An empty text from the locale would match at any position without consuming anything and
        // be taken for an AM or PM mark.
        if (W.isEmpty()) return false;
        if (QStringView(s).mid(pos, W.size()).compare(W, Qt::CaseInsensitive) == 0) {
            pos += W.size();
            return true;
        }
        return false;
    }
};

bool scanDate(Scanner& Sc, const QString& DateFormat, QDate& Date) {
    const QChar sep = separatorOf(DateFormat, QLatin1Char('/'));
    const DateOrder order = orderOf(DateFormat);
    int n1, n2, n3, l1, l2, l3;
    if (!(Sc.number(n1, l1) && Sc.ch(sep) && Sc.number(n2, l2))) return false;
    int y, m, d;
    if (Sc.ch(sep)) {
        if (!Sc.number(n3, l3)) return false;
        int yearLen;
        switch (order) {
        case DateOrder::MDY:
            y = n3, yearLen = l3, m = n1, d = n2;
            break;
        case DateOrder::DMY:
            y = n3, yearLen = l3, m = n2, d = n1;
            break;
        default:
            y = n1, yearLen = l1, m = n2, d = n3;
            break;
        }
        // Two-digit years fall into the 100 years that end 50 years from now.
        if (y <= 99 && yearLen <= 2) {
            // In 2024 the window starts at 1974: 74 is not below 74 and becomes 1974, while 30 is
            // below it, moves to the next century and becomes 2030.
            const int windowStart = QDate::currentDate().year() - 50;
            int century = windowStart / 100 * 100;
            if (y < windowStart % 100) century += 100;
            y += century;
        }
    } else {
        // Two numbers without a second separator mean the current year: "15.3" with a day-first
        // format is 15 March. A format that starts with the year reads the two as month and day.
        y = QDate::currentDate().year();
        if (order == DateOrder::DMY)
            d = n1, m = n2;
        else
            m = n1, d = n2;
    }
    // Accepts a separator after a full date, as in "15.3.2024.". The short form "15.3." has
    // already failed above, because a separator after the second number demands a third.
    Sc.ch(sep);
    Sc.blanks();
    if (y < 1 || y > 9999 || !QDate::isValid(y, m, d)) return false;
    Date = QDate(y, m, d);
    return true;
}

bool scanTime(Scanner& Sc, const QString& TimeFormat, const QLocale& Locale, double& Fraction) {
    const QChar sep = separatorOf(TimeFormat, QLatin1Char(':'));
    const QChar decimal = Locale.decimalPoint().isEmpty() ? QLatin1Char('.') : Locale.decimalPoint().at(0);
    auto scanAmPm = [&](int& Base) {
        if (Sc.word(Locale.amText()) || Sc.word(QStringLiteral("AM")))
            Base = 0;
        else if (Sc.word(Locale.pmText()) || Sc.word(QStringLiteral("PM")))
            Base = 12;
    };
    // -1 stands for no AM or PM mark, which means a 24-hour time. The mark may come before or
    // after the digits, and the second place is tried only when the first had none.
    int base = -1;
    Sc.blanks();
    scanAmPm(base);
    int hour, minute = 0, sec = 0, msec = 0, len;
    if (!Sc.number(hour, len)) return false;
    if (Sc.ch(sep)) {
        if (!Sc.number(minute, len)) return false;
        if (Sc.ch(sep)) {
            if (!Sc.number(sec, len)) return false;
            if (Sc.ch(decimal) && !Sc.number(msec, len)) return false;
        }
    }
    if (base < 0) {
        Sc.blanks();
        scanAmPm(base);
    }
    if (base >= 0) {
        // With a mark the hour must be 1 to 12. 12 counts as 0 before the base is added, so 12 AM
        // gives 0 and 12 PM gives 12.
        if (hour == 0 || hour > 12) return false;
        if (hour == 12) hour = 0;
        hour += base;
    }
    Sc.blanks();
    if (hour > 23 || minute > 59 || sec > 59 || msec > 999) return false;
    Fraction = double(((hour * 60 + minute) * 60 + sec) * 1000 + msec) / double(MSecsPerDay);
    return true;
}

QString shortDateFormatOf(const QLocale& Locale) {
    return Locale.dateFormat(QLocale::ShortFormat);
}
QString shortTimeFormatOf(const QLocale& Locale) {
    return Locale.timeFormat(QLocale::ShortFormat);
}
const QString FallbackTimeFormat = QStringLiteral("hh:mm:ss");

bool tryTime(const QString& Text, const QString& TimeFormat, const QLocale& Locale, TDateTime& Result) {
    Scanner sc{Text};
    double f;
    if (!scanTime(sc, TimeFormat, Locale, f) || !sc.atEnd()) return false;
    Result = f;
    return true;
}

bool tryDateTime(const QString& Text, const QString& DateFormat, const QString& TimeFormat,
                 const QLocale& Locale, TDateTime& Result) {
    Scanner sc{Text};
    QDate date;
    double f = 0;
    // A date alone leaves the fraction at 0. When the date does not parse or something is left
    // over, the whole text is tried again from its start as a bare time, so "12:30" gives a value
    // on day 0.
    if (scanDate(sc, DateFormat, date) &&
        (sc.atEnd() || (scanTime(sc, TimeFormat, Locale, f) && sc.atEnd()))) {
        Result = encode(date, f);
        return true;
    }
    return tryTime(Text, TimeFormat, Locale, Result);
}

[[noreturn]] void raiseConvert(const QString& Pattern, const QString& Text) {
    throw EConvertError(Pattern.arg(Text));
}

} // namespace

QString WeekdayName(TDateTime D) {
    int w;
    return weekdayIndex(D, w) ? QString::fromUtf8(WeekdayNames[w]) : QString();
}

QString WeekdayNumberText(TDateTime D) {
    int w;
    return weekdayIndex(D, w) ? QString::number(w + 1) : QString();
}

QString MonthWeekNumberText(TDateTime D) {
    int w;
    if (!weekdayIndex(D, w)) return QString();
    // The week counts in the month of its Monday. Thursday 2024-02-01 has w = 3, its Monday is 29
    // January, and (29 - 1) / 7 + 1 gives "5", not "1".
    const QDate monday = dateOfDay(std::int64_t(std::trunc(D - w)));
    // M, M-7, M-14, ... stay in M's month as long as the day number allows.
    return QString::number((monday.day() - 1) / 7 + 1);
}

QString TwoWeekDayName(TDateTime D) {
    int w;
    if (!weekdayIndex(D, w)) return QString();
    // The same shift by 5 as in weekdayIndex makes weeks change on Monday, and the letter follows
    // their parity across year ends. 2024-01-01 is day 45292: 45297 / 7 = 6471 is odd, so "A
    // Montag", and a week later it is "B Montag".
    const std::int64_t week = std::int64_t(std::trunc(D + 5)) / 7;
    return QLatin1String(week % 2 != 0 ? "A " : "B ") + QString::fromUtf8(WeekdayNames[w]);
}

// Picks the backup letter for a date. Tuesday to Sunday take a daily letter; a Monday takes a
// weekly one from the 8th on, and the first Monday of a month a quarterly or monthly one. The
// index is wrapped or capped to the number of letters, so each length from one up works.
char DWMQLetter(const QByteArray& Letters, TDateTime D) {
    const int n = int(Letters.size());
    if (n == 0) return '\0';
    int w;
    QDate date;
    std::int64_t ms;
    // Truncating first keeps decode from rounding a moment before midnight into the next day,
    // which would no longer fit the weekday in w.
    if (!weekdayIndex(D, w) || !decode(std::trunc(D), date, ms)) return Letters.at(0);
    if (w >= 1) return Letters.at(w % n);
    const int day = date.day();
    const int month = date.month();
    // Monday the 8th to 14th takes the first letter, the 15th to 21st the second; a fifth Monday
    // wraps to the first when there are only three letters.
    if (day >= 8) return Letters.at((day - 8) / 7 % n);
    if ((month - 1) % 3 == 0) return Letters.at((month - 1) / 3 % n);
    // February, May, August and November give k = 2, and March, June, September and December give
    // 3. With fewer than three letters both move down by one, so with two letters February takes
    // the first and March the second.
    int k = (month - 1) % 3 + 1;
    if (n < 3) --k;
    // With a single letter every date gets that letter.
    if (k > n) k = n;
    return Letters.at(k - 1);
}

QString DWMQText(TDateTime D) {
    int w;
    QDate date;
    std::int64_t ms;
    if (!weekdayIndex(D, w) || !decode(std::trunc(D), date, ms)) return QString();
    if (w >= 1) return QString::fromUtf8(WeekdayNames[w]);
    const int day = date.day();
    const int month = date.month();
    // The same choice of cases as in DWMQLetter, but counted as weeks of the month: the 8th gives
    // "Woche 2" and the 15th "Woche 3", since the first Monday belongs to the month or quarter.
    if (day >= 8) return QStringLiteral("Woche ") + QString::number((day + 6) / 7);
    if ((month - 1) % 3 == 0) return QStringLiteral("Quartal ") + QString::number((month + 2) / 3);
    return QStringLiteral("Monat ") + QString::number((month - 1) % 3 + 1);
}

// This and the month and year texts below see the date after rounding to milliseconds, so less
// than half a millisecond before midnight already counts as the next day.
QString DayOfMonthText(TDateTime D) {
    QDate date;
    std::int64_t ms;
    return decode(D, date, ms) ? QString::number(date.day()) : QString();
}

QString MonthNumberText(TDateTime D) {
    QDate date;
    std::int64_t ms;
    return decode(D, date, ms) ? QString::number(date.month()) : QString();
}

QString YearText(TDateTime D) {
    QDate date;
    std::int64_t ms;
    return decode(D, date, ms) ? QString::number(date.year()) : QString();
}

QString MonthName(TDateTime D) {
    QDate date;
    std::int64_t ms;
    return decode(D, date, ms) ? QString::fromUtf8(MonthNames[date.month() - 1]) : QString();
}

QString FormatDateISO(TDateTime D) {
    QDate date;
    std::int64_t ms;
    if (!decode(D, date, ms)) return QString();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString FormatDuration(TDateTime D) {
    if (!usable(D)) return QString();
    // Seconds are cut, not rounded, by hhmmss. 1.5 gives "1 Tag(e) plus 12:00:00", and a duration
    // under a day has no day part.
    const std::int64_t total = std::llround(std::fabs(D) * double(MSecsPerDay));
    QString text = hhmmss(total % MSecsPerDay);
    if (D >= 1) text = QString::number(std::int64_t(std::trunc(D))) + QStringLiteral(" Tag(e) plus ") + text;
    return text;
}

QString FormatDurationRounded(TDateTime D) {
    if (!usable(D)) return QString();
    const double days = std::trunc(D);
    // The small addition keeps whole seconds that the binary fraction holds
    // as x.99999... from dropping to the second below.
    std::int64_t s = std::int64_t(std::trunc((D - days) * 86400.0 + 1e-7));
    // Rounds up to the next 5 seconds within the first minute and to the next 10 beyond it: 7
    // becomes 10 and 61 becomes 70. A value that reaches 86400 adds a whole day, which
    // FormatDuration then shows as one.
    const std::int64_t step = s <= 60 ? 5 : 10;
    if (s % step != 0) s += step - s % step;
    return FormatDuration(days + double(s) / 86400.0);
}

void FileTimeToText(FileTime64 FileTime, bool Full, bool Sortable, QString& Text, const QLocale& Locale) {
    Text.clear();
    const TDateTime l = FileTimeToLocalDateTime(FileTime);
    // A failed conversion returns 0 and so ends here, as does each date before 1900-04-09, which
    // is day 100.
    if (l < 100) {
        Text = QStringLiteral("unbekannt");
        return;
    }
    QDate date;
    std::int64_t ms;
    if (!decode(l, date, ms)) return;
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms));
    const QLocale c = QLocale::c();
    // 0.000348 of a day is about 30 seconds, so a time at or just after midnight is taken as no
    // time at all and only the date is shown. Full keeps the time. Sortable is tested before Full
    // below, so with both set the sortable form wins.
    if (!Full && l - std::trunc(l) <= 0.000348) {
        Text = Sortable ? FormatDateISO(l) : Locale.toString(date, shortDateFormatOf(Locale));
    } else if (Sortable) {
        Text = c.toString(QDateTime(date, time), QStringLiteral("yyyy.MM.dd hh:mm"));
    } else if (Full) {
        // The locale's default date and time: short date and the long time
        // without the time-zone name.
        Text = Locale.toString(date, shortDateFormatOf(Locale)) + QLatin1Char(' ') +
               Locale.toString(time, LongTimeFormat(Locale));
    } else {
        QString timeFormat = shortTimeFormatOf(Locale);
        // The short text shows no seconds, so a locale whose short format has them gets plain
        // hours and minutes.
        if (timeFormat.contains(QLatin1Char('s'), Qt::CaseInsensitive)) timeFormat = QStringLiteral("hh:mm");
        Text = Locale.toString(date, shortDateFormatOf(Locale)) + QLatin1Char(' ') +
               Locale.toString(time, timeFormat);
    }
}

namespace {

constexpr std::int64_t SecondsPerDay = 86400;
// Days from 1899-12-30 to 1970-01-01.
constexpr std::int64_t UnixEpochDay = 25569;

// Rounds down where C++ division rounds toward zero. Second -1 belongs to the day before 1970, and
// -1 / 86400 would give 0 instead of -1.
std::int64_t floorDiv(std::int64_t A, std::int64_t B) {
    const std::int64_t q = A / B;
    return (A % B != 0 && (A < 0) != (B < 0)) ? q - 1 : q;
}

// Seconds since 1970 on a calendar (UTC or local wall clock) and the
// nanoseconds of a TDateTime; false when D is no date. A TDateTime of our era
// holds about a microsecond, so it is read to the millisecond, as its
// calendar fields are: whole seconds come back whole.
bool secondsOfDateTime(TDateTime D, std::int64_t& Seconds, std::int64_t& Nanos) {
    QDate date;
    std::int64_t ms = 0;
    if (!decode(D, date, ms)) return false;
    // Counting from the decoded date keeps this right for a negative D too, whose fraction runs
    // forward within its day. 25569.5 gives 0 days and 43200 seconds.
    Seconds = (date.toJulianDay() - EpochJulianDay - UnixEpochDay) * SecondsPerDay + ms / 1000;
    Nanos = ms % 1000 * 1000000;
    return true;
}

// The TDateTime of seconds since 1970 on a calendar and nanoseconds; 0
// outside the years 1 to 9999.
TDateTime dateTimeOfSeconds(std::int64_t Seconds, long Nanos) {
    const std::int64_t day = floorDiv(Seconds, SecondsPerDay);
    const QDate date = dateOfDay(day + UnixEpochDay);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999) return 0;
    // As day was rounded down, the difference lies in 0 to 86399, also before 1970, and encode
    // gets a fraction that is not negative.
    const double secOfDay = double(Seconds - day * SecondsPerDay) + double(Nanos) / 1e9;
    return encode(date, secOfDay / double(SecondsPerDay));
}

FileTime64 fileTimeOfSeconds(std::int64_t UnixSeconds, std::int64_t Nanos) {
    const FileTime64 ft = platform::fileTimeFromUnix(UnixSeconds, Nanos);
    return ft < 0 ? 0 : ft;
}

} // namespace

// Reads D as local wall clock time, while DateTimeToFileTime below takes it as UTC. Both return 0
// when D is no usable date, so callers have to treat 0 as no time.
FileTime64 LocalDateTimeToFileTime(TDateTime D) {
    std::int64_t local = 0, nanos = 0, utc = 0;
    if (!secondsOfDateTime(D, local, nanos) || !platform::utcFromLocalSeconds(local, utc)) return 0;
    return fileTimeOfSeconds(utc, nanos);
}

TDateTime FileTimeToLocalDateTime(FileTime64 FileTime) {
    if (FileTime < 0) return 0;
    std::int64_t utc = 0, local = 0;
    long nanos = 0;
    platform::unixFromFileTime(FileTime, utc, nanos);
    if (!platform::localFromUtcSeconds(utc, local)) return 0;
    return dateTimeOfSeconds(local, nanos);
}

TDateTime FileTimeToDateTime(FileTime64 FileTime) {
    if (FileTime < 0) return 0;
    std::int64_t utc = 0;
    long nanos = 0;
    platform::unixFromFileTime(FileTime, utc, nanos);
    return dateTimeOfSeconds(utc, nanos);
}

FileTime64 DateTimeToFileTime(TDateTime D) {
    std::int64_t seconds = 0, nanos = 0;
    if (!secondsOfDateTime(D, seconds, nanos)) return 0;
    return fileTimeOfSeconds(seconds, nanos);
}

TDateTime NowLocalDateTime() {
    const std::int64_t ms = QDateTime::currentMSecsSinceEpoch();
    // Goes through a file time and the same local conversion as file stamps, so that the two can
    // be compared.
    return FileTimeToLocalDateTime(fileTimeOfSeconds(ms / 1000, ms % 1000 * 1000000));
}

bool DecodeDateTime(TDateTime D, QDate& Date, QTime& Time) {
    std::int64_t ms = 0;
    if (!decode(D, Date, ms)) return false;
    Time = QTime::fromMSecsSinceStartOfDay(int(ms));
    return true;
}

QDateTime DateTimeFields(TDateTime D) {
    QDate date;
    QTime time;
    if (!DecodeDateTime(D, date, time)) return QDateTime();
    // Qt::UTC only carries the fields and says nothing about the zone. As local time, an hour
    // skipped by a clock change would be invalid or shifted.
    return QDateTime(date, time, Qt::UTC);
}

TDateTime EncodeDateTime(const QDate& Date, const QTime& Time) {
    // Date must be valid, because encode does not check it.
    return encode(Date, double(Time.msecsSinceStartOfDay()) / double(MSecsPerDay));
}

TDateTime StrToTimeLenient(const QString& Text, const QLocale& Locale) {
    TDateTime r;
    if (tryTime(Text, shortTimeFormatOf(Locale), Locale, r)) return r;
    // The second try accepts colons where the locale's own time format uses another separator.
    if (tryTime(Text, FallbackTimeFormat, Locale, r)) return r;
    raiseConvert(QStringLiteral("'%1' ist keine gültige Zeit"), Text);
}

TDateTime StrToDateLenient(const QString& Text, const QLocale& Locale) {
    Scanner sc{Text};
    QDate date;
    if (scanDate(sc, reduceMonthName(shortDateFormatOf(Locale)), date) && sc.atEnd()) return encode(date, 0);
    raiseConvert(QStringLiteral("'%1' ist kein gültiges Datum"), Text);
}

TDateTime StrToDateTimeLenient(const QString& Text, const QLocale& Locale) {
    const QString dateFormat = reduceMonthName(shortDateFormatOf(Locale));
    TDateTime r;
    if (tryDateTime(Text, dateFormat, shortTimeFormatOf(Locale), Locale, r)) return r;
    if (tryDateTime(Text, dateFormat, FallbackTimeFormat, Locale, r)) return r;
    raiseConvert(QStringLiteral("'%1' ist kein gültiges Datum und Uhrzeit"), Text);
}

QString LongTimeFormat(const QLocale& Locale) {
    QString format = Locale.timeFormat(QLocale::LongFormat);
    // The letter t stands for the time zone in Qt formats; trimming then takes the blank it
    // leaves, so "HH:mm:ss t" becomes "HH:mm:ss".
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

QString LongTimeText(TDateTime D, const QLocale& Locale) {
    return Locale.toString(DateTimeFields(D).time(), LongTimeFormat(Locale));
}

QString FormatShortDate(TDateTime D, const QLocale& Locale) {
    QDate date;
    std::int64_t ms;
    if (!decode(D, date, ms)) return QString();
    return Locale.toString(date, reduceMonthName(shortDateFormatOf(Locale)));
}

double StrToFloatAnySeparator(const QString& Text, const QLocale& Locale) {
    QString s = Text;
    for (;;) {
        const qsizetype dot = s.indexOf(QLatin1Char('.'));
        const qsizetype comma = s.indexOf(QLatin1Char(','));
        // While both signs occur, the leftmost one must be a group sign and is removed: "1.234,5"
        // becomes "1234,5" and "1,234.5" becomes "1234.5". A sign that occurs alone is the decimal
        // sign, so "1.234" is a little over one, and "1.234.567" fails below with two decimal
        // signs.
        if (dot < 0 || comma < 0) break;
        s.remove(std::min(dot, comma), 1);
    }
    const QString decimal = Locale.decimalPoint();
    s.replace(QLatin1Char('.'), decimal);
    s.replace(QLatin1Char(','), decimal);
    QLocale loc = Locale;
    // Group signs were dealt with above, so one that is left over, such as a blank in some
    // locales, makes the text fail.
    loc.setNumberOptions(loc.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = loc.toDouble(s, &ok);
    if (!ok || !std::isfinite(v)) raiseConvert(QStringLiteral("'%1' ist kein gültiger Gleitkommawert"), Text);
    return v;
}

} // namespace Krutils
