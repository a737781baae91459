/*
 * Implements text services on UTF-8 bytes and UTF-16 strings: path parts, locale comparisons, the
 * packed byte form of wide text, number texts, token cutting and replacing. Most functions return
 * a new value, while token cutting and the replace routines that return a Boolean change the
 * caller's text in place. Side results (last position, token, separator, cut flag) live in
 * thread-local variables, so they must be read on the same thread before the next call that sets
 * them. The 8-bit and wide forms of cutting and replacing share templates and differ in the trim
 * and case functions they use.
 */
#include "base/SysUtilsW.h"

#include "base/BaseTypes.h"
#include "base/Basics.h"
#include "base/KrAnsiCharUtils.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsPaths.h"
#include "platform/ThisProcess.h"

#include <QCollator>
#include <QLocale>
#include <QTime>
#include <cmath>
#include <cstring>

namespace SysUtilsW {

thread_local int LastPos = 0;

namespace {

// The 8-bit and the wide cutter each have their own pair of token and separator, so a CutTokenW
// between CutToken and LastToken does no harm.
thread_local QByteArray lastToken;
thread_local char lastSeparator = '\0';
thread_local QString lastTokenW;
thread_local QChar lastSeparatorW;
thread_local bool textWasCut = false;

// ---- helpers ----

bool isRemote(const QString& name) {
    return Krutils::IsRemoteURL(name.toUtf8());
}

// Gives -1 when there is no delimiter. The callers rely on this: left(-1 + 1) is then an empty
// path and mid(-1 + 1) the whole name.
qsizetype lastDelimiter(const QString& s) {
    return s.lastIndexOf(PathDelim);
}

// A QChar is exactly one UTF-16 unit, which makes the cast possible. The pointer is good only
// while s lives unchanged.
const char16_t* units(const QString& s) {
    return reinterpret_cast<const char16_t*>(s.constData());
}

int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// One code unit to one code unit, so that positions found in the
// upper-cased text are positions in the original (no "ß" -> "SS").
QString upperUnits(const QString& s) {
    QString out(s.size(), Qt::Uninitialized);
    QChar* d = out.data();
    // QChar::toUpper sees a single unit, so the halves of a surrogate pair stay as they are.
    for (qsizetype i = 0; i < s.size(); ++i)
        d[i] = s.at(i).toUpper();
    return out;
}

// UTF-8 continuation bytes have the bit form 10xxxxxx. A lead byte such as 0xC3 gives 0xC0 under
// the mask and is told apart.
bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first character of UTF-8 text through the umlaut-aware case change.
QByteArray withFirstChar(const QByteArray& s, QChar (*change)(QChar)) {
    if (s.isEmpty()) return s;
    qsizetype len = 1;
    while (len < s.size() && isContinuationByte(s.at(len)))
        ++len;
    const QString first = QString::fromUtf8(s.constData(), len);
    // A character beyond U+FFFF decodes to two units. It cannot pass through the one-unit case
    // change, so the text is returned as it came.
    if (first.size() != 1) return s;
    const QChar changed = change(first.at(0));
    if (changed == first.at(0)) return s;
    return QString(changed).toUtf8() + s.mid(len);
}

QString withFirstUnit(const QString& s, bool upper) {
    if (s.isEmpty()) return s;
    QString out = s;
    out[0] = upper ? s.at(0).toUpper() : s.at(0).toLower();
    return out;
}

bool isAsciiUpper(unsigned c) {
    return c >= 'A' && c <= 'Z';
}
bool isAsciiLower(unsigned c) {
    return c >= 'a' && c <= 'z';
}

// Characters that may follow a replaced occurrence when TestFollowing is on.
bool allowedFollower(unsigned c) {
    // strchr also finds the terminating zero of the list, so without the test for 0 a zero unit
    // would count as allowed. Units from 128 up are refused before the search.
    static const char allowed[] = " \"!$%&'()+,-/;=[\\]{}";
    return c != 0 && c < 128 && std::strchr(allowed, int(c)) != nullptr;
}

// Only pads: a text longer than width comes back whole, so columns may grow but no digit is lost.
QByteArray rightAligned(const QByteArray& text, int width) {
    if (text.size() >= width) return text;
    return QByteArray(width - text.size(), ' ') + text;
}

QByteArray cutAtCharBoundary(const QByteArray& s, qsizetype maxBytes) {
    if (s.size() <= maxBytes) return s;
    // s.at(cut) is the first byte to be dropped. While it is a continuation byte, the cut would
    // split a character, so it moves back to the lead byte. "aä" is 61 C3 A4; with maxBytes 2 the
    // cut goes from 2 to 1 and leaves "a".
    qsizetype cut = maxBytes;
    while (cut > 0 && isContinuationByte(s.at(cut)))
        --cut;
    return s.left(cut);
}

QByteArray localeDecimalPoint() {
    return QLocale().decimalPoint().toUtf8();
}
QByteArray localeGroupSeparator() {
    return QLocale().groupSeparator().toUtf8();
}

int wideLength(const char16_t* p) {
    if (!p) return 0;
    int n = 0;
    while (p[n])
        ++n;
    return n;
}

// A null pointer has length 0 and gives an empty text, so the pointer comparisons below treat null
// and an empty text as equal.
QString fromZeroTerminated(const char16_t* p) {
    return QString::fromUtf16(p, wideLength(p));
}

// Collators are not thread-safe, and building one is costly: one pair per
// thread, rebuilt when the default locale changes.
// The comparisons run for every two names of a folder listing: the locale
// is compared as an object, which costs no text.
struct Collators {
    // Needed besides the locale test: a new QLocale already equals the default locale, so that
    // test alone would leave the two collators without their case settings on the first call.
    bool made = false;
    QLocale locale;
    QCollator exact;
    QCollator ignoringCase;
};

// A counter rather than a flag, so that pins can be nested; the locale check returns only when the
// last one on the thread is gone.
thread_local int collationPins = 0;

// Returns the calling thread's pair. Under a pin, a pair already built on this thread is used as
// it stands. Without a pin, or before the first build, the default locale is read and the pair is
// rebuilt when it differs. The reference must not be handed to another thread.
Collators& collators() {
    thread_local Collators c;
    // Asking for the default locale costs more than comparing two names.
    if (collationPins > 0 && c.made) return c;
    const QLocale locale;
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

} // namespace

QByteArray LastToken() {
    return lastToken;
}
char LastSeparator() {
    return lastSeparator;
}
QString LastTokenW() {
    return lastTokenW;
}
QChar LastSeparatorW() {
    return lastSeparatorW;
}
bool TextWasCut() {
    return textWasCut;
}

// ---------------------------------------------------------------- path parts

QString ExtractFilePathW(const QString& FileName) {
    if (isRemote(FileName)) return QString::fromUtf8(Krutils::ExtractURLPath(FileName.toUtf8()));
    return FileName.left(lastDelimiter(FileName) + 1);
}

QString ExtractFileNameW(const QString& FileName) {
    if (isRemote(FileName)) return QString::fromUtf8(Krutils::ExtractURLFileName(FileName.toUtf8()));
    return FileName.mid(lastDelimiter(FileName) + 1);
}

QString ExtractFileExtW(const QString& FileName) {
    if (isRemote(FileName)) return QString::fromUtf8(Krutils::ExtractURLExt(FileName.toUtf8()));
    const qsizetype dot = FileName.lastIndexOf(u'.');
    // A dot before the last delimiter belongs to a folder: in "/a.b/c" the dot is at 2 and the
    // delimiter at 4, so the result is empty. A leading dot does count, so "/home/.rc" gives
    // ".rc".
    if (dot < 0 || dot < lastDelimiter(FileName)) return QString();
    return FileName.mid(dot);
}

QString ExtractFileDirW(const QString& FileName) {
    // "/a/b" has its last delimiter at 2 and gives "/a"; "/a" has it at 0 and keeps it, giving
    // "/". A name without a delimiter gives an empty text.
    const qsizetype d = lastDelimiter(FileName);
    // A root keeps its delimiter: "/" stays "/", "//" stays "//".
    if (d > 0 && FileName.at(d - 1) != PathDelim) return FileName.left(d);
    return FileName.left(d + 1);
}

QString ExtractFileDriveW(const QString& FileName) {
    if (FileName.size() < 2 || FileName.at(0) != PathDelim || FileName.at(1) != PathDelim) return QString();
    // "//server/share/dir" -> "//server/share"
    const qsizetype endOfServer = FileName.indexOf(PathDelim, 2);
    // A name that stops after the server, or after the share, is returned whole.
    if (endOfServer < 0) return FileName;
    const qsizetype endOfShare = FileName.indexOf(PathDelim, endOfServer + 1);
    return endOfShare < 0 ? FileName : FileName.left(endOfShare);
}

QString ChangeFileExtW(const QString& FileName, const QString& Extension) {
    const qsizetype dot = FileName.lastIndexOf(u'.');
    // With no dot in the last element the extension is appended, so "/a.d/b" with ".txt" becomes
    // "/a.d/b.txt". Extension has to bring its own dot; an empty one removes the old extension.
    if (dot < 0 || dot < lastDelimiter(FileName)) return FileName + Extension;
    return FileName.left(dot) + Extension;
}

int LastDelimiterW(const QString& Delimiters, const QString& Text) {
    for (qsizetype i = Text.size() - 1; i >= 0; --i) {
        if (Delimiters.contains(Text.at(i))) return int(i) + 1;
    }
    return 0;
}

const char16_t* WideStrScan(const char16_t* Str, char16_t Ch) {
    if (!Str) return nullptr;
    for (;; ++Str) {
        // The match is tested before the end of the text, so a search for character 0 returns the
        // address of the terminator instead of nullptr.
        if (*Str == Ch) return Str;
        if (*Str == 0) return nullptr;
    }
}

// --------------------------------------------------------------- comparisons

TCollationPin::TCollationPin() {
    ++collationPins;
}

TCollationPin::~TCollationPin() {
    --collationPins;
}

int WideCompareStr(const QString& S1, const QString& S2) {
    // QCollator promises only the sign of its result, not its size, so it is reduced to -1, 0 or
    // 1.
    return sign(collators().exact.compare(S1, S2));
}

int WideCompareText(const QString& S1, const QString& S2) {
    return sign(collators().ignoringCase.compare(S1, S2));
}

bool WideSameText(const QString& S1, const QString& S2) {
    return WideCompareText(S1, S2) == 0;
}

int WideCompareOrdinal(const QString& S1, const QString& S2) {
    const qsizetype n = std::min(S1.size(), S2.size());
    const char16_t* a = units(S1);
    const char16_t* b = units(S2);
    // Compares plain UTF-16 units, independent of any locale. Surrogates (from U+D800) therefore
    // sort before U+E000 to U+FFFF, which differs from code point order.
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return S1.size() < S2.size() ? -1 : (S1.size() > S2.size() ? 1 : 0);
}

int WideCompareStrStrict(const QString& S1, const QString& S2) {
    const int r = WideCompareStr(S1, S2);
    // The ordinal comparison decides only when the collation sees no difference, so the visible
    // order stays that of the locale.
    return r != 0 ? r : WideCompareOrdinal(S1, S2);
}

int WideCompareTextStrict(const QString& S1, const QString& S2) {
    const int r = WideCompareText(S1, S2);
    // Both sides are upper-cased for the tie-break, so texts that differ only in case, such as
    // "abc" and "ABC", still compare as 0.
    return r != 0 ? r : WideCompareOrdinal(S1.toUpper(), S2.toUpper());
}

int CompareStrStrictP(const char16_t* P1, const char16_t* P2) {
    return WideCompareStrStrict(fromZeroTerminated(P1), fromZeroTerminated(P2));
}

int CompareTextStrictP(const char16_t* P1, const char16_t* P2) {
    return WideCompareTextStrict(fromZeroTerminated(P1), fromZeroTerminated(P2));
}

bool SameWideBuffer(const char16_t* P1, const char16_t* P2) {
    return fromZeroTerminated(P1) == fromZeroTerminated(P2);
}

bool SameWideBufferText(const char16_t* P1, const char16_t* P2) {
    // Uses Unicode upper-casing and not the collation, so the result does not depend on the
    // default locale, unlike WideSameText.
    return fromZeroTerminated(P1).toUpper() == fromZeroTerminated(P2).toUpper();
}

bool WideStartsWith(const QString& Text, const QString& Prefix) {
    return Text.startsWith(Prefix);
}

// --------------------------------------------------------- packed wide text

QByteArray PackWide(const QString& S) {
    const qsizetype n = S.size();
    if (n == 0) return QByteArray();
    const char16_t* src = units(S);
    // A leading U+0000 would be read as the raw marker, so such a text goes
    // into the raw form as well and reads back as written.
    bool raw = src[0] == 0;
    // One unit above U+00FF is enough to put the whole text into the raw form. "é" is stored as
    // E9, while "€" (U+20AC) becomes 00 00 AC 20.
    for (qsizetype i = 0; i < n && !raw; ++i)
        raw = src[i] > 0xFF;
    if (raw) return PackWideRaw(S);
    QByteArray out(n, Qt::Uninitialized);
    char* dst = out.data();
    for (qsizetype i = 0; i < n; ++i)
        dst[i] = char(src[i]);
    return out;
}

QByteArray PackWideStr(const QString& S) {
    return PackWide(S);
}

QByteArray PackWideRaw(const QString& S) {
    const qsizetype n = S.size();
    if (n == 0) return QByteArray();
    QByteArray out(2 + 2 * n, Qt::Uninitialized);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    dst[0] = 0;
    dst[1] = 0;
    const char16_t* src = units(S);
    for (qsizetype i = 0; i < n; ++i) {
        // Low byte first, written byte by byte, so the stored form is the same on machines of
        // either byte order.
        dst[2 + 2 * i] = static_cast<unsigned char>(src[i] & 0xFF);
        dst[3 + 2 * i] = static_cast<unsigned char>(src[i] >> 8);
    }
    return out;
}

QByteArray PackAnsi(const QByteArray& S) {
    return S;
}

QString UnpackWide(const QByteArray& Packed) {
    if (!IsRawPacked(Packed)) return QString::fromLatin1(Packed);
    const auto* src = reinterpret_cast<const unsigned char*>(Packed.constData());
    // With the marker the characters start at the third byte; without it
    // the text is UTF-16LE from the first. A trailing odd byte is ignored.
    const qsizetype start = src[1] == 0 ? 2 : 0;
    const qsizetype n = (Packed.size() - start) / 2;
    QString out(n, Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < n; ++i)
        dst[i] = QChar(char16_t(src[start + 2 * i] | (src[start + 2 * i + 1] << 8)));
    return out;
}

QByteArray UnpackToAnsi(const QByteArray& Packed) {
    if (!IsRawPacked(Packed)) return Packed;
    return WideToLatin1(UnpackWide(Packed));
}

// PackWide never writes a one-byte-per-character text that begins with a zero byte, so the first
// byte is enough to recognise its raw form. A single zero byte is too short and is read as
// Latin-1.
bool IsRawPacked(const QByteArray& Packed) {
    return Packed.size() >= 2 && Packed.at(0) == 0;
}

bool HasHighChars(const QByteArray& Packed) {
    // Raw data counts as high without a look at its units, even when PackWideRaw was given plain
    // ASCII.
    if (IsRawPacked(Packed)) return true;
    for (char c : Packed) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

bool HasNonLatin1(const QString& S) {
    for (QChar c : S) {
        if (c.unicode() > 0xFF) return true;
    }
    return false;
}

QByteArray WideToLatin1(const QString& S) {
    QByteArray out(S.size(), Qt::Uninitialized);
    char* dst = out.data();
    const char16_t* src = units(S);
    for (qsizetype i = 0; i < S.size(); ++i)
        dst[i] = src[i] > 0xFF ? '?' : char(src[i]);
    return out;
}

QString Latin1ToWide(const QByteArray& S) {
    return QString::fromLatin1(S);
}

void WideToFixedBuffer(const QString& Text, char16_t* Buffer, int Count, char16_t Fill) {
    // Set before the early return, so TextWasCut also answers for a null buffer or a Count of zero
    // or less; a non-empty Text then counts as cut when Count is not positive.
    textWasCut = Text.size() > std::max(Count, 0);
    if (!Buffer || Count <= 0) return;
    std::fill(Buffer, Buffer + Count, Fill);
    const qsizetype n = std::min<qsizetype>(Text.size(), Count);
    // No terminator is added. When Text fills all Count units, or Fill is not zero, the buffer may
    // hold none and must not go to WideFromBuffer, which reads on until it meets a zero.
    std::copy(units(Text), units(Text) + n, Buffer);
}

QString WideFromBuffer(const char16_t* Buffer) {
    return fromZeroTerminated(Buffer);
}
int WideStrLenP(const char16_t* Str) {
    return wideLength(Str);
}
int WideStrCount(const char16_t* Str) {
    return wideLength(Str);
}

// ------------------------------------------------------ string routines

int PosA(const QByteArray& Sub, const QByteArray& S) {
    // indexOf gives -1 for an absent text, and adding 1 turns this into 0 and a hit into a 1-based
    // position. For 8-bit text the position counts bytes, not characters.
    LastPos = Sub.isEmpty() ? 1 : int(S.indexOf(Sub)) + 1;
    return LastPos;
}

int PosW(const QString& Sub, const QString& S) {
    LastPos = Sub.isEmpty() ? 1 : int(S.indexOf(Sub)) + 1;
    return LastPos;
}

QByteArray UpperCaseUmlauts(const QByteArray& S) {
    QByteArray out = S;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out.at(i));
        if (isAsciiLower(c)) {
            out[i] = char(c - 0x20);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // ä ö ü are C3 A4, C3 B6, C3 BC in UTF-8; Ä Ö Ü are 0x20 lower.
            const auto next = static_cast<unsigned char>(out.at(i + 1));
            if (next == 0xA4 || next == 0xB6 || next == 0xBC) out[i + 1] = char(next - 0x20);
            // Steps over the second byte of the pair whether or not it was changed. "ß" (C3 9F)
            // stays as it is, and because no case changes the length, byte positions remain valid.
            ++i;
        }
    }
    return out;
}

QByteArray SpacesToZeros(const QByteArray& S) {
    QByteArray out = S;
    out.replace(' ', '0');
    return out;
}

QByteArray RemoveSpaces(const QByteArray& S) {
    QByteArray out = S;
    out.replace(" ", "");
    return out;
}

QByteArray Spaces(std::uint16_t Count) {
    return QByteArray(Count, ' ');
}
QByteArray StringOfCharA(char Ch, int Count) {
    return QByteArray(std::max(Count, 0), Ch);
}

QByteArray PadOrCut(const QByteArray& Text, std::uint8_t Width) {
    QByteArray out = cutAtCharBoundary(Text, Width);
    // The boundary cut can leave fewer than Width bytes, so padding comes after it: "aä" with
    // Width 2 becomes "a" and one blank.
    if (out.size() < Width) out.append(QByteArray(Width - out.size(), ' '));
    return out;
}

QByteArray IntToStrWidth(std::int32_t Value, int Width) {
    return rightAligned(QByteArray::number(Value), Width);
}
QByteArray WordToStrWidth(std::uint16_t Value, int Width) {
    return rightAligned(QByteArray::number(Value), Width);
}
QByteArray Int64ToStrWidth(std::int64_t Value, int Width) {
    return rightAligned(QByteArray::number(qlonglong(Value)), Width);
}

QByteArray RealToStrWidth(double Value, int Width, int Decimals) {
    return rightAligned(QByteArray::number(Value, 'f', std::max(Decimals, 0)), Width);
}

QByteArray RealToStrLocal(double Value, int Width, int Decimals) {
    QByteArray s = RealToStrWidth(Value, Width, Decimals);
    const qsizetype dot = s.indexOf('.');
    // The point is exchanged after the alignment, so a locale separator of more than one UTF-8
    // byte makes the text longer than Width.
    if (dot >= 0) s.replace(dot, 1, localeDecimalPoint());
    return s;
}

QByteArray FloatToStrLocal(double Value, int Width, int Decimals) {
    return RealToStrLocal(Value, Width, Decimals);
}

QByteArray RealToStrGrouped(int Width, int Decimals, double Value) {
    // Below 1 there is no thousands group to separate, so the count itself is written: 0.5 with 3
    // decimals gives "500", not "0,500".
    if (Value < 1) return RealToStrWidth(Value * 1000, Width, std::max(Decimals - 3, 0));
    QByteArray s = RealToStrWidth(Value, Width, Decimals);
    const QByteArray sep = localeGroupSeparator();
    qsizetype p = s.indexOf('.');
    if (p < 0) return s;
    // The decimal point becomes the first thousands separator. With "," as separator, 1234.567
    // turns into "1234,567", and the loop then inserts one at position 1 for "1,234,567".
    // Separators go in after the alignment, so the result can exceed Width.
    s.replace(p, 1, sep);
    // A separator goes in only while more than three digits stand before the
    // leftmost one, so the blanks of the right alignment never get any.
    auto isDigit = [&](qsizetype i) { return i >= 0 && s.at(i) >= '0' && s.at(i) <= '9'; };
    while (isDigit(p - 1) && isDigit(p - 2) && isDigit(p - 3) && isDigit(p - 4)) {
        p -= 3;
        s.insert(p, sep);
    }
    return s;
}

char FirstCharOrSpace(const QByteArray& S) {
    return S.isEmpty() ? ' ' : S.at(0);
}

QByteArray BoolToJN(bool Value) {
    return Value ? QByteArrayLiteral("J") : QByteArrayLiteral("N");
}

bool JNToBool(const QByteArray& S) {
    // Only the first byte decides, so "Ja" and "yes" are true as well; empty text is false.
    if (S.isEmpty()) return false;
    const char c = S.at(0);
    return c == '1' || c == 'J' || c == 'j' || c == 'Y' || c == 'y';
}

// Undone by CommaToCRLF only when no line holds a comma itself, since that comma would become a
// line break too.
QByteArray CRLFToComma(const QByteArray& S) {
    QByteArray out = S;
    out.replace("\r\n", ",");
    return out;
}

QByteArray CommaToCRLF(const QByteArray& S) {
    QByteArray out = S;
    out.replace(",", "\r\n");
    return out;
}

bool ContainsAnyText(const QString& Text, const QStringList& List) {
    for (const QString& s : List) {
        // An empty entry is contained in any text, so one empty string in List makes the result
        // true.
        if (Text.contains(s, Qt::CaseInsensitive)) return true;
    }
    return false;
}

QString TimeWithMsText() {
    // The clock is read once, so the seconds and the milliseconds belong to the same moment.
    const QTime now = QTime::currentTime();
    return QLocale().toString(now, Krutils::LongTimeFormat()) + QLatin1Char('.') +
           QString::number(now.msec());
}

QByteArray DateToYYYYMMDD(TDateTime DateTime) {
    return Krutils::DateTimeFields(DateTime).date().toString(u"yyyyMMdd").toLatin1();
}

QByteArray TimeToHHMMSS(TDateTime DateTime) {
    return Krutils::DateTimeFields(DateTime).time().toString(u"HHmmss").toLatin1();
}

QByteArray GetParamOrEnv(const QByteArray& Name) {
    const QList<QByteArray> args = platform::commandLine();
    // The "=" is part of the comparison, so a parameter whose name merely begins with Name does
    // not match.
    const QByteArray wanted = Name.toUpper() + '=';
    // The first entry is the program itself.
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args.at(i).size() >= wanted.size() && args.at(i).left(wanted.size()).toUpper() == wanted)
            return cutAtCharBoundary(args.at(i).mid(wanted.size()), 255);
    }
    return qgetenv(Name.constData());
}

