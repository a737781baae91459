/*
 * Turns a file's name into the name its copy carries on the other side, and turns such names back.
 * Encoding appends markers from the inside out: time stamp or tag, size with its package ending,
 * encryption digit, version number. DecodeDestinationName strips them in the reverse order, each
 * step shortening the name in the listed item and moving what it learned into the item's size,
 * time and attributes or into the marker bits. EncodeDestinationName runs the decoders on its own
 * result and gives an empty name when they do not return the original. Both directions read the
 * tag and the UTC choice from the thread's run context, so names decode as intended under the
 * settings they were encoded with.
 */
#include "profile/SyncFileStuffNames.h"

#include "base/KrutilsDates.h"
#include "base/KrutilsPaths.h"
#include "profile/EntryFlags.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffRunContext.h"
#include "profile/SyncMangling.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <limits>

namespace SyncFileStuff {

namespace {

constexpr std::int64_t UnitsPerSec = 10'000'000;
// The longest name a folder entry can hold on the systems both sides may use.
constexpr qsizetype MaxNameLength = 255;
constexpr int StampLength = 18; // ".dYYYYMMDD-tHHMMSS"

// Gate for the decoders: an empty or overlong name passes through them unchanged. This also makes
// EncodeDestinationName refuse a name that its markers push past 255, because such a name does not
// decode back to the original.
bool decodable(const QString& name) {
    return !name.isEmpty() && name.size() <= MaxNameLength;
}

// Only plain decimal digits count: signs, blanks and hex forms do not belong
// to the grammar of encoded names. Every number up to the 64-bit limit reads.
bool readDigits(QStringView text, std::int64_t& value, qsizetype maxDigits = 19) {
    if (text.isEmpty() || text.size() > maxDigits) return false;
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t v = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return false;
        const int digit = c.unicode() - u'0';
        // Tests before multiplying, since signed overflow would be undefined. With v =
        // 922337203685477580 the next digit 7 still fits and gives exactly the limit, while 8 is
        // refused.
        if (v > (limit - digit) / 10) return false;
        v = v * 10 + digit;
    }
    // Written on success alone; after a failure the caller's value is what it was before.
    value = v;
    return true;
}

struct NameParts {
    QString folder; // with its delimiter
    QString base;
    QString ext; // from the last ".", empty when there is none
};

// The three parts joined give the name back exactly: "a/b.tar.gz" splits into "a/", "b.tar" and
// ".gz". A name such as ".profile" has an empty base and is all extension, which
// AppendTimestampSuffix handles separately.
NameParts splitName(const QString& name, QChar delimiter = QChar(PathDelim)) {
    NameParts p;
    const qsizetype slash = name.lastIndexOf(delimiter);
    p.folder = name.left(slash + 1);
    const QString file = name.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(u'.');
    p.base = dot < 0 ? file : file.left(dot);
    p.ext = dot < 0 ? QString() : file.mid(dot);
    return p;
}

std::int64_t listedSize(const SysUtilsW::TSearchRecW& item) {
    // The high word is widened before the shift; shifting a 32-bit value by 32 would be undefined.
    return std::int64_t((std::uint64_t(item.FindData.nFileSizeHigh) << 32) | item.FindData.nFileSizeLow);
}

// Keeps the two size words and the Size field in agreement, so later steps may read either one.
void setListedSize(SysUtilsW::TSearchRecW& item, std::int64_t size) {
    item.FindData.nFileSizeHigh = std::uint32_t(std::uint64_t(size) >> 32);
    item.FindData.nFileSizeLow = std::uint32_t(std::uint64_t(size) & 0xFFFFFFFFu);
    item.Size = size;
}

// A decoder never leaves an empty name behind: such a name had no marker.
bool setItemName(SysUtilsW::TSearchRecW& item, const QString& name) {
    // A trailing delimiter means that stripping the marker left a folder and no file name.
    // Refusing here, before anything is written, lets the callers set attributes and sizes only
    // after the name was accepted.
    if (name.isEmpty() || name.endsWith(QChar(PathDelim))) return false;
    item.Name = name;
    item.FindData.cFileName = name;
    return true;
}

// The stamp holds whole seconds, cut (not rounded) from the file time.
QString stampText(FileTime64 fileTime, bool utc) {
    const FileTime64 whole = fileTime - fileTime % UnitsPerSec;
    // readStamp converts back by the same UTC or local choice; a stamp read under the other
    // setting would be off by the zone's offset.
    const QDateTime t = Krutils::DateTimeFields(utc ? Krutils::FileTimeToDateTime(whole)
                                                    : Krutils::FileTimeToLocalDateTime(whole));
    return QStringLiteral(".d") + t.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("-t") +
           t.toString(QStringLiteral("HHmmss"));
}

// ".dYYYYMMDD-tHHMMSS" in either case.
bool hasStampShape(QStringView s) {
    // The length test comes first because the fixed positions below depend on it: date digits at 2
    // to 9, "-" at 10, "t" at 11, time digits at 12 to 17.
    if (s.size() != StampLength) return false;
    auto digits = [&](int from, int count) {
        for (int i = from; i < from + count; ++i)
            if (s[i] < u'0' || s[i] > u'9') return false;
        return true;
    };
    return s[0] == u'.' && (s[1] == u'd' || s[1] == u'D') && digits(2, 8) && s[10] == u'-' &&
           (s[11] == u't' || s[11] == u'T') && digits(12, 6);
}

// NotFound lets DecodeTimestampSuffix go on to look for a stamp in the extension. Impossible means
// the shape was there but names no real moment, which ends the search and keeps the name.
enum class StampRead { NotFound, Impossible, Found };

StampRead readStamp(QStringView s, FileTime64& fileTime, bool utc) {
    if (!hasStampShape(s)) return StampRead::NotFound;
    std::int64_t ymd = 0, hms = 0;
    readDigits(s.mid(2, 8), ymd);
    readDigits(s.mid(12, 6), hms);
    // Digits for a year before 1800 count as no stamp at all, not as an impossible one, so the
    // search may continue.
    if (ymd < 18'000'000) return StampRead::NotFound;
    const QDate date(int(ymd / 10000), int(ymd / 100 % 100), int(ymd % 100));
    const int h = int(hms / 10000), m = int(hms / 100 % 100), sec = int(hms % 100);
    // 20230229 or a time of 240000 has the right shape but ends here. The digits are split by
    // division: 20240305 gives 2024, 3 and 5.
    if (!date.isValid() || h > 23 || m > 59 || sec > 59) return StampRead::Impossible;
    // A local time the zone skips reads as the moment of the change, so
    // stamps that increase never give times that decrease.
    const TDateTime written = Krutils::EncodeDateTime(date, QTime(h, m, sec));
    fileTime = utc ? Krutils::DateTimeToFileTime(written) : Krutils::LocalDateTimeToFileTime(written);
    // A file time of 0 is taken as a failed conversion. DescribeDestinationName also reads 0 as
    // "no time in the name", so a found stamp must not yield it.
    if (fileTime == 0) return StampRead::Impossible;
    return StampRead::Found;
}

// ".s" + size as the last "."-segment of Base: its position and the size.
// Before ".zip" and ".incomplete" the marker may be upper case; before the
// encryption suffix only "s" counts.
bool readSizeSegment(const QString& base, qsizetype& dot, std::int64_t& size, bool anyCase) {
    // For "report.txt.s1234" dot becomes 10 and size 1234. The position is stored even when the
    // segment turns out to be no size, so callers use it after a true result only.
    dot = base.lastIndexOf(u'.');
    if (dot < 0) return false;
    const QStringView seg = QStringView(base).mid(dot + 1);
    if (seg.size() < 2 || (seg[0] != u's' && !(anyCase && seg[0] == u'S'))) return false;
    return readDigits(seg.mid(1), size);
}

// Step 3 of the encryption suffix: ".s" + size before it.
bool decodeCryptSize(SysUtilsW::TSearchRecW& item) {
    const QString& name = item.Name;
    qsizetype dot = 0;
    std::int64_t size = 0;
    const qsizetype slash = name.lastIndexOf(QChar(PathDelim));
    // A dot right after the folder part would leave no file name: ".s12" is kept as it is.
    if (!readSizeSegment(name, dot, size, false) || dot <= slash + 1) return false;
    if (!setItemName(item, name.left(dot))) return false;
    setListedSize(item, size);
    // Tells DecodeDestinationName that the size stood directly before the encryption suffix, so it
    // need not look for a stamp between the two.
    item.FindData.dwFileAttributes |= EntryFlags::AttrCryptSizeDecoded;
    return true;
}

} // namespace

