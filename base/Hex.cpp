/*
 * Converts between numbers and hexadecimal text. Parsing works in layers: a longword is read as
 * two words, a word as two bytes and a byte as two digits, and the word and byte layers pad short
 * text on the left with zeros. Formatting goes through one routine that fills a fixed number of
 * digits.
 */
#include "base/Hex.h"

#include <cstdint>

namespace Hex {

thread_local int LastPos = 0;

// An empty Sub counts as found at 1. For a miss, indexOf gives -1 and the + 1 turns it into 0.
int PosShort(const QByteArray& Sub, const QByteArray& S) {
    LastPos = Sub.isEmpty() ? 1 : int(S.indexOf(Sub)) + 1;
    return LastPos;
}

namespace {

// Only the sixteen hexadecimal digits have a value; anything else counts 0
// (an older table ran on to "J", which made "G" to "J" read as 16 to 19).
unsigned digitValue(char c) {
    if (c >= '0' && c <= '9') return unsigned(c - '0');
    if (c >= 'A' && c <= 'F') return unsigned(c - 'A' + 10);
    return 0;
}

// G to Z pass as well, so HexToWord strips "$1F" to "1F" (31) but keeps "1G", whose G holds its
// place as a zero digit (16).
bool isDigitOrLetter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

QByteArray padLeft(const QByteArray& s, int width) {
    if (s.size() >= width) return s;
    return QByteArray(width - s.size(), '0') + s;
}

QByteArray digits(std::uint64_t value, int count) {
    static const char table[] = "0123456789ABCDEF";
    QByteArray out(count, '0');
    for (int i = count - 1; i >= 0; --i) {
        out[i] = table[value & 0xF];
        value >>= 4;
    }
    return out;
}

} // namespace

std::uint8_t HexToByte(const QByteArray& S) {
    // A lone digit is the low one: "A" becomes "0A" and gives 10.
    QByteArray s = S.left(2);
    s.replace(' ', QByteArray());
    s = padLeft(s, 2).toUpper();
    return std::uint8_t(16 * digitValue(s[0]) + digitValue(s[1]));
}

std::uint16_t HexToWord(const QByteArray& S) {
    QByteArray s = S.left(4).toUpper().trimmed();
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && !isDigitOrLetter(s[b]))
        ++b;
    while (e > b && !isDigitOrLetter(s[e - 1]))
        --e;
    s = padLeft(s.mid(b, e - b), 4);
    return std::uint16_t((unsigned(HexToByte(s.mid(0, 2))) << 8) | HexToByte(s.mid(2, 2)));
}

std::uint32_t HexToLongword(const QByteArray& S) {
    const QByteArray s = S.left(8);
    const std::uint32_t high = HexToWord(s.mid(0, 4));
    // The fifth character starts a word of its own: "12345" gives 0x12340005.
    const std::uint32_t low = s.size() > 4 ? HexToWord(s.mid(4, 4)) : 0;
    return (high << 16) | low;
}

QByteArray ByteToHex(std::uint8_t Value) {
    return digits(Value, 2);
}
QByteArray WordToHex(std::uint16_t Value) {
    return digits(Value, 4);
}
QByteArray LongwordToHex(std::uint32_t Value) {
    return digits(Value, 8);
}
QByteArray LongintToHex(std::int32_t Value) {
    return digits(std::uint32_t(Value), 8);
}

QByteArray PointerToHex(const void* Value) {
    const auto v = std::uint64_t(reinterpret_cast<std::uintptr_t>(Value));
    return digits(v, v > 0xFFFFFFFFu ? 16 : 8);
}

} // namespace Hex
