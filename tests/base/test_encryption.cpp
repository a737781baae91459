// Encrypted file layout against the openssl command line (same key, raw
// blocks without padding), cipher errors and the progress callback.
#include "base/LbProc.h"
#include "tests/support/FsFixtures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <vector>

using namespace LbProc;

namespace {

// Sixteen bytes, meaning two-key triple DES, in which the first key is used again for the third
// pass.
const QByteArray kDesKey = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
const QByteArray kAes16 = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F");
const QByteArray kAes24 = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F1011121314151617");
const QByteArray kAes32 =
    QByteArray::fromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");

enum class Method { DesEcb, DesCbc, AesEcb, AesCbc };

// Bundles a method with its key and derives the block length and the openssl name from them, so
// the tests can treat the four variants alike.
struct Cipher {
    Method method;
    QByteArray key;
    int block() const { return method == Method::DesEcb || method == Method::DesCbc ? 8 : 16; }
    bool cbc() const { return method == Method::DesCbc || method == Method::AesCbc; }
    QString opensslName() const {
        const QString mode = cbc() ? "cbc" : "ecb";
        if (block() == 8) return "-des-ede-" + mode;
        // openssl names AES by key bits, so a 24-byte key in CBC mode gives "-aes-192-cbc".
        return QString("-aes-%1-%2").arg(key.size() * 8).arg(mode);
    }
};

// Encrypts or decrypts a byte array in memory through the stream function that belongs to the
// cipher. Exceptions pass through and take the partial output with them, so tests that inspect
// such output call the stream functions directly.
QByteArray run(const Cipher& c, const QByteArray& in, bool encrypt) {
    QBuffer input, output;
    // The data has to be set before opening, because QBuffer ignores setData while it is open.
    input.setData(in);
    input.open(QIODevice::ReadOnly);
    output.open(QIODevice::WriteOnly);
    switch (c.method) {
    case Method::DesEcb:
        CryptStream3Des(input, output, c.key, encrypt);
        break;
    case Method::DesCbc:
        CryptStream3DesCbc(input, output, c.key, encrypt);
        break;
    case Method::AesEcb:
        CryptStreamRijndael(input, output, c.key, int(c.key.size()), encrypt);
        break;
    case Method::AesCbc:
        CryptStreamRijndaelCbc(input, output, c.key, int(c.key.size()), encrypt);
        break;
    }
    return output.data();
}

// The final block as the layout builds it: remaining bytes, zeros, count.
QByteArray padded(const QByteArray& plain, int block) {
    // Between one byte and a full block is appended, and the last byte holds the count of data
    // bytes in the final block. With 8-byte blocks "1234567" gains a single byte with the value 7,
    // while "12345678" gains a whole block whose count is 0.
    const int rest = int(plain.size() % block);
    QByteArray p = plain;
    p.append(QByteArray(block - rest, '\0'));
    p[p.size() - 1] = char(rest);
    return p;
}

bool haveOpenssl() {
    return !QStandardPaths::findExecutable("openssl").isEmpty();
}

// openssl enc on raw blocks; decrypt with an IV for CBC.
QByteArray openssl(const Cipher& c, const QByteArray& in, bool encrypt, const QByteArray& iv = {}) {
    // With -nopad openssl leaves its own padding out, since the layout brings a final block of its
    // own. The input must then be a multiple of the block length.
    QStringList args{"enc", c.opensslName(), "-K", QString::fromLatin1(c.key.toHex()), "-nopad"};
    if (!encrypt) args << "-d";
    if (!iv.isEmpty()) args << "-iv" << QString::fromLatin1(iv.toHex());
    QProcess p;
    p.start("openssl", args);
    p.write(in);
    // Signals the end of input; without it openssl would keep reading and the wait below would run
    // into its limit.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// Turns a cipher exception into its message, so a test can compare texts. The fallback text makes
// a missing exception show up as a plain mismatch, and exceptions of other types go on to
// googletest.
QString expectThrows(const std::function<void()>& f) {
    try {
        f();
    } catch (const ECipherException& e) {
        return e.message();
    }
    return "no exception";
}

// The callback is a plain function pointer without a context argument, so its record and its
// settings are static and shared by all uses.
struct CallbackLog {
    static inline std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    // Number of the call, counted from 1, that is answered with false. With -1 no call matches and
    // the operation runs to its end.
    static inline int answerFalseAt = -1;
    static bool record(std::int64_t position, std::int64_t size) {
        // Stored before the comparison, so the size already includes the current call.
        calls.emplace_back(position, size);
        return int(calls.size()) != answerFalseAt;
    }
};

// Installs the recording callback with an empty log and removes it on leaving the block, also when
// an exception unwinds it, so that later tests run without it.
struct CallbackScope {
    explicit CallbackScope(int falseAt) {
        CallbackLog::calls.clear();
        CallbackLog::answerFalseAt = falseAt;
        ProgressCallback = &CallbackLog::record;
    }
    ~CallbackScope() { ProgressCallback = nullptr; }
};

} // namespace

TEST(Encryption, LayoutSizesAndRoundTrips) {
    // The encrypted size is the plain size cut down to whole blocks plus one final block, and CBC
    // adds another block for the IV. For 300 bytes with AES-CBC that is 288 + 16 + 16 = 320, and
    // an empty input still gives a block.
    struct Case {
        Cipher cipher;
        int plain;
        int encrypted;
    };
    const std::vector<Case> cases = {
        {{Method::DesEcb, kDesKey}, 0, 8},    {{Method::DesEcb, kDesKey}, 7, 8},
        {{Method::DesEcb, kDesKey}, 8, 16},   {{Method::DesEcb, kDesKey}, 65, 72},
        {{Method::DesCbc, kDesKey}, 0, 16},   {{Method::DesCbc, kDesKey}, 8, 24},
        {{Method::AesEcb, kAes16}, 0, 16},    {{Method::AesEcb, kAes24}, 17, 32},
        {{Method::AesCbc, kAes32}, 0, 32},    {{Method::AesCbc, kAes16}, 16, 48},
        {{Method::AesCbc, kAes24}, 300, 320},
    };
    for (const Case& c : cases) {
        QByteArray plain;
        for (int i = 0; i < c.plain; ++i)
            plain.append(char(i * 7 + 1));
        const QByteArray enc = run(c.cipher, plain, true);
        EXPECT_EQ(enc.size(), c.encrypted) << c.cipher.opensslName().toStdString() << " " << c.plain;
        EXPECT_EQ(run(c.cipher, enc, false), plain) << c.cipher.opensslName().toStdString() << " " << c.plain;
    }
}

TEST(Encryption, FixedKnownAnswers) {
    const Cipher des{Method::DesEcb, kDesKey};
    // Eight characters fill a block, so a second one holding the count follows and the result has
    // 32 hex digits. Seven characters and their count fit into one block.
    EXPECT_EQ(run(des, "12345678", true).toHex().toUpper(), "0B9F8563FBA46D17FB09759972301AF4");
    EXPECT_EQ(run(des, "1234567", true).toHex().toUpper(), "3E7658D4167CF21A");
    EXPECT_EQ(run({Method::AesEcb, kAes16}, {}, true).toHex().toUpper(), "C6A13B37878F5B826F4F8162A1C8D879");
}

TEST(Encryption, EcbMatchesOpensslForEveryKeySize) {
    if (!haveOpenssl()) GTEST_SKIP() << "no openssl command";
    QByteArray plain;
    for (int i = 0; i < 1000; ++i)
        plain.append(char((i * 31) ^ (i >> 3)));
    for (const Cipher& c : {Cipher{Method::DesEcb, kDesKey}, Cipher{Method::AesEcb, kAes16},
                            Cipher{Method::AesEcb, kAes24}, Cipher{Method::AesEcb, kAes32}}) {
        // Checks both directions separately: our output must equal openssl's for input padded by
        // hand, and our decryption must read what openssl produced. A round trip alone would not
        // notice an error made the same way in both.
        EXPECT_EQ(run(c, plain, true), openssl(c, padded(plain, c.block()), true))
            << c.opensslName().toStdString();
        EXPECT_EQ(run(c, openssl(c, padded(plain, c.block()), true), false), plain);
    }
}

TEST(Encryption, CbcChainsFromTheIvBlockAndDiffersEachTime) {
    if (!haveOpenssl()) GTEST_SKIP() << "no openssl command";
    // 43 characters five times are 215 bytes, which leaves 7 data bytes in the final block for
    // both block lengths.
    const QByteArray plain = QByteArray("The quick brown fox jumps over the lazy dog").repeated(5);
    for (const Cipher& c : {Cipher{Method::DesCbc, kDesKey}, Cipher{Method::AesCbc, kAes32}}) {
        const QByteArray a = run(c, plain, true);
        const QByteArray b = run(c, plain, true);
        EXPECT_NE(a, b) << "a fresh IV each time";
        for (const QByteArray& enc : {a, b}) {
            // The IV stands unencrypted as the first block. Given that block as its IV, openssl
            // must be able to decrypt the rest to the padded text.
            const QByteArray iv = enc.left(c.block());
            EXPECT_EQ(openssl(c, enc.mid(c.block()), false, iv), padded(plain, c.block()));
            EXPECT_EQ(run(c, enc, false), plain);
        }
    }
}

TEST(Encryption, DamagedInputIsInvalidFileFormat) {
    const Cipher des{Method::DesEcb, kDesKey};
    const Cipher aes{Method::AesCbc, kAes16};
    // Five bytes are not a multiple of the 8-byte block.
    EXPECT_EQ(expectThrows([&] { run(des, "12345", false); }), "Invalid file format");
    EXPECT_EQ(expectThrows([&] { run(aes, QByteArray(17, 'x'), false); }), "Invalid file format");
    EXPECT_EQ(expectThrows([&] { run(aes, QByteArray(16, 'x'), false); }), "Invalid file format")
        << "IV only";
    // Even empty data encrypts to a final block, so an empty input cannot be a result of
    // encryption.
    EXPECT_EQ(expectThrows([&] { run(des, QByteArray(), false); }), "Invalid file format");

    // A final block that decrypts to a count of 200: the blocks before it are
    // written, nothing of the final one.
    if (!haveOpenssl()) return;
    // Eight data bytes, then a final block whose count of 200 is out of range. openssl encrypts it
    // as it stands, whereas our own encryption writes correct counts.
    QByteArray bad = QByteArray("ABCDEFGH") + QByteArray(7, '\0') + char(200);
    const QByteArray enc = openssl(des, bad, true);
    QBuffer in, out;
    in.setData(enc);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    EXPECT_EQ(expectThrows([&] { CryptStream3Des(in, out, kDesKey, false); }), "Invalid file format");
    // The first block has already been written when the final one is rejected. Code that decrypts
    // to a stream must therefore expect partial output after an exception.
    EXPECT_EQ(out.data(), "ABCDEFGH");

    // The wrong key gives this key's final block a count of 8 or more.
    const QByteArray otherKey = QByteArray::fromHex("FFEEDDCCBBAA99887766554433221100");
    // Whether a wrong key shows up here depends on the count byte it happens to produce. The keys
    // and text are fixed, so the outcome is the same on every run; changing any of them may alter
    // it.
    EXPECT_EQ(expectThrows([&] {
                  run({Method::DesEcb, otherKey}, run(des, "12345678", true), false);
              }),
              "Invalid file format");
}

TEST(Encryption, ProgressCallbackEverySixtyFourBytesAndAbort) {
    const Cipher des{Method::DesEcb, kDesKey};
    const QByteArray plain(200, 'p');
    {
        CallbackScope scope(-1);
        run(des, plain, true);
        // Each entry holds the input position and the total size. There is a report after each 64
        // bytes, and a last one at the end of the 200 bytes.
        const std::vector<std::pair<std::int64_t, std::int64_t>> want = {
            {64, 200}, {128, 200}, {192, 200}, {200, 200}};
        EXPECT_EQ(CallbackLog::calls, want);
    }
    {
        // The first report is refused, so the operation stops with the 64 bytes written so far.
        CallbackScope scope(1);
        QBuffer in, out;
        in.setData(plain);
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly);
        EXPECT_EQ(expectThrows([&] { CryptStream3Des(in, out, kDesKey, true); }), "Operation abgebrochen");
        EXPECT_EQ(out.data().size(), 64) << "stops after the 8th block";
        // The callback is still installed, but these reports are numbers 2 and up, so this second
        // run is not refused. ECB gives the same blocks for the same input, which makes the two
        // outputs comparable.
        EXPECT_EQ(out.data(), run(des, plain, true).left(64));
    }
    {
        // Decrypting CBC counts the IV block in the input position.
        const Cipher aes{Method::AesCbc, kAes16};
        // Encrypted before the scope begins, so that its own reports stay out of the log.
        const QByteArray enc = run(aes, QByteArray(100, 'q'), true); // 16 + 96 + 16 = 128
        CallbackScope scope(-1);
        run(aes, enc, false);
        // 128 is both a multiple of 64 and the end of the input, and it is reported once.
        const std::vector<std::pair<std::int64_t, std::int64_t>> want = {{64, 128}, {128, 128}};
        EXPECT_EQ(CallbackLog::calls, want);
    }
}

