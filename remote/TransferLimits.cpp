/*
 * Works out the cap on a listing answer on first use and keeps it for the rest of the process, and
 * builds the German messages that go with the size and speed limits.
 */
#include "remote/TransferLimits.h"

#include <QtGlobal>

namespace TransferLimits {

std::int64_t MaxListingBytes() {
    static const std::int64_t limit = [] {
        constexpr std::int64_t standard = std::int64_t(1) << 30;
        if (qEnvironmentVariableIsEmpty("TALLOWMERE_HOME")) return standard;
        bool ok = false;
        const std::int64_t v = qgetenv("TMX_TEST_MAX_LISTING").toLongLong(&ok);
        // A value from 1 up to one below the standard lowers the cap; zero, a negative, an
        // unreadable or a larger one leaves 1 GiB in force.
        return ok && v > 0 && v < standard ? v : standard;
    }();
    return limit;
}

QString ListingTooLargeText(std::int64_t Limit) {
    return QStringLiteral("Verzeichnisliste des Servers zu groß (mehr als %1 Bytes)").arg(Limit);
}

// Milliseconds are rounded to the nearest second: 1499 gives 1, 1500 gives 2.
QString ListingTooSlowText(std::int64_t Bytes, std::int64_t ElapsedMs) {
    return QStringLiteral("Verzeichnisliste des Servers kommt zu langsam (%1 Bytes in %2 s)")
        .arg(Bytes)
        .arg((ElapsedMs + 500) / 1000);
}

QString DownloadTooLargeText(std::int64_t Limit) {
    return QStringLiteral("Übertragung abgebrochen: der Server sendet mehr als die angekündigten %1 Bytes")
        .arg(Limit);
}

} // namespace TransferLimits