// ------------------------------------------------------------ token cutting

namespace {

// Cuts the first token off text and leaves the trimmed rest in it. As a separator at position 0
// never ends a token, the token is empty only when the trimmed text is, and each call on other
// text shortens it, so a caller can loop until the text is empty.
template <typename Str, typename Ch>
Str cutToken(Str& text, const Ch (&seps)[6], Ch& separator, Str trim(const Str&)) {
    text = trim(text);
    qsizetype p = -1;
    for (const Ch sep : seps) {
        const qsizetype at = text.indexOf(sep);
        // A separator that first occurs at the very start does not count,
        // even when it occurs again later.
        if (at > 0 && (p < 0 || at < p)) p = at;
    }
    Str token;
    if (p < 0) {
        token = text;
        text.clear();
        separator = Ch(0);
        return token;
    }
    token = text.left(p);
    separator = text.at(p);
    // The fourth separator stays in the rest: CutWord on "abc(def ghi" gives "abc" and leaves
    // "(def ghi". The next call ignores the "(" at the start and gives "(def".
    text.remove(0, separator == seps[3] ? p : p + 1);
    text = trim(text);
    return token;
}

} // namespace

void CutToken(QByteArray& Text, char S1, char S2, char S3, char S4, char S5, char S6, QByteArray& Token) {
    const char seps[6] = {S1, S2, S3, S4, S5, S6};
    // Token must be a different object from Text, because the assignment would overwrite the rest
    // just left there.
    Token = cutToken<QByteArray, char>(Text, seps, lastSeparator, Basics::TrimA);
    lastToken = Token;
}