// ------------------------------------------------------------------ encoding

void AppendTimestampSuffix(QString& Name, FileTime64 FileTime, QChar Delimiter) {
    const TRunContext& ctx = CurrentRunContext();
    NameParts p = splitName(Name, Delimiter);
    // A name that is all extension (".profile") takes the stamp at its end.
    if (p.base.isEmpty()) {
        p.base = p.ext;
        p.ext.clear();
    }
    QString result;
    // Without a tag "report.txt" becomes "report.d20240305-t101530.txt". With the tag "bak" it
    // becomes "report.txt.bak" or "report.bak.txt" and carries no time.
    if (ctx.ManglingTag.isEmpty())
        result = p.folder + p.base + stampText(FileTime, ctx.StampTimesInUtc) + p.ext;
    else if (ctx.TagAfterExt)
        result = p.folder + p.base + p.ext + u'.' + ctx.ManglingTag;
    else
        result = p.folder + p.base + u'.' + ctx.ManglingTag + p.ext;
    Name = Krutils::NormalizePath(result);
}

QString EncodeIncompleteName(const QString& Name, FileTime64 FileTime, std::int64_t FullSize) {
    const QString d = stampText(FileTime, CurrentRunContext().StampTimesInUtc);
    const QString s = QStringLiteral(".s") + QString::number(FullSize);
    QString result = Name;
    if (!Name.contains(d + u'.')) result += d;
    // The dot in the search closes the number: for size 50 a ".s500." already in the name does not
    // count as the marker. A plain "report.txt" of 5000 bytes ends as "report.txt", stamp,
    // ".s5000" and ".incomplete".
    if (!Name.contains(s + u'.')) result += s;
    return result + QStringLiteral(".incomplete");
}

