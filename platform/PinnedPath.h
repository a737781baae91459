#pragma once
// A file or folder held by a descriptor that was opened without following a
// symbolic link (O_PATH|O_NOFOLLOW), so that times, permission bits and
// security go to the object that was checked, never through a link that
// someone put in its place. Calls that take a path get Name(), which names
// the held object itself.
#include "platform/BasicTypes.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace platform {

struct FileInfo;
struct HeldName;

class PinnedPath {
public:
    PinnedPath() = default;
    ~PinnedPath();
    PinnedPath(const PinnedPath&) = delete;
    PinnedPath& operator=(const PinnedPath&) = delete;

    // False with the last error set: 2 or 3 when missing, 1921 when the
    // path is a symbolic link (refused).
    bool open(const QString& Path);
    // Holds what Path leads to, through symbolic links at any level (for a
    // profile that follows links on purpose). False with the last error set.
    bool openTarget(const QString& Path);
    // Holds the folder Folder, which lies at or below Base, reached without
    // following a symbolic link at any level below Base (Base itself is
    // resolved as the system resolves it). False with the last error set:
    // 1921 when a level is a link, 3 when one is missing, 267 when one is
    // no folder, 87 when Folder does not lie below Base.
    bool openFolderBelow(const QString& Base, const QString& Folder);
    // Holds Path, a file or folder at or below Base: its folders are reached
    // as openFolderBelow reaches them, and its own name is not followed
    // either. Base itself is held when Path is Base. False with the last
    // error set as there, and 1921 when Path itself is a link.
    bool openBelow(const QString& Base, const QString& Path);
    // Holds the name At names in its held folder (platform/FsAt.h), a link
    // at it not followed either. False with the last error set: 2 when it
    // is missing, 1921 when it is a link, 123 for a name that is no one
    // level.
    bool openAt(const HeldName& At);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    bool isDirectory() const { return directory_; }
    bool isRegular() const { return regular_; }
    // Permission bits (07777) as opened.
    std::uint32_t mode() const { return mode_; }
    // "/proc/self/fd/N": a path that reaches the held object only.
    QString name() const;
    // The held descriptor (O_PATH), for the descriptor forms of
    // platform/FsAt.h; it stays this object's. -1 when nothing is held.
    int descriptor() const { return fd_; }
    // The held object's status (times, mode, size) from its descriptor,
    // never by a name again. False with the last error set.
    bool status(FileInfo& Out) const;
    // A zero time stays as it is. False with the last error set.
    bool setTimes(FileTime64 LastAccess, FileTime64 LastWrite);
    // Sets the permission bits (07777 of Mode). False with the last error.
    bool setMode(std::uint32_t Mode);
    // Applies the settable attribute bits as platform::setAttributes does
    // (read-only clears every write bit, clearing it gives the owner's write
    // bit back). False with the last error.
    bool setAttributes(std::uint32_t Attributes);

private:
    // Takes Fd (closed on failure). False with the last error when it cannot
    // be looked at, and 1921 when it is a link.
    bool hold(int Fd);

    int fd_ = -1;
    bool directory_ = false;
    bool regular_ = false;
    std::uint32_t mode_ = 0;
};

// Makes the missing levels of Folder below Base (as openFolderBelow reaches
// them, never through a link): a level that is a link or no folder fails
// (1921, 267), a level made meanwhile by someone else counts as there.
// Count grows by the folders made here, Created (when given) receives them.
// False with the last error set.
bool forceFoldersBelow(const QString& Base, const QString& Folder, int& Count, QStringList* Created = nullptr,
                       unsigned Mode = 0777);
// The same through links at the levels below Base, for a profile that
// follows links on purpose: each level is still made from the folder above
// it as reached, never by a path walked again.
bool forceFoldersThrough(const QString& Base, const QString& Folder, int& Count,
                         QStringList* Created = nullptr, unsigned Mode = 0777);

} // namespace platform
