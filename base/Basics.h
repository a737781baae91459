#pragma once
// The smallest helpers of the system: minimum and maximum, three-way
// compares, the conditional-value family, searches that leave their result
// in a per-thread last position, trimming and fixed-width number texts.
#include "base/BaseTypes.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace Basics {

// Result of the calling thread's last search routine of this unit (0 = not
// found). Callers read it right after the search.
extern thread_local int LastPos;

// "FALSE" and "TRUE", indexed by a Boolean.
inline constexpr const char* BoolText[2] = {"FALSE", "TRUE"};

// Default open mode of the legacy file routines: read and write with full
// sharing. A constant, not a process-wide setting: run threads share the
// process, so routines that open files pass the mode they want.
inline constexpr int DefaultFileMode = 0x42;

int Max(int A, int B);
int Min(int A, int B);
std::int64_t MinInt64(std::int64_t A, std::int64_t B);
double MaxDouble(double A, double B);
std::int8_t CompareInt(int A, int B);
std::int8_t CompareInt64(std::int64_t A, std::int64_t B);

// Conditional value: A when Condition, else B.
inline std::int32_t IIF(bool Condition, std::int32_t A, std::int32_t B) {
    return Condition ? A : B;
}
inline double IIFDouble(bool Condition, double A, double B) {
    return Condition ? A : B;
}
inline std::int64_t IIFInt64(bool Condition, std::int64_t A, std::int64_t B) {
    return Condition ? A : B;
}
inline std::uint8_t IIFByte(bool Condition, std::uint8_t A, std::uint8_t B) {
    return Condition ? A : B;
}
inline QByteArray IIFStr(bool Condition, const QByteArray& A, const QByteArray& B) {
    return Condition ? A : B;
}
inline QString IIFWide(bool Condition, const QString& A, const QString& B) {
    return Condition ? A : B;
}
inline void* IIFPtr(bool Condition, void* A, void* B) {
    return Condition ? A : B;
}
template <typename T> inline T* IIFRecPtr(bool Condition, T* A, T* B) {
    return Condition ? A : B;
}
inline FileTime64 IIFFileTime(bool Condition, FileTime64 A, FileTime64 B) {
    return Condition ? A : B;
}

// Searches: 1-based position of the first occurrence (0 = not found; an
// empty Sub gives 1); the result is also left in LastPos.
int PosA(const QByteArray& Sub, const QByteArray& S);
int PosW(const QString& Sub, const QString& S);
int PosWide(const QString& Sub, const QString& S);
int PosShort(const QByteArray& Sub, const QByteArray& S);
int PosCh(char C, const QByteArray& S);
// Last occurrence; an empty Sub gives 1.
int RPosW(const QString& Sub, const QString& S);

// Remove every blank, NUL, CR, LF and TAB from the front and only blanks and
// NULs from the end (a trailing CR, LF or TAB stays).
QByteArray TrimShort(const QByteArray& S);
QByteArray TrimA(const QByteArray& S);
QString TrimW(const QString& S);
QString TrimWide(const QString& S);

// The decimal number right-aligned in Width characters with leading blanks;
// longer numbers are not cut. The padding stops at the text's capacity (20
// and 30 characters).
QByteArray WordToShortStr(std::uint16_t Value, int Width);
QByteArray IntToShortStr(int Value, int Width);

} // namespace Basics
