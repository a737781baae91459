// The interactive program. For now it starts, sets up the base library's
// process state and ends.
#include "base/Crt.h"
#include "base/ErrMsgs.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    Crt::InitConsole();
    return ErrMsgs::ExitProgram(0);
}
