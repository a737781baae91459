#pragma once
// Numbers to and from hexadecimal texts (exception addresses in messages and
// logs are written with it).
#include <QByteArray>
#include <cstdint>

namespace Hex {

// Result of the calling thread's last search of this unit (0 = not found).
extern thread_local int LastPos;

// As Basics::PosShort, leaving the result in Hex::LastPos.
int PosShort(const QByteArray& Sub, const QByteArray& S);

// Parsing is lenient: lower case is accepted and a character that is not a
// hexadecimal digit counts 0.
std::uint8_t HexToByte(const QByteArray& S);
std::uint16_t HexToWord(const QByteArray& S);
// Characters 1-4 give the high word, 5-8 the low word, so a text of four
// characters or fewer lands in the high word.
std::uint32_t HexToLongword(const QByteArray& S);

// Upper-case digits, most significant first.
QByteArray ByteToHex(std::uint8_t Value);
QByteArray WordToHex(std::uint16_t Value);
QByteArray LongwordToHex(std::uint32_t Value);
QByteArray LongintToHex(std::int32_t Value); // negative: 32-bit two's complement
// 8 digits; addresses that do not fit in 32 bits get 16 digits.
QByteArray PointerToHex(const void* Value);

} // namespace Hex