QString CutTokenW(QString& Text, QChar S1, QChar S2, QChar S3, QChar S4, QChar S5, QChar S6) {
    const QChar seps[6] = {S1, S2, S3, S4, S5, S6};
    lastTokenW = cutToken<QString, QChar>(Text, seps, lastSeparatorW, Basics::TrimW);
    return lastTokenW;
}

QByteArray CutWord(QByteArray& Text) {
    QByteArray token;
    CutToken(Text, ' ', ';', ',', '(', '[', '{', token);
    return token;
}

// ---------------------------------------------------------------- replacing

bool ReplaceAllA(QByteArray& Text, const QByteArray& Pattern, const QByteArray& Replacement) {
    if (Pattern.isEmpty()) return false;
    // A replacement that contains the pattern would be found again in each pass and the loop would
    // not end, so only the first occurrence is replaced then.
    const bool onePass = Replacement.contains(Pattern);
    bool replaced = false;
    for (;;) {
        // Searches from the start each time, so occurrences formed by an earlier replacement are
        // replaced too: "aaaa" with "aa" to "a" goes through "aaa" and "aa" to "a".
        const qsizetype at = Text.indexOf(Pattern);
        if (at < 0) break;
        Text.replace(at, Pattern.size(), Replacement);
        replaced = true;
        if (onePass) break;
    }
    return replaced;
}

