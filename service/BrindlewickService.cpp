// The service program. This build runs the profiles named on its command
// line without any window; the system service comes later.
#include "app/ProgramBlock.h"
#include "service/TmxServiceUnit.h"

int main(int argc, char** argv) {
    return ProgramBlock::Main(argc, argv, &TmxServiceUnit::Run);
}
