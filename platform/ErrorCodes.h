#pragma once
// The system keeps Windows error numbers as its own error codes: results,
// logs and retry decisions compare them. This is the one place where errno
// values become such codes, with a last error per thread.
#include <QString>
#include <cstdint>

namespace platform {

enum : std::uint32_t {
    ERROR_SUCCESS = 0,
    ERROR_INVALID_FUNCTION = 1,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_OUTOFMEMORY = 14,
    ERROR_NOT_SAME_DEVICE = 17,
    ERROR_NO_MORE_FILES = 18,
    ERROR_WRITE_PROTECT = 19,
    ERROR_NOT_READY = 21,
    ERROR_WRITE_FAULT = 29,
    ERROR_READ_FAULT = 30,
    ERROR_GEN_FAILURE = 31,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_LOCK_VIOLATION = 33,
    ERROR_HANDLE_EOF = 38,
    ERROR_HANDLE_DISK_FULL = 39,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_BAD_NETPATH = 53,
    ERROR_NETWORK_BUSY = 54,
    ERROR_UNEXP_NET_ERR = 59,
    ERROR_BAD_NET_NAME = 67,
    ERROR_FILE_EXISTS = 80,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BROKEN_PIPE = 109,
    ERROR_OPEN_FAILED = 110,
    ERROR_BUFFER_OVERFLOW = 111,
    ERROR_DISK_FULL = 112,
    ERROR_CALL_NOT_IMPLEMENTED = 120,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_INVALID_NAME = 123,
    ERROR_NEGATIVE_SEEK = 131,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_BUSY = 170,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_FILE_TOO_LARGE = 223,
    ERROR_NO_DATA = 232,
    ERROR_DIRECTORY = 267,
    ERROR_PIPE_CONNECTED = 535,
    ERROR_OPERATION_ABORTED = 995,
    ERROR_IO_INCOMPLETE = 996,
    ERROR_IO_PENDING = 997,
    ERROR_NOACCESS = 998,
    ERROR_CANTOPEN = 1011,
    ERROR_CANCELLED = 1223,
    ERROR_CONNECTION_REFUSED = 1225,
    ERROR_REQUEST_ABORTED = 1235,
    ERROR_PRIVILEGE_NOT_HELD = 1314,
    ERROR_NONE_MAPPED = 1332,
    ERROR_FILE_CORRUPT = 1392,
    ERROR_TIMEOUT = 1460,
    ERROR_CANT_RESOLVE_FILENAME = 1921,
};

// The Windows code for an errno value (ERROR_GEN_FAILURE for unknown ones).
std::uint32_t errorFromErrno(int err);

// Per-thread last error, as the file layer leaves it for its callers.
std::uint32_t lastError();
void setLastError(std::uint32_t code);
// Sets the last error with a sentence that names what failed and why (the
// path and its fault), for failures whose code alone would leave the user
// guessing; errorText appends it while the code is this thread's last error.
void setLastError(std::uint32_t code, const QString& detail);
// Takes errno of the calling thread, stores its mapping as last error and
// returns the code; remembers the errno so that its text can be appended.
std::uint32_t setLastErrorFromErrno();
void setLastErrorFromErrno(int err);

// German text of a code; when the code was last set from an errno on this
// thread, the strerror text is appended in parentheses, and when it was set
// with a detail, the detail. Unknown codes give "Fehler <code>".
QString errorText(std::uint32_t code);
// Only our own table's text, nothing appended ("" for unknown codes).
QString errorTableText(std::uint32_t code);

} // namespace platform
