#pragma once
// INI files of the system: an abstract INI file with typed reads and writes,
// one over the profile-API emulation (TKrIniFile, every call goes to the
// file), one that holds the whole file in memory as hashed string lists
// (TKrMemIniFile, for reading whole sections, listing profiles and the
// settings export), and the hash table and hashed string list under it.
//
// Sections, keys and values are 8-bit text (byte strings, never re-encoded);
// file names are wide text. None of the classes locks: one object is used by
// one thread at a time.
#include "base/BaseTypes.h"
#include "base/Exceptions.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Raised when an INI file cannot be written (or read); the settings store
// retries on it when the error can pass. The thread's last error tells why.
class EKrIniFileException : public Exception {
public:
    using Exception::Exception;
};

class TKrCustomINIFile {
public:
    explicit TKrCustomINIFile(const QString& FileName);
    virtual ~TKrCustomINIFile();
    TKrCustomINIFile(const TKrCustomINIFile&) = delete;
    TKrCustomINIFile& operator=(const TKrCustomINIFile&) = delete;

    const QString& FileName() const { return FFileName; }

    virtual QByteArray ReadString(const QByteArray& Section, const QByteArray& Ident,
                                  const QByteArray& Default) = 0;
    virtual void WriteString(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Value) = 0;
    // "0x"/"0X" and at least one more character: hexadecimal; else decimal;
    // text that does not convert gives Default (never raises).
    virtual int ReadInteger(const QByteArray& Section, const QByteArray& Ident, int Default);
    virtual void WriteInteger(const QByteArray& Section, const QByteArray& Ident, int Value);
    virtual bool ReadBool(const QByteArray& Section, const QByteArray& Ident, bool Default);
    virtual void WriteBool(const QByteArray& Section, const QByteArray& Ident, bool Value);
    // Hex text into Stream from its position; returns the number of bytes.
    virtual int ReadBinaryStream(const QByteArray& Section, const QByteArray& Ident, QIODevice& Stream);
    // Empty text or text that does not convert gives Default.
    virtual TDateTime ReadDate(const QByteArray& Section, const QByteArray& Ident, TDateTime Default);
    virtual TDateTime ReadDateTime(const QByteArray& Section, const QByteArray& Ident, TDateTime Default);
    virtual double ReadFloat(const QByteArray& Section, const QByteArray& Ident, double Default);
    virtual TDateTime ReadTime(const QByteArray& Section, const QByteArray& Ident, TDateTime Default);
    // Bytes from the stream's position to its end as upper-case hex text.
    virtual void WriteBinaryStream(const QByteArray& Section, const QByteArray& Ident, QIODevice& Stream);
    virtual void WriteDate(const QByteArray& Section, const QByteArray& Ident, TDateTime Value);
    virtual void WriteDateTime(const QByteArray& Section, const QByteArray& Ident, TDateTime Value);
    virtual void WriteFloat(const QByteArray& Section, const QByteArray& Ident, double Value);
    virtual void WriteTime(const QByteArray& Section, const QByteArray& Ident, TDateTime Value);
    virtual void ReadSection(const QByteArray& Section, QList<QByteArray>& Strings) = 0;
    virtual void ReadSections(QList<QByteArray>& Strings) = 0;
    // Only sections whose name starts with Prefix (ASCII case ignored).
    virtual void ReadSections(const QByteArray& Prefix, QList<QByteArray>& Strings);
    virtual void ReadSectionValues(const QByteArray& Section, QList<QByteArray>& Strings) = 0;
    virtual void EraseSection(const QByteArray& Section) = 0;
    virtual void DeleteKey(const QByteArray& Section, const QByteArray& Ident) = 0;
    virtual void UpdateFile() = 0;
    virtual bool ValueExists(const QByteArray& Section, const QByteArray& Ident);
    // Applies Changes, made through the INI object handed to it, as one
    // update: TKrIniFile writes them to the file in one replacement under
    // the file's lock, all or none (Changes may then run twice, on the file
    // as it is under the lock); the in-memory class applies them to itself
    // for UpdateFile to write. Raises as the single operations do.
    virtual void Batch(const std::function<void(TKrCustomINIFile& Ini)>& Changes);

protected:
    QString FFileName;
};

// Every operation goes to the file through the profile-API emulation
// (platform/IniProfile.h, which states the file rules).
class TKrIniFile : public TKrCustomINIFile {
public:
    using TKrCustomINIFile::ReadSections;
    using TKrCustomINIFile::TKrCustomINIFile;
    ~TKrIniFile() override;

    // Listing buffer sizes in bytes, shared by all objects; each grows
    // tenfold when a listing does not fit and stays grown.
    static std::atomic<qsizetype> SectionListBufferSize;
    static std::atomic<qsizetype> KeyListBufferSize;

