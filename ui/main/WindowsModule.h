#pragma once
// The windows of TallowmereDE as a module of their own, loaded only by the
// processes that show windows. The module holds the windows' code and links
// Qt Widgets; everything else it uses (the engine, the application shell,
// the UI kit's core) it takes from the executable, so that one copy of each
// global exists.
#include "app/ProgramBlock.h"

// The file beside the executable.
inline constexpr const char* WindowsModuleFile = "TallowmereDE-windows.so";
// The entry point's name: a function returning the module's table.
inline constexpr const char* WindowsModuleEntry = "tmx_windows_module";
// Changes with the table's layout: a module of another build is refused
// rather than called through a table it does not have.
inline constexpr int WindowsModuleInterface = 1;

struct TWindowsModule {
    int Interface;
    // The application object with the windows' backend installed.
    ProgramBlock::TWindowsStart Start;
    // The program with its main window (ProgramBlock::WindowProgram).
    int (*RunWindow)(const QStringList& Arguments);
};

extern "C" const TWindowsModule* tmx_windows_module();
