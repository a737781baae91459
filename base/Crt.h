#pragma once
// The text console of the older parts: a message pump, the console log that
// last-resort lines go to, and the process settings made at start.
//
// On this platform the console does not swallow standard output: command-
// line runs need their output, so standard input and output stay as the
// process got them. The console log is the null device.
#include "platform/FileDevice.h"

#include <cstdint>

namespace Crt {

// Text attribute and its start value (light white on black).
extern std::uint8_t TextAttr;
extern std::uint8_t StartTextAttr;

// The console log: the null device, opened for writing by OpenNulLog. Lives
// until the very end of the process, so exit procedures may still use it.
platform::NamedFile& ConsoleLog();

// Start-up of the console (once): the console log is opened and the console's
// exit procedure installed in front of the chain (after the error log's).
void InitConsole();

// Dispatches every event waiting for the calling thread. A quit request to
// the application ends the program at once with exit code 255. Never waits;
// returns whether console keys are waiting, which is never the case.
bool KeyPressed();

// TextAttr := StartTextAttr.
void NormVideo();

// Opens the console log for writing, the first time only.
void OpenNulLog();

// Nothing to do; called when the main window goes away.
void DoneConsole();

} // namespace Crt
