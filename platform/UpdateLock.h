#pragma once
// An exclusive lock that one process holds while it updates a file it
// replaces as a whole: from reading the file to writing it back (a reference
// database from its load to its save), so that two processes never both
// read the old content and the second save loses what the first one added.
//
// The lock is an flock on a companion file beside the file, named "." + the
// file's name + ".lock": the file itself is replaced by rename on every save,
// and a lock on it would stay with the old copy. The companion is created
// when needed (mode 0600, never through a link); the lock is the flock alone,
// never the companion's existence, so one left behind, by a killed process or
// on purpose (Companion::Keep), is simply reused. Other processes and other
// lock objects of the same process exclude each other.
#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

// One try of something another holder may keep from us for a while. Again:
// what was tried changed under us, and the next try follows at once.
enum class TryResult { Done, Busy, Again, Failed };

// Calls Attempt until it gives Done (true) or Failed (false, with the last
// error it set), or until WaitMs milliseconds have passed while it gave Busy
// (false, ERROR_SHARING_VIOLATION); with WaitMs 0 a Busy ends it at once. The pauses
// between tries start at 0.2 ms and double up to MaxPauseMs, so the moment a
// short holder lets go is caught without spinning on a long one.
bool retryWhileBusy(int WaitMs, int MaxPauseMs, const std::function<TryResult()>& Attempt);

// An exclusive flock on Fd within WaitMs (see retryWhileBusy).
bool lockWithin(int Fd, int WaitMs, int MaxPauseMs);

// What becomes of the companion when the lock is released.
enum class Companion {
    // Removed: nothing stays beside a file in a folder that is not ours
    // (a database copy at the root of a medium or share).
    Remove,
    // Left in place for the next holder: for files in the program's own
    // folders that are locked on every run, where making and removing the
    // companion would rewrite the folder and the inode tables each time.
    Keep,
};

class UpdateLock {
public:
    UpdateLock() = default;
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    // Takes the lock of path, waiting up to waitMs milliseconds (0: not at
    // all) while another holder has it. False with the last error set:
    // ERROR_SHARING_VIOLATION when it is still held elsewhere, the error of
    // the folder when the companion cannot be created, ERROR_ACCESS_DENIED
    // when something other than a regular file stands at its name. Taking a
    // lock releases the one held before; companion says what its release
    // does with the companion.
    bool acquire(const QString& path, int waitMs, Companion companion = Companion::Remove);
    void release();
    bool held() const { return fd_ >= 0; }
    // The file whose lock is held (empty when none is).
    const QString& path() const { return path_; }

private:
    int fd_ = -1;
    bool keep_ = false;
    QByteArray lockName_;
    QString path_;
};

} // namespace platform