namespace {

unsigned unitAt(const QByteArray& s, qsizetype i) {
    return static_cast<unsigned char>(s.at(i));
}
unsigned unitAt(const QString& s, qsizetype i) {
    return s.at(i).unicode();
}

// Shared loop of the two case-keeping replacements. Upper is the text
// upper-cased one unit to one unit, kept in step with Text.
template <typename Str>
bool replaceKeepCase(Str& text, Str upper, const Str& upperPattern, const Str& upperForm,
                     const Str& lowerForm, const Str& replacement, const Str& upperReplacement,
                     bool singleShot, bool testFollowing) {
    bool replaced = false;
    for (;;) {
        const qsizetype at = upper.indexOf(upperPattern);
        if (at < 0) break;
        const qsizetype end = at + upperPattern.size();
        // The end of the text also counts as an allowed follower. A refused occurrence leaves the
        // loop, so later ones stay untouched even if they would qualify.
        if (testFollowing && end < text.size() && !allowedFollower(unitAt(text, end))) break;
        // Read from text, since upper has lost the case. In UTF-8 an umlaut starts with a byte
        // that is not an ASCII letter, so the replacement is then used unchanged.
        const unsigned first = unitAt(text, at);
        const Str& form = isAsciiUpper(first) ? upperForm : (isAsciiLower(first) ? lowerForm : replacement);
        text.replace(at, upperPattern.size(), form);
        // Both texts must change by the same length, or the next position found in upper would
        // point to the wrong place in text. This requires each of the three forms to be as long as
        // upperReplacement.
        upper.replace(at, upperPattern.size(), upperReplacement);
        replaced = true;
        if (singleShot) break;
    }
    return replaced;
}

} // namespace

