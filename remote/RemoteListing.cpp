/*
 * Turns the raw reply of a directory listing into items, for four line formats. SplitLines cuts
 * the reply into views, DetectFormat picks the format whose parser accepts a line, and ParseLines
 * runs that parser over the lines and adds the results to the target. Both go through parseLine,
 * so detection and parsing agree on what a line is. The views point into the reply, which must
 * stay alive and unchanged until ParseLines returns. State that spans lines, such as a folder
 * prefix, is local to ParseLines.
 */
#include "remote/RemoteListing.h"

#include "base/KrutilsDates.h"
#include "platform/FileNames.h"

#include <QDate>
#include <algorithm>
#include <cmath>

const char* ListFormatName(TListFormat Format) {
    switch (Format) {
    case TListFormat::None:
        return "none";
    case TListFormat::Unix:
        return "unix";
    case TListFormat::Dos:
        return "dos";
    case TListFormat::Vms:
        return "vms";
    case TListFormat::Mlsd:
        return "mlsd";
    }
    return "?";
}

namespace RemoteListing {

namespace {

// How many leading lines detection looks at.
constexpr int DetectLines = 50;
// How many tokens the column parsers look at; the name is the rest.
constexpr int MaxTokens = 12;

struct Token {
    qsizetype b = 0, e = 0;
};

struct Tokens {
    Token t[MaxTokens];
    int n = 0;
    // Line must be the one that was tokenized, as only offsets are kept.
    QByteArrayView at(QByteArrayView Line, int I) const { return Line.sliced(t[I].b, t[I].e - t[I].b); }
};

bool isSpace(char C) {
    return C == ' ' || C == '\t';
}

Tokens tokenize(QByteArrayView Line) {
    Tokens r;
    qsizetype i = 0;
    const qsizetype n = Line.size();
    // Stopping at MaxTokens loses nothing of a long name, since the parsers cut the name from the
    // line by offset. "a  bc" gives the ranges 0 to 1 and 3 to 5, ends not included.
    while (r.n < MaxTokens) {
        while (i < n && isSpace(Line[i]))
            ++i;
        if (i >= n) break;
        const qsizetype b = i;
        while (i < n && !isSpace(Line[i]))
            ++i;
        r.t[r.n++] = Token{b, i};
    }
    return r;
}

bool allDigits(QByteArrayView V) {
    // Empty input fails, so number gives -1 for a missing value rather than 0.
    if (V.isEmpty()) return false;
    for (const char c : V)
        if (c < '0' || c > '9') return false;
    return true;
}

// The value of a run of digits; -1 when V is not one (or overflows).
std::int64_t number(QByteArrayView V) {
    // Eighteen digits always fit in a signed 64-bit value; longer runs give -1 even if they would
    // fit.
    if (!allDigits(V) || V.size() > 18) return -1;
    std::int64_t r = 0;
    for (const char c : V)
        r = r * 10 + (c - '0');
    return r;
}

char upperChar(char C) {
    return (C >= 'a' && C <= 'z') ? char(C - 32) : C;
}

// 1..12 for an English month abbreviation (any case), else 0.
int monthNumber(QByteArrayView V) {
    if (V.size() != 3) return 0;
    static const char* const names[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const char a = upperChar(V[0]), b = upperChar(V[1]), c = upperChar(V[2]);
    for (int m = 0; m < 12; ++m)
        if (names[m][0] == a && names[m][1] == b && names[m][2] == c) return m + 1;
    return 0;
}

// "HH:MM", "HH:MM:SS" or "HH:MM:SS.fff"; false for anything else.
bool parseClock(QByteArrayView V, int& H, int& M, int& S, int& Ms) {
    // Bad digits in the hour, minute or second become -1 and are caught by the range test at the
    // end. On false the outputs may hold partial values.
    H = M = S = Ms = 0;
    if (V.size() < 4) return false;
    const qsizetype c1 = V.indexOf(':');
    if (c1 < 1 || c1 > 2) return false;
    H = int(number(V.first(c1)));
    QByteArrayView rest = V.sliced(c1 + 1);
    QByteArrayView mm = rest.first(std::min<qsizetype>(2, rest.size()));
    M = int(number(mm));
    rest = rest.sliced(mm.size());
    if (!rest.isEmpty()) {
        if (rest[0] != ':' || rest.size() < 3) return false;
        S = int(number(rest.sliced(1, 2)));
        rest = rest.sliced(3);
        if (!rest.isEmpty()) {
            if (rest[0] != '.') return false;
            const QByteArrayView frac = rest.sliced(1);
            const std::int64_t f = number(frac.first(std::min<qsizetype>(3, frac.size())));
            if (f < 0 || !allDigits(frac)) return false;
            // Scales to milliseconds: ".5" gives 500, ".25" gives 250 and ".1239" keeps 123.
            Ms = int(f) * (frac.size() == 1 ? 100 : frac.size() == 2 ? 10 : 1);
        }
    }
    // Second 60 is let through for leap seconds, as in MakeDateTime.
    return H >= 0 && H < 24 && M >= 0 && M < 60 && S >= 0 && S < 61;
}

// Unix listings leave the year out of recent dates. The current year is tried first; on 5 January
// 2024 "Dec 30" would lie far ahead, so it becomes 30 December 2023.
TDateTime withoutYear(int Month, int Day, int H, int M, TDateTime Now) {
    // Day 0 of a TDateTime is 30 December 1899; floor drops the time of day.
    const QDate today = QDate(1899, 12, 30).addDays(qint64(std::floor(Now)));
    TDateTime d = MakeDateTime(today.year(), Month, Day, H, M, 0);
    // 0 means the day does not exist this year, as 29 February in 2025, where 2024 is then used.
    // The extra day leaves room for a server clock ahead of Now.
    if (d == 0 || d > Now + 1) {
        const TDateTime earlier = MakeDateTime(today.year() - 1, Month, Day, H, M, 0);
        if (earlier != 0) d = earlier;
    }
    return d;
}

QString nameOf(QByteArrayView Bytes) {
    // Most names are ASCII: read them straight from the reply, without the
    // copy the general decoding needs.
    for (const char c : Bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return platform::decodeFileName(Bytes.toByteArray());
    return QString::fromLatin1(Bytes);
}

// ---- Unix ----------------------------------------------------------------

bool isUnixPermissions(QByteArrayView T) {
    if (T.size() < 10 || T.size() > 11) return false;
    if (!QByteArrayView("-dlbcpsD").contains(T[0])) return false;
    for (int i = 1; i < 10; ++i)
        if (!QByteArrayView("rwxsStTlL-").contains(T[i])) return false;
    // One further character is accepted after the ten, such as the "+" in "-rw-r--r--+".
    return T.size() == 10 || QByteArrayView("+.@").contains(T[10]);
}

// Finds the date columns of a Unix line: Start is the token index of the
// date's first token, Last the index of its last one.
bool findUnixDate(QByteArrayView Line, const Tokens& T, TDateTime Now, int& Start, int& Last,
                  TDateTime& When) {
    // The columns before the date vary in number, so the date is searched for. Starting at 2
    // leaves room for the permissions and the size, and the token before the date must be all
    // digits, as parseUnix reads the size from it.
    for (int k = 2; k + 1 < T.n; ++k) {
        const QByteArrayView a = T.at(Line, k);
        int h = 0, mi = 0, s = 0, ms = 0;
        // "2008-03-12 10:15" (long-iso)
        if (a.size() == 10 && a[4] == '-' && a[7] == '-' && allDigits(T.at(Line, k - 1))) {
            const int y = int(number(a.first(4))), mo = int(number(a.sliced(5, 2))),
                      d = int(number(a.sliced(8, 2)));
            if (y > 0 && mo > 0 && d > 0 && parseClock(T.at(Line, k + 1), h, mi, s, ms)) {
                // An impossible date such as month 13 still marks the columns; When is then 0 and
                // the name can still be cut.
                When = MakeDateTime(y, mo, d, h, mi, s, ms);
                Start = k;
                Last = k + 1;
                return true;
            }
        }
        if (k + 2 >= T.n) continue;
        // "Mar 12 10:15", "Mar 12 2008", and the day first: "12 Mar 10:15"
        int month = monthNumber(a);
        std::int64_t day = number(T.at(Line, k + 1));
        if (month == 0) {
            month = monthNumber(T.at(Line, k + 1));
            day = number(a);
        }
        if (month == 0 || day < 1 || day > 31 || !allDigits(T.at(Line, k - 1))) continue;
        const QByteArrayView c = T.at(Line, k + 2);
        if (c.size() == 4 && allDigits(c)) {
            // Four digits are a year, so no time is known and midnight is stored.
            When = MakeDateTime(int(number(c)), month, int(day), 0, 0, 0);
        } else if (parseClock(c, h, mi, s, ms)) {
            When = withoutYear(month, int(day), h, mi, Now);
        } else {
            // With a numeric group and size 5, "100 5 Mar 12 10:15" first reads as 5 March; "12"
            // is neither year nor clock, so the search goes on and finds "Mar 12 10:15".
            continue;
        }
        Start = k;
        Last = k + 2;
        return true;
    }
    return false;
}

// Unknown means the line does not fit the format, Entry that the item is filled, and Other that
// the line fits but gives no item, such as a total. The item has meaning only after Entry.
enum class LineKind { Unknown, Entry, Other };

LineKind parseUnix(QByteArrayView Line, TDateTime Now, TRemoteListItem& Item) {
    const Tokens t = tokenize(Line);
    if (t.n == 0) return LineKind::Unknown;
    if (t.n == 2 && t.at(Line, 0).compare("total", Qt::CaseInsensitive) == 0 && allDigits(t.at(Line, 1)))
        return LineKind::Other;
    // Five is the least: permissions, size, two tokens of a long-iso date, name.
    if (t.n < 5 || !isUnixPermissions(t.at(Line, 0))) return LineKind::Unknown;
    int start = 0, last = 0;
    TDateTime when = 0;
    if (!findUnixDate(Line, t, Now, start, last, when)) return LineKind::Unknown;
    // Only one blank separates date and name; further blanks belong to the name and are kept.
    const qsizetype nameAt = t.t[last].e + 1;
    if (nameAt >= Line.size()) return LineKind::Unknown;
    QByteArrayView name = Line.sliced(nameAt);
    const char kind = Line[t.t[0].b];
    // The caller reuses one item for all lines, so old values must be wiped.
    Item = TRemoteListItem{};
    switch (kind) {
    case 'd':
    case 'D':
        Item.ItemType = ItemFolder;
        break;
    case '-':
        Item.ItemType = ItemFile;
        break;
    case 'l': {
        Item.ItemType = ItemSymLink;
        // "cur -> rel/1" is stored as "cur"; the link's target is dropped.
        const qsizetype arrow = name.indexOf(" -> ");
        if (arrow >= 0) name = name.first(arrow);
        break;
    }
    default:
        Item.ItemType = ItemSpecial;
        break;
    }
    Item.Size = number(t.at(Line, start - 1));
    Item.ModifiedDate = when;
    Item.FileName = nameOf(name);
    return LineKind::Entry;
}

// A folder header of a recursive listing ("./sub:", "/home/u/sub:"): the
// prefix its entries get.
bool unixHeader(QByteArrayView Line, const QString& ListedRoot, QString& Prefix) {
    // On false Prefix keeps its value, so entries go on belonging to the last header seen.
    if (Line.size() < 2 || Line.back() != ':' || Line.contains('\0')) return false;
    QString folder = nameOf(Line.chopped(1));
    if (folder.startsWith(QLatin1String("./"))) folder.remove(0, 2);
    if (folder == QLatin1String(".")) folder.clear();
    QString root = ListedRoot;
    while (root.endsWith(u'/'))
        root.chop(1);
    // With root "/home/u", "/home/u/sub" leads to the prefix "sub/", while "/home/u2" is no match
    // because of the added slash.
    if (!root.isEmpty() && (folder == root || folder.startsWith(root + u'/'))) folder.remove(0, root.size());
    while (folder.startsWith(u'/'))
        folder.remove(0, 1);
    Prefix = folder.isEmpty() ? QString() : folder + u'/';
    return true;
}

// ---- DOS / IIS -----------------------------------------------------------

bool parseDosDate(QByteArrayView V, int& Y, int& M, int& D) {
    // The length test keeps the fixed positions below in range. The month comes first: "03-12-08"
    // is 12 March 2008.
    if (V.size() != 8 && V.size() != 10) return false;
    const char sep = V[2];
    if ((sep != '-' && sep != '/') || V[5] != sep) return false;
    M = int(number(V.first(2)));
    D = int(number(V.sliced(3, 2)));
    Y = int(number(V.sliced(6)));
    if (M < 1 || M > 12 || D < 1 || D > 31 || Y < 0) return false;
    // Two-digit years split at 70: 69 gives 2069, 70 gives 1970.
    if (V.size() == 8) Y += Y < 70 ? 2000 : 1900;
    return true;
}

LineKind parseDos(QByteArrayView Line, TRemoteListItem& Item) {
    const Tokens t = tokenize(Line);
    if (t.n < 4) return LineKind::Unknown;
    int y = 0, mo = 0, d = 0;
    if (!parseDosDate(t.at(Line, 0), y, mo, d)) return LineKind::Unknown;
    QByteArrayView clock = t.at(Line, 1);
    // Index of the size column: 2 after "10:15PM", 3 when the suffix stands alone as in "10:15
    // PM".
    int col = 2;
    bool pm = false, am = false;
    auto suffix = [&](QByteArrayView S) {
        if (S.compare("PM", Qt::CaseInsensitive) == 0)
            pm = true;
        else if (S.compare("AM", Qt::CaseInsensitive) == 0)
            am = true;
        else
            return false;
        return true;
    };
    if (clock.size() > 2 && suffix(clock.last(2)))
        clock.chop(2);
    else if (suffix(t.at(Line, 2)))
        col = 3;
    int h = 0, mi = 0, s = 0, ms = 0;
    if (!parseClock(clock, h, mi, s, ms) || col + 1 >= t.n) return LineKind::Unknown;
    // 1 PM becomes 13 and 12 PM stays 12; 12 AM becomes 0.
    if (pm && h < 12) h += 12;
    if (am && h == 12) h = 0;
    const QByteArrayView sizeCol = t.at(Line, col);
    Item = TRemoteListItem{};
    if (sizeCol.compare("<DIR>", Qt::CaseInsensitive) == 0) {
        Item.ItemType = ItemFolder;
    } else {
        Item.Size = number(sizeCol);
        if (Item.Size < 0) return LineKind::Unknown;
        Item.ItemType = ItemFile;
    }
    Item.ModifiedDate = MakeDateTime(y, mo, d, h, mi, s);
    // A name on such a server never ends in a blank: what trails it is the
    // line's padding.
    QByteArrayView name = Line.sliced(t.t[col + 1].b);
    // Stops before the name is empty, since it starts with the first character of a token.
    while (isSpace(name.back()))
        name.chop(1);
    Item.FileName = nameOf(name);
    return LineKind::Entry;
}

// ---- VMS -----------------------------------------------------------------

// "NAME.EXT;12" (some servers leave the number out: "NAME.EXT;")
bool hasVmsVersion(QByteArrayView V) {
    const qsizetype semi = V.lastIndexOf(';');
    return semi > 0 && (semi + 1 == V.size() || allDigits(V.sliced(semi + 1)));
}

bool parseVmsDate(QByteArrayView V, int& Y, int& M, int& D) {
    const qsizetype a = V.indexOf('-');
    const qsizetype b = V.lastIndexOf('-');
    // Two separate dashes are needed: "12-MAR-2008" has them at 2 and 6 and gives day 12, month 3,
    // year 2008.
    if (a < 1 || b <= a) return false;
    D = int(number(V.first(a)));
    M = monthNumber(V.sliced(a + 1, b - a - 1));
    Y = int(number(V.sliced(b + 1)));
    return D >= 1 && D <= 31 && M > 0 && Y > 0;
}

LineKind parseVms(QByteArrayView Line, TRemoteListItem& Item) {
    const Tokens t = tokenize(Line);
    if (t.n == 0) return LineKind::Unknown;
    const QByteArrayView first = t.at(Line, 0);
    if (first.compare("Directory", Qt::CaseInsensitive) == 0 ||
        first.compare("Total", Qt::CaseInsensitive) == 0 || first.compare("Grand", Qt::CaseInsensitive) == 0)
        return t.n >= 2 ? LineKind::Other : LineKind::Unknown;
    if (t.n < 4 || !hasVmsVersion(first)) return LineKind::Unknown;
    QByteArrayView size = t.at(Line, 1);
    if (const qsizetype slash = size.indexOf('/'); slash >= 0) size = size.first(slash);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    if (!allDigits(size) || !parseVmsDate(t.at(Line, 2), y, mo, d) ||
        !parseClock(t.at(Line, 3), h, mi, s, ms))
        return LineKind::Unknown;
    Item = TRemoteListItem{};
    Item.Size = number(size);
    Item.ModifiedDate = MakeDateTime(y, mo, d, h, mi, s, ms);
    QByteArrayView name = first;
    const qsizetype semi = name.lastIndexOf(';');
    if (name.first(semi).endsWith(".DIR") || name.first(semi).endsWith(".dir")) {
        Item.ItemType = ItemFolder;
        // semi - 4 drops ".DIR", so "SUB.DIR;1" becomes "SUB"; a file keeps its version, as in
        // "A.TXT;3".
        name = name.first(semi - 4);
    } else {
        Item.ItemType = ItemFile;
    }
    Item.FileName = nameOf(name);
    return LineKind::Entry;
}

// ---- MLSD ----------------------------------------------------------------

LineKind parseMlsd(QByteArrayView Line, TRemoteListItem& Item) {
    // In "type=file;size=5; my file.txt" the first blank ends the facts and must follow a ";", so
    // later blanks stay part of the name.
    const qsizetype space = Line.indexOf(' ');
    if (space < 2 || Line[space - 1] != ';' || !Line.first(space).contains('=')) return LineKind::Unknown;
    const QByteArrayView facts = Line.first(space);
    Item = TRemoteListItem{};
    bool skip = false;
    qsizetype pos = 0;
    while (pos < facts.size()) {
        qsizetype end = facts.indexOf(';', pos);
        if (end < 0) end = facts.size();
        const QByteArrayView fact = facts.sliced(pos, end - pos);
        pos = end + 1;
        const qsizetype eq = fact.indexOf('=');
        if (eq <= 0) continue;
        const QByteArrayView key = fact.first(eq), value = fact.sliced(eq + 1);
        if (key.compare("type", Qt::CaseInsensitive) == 0) {
            if (value.compare("file", Qt::CaseInsensitive) == 0)
                Item.ItemType = ItemFile;
            else if (value.compare("dir", Qt::CaseInsensitive) == 0)
                Item.ItemType = ItemFolder;
            else if (value.compare("cdir", Qt::CaseInsensitive) == 0 ||
                     value.compare("pdir", Qt::CaseInsensitive) == 0)
                skip = true; // the listed folder itself and its parent
            else if (value.startsWith("OS.unix=slink") || value.startsWith("OS.unix=symlink") ||
                     value.startsWith("os.unix=slink") || value.startsWith("os.unix=symlink"))
                Item.ItemType = ItemSymLink;
            else
                Item.ItemType = ItemSpecial;
        } else if (key.compare("size", Qt::CaseInsensitive) == 0 ||
                   key.compare("sizd", Qt::CaseInsensitive) == 0) {
            Item.Size = number(value);
        } else if (key.compare("modify", Qt::CaseInsensitive) == 0 && value.size() >= 14 &&
                   allDigits(value.first(14))) {
            // The facts are in UTC; the collection holds the server's local
            // time as the other formats do.
            int ms = 0;
            // A fraction needs at least one digit after the dot: "20080312101500.25" gives 250 ms.
            if (value.size() > 15 && value[14] == '.') {
                const QByteArrayView frac = value.sliced(15, std::min<qsizetype>(3, value.size() - 15));
                if (allDigits(frac))
                    ms = int(number(frac)) * (frac.size() == 1 ? 100 : frac.size() == 2 ? 10 : 1);
            }
            const QDate date(int(number(value.first(4))), int(number(value.sliced(4, 2))),
                             int(number(value.sliced(6, 2))));
            const int h = int(number(value.sliced(8, 2))), mi = int(number(value.sliced(10, 2))),
                      s = int(number(value.sliced(12, 2)));
            if (date.isValid() && h < 24 && mi < 60 && s < 61) {
                // FILETIME counts units of 100 ns from 1 January 1601 UTC: one day and one second
                // after that is 86401 * 10000000. The LL factors keep the product in 64 bits.
                const FileTime64 ft = ((date.toJulianDay() - QDate(1601, 1, 1).toJulianDay()) * 86400LL +
                                       h * 3600 + mi * 60 + s) *
                                          10000000LL +
                                      FileTime64(ms) * 10000;
                Item.ModifiedDate = Krutils::FileTimeToLocalDateTime(ft);
            }
        }
    }
    // Other rather than Unknown, so that a listing with nothing but "cdir" and "pdir" still counts
    // as recognised.
    if (skip) return LineKind::Other;
    Item.FileName = nameOf(Line.sliced(space + 1));
    return LineKind::Entry;
}

LineKind parseLine(TListFormat Format, QByteArrayView Line, TDateTime Now, TRemoteListItem& Item) {
    switch (Format) {
    case TListFormat::Unix:
        return parseUnix(Line, Now, Item);
    case TListFormat::Dos:
        return parseDos(Line, Item);
    case TListFormat::Vms:
        return parseVms(Line, Item);
    case TListFormat::Mlsd:
        return parseMlsd(Line, Item);
    case TListFormat::None:
        break;
    }
    return LineKind::Unknown;
}

bool safeComponent(QStringView C) {
    return !C.isEmpty() && C != u"." && C != u"..";
}

} // namespace

TDateTime MakeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int Millisecond) {
    // 0 stands for an impossible date, and withoutYear tests for it.
    const QDate d(Year, Month, Day);
    if (!d.isValid() || Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 60)
        return 0;
    // Whole days since 30 December 1899 plus the part of the day: noon on 1 January 1900 is 2.5.
    return TDateTime(d.toJulianDay() - QDate(1899, 12, 30).toJulianDay()) +
           (Hour * 3600000.0 + Minute * 60000.0 + Second * 1000.0 + Millisecond) / 86400000.0;
}

bool IsSafeListedName(const QString& Name, bool AllowPaths) {
    if (Name.isEmpty() || Name.contains(QChar(0))) return false;
    if (!AllowPaths) return !Name.contains(u'/') && safeComponent(Name);
    QStringView rest(Name);
    if (rest.startsWith(u'/')) rest = rest.sliced(1);
    qsizetype start = 0;
    // Runs one step past the end so that the last part is tested as well. One leading slash was
    // dropped above; "a//b" and "a/" fail because they hold an empty part.
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] != u'/' && rest[i] != u'\\') continue;
        if (!safeComponent(rest.sliced(start, i - start))) return false;
        start = i + 1;
    }
    return true;
}

