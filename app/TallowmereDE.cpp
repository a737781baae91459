// The interactive program. Until its main window exists it runs the profiles
// named on its command line; on a display its progress, questions and
// choices come as windows.
#include "app/ProgramBlock.h"
#include "ui/kit/widgets/WidgetsBackend.h"

#include <QApplication>

namespace {

std::unique_ptr<QCoreApplication> startWindows(int& Argc, char** Argv) {
    auto application = std::make_unique<QApplication>(Argc, Argv);
    WidgetsBackend::InstallWindows();
    return application;
}

} // namespace

int main(int argc, char** argv) {
    return ProgramBlock::Main(argc, argv, &ProgramBlock::Run, &startWindows);
}
