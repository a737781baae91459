#pragma once
// Wide and 8-bit string services: packed wide text (the form in which every
// 8-bit store of the system holds wide names), path parts, comparisons,
// token cutting, the replace routines and number texts.
#include "base/BaseTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>

namespace SysUtilsW {

// ---- Per-thread results that callers read right after a call ----

// Position found by the calling thread's last PosA or PosW (0 = absent).
extern thread_local int LastPos;
// Token cut by the thread's last CutToken (or CutWord) and the separator
// character that ended it ('\0' when the token ran to the end).
QByteArray LastToken();
char LastSeparator();
// The same for CutTokenW.
QString LastTokenW();
QChar LastSeparatorW();
// Whether the thread's last WideToFixedBuffer had to cut its text.
bool TextWasCut();

// ---- Path parts (wide) ----
// The delimiter is "/" (drive letters do not exist here). Remote URLs
// ("ftp://", "sftp://", "http://", "https://", "s3://" in any case) are
// handed to the URL routines of Krutils by the three URL-aware routines.

QString ExtractFilePathW(const QString& FileName);  // URL aware; up to and including the last delimiter
QString ExtractFileNameW(const QString& FileName);  // URL aware; after the last delimiter
QString ExtractFileExtW(const QString& FileName);   // URL aware; from the last "." after the last delimiter
QString ExtractFileDirW(const QString& FileName);   // the path without its trailing delimiter, except a root
QString ExtractFileDriveW(const QString& FileName); // "//server/share" of a network path, else empty
QString ChangeFileExtW(const QString& FileName, const QString& Extension);
// 1-based position of the last character of Text that is one of Delimiters; 0 when none.
int LastDelimiterW(const QString& Delimiters, const QString& Text);
// First occurrence of Ch in a zero-terminated wide text, or nullptr.
const char16_t* WideStrScan(const char16_t* Str, char16_t Ch);

// ---- Comparisons (-1, 0 or 1) ----

// While one lives on a thread, that thread's comparisons keep the collation
// of the default locale as it was when they were first asked: a scan that
// compares millions of names asks for the locale once.
class TCollationPin {
public:
    TCollationPin();
    ~TCollationPin();
    TCollationPin(const TCollationPin&) = delete;
    TCollationPin& operator=(const TCollationPin&) = delete;
};

// Collation of the default locale; the second ignores case.
int WideCompareStr(const QString& S1, const QString& S2);
int WideCompareText(const QString& S1, const QString& S2);
bool WideSameText(const QString& S1, const QString& S2);
// Code unit by code unit over the shorter length, then the shorter first.
int WideCompareOrdinal(const QString& S1, const QString& S2);
// Total orders: texts the locale calls equal are still told apart.
int WideCompareStrStrict(const QString& S1, const QString& S2);
int WideCompareTextStrict(const QString& S1, const QString& S2);
int CompareStrStrictP(const char16_t* P1, const char16_t* P2);
int CompareTextStrictP(const char16_t* P1, const char16_t* P2);
bool SameWideBuffer(const char16_t* P1, const char16_t* P2);
bool SameWideBufferText(const char16_t* P1, const char16_t* P2);
// Text begins with Prefix, case-sensitive; an empty prefix always matches.
bool WideStartsWith(const QString& Text, const QString& Prefix);

// ---- Packed wide text (a stored format: byte-exact) ----
// One byte per character (ISO 8859-1) when every code unit is at most
// U+00FF; otherwise the raw form: 0x00 0x00, then UTF-16LE.

QByteArray PackWide(const QString& S);
QByteArray PackWideStr(const QString& S);
QByteArray PackWideRaw(const QString& S); // always the raw form; empty stays empty
QByteArray PackAnsi(const QByteArray& S); // unchanged
QString UnpackWide(const QByteArray& Packed);
// Raw form: code units above U+00FF become "?", the others their low byte.
QByteArray UnpackToAnsi(const QByteArray& Packed);
bool IsRawPacked(const QByteArray& Packed);
bool HasHighChars(const QByteArray& Packed);
bool HasNonLatin1(const QString& S);
QByteArray WideToLatin1(const QString& S); // above U+00FF: "?"
QString Latin1ToWide(const QByteArray& S);

// Fills Count characters of Buffer with Fill, then copies at most Count
// characters of Text; TextWasCut() tells whether Text was longer.
void WideToFixedBuffer(const QString& Text, char16_t* Buffer, int Count, char16_t Fill);
QString WideFromBuffer(const char16_t* Buffer);
int WideStrLenP(const char16_t* Str);
int WideStrCount(const char16_t* Str);

// ---- 8-bit and wide string routines ----

int PosA(const QByteArray& Sub, const QByteArray& S);
int PosW(const QString& Sub, const QString& S);
// a-z, ä, ö, ü upper-cased (8-bit text is UTF-8; other bytes stay as they are).
QByteArray UpperCaseUmlauts(const QByteArray& S);
QByteArray SpacesToZeros(const QByteArray& S);
QByteArray RemoveSpaces(const QByteArray& S);
QByteArray Spaces(std::uint16_t Count);
QByteArray StringOfCharA(char Ch, int Count);
// Padded with blanks or cut (at a character boundary) to exactly Width bytes.
QByteArray PadOrCut(const QByteArray& Text, std::uint8_t Width);

QByteArray IntToStrWidth(std::int32_t Value, int Width);
QByteArray WordToStrWidth(std::uint16_t Value, int Width);
QByteArray Int64ToStrWidth(std::int64_t Value, int Width);
// Value with Decimals decimals and "." as decimal point, right-aligned in Width.
QByteArray RealToStrWidth(double Value, int Width, int Decimals);
// The same with the first "." replaced by the locale's decimal separator.
QByteArray RealToStrLocal(double Value, int Width, int Decimals);
QByteArray FloatToStrLocal(double Value, int Width, int Decimals);
// A count with the locale's thousands separators; callers pass N / 1000
// with 3 decimals.
QByteArray RealToStrGrouped(int Width, int Decimals, double Value);

char FirstCharOrSpace(const QByteArray& S);
QByteArray BoolToJN(bool Value);
bool JNToBool(const QByteArray& S);
QByteArray CRLFToComma(const QByteArray& S);
QByteArray CommaToCRLF(const QByteArray& S);
// True when any string of List occurs in Text ignoring case (an empty
// string always matches, an empty list never).
bool ContainsAnyText(const QString& Text, const QStringList& List);
// Current time in the locale's long time format, ".", the milliseconds.
QString TimeWithMsText();
QByteArray DateToYYYYMMDD(TDateTime DateTime);
QByteArray TimeToHHMMSS(TDateTime DateTime);
// Value of the first command-line parameter Name=value (name ignoring case,
// value at most 255 bytes), else the environment variable Name.
QByteArray GetParamOrEnv(const QByteArray& Name);

// ---- Token cutting ----
// Text is trimmed; the earliest separator that first occurs after position 1
// ends the token; Text keeps the rest (with the separator only when it is
// the fourth one, S4) and is trimmed again.
void CutToken(QByteArray& Text, char S1, char S2, char S3, char S4, char S5, char S6, QByteArray& Token);
QString CutTokenW(QString& Text, QChar S1, QChar S2, QChar S3, QChar S4, QChar S5, QChar S6);
// Separators blank ; , ( [ { - a "(" stays at the start of the rest.
QByteArray CutWord(QByteArray& Text);

// ---- Replacing ----

// Case-sensitive; each pass replaces the first occurrence from the start;
// one pass only when Replacement contains Pattern.
bool ReplaceAllA(QByteArray& Text, const QByteArray& Pattern, const QByteArray& Replacement);
// Case-insensitive. An occurrence that begins with A-Z gets the replacement
// with its first letter upper-cased, one with a-z lower-cased, any other as
// it stands. One replacement only with Once or when the replacement holds
// the pattern. With TestFollowing, an occurrence followed by anything but a
// blank, '"' or one of !$%&'()+,-/;=[\]{} ends the whole replacement.
bool ReplaceKeepCaseA(QByteArray& Text, const QByteArray& Pattern, const QByteArray& Replacement, bool Once,
                      bool TestFollowing);
bool ReplaceKeepCaseW(QString& Text, const QString& Pattern, const QString& Replacement, bool Once,
                      bool TestFollowing);
QByteArray StringReplaceKeepCase(const QByteArray& Text, const QByteArray& Pattern,
                                 const QByteArray& Replacement);
QString WideStringReplaceKeepCase(const QString& Text, const QString& Pattern, const QString& Replacement);
// Replaces every occurrence unless the text right after it begins with one
// of the non-empty exception texts.
bool ReplaceUnlessFollowedBy(QByteArray& Text, const QByteArray& Pattern, const QByteArray& Replacement,
                             const QByteArray& Except1, const QByteArray& Except2 = QByteArray(),
                             const QByteArray& Except3 = QByteArray());
bool ReplaceUnlessFollowedByW(QString& Text, const QString& Pattern, const QString& Replacement,
                              const QString& Except1, const QString& Except2 = QString(),
                              const QString& Except3 = QString());

// ---- Wide file calls and the wide folder search ----
// Names are native paths ("/" separated) in the lossless wide form of
// platform/FileNames.h. The calls never raise: they return Windows error
// codes, -1 or false and leave the cause in the thread's last error
// (platform::lastError()).

// Windows error code of the last failed RenameFileW or DirectoryExistsW of
// any thread; read right after one's own failed call.
extern std::atomic<std::uint32_t> LastFileErrorW;

// The platform's find data of the current entry.
struct Win32FindDataW {
    std::uint32_t dwFileAttributes = 0;
    FileTime64 ftCreationTime = 0;
    FileTime64 ftLastAccessTime = 0;
    FileTime64 ftLastWriteTime = 0;
    std::uint32_t nFileSizeHigh = 0;
    std::uint32_t nFileSizeLow = 0;
    QString cFileName;
};

// Open folder search; an empty pointer is the invalid handle value.
struct FindState;
using FindHandleW = std::shared_ptr<FindState>;

struct TSearchRecW {
    std::int32_t Time = 0; // last write, local DOS date-time (-1 outside 1980..2107)
    std::int64_t Size = 0;
    std::int32_t Attr = 0;
    QString Name;
    std::int32_t ExcludeAttr = 0;
    FindHandleW FindHandle;
    Win32FindDataW FindData;
};

// Paths have no long-path form here: the name comes back unchanged.
QString AddLongPathPrefix(const QString& Name);

// Path is a folder and a last element that may hold "*" and "?" (matched
// ignoring case). Attr selects hidden (0x02), system (0x04), volume (0x08)
// and folder (0x10) entries besides plain files; 0x3F lists everything,
// "." and ".." included. Symbolic links are reported with 0x400 and never
// followed; FIFOs, sockets and devices are never listed. 0 or the error
// code: 2 no match, 3 folder missing, 18 no (more) matching entry. Without
// WithDosTime the records' Time stays 0 (it costs a local-time conversion
// per entry, which a scan of many folders does not need).
int FindFirstW(const QString& Path, std::int32_t Attr, TSearchRecW& F, bool WithDosTime = true);
int FindNextW(TSearchRecW& F);
void FindCloseW(TSearchRecW& F);
// Skips excluded entries and fills the record from the find data.
int FindMatchingFileW(TSearchRecW& F);

// Local DOS date-time of a file's last write; -1 when missing, a folder, or
// outside the DOS range.
std::int32_t FileAgeW(const QString& FileName);
// The name exists and is not a folder.
bool FileExistsW(const QString& FileName);
// Attribute word, -1 when missing.
std::int32_t FileGetAttrW(const QString& FileName);
// Applies Attr & 0x31A7; 0 or the error code.
int FileSetAttrW(const QString& FileName, std::int32_t Attr);
// A folder (or a link to one); when false, LastFileErrorW holds the reason.
bool DirectoryExistsW(const QString& Directory);
bool DeleteFileW(const QString& FileName);
// Removes an empty folder; the thread's last error is 0 on success.
bool RemoveDirW(const QString& Dir);
// Moves without replacing (a file also across file systems); on failure
// LastFileErrorW holds the reason.
bool RenameFileW(const QString& OldName, const QString& NewName);
// Run threads share the process, so the current folder never changes:
// true when Dir is a folder that could be entered.
bool SetCurrentDirW(const QString& Dir);
QString GetCurrentDirW();
// lseek of a descriptor: the new position, or -1.
std::int64_t FileSeek64(int Handle, std::int64_t Offset, int Origin);

} // namespace SysUtilsW
