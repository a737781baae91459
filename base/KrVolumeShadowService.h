#pragma once
// A snapshot of one volume, so that files that other programs hold open can
// be read as they were. The preparation makes one object per local side that
// asks for it, reads that side under DevicePath and frees the object when
// the run is done. Without a snapshot service CreateSnapshot is false with
// LastError set, and the caller reads the live files.
#include "base/KrVssAbstract.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

namespace KrVolumeShadowService {

// The control that shows progress and failure texts, when the caller has one.
class tStatusLabel {
public:
    virtual ~tStatusLabel() = default;
    virtual void SetCaption(const QString& Caption) = 0;
};

class tKrVolumeShadowService {
public:
    tKrVolumeShadowService() = default;
    // Releases a snapshot still held.
    ~tKrVolumeShadowService();
    tKrVolumeShadowService(const tKrVolumeShadowService&) = delete;
    tKrVolumeShadowService& operator=(const tKrVolumeShadowService&) = delete;

    // True when the snapshot exists; DevicePath is then the folder under
    // which the volume's files are read as they were. The cancel flag is
    // only read.
    bool CreateSnapshot(const QString& Volume, QString& DevicePath, tStatusLabel* StatusLabel,
                        const std::atomic<bool>* CancelFlag);
    // Ends the backup and drops the snapshot; always true.
    bool ReleaseSnapshot(const std::atomic<bool>* CancelFlag);

    // The message of the last failure of CreateSnapshot.
    QByteArray LastError;

private:
    std::unique_ptr<KrVssAbstract::tKrVssAbstractClass> Wrapper;
};

} // namespace KrVolumeShadowService
