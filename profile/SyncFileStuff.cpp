/*
 * Turns the texts of a profile into usable ones: it fills macros into base paths, tests names and
 * paths against mask lists, splits remote URLs and converts ISO 8601 time stamps. ExpandPathMacros
 * works through a table of names and value functions, then hands the path to the environment
 * expansion. Mask lists are compiled into items that are tried in list order; MatchesMaskList
 * keeps a small cache of them per thread. SplitUrl builds on SplitUrlScheme, and NormalizeAnyPath
 * uses it to reduce a URL to its server path.
 */
#include "profile/SyncFileStuff.h"

#include "base/KrutilsDates.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "platform/FileNames.h"
#include "platform/Locations.h"
#include "platform/Volumes.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <array>
#include <cmath>
#include <functional>

namespace SyncFileStuff {

namespace {

// Gives exactly one UTF-16 unit for each unit, so a text keeps its length. Indexes found in the
// upper-case form therefore hold in the text itself, which applyDriveRotation relies on.
inline char16_t upperUnit(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
    return QChar(c).toUpper().unicode();
}

QString upperUnits(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        c = QChar(upperUnit(c.unicode()));
    return out;
}

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

QString envValue(const char* name) {
    return platform::decodeFileName(SysUtilsW::GetParamOrEnv(QByteArray(name)));
}

// The mount point that holds the program, written like a drive ("X:" has no
// trailing separator either); the root file system gives "".
QString programDrive() {
    platform::MountEntry mount;
    if (!platform::mountOf(platform::programDir(), mount)) return QString();
    QString point = mount.mountPoint;
    while (point.endsWith(u'/'))
        point.chop(1);
    return point;
}

QString timeOfDayText() {
    return Krutils::MakeValidFileName(
        Krutils::MakeValidFileName(QLocale().toString(QTime::currentTime(), Krutils::LongTimeFormat())));
}

// "$DWMQ[E:,F:,G:]": the bracketed list is removed and the rotation letter
// for the date takes the place of the drive letter.
void applyDriveRotation(QString& path, TDateTime date) {
    // Example: in "D:/bak/$DWMQ[E:,F:]" the macro is at 7 and the bracket at 12. The letters E and
    // F are collected, the list is cut out, and D gives way to the rotation letter. "$DWMQ" itself
    // stays for ExpandPathMacros to replace.
    const qsizetype at = upperUnits(path).indexOf(QLatin1String("$DWMQ"));
    if (at < 0) return;
    const qsizetype open = at + 5;
    if (open + 2 >= path.size() || path.at(open) != u'[' || !isAsciiLetter(path.at(open + 1)) ||
        path.at(open + 2) != u':')
        return;
    const qsizetype close = path.indexOf(u']', open);
    if (close < 0) return;
    QByteArray letters;
    for (qsizetype i = open + 1; i < close; ++i)
        if (isAsciiLetter(path.at(i))) letters.append(char(path.at(i).unicode()));
    if (letters.isEmpty()) return;
    path.remove(open, close - open + 1);
    const char letter = Krutils::DWMQLetter(letters, date);
    // Only a path written with a drive letter has one to rotate; a POSIX
    // path keeps its root.
    if (letter != '\0' && path.size() >= 2 && isAsciiLetter(path.at(0)) && path.at(1) == u':')
        path[0] = QLatin1Char(letter);
}

} // namespace

// ------------------------------------------------------------------ macros

QString ExpandPathMacros(const QString& Path, TDateTime Date) {
    // The date macros of a call share this one moment, so a call at midnight cannot mix two days.
    // $TIME reads the clock itself, whatever Date says.
    const TDateTime d = Date == 0 ? Krutils::NowLocalDateTime() : Date;
    QString path = Path;

    struct Macro {
        const char* name;
        std::function<QString()> value;
    };
    // The table order is the order of replacement. A value put in by an earlier entry is part of
    // the path for the later ones, so a macro name inside it can be replaced too.
    const Macro macros[] = {
        {"$MYDOCUMENTS", Krutils::GetMyDocumentsFolder},
        {"$MYNOTEBOOKDOCUMENTS",
         [] {
             return QStringLiteral("//") + QLatin1String(NotebookComputerName) +
                    QStringLiteral("/C/Documents and Settings/") + envValue("USERNAME") +
                    QStringLiteral("/My Documents");
         }},
        {"$ALLUSERSPROFILE", [] { return envValue("ALLUSERSPROFILE"); }},
        {"$USERPROFILE", [] { return envValue("USERPROFILE"); }},
        {"$APPDATA", [] { return envValue("APPDATA"); }},
        {"$PROGRAMFILES", [] { return envValue("PROGRAMFILES"); }},
        {"$2WEEKSDAYS", [d] { return Krutils::TwoWeekDayName(d); }},
        {"$WEEKDAY", [d] { return Krutils::WeekdayName(d); }},
        {"$DAYOFMONTH", [d] { return Krutils::DayOfMonthText(d); }},
        {"$WEEKDAYNUM", [d] { return Krutils::WeekdayNumberText(d); }},
        {"$MONTHWEEKNUM", [d] { return Krutils::MonthWeekNumberText(d); }},
        {"$MONTH", [d] { return Krutils::MonthName(d); }},
        {"$MONTHNUM", [d] { return Krutils::MonthNumberText(d); }},
        {"$YEAR", [d] { return Krutils::YearText(d); }},
        {"$DWMQ", [d] { return Krutils::DWMQText(d); }},
        {"$MONTHDAY", [d] { return Krutils::DayOfMonthText(d); }},
        {"$PROGDRIVE", programDrive},
        {"$DATE", [d] { return Krutils::MakeValidFileName(Krutils::FormatDateISO(d)); }},
        {"$TIME", timeOfDayText},
    };
    for (const Macro& m : macros) {
        const QString name = QLatin1String(m.name);
        // Values that read the file system or the environment are only
        // looked up for macros that occur.
        if (!upperUnits(path).contains(name)) continue;
        // Must come before the replacement, which takes away the "$DWMQ" that the rotation
        // searches for.
        if (name == QLatin1String("$DWMQ")) applyDriveRotation(path, d);
        SysUtilsW::ReplaceKeepCaseW(path, name, m.value(), true, true);
    }
    // Runs last, so %NAME% inside a macro value is expanded too, while a "$" name that this step
    // brings in stays as it is.
    Krutils::ExpandEnvVars(path);
    return path;
}

// -------------------------------------------------------------- mask lists

struct CompiledMaskList::Item {
    enum Kind { All, None, NameMask, PathMask } kind = NameMask;
    QString text;
    // Name mask: one entry. Path mask: the rest of the mask after every
    // possible common beginning with the path (entry k = text.mid(k)).
    std::vector<WideMasks::CompiledMask> masks;
};

CompiledMaskList::CompiledMaskList(const QString& MaskList, const QString& DefaultList) {
    // With both lists blank no item is made, and Matches then returns false for everything.
    const QString list = MaskList.trimmed().isEmpty() ? DefaultList : MaskList;
    qsizetype start = 0;
    while (start <= list.size()) {
        qsizetype end = start;
        while (end < list.size() && list.at(end) != u';' && list.at(end) != u'\r')
            ++end;
        const QString item = list.mid(start, end - start).trimmed();
        start = end + 1;
        if (item.isEmpty()) continue;
        Item it;
        if (item == QLatin1String("(all)") || item == QLatin1String("(alle)")) {
            it.kind = Item::All;
        } else if (item == QLatin1String("(none)") || item == QLatin1String("(keine)")) {
            it.kind = Item::None;
        } else if (!item.contains(u'/') && !item.contains(u'\\')) {
            it.text = item;
            // A bare extension means every name that ends with it: ".doc" is compiled as "*.doc",
            // while ".d?c" holds a wildcard and stays as written.
            if (item.startsWith(u'.') && !item.contains(u'?') && !item.contains(u'*')) it.text.prepend(u'*');
            it.masks.emplace_back(it.text);
        } else {
            // Masks written in the Windows form keep working: "\" is a separator.
            it.kind = Item::PathMask;
            it.text = item;
            it.text.replace(u'\\', u'/');
            it.masks.reserve(it.text.size() + 1);
            // One mask for each start position, including the empty rest at k = size, so that
            // Matches can index by any common length. A mask of 4 characters makes 5 entries.
            for (qsizetype k = 0; k <= it.text.size(); ++k)
                it.masks.emplace_back(it.text.mid(k));
        }
        items_.push_back(std::move(it));
    }
}

// Defined here because std::vector<Item> needs the complete Item to destroy or move its elements,
// and the header only declares it.
CompiledMaskList::~CompiledMaskList() = default;
CompiledMaskList::CompiledMaskList(CompiledMaskList&&) noexcept = default;
CompiledMaskList& CompiledMaskList::operator=(CompiledMaskList&&) noexcept = default;

// The first decisive item in list order ends the search. "*.txt;(none);*.doc" accepts a.txt but
// not a.doc, since "(none)" returns false before the last mask is reached. Without a decisive item
// the answer is false.
bool CompiledMaskList::Matches(const QString& Name, const QString& Path) const {
    for (const Item& it : items_) {
        switch (it.kind) {
        case Item::All:
            return true;
        case Item::None:
            return false;
        case Item::NameMask:
            if (it.masks.front().Matches(Name)) return true;
            break;
        case Item::PathMask: {
            qsizetype k = 0;
            const qsizetype n = std::min(it.text.size(), Path.size());
            while (k < n && upperUnit(it.text.at(k).unicode()) == upperUnit(Path.at(k).unicode()))
                ++k;
            if (k == it.text.size() && k == Path.size()) return true;
            if (it.masks[size_t(k)].Matches(Path.mid(k))) return true;
            break;
        }
        }
    }
    return false;
}

bool MatchesMaskList(const QString& Name, const QString& Path, const QString& MaskList,
                     const QString& DefaultList) {
    struct Entry {
        QString list;
        QString fallback;
        std::unique_ptr<CompiledMaskList> compiled;
    };
    // Include and exclude lists of a few profiles alternate; a handful of
    // entries per thread is enough.
    thread_local std::array<Entry, 8> cache;
    thread_local size_t next = 0;
    // Unused slots have no compiled list and must be skipped: their empty texts would otherwise
    // equal two empty arguments and lead to a null pointer.
    for (const Entry& e : cache)
        if (e.compiled && e.list == MaskList && e.fallback == DefaultList)
            return e.compiled->Matches(Name, Path);
    Entry& e = cache[next];
    next = (next + 1) % cache.size();
    // The new list is built before the slot changes. If that throws, the slot still holds its
    // former list with the matching texts.
    e.compiled = std::make_unique<CompiledMaskList>(MaskList, DefaultList);
    e.list = MaskList;
    e.fallback = DefaultList;
    return e.compiled->Matches(Name, Path);
}

// -------------------------------------------------------------------- URLs

void SplitUrlScheme(const QString& Url, bool IsHttp, bool IsS3, QString& Scheme, QString& Rest) {
    Scheme = IsHttp ? QStringLiteral("http://") : (IsS3 ? QStringLiteral("S3://") : QStringLiteral("ftp://"));
    const qsizetype at = Url.indexOf(QLatin1String("://"));
    if (at < 0) {
        Rest = Url;
        return;
    }
    Scheme = Url.left(at + 3).trimmed();
    Rest = Url.mid(at + 3).trimmed();
}

void SplitUrl(const QString& Url, bool LeadingSlash, QString& Scheme, QString& Host, QString& Path,
              QString& User, QString& Password) {
    Scheme.clear();
    Host.clear();
    User.clear();
    Password.clear();
    if (Url.startsWith(u'/')) {
        Path = Url;
        return;
    }
    QString rest;
    SplitUrlScheme(Url, false, false, Scheme, rest);

    // The separator character is looked for before "@", so with it a user name such as "joe@site"
    // keeps its "@".
    qsizetype credEnd = rest.lastIndexOf(Krutils::CredentialSeparator);
    if (credEnd < 0) {
        credEnd = rest.lastIndexOf(u'@');
        const qsizetype slash = rest.indexOf(u'/');
        if (credEnd >= 0 && slash >= 0 && credEnd > slash) credEnd = -1; // "@" of the path
    }
    if (credEnd >= 0) {
        const QString credentials = rest.left(credEnd);
        // The first colon divides, so a password may hold colons: "joe:a:b" gives the user "joe"
        // and the password "a:b".
        const qsizetype colon = credentials.indexOf(u':');
        if (colon >= 0) {
            User = credentials.left(colon);
            Password = credentials.mid(colon + 1);
        } else {
            User = credentials;
        }
        rest.remove(0, credEnd + 1);
    }

    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0) {
        Host = rest;
        Path.clear();
    } else {
        Host = rest.left(slash);
        Path = rest.mid(slash + 1);
        Path.replace(u'\\', u'/');
    }
    if (LeadingSlash) {
        if (!Path.startsWith(u'/')) Path.prepend(u'/');
    } else {
        qsizetype lead = 0;
        while (lead < Path.size() && Path.at(lead) == u'/')
            ++lead;
        Path.remove(0, lead);
    }
}

