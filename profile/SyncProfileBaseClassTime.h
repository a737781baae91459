#pragma once
// Local date-time helpers of the profile units: the current local time as a
// TDateTime, and the texts of a TDateTime in the locale's formats.
#include "base/BaseTypes.h"
#include "base/KrutilsDates.h"

#include <QLocale>
#include <QString>

#include <cmath>

namespace SyncProfileBaseClass {

inline TDateTime nowLocal() {
    return Krutils::NowLocalDateTime();
}

inline QString longTimeText(TDateTime D) {
    return Krutils::LongTimeText(D);
}

inline QString shortDateText(TDateTime D) {
    return QLocale().toString(Krutils::DateTimeFields(D).date(), QLocale::ShortFormat);
}

// Date, and the time unless it is midnight.
inline QString dateTimeText(TDateTime D) {
    const QString date = shortDateText(D);
    if (D - std::floor(D) == 0.0) return date;
    return date + QLatin1Char(' ') + longTimeText(D);
}

} // namespace SyncProfileBaseClass
