#pragma once
// SIGTERM and SIGINT as a request to quit: the first one lets the program
// stop at its next safe point, a second one ends it at once.
#include <functional>

namespace platform {

// Called once, on a thread of its own (never inside the signal handler, so
// it may lock and write), for the first SIGTERM or SIGINT; Signal is its
// number.
using QuitHandler = std::function<void(int Signal)>;

// Installs the handling for both signals; a second one of either ends the
// process with exit code 128 + its number without running anything more.
// Only the first call installs; false when the handling could not be set up.
bool installQuitSignals(QuitHandler OnQuit);

// How many quit signals arrived so far.
int quitSignalCount();

} // namespace platform
