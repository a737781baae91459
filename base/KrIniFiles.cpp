/*
 * Reads and writes INI files in two ways behind one base class. TKrCustomINIFile converts typed
 * values to text and back on top of the virtual ReadString and WriteString. TKrIniFile holds no
 * content: each call goes to the platform's profile functions, and Batch runs a group of changes
 * on one editor. TKrMemIniFile loads the whole file in its constructor and works on string lists
 * with hashed lookup. Its changes reach the file only through UpdateFile, which must be called
 * before the object goes, as the destructor does not save.
 */
#include "base/KrIniFiles.h"

#include "base/KrutilsDates.h"
#include "platform/CaseFold.h"
#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/IniProfile.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

namespace {

// A FIFO or device at the path fails with "access denied"; the message says
// what is really wrong there.
QString withReason(QString Message, const QString& FileName) {
    if (platform::isSpecialFile(FileName)) Message += QStringLiteral(" (not a regular file)");
    return Message;
}
QString unableToWrite(const QString& FileName) {
    return withReason(QStringLiteral("Unable to write to %1").arg(FileName), FileName);
}
QString unableToRead(const QString& FileName) {
    return withReason(QStringLiteral("Unable to read %1").arg(FileName), FileName);
}

// Raises with the last error of the failed call kept for the caller.
[[noreturn]] void raiseIniError(const QString& Message) {
    // Building the exception may change the thread's last error, so the code is taken first and
    // put back just before the throw.
    const std::uint32_t code = platform::lastError();
    EKrIniFileException e(Message);
    platform::setLastError(code);
    throw e;
}

// Returns 0 to 15, or -1 for a character that is no hexadecimal digit; callers must test for the
// negative value before using it.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Text to a 32-bit integer as the typed read accepts it: optional blanks and
// sign, then decimal digits or "$" and up to 8 hexadecimal digits.
bool textToInt(const QByteArray& Text, int& Value) {
    qsizetype i = 0;
    while (i < Text.size() && Text.at(i) == ' ')
        ++i;
    bool negative = false;
    if (i < Text.size() && (Text.at(i) == '+' || Text.at(i) == '-')) negative = Text.at(i++) == '-';
    if (i >= Text.size()) return false;
    if (Text.at(i) == '$') {
        ++i;
        if (i >= Text.size()) return false;
        std::uint64_t v = 0;
        for (; i < Text.size(); ++i) {
            const int d = hexValue(Text.at(i));
            if (d < 0) return false;
            v = v * 16 + unsigned(d);
            // Tested after each digit, so the 64-bit sum can never wrap. The value is limited, not
            // the number of digits: leading zeros do no harm.
            if (v > 0xFFFFFFFFull) return false;
        }
        const auto u = std::uint32_t(v);
        // The digits fill the 32 bits as they stand, so "$FFFFFFFF" becomes -1 and "$7FFFFFFF"
        // becomes 2147483647.
        Value = negative ? -std::int32_t(u) : std::int32_t(u);
        return true;
    }
    std::int64_t v = 0;
    for (; i < Text.size(); ++i) {
        const char c = Text.at(i);
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // The limit is one above the largest int, because the sign is applied later: "-2147483648"
        // has to get through here. The check after the loop then refuses 2147483648 without a
        // minus.
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return false;
    Value = int(v);
    return true;
}

// Splits a list of names that each end with a NUL: "ab", NUL, "c", NUL gives "ab" and "c". A last
// name without its NUL is still taken, up to the end of the data.
QList<QByteArray> splitNul(const QByteArray& List) {
    QList<QByteArray> r;
    qsizetype pos = 0;
    while (pos < List.size()) {
        const qsizetype nul = List.indexOf('\0', pos);
        const qsizetype end = nul < 0 ? List.size() : nul;
        if (end == pos) break; // the empty name ends the list
        r.append(List.mid(pos, end - pos));
        pos = end + 1;
    }
    return r;
}

// Blanks and control characters, as the in-memory loader trims lines.
QByteArray trimControls(const QByteArray& S) {
    qsizetype b = 0, e = S.size();
    // The cast matters: where char is signed, the bytes of UTF-8 letters are negative and would be
    // trimmed as if they were control characters.
    while (b < e && static_cast<unsigned char>(S.at(b)) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(S.at(e - 1)) <= 0x20)
        --e;
    return S.mid(b, e - b);
}

} // namespace

// ---- TKrCustomINIFile ----

TKrCustomINIFile::TKrCustomINIFile(const QString& FileName) : FFileName(FileName) {}
TKrCustomINIFile::~TKrCustomINIFile() = default;

int TKrCustomINIFile::ReadInteger(const QByteArray& Section, const QByteArray& Ident, int Default) {
    QByteArray text = ReadString(Section, Ident, QByteArray());
    // Rewrites the C form to the "$" form that textToInt knows: "0x1F" becomes "$1F" and yields
    // 31. Only a prefix at the very start counts, so "-0x10" stays as it is, fails at the "x" and
    // gives Default.
    if (text.size() > 2 && text.at(0) == '0' && (text.at(1) == 'x' || text.at(1) == 'X'))
        text = '$' + text.mid(2);
    int v = 0;
    return textToInt(text, v) ? v : Default;
}

void TKrCustomINIFile::WriteInteger(const QByteArray& Section, const QByteArray& Ident, int Value) {
    WriteString(Section, Ident, QByteArray::number(Value));
}

bool TKrCustomINIFile::ReadBool(const QByteArray& Section, const QByteArray& Ident, bool Default) {
    // Every nonzero number is true. A word such as "true" is no number and therefore gives
    // Default.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TKrCustomINIFile::WriteBool(const QByteArray& Section, const QByteArray& Ident, bool Value) {
    WriteString(Section, Ident, Value ? QByteArray("1") : QByteArray("0"));
}

int TKrCustomINIFile::ReadBinaryStream(const QByteArray& Section, const QByteArray& Ident,
                                       QIODevice& Stream) {
    const QByteArray text = ReadString(Section, Ident, QByteArray());
    if (text.isEmpty()) return 0;
    // Two digits make a byte and an odd last digit is ignored: "4A7" gives the single byte 0x4A.
    // The result is this count, even when the conversion stops early.
    const qsizetype count = text.size() / 2;
    // Conversion stops at the first pair that is no hex number; the rest of
    // the counted bytes stay zero.
    QByteArray bytes(count, '\0');
    for (qsizetype i = 0; i < count; ++i) {
        const int h = hexValue(text.at(2 * i)), l = hexValue(text.at(2 * i + 1));
        if (h < 0 || l < 0) break;
        bytes[i] = char(h * 16 + l);
    }
    Stream.write(bytes);
    return int(count);
}

void TKrCustomINIFile::WriteBinaryStream(const QByteArray& Section, const QByteArray& Ident,
                                         QIODevice& Stream) {
    // Takes the stream from its current position to its end, so a caller that has just filled it
    // must rewind it first.
    WriteString(Section, Ident, Stream.readAll().toHex().toUpper());
}

TDateTime TKrCustomINIFile::ReadDate(const QByteArray& Section, const QByteArray& Ident, TDateTime Default) {
    // Read outside the try block, so that a failure to read the file still reaches the caller.
    // Only text that cannot be converted falls back to Default; ReadDateTime and ReadTime work
    // alike.
    const QByteArray text = ReadString(Section, Ident, QByteArray());
    if (text.isEmpty()) return Default;
    try {
        return Krutils::StrToDateLenient(QString::fromUtf8(text));
    } catch (const EConvertError&) {
        return Default;
    }
}

TDateTime TKrCustomINIFile::ReadDateTime(const QByteArray& Section, const QByteArray& Ident,
                                         TDateTime Default) {
    const QByteArray text = ReadString(Section, Ident, QByteArray());
    if (text.isEmpty()) return Default;
    try {
        return Krutils::StrToDateTimeLenient(QString::fromUtf8(text));
    } catch (const EConvertError&) {
        return Default;
    }
}

double TKrCustomINIFile::ReadFloat(const QByteArray& Section, const QByteArray& Ident, double Default) {
    const QByteArray text = ReadString(Section, Ident, QByteArray());
    if (text.isEmpty()) return Default;
    bool ok = false;
    // The decimal sign is that of the program's default locale, the same one WriteFloat uses:
    // under a German locale "1,5" is read as 1.5.
    const double v = QLocale().toDouble(QString::fromUtf8(text).trimmed(), &ok);
    return ok ? v : Default;
}

TDateTime TKrCustomINIFile::ReadTime(const QByteArray& Section, const QByteArray& Ident, TDateTime Default) {
    const QByteArray text = ReadString(Section, Ident, QByteArray());
    if (text.isEmpty()) return Default;
    try {
        return Krutils::StrToTimeLenient(QString::fromUtf8(text));
    } catch (const EConvertError&) {
        return Default;
    }
}

void TKrCustomINIFile::WriteDate(const QByteArray& Section, const QByteArray& Ident, TDateTime Value) {
    WriteString(Section, Ident, Krutils::FormatShortDate(Value).toUtf8());
}

void TKrCustomINIFile::WriteDateTime(const QByteArray& Section, const QByteArray& Ident, TDateTime Value) {
    // The default text omits a midnight time, as the date-and-time text does.
    QString text = Krutils::FormatShortDate(Value);
    // The whole part of the value is the day and the fraction the time of day: 45000.5 is written
    // with its time, noon, while 45000 gets the date alone.
    if (Value != std::floor(Value)) text += QLatin1Char(' ') + Krutils::LongTimeText(Value);
    WriteString(Section, Ident, text.toUtf8());
}

void TKrCustomINIFile::WriteFloat(const QByteArray& Section, const QByteArray& Ident, double Value) {
    QLocale locale;
    // Without this option 1234567.5 would be written with group separators, as "1.234.567,5" under
    // a German locale. Fifteen digits keep rounding noise out of the text, so 0.1 stays "0,1".
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    WriteString(Section, Ident, locale.toString(Value, 'g', 15).toUtf8());
}

void TKrCustomINIFile::WriteTime(const QByteArray& Section, const QByteArray& Ident, TDateTime Value) {
    WriteString(Section, Ident, Krutils::LongTimeText(Value).toUtf8());
}

void TKrCustomINIFile::ReadSections(const QByteArray& Prefix, QList<QByteArray>& Strings) {
    ReadSections(Strings);
    const QByteArray prefix = Prefix.toLower();
    // Runs from the end, so that a removal does not shift the entries still to be tested. An empty
    // prefix keeps every section.
    for (qsizetype i = Strings.size() - 1; i >= 0; --i)
        if (Strings.at(i).left(Prefix.size()).toLower() != prefix) Strings.removeAt(i);
}

// This default has no lock and no way back: if Changes throws, what it had changed until then
// remains.
void TKrCustomINIFile::Batch(const std::function<void(TKrCustomINIFile&)>& Changes) {
    Changes(*this);
}

bool TKrCustomINIFile::ValueExists(const QByteArray& Section, const QByteArray& Ident) {
    QList<QByteArray> keys;
    ReadSection(Section, keys);
    // Both names are case-folded before the comparison, so the case of Ident does not matter.
    const QByteArray wanted = platform::caseFoldName(Ident);
    for (const QByteArray& k : keys)
        if (platform::caseFoldName(k) == wanted) return true;
    return false;
}

// ---- TKrIniFile ----

std::atomic<qsizetype> TKrIniFile::SectionListBufferSize{163840};
std::atomic<qsizetype> TKrIniFile::KeyListBufferSize{163840};

TKrIniFile::~TKrIniFile() {
    // UpdateFile drops the result of its call instead of raising, so a failed flush throws nothing
    // out of the destructor.
    UpdateFile();
}

QByteArray TKrIniFile::ReadString(const QByteArray& Section, const QByteArray& Ident,
                                  const QByteArray& Default) {
    QByteArray out;
    // The size counts the closing NUL, so a value comes back with at most 2047 bytes.
    if (platform::getPrivateProfileString(&Section, &Ident, Default, out, 2048, FFileName) < 0)
        raiseIniError(unableToRead(FFileName));
    return out;
}

void TKrIniFile::WriteString(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Value) {
    if (!platform::writePrivateProfileString(&Section, &Ident, &Value, FFileName))
        raiseIniError(unableToWrite(FFileName));
}

void TKrIniFile::readList(const QByteArray* Section, std::atomic<qsizetype>& BufferSize,
                          QList<QByteArray>& Strings) {
    // Cleared before the first read, so the caller holds an empty list, not an old one, when the
    // read raises.
    Strings.clear();
    qsizetype size = BufferSize.load();
    QByteArray out;
    for (;;) {
        const qsizetype n =
            platform::getPrivateProfileString(Section, nullptr, QByteArray(), out, size, FFileName);
        if (n < 0) raiseIniError(unableToRead(FFileName));
        // A list that was cut to fit is reported with size - 2 bytes, so only a smaller result is
        // surely complete. With the starting size of 163840, a result of 163838 leads to another
        // try with 1638400.
        if (n < size - 2) break;
        size *= 10;
        qsizetype cur = BufferSize.load();
        // Several threads may grow the size at once. A failed exchange reloads cur, and the loop
        // ends as soon as the stored size is at least as large, so a bigger value from another
        // thread is never overwritten.
        while (cur < size && !BufferSize.compare_exchange_weak(cur, size)) {
        }
    }
    Strings = splitNul(out);
}

void TKrIniFile::ReadSection(const QByteArray& Section, QList<QByteArray>& Strings) {
    readList(&Section, KeyListBufferSize, Strings);
}

void TKrIniFile::ReadSections(QList<QByteArray>& Strings) {
    readList(nullptr, SectionListBufferSize, Strings);
}

// Costs one profile call for the names and another for each value. Every value passes through
// ReadString and so has its length limit.
void TKrIniFile::ReadSectionValues(const QByteArray& Section, QList<QByteArray>& Strings) {
    QList<QByteArray> keys;
    ReadSection(Section, keys);
    Strings.clear();
    for (const QByteArray& k : keys)
        Strings.append(k + '=' + ReadString(Section, k, QByteArray()));
}

// The null arguments choose the action: a null key removes the whole section, a null value removes
// one key (DeleteKey), and three nulls only flush (UpdateFile).
void TKrIniFile::EraseSection(const QByteArray& Section) {
    if (!platform::writePrivateProfileString(&Section, nullptr, nullptr, FFileName))
        raiseIniError(unableToWrite(FFileName));
}

void TKrIniFile::DeleteKey(const QByteArray& Section, const QByteArray& Ident) {
    (void)platform::writePrivateProfileString(&Section, &Ident, nullptr, FFileName);
}

void TKrIniFile::UpdateFile() {
    (void)platform::writePrivateProfileString(nullptr, nullptr, nullptr, FFileName);
}

namespace {

// The INI object that a batch of TKrIniFile hands to its changes: every
// operation goes to the file's content held under the lock.
class TKrIniFileEdit : public TKrCustomINIFile {
public:
    TKrIniFileEdit(const QString& FileName, platform::PrivateProfileEditor& Editor)
        : TKrCustomINIFile(FileName), E(Editor) {}
    using TKrCustomINIFile::ReadSections;