TEST(Encryption, FilesAndWriteErrors) {
    QTemporaryDir dir;
    const QString plainPath = dir.filePath("plain"), encPath = dir.filePath("enc"),
                  decPath = dir.filePath("dec");
    QByteArray plain(100000, '\0');
    // A period of 251 is no multiple of the block length, so neighbouring blocks differ.
    for (int i = 0; i < plain.size(); ++i)
        plain[i] = char(i % 251);
    {
        QFile f(plainPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plain);
    }
    CryptFileRijndaelCbc(plainPath, encPath, kAes32, 32, true);
    // 100000 is a multiple of 16, so nothing is cut off, and the 32 extra bytes are the IV and a
    // final block: 100032.
    EXPECT_EQ(QFileInfo(encPath).size(), 100000 - 100000 % 16 + 32);
    CryptFileRijndaelCbc(encPath, decPath, kAes32, 32, false);
    QFile d(decPath);
    ASSERT_TRUE(d.open(QIODevice::ReadOnly));
    EXPECT_EQ(d.readAll(), plain);

    // Just the fact of an exception is checked, since its text for an unreadable input is left
    // open.
    EXPECT_NE(expectThrows([&] { CryptFile3Des(dir.filePath("missing"), encPath, kDesKey, true); }),
              "no exception");
    EXPECT_EQ(expectThrows([&] { CryptFile3Des(plainPath, encPath, QByteArray(8, 'k'), true); }),
              "Invalid key size");

    // A destination that takes no bytes.
    QFile full("/dev/full");
    // Without buffering the error appears at the write itself instead of at a later flush.
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) GTEST_SKIP() << "no /dev/full";
    QBuffer in;
    in.setData(plain);
    in.open(QIODevice::ReadOnly);
    EXPECT_EQ(expectThrows([&] { CryptStream3Des(in, full, kDesKey, true); }),
              "Fehler beim Schreiben der Temp-Datei");
}

