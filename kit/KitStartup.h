#pragma once
// What every program with the UI kit does once at start, before any other
// routine: connects the base library's hooks to the security records, the
// question window and the progress window.

namespace KitStartup {

// Installs the file security provider (KrFileSecurity), the yes/no question
// hook (Decision) and the progress hooks of the base library (Progress:
// the file routines' window, the message pump and the wait for external
// commands).
void InstallHooks();

} // namespace KitStartup