    QByteArray ReadString(const QByteArray& Section, const QByteArray& Ident,
                          const QByteArray& Default) override {
        QByteArray v;
        if (!E.read(Section, Ident, v)) {
            v = Default;
            // Trailing blanks come off the default only, as the Windows profile call does it; a
            // value found in the file keeps what the editor returns.
            while (!v.isEmpty() && v.back() == ' ')
                v.chop(1);
        }
        return v.left(2047); // as TKrIniFile reads it
    }
    void WriteString(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Value) override {
        if (!E.write(Section, Ident, Value)) raiseIniError(unableToWrite(FFileName));
    }
    void ReadSection(const QByteArray& Section, QList<QByteArray>& Strings) override {
        Strings = E.keyNames(Section);
    }
    void ReadSections(QList<QByteArray>& Strings) override { Strings = E.sectionNames(); }
    void ReadSectionValues(const QByteArray& Section, QList<QByteArray>& Strings) override {
        Strings.clear();
        for (const QByteArray& k : E.keyNames(Section))
            Strings.append(k + '=' + ReadString(Section, k, QByteArray()));
    }
    void EraseSection(const QByteArray& Section) override {
        if (!E.eraseSection(Section)) raiseIniError(unableToWrite(FFileName));
    }
    void DeleteKey(const QByteArray& Section, const QByteArray& Ident) override {
        (void)E.remove(Section, Ident);
    }
    // Nothing is flushed in the middle of a batch: saving the content is left to
    // editPrivateProfile, which runs the changes.
    void UpdateFile() override {}
    bool ValueExists(const QByteArray& Section, const QByteArray& Ident) override {
        return E.exists(Section, Ident);
    }

private:
    // Not owned. The editor is lent for the duration of the callback, so this object must not be
    // kept beyond it.
    platform::PrivateProfileEditor& E;
};

} // namespace

void TKrIniFile::Batch(const std::function<void(TKrCustomINIFile&)>& Changes) {
    std::exception_ptr error;
    std::uint32_t code = 0;
    const bool ok = platform::editPrivateProfile(FFileName, [&](platform::PrivateProfileEditor& Editor) {
        TKrIniFileEdit edit(FFileName, Editor);
        // An exception of the changes must not pass through editPrivateProfile. It is stored
        // together with the last error, false reports the edit as failed, and both are restored
        // once the call has returned.
        try {
            Changes(edit);
            return true;
        } catch (...) {
            code = platform::lastError();
            error = std::current_exception();
            return false;
        }
    });
    // Tested before ok, which is false in this case too; otherwise the caller would get "Unable to
    // write" in place of the exception its own changes threw.
    if (error) {
        platform::setLastError(code);
        std::rethrow_exception(error);
    }
    if (!ok) raiseIniError(unableToWrite(FFileName));
}

// ---- TKrStringHash ----

TKrStringHash::TKrStringHash(int Size) : Buckets(size_t(Size > 0 ? Size : 1), nullptr) {}

TKrStringHash::~TKrStringHash() {
    Clear();
}

// The new item goes to the head of its chain and duplicates are not looked for. Of two items with
// the same key the later one is found, so a string list that holds a line twice reports the higher
// index.
void TKrStringHash::Add(const QByteArray& Key, int Value) {
    const std::uint32_t bucket = HashOf(Key) % std::uint32_t(Buckets.size());
    Buckets[bucket] = new TKrHashItem{Buckets[bucket], Key, Value};
}

// Leaves every bucket empty but keeps their number, so the table can be refilled at once, as the
// lookups of TKrHashedStringList do.
void TKrStringHash::Clear() {
    for (TKrHashItem*& head : Buckets) {
        while (head) {
            TKrHashItem* next = head->Next;
            delete head;
            head = next;
        }
    }
}

// Returns the address of the pointer that leads to the item, be it the bucket head or the Next of
// the item before. It is never null itself; for an unknown key the pointer it refers to is null.
TKrHashItem** TKrStringHash::Find(const QByteArray& Key) {
    TKrHashItem** link = &Buckets[HashOf(Key) % std::uint32_t(Buckets.size())];
    while (*link && (*link)->Key != Key)
        link = &(*link)->Next;
    return link;
}

int TKrStringHash::ValueOf(const QByteArray& Key) {
    TKrHashItem* item = *Find(Key);
    // -1 stands for "not found", which works because the stored values are list indexes and never
    // negative.
    return item ? item->Value : -1;
}

// Rotates the hash left by 2 bits and mixes in the next byte. For "ab": 97, then 388 xor 98 = 486,
// which lands in bucket 230 of 256. The unsigned cast keeps a byte above 0x7F from setting the
// upper bits.
std::uint32_t TKrStringHash::HashOf(const QByteArray& Key) const {
    std::uint32_t h = 0;
    for (char c : Key)
        h = ((h << 2) | (h >> 30)) ^ static_cast<unsigned char>(c);
    return h;
}

// ---- TKrHashedStringList ----

TKrHashedStringList::TKrHashedStringList(bool CaseSensitive) : FCaseSensitive(CaseSensitive) {}
TKrHashedStringList::~TKrHashedStringList() = default;

// Must follow every change of FLines, or the lookups return outdated indexes. It only marks the
// tables; the next IndexOf or IndexOfName rebuilds its own, so alternating changes and lookups
// costs a rebuild each time.
void TKrHashedStringList::Changed() {
    ValueHashValid = false;
    NameHashValid = false;
}

// Applied both when a table is filled and when it is searched; the two must use the same form or
// nothing is found.
QByteArray TKrHashedStringList::keyOf(const QByteArray& S) const {
    return FCaseSensitive ? S : platform::caseFoldName(S);
}

// Empty for a line without a separator as well as for one that begins with it.
QByteArray TKrHashedStringList::Names(qsizetype Index) const {
    const QByteArray& s = FLines.at(Index);
    const qsizetype p = s.indexOf(NameValueSeparator);
    return p < 0 ? QByteArray() : s.left(p);
}

void TKrHashedStringList::Put(qsizetype Index, const QByteArray& S) {
    FLines[Index] = S;
    Changed();
}

qsizetype TKrHashedStringList::Add(const QByteArray& S) {
    return AddObject(S, nullptr);
}

// FLines and FObjects run in parallel: the object of line i is at index i, or null for a plain
// line. Whatever adds or removes a line has to do the same to both.
qsizetype TKrHashedStringList::AddObject(const QByteArray& S, std::unique_ptr<TKrHashedStringList> Object) {
    FLines.append(S);
    FObjects.push_back(std::move(Object));
    Changed();
    return FLines.size() - 1;
}

void TKrHashedStringList::Delete(qsizetype Index) {
    FLines.removeAt(Index);
    // Destroys the object of the line too, so pointers to it become invalid. The later lines move
    // down by one.
    FObjects.erase(FObjects.begin() + Index);
    Changed();
}

void TKrHashedStringList::Clear() {
    FLines.clear();
    FObjects.clear();
    Changed();
}

qsizetype TKrHashedStringList::IndexOf(const QByteArray& S) {
    if (!ValueHashValid) {
        if (!ValueHash)
            ValueHash = std::make_unique<TKrStringHash>(256);
        else
            ValueHash->Clear();
        for (qsizetype i = 0; i < FLines.size(); ++i)
            ValueHash->Add(keyOf(FLines.at(i)), int(i));
        ValueHashValid = true;
    }
    return ValueHash->ValueOf(keyOf(S));
}

qsizetype TKrHashedStringList::IndexOfName(const QByteArray& Name) {
    if (!NameHashValid) {
        if (!NameHash)
            NameHash = std::make_unique<TKrStringHash>(256);
        else
            NameHash->Clear();
        for (qsizetype i = 0; i < FLines.size(); ++i) {
            const qsizetype p = FLines.at(i).indexOf(NameValueSeparator);
            // A line without a separator has no name and stays out of this table; only IndexOf can
            // find it.
            if (p >= 0) NameHash->Add(keyOf(FLines.at(i).left(p)), int(i));
        }
        NameHashValid = true;
    }
    return NameHash->ValueOf(keyOf(Name));
}

// ---- TKrMemIniFile ----

TKrMemIniFile::TKrMemIniFile(const QString& FileName) : TKrCustomINIFile(FileName), Sections(false) {
    LoadValues();
}

TKrMemIniFile::~TKrMemIniFile() {
    Clear();
}

// Does not check whether the name exists; WriteString looks first. The list owns the section, and
// the returned pointer stays good while further sections are added, which SetStrings relies on.
TKrHashedStringList* TKrMemIniFile::AddSection(const QByteArray& Name) {
    const qsizetype i =
        Sections.AddObject(Name, std::make_unique<TKrHashedStringList>(Sections.CaseSensitive()));
    return Sections.Objects(i);
}

void TKrMemIniFile::Clear() {
    Sections.Clear();
}

QByteArray TKrMemIniFile::ReadString(const QByteArray& Section, const QByteArray& Ident,
                                     const QByteArray& Default) {
    const qsizetype i = Sections.IndexOf(Section);
    if (i < 0) return Default;
    TKrHashedStringList* list = Sections.Objects(i);
    const qsizetype j = list->IndexOfName(Ident);
    if (j < 0) return Default;
    const QByteArray& line = list->Strings(j);
    // Splits at the first separator only, so the line "path=a=b" gives "a=b".
    return platform::unquoteIniValue(line.mid(line.indexOf(TKrHashedStringList::NameValueSeparator) + 1));
}

void TKrMemIniFile::WriteString(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Value) {
    const qsizetype i = Sections.IndexOf(Section);
    TKrHashedStringList* list = i >= 0 ? Sections.Objects(i) : AddSection(Section);
    // ReadString takes off the quoting that is put on here, so the two must stay a pair.
    const QByteArray line = Ident + TKrHashedStringList::NameValueSeparator + platform::quoteIniValue(Value);
    const qsizetype j = list->IndexOfName(Ident);
    if (j >= 0)
        list->Put(j, line);
    else
        list->Add(line);
}

void TKrMemIniFile::ReadSection(const QByteArray& Section, QList<QByteArray>& Strings) {
    Strings.clear();
    const qsizetype i = Sections.IndexOf(Section);
    if (i < 0) return;
    TKrHashedStringList* list = Sections.Objects(i);
    for (qsizetype j = 0; j < list->Count(); ++j)
        Strings.append(list->Names(j));
}

void TKrMemIniFile::ReadSections(QList<QByteArray>& Strings) {
    Strings = Sections.Lines();
}

void TKrMemIniFile::ReadSectionValues(const QByteArray& Section, QList<QByteArray>& Strings) {
    Strings.clear();
    const qsizetype i = Sections.IndexOf(Section);
    // These are the stored lines, with any quoting that ReadString would remove.
    if (i >= 0) Strings = Sections.Objects(i)->Lines();
}

void TKrMemIniFile::EraseSection(const QByteArray& Section) {
    const qsizetype i = Sections.IndexOf(Section);
    if (i >= 0) Sections.Delete(i);
}

void TKrMemIniFile::DeleteKey(const QByteArray& Section, const QByteArray& Ident) {
    const qsizetype i = Sections.IndexOf(Section);
    if (i < 0) return;
    TKrHashedStringList* list = Sections.Objects(i);
    const qsizetype j = list->IndexOfName(Ident);
    if (j >= 0) list->Delete(j);
}

void TKrMemIniFile::GetStrings(QList<QByteArray>& Strings) {
    Strings.clear();
    for (qsizetype i = 0; i < Sections.Count(); ++i) {
        // Each section becomes its header, its lines and one empty line, which SetStrings skips
        // when the file is loaded again.
        Strings.append('[' + Sections.Strings(i) + ']');
        Strings.append(Sections.Objects(i)->Lines());
        Strings.append(QByteArray());
    }
}

void TKrMemIniFile::SetStrings(const QList<QByteArray>& Strings) {
    Clear();
    TKrHashedStringList* current = nullptr;
    for (const QByteArray& raw : Strings) {
        const QByteArray s = trimControls(raw);
        // Comment lines are not stored, and neither are lines ahead of the first section header. A
        // later UpdateFile therefore writes the file without them.
        if (s.isEmpty() || s.startsWith(';')) continue;
        if (s.startsWith('[') && s.endsWith(']') && s.size() >= 2) {
            current = AddSection(trimControls(s.mid(1, s.size() - 2)));
            continue;
        }
        if (!current) continue;
        const qsizetype eq = s.indexOf('=');
        if (eq >= 0)
            current->Add(trimControls(s.left(eq)) + '=' + trimControls(s.mid(eq + 1)));
        else
            current->Add(s);
    }
}

void TKrMemIniFile::LoadValues() {
    if (FFileName.isEmpty()) {
        Clear();
        return;
    }
    QByteArray content;
    switch (platform::readWholeFile(FFileName, content)) {
    case platform::ReadResult::Missing:
        // A file that does not exist yet counts as empty; UpdateFile can create it later.
        Clear();
        return;
    case platform::ReadResult::Failed: {
        // Kept because getAttributes may change the thread's last error, and the exception is to
        // carry the code of the failed read.
        const std::uint32_t code = platform::lastError();
        const std::uint32_t attributes = platform::getAttributes(FFileName);
        if (attributes != platform::INVALID_FILE_ATTRIBUTES &&
            (attributes & platform::FILE_ATTRIBUTE_DIRECTORY)) {
            Clear(); // a folder is no file
            return;
        }
        platform::setLastError(code);
        raiseIniError(unableToRead(FFileName));
    }
    case platform::ReadResult::Ok:
        break;
    }
    // Lines end with CR LF, LF or a lone CR; NUL bytes are ordinary bytes.
    QList<QByteArray> lines;
    qsizetype pos = 0;
    // Each pass takes one line and its line end. "a", CR, LF, LF, "b" gives "a", an empty line and
    // "b"; a line end at the very end adds no further line.
    while (pos < content.size()) {
        qsizetype end = pos;
        while (end < content.size() && content.at(end) != '\r' && content.at(end) != '\n')
            ++end;
        lines.append(content.mid(pos, end - pos));
        if (end < content.size() && content.at(end) == '\r') {
            ++end;
            if (end < content.size() && content.at(end) == '\n') ++end;
        } else if (end < content.size()) {
            ++end;
        }
        pos = end;
    }
    SetStrings(lines);
}

void TKrMemIniFile::UpdateFile() {
    QList<QByteArray> lines;
    GetStrings(lines);
    qsizetype total = 0;
    // Two more bytes per line for the CR LF, so the reserved size is exact.
    for (const QByteArray& l : lines)
        total += l.size() + 2;
    QByteArray content;
    content.reserve(total);
    for (const QByteArray& l : lines) {
        content += l;
        content += "\r\n";
    }
    // Replaces the whole file with the lists in memory, so whatever others wrote to it since
    // LoadValues is overwritten.
    if (!platform::writeFileDurably(FFileName, content)) raiseIniError(unableToWrite(FFileName));
}
