#pragma once
// MD5 digests of the 200,000-byte blocks of a file: the verified copy fills
// them, the partial-update checksums and the S3 upload check read them.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace KrMD5Utils {

// Digests of consecutive blocks, 16 bytes each: block k (from 0) at bytes
// 16k to 16k+15.
using TMD5 = QByteArray;

inline constexpr std::int64_t DigestBlockSize = 200000;
inline constexpr int DigestLength = 16;

// MD5 of one memory block into Digest (16 bytes).
void MD5OfBlock(const void* Data, std::size_t Length, std::uint8_t* Digest);
QByteArray MD5OfBlock(const void* Data, std::size_t Length);

// HexText must have exactly 32 characters; each pair, read leniently as
// Hex::HexToByte does (either case), must equal the digest byte at its place.
bool DigestMatchesHex(const QByteArray& Digest, const QByteArray& HexText);

// Number of digest blocks of Size bytes, rounded up; 0 for 0.
std::int32_t BlockCount(std::int64_t Size);

} // namespace KrMD5Utils
