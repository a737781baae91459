/*
 * Keeps one process-wide factory pointer and opens sessions through it; while it is null, opening
 * answers SNAPSHOT_NOT_AVAILABLE and no session.
 */
#include "platform/Snapshot.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<SnapshotFactory> factory{nullptr};

} // namespace

std::unique_ptr<SnapshotSession> openSnapshotSession(std::int32_t& result) {
    if (SnapshotFactory f = factory.load()) return f(result);
    result = SNAPSHOT_NOT_AVAILABLE;
    return nullptr;
}

void setSnapshotFactory(SnapshotFactory f) {
    factory.store(f);
}

} // namespace platform