bool ReplaceKeepCaseA(QByteArray& Text, const QByteArray& Pattern, const QByteArray& Replacement, bool Once,
                      bool TestFollowing) {
    if (Pattern.isEmpty()) return false;
    const QByteArray upperPattern = Pattern.toUpper(); // A-Z only
    // Tested on upper-cased texts because the search ignores case: replacing "b" by "ABC" would
    // otherwise find its own result again and again.
    const bool singleShot = Once || Replacement.toUpper().contains(upperPattern);
    return replaceKeepCase<QByteArray>(Text, Text.toUpper(), upperPattern,
                                       withFirstChar(Replacement, KrAnsiCharUtils::UpCaseUmlaut),
                                       withFirstChar(Replacement, KrAnsiCharUtils::LowCaseUmlaut),
                                       Replacement, Replacement.toUpper(), singleShot, TestFollowing);
}

bool ReplaceKeepCaseW(QString& Text, const QString& Pattern, const QString& Replacement, bool Once,
                      bool TestFollowing) {
    if (Pattern.isEmpty()) return false;
    // Unlike the 8-bit version, which folds only ASCII letters when searching, this one also finds
    // "Ä" for "ä". "Haus haus" with "haus" to "maus" becomes "Maus maus".
    const QString upperPattern = upperUnits(Pattern);
    const QString upperReplacement = upperUnits(Replacement);
    const bool singleShot = Once || upperReplacement.contains(upperPattern);
    return replaceKeepCase<QString>(Text, upperUnits(Text), upperPattern, withFirstUnit(Replacement, true),
                                    withFirstUnit(Replacement, false), Replacement, upperReplacement,
                                    singleShot, TestFollowing);
}

