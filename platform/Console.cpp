/*
 * Asks the kernel about a descriptor's terminal; a width the terminal has not set also comes back
 * as 0.
 */
#include "platform/Console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

bool isTerminal(int Fd) {
    return ::isatty(Fd) == 1;
}

int terminalColumns(int Fd) {
    struct winsize size {};
    if (!isTerminal(Fd) || ::ioctl(Fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

} // namespace platform
