#pragma once
// The program password and what it guards, kept machine-wide so that they
// apply to every account of the computer. The password itself is never kept:
// the record holds a salted PBKDF2-HMAC-SHA256 hash with its iteration count,
// which is all a check needs. The record is readable by every account and
// writable only by the administrator (platform/MachineRecord.h).
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace ProgramPasswordStore {

// The record's file name in the machine folder.
extern const QString RecordName;

// Iterations of a new hash.
constexpr int DefaultIterations = 600000;

// "pbkdf2-sha256$" iterations "$" salt "$" hash, salt (16 random bytes) and
// hash (32 bytes) in Base64. Empty when no salt could be drawn.
QByteArray HashPassword(const QByteArray& Password, int Iterations = DefaultIterations);

// Entry matches Stored (compared in constant time). A malformed Stored
// matches nothing, so a damaged record locks rather than opens.
bool VerifyPassword(const QByteArray& Entry, const QByteArray& Stored);

struct TRecord {
    // The hash, empty when no password is set.
    QByteArray ProgramPassword;
    // Bit 0: editing requires the password; bit 1: starting the program.
    std::int32_t PasswordType = 0;
};

// The stored record; a missing or unreadable record reads as no password.
// False when there was none or it could not be read.
bool Read(TRecord& Record);

// Replaces the record. False with the last error set when it cannot be
// stored (an account other than the administrator's); nothing changes then.
bool Write(const TRecord& Record);

} // namespace ProgramPasswordStore
