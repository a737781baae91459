#pragma once
// The service program's window as a module beside BrindlewickService,
// loaded only when the program runs as an ordinary application on a
// display. The module holds the window and links Qt Widgets; it reaches the
// service only through the virtual calls of app/ServiceWindowLink.h, so it
// takes nothing from the executable and the service never links a window
// library.
#include "app/ProgramBlock.h"
#include "app/ServiceWindowLink.h"

namespace ServiceWindow {

// The file beside the executable.
inline constexpr const char* ModuleFile = "BrindlewickService-windows.so";
// The entry point's name: a function returning the module's table.
inline constexpr const char* ModuleEntry = "tmx_service_window_module";
// Changes with the table's layout or the link's classes: a module of
// another build is refused rather than called through a table it does not
// have.
inline constexpr int ModuleInterface = 1;

struct TModule {
    int Interface;
    // The application object the window needs; nothing else of the
    // interactive program's windows is installed.
    ProgramBlock::TWindowsStart Start;
    // The window of a host (ServiceWindowLink::OpenWindow).
    ServiceWindowLink::TOpenWindow Open;
};

} // namespace ServiceWindow

extern "C" const ServiceWindow::TModule* tmx_service_window_module();