std::vector<QByteArrayView> SplitLines(const QByteArray& Reply) {
    std::vector<QByteArrayView> lines;
    const QByteArrayView all(Reply);
    // Sized once: growing by doubling moves and touches twice the memory.
    lines.reserve(size_t(std::count(all.begin(), all.end(), '\n')) + 1);
    qsizetype pos = 0;
    // A line ends at LF, and one CR before it is dropped. A final line end opens no further line,
    // while an empty line in between is kept as an empty view.
    while (pos < all.size()) {
        qsizetype end = all.indexOf('\n', pos);
        const qsizetype next = end < 0 ? all.size() : end + 1;
        if (end < 0) end = all.size();
        qsizetype e = end;
        if (e > pos && all[e - 1] == '\r') --e;
        lines.push_back(all.sliced(pos, e - pos));
        pos = next;
    }
    return lines;
}

TListFormat DetectFormat(const std::vector<QByteArrayView>& Lines, TListFormat Kept) {
    TRemoteListItem item;
    const TDateTime now = 45000; // detection does not depend on the year
    // Kept comes first so that a format known from before wins on a line that several parsers
    // accept; None is skipped.
    const TListFormat order[] = {Kept, TListFormat::Mlsd, TListFormat::Unix, TListFormat::Dos,
                                 TListFormat::Vms};
    int looked = 0;
    for (const QByteArrayView line : Lines) {
        // Blank lines do not use up the limit of DetectLines.
        if (line.trimmed().isEmpty()) continue;
        for (const TListFormat f : order)
            if (f != TListFormat::None && parseLine(f, line, now, item) == LineKind::Entry) return f;
        if (++looked >= DetectLines) break;
    }
    // Only totals or headers: an empty listing of a known kind.
    looked = 0;
    // Runs after the search for entries because a total is weaker evidence: "total 0" fits both
    // Unix and VMS, and Unix wins by order unless Kept is Vms.
    for (const QByteArrayView line : Lines) {
        if (line.trimmed().isEmpty()) continue;
        for (const TListFormat f : order)
            if (f != TListFormat::None && parseLine(f, line, now, item) == LineKind::Other) return f;
        if (++looked >= DetectLines) break;
    }
    return TListFormat::None;
}