// Builds the whole destination name, for example "report.txt.s1234.zip.2crypt;3" for version 3 of
// a packed and encrypted file. Returns an empty string when the result would not decode to Name,
// so callers must check for that before using it as a path.
QString EncodeDestinationName(const QString& Name, std::uint32_t Flags, std::uint32_t Flags2,
                              std::int64_t Size, FileTime64 FileTime, QChar Delimiter,
                              std::int64_t FullSize) {
    using namespace EntryFlags;
    QString result = Name;
    const bool incomplete = Flags2 & RightIncomplete;
    if (incomplete) {
        result = EncodeIncompleteName(result, FileTime, FullSize);
    } else {
        if ((Flags & StampInName) && !(Flags2 & StampAfterCrypt))
            AppendTimestampSuffix(result, FileTime, Delimiter);
        if (Flags & ZipPackage)
            result += QStringLiteral(".s") + QString::number(Size) + QStringLiteral(".zip");
    }
    if (Flags & CryptMethodMask) {
        if (Flags & CryptSizeInName) result += QStringLiteral(".s") + QString::number(Size);
        result += u'.' + QString::number((Flags >> CryptMethodShift) & 7) + QStringLiteral("crypt");
    }
    // The suffix ".2crypt" is the extension by now, so the stamp lands between the size and the
    // suffix: "report.txt.s1234", stamp, ".2crypt". DecodeDestinationName has a separate branch
    // for this order. Incomplete names already got their stamp in EncodeIncompleteName.
    if (!incomplete && (Flags & StampInName) && (Flags2 & StampAfterCrypt))
        AppendTimestampSuffix(result, FileTime, Delimiter);
    const std::uint32_t version = (Flags2 & VersionMask) >> VersionShift;
    if (version != 0) result += u';' + QString::number(version);
    SyncMangling::MangleLongName(result);
    // The decoders must give the name back, or the file would be listed
    // under another name (and size) than the one it was copied from.
    if (result != Name) {
        // Only the part after the last delimiter is decoded; the folder in front must have come
        // through unchanged. A source really called "x.s5.zip" that gets version 2 becomes
        // "x.s5.zip;2", decodes to "x", and is therefore refused. A name that got no marker skips
        // this check.
        const qsizetype cut = Name.lastIndexOf(Delimiter) + 1;
        if (!result.startsWith(QStringView(Name).left(cut)) ||
            DecodeDestinationFileName(result.mid(cut), version != 0, true) != Name.mid(cut))
            return QString();
    }
    return result;
}

