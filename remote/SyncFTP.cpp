/*
 * Keeps the program-wide timeout and retry count in two atomics and moves them between memory and
 * the stored settings. Reading and writing both clamp. A caller may therefore store a raw number
 * and let WriteInternetTimeouts bring it into range.
 */
#include "remote/SyncFTP.h"

#include "base/KrutilsSettings.h"

#include <algorithm>

namespace SyncFTP {

std::atomic<std::int32_t> FTPTimeout{DefaultTimeoutSeconds};
std::atomic<std::int32_t> FTPRetries{DefaultRetries};

namespace {

std::int32_t readNumber(const char* Key, std::int32_t Default) {
    QByteArray v;
    Krutils::ReadSetting(Key, "Main", v);
    bool ok = false;
    const qlonglong n = v.trimmed().toLongLong(&ok);
    if (!ok) return Default;
    // Narrowed by clamping, not by a bare cast: "3000000000" becomes INT32_MAX, which ClampTimeout
    // then turns into 6000.
    return std::int32_t(std::clamp<qlonglong>(n, INT32_MIN, INT32_MAX));
}

} // namespace

std::int32_t ClampTimeout(std::int32_t Seconds) {
    return std::clamp(Seconds, MinTimeoutSeconds, MaxTimeoutSeconds);
}

std::int32_t ClampRetries(std::int32_t Retries) {
    return std::max(Retries, MinRetries);
}

void ReadInternetTimeouts() {
    FTPTimeout = ClampTimeout(readNumber("FTPTimeout", DefaultTimeoutSeconds));
    FTPRetries = ClampRetries(readNumber("FTPRetries", DefaultRetries));
}

void WriteInternetTimeouts() {
    FTPTimeout = ClampTimeout(FTPTimeout);
    FTPRetries = ClampRetries(FTPRetries);
    Krutils::WriteSetting("FTPTimeout", QByteArray::number(FTPTimeout.load()), "Main");
    Krutils::WriteSetting("FTPRetries", QByteArray::number(FTPRetries.load()), "Main");
}

QByteArray ReadFTPCommand() {
    QByteArray v;
    Krutils::ReadSetting("FTPCommand", "Main", v);
    return v;
}

} // namespace SyncFTP