int ParseLines(const std::vector<QByteArrayView>& Lines, TListFormat Format, TRemoteListing& Target,
               const QString& ListedRoot, TDateTime Now) {
    // Counts lines, not items: totals, headers and both halves of a wrapped VMS entry are
    // included, so it can exceed the number of items added.
    int recognised = 0;
    QString prefix;
    // Folder headers of recursive listings start the reply or follow an
    // empty line; anywhere else a line ending in ":" is no header.
    bool headerPlace = true;
    QByteArray pendingVms; // a VMS name too long for its line
    TRemoteListItem item;
    // At most one entry a line: one allocation instead of a doubling
    // vector whose moves dominated large listings.
    Target.Items.reserve(Target.Items.size() + Lines.size());
    for (const QByteArrayView raw : Lines) {
        QByteArrayView line = raw;
        // Declared outside the branch because line may point into it until the item is parsed.
        QByteArray joined;
        if (Format == TListFormat::Vms) {
            if (!pendingVms.isEmpty()) {
                // "LONG.TXT;1" followed by "3 12-MAR-2008 10:15" becomes one line that parseVms
                // can split.
                joined = pendingVms + ' ' + line.toByteArray();
                line = joined;
                // Cleared whatever the parse gives, so a stray name affects one following line at
                // most.
                pendingVms.clear();
            } else {
                const QByteArrayView t = line.trimmed();
                if (!t.isEmpty() && !t.contains(' ') && !t.contains('\t') && hasVmsVersion(t)) {
                    pendingVms = t.toByteArray();
                    ++recognised;
                    continue;
                }
            }
        }
        if (line.trimmed().isEmpty()) {
            // The prefix stays in force; only the next header replaces it.
            headerPlace = true;
            continue;
        }
        const bool mayBeHeader = headerPlace;
        headerPlace = false;
        const LineKind kind = parseLine(Format, line, Now, item);
        if (kind == LineKind::Other) {
            ++recognised;
            continue;
        }
        if (kind == LineKind::Unknown) {
            // Tried only after parseLine failed, so an entry whose name ends in ":" stays an
            // entry.
            if (Format == TListFormat::Unix && mayBeHeader && unixHeader(line, ListedRoot, prefix))
                ++recognised;
            continue;
        }
        ++recognised;
        if (!prefix.isEmpty()) item.FileName.prepend(prefix);
        // Each parser assigns a fresh item before filling it, so a moved-from one may be reused.
        Target.Add(std::move(item));
    }
    return recognised;
}

} // namespace RemoteListing