// ------------------------------------------------------------------ decoding

bool DecodeVersionNumber(SysUtilsW::TSearchRecW& Item, std::uint32_t& Marker) {
    const QString name = Item.Name;
    if (!decodable(name)) return false;
    const qsizetype semi = name.lastIndexOf(u';');
    std::int64_t version = 0;
    // The limit of five digits and the range test below leave names like "a;2024001" alone, with
    // the marker untouched. "report.txt;12" gives "report.txt" and version 12.
    if (semi < 0 || !readDigits(QStringView(name).mid(semi + 1), version, 5)) return false;
    if (version < 1 || version > EntryFlags::MaxVersion) return false;
    if (!setItemName(Item, name.left(semi))) return false;
    // The old version bits are cleared first; combining them with the new number would give a
    // third one.
    Marker = (Marker & ~EntryFlags::VersionMask) | (std::uint32_t(version) << EntryFlags::VersionShift);
    return true;
}

bool DecodeCryptSuffix(SysUtilsW::TSearchRecW& Item) {
    // Every listed name passes here: most are dismissed without splitting.
    if (!decodable(Item.Name) || !Item.Name.endsWith(u"crypt", Qt::CaseInsensitive)) return false;
    const NameParts p = splitName(Item.Name);
    const QString& e = p.ext;
    // Seven characters are the dot, one digit and "crypt". The digit is the method that
    // EncodeDestinationName wrote, and it goes into the attributes below.
    if (e.size() != 7 || e[1] < u'0' || e[1] > u'9' || e.mid(2).compare(u"crypt", Qt::CaseInsensitive) != 0)
        return false;
    if (!setItemName(Item, p.folder + p.base)) return false;
    Item.FindData.dwFileAttributes |= std::uint32_t(e[1].unicode() - u'0') * EntryFlags::AttrCryptDigitUnit;
    // The size is optional, so its result does not matter here: the suffix itself has been removed
    // and the name counts as decoded.
    decodeCryptSize(Item);
    return true;
}

