#include "base/LbProc.h"

#include "platform/ErrorCodes.h"
#include "platform/FileDevice.h"
#include "platform/Fs.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace LbProc {

std::atomic<TProgressCallback> ProgressCallback{nullptr};
std::atomic<std::int32_t> ProgressStep{64};

namespace {

// Input is processed in chunks of this many bytes; the output is the same as
// block by block, and the callback still sees every step in order.
constexpr qint64 kChunk = 2 * 1024 * 1024;

enum class Algo { TripleDes, Rijndael };

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

[[noreturn]] void raise(const char* text) {
    throw ECipherException(QString::fromUtf8(text));
}

const EVP_CIPHER* cipherFor(Algo algo, int keySize, bool cbc) {
    if (algo == Algo::TripleDes) return cbc ? EVP_des_ede_cbc() : EVP_des_ede_ecb();
    switch (keySize) {
    case 16:
        return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24:
        return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32:
        return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default:
        return nullptr;
    }
}

void initCipher(CipherCtx& c, const EVP_CIPHER* cipher, const QByteArray& key, const unsigned char* iv,
                bool encrypt) {
    if (!c.ctx ||
        EVP_CipherInit_ex(c.ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), iv,
                          encrypt ? 1 : 0) != 1)
        raise("Invalid key size");
    EVP_CIPHER_CTX_set_padding(c.ctx, 0);
}

// Whole blocks in, the same number of bytes out.
void runBlocks(CipherCtx& c, const unsigned char* in, unsigned char* out, int len) {
    int outLen = 0;
    if (EVP_CipherUpdate(c.ctx, out, &outLen, in, len) != 1 || outLen != len) raise(InvalidFileFormatText);
}

// Reads until Count bytes are in or the input ends.
qint64 readFull(QIODevice& in, char* buffer, qint64 count) {
    qint64 done = 0;
    while (done < count) {
        const qint64 n = in.read(buffer + done, count - done);
        if (n <= 0) break;
        done += n;
    }
    return done;
}

void checkedWrite(QIODevice& out, const void* data, qint64 count) {
    if (count == 0) return;
    if (out.write(static_cast<const char*>(data), count) != count) raise(WriteErrorText);
}

bool callProgress(TProgressCallback cb, qint64 position, qint64 size) {
    return cb(position, size);
}

// The first input position after Done bytes of this chunk at which the
// callback is due, or -1 when none falls in (chunkStart, chunkEnd]. Positions
// are block ends counted from blockBase.
qint64 nextDue(qint64 from, qint64 chunkEnd, qint64 blockBase, int block, qint64 step) {
    if (step <= 0) return -1;
    if (step <= block) {
        for (qint64 p = from + block; p <= chunkEnd; p += block)
            if (p % step == 0) return p;
        return -1;
    }
    for (qint64 p = (from / step + 1) * step; p <= chunkEnd; p += step)
        if ((p - blockBase) % block == 0) return p;
    return -1;
}

// The cipher for this key, or "Invalid key size".
const EVP_CIPHER* checkedCipher(const QByteArray& key, Algo algo, int keySize, bool cbc) {
    const int wantKey = algo == Algo::TripleDes ? 16 : keySize;
    const EVP_CIPHER* cipher = cipherFor(algo, keySize, cbc);
    if (!cipher || key.size() != wantKey) raise("Invalid key size");
    return cipher;
}

