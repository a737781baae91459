/*
 * Turns a pass phrase into a cipher key and runs files and streams through triple DES or Rijndael
 * with it. HashLMD folds its input into a 256-byte state and a 16-byte mixing key, then encrypts
 * the state with a Feistel cipher under round keys made from that mixing key, and returns the
 * leading bytes. GenerateKeyA stores such a digest in FKey; the encrypt and decrypt methods pass
 * FKey to the LbProc routine that CipherMode selects. Changing any constant, shift or step order
 * in the digest changes the keys, so data encrypted earlier could no longer be read.
 */
#include "base/LbClass.h"

#include "base/LbProc.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace LbClass {

namespace {

using u32 = std::uint32_t;

// The fraction of pi, 2048 bits, most significant first.
constexpr unsigned char PiFraction[256] = {
    0x24, 0x3F, 0x6A, 0x88, 0x85, 0xA3, 0x08, 0xD3, 0x13, 0x19, 0x8A, 0x2E, 0x03, 0x70, 0x73, 0x44,
    0xA4, 0x09, 0x38, 0x22, 0x29, 0x9F, 0x31, 0xD0, 0x08, 0x2E, 0xFA, 0x98, 0xEC, 0x4E, 0x6C, 0x89,
    0x45, 0x28, 0x21, 0xE6, 0x38, 0xD0, 0x13, 0x77, 0xBE, 0x54, 0x66, 0xCF, 0x34, 0xE9, 0x0C, 0x6C,
    0xC0, 0xAC, 0x29, 0xB7, 0xC9, 0x7C, 0x50, 0xDD, 0x3F, 0x84, 0xD5, 0xB5, 0xB5, 0x47, 0x09, 0x17,
    0x92, 0x16, 0xD5, 0xD9, 0x89, 0x79, 0xFB, 0x1B, 0xD1, 0x31, 0x0B, 0xA6, 0x98, 0xDF, 0xB5, 0xAC,
    0x2F, 0xFD, 0x72, 0xDB, 0xD0, 0x1A, 0xDF, 0xB7, 0xB8, 0xE1, 0xAF, 0xED, 0x6A, 0x26, 0x7E, 0x96,
    0xBA, 0x7C, 0x90, 0x45, 0xF1, 0x2C, 0x7F, 0x99, 0x24, 0xA1, 0x99, 0x47, 0xB3, 0x91, 0x6C, 0xF7,
    0x08, 0x01, 0xF2, 0xE2, 0x85, 0x8E, 0xFC, 0x16, 0x63, 0x69, 0x20, 0xD8, 0x71, 0x57, 0x4E, 0x69,
    0xA4, 0x58, 0xFE, 0xA3, 0xF4, 0x93, 0x3D, 0x7E, 0x0D, 0x95, 0x74, 0x8F, 0x72, 0x8E, 0xB6, 0x58,
    0x71, 0x8B, 0xCD, 0x58, 0x82, 0x15, 0x4A, 0xEE, 0x7B, 0x54, 0xA4, 0x1D, 0xC2, 0x5A, 0x59, 0xB5,
    0x9C, 0x30, 0xD5, 0x39, 0x2A, 0xF2, 0x60, 0x13, 0xC5, 0xD1, 0xB0, 0x23, 0x28, 0x60, 0x85, 0xF0,
    0xCA, 0x41, 0x79, 0x18, 0xB8, 0xDB, 0x38, 0xEF, 0x8E, 0x79, 0xDC, 0xB0, 0x60, 0x3A, 0x18, 0x0E,
    0x6C, 0x9E, 0x0E, 0x8B, 0xB0, 0x1E, 0x8A, 0x3E, 0xD7, 0x15, 0x77, 0xC1, 0xBD, 0x31, 0x4B, 0x27,
    0x78, 0xAF, 0x2F, 0xDA, 0x55, 0x60, 0x5C, 0x60, 0xE6, 0x55, 0x25, 0xF3, 0xAA, 0x55, 0xAB, 0x94,
    0x57, 0x48, 0x98, 0x62, 0x63, 0xE8, 0x14, 0x40, 0x55, 0xCA, 0x39, 0x6A, 0x2A, 0xAB, 0x10, 0xB6,
    0xB4, 0xCC, 0x5C, 0x34, 0x11, 0x41, 0xE8, 0xCE, 0xA1, 0x54, 0x86, 0xAF, 0x7C, 0x72, 0xE9, 0x93};

// One salt for each pass of roundKeys; every pass yields eight of the 32 words.
constexpr u32 RoundKeySalts[4] = {0x55555555u, 0xAAAAAAAAu, 0x33333333u, 0xCCCCCCCCu};

// Assembles the word least significant byte first whatever the processor's byte order, so digests
// agree between machines.
u32 loadWord(const unsigned char* P) {
    return u32(P[0]) | u32(P[1]) << 8 | u32(P[2]) << 16 | u32(P[3]) << 24;
}

void storeWord(unsigned char* P, u32 V) {
    P[0] = static_cast<unsigned char>(V);
    P[1] = static_cast<unsigned char>(V >> 8);
    P[2] = static_cast<unsigned char>(V >> 16);
    P[3] = static_cast<unsigned char>(V >> 24);
}

// One stir of four words. (The third step shifts d, not c: that is how the
// digest has always been computed.)
void stir(u32& a, u32& b, u32& c, u32& d) {
    // Additions wrap modulo 2^32. Each line uses words the previous one has just changed, so the
    // statements cannot be reordered.
    a += d; d += a; a ^= a >> 7;
    b += a; a += b; b ^= b << 13;
    c += b; b += c; c ^= c >> 17;
    d += c; c += d; d ^= d << 9;
    a += d; d += a; a ^= a >> 3;
    b += a; a += b; b ^= b << 7;
    c += b; b += c; c ^= d >> 15;
    d += c; c += d; d ^= d << 11;
}

// Running state of the hash. Every input byte goes into both arrays; digestIndex stays within 0 to
// 255 and, between bytes, keyIndex within 0 to 7.
struct Digest {
    std::array<unsigned char, 256> bytes{};
    std::size_t digestIndex = 0;
    std::array<unsigned char, 16> key{};
    std::size_t keyIndex = 0;

