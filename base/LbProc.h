#pragma once
// Whole-file and whole-stream encryption with two-key Triple DES (8-byte
// blocks) or Rijndael (AES, 16-byte blocks) in ECB or CBC mode, in a
// self-describing layout:
//   CBC only: one IV block (a random seed block encrypted with the key),
//   the full plain blocks, encrypted (CBC: chained from the IV block),
//   one final block: the remaining plain bytes, zeros, and the count of
//   those bytes in its last byte; encrypted like the others.
// So S plain bytes become S - S mod B + B bytes in ECB and one block more in
// CBC. The format carries no check value: a wrong key is noticed only by an
// impossible count in the final block.
#include "base/Exceptions.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <atomic>
#include <cstdint>

namespace LbProc {

// Raised for every failure, with one of the texts below (or, for a key of a
// size no cipher takes, "Invalid key size").
class ECipherException : public Exception {
public:
    using Exception::Exception;
};

inline constexpr const char* InvalidFileFormatText = "Invalid file format";
inline constexpr const char* AbortedText = "Operation abgebrochen";
inline constexpr const char* WriteErrorText = "Fehler beim Schreiben der Temp-Datei";

// Called with the input's position and size (64-bit: inputs of 4 GiB and
// more count on); false aborts the operation. Program-wide; none at start. It is called every
// ProgressStep input bytes (about 16 million times per GiB with the default
// 64), so a routine that shows something must limit itself by time.
using TProgressCallback = bool (*)(std::int64_t Position, std::int64_t Size);
extern std::atomic<TProgressCallback> ProgressCallback;
// 64 at start; 0 or less calls the callback only once at the end.
extern std::atomic<std::int32_t> ProgressStep;

// Input is read from its current position to its end (it must know its
// size: a file or a buffer); Output is written at its position. Key is 16
// bytes for Triple DES; 16, 24 or 32 (= KeySize) for Rijndael. Output that
// was written before a failure stays; removing it is the caller's business.
void CryptStream3Des(QIODevice& Input, QIODevice& Output, const QByteArray& Key, bool Encrypt);
void CryptStream3DesCbc(QIODevice& Input, QIODevice& Output, const QByteArray& Key, bool Encrypt);
void CryptStreamRijndael(QIODevice& Input, QIODevice& Output, const QByteArray& Key, int KeySize,
                         bool Encrypt);
void CryptStreamRijndaelCbc(QIODevice& Input, QIODevice& Output, const QByteArray& Key, int KeySize,
                            bool Encrypt);

// The same on files: the input is opened so that other openers may read but
// not write; the output is written to a new file beside OutFile that
// replaces it only when the whole operation succeeded, so any failure
// (including a key of the wrong size, checked first) leaves a former
// OutFile as it was, and a symbolic link at OutFile is replaced, never
// written through. A file that cannot be opened raises ECipherException with
// the system's text of the error.
void CryptFile3Des(const QString& InFile, const QString& OutFile, const QByteArray& Key, bool Encrypt);
void CryptFile3DesCbc(const QString& InFile, const QString& OutFile, const QByteArray& Key, bool Encrypt);
void CryptFileRijndael(const QString& InFile, const QString& OutFile, const QByteArray& Key, int KeySize,
                       bool Encrypt);
void CryptFileRijndaelCbc(const QString& InFile, const QString& OutFile, const QByteArray& Key, int KeySize,
                          bool Encrypt);

} // namespace LbProc
