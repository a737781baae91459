// Date texts: the rotation text of a date and the duration text of a number
// of days.
#include "tests/tmxprobe/Probe.h"

#include "base/KrutilsDates.h"

#include <QDate>
#include <QLocale>

#include <cmath>

namespace {

int dwmq(const QStringList& args) {
    if (args.size() != 1) return probe::fail(QStringLiteral("usage: dwmq YYYY-MM-DD"));
    // The length test in the next step also turns away a date with more text behind it, such as
    // 2024-01-31T10:00.
    const QDate date = QDate::fromString(args.at(0), Qt::ISODate);
    if (!date.isValid() || args.at(0).size() != 10)
        return probe::fail(QStringLiteral("not a date (YYYY-MM-DD): %1").arg(args.at(0)));
    // A TDateTime counts days from 1899-12-30, so 1900-01-01 becomes 2 and 2024-01-01 becomes
    // 45292.
    const TDateTime d = double(QDate(1899, 12, 30).daysTo(date));
    probe::out(Krutils::DWMQText(d));
    return 0;
}

int duration(const QStringList& args) {
    if (args.size() != 1) return probe::fail(QStringLiteral("usage: duration DAYS"));
    bool ok = false;
    // The C locale keeps the decimal point a "." whatever the user's settings are. Infinity and
    // NaN can parse as numbers, hence the separate test for a finite value.
    const double days = QLocale::c().toDouble(args.at(0), &ok);
    if (!ok || !std::isfinite(days))
        return probe::fail(QStringLiteral("not a number of days: %1").arg(args.at(0)));
    const QString text = Krutils::FormatDuration(days);
    if (text.isEmpty()) return probe::fail(QStringLiteral("no duration text for %1").arg(args.at(0)));
    probe::out(text);
    return 0;
}

} // namespace

TMX_PROBE("dwmq", "YYYY-MM-DD", dwmq);
TMX_PROBE("duration", "DAYS", duration);
