#pragma once
// The snapshot service as the snapshot object uses it: a wrapper over one
// snapshot session of the system, the wait for its asynchronous operations,
// the result check with its messages, and the idle hook that keeps windows
// alive meanwhile.
#include "base/Exceptions.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {
class SnapshotSession;
}

namespace KrVssAbstract {

// A failure of the snapshot service, carrying its result code.
class EOleSysError : public Exception {
public:
    EOleSysError(QString message, std::int32_t code) : Exception(std::move(message)), code_(code) {}
    std::int32_t ErrorCode() const noexcept { return code_; }

private:
    std::int32_t code_;
};

inline constexpr std::int32_t VSS_S_ASYNC_PENDING = 0x00042309;
inline constexpr std::int32_t VSS_S_ASYNC_FINISHED = 0x0004230A;
inline constexpr std::int32_t VSS_S_ASYNC_CANCELLED = 0x0004230B;

// Run during every check and wait: the application's message pump normally,
// NoIdle in thread mode. Empty at start.
using TIdleHook = void (*)();
extern std::atomic<TIdleHook> IdleHook;
void NoIdle();
// IdleHook when set, else the pending events of the application when the
// calling thread is its main thread.
void PumpMessages();

// Set in the service program: unknown result codes then add that the
// snapshot cannot be used by the service.
extern std::atomic<bool> ServiceProgram;
// The longest wait for one asynchronous operation; an operation still
// pending then ends the wait with an error.
extern std::atomic<int> AsyncWaitLimitMs;

// The message of a failed result code.
QString VssErrorMessage(std::int32_t Result);

class tKrVssAbstractClass {
public:
    tKrVssAbstractClass();
    virtual ~tKrVssAbstractClass();
    tKrVssAbstractClass(const tKrVssAbstractClass&) = delete;
    tKrVssAbstractClass& operator=(const tKrVssAbstractClass&) = delete;

    bool HasBackupComponents() const;
    bool HasAsync() const;
    std::int32_t CancelAsync();
    std::int32_t QueryAsyncStatus(std::int32_t& Status);
    void ReleaseAsync();
    // Opens a session of the system's snapshot service; on failure nothing
    // is kept.
    std::int32_t CreateBackupComponents();
    std::int32_t AddToSnapshotSet(const QString& VolumeName);
    // Starts the snapshot; the operation is then the pending one.
    std::int32_t DoSnapshotSet();
    std::int32_t GetSnapshotProperties(QString& DevicePath);
    // Ends the backup: the session drops its snapshot.
    std::int32_t BackupComplete();
    void ReleaseBackupComponents();

private:
    std::unique_ptr<platform::SnapshotSession> session_;
    bool async_ = false;
};

// A new wrapper for this system.
std::unique_ptr<tKrVssAbstractClass> CreateVssWrapper();

// Pumps, then raises EOleSysError for a negative result.
void CheckVssResult(tKrVssAbstractClass* Wrapper, std::int32_t Result);
// Waits for the pending operation (none: returns at once). A set cancel
// flag cancels it ("Canceled."); an operation that ends neither finished nor
// pending, or outlasts AsyncWaitLimitMs, raises.
void WaitForAsync(tKrVssAbstractClass& Wrapper, const std::atomic<bool>* CancelFlag);
// A fresh session; "Volume Shadow Service API missing." when the system has
// no snapshot service.
void PrepareBackup(tKrVssAbstractClass& Wrapper, const std::atomic<bool>* CancelFlag);

} // namespace KrVssAbstract