    Digest() {
        std::memcpy(bytes.data(), PiFraction, 256);
        key.fill(0x55);
    }

    void add(const unsigned char* Data, std::size_t Size) {
        for (std::size_t i = 0; i < Size; ++i) {
            // Input longer than 256 bytes wraps round: byte 256 is xored onto position 0 again,
            // over what byte 0 left there.
            bytes[digestIndex] ^= Data[i];
            digestIndex = (digestIndex + 1) % bytes.size();
            key[keyIndex] ^= Data[i];
            // Input enters just the first half of the key. After eight bytes the key is stirred,
            // with its words loaded in reverse order and stored forwards. What came from bytes 8
            // to 15 thus lands in bytes 0 to 7 and meets the next input.
            if (++keyIndex == key.size() / 2) {
                u32 a = loadWord(&key[12]), b = loadWord(&key[8]), c = loadWord(&key[4]), d = loadWord(&key[0]);
                for (int r = 0; r < 4; ++r) stir(a, b, c, d);
                storeWord(&key[0], a);
                storeWord(&key[4], b);
                storeWord(&key[8], c);
                storeWord(&key[12], d);
                keyIndex = 0;
            }
        }
    }
};

// The round keys of the Feistel cipher: 8 rounds of two words each.
std::array<u32, 32> roundKeys(const std::array<unsigned char, 16>& Key) {
    std::array<u32, 32> sub{};
    const u32 k0 = loadWord(&Key[0]), k1 = loadWord(&Key[4]), k2 = loadWord(&Key[8]), k3 = loadWord(&Key[12]);
    for (int i = 0; i < 4; ++i) {
        const u32 s = RoundKeySalts[i];
        // Key words and copies of the salt alternate, so each of the eight steps in a round mixes
        // neighbouring words of different origin.
        u32 a = k0, b = s, c = k1, d = s, e = k2, f = s, g = k3, h = s;
        for (int r = 0; r < 8; ++r) {
            a ^= b << 11; d += a; b += c;
            b ^= c >> 2;  e += b; c += d;
            c ^= d << 8;  f += c; d += e;
            d ^= e >> 16; g += d; e += f;
            e ^= f << 10; h += e; f += g;
            f ^= g >> 4;  a += f; g += h;
            g ^= h << 8;  b += g; h += a;
            h ^= a >> 9;  c += h; a += b;
        }
        const u32 words[8] = {a, b, c, d, e, f, g, h};
        std::copy(words, words + 8, sub.begin() + i * 8);
    }
    return sub;
}

// Encrypts 16 bytes in place. Round r takes words 2r and 2r+1 of Sub, so Rounds may be at most 16;
// the eight rounds used here read words 0 to 15.
void feistelBlock(const std::array<u32, 32>& Sub, int Rounds, unsigned char* Block) {
    u32 right[2] = {loadWord(Block), loadWord(Block + 4)};
    u32 left[2] = {loadWord(Block + 8), loadWord(Block + 12)};
    for (int r = 0; r < Rounds; ++r) {
        u32 a = right[0], b = Sub[std::size_t(2 * r)], c = right[1], d = Sub[std::size_t(2 * r + 1)];
        // The round function stirs the right half together with two round key words, exchanges the
        // pairs and stirs again; the four words are then folded into two and xored onto the left
        // half.
        stir(a, b, c, d);
        std::swap(a, c);
        std::swap(b, d);
        stir(a, b, c, d);
        const u32 w0 = left[0] ^ a ^ b, w1 = left[1] ^ c ^ d;
        left[0] = right[0];
        left[1] = right[1];
        right[0] = w0;
        right[1] = w1;
    }
    // The halves are loaded right first but stored left first. With a single round, the first
    // eight bytes would therefore come out unchanged and the last eight xored with the round
    // function's result.
    storeWord(Block, left[0]);
    storeWord(Block + 4, left[1]);
    storeWord(Block + 8, right[0]);
    storeWord(Block + 12, right[1]);
}

} // namespace

