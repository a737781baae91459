/*
 * Guards the handover of work between threads by throwing at once when the calling thread has no
 * run context installed.
 */
#include "engine/prepare/RunContextCarrier.h"

namespace RunContextCarrier {

const SyncFileStuff::TRunContext& RequireInstalledContext() {
    const SyncFileStuff::TRunContext* context = SyncFileStuff::InstalledRunContext();
    if (!context) throw std::logic_error("work handed to another thread without the run context of its run");
    return *context;
}

} // namespace RunContextCarrier