// Strips ".s" + size together with ".zip" or ".incomplete". What the number then does depends on
// the side: for "report.txt.s1234.zip" listed on the right with 900 bytes, the item becomes
// "report.txt" with size 1234, whereas on the left the listed size stays and a marker bit is set.
bool DecodeSizeSuffix(SysUtilsW::TSearchRecW& Item, bool& TinyZip, std::uint32_t& Marker, bool IsRight) {
    if (!decodable(Item.Name) || !(Item.Name.endsWith(u".zip", Qt::CaseInsensitive) ||
                                   Item.Name.endsWith(u".incomplete", Qt::CaseInsensitive)))
        return false;
    const NameParts p = splitName(Item.Name);
    // The shortest base that can hold a marker has four characters, such as "a.s5".
    if (p.base.size() <= 3) return false;
    const bool zip = p.ext.compare(u".zip", Qt::CaseInsensitive) == 0;
    const bool incomplete = p.ext.compare(u".incomplete", Qt::CaseInsensitive) == 0;
    if (!zip && !incomplete) return false;
    qsizetype dot = 0;
    std::int64_t size = 0;
    QString base;
    if (readSizeSegment(p.base, dot, size, true)) {
        base = p.base.left(dot);
    } else {
        // Incomplete names were also written with the size before the stamp.
        if (!incomplete || p.base.size() < StampLength ||
            !hasStampShape(QStringView(p.base).right(StampLength)))
            return false;
        // Cuts the size out from in front of the stamp and keeps the stamp at the end, where
        // DecodeTimestampSuffix finds it afterwards.
        const QString head = p.base.left(p.base.size() - StampLength);
        if (!readSizeSegment(head, dot, size, true)) return false;
        base = head.left(dot) + p.base.right(StampLength);
    }
    if (dot == 0) return false;
    // A package of at most 32 listed bytes on the right keeps its full name and size. The true
    // result and TinyZip report the case to the caller.
    if (zip && IsRight && listedSize(Item) <= 32) {
        TinyZip = true;
        return true;
    }
    if (!setItemName(Item, p.folder + base)) return false;
    // An incomplete file, a left item or one already marked keeps its listed size; the marker
    // alone records the find. Otherwise the size from the name replaces the listed one, which is
    // that of the package.
    if (incomplete || !IsRight || (Marker & (EntryFlags::LeftSizeMarker | EntryFlags::RightIncomplete))) {
        Marker |= IsRight ? EntryFlags::RightIncomplete : EntryFlags::LeftSizeMarker;
    } else {
        setListedSize(Item, size);
        Item.FindData.dwFileAttributes |= EntryFlags::AttrZipSizeDecoded;
    }
    return true;
}

bool DecodeTimestampSuffix(SysUtilsW::TSearchRecW& Item, bool WithExtension) {
    if (!decodable(Item.Name)) return false;
    const TRunContext& ctx = CurrentRunContext();
    // A stamp holds a "-": names without one carry none.
    if (ctx.ManglingTag.isEmpty() && !Item.Name.contains(u'-')) return false;
    NameParts p = splitName(Item.Name);
    if (WithExtension) {
        // Treats the whole file name as the base, so that a stamp at the very end is found
        // although splitName takes it for the extension.
        p.base += p.ext;
        p.ext.clear();
    }
    // With a tag set, stamps are not looked for. The tag is tried at the end and then before the
    // extension, so both placements decode whatever TagAfterExt says. It must match in exact case,
    // and the item's time stays as listed.
    if (!ctx.ManglingTag.isEmpty()) {
        const QString tag = u'.' + ctx.ManglingTag;
        QString name;
        if (Item.Name.endsWith(tag))
            name = Item.Name.chopped(tag.size());
        else if (p.base.endsWith(tag))
            name = p.folder + p.base.chopped(tag.size()) + p.ext;
        else
            return false;
        if (name.size() == p.folder.size() || !setItemName(Item, name)) return false;
        Item.FindData.dwFileAttributes |= EntryFlags::AttrStampDecoded;
        return true;
    }
    FileTime64 stamp = 0;
    const StampRead read = p.base.size() > StampLength - 1
                               ? readStamp(QStringView(p.base).right(StampLength), stamp, ctx.StampTimesInUtc)
                               : StampRead::NotFound;
    if (read == StampRead::Impossible) return false;
    // The retry calls this method once more at most, since WithExtension is then true. Example:
    // "report.txt" followed by a stamp has the stamp as its extension, and the second pass returns
    // "report.txt".
    if (read == StampRead::NotFound) {
        // Names without an extension had the stamp appended at their end.
        if (!WithExtension && p.ext.size() == StampLength) return DecodeTimestampSuffix(Item, true);
        return false;
    }
    if (!setItemName(Item, p.folder + p.base.chopped(StampLength) + p.ext)) return false;
    // The listed write time is saved in the access time before the stamp overwrites it; in the
    // other order it would be lost.
    Item.FindData.ftLastAccessTime = Item.FindData.ftLastWriteTime;
    Item.FindData.ftLastWriteTime = stamp;
    Item.FindData.dwFileAttributes =
        (Item.FindData.dwFileAttributes | EntryFlags::AttrStampDecoded) & ~EntryFlags::AttrImpreciseTime;
    return true;
}

