/*
 * Loads shared libraries at run time and hands out the address of one symbol, either from a module
 * beside the executable or from a system library. Both ways end in symbolOf, and the dlopen handle
 * is never closed, so the addresses stay usable.
 */
#include "platform/ProgramModule.h"

#include "platform/FileNames.h"
#include "platform/Locations.h"

#include <dlfcn.h>

namespace platform {

namespace {

void* symbolOf(void* Handle, const char* Symbol, const QString& Where, QString& Error) {
    // Clears an older message, so that the text read after a failed dlsym belongs to this lookup.
    dlerror();
    void* address = dlsym(Handle, Symbol);
    if (!address) {
        const char* why = dlerror();
        Error = why ? QString::fromLocal8Bit(why) : (Where + QStringLiteral(": ") + QLatin1String(Symbol));
    }
    return address;
}

} // namespace

void* systemLibrarySymbol(const char* SoName, const char* Symbol, QString& Error) {
    void* handle = dlopen(SoName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        Error = why ? QString::fromLocal8Bit(why) : QString::fromLocal8Bit(SoName);
        return nullptr;
    }
    return symbolOf(handle, Symbol, QString::fromLocal8Bit(SoName), Error);
}

void* programModuleSymbol(const QString& FileName, const char* Symbol, QString& Error) {
    const QString dir = programDir();
    if (dir.isEmpty()) {
        Error = QStringLiteral("Der Ordner des Programms ist unbekannt.");
        return nullptr;
    }
    // Because the path holds a slash, dlopen takes it as it is and does not search the library
    // folders.
    const QString path = dir + QLatin1Char('/') + FileName;
    // Local: what the module defines is reached through dlsym only, while
    // its own references still go to the program's exported symbols.
    void* handle = dlopen(encodeFileName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        Error = why ? QString::fromLocal8Bit(why) : path;
        return nullptr;
    }
    return symbolOf(handle, Symbol, path, Error);
}

} // namespace platform
