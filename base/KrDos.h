#pragma once
// Classic path splitting, clock reading and I/O-result keeping that older
// parts of the engine were written against.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace KrDos {

// Dir = the folder part (no trailing separator except at the root), Name =
// the file name, Ext = the extension with its dot (removed from Name).
void FSplit(const QByteArray& FileName, QByteArray& Dir, QByteArray& Name, QByteArray& Ext);
void FSplitW(const QString& FileName, QString& Dir, QString& Name, QString& Ext);

// Local time; Hundredths = milliseconds div 10.
void GetTime(std::uint16_t& Hour, std::uint16_t& Minute, std::uint16_t& Second, std::uint16_t& Hundredths);
// Hour * 360,000 + Minute * 6,000 + Second * 100 + Hundredths, of now or of
// the given clock reading.
std::uint32_t TimeOfDayHundredths();
std::uint32_t TimeOfDayHundredths(std::uint16_t Hour, std::uint16_t Minute, std::uint16_t Second,
                                  std::uint16_t Hundredths);

// The pending I/O result of the calling thread: the legacy file routines
// leave their error code here (0 = no error) until someone takes it.
void SetIOResult(std::uint32_t Code);
// Takes (and thereby clears) the pending I/O result, keeps it as the
// thread's last I/O result and returns it.
std::uint32_t IOResultCached();
// The thread's last I/O result as IOResultCached kept it.
std::uint32_t LastIOResult();

// The current folder of the process when the program started (raw bytes).
QByteArray StartDir();
// The base library never changes the current folder (run threads share
// the process), so there is nothing to change back; kept for the callers
// that end with it.
void RestoreStartDir();

} // namespace KrDos
