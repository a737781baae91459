/*
 * Runs file operations on a single name inside a folder the caller already holds open, so the way
 * to that folder is never looked up again. A step that takes a HeldName checks it and turns it
 * into bytes with encodeName, makes its system call on the descriptor, and turns errno into a
 * last-error code, mostly through setErrorAt. Moves try a rename first and use copyAcross only
 * between file systems. Descriptors handed out belong to the caller, who closes them.
 */
#include "platform/FsAt.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FsInternal.h"
#include "platform/PinnedPath.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The bytes of a held name: one level, never a path.
bool encodeName(const HeldName& at, QByteArray& out) {
    // Any negative descriptor is refused, AT_FDCWD among them, so a name is never resolved against
    // the current directory by mistake.
    if (at.folder < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (at.name.isEmpty()) {
        setLastError(ERROR_INVALID_NAME);
        return false;
    }
    out = encodeFileName(at.name);
    // A slash would let the name walk into another folder, and a NUL inside it would make the
    // kernel see a shorter name than the one checked here.
    if (out.contains('/') || out == "." || out == ".." ||
        std::memchr(out.constData(), 0, std::size_t(out.size()))) {
        setLastError(ERROR_INVALID_NAME);
        return false;
    }
    // The limit counts encoded bytes, not QString characters, so a name with fewer characters than
    // NAME_MAX can still be too long.
    if (out.size() > NAME_MAX) {
        setLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

// The folder is held: a missing name is a missing file.
std::uint32_t setErrorAt(int err) {
    if (err == ENOENT) {
        setLastError(ERROR_FILE_NOT_FOUND);
        return ERROR_FILE_NOT_FOUND;
    }
    setLastErrorFromErrno(err);
    return lastError();
}

bool statWith(const HeldName& at, int flags, FileInfo& out) {
    out = FileInfo();
    QByteArray n;
    if (!encodeName(at, n)) return false;
    struct statx st;
    if (detail::statxAt(at.folder, n.constData(), flags, st) != 0) {
        setErrorAt(errno);
        return false;
    }
    // The second lookup runs only when the status is that of a link, which needs
    // AT_SYMLINK_NOFOLLOW in flags; with flags 0 the status is already the target's.
    const bool linkDir = S_ISLNK(st.stx_mode) && detail::linkPointsToDir(at.folder, n.constData());
    fillFileInfo(st, n, linkDir, out);
    return true;
}

// Copies the file `from` names into a new file at `to` (content, times and
// mode, all read from the one descriptor), for a move across file systems.
bool copyAcross(int fromFolder, const QByteArray& from, int toFolder, const QByteArray& to, bool replace) {
    OpenOptions ro;
    ro.access = Access::Read;
    ro.noFollow = true;
    FileInfo si;
    const int in = detail::openFileFrom(fromFolder, from.constData(), from, false, ro, &si);
    if (in < 0) return false;
    OpenOptions wo;
    wo.access = Access::Write;
    wo.share = Share::None;
    wo.disposition = replace ? Disposition::CreateAlways : Disposition::CreateNew;
    wo.createMode = 0600;
    wo.noFollow = true;
    if (replace) {
        // A link at the target is replaced, never written through.
        struct stat tst;
        if (::fstatat(toFolder, to.constData(), &tst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(tst.st_mode))
            ::unlinkat(toFolder, to.constData(), 0);
    }
    const int out = detail::openFileFrom(toFolder, to.constData(), to, false, wo, nullptr);
    if (out < 0) {
        const std::uint32_t code = lastError();
        ::close(in);
        setLastError(code == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : code);
        return false;
    }
    std::uint32_t code = copyFileData(in, out, si.size);
    // Mode and times go on last, because writing the content would move the modification time
    // again.
    if (code == ERROR_SUCCESS) {
        ::fchmod(out, mode_t(si.mode & 07777));
        setFileTimesFd(out, 0, si.lastAccessTime, si.lastWriteTime);
    }
    ::close(in);
    // Some file systems report a failed write only at close, so its result counts as part of the
    // copy; an earlier copy error takes precedence.
    if (::close(out) != 0 && code == ERROR_SUCCESS) {
        setLastErrorFromErrno();
        code = lastError();
    }
    if (code != ERROR_SUCCESS) {
        ::unlinkat(toFolder, to.constData(), 0);
        setLastError(code);
        return false;
    }
    return true;
}

} // namespace

HeldName heldChild(const PinnedPath& Folder, const QString& Name) {
    return HeldName(Folder.descriptor(), Name);
}

bool statAt(const HeldName& at, FileInfo& out) {
    return statWith(at, AT_SYMLINK_NOFOLLOW, out);
}

bool statTargetAt(const HeldName& at, FileInfo& out) {
    return statWith(at, 0, out);
}

std::uint32_t getAttributesAt(const HeldName& at) {
    FileInfo info;
    return statAt(at, info) ? info.attributes : INVALID_FILE_ATTRIBUTES;
}

// Returns the error code itself, ERROR_SUCCESS when done. The O_PATH descriptor pins the item, so
// the change lands on what was opened even if the name is replaced in between.
std::uint32_t setAttributesAt(const HeldName& at, std::uint32_t attributes) {
    QByteArray n;
    if (!encodeName(at, n)) return lastError();
    const int fd = ::openat(at.folder, n.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return setErrorAt(errno);
    const int err = detail::setAttributesOfHeld(fd, attributes);
    ::close(fd);
    return err != 0 ? setErrorAt(err) : ERROR_SUCCESS;
}

// The creation time is accepted but ignored, as utimensat sets only access and modification times.
bool setFileTimesAt(const HeldName& at, FileTime64, FileTime64 lastAccess, FileTime64 lastWrite) {
    QByteArray n;
    if (!encodeName(at, n)) return false;
    struct timespec ts[2];
    detail::toTimespecs(lastAccess, lastWrite, ts);
    if (::utimensat(at.folder, n.constData(), ts, AT_SYMLINK_NOFOLLOW) != 0) {
        setErrorAt(errno);
        return false;
    }
    return true;
}

bool deleteFileAt(const HeldName& at) {
    QByteArray n;
    if (!encodeName(at, n)) return false;
    if (::unlinkat(at.folder, n.constData(), 0) != 0) {
        setErrorAt(errno);
        return false;
    }
    return true;
}

bool removeDirectoryAt(const HeldName& at) {
    QByteArray n;
    if (!encodeName(at, n)) return false;
    if (::unlinkat(at.folder, n.constData(), AT_REMOVEDIR) != 0) {
        const int err = errno;
        struct stat st;
        // ENOTDIR can mean that the name is no folder or that at.folder is none. Only a second
        // look that finds a non-folder at the name gives ERROR_DIRECTORY; a link to a folder
        // counts as a non-folder, since it is not followed.
        if (err == ENOTDIR && ::fstatat(at.folder, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(st.st_mode))
            setLastError(ERROR_DIRECTORY);
        else
            setErrorAt(err);
        return false;
    }
    return true;
}

bool createDirectoryAt(const HeldName& at, unsigned mode) {
    QByteArray n;
    if (!encodeName(at, n)) return false;
    if (::mkdirat(at.folder, n.constData(), mode_t(mode)) != 0) {
        setErrorAt(errno);
        return false;
    }
    return true;
}

int openFileAt(const HeldName& at, const OpenOptions& options, FileInfo* status) {
    QByteArray n;
    if (!encodeName(at, n)) return -1;
    return detail::openFileFrom(at.folder, n.constData(), n, false, options, status);
}

int holdItemAt(const HeldName& at) {
    QByteArray n;
    if (!encodeName(at, n)) return -1;
    // With O_PATH, O_NOFOLLOW yields a descriptor for a link itself instead of failing with ELOOP.
    const int fd = ::openat(at.folder, n.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) setErrorAt(errno);
    return fd;
}

int createUnnamedFileAt(int folder, unsigned mode) {
    if (folder < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // Without O_EXCL the file can later get a name through linkUnnamedFileAt; if it never does, it
    // vanishes when its last descriptor closes.
    const int fd = ::openat(folder, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, mode_t(mode & 07777));
    if (fd >= 0) return fd;
    const int err = errno;
    // File systems without unnamed files say so in several ways.
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL)
        setLastError(ERROR_NOT_SUPPORTED);
    else if (err == ENOENT || err == ENOTDIR)
        setLastError(ERROR_PATH_NOT_FOUND);
    else
        setLastErrorFromErrno(err);
    return -1;
}

bool linkUnnamedFileAt(int fd, const HeldName& at) {
    QByteArray n;
    if (!encodeName(at, n)) return false;
    if (::linkat(fd, "", at.folder, n.constData(), AT_EMPTY_PATH) == 0) return true;
    // Without the right to link by descriptor, through its name in /proc.
    if (errno == ENOENT || errno == EPERM) {
        char proc[64];
        // The entry in /proc is a link to the open file, so AT_SYMLINK_FOLLOW is what makes linkat
        // name the file and not the /proc link. Neither attempt replaces a taken name.
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        if (::linkat(AT_FDCWD, proc, at.folder, n.constData(), AT_SYMLINK_FOLLOW) == 0) return true;
    }
    setErrorAt(errno);
    return false;
}

bool moveFileAt(const HeldName& from, const HeldName& to, unsigned flags) {
    QByteArray s, t;
    if (!encodeName(from, s) || !encodeName(to, t)) return false;
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    // The four-argument renameNoReplaceAt is a different function from the two-argument one below,
    // which itself calls moveFileAt.
    const int rc = replace ? ::renameat(from.folder, s.constData(), to.folder, t.constData())
                           : renameNoReplaceAt(from.folder, s.constData(), to.folder, t.constData());
    if (rc == 0) return true;
    const int err = errno;
    if (err == EXDEV) {
        if (!(flags & MOVEFILE_COPY_ALLOWED)) {
            setLastErrorFromErrno(err);
            return false;
        }
        struct stat st;
        if (::fstatat(from.folder, s.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            setErrorAt(errno);
            return false;
        }
        // A folder never moves across file systems, and a link is never
        // read through: neither is copied.
        if (!S_ISREG(st.st_mode)) {
            setLastError(ERROR_NOT_SAME_DEVICE);
            return false;
        }
        // The source name goes only after the copy is complete and closed, so a failure before
        // that leaves the source in place.
        if (!copyAcross(from.folder, s, to.folder, t, replace)) return false;
        if (::unlinkat(from.folder, s.constData(), 0) != 0) {
            // All or nothing: a source that stays means the copy goes again.
            const int unlinkErr = errno;
            ::unlinkat(to.folder, t.constData(), 0);
            setErrorAt(unlinkErr);
            return false;
        }
        return true;
    }
    if (err == EEXIST) {
        setLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    setErrorAt(err);
    return false;
}

bool renameNoReplaceAt(const HeldName& from, const HeldName& to) {
    return moveFileAt(from, to, 0);
}

} // namespace platform
