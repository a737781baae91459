#pragma once
// Every run of a profile holds the profile's run lock, in whichever process
// or thread it runs, so that two runs of one profile never write the same
// files and reference database at once. The lock is an flock on a file of
// the data folder named after a hash of the profile's name (names may hold
// any character and be longer than a file name may).
#include "platform/UpdateLock.h"

#include <QByteArray>
#include <QString>

namespace ProfileRunLock {

// The text of a run that found its profile running elsewhere, and of one
// whose lock could not be made (the reason follows).
extern const QByteArray AlreadyRunningText;
extern const QByteArray NoLockText;

// The file whose lock stands for the profile (UTF-8 name).
QString LockPath(const QByteArray& ProfileName);

class TProfileRunLock {
public:
    // Takes the profile's lock, waiting up to WaitMs while another run
    // holds it; false with the last error set when it could not be taken
    // (ERROR_SHARING_VIOLATION: another run holds it).
    bool Acquire(const QByteArray& ProfileName, int WaitMs = 0);
    void Release() { lock_.release(); }
    bool Held() const { return lock_.held(); }

private:
    platform::UpdateLock lock_;
};

} // namespace ProfileRunLock
