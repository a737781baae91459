#pragma once
// The terminal a process writes its progress to, when there is one.

namespace platform {

// Whether Fd is a terminal (not a file, a pipe or /dev/null).
bool isTerminal(int Fd);

// Columns of the terminal at Fd; 0 when Fd is no terminal or does not say.
int terminalColumns(int Fd);

} // namespace platform
