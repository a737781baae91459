#pragma once
// The cipher objects the copy engine encrypts destination files with: two-
// key Triple DES and Rijndael (AES) with a 128-, 192- or 256-bit key, in ECB
// (the default) or CBC mode, over the layout of LbProc. Each takes its key
// from a pass phrase the way the cipher library of earlier versions of this
// system did, so that files they encrypted stay readable:
//
// The key is the first KeySize bytes of a 2048-bit message digest of the
// pass phrase's bytes. The digest starts from the first 256 bytes of the
// fraction of pi and a 16-byte mixing key of 0x55 bytes. Every input byte
// is xored into the digest (cycling through its 256 bytes) and into the
// first half of the mixing key; each time that half is full, the four
// 32-bit words of the mixing key are stirred by four rounds of add, xor and
// shift. The input is closed by the byte 1 and zeros up to the next stir.
// Finally the digest is encrypted in place, 16 bytes at a time, with an
// 8-round Feistel cipher whose round keys are derived from the mixing key.
// All words are little-endian 32-bit and all shifts are logical.
//
// The pass phrase's 8-bit form is its UTF-8 encoding: for plain ASCII pass
// phrases that is the same as before.
#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace LbClass {

enum TLbCipherMode { cmECB, cmCBC };
enum TLbKeySizeRDL { ks128, ks192, ks256 };

// The first DigestSize bytes (at most 256) of the digest of Data.
QByteArray HashLMD(const QByteArray& Data, int DigestSize);
// The key of KeySize bytes for a pass phrase's bytes.
QByteArray GenerateLMDKey(const QByteArray& PassPhrase, int KeySize);
// The 8-bit form of a pass phrase.
QByteArray PassPhraseBytes(const QString& PassPhrase);

class TLbSymmetricCipher {
public:
    virtual ~TLbSymmetricCipher();
    TLbCipherMode CipherMode = cmECB;

    void GenerateKey(const QString& PassPhrase) { GenerateKeyA(PassPhraseBytes(PassPhrase)); }
    virtual void GenerateKeyA(const QByteArray& PassPhrase) = 0;
    void SetKey(const QByteArray& Key) { FKey = Key; }
    const QByteArray& GetKey() const { return FKey; }

    // The whole-file and stream operations; LbProc::ECipherException on
    // failure (see LbProc for what is left behind).
    virtual void EncryptFile(const QString& InFile, const QString& OutFile) = 0;
    virtual void DecryptFile(const QString& InFile, const QString& OutFile) = 0;
    virtual void EncryptStream(QIODevice& In, QIODevice& Out) = 0;
    virtual void DecryptStream(QIODevice& In, QIODevice& Out) = 0;

protected:
    QByteArray FKey;
};

class TLb3DES : public TLbSymmetricCipher {
public:
    void GenerateKeyA(const QByteArray& PassPhrase) override;
    void EncryptFile(const QString& InFile, const QString& OutFile) override;
    void DecryptFile(const QString& InFile, const QString& OutFile) override;
    void EncryptStream(QIODevice& In, QIODevice& Out) override;
    void DecryptStream(QIODevice& In, QIODevice& Out) override;
};

class TLbRijndael : public TLbSymmetricCipher {
public:
    TLbKeySizeRDL KeySize = ks128;
    int KeySizeBytes() const;
    void GenerateKeyA(const QByteArray& PassPhrase) override;
    void EncryptFile(const QString& InFile, const QString& OutFile) override;
    void DecryptFile(const QString& InFile, const QString& OutFile) override;
    void EncryptStream(QIODevice& In, QIODevice& Out) override;
    void DecryptStream(QIODevice& In, QIODevice& Out) override;
};

} // namespace LbClass
