#pragma once
// Point-in-time snapshots of a volume, so that files other programs hold
// open can be read as they were. The callers speak in the result and status
// codes of the snapshot service they were written for; a back-end answers in
// the same codes. This system has no snapshot back-end by default: opening a
// session answers "not available" and callers read the live files instead.
#include <QString>
#include <cstdint>
#include <memory>

namespace platform {

// Status of an asynchronous snapshot operation.
constexpr std::int32_t SNAPSHOT_ASYNC_PENDING = 0x00042309;
constexpr std::int32_t SNAPSHOT_ASYNC_FINISHED = 0x0004230A;
constexpr std::int32_t SNAPSHOT_ASYNC_CANCELLED = 0x0004230B;
// Result of a session that cannot be opened on this system (E_NOTIMPL).
constexpr std::int32_t SNAPSHOT_NOT_AVAILABLE = std::int32_t(0x80004001u);

// One snapshot of one volume. Results are 0 or a positive status for
// success, negative codes for failure.
class SnapshotSession {
public:
    virtual ~SnapshotSession() = default;
    // Names the volume (its mount point or a path on it) to take.
    virtual std::int32_t addVolume(const QString& volume) = 0;
    // Starts taking the snapshot; its progress is read with queryStatus.
    virtual std::int32_t start() = 0;
    virtual std::int32_t queryStatus(std::int32_t& status) = 0;
    // Asks the running operation to stop; SNAPSHOT_ASYNC_FINISHED when it
    // had already finished.
    virtual std::int32_t cancel() = 0;
    // The folder under which the snapshot's files are read.
    virtual QString devicePath() const = 0;
    // Drops the snapshot; also done when the session is destroyed.
    virtual void release() = 0;
};

// A new session, or nullptr with `result` set (SNAPSHOT_NOT_AVAILABLE when
// the system has no snapshot back-end).
std::unique_ptr<SnapshotSession> openSnapshotSession(std::int32_t& result);

// Installs a back-end (nullptr restores "not available"). Set before any
// snapshot is made; not guarded.
using SnapshotFactory = std::unique_ptr<SnapshotSession> (*)(std::int32_t& result);
void setSnapshotFactory(SnapshotFactory factory);

} // namespace platform
