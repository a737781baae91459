/*
 * Compares file times, puts file-list entries in order, writes and reads size texts, creates
 * folders, thins out old versions of files, copies times and attributes, and checks typed base
 * paths. Name comparisons take their case rule from CurrentRunContext(), so a list must be sorted
 * and searched under the same setting. The last folder error and the collators are kept per
 * thread. Several jobs come in two forms, one for a path and one for a name in a held folder; the
 * two prunings share their version test and their deletion loop.
 */
#include "profile/SyncFileStuffHelpers.h"

#include "base/Exceptions.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/WinFile64.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "platform/Volumes.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffNames.h"
#include "profile/SyncFileStuffRunContext.h"
#include "profile/SyncProfileBaseClass.h"

#include <QCollator>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <vector>

namespace SyncFileStuff {

namespace {

int sign(std::int64_t v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

QString minuteText(FileTime64 t) {
    QString text;
    Krutils::FileTimeToText(t, true, true, text);
    return text;
}

constexpr std::int64_t TicksPerSecond = 10'000'000;
constexpr std::int64_t SecondsPerDay = 86'400;

// Local day number and whole second of the day.
struct LocalMoment {
    std::int64_t day = 0;
    std::int64_t seconds = 0;
};

// The time is rounded to whole seconds on its integer ticks, half a second
// away from zero, before it becomes local: both times of a comparison
// round alike, whatever a floating-point time of day would make of ".5".
LocalMoment localMoment(FileTime64 t) {
    // Example: 15,000,000 ticks are 1.5 s; with the half added, the integer division gives 2 s.
    // 14,999,999 ticks give 1 s, and -15,000,000 give -2 s.
    const std::int64_t half = TicksPerSecond / 2;
    const FileTime64 rounded = (t >= 0 ? t + half : t - half) / TicksPerSecond * TicksPerSecond;
    QDate date;
    QTime time;
    if (!Krutils::DecodeDateTime(Krutils::FileTimeToLocalDateTime(rounded), date, time)) return {};
    return {date.toJulianDay(), time.msecsSinceStartOfDay() / 1000};
}

bool timesMatch(FileTime64 a, FileTime64 b, bool allowSmall, bool allowHours, bool minutes,
                std::int32_t maxHours, std::int32_t maxDiff) {
    const LocalMoment la = localMoment(a);
    const LocalMoment lb = localMoment(b);
    // Whole minutes of the time rounded to the second: the same as cutting
    // the time of day plus half a second to the minute.
    auto secondsOf = [&](const LocalMoment& m) -> std::int64_t {
        return minutes ? m.seconds / 60 * 60 : m.seconds;
    };
    std::int64_t sa = secondsOf(la);
    std::int64_t sb = secondsOf(lb);
    // Times on neighbouring days are put on one scale: 00:00:01 against 23:59:59 of the day before
    // is 86401 against 86399, so 2 s. Days further apart do not match, whatever offset is allowed.
    if (la.day == lb.day + 1)
        sa += SecondsPerDay;
    else if (lb.day == la.day + 1)
        sb += SecondsPerDay;
    else if (la.day != lb.day)
        return false;
    const std::int64_t d = std::llabs(sa - sb);
    if (allowSmall && d <= maxDiff) return true;
    if (!allowHours) return false;
    // The distance from a full hour may be as large as the small difference, or must be zero if
    // none is allowed. With maxDiff 2, 7202 s leaves the remainder 2 and counts as 2 hours; 3598 s
    // is 2 s short of a full hour and counts as 1.
    const std::int64_t t = allowSmall ? maxDiff : 0;
    const std::int64_t r = d % 3600;
    std::int64_t hours;
    if (r <= t)
        hours = d / 3600;
    else if (r >= 3600 - t)
        hours = d / 3600 + 1;
    else
        return false;
    return hours <= maxHours;
}

QLocale numberLocale() {
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l;
}

QString grouped(std::int64_t count) {
    // The count is handed over in thousands, 512 as 0.512 and 1234 as 1.234. FormatFindDataSize
    // takes off the "0." and the zeros that this puts before small counts.
    return QString::fromUtf8(SysUtilsW::RealToStrGrouped(5, 3, double(count) / 1000.0));
}

QString sizeWithUnit(const QString& separator, std::int64_t size, int decimals) {
    const QLocale l = numberLocale();
    double value;
    const char* unit;
    if (size >= (std::int64_t(1) << 30)) {
        value = double(size) / double(std::int64_t(1) << 30);
        unit = "GB";
    } else if (size < (std::int64_t(1) << 20)) {
        value = double(size) / 1024.0;
        unit = "kB";
    } else {
        value = double(size) / double(std::int64_t(1) << 20);
        unit = "MB";
    }
    return l.toString(value, 'f', decimals) + separator + QLatin1String(unit);
}

// Collators of the default locale for the file-list keys, kept per thread.
struct KeyCollators {
    bool made = false;
    QLocale locale;
    QCollator exact;
    QCollator ignoringCase;
};

KeyCollators& keyCollators() {
    thread_local KeyCollators c;
    const QLocale locale;
    // A new QLocale is the current default, so a change of the default rebuilds both collators.
    // The flag made is needed for the first call, when c.locale may already equal it and the case
    // rules are not set yet.
    if (!c.made || c.locale != locale) {
        c.made = true;
        c.locale = locale;
        c.exact = QCollator(locale);
        c.exact.setCaseSensitivity(Qt::CaseSensitive);
        c.ignoringCase = QCollator(locale);
        c.ignoringCase.setCaseSensitivity(Qt::CaseInsensitive);
    }
    return c;
}

// The sort key of an entry is its relative folder, U+0002 for each
// separator, then U+0000 and the name for a file or the name alone for a
// folder. The collation sees the key up to its U+0000 and the ordinal
// tie-break all of it. The collator ignores control characters, so the key
// is compared segment by segment: a separator then sorts before any
// character, which keeps each folder's contents right after it.
struct EntryKey {
    QString folder; // without its leading separator
    QString name;
    bool isFile = false;

    // Segments the collation sees.
    void segments(std::vector<QStringView>& out) const {
        // A file x in "a/b" gives "a", "b" and an empty segment; a folder c there gives "a", "b",
        // "c". The views point into this key, so the key has to outlive them.
        out.clear();
        if (!folder.isEmpty()) {
            qsizetype start = 0;
            for (qsizetype i = 0; i <= folder.size(); ++i) {
                if (i == folder.size() || folder.at(i) == QChar(PathDelim)) {
                    out.push_back(QStringView(folder).mid(start, i - start));
                    start = i + 1;
                }
            }
        }
        // A file's key ends after the separator: its name is past the U+0000.
        out.push_back(isFile ? QStringView() : QStringView(name));
    }

    QString full() const {
        QString key = folder;
        if (!key.isEmpty()) key += QChar(PathDelim);
        key.replace(QChar(PathDelim), QChar(0x0002));
        if (isFile) key += QChar(0);
        return key + name;
    }
};

EntryKey entryKey(const TFileListEntry& e) {
    EntryKey k;
    k.folder = SysUtilsW::UnpackWide(e.Folder);
    while (k.folder.startsWith(QChar(PathDelim)))
        k.folder.remove(0, 1);
    k.name = SysUtilsW::UnpackWide(e.Name);
    k.isFile = !e.IsFolderLeft;
    return k;
}

int comparePass(const TFileListEntry& a, const TFileListEntry& b, bool ignoreCase) {
    // Within one folder no key is built: files come before folders, then the names decide. This
    // agrees with the segments, where a file's empty one sorts before a folder name.
    if (a.Folder == b.Folder) {
        if (a.IsFolderLeft != b.IsFolderLeft) return a.IsFolderLeft ? 1 : -1;
        const QString na = SysUtilsW::UnpackWide(a.Name);
        const QString nb = SysUtilsW::UnpackWide(b.Name);
        return ignoreCase ? SysUtilsW::WideCompareTextStrict(na, nb)
                          : SysUtilsW::WideCompareStrStrict(na, nb);
    }
    const EntryKey ka = entryKey(a);
    const EntryKey kb = entryKey(b);
    // Kept between calls to save allocations. After the return they hold views of keys that are
    // gone, so nothing may read them before segments() has cleared and refilled them.
    thread_local std::vector<QStringView> sa, sb;
    ka.segments(sa);
    kb.segments(sb);
    const QCollator& collator = ignoreCase ? keyCollators().ignoringCase : keyCollators().exact;
    const std::size_t n = std::min(sa.size(), sb.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Entries share most of their folders; equal text needs no collation.
        if (sa[i] == sb[i]) continue;
        // The result can be 0 for different texts, such as two that differ in ignored characters;
        // the next segment or the ordinal comparison then decides.
        const int r = collator.compare(sa[i], sb[i]);
        if (r != 0) return r < 0 ? -1 : 1;
    }
    // The shorter key goes first. The folder b in a has the segments "a", "b", and its file has
    // "a", "b" and an empty one, so a folder comes before its contents.
    if (sa.size() != sb.size()) return sa.size() < sb.size() ? -1 : 1;
    return ignoreCase ? SysUtilsW::WideCompareOrdinal(ka.full().toUpper(), kb.full().toUpper())
                      : SysUtilsW::WideCompareOrdinal(ka.full(), kb.full());
}

// Set by both folder-making functions and read through LastFolderError; one value per thread, so
// runs in parallel threads do not overwrite each other's.
thread_local std::uint32_t lastFolderError = 0;

bool isVersionMarker(QStringView s) {
    // The shortest marker looks like ".$1$": a point, a dollar sign, at least one digit and a
    // closing dollar sign.
    if (s.size() < 4 || s[0] != u'.' || s[1] != u'$' || s.back() != u'$') return false;
    for (QChar c : s.mid(2, s.size() - 3))
        if (c < u'0' || c > u'9') return false;
    return true;
}

// "*" and "?" as the folder search reads them, but with exact case.
bool matchesExactly(QStringView name, QStringView mask) {
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == u'*') {
            // Remembers the last "*" and where its match began. On a later mismatch the star takes
            // one more character and the rest of the mask is tried again: for "abcb" and "*b" the
            // first b leaves "cb" over, so the star grows until the last b fits.
            starM = m++;
            starN = n;
        } else if (starM >= 0) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

} // namespace

// ------------------------------------------------------------------- times

int CompareFileTimes(FileTime64 A, FileTime64 B, bool Precise) {
    if (!Precise) return CompareFileTimesText(A, B);
    const std::int64_t diff = A - B;
    // Times less than 2 s apart are equal only if their minuteText is the same too; 1 s across a
    // change of that text still decides.
    if (diff > -20'000'000 && diff < 20'000'000 && minuteText(A) == minuteText(B)) return 0;
    return sign(diff);
}

int CompareFileTimesText(FileTime64 A, FileTime64 B) {
    QString ta, tb;
    Krutils::FileTimeToText(A, false, true, ta);
    Krutils::FileTimeToText(B, false, true, tb);
    // A time without a text cannot be ordered and counts as equal.
    if (ta.isEmpty() || tb.isEmpty()) return 0;
    if (std::abs(ta.size() - tb.size()) > 2) {
        ta = Krutils::FormatDateISO(Krutils::FileTimeToLocalDateTime(A));
        tb = Krutils::FormatDateISO(Krutils::FileTimeToLocalDateTime(B));
    }
    return SysUtilsW::WideCompareOrdinal(ta, tb);
}

int CompareDateTimes(TDateTime A, TDateTime B) {
    return CompareFileTimesText(Krutils::LocalDateTimeToFileTime(A), Krutils::LocalDateTimeToFileTime(B));
}

int CompareEntryTimes(const SysUtilsW::TSearchRecW& A, const SysUtilsW::TSearchRecW& B, bool Precise) {
    return CompareFileTimes(A.FindData.ftLastWriteTime, B.FindData.ftLastWriteTime, Precise);
}

bool FileTimesEqual(FileTime64 A, FileTime64 B, bool Precise) {
    return CompareFileTimes(A, B, Precise) == 0;
}

bool FileTimesMatch(FileTime64 A, FileTime64 B, bool AllowSmallDiff, bool AllowHourOffsets,
                    bool MinutePrecision, std::int32_t MaxHours, std::int32_t MaxDiffSecs) {
    // Cutting to minutes can push close times apart: 10:00:59 and 10:01:01 differ by 2 s, but by
    // 60 s once cut. The test in whole seconds therefore comes first.
    if (MinutePrecision && timesMatch(A, B, AllowSmallDiff, AllowHourOffsets, false, MaxHours, MaxDiffSecs))
        return true;
    return timesMatch(A, B, AllowSmallDiff, AllowHourOffsets, MinutePrecision, MaxHours, MaxDiffSecs);
}

// ------------------------------------------------------------------- sizes

QString FormatSize(bool ShowBytes, std::int64_t Size) {
    if (Size < 0) return QStringLiteral(" unbekannt ");
    SysUtilsW::Win32FindDataW f;
    f.nFileSizeHigh = std::uint32_t(std::uint64_t(Size) >> 32);
    f.nFileSizeLow = std::uint32_t(std::uint64_t(Size) & 0xFFFFFFFFu);
    return FormatFindDataSize(f, ShowBytes);
}

QString FormatFindDataSize(const SysUtilsW::Win32FindDataW& FindData, bool ShowBytes) {
    if (FindData.nFileSizeHigh == 0xFFFFFFFFu && FindData.nFileSizeLow == 0xFFFFFFFFu)
        return QStringLiteral(" unbekannt ");
    const std::uint64_t size = (std::uint64_t(FindData.nFileSizeHigh) << 32) | FindData.nFileSizeLow;
    if (size > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return QString();
    QString text;
    // The limits are decimal, the divisors binary. 1,000,000 bytes become 976 kB, and
    // 1,073,741,824 bytes become 1024 MB, since 1.0 is below 9.99; from 9.99 on the text is in GB.
    // The shifts cut off, they do not round.
    if (size >= 1'024'000'000) {
        const double g = double(size) / double(1 << 30);
        if (g < 9.99)
            text = grouped(std::int64_t(size >> 20)) + QStringLiteral(" MB");
        else
            text = QString::fromUtf8(SysUtilsW::RealToStrLocal(g, 5, 2)) + QStringLiteral(" GB");
    } else if (size >= 1'000'000) {
        text = grouped(std::int64_t(size >> 10)) + QStringLiteral(" kB");
    } else {
        text = grouped(std::int64_t(size)) + (ShowBytes ? QStringLiteral(" Bytes") : QStringLiteral("   "));
    }
    // Undoes the division in grouped(): a text such as "0.005 Bytes" becomes "005 Bytes" here and
    // "5 Bytes" in the loop.
    if (text.startsWith(QLatin1String("0."))) text.remove(0, 2);
    while (text.startsWith(u'0') && text.trimmed().size() >= 2)
        text.remove(0, 1);
    return text;
}

QString FormatSizeShort(const QString& Separator, std::int64_t Size) {
    if (Size < 0) {
        // The smallest 64-bit value has no positive counterpart and negating it would overflow, so
        // the largest value is used instead.
        const std::int64_t magnitude = Size == std::numeric_limits<std::int64_t>::min()
                                           ? std::numeric_limits<std::int64_t>::max()
                                           : -Size;
        return u'-' + sizeWithUnit(Separator, magnitude, 1);
    }
    return sizeWithUnit(Separator, Size, 1);
}

QString FormatSizeCompact(const QString& Separator, std::int64_t Size) {
    return sizeWithUnit(Separator, Size, 0);
}

QString FormatSizeForEdit(std::int64_t Size) {
    QString text = FormatSize(false, Size).trimmed();
    // Leaves "976 k" of "976 kB", a form that ParseSizeText reads back through its unit letter.
    // Bytes below a whole unit are lost on the way.
    const qsizetype b = text.indexOf(u'B');
    if (b >= 0) text.remove(b, 1);
    return text;
}

QString FormatSizeWithBytes(std::int64_t Size) {
    QString text = FormatSize(false, Size).trimmed();
    if (!text.contains(u'B')) text += QStringLiteral(" Bytes");
    return text;
}

std::int64_t ParseSizeText(const QString& Text, std::int64_t Default) {
    QString text = Text.toUpper();
    double multiplier = 1;
    qsizetype letter = -1;
    if ((letter = text.indexOf(u'K')) >= 0)
        multiplier = 1024;
    else if ((letter = text.indexOf(u'M')) >= 0)
        multiplier = double(1 << 20);
    else if ((letter = text.indexOf(u'G')) >= 0)
        multiplier = double(1 << 30);
    // Cuts up to ten characters from the unit letter on, so "12 MB" leaves "12". The text
    // "unbekannt" holds a K, leaves "UNBE" and ends in Default.
    if (letter >= 0) text.remove(letter, 10);
    const QLocale locale;
    text = text.trimmed();
    text.remove(locale.groupSeparator());
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    if (!ok || !std::isfinite(value)) return Default;
    // Fractions are allowed before a unit: 1.5 with K is 1536. The limits below stay just inside
    // the range of std::int64_t, since converting a larger double is undefined.
    const double result = std::trunc(value * multiplier);
    // Beyond the 64-bit range a size text means nothing.
    if (result >= 9.2e18 || result <= -9.2e18) return Default;
    return std::int64_t(result);
}

// ------------------------------------------------------------------ orders

int CompareFindItems(const SysUtilsW::Win32FindDataW& A, const SysUtilsW::Win32FindDataW& B) {
    if (!CurrentRunContext().CaseSensitiveNames) {
        // The pass without case brings names together that differ only in case; the exact pass
        // after it decides between "A.txt" and "a.txt", so they do not come out as equal.
        const int r = SysUtilsW::WideCompareTextStrict(A.cFileName, B.cFileName);
        if (r != 0) return r;
    }
    return SysUtilsW::WideCompareStrStrict(A.cFileName, B.cFileName);
}

int CompareEntries(const TFileListEntry& A, const TFileListEntry& B) {
    if (!CurrentRunContext().CaseSensitiveNames) {
        const int r = comparePass(A, B, true);
        if (r != 0) return r;
    }
    return comparePass(A, B, false);
}

// ----------------------------------------------------------------- folders

bool ForceFolders(const QString& Path, int& CreatedCount, QStringList* List) {
    lastFolderError = 0;
    if (Path.isEmpty()) return true;
    QString path = Path;
    while (path.size() > 1 && path.endsWith(QChar(PathDelim)))
        path.chop(1);
    if (SysUtilsW::DirectoryExistsW(path)) return true;
    // Empty for "/a" and for a relative name, which ends the recursion. When a level further up
    // fails, its code is already stored, and folders made before it stay and remain counted.
    const QString parent = path.left(std::max<qsizetype>(path.lastIndexOf(QChar(PathDelim)), 0));
    if (!parent.isEmpty() && !ForceFolders(parent, CreatedCount, List)) return false;
    if (!platform::createDirectory(SysUtilsW::AddLongPathPrefix(path))) {
        // Read at once, because the check below may change the last error.
        const std::uint32_t code = platform::lastError();
        // Another run may have made it meanwhile: the folder is there.
        if (SysUtilsW::DirectoryExistsW(path)) return true;
        lastFolderError = code;
        return false;
    }
    lastFolderError = 0;
    // Added to the caller's value, which has to be set before the first call. Parents are made
    // first and so come first in List.
    ++CreatedCount;
    if (List) List->append(path);
    return true;
}

bool ForceFoldersBelow(const QString& Base, const QString& Path, int& CreatedCount, QStringList* List) {
    lastFolderError = 0;
    if (platform::forceFoldersBelow(Base, Path, CreatedCount, List)) return true;
    lastFolderError = platform::lastError();
    return false;
}

std::uint32_t LastFolderError() {
    return lastFolderError;
}

void SetLastFolderError(std::uint32_t Code) {
    lastFolderError = Code;
}

bool FolderExists(const QString& Path) {
    return SysUtilsW::DirectoryExistsW(Path);
}

bool FolderExistsW(const QString& Path) {
    return SysUtilsW::DirectoryExistsW(Path);
}

namespace {

struct Version {
    QString name;
    FileTime64 time;
};

// Whether a listed name is a version of BaseName under Mask (the side's
// case rule decides), for both forms of the pruning.
bool isVersionOf(const QString& Name, const QString& Mask, const QString& BaseName, bool Exact) {
    if (Name == QLatin1String(".") || Name == QLatin1String("..")) return false;
    // The folder search ignores case; versions of "A.txt" are not those of
    // "a.txt" where the side tells them apart.
    if (Exact && !matchesExactly(Name, Mask)) return false;
    if (BaseName.isEmpty()) return true;
    // A mask such as "a*.txt" also fits "ab.txt", so the name is reduced to the one it is a
    // version of: "a.$3$.txt" becomes "a.txt" and is compared with BaseName.
    QString plain = Name;
    StripVersionMarker(plain);
    plain = DecodeDestinationFileName(plain, true, true);
    return Exact ? plain == BaseName : plain.toUpper() == BaseName.toUpper();
}

// Deletes the oldest of Versions (by Delete) until KeepCount remain.
template <typename TDelete>
int pruneOldest(std::vector<Version>& Versions, int KeepCount, const QByteArray& Prompt, const QString& Folder,
                int QuestionOption, const TDelete& Delete) {
    int keep = KeepCount;
    // A negative KeepCount tells how many to delete: -2 with 5 versions keeps 3. If it asks for
    // more than there are, keep stays negative and the test for an empty list ends the loop.
    if (keep < 0) keep += int(Versions.size());
    while (int(Versions.size()) > keep && !Versions.empty()) {
        std::size_t oldest = 0;
        for (std::size_t i = 1; i < Versions.size(); ++i)
            if (Versions[i].time < Versions[oldest].time) oldest = i;
        const QString& name = Versions[oldest].name;
        // Without a Prompt nothing is asked. A refusal ends the pruning, and the versions not yet
        // deleted stay.
        if (!Prompt.isEmpty() &&
            !Krutils::AskQuestion(Prompt + Krutils::NormalizePath(Folder + QChar(PathDelim) + name).toUtf8() + ' ',
                                  true, false, QuestionOption))
            break;
        Delete(name);
        // name refers into the vector, so the entry goes after its last use. It goes even if
        // Delete failed, or the same file would be picked again without end.
        Versions.erase(Versions.begin() + std::ptrdiff_t(oldest));
    }
    return int(Versions.size());
}

} // namespace

int PruneFileVersions(int KeepCount, const QString& Pattern, const QByteArray& Prompt,
                      const QString& BaseName, int QuestionOption) {
    const bool exact = CurrentRunContext().CaseSensitiveNames;
    const QString folder = SysUtilsW::ExtractFilePathW(Pattern);
    const QString mask = SysUtilsW::ExtractFileNameW(Pattern);
    std::vector<Version> versions;
    SysUtilsW::TSearchRecW sr;
    if (SysUtilsW::FindFirstW(Pattern, 0x21, sr) == 0) {
        do {
            if (isVersionOf(sr.Name, mask, BaseName, exact))
                versions.push_back({sr.Name, sr.FindData.ftLastWriteTime});
        } while (SysUtilsW::FindNextW(sr) == 0);
        SysUtilsW::FindCloseW(sr);
    }
    return pruneOldest(versions, KeepCount, Prompt, folder, QuestionOption, [&](const QString& Name) {
        SysUtilsW::DeleteFileW(Krutils::NormalizePath(folder + QChar(PathDelim) + Name));
    });
}

int PruneFileVersionsAt(int KeepCount, int Folder, const QString& Mask, const QByteArray& Prompt,
                        const QString& BaseName, int QuestionOption, const QString& FolderText) {
    const bool exact = CurrentRunContext().CaseSensitiveNames;
    std::vector<Version> versions;
    platform::DirReader reader;
    // A folder that cannot be opened gives an empty list: nothing is deleted and the result is 0.
    // FolderText serves the question alone; listing and deleting go through Folder.
    if (reader.openAt(Folder)) {
        platform::DirEntry e;
        while (reader.next(e)) {
            // Plain files only, as the folder search of the path form lists
            // them: no folders, nothing hidden or of the system.
            if (e.info.attributes & 0x1E) continue;
            if (!platform::matchesWildcard(Mask, e.name)) continue;
            if (isVersionOf(e.name, Mask, BaseName, exact)) versions.push_back({e.name, e.info.lastWriteTime});
        }
    }
    return pruneOldest(versions, KeepCount, Prompt, FolderText, QuestionOption,
                       [&](const QString& Name) { platform::deleteFileAt(platform::HeldName(Folder, Name)); });
}

bool StripVersionMarker(QString& Name) {
    const qsizetype slash = Name.lastIndexOf(QChar(PathDelim));
    const QString folder = Name.left(slash + 1);
    const QString file = Name.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(u'.');
    const QString base = dot < 0 ? file : file.left(dot);
    const QString ext = dot < 0 ? QString() : file.mid(dot);
    // Two places are possible. In "a.$3$.txt" the marker ends the base and "a.txt" is left; in
    // "a.$3$" it is the extension itself and "a" is left. Folder names are set aside before, so a
    // marker in them does not count.
    const qsizetype marker = base.lastIndexOf(QLatin1String(".$"));
    if (marker >= 0 && isVersionMarker(QStringView(base).mid(marker))) {
        Name = folder + base.left(marker) + ext;
        return true;
    }
    if (isVersionMarker(ext)) {
        Name = folder + base;
        return true;
    }
    return false;
}

bool PinPath(platform::PinnedPath& Pin, const QString& Path, const QString& Base) {
    // The base counts only if it is local and Path is the base itself or lies within it; otherwise
    // Path is opened on its own.
    const QString base = Krutils::StripTrailingSlashW(Base);
    const bool below = !base.isEmpty() && !Krutils::IsRemoteURL(base) &&
                       (Krutils::StripTrailingSlashW(Path) == base || Krutils::IsPathWithin(Path, base));
    return below ? Pin.openBelow(base, Path) : Pin.open(Path);
}

bool LevelRefused(std::uint32_t Code) {
    return Code == platform::ERROR_CANT_RESOLVE_FILENAME || Code == platform::ERROR_DIRECTORY;
}

bool CopyFileStatus(const platform::FileInfo& Source, const QString& Dest, const QString& DestBase) {
    // Times and attributes go to what was reached, never through a link put
    // in place of the file or of one of its folders.
    platform::PinnedPath dest;
    if (!PinPath(dest, Dest, DestBase)) return false;
    return dest.setTimes(Source.lastAccessTime, Source.lastWriteTime) && dest.setAttributes(Source.attributes);
}

bool CopyFileStatusAt(const platform::FileInfo& Source, const platform::HeldName& Dest) {
    // Times and attributes go to what stands at the name, never through a
    // link put in place of the file.
    platform::FileInfo now;
    if (!platform::statAt(Dest, now)) return false;
    if (now.isSymlink()) {
        platform::setLastError(platform::ERROR_CANT_RESOLVE_FILENAME);
        return false;
    }
    if (!platform::setFileTimesAt(Dest, 0, Source.lastAccessTime, Source.lastWriteTime)) return false;
    // This call returns its error code, so the code is passed to setLastError for callers that
    // read the failure there, as with the symlink above.
    const std::uint32_t error = platform::setAttributesAt(Dest, Source.attributes);
    if (error == 0) return true;
    platform::setLastError(error);
    return false;
}

void ClearArchiveAttributeAt(const platform::HeldName& File) {
    platform::FileInfo info;
    // Special files, symlinks and files without the bit 0x20 are left alone, so nothing is written
    // without need.
    if (!platform::statAt(File, info) || info.isSpecial() || info.isSymlink() || !(info.attributes & 0x20)) return;
    platform::setAttributesAt(File, (info.attributes & ~0x20u) & 0x31A7u);
}

void ClearArchiveAttribute(const QString& FileName) {
    const auto file = WinFile64::NewWinFile();
    file->FileName = FileName;
    const auto stat = file->GetStat(false);
    auto& s = static_cast<WinFile64::tWinFile64Stat&>(*stat);
    if (file->LastError != 0 || !(s.Attributes & 0x20)) return;
    s.Attributes &= ~0x20u;
    file->SetAttributes(s);
}

QString FindDriveByVolumeLabel(const QString& Label) {
    QSet<QString> asked;
    for (const platform::MountEntry& m : platform::readMountInfo()) {
        // A mount point can be listed more than once when mounts lie on top of each other; its
        // label is read once. The first mount in list order with the label wins, and mounts
        // without a label never match.
        if (asked.contains(m.mountPoint)) continue;
        asked.insert(m.mountPoint);
        QString label;
        Krutils::GetVolumeLabel(m.mountPoint, QString(), QString(), QString(), 0, label);
        if (!label.isEmpty() && label.compare(Label, Qt::CaseInsensitive) == 0) return m.mountPoint;
    }
    return QString();
}

void ResolveVolumeLabelPath(QString& Path) {
    const qsizetype colon = Path.indexOf(u':');
    // A colon at 1 belongs to a drive such as "X:". In "BACKUP:/data" it is at 6, and "BACKUP" is
    // replaced by the mount point with that label.
    if (colon < 2) return;
    const QString label = Path.left(colon);
    // A POSIX path may hold ":" in any name; only a leading label counts.
    if (label.contains(QChar(PathDelim)) || Krutils::IsRemoteURL(Path)) return;
    const QString mount = FindDriveByVolumeLabel(label);
    if (mount.isEmpty())
        throw Exception(QStringLiteral("Datenträger konnte nicht gefunden werden:  ") + label);
    Path = Krutils::NormalizePath(mount + QChar(PathDelim) + Path.mid(colon + 1));
}

// ------------------------------------------------------------ typed bases

QString ExpandOwnHome(const QString& Path) {
    if (Path != QLatin1String("~") && !Path.startsWith(QLatin1String("~/"))) return Path;
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    if (home.isEmpty() || !home.startsWith(QChar(PathDelim))) return Path;
    QString rest = Path.mid(1);
    // With the home "/" the rest "/x" would give "//x", so one separator goes.
    if (home.endsWith(QChar(PathDelim)) && rest.startsWith(QChar(PathDelim))) rest.remove(0, 1);
    return home + rest;
}

bool IsRelativeBasePath(const QString& Path, bool Left) {
    QString p = Path.trimmed();
    if (p.isEmpty() || p.startsWith(QChar(PathDelim)) || Krutils::IsRemoteURL(p)) return false;
    // The stored form of an empty path.
    if (p == QLatin1String(SyncProfileBaseClass::NotSpecifiedPath)) return false;
    if (Left && p == QLatin1String("*")) return false;
    // A macro stands for a folder only once it is put in.
    if (p.startsWith(u'$')) {
        // Expanded for the present moment, just to see what the path begins with. A macro that
        // gives an absolute folder settles the question, while a date text in front leaves the
        // path relative.
        p = ExpandPathMacros(p, 0).trimmed();
        if (p.isEmpty() || p.startsWith(QChar(PathDelim))) return false;
    }
    // Two or more characters before ":" can be a volume label, as ResolveVolumeLabelPath reads it,
    // and are accepted. "C:/x" has its colon at 1 and counts as relative.
    const qsizetype colon = p.indexOf(u':');
    if (colon >= 2 && !p.left(colon).contains(QChar(PathDelim))) return false;
    return true;
}

QByteArray RelativeBasePathText(bool Left, const QString& Path) {
    return QByteArrayLiteral("Bitte geben Sie für die ") + (Left ? "linke" : "rechte") +
           QByteArrayLiteral(" Seite einen vollständigen Pfad an, der mit \"/\" beginnt: ") +
           Path.trimmed().toUtf8();
}

// ------------------------------------------------------------------ others

bool IsUncServerOnly(const QString& Path) {
    // True for "//server/", where the first separator after the leading two is the last character;
    // "//server/share/" has an earlier one.
    return Path.size() > 3 && Path.startsWith(QLatin1String("//")) && Path.endsWith(QChar(PathDelim)) &&
           Path.indexOf(QChar(PathDelim), 2) == Path.size() - 1;
}

QByteArray WindowsErrorText(std::uint32_t Code) {
    // Code 0 gives a text without a line end, a known code one with it, and a code without a table
    // text an empty result.
    if (Code == 0) return QByteArrayLiteral("Kein Fehler");
    const QString text = platform::errorTableText(Code);
    if (text.isEmpty()) return QByteArray();
    return text.toUtf8() + "\r\n";
}

} // namespace SyncFileStuff
