// Profile texts: mask lists, path macros and the stored form of wide text.
#include "tests/tmxprobe/Probe.h"

#include "profile/SyncFileStuff.h"
#include "profile/SyncMangling.h"

#include <QDate>
#include <QDateTime>

namespace {

// Shows three text conversions of the profile layer on plain arguments: matching a name against a
// mask list, expanding macros in a path for a given moment, and turning wide text into its stored
// bytes and back. Each command checks its arguments, makes one call and prints the result, with no
// settings store or profile involved. A mask that does not match prints false but still exits with
// 0.
int mask(const QStringList& args) {
    if (args.size() < 2 || args.size() > 3)
        return probe::fail(QStringLiteral("usage: mask MASKLIST NAME [PATH]"));
    const QString path = args.size() == 3 ? args.at(2) : QString();
    // The command line gives the mask list first, while MatchesMaskList takes the name, then the
    // path, then the list.
    probe::out(SyncFileStuff::MatchesMaskList(args.at(1), path, args.at(0), QString())
                   ? QStringLiteral("true")
                   : QStringLiteral("false"));
    return 0;
}

int macros(const QStringList& args) {
    if (args.size() != 2) return probe::fail(QStringLiteral("usage: macros TEXT YYYY-MM-DDTHH:MM"));
    const QDateTime when = QDateTime::fromString(args.at(1), QStringLiteral("yyyy-MM-ddTHH:mm"));
    if (!when.isValid())
        return probe::fail(QStringLiteral("not a date and time (YYYY-MM-DDTHH:MM): %1").arg(args.at(1)));
    // TDateTime counts days from 1899-12-30, with the time of day as a fraction of 86400000
    // milliseconds. 1900-01-01T12:00 gives 2 + 43200000 / 86400000 = 2.5.
    const TDateTime date = double(QDate(1899, 12, 30).daysTo(when.date())) +
                           double(when.time().msecsSinceStartOfDay()) / 86400000.0;
    probe::out(SyncFileStuff::ExpandPathMacros(args.at(0), date));
    return 0;
}

int storage(const QStringList& args) {
    if (args.size() != 2)
        return probe::fail(QStringLiteral("usage: storage encode TEXT | storage decode HEX"));
    if (args.at(0) == QLatin1String("encode")) {
        // The stored form is bytes rather than text, so it goes out through outBytes; decode takes
        // such bytes as hex digits.
        probe::outBytes(SyncMangling::EncodeForStorage(args.at(1)));
        return 0;
    }
    if (args.at(0) == QLatin1String("decode")) {
        bool ok = false;
        const QByteArray bytes = probe::parseHex(args.at(1), &ok);
        // Checked before decoding, so a malformed argument is reported instead of being decoded in
        // part.
        if (!ok) return probe::fail(QStringLiteral("not hex: %1").arg(args.at(1)));
        probe::out(SyncMangling::DecodeFromStorage(bytes));
        return 0;
    }
    return probe::fail(QStringLiteral("storage: encode or decode expected, not %1").arg(args.at(0)));
}

} // namespace

TMX_PROBE("mask", "MASKLIST NAME [PATH]", mask);
TMX_PROBE("macros", "TEXT YYYY-MM-DDTHH:MM", macros);
TMX_PROBE("storage", "encode TEXT | decode HEX", storage);