QString NormalizeAnyPath(const QString& Path) {
    const qsizetype at = Path.indexOf(QLatin1String("://"));
    const bool isUrl = at > 0 && !Path.left(at).contains(u'/');
    if (!isUrl) return Krutils::NormalizePath(Path);
    QString scheme, host, path, user, password;
    SplitUrl(Path, true, scheme, host, path, user, password);
    return Krutils::NormalizePath(path);
}

QChar PathDelimiterFor(bool IsRemote) {
    Q_UNUSED(IsRemote);
    return QLatin1Char('/');
}

QByteArray UrlFileName(const QByteArray& Text) {
    // Without either character both searches give -1, and mid(0) returns the whole text.
    const qsizetype at = std::max(Text.lastIndexOf('/'), Text.lastIndexOf(':'));
    return Text.mid(at + 1);
}

bool HasUnsafeUrlChars(const QByteArray& Text) {
    for (const char c : Text)
        if (c == ' ' || c == '*' || c == '#' || c == '<' || c == '>') return true;
    return false;
}

// ---------------------------------------------------------------- ISO 8601

QString FormatIso8601Utc(TDateTime Time) {
    QDate date;
    QTime time;
    if (!Krutils::DecodeDateTime(Time, date, time)) return QString();
    const QLatin1Char zero('0');
    return QStringLiteral("%1-%2-%3T%4-%5-%6Z")
        .arg(date.year(), 4, 10, zero)
        .arg(date.month(), 2, 10, zero)
        .arg(date.day(), 2, 10, zero)
        .arg(time.hour(), 2, 10, zero)
        .arg(time.minute(), 2, 10, zero)
        .arg(time.second(), 2, 10, zero);
}

