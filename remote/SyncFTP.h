#pragma once
// The program-wide settings of the remote sides in section "Main":
// "FTPTimeout" (seconds, 5 to 6000, default 20), "FTPRetries" (at least 2,
// default 2) and "FTPCommand" (the custom listing command, empty = "LIST").
// Values outside the ranges are clamped on reading and on writing; a value
// that is not a number counts as the default.
#include <QByteArray>
#include <atomic>
#include <cstdint>

namespace SyncFTP {

inline constexpr std::int32_t DefaultTimeoutSeconds = 20;
inline constexpr std::int32_t MinTimeoutSeconds = 5;
inline constexpr std::int32_t MaxTimeoutSeconds = 6000;
inline constexpr std::int32_t DefaultRetries = 2;
inline constexpr std::int32_t MinRetries = 2;

// What every traverser reads: the timeout in seconds (the back-ends get
// milliseconds) and the retries of remote operations.
extern std::atomic<std::int32_t> FTPTimeout;
extern std::atomic<std::int32_t> FTPRetries;

std::int32_t ClampTimeout(std::int32_t Seconds);
std::int32_t ClampRetries(std::int32_t Retries);

// Reads both settings, clamped, into FTPTimeout and FTPRetries. Called when
// the settings dialog opens and before every connection attempt.
void ReadInternetTimeouts();
// Clamps both variables and writes them to section "Main".
void WriteInternetTimeouts();
// The value of "FTPCommand" (may be empty).
QByteArray ReadFTPCommand();

} // namespace SyncFTP
