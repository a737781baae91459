/*
 * Exports a table holding an interface number and two functions: one creates the QApplication and
 * installs the German Qt texts and the widgets backend, the other runs the main window.
 */
#include "ui/main/WindowsModule.h"

#include "ui/main/QtGermanTexts.h"
#include "ui/main/SyncMain.h"
#include "ui/widgets/WidgetsBackend.h"

#include <QApplication>

namespace {

std::unique_ptr<QCoreApplication> startWindows(int& Argc, char** Argv) {
    auto application = std::make_unique<QApplication>(Argc, Argv);
    QtGermanTexts::Install(*application);
    WidgetsBackend::InstallWindows();
    return application;
}

const TWindowsModule windowsModule{WindowsModuleInterface, &startWindows, &SyncMain::RunWindow};

} // namespace

extern "C" __attribute__((visibility("default"))) const TWindowsModule* tmx_windows_module() {
    return &windowsModule;
}
