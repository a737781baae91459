#pragma once
// Local date-time helpers of the profile units: the current local time as a
// TDateTime, and the texts of a TDateTime in the locale's formats.
#include "base/BaseTypes.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cmath>

namespace SyncProfileBaseClass {

inline QDateTime toQDateTime(TDateTime D) {
    static const QDate epoch(1899, 12, 30);
    const double days = std::floor(D);
    qint64 ms = qint64(std::llround((D - days) * 86400000.0));
    QDate date = epoch.addDays(qint64(days));
    if (ms >= 86400000) {
        date = date.addDays(1);
        ms -= 86400000;
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

inline TDateTime fromQDateTime(const QDateTime& D) {
    static const QDate epoch(1899, 12, 30);
    return double(epoch.daysTo(D.date())) + D.time().msecsSinceStartOfDay() / 86400000.0;
}

inline TDateTime nowLocal() {
    return fromQDateTime(QDateTime::currentDateTime());
}

// The locale's long time format without the time zone, which Qt adds.
inline QString longTimeText(TDateTime D) {
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return locale.toString(toQDateTime(D).time(), format.trimmed());
}

inline QString shortDateText(TDateTime D) {
    return QLocale().toString(toQDateTime(D).date(), QLocale::ShortFormat);
}

// Date, and the time unless it is midnight.
inline QString dateTimeText(TDateTime D) {
    const QString date = shortDateText(D);
    if (D - std::floor(D) == 0.0) return date;
    return date + QLatin1Char(' ') + longTimeText(D);
}

} // namespace SyncProfileBaseClass
