// Until the scheduler's start from the window is built, the command line's
// "/AUTOSTART" reaches an empty one. Weak: the real handler replaces it.
#include "ui/main/SyncMain.h"

__attribute__((weak)) void TFSyncMain::btSchedulerClick() {}
