// The interactive program. On a display it opens its main window; the
// profiles named on its command line run without it, their progress,
// questions and choices as windows where a display exists.
//
// The windows live in a module beside the executable that only a process
// showing windows loads: a headless run (the scheduled ones, the workers)
// starts without loading and relocating Qt Widgets and what it pulls in.
#include "app/ProgramBlock.h"
#include "platform/AppendFile.h"
#include "platform/ProgramModule.h"
#include "ui/main/WindowsModule.h"

#include <QCoreApplication>

namespace {

// Why the windows could not be started; empty when they were or need not be.
QString windowsError;

std::unique_ptr<QCoreApplication> startWindows(int& Argc, char** Argv) {
    QString error;
    const auto entry = reinterpret_cast<const TWindowsModule* (*)()>(
        platform::programModuleSymbol(QLatin1String(WindowsModuleFile), WindowsModuleEntry, error));
    const TWindowsModule* module = entry ? entry() : nullptr;
    if (module && module->Interface != WindowsModuleInterface) {
        error = QStringLiteral("%1 gehört zu einer anderen Version des Programms.")
                    .arg(QLatin1String(WindowsModuleFile));
        module = nullptr;
    }
    if (!module) {
        windowsError = QStringLiteral("TallowmereDE: Die Programmfenster lassen sich nicht laden (%1). "
                                      "Ohne Anzeige (DISPLAY leer) laufen gespeicherte Profile weiter mit: "
                                      "TallowmereDE \"/RUNX=Profilname\" /S")
                           .arg(error);
        return nullptr;
    }
    ProgramBlock::WindowProgram = module->RunWindow;
    return module->Start(Argc, Argv);
}

int run(const QStringList& Arguments) {
    if (!windowsError.isEmpty()) {
        platform::appendData(platform::StandardErrorFd, windowsError.toUtf8() + '\n');
        return 1;
    }
    return ProgramBlock::Run(Arguments);
}

} // namespace

int main(int argc, char** argv) {
    return ProgramBlock::Main(argc, argv, &run, &startWindows);
}