    // At most 2047 bytes of a value. Raises EKrIniFileException when the file
    // exists but cannot be read.
    QByteArray ReadString(const QByteArray& Section, const QByteArray& Ident,
                          const QByteArray& Default) override;
    void WriteString(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Value) override;
    void ReadSection(const QByteArray& Section, QList<QByteArray>& Strings) override;
    void ReadSections(QList<QByteArray>& Strings) override;
    void ReadSectionValues(const QByteArray& Section, QList<QByteArray>& Strings) override;
    void EraseSection(const QByteArray& Section) override;
    void DeleteKey(const QByteArray& Section, const QByteArray& Ident) override;
    void UpdateFile() override;
    void Batch(const std::function<void(TKrCustomINIFile& Ini)>& Changes) override;

private:
    void readList(const QByteArray* Section, std::atomic<qsizetype>& BufferSize, QList<QByteArray>& Strings);
};

struct TKrHashItem {
    TKrHashItem* Next;
    QByteArray Key;
    int Value;
};

// Chained hash table of byte-string keys; keys compare exactly.
class TKrStringHash {
public:
    explicit TKrStringHash(int Size = 256);
    virtual ~TKrStringHash();
    TKrStringHash(const TKrStringHash&) = delete;
    TKrStringHash& operator=(const TKrStringHash&) = delete;

    // The new item goes to the head of its chain: of equal keys the one added
    // last is found.
    void Add(const QByteArray& Key, int Value);
    void Clear();
    // The link holding Key, or the empty link at the end of its chain.
    TKrHashItem** Find(const QByteArray& Key);
    int ValueOf(const QByteArray& Key); // -1 when missing
    virtual std::uint32_t HashOf(const QByteArray& Key) const;

private:
    std::vector<TKrHashItem*> Buckets;
};

// String list of "name=value" lines (or section names) with hashed lookups.
// A line may own a child list (the sections of TKrMemIniFile).
class TKrHashedStringList {
public:
    explicit TKrHashedStringList(bool CaseSensitive = false);
    virtual ~TKrHashedStringList();
    TKrHashedStringList(const TKrHashedStringList&) = delete;
    TKrHashedStringList& operator=(const TKrHashedStringList&) = delete;

    static constexpr char NameValueSeparator = '=';

    bool CaseSensitive() const { return FCaseSensitive; }
    qsizetype Count() const { return FLines.size(); }
    const QByteArray& Strings(qsizetype Index) const { return FLines.at(Index); }
    void Put(qsizetype Index, const QByteArray& S);
    TKrHashedStringList* Objects(qsizetype Index) const { return FObjects.at(Index).get(); }
    QByteArray Names(qsizetype Index) const;
    qsizetype Add(const QByteArray& S);
    qsizetype AddObject(const QByteArray& S, std::unique_ptr<TKrHashedStringList> Object);
    void Delete(qsizetype Index); // frees the line's object
    void Clear();
    const QList<QByteArray>& Lines() const { return FLines; }

    // Index of the line (or of the name before the first "="), the highest
    // one when several match; -1 when none.
    virtual qsizetype IndexOf(const QByteArray& S);
    virtual qsizetype IndexOfName(const QByteArray& Name);

protected:
    virtual void Changed();

private:
    QByteArray keyOf(const QByteArray& S) const;

    bool FCaseSensitive;
    QList<QByteArray> FLines;
    std::vector<std::unique_ptr<TKrHashedStringList>> FObjects;
    std::unique_ptr<TKrStringHash> ValueHash, NameHash;
    bool ValueHashValid = false, NameHashValid = false;
};

// The whole file in memory; changes reach the disk only through UpdateFile,
// which replaces the file atomically. Values are kept in their stored form:
// WriteString quotes a value as the profile functions do and ReadString
// removes one pair of enclosing quotes, so that both INI classes read every
// value back as written and read each other's files alike.
class TKrMemIniFile : public TKrCustomINIFile {
public:
    // Loads the file; raises EKrIniFileException when it exists but cannot
    // be read.
    explicit TKrMemIniFile(const QString& FileName);
    ~TKrMemIniFile() override;
    using TKrCustomINIFile::ReadSections;

    QByteArray ReadString(const QByteArray& Section, const QByteArray& Ident,
                          const QByteArray& Default) override;
    void WriteString(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Value) override;
    void ReadSection(const QByteArray& Section, QList<QByteArray>& Strings) override;
    void ReadSections(QList<QByteArray>& Strings) override;
    void ReadSectionValues(const QByteArray& Section, QList<QByteArray>& Strings) override;
    void EraseSection(const QByteArray& Section) override;
    void DeleteKey(const QByteArray& Section, const QByteArray& Ident) override;
    // Raises EKrIniFileException when the file cannot be replaced; the old
    // file then stays as it was.
    void UpdateFile() override;

    void LoadValues();
    void Clear();
    void GetStrings(QList<QByteArray>& Strings);
    void SetStrings(const QList<QByteArray>& Strings);
    TKrHashedStringList* AddSection(const QByteArray& Name);
    bool GetCaseSensitive() const { return Sections.CaseSensitive(); }

private:
    TKrHashedStringList Sections;
};
