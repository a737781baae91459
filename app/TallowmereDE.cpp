// The interactive program. For now it starts, sets up the base library's
// process state and its hooks, and ends.
#include "base/Crt.h"
#include "base/ErrMsgs.h"
#include "ui/kit/KitStartup.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    Crt::InitConsole();
    KitStartup::InstallHooks();
    return ErrMsgs::ExitProgram(0);
}
