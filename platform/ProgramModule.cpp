#include "platform/ProgramModule.h"

#include "platform/FileNames.h"
#include "platform/Locations.h"

#include <dlfcn.h>

namespace platform {

void* programModuleSymbol(const QString& FileName, const char* Symbol, QString& Error) {
    const QString dir = programDir();
    if (dir.isEmpty()) {
        Error = QStringLiteral("Der Ordner des Programms ist unbekannt.");
        return nullptr;
    }
    const QString path = dir + QLatin1Char('/') + FileName;
    // Local: what the module defines is reached through dlsym only, while
    // its own references still go to the program's exported symbols.
    void* handle = dlopen(encodeFileName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        Error = why ? QString::fromLocal8Bit(why) : path;
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle, Symbol);
    if (!address) {
        const char* why = dlerror();
        Error = why ? QString::fromLocal8Bit(why) : (path + QStringLiteral(": ") + QLatin1String(Symbol));
        return nullptr;
    }
    return address;
}

} // namespace platform
