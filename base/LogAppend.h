#pragma once
// What the program-wide log files share when a line is appended: the line
// goes out in one piece, and writing it never changes the caller's errno or
// last error, since logs are written from error paths whose callers read
// their own error afterwards.
#include "platform/ErrorCodes.h"

#include <QByteArray>

#include <cerrno>
#include <cstdint>

namespace LogAppend {

// Saves errno and the last error on construction and restores both when it
// goes out of scope.
struct KeepErrorState {
    int savedErrno = errno;
    std::uint32_t savedLast = platform::lastError();
    ~KeepErrorState() {
        platform::setLastError(savedLast);
        errno = savedErrno;
    }
};

// Writes Data to Fd (opened with O_APPEND) with as few write() calls as the
// system allows, so that appends of other processes land before or after it,
// never inside it. Interrupted writes are resumed; a failing write ends it
// silently: a log line is never worth an error of its own.
void writeAll(int Fd, const QByteArray& Data);

} // namespace LogAppend
