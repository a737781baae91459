// The service program. This build runs the profiles named on its command
// line without any window; the system service comes later.
#include "base/Crt.h"
#include "base/ErrMsgs.h"
#include "platform/FileNames.h"
#include "service/TmxServiceUnit.h"
#include "ui/kit/KitStartup.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv) {
    Crt::InitConsole();
    KitStartup::InstallHooks();
    QCoreApplication application(argc, argv);
    QStringList arguments;
    // Arguments are file names as often as not: no byte of them is lost.
    for (int i = 1; i < argc; ++i)
        arguments << platform::decodeFileName(QByteArray(argv[i]));
    return ErrMsgs::ExitProgram(TmxServiceUnit::Run(arguments));
}
