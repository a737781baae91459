// The service program: the profiles named on its command line, without any
// window, or the system service when a service manager starts it.
#include "app/ProgramBlock.h"
#include "service/ServiceControl.h"
#include "service/TmxServiceUnit.h"

int main(int argc, char** argv) {
    // Before any thread exists, or a thread that lets a signal through would
    // end the service.
    TmxServiceUnit::PrepareControlSignals(argc, argv);
    return ProgramBlock::Main(argc, argv, &TmxServiceUnit::Run);
}
