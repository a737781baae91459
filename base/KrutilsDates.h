#pragma once
// Date texts of the utility library: the German weekday and month names and
// the numbers behind the date macros of destination paths (including the
// day/week/month/quarter rotation), ISO dates, duration texts, file times
// for lists, and lenient parsing of dates and numbers typed in a locale.
//
// All dates are TDateTime: days since 1899-12-30, the fraction being the
// time of day. The locale-dependent routines take the locale explicitly
// (default: the user's locale) and work on copies of its formats, so that
// run threads never see each other's format changes.
#include "base/BaseTypes.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

namespace Krutils {

// Weekday index W = Trunc(D + 5) mod 7 (0 = Monday ... 6 = Sunday); any other
// value (dates before the epoch, unusable numbers) makes the name routines
// give empty texts.
QString WeekdayName(TDateTime D);
QString WeekdayNumberText(TDateTime D);
// Ordinal (1..5) of D's week in the month of the Monday that starts it.
QString MonthWeekNumberText(TDateTime D);
// "A " or "B " (odd or even week since the epoch) + the weekday name.
QString TwoWeekDayName(TDateTime D);

// The rotation letter for D taken from Letters (day / week / month / quarter
// backups). Letters must hold at least one character; an empty Letters
// gives '\0'.
char DWMQLetter(const QByteArray& Letters, TDateTime D);
// The default text of the rotation: weekday name, "Woche n", "Monat n" or
// "Quartal n".
QString DWMQText(TDateTime D);

QString DayOfMonthText(TDateTime D);
QString MonthNumberText(TDateTime D);
QString YearText(TDateTime D);
QString MonthName(TDateTime D);
// yyyy-mm-dd
QString FormatDateISO(TDateTime D);

// "hh:mm:ss", prefixed by "<days> Tag(e) plus " from one day on. Empty for
// numbers that are no duration.
QString FormatDuration(TDateTime D);
// The same with the seconds rounded up to 5 (up to a minute) or 10.
QString FormatDurationRounded(TDateTime D);

// File time (UTC, 100 ns since 1601) as a text for lists; "unbekannt" for
// times before 9 April 1900, empty when it cannot be converted.
void FileTimeToText(FileTime64 FileTime, bool Full, bool Sortable, QString& Text,
                    const QLocale& Locale = QLocale());
// ---- The date type, calendar fields and real time ----
// Every conversion of a TDateTime goes through these routines; the local
// time zone's rules come from platform/LocalTime.h.

// Local date and time to a UTC file time; 0 when it cannot be converted. A
// local time that the zone skips (spring) gives the moment of the change, a
// repeated one (autumn) its second occurrence.
FileTime64 LocalDateTimeToFileTime(TDateTime D);
// UTC file time to local date and time; 0 when it cannot be converted.
TDateTime FileTimeToLocalDateTime(FileTime64 FileTime);
// The same without time-zone conversion, and its inverse (0 when D is no
// date after 1601).
TDateTime FileTimeToDateTime(FileTime64 FileTime);
FileTime64 DateTimeToFileTime(TDateTime D);
// The current local date and time.
TDateTime NowLocalDateTime();

// Calendar date and time of day (whole milliseconds, rounded) that D holds.
// The whole days count toward zero and the fraction is the time of day even
// for negative D (-1.25 is 1899-12-29 06:00). No time zone is involved: a
// local time the zone skips still reads as written. False for values
// outside the years 1 to 9999.
bool DecodeDateTime(TDateTime D, QDate& Date, QTime& Time);
// The same fields as a QDateTime in UTC, for formatting with a locale: its
// texts never move a time the local zone skips. Invalid when D is no date.
QDateTime DateTimeFields(TDateTime D);
// The TDateTime of a calendar date and time of day.
TDateTime EncodeDateTime(const QDate& Date, const QTime& Time = QTime(0, 0));

// Lenient parsing in the locale's formats. They raise EConvertError when the
// text cannot be read even leniently.
TDateTime StrToTimeLenient(const QString& Text, const QLocale& Locale = QLocale());
TDateTime StrToDateTimeLenient(const QString& Text, const QLocale& Locale = QLocale());
TDateTime StrToDateLenient(const QString& Text, const QLocale& Locale = QLocale());

// The locale's long time format without the time-zone name that Qt's
// locale data carries: dates and times here are always local wall-clock
// texts.
QString LongTimeFormat(const QLocale& Locale = QLocale());
// The time of day of D in that format.
QString LongTimeText(TDateTime D, const QLocale& Locale = QLocale());

// The date in the locale's short date format, a month name ("MMM") shown as
// its number. Empty for unusable dates.
QString FormatShortDate(TDateTime D, const QLocale& Locale = QLocale());

// A number written with "." or "," as decimal separator; a thousands
// separator of the other kind before it is dropped. Raises EConvertError.
double StrToFloatAnySeparator(const QString& Text, const QLocale& Locale = QLocale());

} // namespace Krutils