void cryptStream(QIODevice& input, QIODevice& output, const QByteArray& key, Algo algo, int keySize, bool cbc,
                 bool encrypt) {
    const int block = algo == Algo::TripleDes ? 8 : 16;
    const EVP_CIPHER* cipher = checkedCipher(key, algo, keySize, cbc);

    const qint64 size = input.size();
    qint64 position = input.pos();
    const qint64 remaining = size - position;
    // Writers always produce whole blocks, so anything else is damage; it is
    // refused before anything is written.
    if (!encrypt && (remaining % block != 0 || remaining < block * (cbc ? 2 : 1)))
        raise(InvalidFileFormatText);

    unsigned char chain[16] = {};
    if (cbc && encrypt) {
        // The seed only has to differ between files; decryption reads the
        // encrypted seed back from the file.
        unsigned char seed[16];
        if (RAND_bytes(seed, block) != 1) raise(InvalidFileFormatText);
        CipherCtx ecb;
        initCipher(ecb, cipherFor(algo, keySize, false), key, nullptr, true);
        runBlocks(ecb, seed, chain, block);
        checkedWrite(output, chain, block);
    } else if (cbc) {
        if (readFull(input, reinterpret_cast<char*>(chain), block) != block) raise(InvalidFileFormatText);
        position += block;
    }
    CipherCtx ctx;
    initCipher(ctx, cipher, key, cbc ? chain : nullptr, encrypt);

    // Full blocks before the final one.
    const qint64 dataBytes = encrypt ? remaining - remaining % block : size - position - block;
    const TProgressCallback cb = ProgressCallback.load();
    const qint64 step = ProgressStep.load();
    const qint64 blockBase = position;
    std::vector<unsigned char> inBuf(std::size_t(std::min(kChunk, std::max<qint64>(dataBytes, block))));
    std::vector<unsigned char> outBuf(inBuf.size());
    qint64 done = 0;
    while (done < dataBytes) {
        const qint64 len = std::min(kChunk, dataBytes - done);
        if (readFull(input, reinterpret_cast<char*>(inBuf.data()), len) != len) raise(InvalidFileFormatText);
        runBlocks(ctx, inBuf.data(), outBuf.data(), int(len));
        const qint64 chunkStart = position;
        const qint64 chunkEnd = position + len;
        if (cb) {
            for (qint64 due = nextDue(chunkStart, chunkEnd, blockBase, block, step); due >= 0;
                 due = nextDue(due, chunkEnd, blockBase, block, step)) {
                if (!callProgress(cb, due, size)) {
                    checkedWrite(output, outBuf.data(), due - chunkStart);
                    raise(AbortedText);
                }
            }
        }
        checkedWrite(output, outBuf.data(), len);
        position = chunkEnd;
        done += len;
    }

    unsigned char last[16] = {};
    unsigned char result[16];
    if (encrypt) {
        const int rest = int(remaining % block);
        if (readFull(input, reinterpret_cast<char*>(last), rest) != rest) raise(InvalidFileFormatText);
        position += rest;
        last[block - 1] = static_cast<unsigned char>(rest);
        runBlocks(ctx, last, result, block);
        checkedWrite(output, result, block);
    } else {
        if (readFull(input, reinterpret_cast<char*>(last), block) != block) raise(InvalidFileFormatText);
        position += block;
        runBlocks(ctx, last, result, block);
        const int count = result[block - 1];
        if (count >= block) raise(InvalidFileFormatText);
        checkedWrite(output, result, count);
    }
    OPENSSL_cleanse(result, sizeof result);
    OPENSSL_cleanse(last, sizeof last);
    if (cb) callProgress(cb, position, size);
}

void cryptFile(const QString& inFile, const QString& outFile, const QByteArray& key, Algo algo, int keySize,
               bool cbc, bool encrypt) {
    // A key no cipher takes is refused before any file is touched.
    checkedCipher(key, algo, keySize, cbc);
    platform::OpenOptions in;
    in.access = platform::Access::Read;
    in.share = platform::Share::Read;
    const auto input = platform::openFileDevice(inFile, in, QIODevice::ReadOnly);
    if (!input) throw ECipherException(platform::errorText(platform::lastError()) + ": " + inFile);
    // The output is written beside OutFile and takes its place only when
    // complete: a wrong key, a damaged input or a full disk leaves a former
    // OutFile as it was, and a link at OutFile is replaced, not written through.
    platform::ReplacementFile output;
    if (!output.create(outFile))
        throw ECipherException(platform::errorText(platform::lastError()) + ": " + outFile);
    cryptStream(*input, output, key, algo, keySize, cbc, encrypt);
    if (!output.commit()) raise(WriteErrorText);
}

} // namespace

void CryptStream3Des(QIODevice& Input, QIODevice& Output, const QByteArray& Key, bool Encrypt) {
    cryptStream(Input, Output, Key, Algo::TripleDes, 16, false, Encrypt);
}
void CryptStream3DesCbc(QIODevice& Input, QIODevice& Output, const QByteArray& Key, bool Encrypt) {
    cryptStream(Input, Output, Key, Algo::TripleDes, 16, true, Encrypt);
}
void CryptStreamRijndael(QIODevice& Input, QIODevice& Output, const QByteArray& Key, int KeySize,
                         bool Encrypt) {
    cryptStream(Input, Output, Key, Algo::Rijndael, KeySize, false, Encrypt);
}
void CryptStreamRijndaelCbc(QIODevice& Input, QIODevice& Output, const QByteArray& Key, int KeySize,
                            bool Encrypt) {
    cryptStream(Input, Output, Key, Algo::Rijndael, KeySize, true, Encrypt);
}

void CryptFile3Des(const QString& InFile, const QString& OutFile, const QByteArray& Key, bool Encrypt) {
    cryptFile(InFile, OutFile, Key, Algo::TripleDes, 16, false, Encrypt);
}
void CryptFile3DesCbc(const QString& InFile, const QString& OutFile, const QByteArray& Key, bool Encrypt) {
    cryptFile(InFile, OutFile, Key, Algo::TripleDes, 16, true, Encrypt);
}
void CryptFileRijndael(const QString& InFile, const QString& OutFile, const QByteArray& Key, int KeySize,
                       bool Encrypt) {
    cryptFile(InFile, OutFile, Key, Algo::Rijndael, KeySize, false, Encrypt);
}
void CryptFileRijndaelCbc(const QString& InFile, const QString& OutFile, const QByteArray& Key, int KeySize,
                          bool Encrypt) {
    cryptFile(InFile, OutFile, Key, Algo::Rijndael, KeySize, true, Encrypt);
}

} // namespace LbProc
