/*
 * Plain value helpers plus one piece of per-thread state. The searches turn Qt's 0-based index,
 * where -1 means missing, into a 1-based position by adding 1, and store it in LastPos, so a later
 * search on the same thread overwrites it. Some variants only delegate, which keeps their result
 * and LastPos in step with the function they call.
 */
#include "base/Basics.h"

#include <algorithm>

namespace Basics {

thread_local int LastPos = 0;

int Max(int A, int B) {
    return A > B ? A : B;
}
int Min(int A, int B) {
    return A < B ? A : B;
}
std::int64_t MinInt64(std::int64_t A, std::int64_t B) {
    return A < B ? A : B;
}
double MaxDouble(double A, double B) {
    return A > B ? A : B;
}

std::int8_t CompareInt(int A, int B) {
    return A < B ? -1 : (A > B ? 1 : 0);
}
std::int8_t CompareInt64(std::int64_t A, std::int64_t B) {
    return A < B ? -1 : (A > B ? 1 : 0);
}

int PosA(const QByteArray& Sub, const QByteArray& S) {
    LastPos = Sub.isEmpty() ? 1 : int(S.indexOf(Sub)) + 1;
    return LastPos;
}

int PosW(const QString& Sub, const QString& S) {
    LastPos = Sub.isEmpty() ? 1 : int(S.indexOf(Sub)) + 1;
    return LastPos;
}

int PosWide(const QString& Sub, const QString& S) {
    return PosW(Sub, S);
}

int PosShort(const QByteArray& Sub, const QByteArray& S) {
    return PosA(Sub, S);
}

int PosCh(char C, const QByteArray& S) {
    LastPos = int(S.indexOf(C)) + 1;
    return LastPos;
}

int RPosW(const QString& Sub, const QString& S) {
    if (Sub.isEmpty()) {
        LastPos = 1;
        return LastPos;
    }
    LastPos = 0;
    // Starts at the last place Sub fits: "ab" in "abcab" starts at i = 3 and gives 4. A Sub longer
    // than S starts below zero, so the 0 set above stands.
    for (qsizetype i = S.size() - Sub.size(); i >= 0; --i) {
        if (QStringView(S).mid(i, Sub.size()) == Sub) {
            LastPos = int(i) + 1;
            break;
        }
    }
    return LastPos;
}

namespace {

// Without the cast, bytes above 0x7F could turn into huge values where char is signed.
unsigned unitOf(char c) {
    return static_cast<unsigned char>(c);
}
unsigned unitOf(QChar c) {
    return c.unicode();
}

template <typename Str> Str trimFrontAndBack(const Str& s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e) {
        const unsigned c = unitOf(s.at(b));
        if (c == ' ' || c == 0 || c == '\r' || c == '\n' || c == '\t')
            ++b;
        else
            break;
    }
    // Stopping at b makes an all-blank text empty. " ab\n " becomes "ab\n": the line feed ends the
    // backward scan.
    while (e > b) {
        const unsigned c = unitOf(s.at(e - 1));
        if (c == ' ' || c == 0)
            --e;
        else
            break;
    }
    return s.mid(b, e - b);
}

QByteArray rightAligned(const QByteArray& digits, int width, int capacity) {
    // With width 5, 42 gets three blanks; a zero or negative width returns the digits unchanged.
    const int w = std::min(width, capacity);
    if (digits.size() >= w) return digits;
    return QByteArray(w - digits.size(), ' ') + digits;
}

} // namespace

QByteArray TrimShort(const QByteArray& S) {
    return trimFrontAndBack<QByteArray>(S);
}
QByteArray TrimA(const QByteArray& S) {
    return trimFrontAndBack<QByteArray>(S);
}
QString TrimW(const QString& S) {
    return trimFrontAndBack<QString>(S);
}
QString TrimWide(const QString& S) {
    return TrimW(S);
}

QByteArray WordToShortStr(std::uint16_t Value, int Width) {
    return rightAligned(QByteArray::number(Value), Width, 20);
}

QByteArray IntToShortStr(int Value, int Width) {
    return rightAligned(QByteArray::number(Value), Width, 30);
}

} // namespace Basics
