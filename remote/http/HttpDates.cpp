/*
 * Writes file times as HTTP dates and reads back the looser date forms met on the web. The reader
 * splits the text into words and lets each word's shape decide what it is (time, zone, dashed
 * date, month name or number), so their order hardly matters. The local variant builds on the UTC
 * one. Zero stands for unreadable text in both readers, so callers must test for it.
 */
#include "remote/http/HttpDates.h"

#include "base/KrutilsDates.h"
#include "platform/Fs.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QTime>

namespace HttpDates {

namespace {

const char* const Days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Compares only the first three letters, ignoring case, and gives 1 to 12; 0 doubles as "no" where
// the result is used as a test.
int monthOf(const QByteArray& Word) {
    if (Word.size() < 3) return 0;
    const QByteArray w = Word.left(3).toLower();
    for (int i = 0; i < 12; ++i)
        if (w == QByteArray(Months[i]).toLower()) return i + 1;
    return 0;
}

// An empty word counts as not numeric, which keeps the later toInt calls from turning a missing
// part into 0.
bool allDigits(const QByteArray& W) {
    if (W.isEmpty()) return false;
    for (const char c : W)
        if (c < '0' || c > '9') return false;
    return true;
}

// "+0100", "-05:30", "GMT", "UTC", "Z": the offset east of UTC in seconds.
bool zoneOf(const QByteArray& Word, int& Seconds) {
    const QByteArray u = Word.toUpper();
    if (u == "GMT" || u == "UTC" || u == "UT" || u == "Z") {
        Seconds = 0;
        return true;
    }
    if ((Word.startsWith('+') || Word.startsWith('-')) && Word.size() >= 5) {
        QByteArray digits = Word.mid(1);
        digits.replace(":", "");
        if (digits.size() != 4 || !allDigits(digits)) return false;
        // "-05:30" has become "0530" here, so 5 * 3600 + 30 * 60 = 19800, and the sign makes it
        // -19800.
        Seconds =
            (digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60) * (Word.startsWith('-') ? -1 : 1);
        return true;
    }
    return false;
}

} // namespace

QByteArray FormatHttpDate(FileTime64 Utc) {
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    platform::unixFromFileTime(Utc, seconds, nanoseconds);
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    const QDate d = t.date();
    const QTime h = t.time();
    // dayOfWeek gives 1 for Monday and month gives 1 for January, hence the minus one into both
    // tables.
    return QByteArray(Days[d.dayOfWeek() - 1]) + ", " + QByteArray::number(d.day()).rightJustified(2, '0') +
           ' ' + Months[d.month() - 1] + ' ' + QByteArray::number(d.year()).rightJustified(4, '0') + ' ' +
           QByteArray::number(h.hour()).rightJustified(2, '0') + ':' +
           QByteArray::number(h.minute()).rightJustified(2, '0') + ':' +
           QByteArray::number(h.second()).rightJustified(2, '0') + " GMT";
}

FileTime64 ParseInternetDate(const QByteArray& Text) {
    QByteArray t = Text.trimmed();
    for (char& c : t)
        if (c == ',' || c == '\t') c = ' ';
    int year = -1, month = 0, day = -1, hour = 0, minute = 0, second = 0, zone = 0;
    bool timeSeen = false;
    for (QByteArray w : t.split(' ')) {
        if (w.isEmpty()) continue;
        int z = 0;
        // A signed word is left for zoneOf, because "+01:00" holds a colon too.
        if (w.contains(':') && !timeSeen && !w.startsWith('+') && !w.startsWith('-')) {
            // hh:mm[:ss], possibly with a zone glued on ("05:06:07Z").
            if (w.endsWith('Z') || w.endsWith('z')) w.chop(1);
            const QList<QByteArray> p = w.split(':');
            if (p.size() < 2 || p.size() > 3) return 0;
            QByteArray secs = p.size() == 3 ? p[2] : QByteArray("0");
            if (const qsizetype dot = secs.indexOf('.'); dot >= 0) secs.truncate(dot);
            if (!allDigits(p[0]) || !allDigits(p[1]) || !allDigits(secs)) return 0;
            hour = p[0].toInt();
            minute = p[1].toInt();
            second = secs.toInt();
            timeSeen = true;
        } else if (zoneOf(w, z)) {
            zone = z;
        } else if (w.count('-') == 2 && !w.startsWith('-')) {
            // 04-Mar-2010, 04-Mar-10, 2010-03-04
            const QList<QByteArray> p = w.split('-');
            if (allDigits(p[0]) && p[0].size() == 4 && allDigits(p[1]) && allDigits(p[2])) {
                year = p[0].toInt();
                month = p[1].toInt();
                day = p[2].toInt();
            } else if (allDigits(p[0]) && monthOf(p[1]) && allDigits(p[2])) {
                day = p[0].toInt();
                month = monthOf(p[1]);
                year = p[2].toInt();
                // Two-digit years split at 70: 69 becomes 2069 and 70 becomes 1970.
                if (p[2].size() == 2) year += year < 70 ? 2000 : 1900;
            } else {
                return 0;
            }
        } else if (monthOf(w) && !allDigits(w)) {
            // Longer words must be part of the full month names, so "Sept" counts while "Marble"
            // is passed over.
            if (w.size() == 3 || QByteArray("January February March April May June July August September "
                                            "October November December")
                                     .toLower()
                                     .contains(w.toLower()))
                month = monthOf(w);
            // day names and the like are ignored
        } else if (allDigits(w)) {
            // Four digits are the year wherever they stand; the first shorter number is the day,
            // and a second one makes the text unreadable.
            if (w.size() == 4)
                year = w.toInt();
            else if (day < 0)
                day = w.toInt();
            else
                return 0;
        }
    }
    // File times count from 1601, so earlier years have no value; parts that were never found fail
    // here through their start values.
    if (year < 1601 || month < 1 || day < 1) return 0;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) return 0;
    // The zone counts east of UTC and is taken away: 05:06:07 with +0100 becomes 04:06:07 UTC.
    const std::int64_t secs = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch() - zone;
    return platform::fileTimeFromUnix(secs, 0);
}

TDateTime InternetDateToLocal(const QByteArray& Text) {
    const FileTime64 ft = ParseInternetDate(Text);
    return ft == 0 ? 0 : Krutils::FileTimeToLocalDateTime(ft);
}

} // namespace HttpDates
