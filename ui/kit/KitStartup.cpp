/*
 * Installs the file security provider and the hooks of Decision and Progress in one call.
 */
#include "ui/kit/KitStartup.h"

#include "base/KrFileSecurity.h"
#include "ui/kit/Decision.h"
#include "ui/kit/Progress.h"

namespace KitStartup {

void InstallHooks() {
    KrFileSecurity::InstallFileSecurityProvider();
    Decision::Install();
    Progress::InstallBaseHooks();
}

} // namespace KitStartup
