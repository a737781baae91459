// Destination names and time tolerances: encode and decode encoded names,
// and the profile's time-match rule.
#include "tests/tmxprobe/Probe.h"

#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffNames.h"
#include "profile/SyncFileStuffRunContext.h"

#include <QDateTime>

namespace {

// Milliseconds from 1601-01-01, where FILETIME starts counting, to 1970-01-01, where Unix time
// does.
constexpr qint64 UnixEpochAsFileTimeMs = 11'644'473'600'000;

// "2024-01-31T23:59:59[.5]" read as UTC: every such text names a moment,
// also one that the local zone skips.
bool parseUtc(const QString& text, FileTime64& ft) {
    // The date part must be exactly ten characters long. On any failure ft keeps the value the
    // caller gave it.
    const qsizetype t = text.indexOf(u'T');
    if (t != 10) return false;
    const QDate date = QDate::fromString(text.left(t), Qt::ISODate);
    const QTime time = QTime::fromString(text.mid(t + 1), Qt::ISODateWithMs);
    if (!date.isValid() || !time.isValid()) return false;
    // Milliseconds become units of 100 ns: 1970-01-01T00:00:01 is 1,000 ms, plus the epoch offset
    // 11,644,473,601,000, times 10,000 gives 116,444,736,010,000,000.
    ft = (QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() + UnixEpochAsFileTimeMs) * 10'000;
    return true;
}

QString utcText(FileTime64 ft) {
    // Zero is printed as such and not as a date in 1601. For other values the fraction of a second
    // is dropped from the text.
    if (ft == 0) return QStringLiteral("0");
    return QDateTime::fromMSecsSinceEpoch(ft / 10'000 - UnixEpochAsFileTimeMs, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// Hexadecimal needs the 0x prefix: "0x410" is 1040, a bare "ff" fails, and "010" is ten because a
// leading zero does not mean octal.
bool parseNumber(const QString& text, qint64& value) {
    bool ok = false;
    value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toLongLong(&ok, 16)
                                                                      : text.toLongLong(&ok, 10);
    return ok;
}

// Options shared by both directions: --utc, --tag TAG, --after-ext, --left,
// --noversion; "--" ends them, so that a NAME may start with "--".
struct Options {
    // The context takes --utc, --tag and --after-ext; isRight and versions are used by decode
    // alone. In rest the word encode or decode stays at index 0, so the operands start at index 1.
    SyncFileStuff::TRunContext context;
    bool isRight = true;
    bool versions = true;
    QStringList rest;
};

// Options and operands may be mixed in any order. A --tag without a value after it falls through
// to the test for unknown options and is refused. After the first "--" everything is an operand,
// so "decode -- --utc" decodes the name "--utc".
bool readOptions(const QStringList& args, Options& o) {
    bool options = true;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (!options)
            o.rest.append(a);
        else if (a == QLatin1String("--"))
            options = false;
        else if (a == QLatin1String("--utc"))
            o.context.StampTimesInUtc = true;
        else if (a == QLatin1String("--after-ext"))
            o.context.TagAfterExt = true;
        else if (a == QLatin1String("--left"))
            o.isRight = false;
        else if (a == QLatin1String("--noversion"))
            o.versions = false;
        else if (a == QLatin1String("--tag") && i + 1 < args.size())
            o.context.ManglingTag = args.at(++i);
        else if (a.startsWith(QLatin1String("--")))
            return false;
        else
            o.rest.append(a);
    }
    return true;
}

int encode(const Options& o) {
    const QStringList& a = o.rest;
    // The count includes the word encode: five operands are required and FULLSIZE is the optional
    // sixth, passed as 0 when absent.
    if (a.size() < 6 || a.size() > 7)
        return probe::fail(
            QStringLiteral("usage: name encode NAME FLAGS FLAGS2 SIZE TIME [FULLSIZE] [options]"));
    qint64 flags = 0, flags2 = 0, size = 0, fullSize = 0;
    FileTime64 time = 0;
    if (!parseNumber(a.at(2), flags) || !parseNumber(a.at(3), flags2) || !parseNumber(a.at(4), size) ||
        (a.size() == 7 && !parseNumber(a.at(6), fullSize)))
        return probe::fail(QStringLiteral("flags and sizes must be numbers"));
    if (!parseUtc(a.at(5), time)) return probe::fail(QStringLiteral("not a UTC time: %1").arg(a.at(5)));
    // The encoder is not handed the context as an argument, so the options reach it only through
    // this scope. It needs a name: an unnamed temporary would be gone before the call.
    const SyncFileStuff::TRunContextScope scope(o.context);
    const QString encoded = SyncFileStuff::EncodeDestinationName(
        a.at(1), std::uint32_t(flags), std::uint32_t(flags2), size, time, QChar(PathDelim), fullSize);
    // An empty result is the encoder's refusal, not a valid name, and must not be printed as one.
    if (encoded.isEmpty()) return probe::fail(QStringLiteral("would not decode back: ") + a.at(1));
    probe::out(encoded);
    return 0;
}

int decode(const Options& o) {
    const QStringList& a = o.rest;
    if (a.size() < 2 || a.size() > 3)
        return probe::fail(QStringLiteral("usage: name decode NAME [LISTEDSIZE] [options]"));
    // The 1000 only serves to build the item; without a LISTEDSIZE it is replaced by -1 below.
    // Negative sizes are refused, so -1 cannot be mistaken for a size the user gave.
    qint64 listed = 1000;
    if (a.size() == 3 && (!parseNumber(a.at(2), listed) || listed < 0))
        return probe::fail(QStringLiteral("not a size: %1").arg(a.at(2)));
    SysUtilsW::TSearchRecW item = SyncFileStuff::MakeListedItem(a.at(1), listed, 0);
    // Without a listed size the item is the made-up one of single names.
    if (a.size() == 2) item.Size = -1;
    const SyncFileStuff::TRunContextScope scope(o.context);
    std::uint32_t marker = 0;
    // The item goes in as listed and is changed in place, so the name, time, size and attributes
    // printed next are the decoded ones.
    SyncFileStuff::DecodeDestinationName(item, marker, o.versions, o.isRight);
    // All five texts are filled in by a single arg call, so a "%2" inside a decoded name is not
    // taken for a placeholder.
    probe::out(QStringLiteral("%1 time=%2 size=%3 attr=0x%4 marker=0x%5")
                   .arg(item.Name, utcText(item.FindData.ftLastWriteTime), QString::number(item.Size),
                        QString::number(item.FindData.dwFileAttributes, 16), QString::number(marker, 16)));
    return 0;
}

int name(const QStringList& args) {
    Options o;
    // Options are taken out before the direction is looked at, so they may also stand in front of
    // encode or decode.
    if (!readOptions(args, o)) return probe::fail(QStringLiteral("unknown option"));
    if (!o.rest.isEmpty() && o.rest.at(0) == QLatin1String("encode")) return encode(o);
    if (!o.rest.isEmpty() && o.rest.at(0) == QLatin1String("decode")) return decode(o);
    return probe::fail(QStringLiteral("name: encode or decode expected"));
}

// timesmatch A B RULES MAXHOURS MAXSECS: RULES holds s (small differences),
// h (hour offsets) and m (minute precision), or "-".
int timesmatch(const QStringList& args) {
    if (args.size() != 5)
        return probe::fail(QStringLiteral("usage: timesmatch TIME_A TIME_B RULES MAXHOURS MAXSECS"));
    FileTime64 a = 0, b = 0;
    if (!parseUtc(args.at(0), a) || !parseUtc(args.at(1), b))
        return probe::fail(QStringLiteral("times are UTC: YYYY-MM-DDTHH:MM:SS[.zzz]"));
    // The order and repetition of letters do not matter: "hs" and "sh" both turn on small
    // differences and hour offsets. The "-" is accepted but never looked up, so it simply stands
    // for no rule.
    const QString& rules = args.at(2);
    for (QChar c : rules)
        if (!QStringLiteral("shm-").contains(c)) return probe::fail(QStringLiteral("rules: s, h, m or -"));
    // Both limits must be given as numbers even when the chosen rules do not include the one they
    // belong to.
    qint64 hours = 0, secs = 0;
    if (!parseNumber(args.at(3), hours) || !parseNumber(args.at(4), secs))
        return probe::fail(QStringLiteral("MAXHOURS and MAXSECS must be numbers"));
    const bool match =
        SyncFileStuff::FileTimesMatch(a, b, rules.contains(u's'), rules.contains(u'h'), rules.contains(u'm'),
                                      std::int32_t(hours), std::int32_t(secs));
    // The answer is in the text only; a mismatch also ends with exit code 0.
    probe::out(match ? QStringLiteral("true") : QStringLiteral("false"));
    return 0;
}

} // namespace

TMX_PROBE("name",
          "encode NAME FLAGS FLAGS2 SIZE TIME [FULLSIZE] | decode NAME [LISTEDSIZE]; "
          "--utc --tag TAG --after-ext --left --noversion, -- ends the options; times are UTC",
          name);
// The macro names its object after the line number, so two registrations cannot share a line.
TMX_PROBE("timesmatch", "TIME_A TIME_B RULES(s,h,m,-) MAXHOURS MAXSECS", timesmatch);
