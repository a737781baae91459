// The service program: the profiles named on its command line, or the
// system service when a service manager starts it.
//
// As an ordinary application on a display it shows its small window, which
// lives in a module beside the executable: the system service, and every
// run without a display, never load a window library.
#include "app/ProgramBlock.h"
#include "platform/FileNames.h"
#include "platform/ProgramModule.h"
#include "service/RemoteSwitches.h"
#include "service/ServiceControl.h"
#include "service/TmxServiceUnit.h"
#include "ui/main/ServiceWindowModule.h"

#include <QCoreApplication>

namespace {

// An ordinary application on a display. A minimised worker outside thread
// mode ("/M" as the schedulers start them) would keep its form out of sight
// anyway: it stays headless.
bool windowWanted(const QStringList& Arguments) {
    if (!ProgramBlock::DisplayAvailable() ||
        TmxServiceUnit::ChooseMode(Arguments) != TmxServiceUnit::TProgramMode::Application)
        return false;
    const TmxMainFormCommon::TCommandLine line =
        TmxMainFormCommon::ParseArguments(Arguments, TmxServiceUnit::OwnSwitches());
    return !line.MinimizeAtStart || line.ThreadMode;
}

std::unique_ptr<QCoreApplication> startWindow(int& Argc, char** Argv) {
    QString error;
    const auto entry = reinterpret_cast<const ServiceWindow::TModule* (*)()>(platform::programModuleSymbol(
        QLatin1String(ServiceWindow::ModuleFile), ServiceWindow::ModuleEntry, error));
    const ServiceWindow::TModule* module = entry ? entry() : nullptr;
    if (module && module->Interface != ServiceWindow::ModuleInterface) {
        error = QStringLiteral("%1 gehört zu einer anderen Version des Programms.")
                    .arg(QLatin1String(ServiceWindow::ModuleFile));
        module = nullptr;
    }
    if (!module) {
        // The window only shows what the program does: the runs go on
        // without it.
        TmxServiceUnit::ErrorLine(
            QStringLiteral("Das Programmfenster lässt sich nicht laden (%1); es geht ohne Fenster weiter.")
                .arg(error));
        return nullptr;
    }
    ServiceWindowLink::OpenWindow = module->Open;
    return module->Start(Argc, Argv);
}

} // namespace

int main(int argc, char** argv) {
    // A relay or a control for another computer's program: nothing else of
    // the program runs (no settings, no logs, no window).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << platform::decodeFileName(QByteArray(argv[i]));
    if (RemoteSwitches::Requested(arguments)) {
        QCoreApplication application(argc, argv);
        return RemoteSwitches::Run(arguments);
    }
    // Before any thread exists, or a thread that lets a signal through would
    // end the service.
    TmxServiceUnit::PrepareControlSignals(argc, argv);
    return ProgramBlock::Main(argc, argv, &TmxServiceUnit::Run, &startWindow, &windowWanted);
}