using testsupport::namesIn;
using testsupport::readAll;
using testsupport::writeAll;

// An operation on files either replaces the output completely or leaves the old one as it was,
// with no temporary file remaining.
TEST(Encryption, FailedFileOperationKeepsTheFormerOutput) {
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain"), enc = dir.filePath("enc"), cut = dir.filePath("cut"),
                  out = dir.filePath("out");
    writeAll(plain, QByteArray(1000, 'p'));
    CryptFile3Des(plain, enc, kDesKey, true);
    // The encrypted file has 1000 + 8 = 1008 bytes, and cutting off 3 leaves 1005, which is no
    // multiple of 8.
    writeAll(cut, readAll(enc).left(1000 - 1000 % 8 + 8 - 3));
    const QByteArray otherKey = QByteArray::fromHex("FFEEDDCCBBAA99887766554433221100");
    const struct {
        const char* what;
        std::function<void()> run;
        const char* message;
    } cases[] = {
        {"wrong key", [&] { CryptFile3Des(enc, out, otherKey, false); }, "Invalid file format"},
        {"truncated input", [&] { CryptFile3Des(cut, out, kDesKey, false); }, "Invalid file format"},
        {"invalid key size, decrypting", [&] { CryptFileRijndael(enc, out, QByteArray(20, 'k'), 20, false); },
         "Invalid key size"},
        {"invalid key size, encrypting", [&] { CryptFileRijndaelCbc(plain, out, kAes16, 32, true); },
         "Invalid key size"},
        {"cancelled",
         [&] {
             // Refuses the second report, when encryption is already under way, so the case covers
             // output that has been started. The scope ends with the lambda, also when the
             // exception passes through.
             CallbackScope scope(2);
             CryptFile3DesCbc(plain, out, kDesKey, true);
         },
         "Operation abgebrochen"},
    };
    for (const auto& c : cases) {
        // Written anew for each case, so that damage done by one case cannot hide in the next.
        writeAll(out, "the former output");
        EXPECT_EQ(expectThrows(c.run), c.message) << c.what;
        EXPECT_EQ(readAll(out), "the former output") << c.what;
        // The exact list of names shows that no temporary file was left beside the output.
        EXPECT_EQ(namesIn(dir.path()), (QStringList{"cut", "enc", "out", "plain"})) << c.what;
    }
}

TEST(Encryption, LinkAtTheOutputIsReplacedNotWrittenThrough) {
    QTemporaryDir dir, elsewhere;
    const QString plain = dir.filePath("plain"), enc = dir.filePath("enc"), dec = dir.filePath("dec"),
                  outside = elsewhere.filePath("outside");
    writeAll(plain, "secret text");
    writeAll(outside, "not ours");
    // Both output paths start as links to the same outside file. Writing through either of them
    // would change that file.
    ASSERT_TRUE(QFile::link(outside, enc));
    ASSERT_TRUE(QFile::link(outside, dec));
    CryptFileRijndaelCbc(plain, enc, kAes32, 32, true);
    // Reads the enc file that has just replaced its link, so the text recovered below also proves
    // that the first output is complete.
    CryptFileRijndaelCbc(enc, dec, kAes32, 32, false);
    EXPECT_FALSE(QFileInfo(enc).isSymLink());
    EXPECT_FALSE(QFileInfo(dec).isSymLink());
    EXPECT_EQ(readAll(dec), "secret text");
    EXPECT_EQ(readAll(outside), "not ours");
    // Nothing else was created in the link target's folder either, not even a temporary file.
    EXPECT_EQ(namesIn(elsewhere.path()), QStringList{"outside"});
}