// Rule is "old=new" and applies to the start of the file name, ignoring case; the folder is left
// alone. "IMG_=Photo_" turns "img_1.jpg" into "Photo_1.jpg", and Reverse swaps the two sides. Path
// changes on success only.
bool ReplaceByRule(QString& Path, const QString& Rule, bool Reverse) {
    const qsizetype eq = Rule.indexOf(u'=');
    if (eq < 1) return false;
    QString pattern = Rule.left(eq);
    QString replacement = Rule.mid(eq + 1).left(1000);
    // After the swap the pattern may be empty, and an empty pattern matches every name: "tmp_="
    // removes the prefix forwards and puts it in front again in reverse.
    if (Reverse) std::swap(pattern, replacement);
    const QString folder = SysUtilsW::ExtractFilePathW(Path);
    const QString name = SysUtilsW::ExtractFileNameW(Path);
    if (!name.startsWith(pattern, Qt::CaseInsensitive)) return false;
    const QString newName = replacement + name.mid(pattern.size());
    if (newName.isEmpty()) return false;
    Path = folder + newName;
    return true;
}

bool ApplyNameReplacement(SysUtilsW::TSearchRecW& Item, const QString& Rule, bool IsRight,
                          std::uint32_t& Marker) {
    if ((Item.FindData.dwFileAttributes | std::uint32_t(Item.Attr)) & EntryFlags::AttrDirectory) return false;
    if (!decodable(Item.Name)) return false;
    QString name = Item.Name;
    // A rule that yields the same name, such as "a=A" on "A.txt", counts as not applied, so no
    // renamed marker is set.
    if (!ReplaceByRule(name, Rule, false) || name == Item.Name) return false;
    if (!setItemName(Item, name)) return false;
    Marker |= IsRight ? EntryFlags::RightRenamedByRule : EntryFlags::LeftRenamedByRule;
    return true;
}

// The steps must run from the outermost marker inwards, as each one looks at the end of what the
// previous one left. The result says whether a stamp or tag was removed; version, encryption and
// size show in Marker and in the item.
bool DecodeDestinationName(SysUtilsW::TSearchRecW& Item, std::uint32_t& Marker, bool DecodeVersion,
                           bool IsRight) {
    if (DecodeVersion) DecodeVersionNumber(Item, Marker);
    bool stampFirst = false;
    if (DecodeCryptSuffix(Item) && !(Item.FindData.dwFileAttributes & EntryFlags::AttrCryptSizeDecoded) &&
        CurrentRunContext().ManglingTag.isEmpty() && Item.Name.size() >= StampLength &&
        hasStampShape(QStringView(Item.Name).right(StampLength))) {
        // The stamp was written after the size, right before the suffix
        // (flags2 0x8000); the size in front of it belongs to the suffix.
        stampFirst = DecodeTimestampSuffix(Item, true);
        // With the stamp gone the size is last: "report.txt.s1234" now gives "report.txt" and
        // 1234, which the first attempt in DecodeCryptSuffix could not reach.
        if (stampFirst) {
            Marker |= EntryFlags::StampAfterCrypt;
            decodeCryptSize(Item);
        }
    }
    bool tinyZip = false;
    DecodeSizeSuffix(Item, tinyZip, Marker, IsRight);
    // The call stands left of the "||" so that it runs even when stampFirst is already true.
    return DecodeTimestampSuffix(Item, false) || stampFirst;
}

