#pragma once
// What the program-wide log files share when a line is appended (the line
// itself goes out through platform::appendData): writing it never changes
// the caller's errno or last error, since logs are written from error paths
// whose callers read their own error afterwards.
#include "platform/ErrorCodes.h"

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

} // namespace LogAppend
