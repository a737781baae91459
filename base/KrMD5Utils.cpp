#include "base/KrMD5Utils.h"

#include "base/Hex.h"

#include <openssl/evp.h>

namespace KrMD5Utils {

namespace {

// Fetched once: an implicit fetch per call costs more than hashing a small block.
const EVP_MD* md5() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}

} // namespace

void MD5OfBlock(const void* Data, std::size_t Length, std::uint8_t* Digest) {
    unsigned int len = 0;
    if (!EVP_Digest(Data, Length, Digest, &len, md5(), nullptr)) {
        // Only a broken crypto library gets here; a zero digest never matches real data.
        for (int i = 0; i < DigestLength; ++i)
            Digest[i] = 0;
    }
}

QByteArray MD5OfBlock(const void* Data, std::size_t Length) {
    QByteArray d(DigestLength, '\0');
    MD5OfBlock(Data, Length, reinterpret_cast<std::uint8_t*>(d.data()));
    return d;
}

bool DigestMatchesHex(const QByteArray& Digest, const QByteArray& HexText) {
    if (HexText.size() != 2 * DigestLength || Digest.size() < DigestLength) return false;
    for (int i = 0; i < DigestLength; ++i)
        if (Hex::HexToByte(HexText.mid(2 * i, 2)) != std::uint8_t(Digest.at(i))) return false;
    return true;
}

std::int32_t BlockCount(std::int64_t Size) {
    if (Size <= 0) return 0;
    return std::int32_t((Size + DigestBlockSize - 1) / DigestBlockSize);
}

} // namespace KrMD5Utils
