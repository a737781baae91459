// Keys from pass phrases: known answers computed by the separate script
// tests/base/lmd_known_answers.py from the published algorithm, and round
// trips of the cipher objects through the file layout.
#include "base/LbClass.h"
#include "base/LbProc.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace LbClass;

namespace {

// Pairs a pass phrase and a key length in bytes with the expected key in hex. Rows that share a
// phrase also share their leading bytes: the 24-byte key for "geheim" starts with its 16-byte key,
// so a longer key extends the shorter one.
struct KnownKey {
    const char* phrase;
    int size;
    const char* hex;
};

// Output of lmd_known_answers.py ("x*300" is 300 times "x").
const KnownKey kKnown[] = {
    {"", 16, "0bd132aa831c56ac1f92e61084a342d2"},
    {"", 32, "0bd132aa831c56ac1f92e61084a342d27e4f9a70b731ca1d0b76a3b9da8ece2c"},
    {"geheim", 16, "693cff44eadbda0eed4e1387c3d657ce"},
    {"geheim", 24, "693cff44eadbda0eed4e1387c3d657ce45aecefa6d4d2f1d"},
    {"geheim", 32, "693cff44eadbda0eed4e1387c3d657ce45aecefa6d4d2f1dd306f446406d96b8"},
    {"Tallowmere", 32, "01a3dec17993f033ee666df7b191a013b4924c3ce09e0d2588838e6e52b02844"},
    {"abcdefgh", 16, "0cb74ff73a8f99b21dee99f6c97540da"},
    {"abcdefgh", 32, "0cb74ff73a8f99b21dee99f6c97540da202292b5443cd09d11a3f02c8c672e9a"},
    {"pässwört 2026", 32, "f26e996ea6c70cd3bf9354592e00649c2603bb94a916082751813c110fef8343"},
    {"x*300", 16, "c706176670245693dd9beb2f2e33b77d"},
    {"x*300", 32, "c706176670245693dd9beb2f2e33b77dfd0aec247fdfb76d247eb365aafdc067"},
};

// Expands the "x*300" marker into the long phrase and decodes the other phrases as UTF-8, so that
// "pässwört 2026" reaches the key routine as characters rather than as single bytes.
QString phraseOf(const char* P) {
    return QString::fromUtf8(P) == QLatin1String("x*300") ? QString(300, QLatin1Char('x')) : QString::fromUtf8(P);
}

} // namespace

TEST(CipherKeys, PassPhraseKeysMatchKnownAnswers) {
    for (const KnownKey& k : kKnown) {
        SCOPED_TRACE(std::string(k.phrase) + " / " + std::to_string(k.size));
        EXPECT_EQ(GenerateLMDKey(PassPhraseBytes(phraseOf(k.phrase)), k.size).toHex(), QByteArray(k.hex));
    }
    // The components size the key to their cipher.
    TLb3DES des;
    des.GenerateKey(QStringLiteral("geheim"));
    EXPECT_EQ(des.GetKey().toHex(), QByteArray("693cff44eadbda0eed4e1387c3d657ce"));
    TLbRijndael aes;
    // KeySize is set before GenerateKey, and the expected 64 hex digits are the table's 32-byte
    // row for the same phrase.
    aes.KeySize = ks256;
    aes.GenerateKey(QStringLiteral("geheim"));
    EXPECT_EQ(aes.GetKey().toHex(),
              QByteArray("693cff44eadbda0eed4e1387c3d657ce45aecefa6d4d2f1dd306f446406d96b8"));
    // Nothing in this test sets CipherMode, so this pins the mode a new component starts with.
    EXPECT_EQ(des.CipherMode, cmECB);
}

TEST(CipherKeys, ComponentsRoundTripFilesInEitherMode) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath("plain"), enc = dir.filePath("enc"), back = dir.filePath("back");
    QByteArray data(1000, '\0');
    for (int i = 0; i < data.size(); ++i) data[i] = char(i * 7 + 3);
    {
        // The block ends the life of the file object, which flushes and closes it before
        // EncryptFile reads the path.
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    struct Case {
        bool aes;
        TLbCipherMode mode;
        // Expected size of the encrypted file for 1000 bytes of input. 3DES has 8-byte blocks:
        // 1000 is a multiple of 8, yet a full final block follows, giving 1008, and CBC adds an
        // 8-byte IV for 1016. AES keeps 992 bytes in whole blocks and adds a 16-byte final block
        // for 1008, or 1024 with the IV.
        qint64 size;
    } cases[] = {{false, cmECB, 1008}, {false, cmCBC, 1016}, {true, cmECB, 1008}, {true, cmCBC, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.aes) + "/" + std::to_string(int(c.mode)));
        TLb3DES des;
        TLbRijndael aes;
        aes.KeySize = ks256;
        // The cast gives both branches the base type, so the reference binds to one of the two
        // locals without copying it.
        TLbSymmetricCipher& cipher = c.aes ? static_cast<TLbSymmetricCipher&>(aes) : des;
        cipher.CipherMode = c.mode;
        cipher.GenerateKey(QStringLiteral("geheim"));
        cipher.EncryptFile(plain, enc);
        EXPECT_EQ(QFile(enc).size(), c.size);
        cipher.DecryptFile(enc, back);
        QFile f(back);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), data);
        // Another pass phrase does not give the data back.
        cipher.GenerateKey(QStringLiteral("Geheim"));
        // Two outcomes are accepted for the wrong phrase: an exception, which leaves this empty,
        // or output that differs from the data.
        QByteArray wrong;
        // Removes the good result of the first decryption, which could otherwise be read again and
        // taken for output of the wrong key.
        QFile::remove(back);
        try {
            cipher.DecryptFile(enc, back);
            QFile g(back);
            if (g.open(QIODevice::ReadOnly)) wrong = g.readAll();
        } catch (const LbProc::ECipherException&) {
        }
        EXPECT_NE(wrong, data);
    }
}
