/*
 * Drives one snapshot session of the platform layer and turns its result codes into exceptions.
 * The wrapper methods return plain codes, and the caller passes them to CheckVssResult, which
 * throws on a negative one. DoSnapshotSet marks an operation as pending, WaitForAsync polls it to
 * its end and clears the mark. PumpMessages runs in both places, so a window stays responsive
 * while the calling thread is blocked here.
 */
#include "base/KrVssAbstract.h"

#include "base/Hex.h"
#include "platform/Snapshot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <thread>

namespace KrVssAbstract {

std::atomic<TIdleHook> IdleHook{nullptr};
std::atomic<bool> ServiceProgram{false};
std::atomic<int> AsyncWaitLimitMs{10 * 60 * 1000};

namespace {

// HRESULT of the Windows time-out error: an operation that never ends.
constexpr std::int32_t E_TIMEOUT = std::int32_t(0x800705B4u);
constexpr std::int32_t E_UNEXPECTED = std::int32_t(0x8000FFFFu);

} // namespace

void NoIdle() {}

void PumpMessages() {
    // The hook is loaded once into a local, so another thread that clears IdleHook between the
    // test and the call cannot cause a call through null.
    if (TIdleHook hook = IdleHook.load()) {
        hook();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
}

QString VssErrorMessage(std::int32_t Result) {
    // Failure codes have the top bit set and are negative as int32, so the value is compared as
    // unsigned to match the labels.
    switch (std::uint32_t(Result)) {
    case 0x8004230Cu:
    case 0x8004230Eu:
        return QStringLiteral("Volume not supported.");
    case 0x80042312u:
        return QStringLiteral("Maximum number of volumes reached.");
    case 0x80042316u:
        return QStringLiteral("Another snapshot operation is currently in progress.");
    case 0x80042317u:
        return QStringLiteral("Maximum number of snapshots reached.");
    default:
        break;
    }
    QString msg =
        QStringLiteral("VSS Error Code ") + QString::fromLatin1(Hex::LongwordToHex(std::uint32_t(Result)));
    if (ServiceProgram.load()) msg += QStringLiteral(", cannot be used by service.");
    return msg;
}

tKrVssAbstractClass::tKrVssAbstractClass() = default;
tKrVssAbstractClass::~tKrVssAbstractClass() = default;

bool tKrVssAbstractClass::HasBackupComponents() const {
    return session_ != nullptr;
}

bool tKrVssAbstractClass::HasAsync() const {
    return session_ && async_;
}

std::int32_t tKrVssAbstractClass::CancelAsync() {
    return HasAsync() ? session_->cancel() : E_UNEXPECTED;
}

std::int32_t tKrVssAbstractClass::QueryAsyncStatus(std::int32_t& Status) {
    if (!HasAsync()) return E_UNEXPECTED;
    return session_->queryStatus(Status);
}

void tKrVssAbstractClass::ReleaseAsync() {
    async_ = false;
}

std::int32_t tKrVssAbstractClass::CreateBackupComponents() {
    std::int32_t result = 0;
    session_ = platform::openSnapshotSession(result);
    // A null session with a success code would pass CheckVssResult, so the code is replaced; the
    // next line does the reverse and drops a session that came with a failure.
    if (!session_ && result >= 0) result = platform::SNAPSHOT_NOT_AVAILABLE;
    if (result < 0) session_.reset();
    return result;
}

std::int32_t tKrVssAbstractClass::AddToSnapshotSet(const QString& VolumeName) {
    return session_ ? session_->addVolume(VolumeName) : E_UNEXPECTED;
}

std::int32_t tKrVssAbstractClass::DoSnapshotSet() {
    if (!session_) return E_UNEXPECTED;
    const std::int32_t r = session_->start();
    // Only an accepted start counts as pending. After a refused one WaitForAsync returns at once
    // instead of polling.
    async_ = r >= 0;
    return r;
}

std::int32_t tKrVssAbstractClass::GetSnapshotProperties(QString& DevicePath) {
    if (!session_) return E_UNEXPECTED;
    DevicePath = session_->devicePath();
    return 0;
}

std::int32_t tKrVssAbstractClass::BackupComplete() {
    if (!session_) return E_UNEXPECTED;
    session_->release();
    return 0;
}

void tKrVssAbstractClass::ReleaseBackupComponents() {
    async_ = false;
    // After BackupComplete this is the second release() on the same session, so release() has to
    // tolerate being repeated.
    if (session_) session_->release();
    session_.reset();
}

std::unique_ptr<tKrVssAbstractClass> CreateVssWrapper() {
    return std::make_unique<tKrVssAbstractClass>();
}

void CheckVssResult(tKrVssAbstractClass*, std::int32_t Result) {
    PumpMessages();
    if (Result >= 0) return;
    throw EOleSysError(VssErrorMessage(Result), Result);
}

void WaitForAsync(tKrVssAbstractClass& Wrapper, const std::atomic<bool>* CancelFlag) {
    if (!Wrapper.HasAsync()) return;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        PumpMessages();
        std::int32_t status = 0;
        const std::int32_t r = Wrapper.QueryAsyncStatus(status);
        PumpMessages();
        if (r < 0) {
            // The mark is cleared before the throw, or a later ReleaseSnapshot would wait again
            // for the same operation. As r is negative here, CheckVssResult does not return.
            Wrapper.ReleaseAsync();
            CheckVssResult(&Wrapper, r);
        }
        if (status == VSS_S_ASYNC_FINISHED) break;
        if (status != VSS_S_ASYNC_PENDING) {
            // Failed or cancelled by the service: waiting longer would never end.
            Wrapper.ReleaseAsync();
            if (status == VSS_S_ASYNC_CANCELLED) throw EOleSysError(QStringLiteral("Canceled."), status);
            // An unknown status that is not negative, such as 0, is no failure code by itself, so
            // E_UNEXPECTED stands in for it.
            const std::int32_t code = status < 0 ? status : E_UNEXPECTED;
            throw EOleSysError(VssErrorMessage(code), code);
        }
        if (CancelFlag && CancelFlag->load()) {
            // The operation may have finished just before the cancel reached it; the snapshot then
            // exists and the wait ends as a success.
            if (Wrapper.CancelAsync() == VSS_S_ASYNC_FINISHED) break;
            Wrapper.ReleaseAsync();
            throw EOleSysError(QStringLiteral("Canceled."), 0);
        }
        // Tested after the status, so an operation that has finished is not reported as timed out.
        // The limit starts at 600000 ms, ten minutes, and is read anew on each pass.
        if (waited.elapsed() > AsyncWaitLimitMs.load()) {
            Wrapper.ReleaseAsync();
            throw EOleSysError(VssErrorMessage(E_TIMEOUT), E_TIMEOUT);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Wrapper.ReleaseAsync();
}

void PrepareBackup(tKrVssAbstractClass& Wrapper, const std::atomic<bool>*) {
    // Drops any session from earlier use, so that a reused wrapper starts without one and without
    // a pending mark.
    Wrapper.ReleaseBackupComponents();
    try {
        CheckVssResult(&Wrapper, Wrapper.CreateBackupComponents());
    } catch (const std::exception&) {
        throw EOleSysError(QStringLiteral("Volume Shadow Service API missing."), 0);
    }
}

} // namespace KrVssAbstract
