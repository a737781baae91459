#pragma once
// A role that only one process of the user may hold at a time: an exclusive
// lock on a file of the runtime folder, held while the object lives and
// released by the system when the process ends however it ends.
#include <QString>

#include <memory>

namespace platform {

class TInstanceLock {
public:
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // Tries once, without waiting: nullptr while another process (or another
    // holder in this one) has the lock named Name, or when the runtime folder
    // cannot be used (last error set).
    static std::unique_ptr<TInstanceLock> Claim(const QString& Name);

private:
    explicit TInstanceLock(int Fd) : fd_(Fd) {}
    int fd_ = -1;
};

} // namespace platform
