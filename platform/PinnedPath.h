#pragma once
// A file or folder held by a descriptor that was opened without following a
// symbolic link (O_PATH|O_NOFOLLOW), so that times, permission bits and
// security go to the object that was checked, never through a link that
// someone put in its place. Calls that take a path get Name(), which names
// the held object itself.
#include "platform/BasicTypes.h"

#include <QString>
#include <cstdint>

namespace platform {

class PinnedPath {
public:
    PinnedPath() = default;
    ~PinnedPath();
    PinnedPath(const PinnedPath&) = delete;
    PinnedPath& operator=(const PinnedPath&) = delete;

    // False with the last error set: 2 or 3 when missing, 1921 when the
    // path is a symbolic link (refused).
    bool open(const QString& Path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    bool isDirectory() const { return directory_; }
    bool isRegular() const { return regular_; }
    // Permission bits (07777) as opened.
    std::uint32_t mode() const { return mode_; }
    // "/proc/self/fd/N": a path that reaches the held object only.
    QString name() const;
    // A zero time stays as it is. False with the last error set.
    bool setTimes(FileTime64 LastAccess, FileTime64 LastWrite);
    // Sets the permission bits (07777 of Mode). False with the last error.
    bool setMode(std::uint32_t Mode);

private:
    int fd_ = -1;
    bool directory_ = false;
    bool regular_ = false;
    std::uint32_t mode_ = 0;
};

} // namespace platform
