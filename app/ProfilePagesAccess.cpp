/*
 * Keeps one process-wide factory pointer in an atomic, so it can be installed and read without a
 * lock.
 */
#include "app/ProfilePagesAccess.h"

#include <atomic>

namespace ProfilePagesAccess {

namespace {
std::atomic<TOptionDialogFactory> installedFactory{nullptr};
}

void InstallOptionDialogFactory(TOptionDialogFactory Factory) { installedFactory = Factory; }

TOptionDialogFactory OptionDialogFactory() { return installedFactory.load(); }

} // namespace ProfilePagesAccess
