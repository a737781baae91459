/*
 * Hooks up three units by plain calls in a fixed order, keeping no state.
 */
#include "kit/KitStartup.h"

#include "base/KrFileSecurity.h"
#include "kit/Decision.h"
#include "kit/Progress.h"

namespace KitStartup {

void InstallHooks() {
    KrFileSecurity::InstallFileSecurityProvider();
    Decision::Install();
    Progress::InstallBaseHooks();
}

} // namespace KitStartup