SysUtilsW::TSearchRecW MakeListedItem(const QString& Name, std::int64_t ListedSize, FileTime64 LastWrite) {
    SysUtilsW::TSearchRecW item;
    item.Name = Name;
    item.FindData.cFileName = Name;
    setListedSize(item, ListedSize);
    item.FindData.ftLastWriteTime = LastWrite;
    return item;
}

namespace {

SysUtilsW::TSearchRecW decodeSingle(const QString& name, bool decodeVersion, bool isRight,
                                    std::uint32_t& marker) {
    // The assumed 1000 bytes lie above the 32-byte limit in DecodeSizeSuffix, so a right-side
    // ".zip" name is decoded and not taken for a tiny package.
    SysUtilsW::TSearchRecW item = MakeListedItem(name, 1000, 0);
    // Size stays -1 unless a decoder takes a size from the name, and the time stays 0 unless a
    // stamp is read.
    item.Size = -1;
    marker = 0;
    DecodeDestinationName(item, marker, decodeVersion, isRight);
    return item;
}

} // namespace

QString DecodeDestinationFileName(const QString& Name, bool DecodeVersion, bool IsRight) {
    std::uint32_t marker = 0;
    return decodeSingle(Name, DecodeVersion, IsRight, marker).Name;
}

QString DecodeDestinationFileNameAndTime(const QString& Name, FileTime64& Time, bool DecodeVersion,
                                         bool IsRight) {
    std::uint32_t marker = 0;
    const SysUtilsW::TSearchRecW item = decodeSingle(Name, DecodeVersion, IsRight, marker);
    Time = item.FindData.ftLastWriteTime;
    return item.Name;
}

QString DescribeDestinationName(const QString& Name, FileTime64 FileTime, std::int64_t Size,
                                bool DecodeVersion, bool IsRight, bool& Matches) {
    std::uint32_t marker = 0;
    const SysUtilsW::TSearchRecW item = decodeSingle(Name, DecodeVersion, IsRight, marker);
    QString text = item.Name;
    const FileTime64 time = item.FindData.ftLastWriteTime;
    if (time != 0) {
        QString timeText;
        Krutils::FileTimeToText(time, true, false, timeText);
        text += QStringLiteral(" - ") + timeText;
    }
    if (item.FindData.dwFileAttributes & (EntryFlags::AttrZipSizeDecoded | EntryFlags::AttrCryptSizeDecoded))
        text += QStringLiteral(" - Größe: ") + FormatSize(true, item.Size);
    const std::uint32_t version = (marker & EntryFlags::VersionMask) >> EntryFlags::VersionShift;
    if (DecodeVersion && version != 0) text += u';' + QString::number(version);
    // A name without a decoded size has -1 here and so does not match a real size. The precise
    // comparison absorbs the fraction of a second that the stamp cut off.
    Matches = item.Size == Size && CompareFileTimes(time, FileTime, true) == 0;
    return text;
}

// Checks the digits but not the range: "a;0" counts here, while DecodeVersionNumber leaves that
// name alone.
bool HasVersionNumber(const QString& Name) {
    const qsizetype semi = Name.lastIndexOf(u';');
    std::int64_t version = 0;
    return semi >= 0 && readDigits(QStringView(Name).mid(semi + 1), version, 5);
}

// Unlike the decoders this can return an empty string, for a name such as ";5".
QString StripVersionNumber(const QString& Name) {
    return HasVersionNumber(Name) ? Name.left(Name.lastIndexOf(u';')) : Name;
}

} // namespace SyncFileStuff
