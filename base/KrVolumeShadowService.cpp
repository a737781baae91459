/*
 * Takes one volume through a snapshot: a new wrapper, a prepared session, the volume added, the
 * snapshot started and waited for, then its path handed out. Wrapper stays set after success and
 * keeps the snapshot readable until ReleaseSnapshot or the destructor drops it. A failure on the
 * way goes through the same release, so no half-built session remains.
 */
#include "base/KrVolumeShadowService.h"

namespace KrVolumeShadowService {

using namespace KrVssAbstract;

tKrVolumeShadowService::~tKrVolumeShadowService() {
    ReleaseSnapshot(nullptr);
}

bool tKrVolumeShadowService::CreateSnapshot(const QString& Volume, QString& DevicePath,
                                            tStatusLabel* StatusLabel, const std::atomic<bool>* CancelFlag) {
    try {
        Wrapper = CreateVssWrapper();
    } catch (const std::exception&) {
        Wrapper.reset();
        return false;
    }
    if (!Wrapper) {
        LastError = "Volume Shadow Service API missing.";
        return false;
    }
    try {
        if (StatusLabel) StatusLabel->SetCaption(QStringLiteral("Creating Volume Shadow For ") + Volume);
        // The system's snapshot service has no writers to find or enable:
        // the session is prepared once and takes the whole volume.
        PrepareBackup(*Wrapper, CancelFlag);
        CheckVssResult(Wrapper.get(), Wrapper->AddToSnapshotSet(Volume));
        CheckVssResult(Wrapper.get(), Wrapper->DoSnapshotSet());
        WaitForAsync(*Wrapper, CancelFlag);
        QString path;
        CheckVssResult(Wrapper.get(), Wrapper->GetSnapshotProperties(path));
        // Written only after every check has passed, so a failed call leaves the caller's
        // DevicePath as it was.
        DevicePath = path;
        return true;
    } catch (const Exception& e) {
        if (StatusLabel) StatusLabel->SetCaption(e.message());
        LastError = e.message().toUtf8();
        ReleaseSnapshot(CancelFlag);
        return false;
    }
}

bool tKrVolumeShadowService::ReleaseSnapshot(const std::atomic<bool>* CancelFlag) {
    if (!Wrapper) return true;
    if (Wrapper->HasBackupComponents()) {
        try {
            // If this wait throws, BackupComplete is skipped, but ReleaseBackupComponents below
            // still releases the session.
            if (Wrapper->HasAsync()) WaitForAsync(*Wrapper, CancelFlag);
            Wrapper->BackupComplete();
        } catch (const std::exception&) {
            // Releasing goes on whatever the service answers.
        }
        Wrapper->ReleaseAsync();
    }
    Wrapper->ReleaseBackupComponents();
    Wrapper.reset();
    return true;
}

} // namespace KrVolumeShadowService
