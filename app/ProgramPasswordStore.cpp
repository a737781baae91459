/*
 * Hashes and checks a password and stores the hash as a text record of "key=value" lines.
 * HashPassword makes the four-part string that belongs in the record's password field, Write and
 * Read carry it to and from the machine record, and VerifyPassword takes it apart again. The
 * iteration count and the salt travel inside the string, so a hash made with another count can
 * still be checked.
 */
#include "app/ProgramPasswordStore.h"

#include "platform/MachineRecord.h"

#include <QList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ProgramPasswordStore {

const QString RecordName = QStringLiteral("program-password");

namespace {

// VerifyPassword refuses any other tag, so changing this one makes every stored hash useless.
const QByteArray kScheme = "pbkdf2-sha256";
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// A record with more iterations than this would hang every start: it is
// taken as damaged.
constexpr std::int64_t kMaxIterations = 100000000;

// Gives kHashBytes bytes, or an empty array on failure, which both callers test for.
QByteArray derive(const QByteArray& Password, const QByteArray& Salt, int Iterations) {
    QByteArray out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(Password.constData(), int(Password.size()),
                          reinterpret_cast<const unsigned char*>(Salt.constData()), int(Salt.size()),
                          Iterations, EVP_sha256(), int(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return QByteArray();
    return out;
}

// Lower case, because Read lowers a key before comparing; the mixed-case names from Write match
// that way.
const QByteArray kPasswordKey = "programpassword";
const QByteArray kTypeKey = "passwordtype";

} // namespace

QByteArray HashPassword(const QByteArray& Password, int Iterations) {
    QByteArray salt(kSaltBytes, '\0');
    if (Iterations < 1 || RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size())) != 1)
        return QByteArray();
    const QByteArray hash = derive(Password, salt, Iterations);
    if (hash.isEmpty()) return QByteArray();
    // Base64 contains no "$", so splitting at it gives back exactly four parts.
    return kScheme + '$' + QByteArray::number(Iterations) + '$' + salt.toBase64() + '$' + hash.toBase64();
}

bool VerifyPassword(const QByteArray& Entry, const QByteArray& Stored) {
    const QList<QByteArray> parts = Stored.split('$');
    if (parts.size() != 4 || parts.at(0) != kScheme) return false;
    bool ok = false;
    const std::int64_t iterations = parts.at(1).toLongLong(&ok);
    // The upper limit also fits an int, so the cast for derive loses nothing.
    if (!ok || iterations < 1 || iterations > kMaxIterations) return false;
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts.at(3), QByteArray::AbortOnBase64DecodingErrors);
    // The comparison below reads kHashBytes from both sides, so a stored hash of another length is
    // refused first.
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.size() != kHashBytes) return false;
    const QByteArray entered = derive(Entry, salt.decoded, int(iterations));
    return entered.size() == kHashBytes &&
           CRYPTO_memcmp(entered.constData(), hash.decoded.constData(), kHashBytes) == 0;
}

bool Read(TRecord& Record) {
    // Cleared first, so a failed read leaves no old values with the caller.
    Record = TRecord();
    QByteArray content;
    if (platform::readMachineRecord(RecordName, content) != platform::ReadResult::Ok) return false;
    for (QByteArray line : content.split('\n')) {
        line = line.trimmed();
        // Only the first "=" divides the line, so the "=" padding at the end of a Base64 hash
        // stays in the value. A line without a key is skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QByteArray key = line.left(eq).trimmed().toLower();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == kPasswordKey) {
            Record.ProgramPassword = value;
        } else if (key == kTypeKey) {
            bool ok = false;
            const int type = value.toInt(&ok);
            Record.PasswordType = ok ? type : 0;
        }
    }
    return true;
}

bool Write(const TRecord& Record) {
    const QByteArray content = "ProgramPassword=" + Record.ProgramPassword +
                               "\nPasswordType=" + QByteArray::number(Record.PasswordType) + '\n';
    return platform::writeMachineRecord(RecordName, content);
}

} // namespace ProgramPasswordStore
