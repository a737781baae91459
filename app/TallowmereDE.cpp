// The interactive program. On a display it opens its main window; the
// profiles named on its command line run without it, their progress,
// questions and choices as windows where a display exists.
#include "app/ProgramBlock.h"
#include "ui/kit/widgets/WidgetsBackend.h"
#include "ui/main/SyncMain.h"

#include <QApplication>

namespace {

std::unique_ptr<QCoreApplication> startWindows(int& Argc, char** Argv) {
    auto application = std::make_unique<QApplication>(Argc, Argv);
    WidgetsBackend::InstallWindows();
    return application;
}

} // namespace

int main(int argc, char** argv) {
    ProgramBlock::WindowProgram = &SyncMain::RunWindow;
    return ProgramBlock::Main(argc, argv, &ProgramBlock::Run, &startWindows);
}
