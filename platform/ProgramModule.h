#pragma once
// Parts of a program kept in a module file beside its executable, loaded by
// the processes that need them only: the others never pay for loading and
// relocating the libraries those parts bring along.
#include <QString>

namespace platform {

// The address of Symbol in the module FileName from the running executable's
// folder, the module loaded (once) with every reference it makes resolved at
// once: a module that needs something the program lacks fails here, not in
// the middle of a run. Null with Error saying why (module missing, not
// loadable, no such symbol). The module stays loaded until the process ends.
void* programModuleSymbol(const QString& FileName, const char* Symbol, QString& Error);

// The address of Symbol in the system library SoName ("libfoo.so.4"),
// found where the dynamic loader finds libraries and loaded once with every
// reference resolved at once, so that a program pays for a library it needs
// only in some runs only in those. Null with Error saying why.
void* systemLibrarySymbol(const char* SoName, const char* Symbol, QString& Error);

} // namespace platform