QByteArray HashLMD(const QByteArray& Data, int DigestSize) {
    Digest d;
    d.add(reinterpret_cast<const unsigned char*>(Data.constData()), std::size_t(Data.size()));
    // Closed by a 1 and zeros up to the next stir of the mixing key.
    static constexpr unsigned char closing[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    // Adds one to eight bytes, so keyIndex returns to 0 and the last stir covers all input. Three
    // bytes of data get 1, 0, 0, 0, 0; empty data, or a multiple of eight, gets all eight closing
    // bytes. Round keys must be derived after this.
    d.add(closing, 8 - d.keyIndex);
    const std::array<u32, 32> sub = roundKeys(d.key);
    for (std::size_t i = 0; i < d.bytes.size(); i += 16) feistelBlock(sub, 8, &d.bytes[i]);
    // The size merely cuts the finished digest: 16 gives the first 16 bytes of what 32 gives.
    // Negative sizes yield an empty result, sizes above 256 yield 256 bytes.
    const int n = std::clamp(DigestSize, 0, int(d.bytes.size()));
    QByteArray result(reinterpret_cast<const char*>(d.bytes.data()), n);
    // Wiping comes after the copy into result. OPENSSL_cleanse is used because a plain memset on
    // memory about to go out of use may be optimized away.
    OPENSSL_cleanse(d.bytes.data(), d.bytes.size());
    OPENSSL_cleanse(d.key.data(), d.key.size());
    return result;
}

QByteArray GenerateLMDKey(const QByteArray& PassPhrase, int KeySize) {
    return HashLMD(PassPhrase, KeySize);
}

// UTF-8 makes the key independent of the system's locale; a character outside ASCII contributes
// several bytes.
QByteArray PassPhraseBytes(const QString& PassPhrase) {
    return PassPhrase.toUtf8();
}

TLbSymmetricCipher::~TLbSymmetricCipher() {
    if (!FKey.isEmpty()) OPENSSL_cleanse(FKey.data(), std::size_t(FKey.size()));
}

// Sixteen bytes is the length of two 8-byte DES keys.
void TLb3DES::GenerateKeyA(const QByteArray& PassPhrase) {
    FKey = GenerateLMDKey(PassPhrase, 16);
}
void TLb3DES::EncryptFile(const QString& InFile, const QString& OutFile) {
    // Any mode but cmCBC takes the plain routine. Decrypting needs the CipherMode and key that
    // were used for encrypting.
    if (CipherMode == cmCBC)
        LbProc::CryptFile3DesCbc(InFile, OutFile, FKey, true);
    else
        LbProc::CryptFile3Des(InFile, OutFile, FKey, true);
}
void TLb3DES::DecryptFile(const QString& InFile, const QString& OutFile) {
    if (CipherMode == cmCBC)
        LbProc::CryptFile3DesCbc(InFile, OutFile, FKey, false);
    else
        LbProc::CryptFile3Des(InFile, OutFile, FKey, false);
}
void TLb3DES::EncryptStream(QIODevice& In, QIODevice& Out) {
    if (CipherMode == cmCBC)
        LbProc::CryptStream3DesCbc(In, Out, FKey, true);
    else
        LbProc::CryptStream3Des(In, Out, FKey, true);
}
void TLb3DES::DecryptStream(QIODevice& In, QIODevice& Out) {
    if (CipherMode == cmCBC)
        LbProc::CryptStream3DesCbc(In, Out, FKey, false);
    else
        LbProc::CryptStream3Des(In, Out, FKey, false);
}

int TLbRijndael::KeySizeBytes() const {
    // Values other than ks256 and ks192 fall through to 16 bytes.
    return KeySize == ks256 ? 32 : KeySize == ks192 ? 24 : 16;
}
// Set KeySize before this call. The key's length is fixed here, while the file and stream methods
// work out KeySizeBytes() afresh; changing KeySize later would announce a length that FKey does
// not have.
void TLbRijndael::GenerateKeyA(const QByteArray& PassPhrase) {
    FKey = GenerateLMDKey(PassPhrase, KeySizeBytes());
}
void TLbRijndael::EncryptFile(const QString& InFile, const QString& OutFile) {
    if (CipherMode == cmCBC)
        LbProc::CryptFileRijndaelCbc(InFile, OutFile, FKey, KeySizeBytes(), true);
    else
        LbProc::CryptFileRijndael(InFile, OutFile, FKey, KeySizeBytes(), true);
}
void TLbRijndael::DecryptFile(const QString& InFile, const QString& OutFile) {
    if (CipherMode == cmCBC)
        LbProc::CryptFileRijndaelCbc(InFile, OutFile, FKey, KeySizeBytes(), false);
    else
        LbProc::CryptFileRijndael(InFile, OutFile, FKey, KeySizeBytes(), false);
}
void TLbRijndael::EncryptStream(QIODevice& In, QIODevice& Out) {
    if (CipherMode == cmCBC)
        LbProc::CryptStreamRijndaelCbc(In, Out, FKey, KeySizeBytes(), true);
    else
        LbProc::CryptStreamRijndael(In, Out, FKey, KeySizeBytes(), true);
}
// Takes the same mode branch as EncryptStream, with the last argument false to select decryption.
void TLbRijndael::DecryptStream(QIODevice& In, QIODevice& Out) {
    if (CipherMode == cmCBC)
        LbProc::CryptStreamRijndaelCbc(In, Out, FKey, KeySizeBytes(), false);
    else
        LbProc::CryptStreamRijndael(In, Out, FKey, KeySizeBytes(), false);
}

} // namespace LbClass