TDateTime ParseIso8601(const QString& Text) {
    const qsizetype n = Text.size();
    // 20 characters are a time in whole seconds; 22 to 24 add a point and one to three fraction
    // digits. The check also keeps every index used below inside the text.
    if (n != 20 && n != 22 && n != 23 && n != 24) return 0;
    if (Text.at(10) != u'T' || Text.at(n - 1) != u'Z') return 0;
    // A character that is no digit clears ok, and the value is then not used. The separators
    // between the fields are not looked at, which is why "-" and ":" both pass.
    auto number = [&](int from, int count, bool& ok) {
        int v = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = Text.at(i).unicode();
            if (c < u'0' || c > u'9') ok = false;
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    bool ok = true;
    const int year = number(0, 4, ok);
    const int month = number(5, 2, ok);
    const int day = number(8, 2, ok);
    const int hour = number(11, 2, ok);
    const int minute = number(14, 2, ok);
    const int second = number(17, 2, ok);
    if (!ok || year == 0 || month == 0 || day == 0) return 0;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // Digits alone do not make a moment: 2024-02-30 or hour 24 ends here with 0.
    if (!date.isValid() || !time.isValid()) return 0;
    // The offset in force at that instant, so that summer times read in
    // winter (and the reverse) land where the local file system puts them.
    return Krutils::FileTimeToLocalDateTime(Krutils::DateTimeToFileTime(Krutils::EncodeDateTime(date, time)));
}

} // namespace SyncFileStuff
