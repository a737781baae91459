#pragma once
// Last-resort diagnostics: unexpected errors and abnormal exit codes are
// appended to ERRORS.LOG in the state folder. Nothing here ever raises, so
// exception handlers and the end of the program may call it.
#include "platform/FileDevice.h"

#include <QByteArray>
#include <atomic>
#include <cstdint>

namespace ErrMsgs {

// The code the program ends with and the address of a run-time error (0 when
// there was none); the exit procedure reads both.
extern std::atomic<int> ExitCode;
extern std::atomic<std::uintptr_t> ErrorAddr;

// Appends "<program path> <Text>" as one line (CR LF) to ERRORS.LOG. A log
// that cannot be opened or created loses the line without notice.
void LogErrorLine(const QByteArray& Text);

// False when F is already open for writing (left as it is). Otherwise opens
// it for appending, creates it anew when that fails, and returns true; the
// caller closes it. I/O errors are kept as the thread's last I/O result
// (KrDos::IOResultCached), never raised.
bool AppendOrRewrite(platform::NamedFile& F);

// The exit procedure: records exit codes 2 to 254 in the error log.
void ExitLogger();

// Installs ExitLogger once, at program start, before any later unit installs
// its own exit procedure (those run before it at the end).
void InstallExitProcedure();

// Ends the process with Code, running the exit procedures.
[[noreturn]] int ExitProgram(int Code);

} // namespace ErrMsgs