QByteArray StringReplaceKeepCase(const QByteArray& Text, const QByteArray& Pattern,
                                 const QByteArray& Replacement) {
    QByteArray s = Text;
    ReplaceKeepCaseA(s, Pattern, Replacement, false, false);
    return s;
}

QString WideStringReplaceKeepCase(const QString& Text, const QString& Pattern, const QString& Replacement) {
    QString s = Text;
    ReplaceKeepCaseW(s, Pattern, Replacement, false, false);
    return s;
}

namespace {

template <typename Str>
bool replaceUnlessFollowedBy(Str& text, const Str& pattern, const Str& replacement,
                             const Str (&exceptions)[3]) {
    if (pattern.isEmpty()) return false;
    bool replaced = false;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(pattern, from);
        if (at < 0) break;
        const qsizetype after = at + pattern.size();
        bool excepted = false;
        for (const Str& e : exceptions) {
            // Empty exceptions, the default for the second and third, are skipped because an empty
            // text would match everywhere and block each replacement. Near the end mid returns a
            // shorter text, which cannot equal a longer exception.
            if (!e.isEmpty() && text.mid(after, e.size()) == e) excepted = true;
        }
        if (!excepted) {
            text.replace(at, pattern.size(), replacement);
            replaced = true;
        }
        from = replacement.isEmpty() ? at + 1 : at + replacement.size();
    }
    return replaced;
}

} // namespace

bool ReplaceUnlessFollowedBy(QByteArray& Text, const QByteArray& Pattern, const QByteArray& Replacement,
                             const QByteArray& Except1, const QByteArray& Except2,
                             const QByteArray& Except3) {
    const QByteArray exceptions[3] = {Except1, Except2, Except3};
    return replaceUnlessFollowedBy(Text, Pattern, Replacement, exceptions);
}

bool ReplaceUnlessFollowedByW(QString& Text, const QString& Pattern, const QString& Replacement,
                              const QString& Except1, const QString& Except2, const QString& Except3) {
    const QString exceptions[3] = {Except1, Except2, Except3};
    return replaceUnlessFollowedBy(Text, Pattern, Replacement, exceptions);
}

} // namespace SysUtilsW
