/*
 * Does file work on Linux behind an interface with Windows-style error codes, attributes and time
 * stamps. A typical path function turns its text into bytes with encodePath, makes the system call
 * and, on failure, maps errno to a last error that tells a missing file from a missing parent
 * folder. Opens pass through openFileFrom, which checks what kind of file it got and keeps share
 * modes with locks. Copies are built on these opens, and a move turns into a copy plus a delete
 * when the two names lie on different file systems.
 */
#include "platform/Fs.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FsInternal.h"
#include "platform/LocalTime.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;

FileTime64 fromStatx(const struct statx_timestamp& t) {
    return fileTimeFromUnix(t.tv_sec, t.tv_nsec);
}

// Last element of a path, without trailing slashes.
QByteArrayView lastElement(const QByteArray& path) {
    // Trailing slashes are skipped first, so "/home/a/" gives "a"; "/" gives an empty view. The
    // view points into path and must not outlive it.
    const char* const data = path.constData();
    qsizetype end = path.size();
    while (end > 1 && data[end - 1] == '/')
        --end;
    const void* slash = end > 0 ? ::memrchr(data, '/', std::size_t(end)) : nullptr;
    const char* const first = slash ? static_cast<const char*>(slash) + 1 : data;
    return QByteArrayView(first, data + end - first);
}

// The entries "." and ".." begin with a dot too but stand for folders, so they do not count as
// hidden.
bool isHiddenName(QByteArrayView name) {
    return name.startsWith('.') && name != "." && name != "..";
}

} // namespace

namespace detail {

int statxAt(int dirfd, const char* path, int flags, struct statx& st) {
    // The birth time is asked for, but a file system may not deliver it; users of st must look at
    // stx_mask before they read it. AT_NO_AUTOMOUNT keeps a mere look from mounting something.
    return ::statx(dirfd, path, flags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &st);
}

bool linkPointsToDir(int dirfd, const char* path) {
    struct stat target;
    // Flag 0 follows the link to its end; a dangling link fails here and so counts as not leading
    // to a folder.
    return ::fstatat(dirfd, path, &target, 0) == 0 && S_ISDIR(target.st_mode);
}

} // namespace detail

using detail::linkPointsToDir;
using detail::statxAt;

// ---- time stamps -------------------------------------------------------

FileTime64 fileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
    // Ticks are 100 ns long, so what is left below 100 ns is dropped: 1 s and 550 ns give 10000005
    // ticks after the Unix epoch.
    return kUnixEpochAsFileTime + seconds * kTicksPerSecond + nanoseconds / 100;
}

void unixFromFileTime(FileTime64 ft, std::int64_t& seconds, long& nanoseconds) {
    const std::int64_t t = ft - kUnixEpochAsFileTime;
    std::int64_t s = t / kTicksPerSecond;
    std::int64_t rest = t % kTicksPerSecond;
    // Division rounds toward zero, but a timespec needs nanoseconds from 0 up. One tick before the
    // epoch gives s = 0 and rest = -1, which become s = -1 and 999999900 ns.
    if (rest < 0) {
        rest += kTicksPerSecond;
        --s;
    }
    seconds = s;
    nanoseconds = long(rest * 100);
}

// Packs the local wall-clock time into the DOS form, or gives -1 when it does not fit. Years from
// 2044 on set the top bit and make the result negative, so test for -1 and not for "below zero";
// no valid date packs to -1, as its month would have to be 15.
std::int32_t dosDateTimeFromFileTime(FileTime64 utc) {
    std::int64_t s;
    long ns;
    unixFromFileTime(utc, s, ns);
    std::int64_t local = 0;
    if (!localFromUtcSeconds(s, local)) return -1;
    const time_t t = time_t(local);
    struct tm lt;
    // The value is shifted to local time already, so gmtime_r only splits it into fields;
    // localtime_r would apply the zone twice.
    if (!gmtime_r(&t, &lt)) return -1;
    const int year = lt.tm_year + 1900;
    // The year has seven bits counted from 1980, which end at 2107.
    if (year < 1980 || year > 2107) return -1;
    // 2024-03-15 10:30:20 gives the date 44 << 9 | 3 << 5 | 15 = 0x586F and the time 10 << 11 | 30
    // << 5 | 10 = 0x53CA. Seconds are halved to fit five bits, so an odd second is lost.
    const std::uint32_t date = std::uint32_t(((year - 1980) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday);
    const std::uint32_t time = std::uint32_t((lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec / 2));
    return std::int32_t((date << 16) | time);
}

// Undoes dosDateTimeFromFileTime up to the lost odd second; 0 means that the fields hold no usable
// time. The work is done unsigned, since the value may be negative and its top bit belongs to the
// year.
FileTime64 fileTimeFromDosDateTime(std::int32_t dos) {
    const std::uint32_t v = std::uint32_t(dos);
    struct tm lt = {};
    lt.tm_year = int((v >> 25) & 0x7F) + 80;
    lt.tm_mon = int((v >> 21) & 0x0F) - 1;
    lt.tm_mday = int((v >> 16) & 0x1F);
    lt.tm_hour = int((v >> 11) & 0x1F);
    lt.tm_min = int((v >> 5) & 0x3F);
    lt.tm_sec = int(v & 0x1F) * 2;
    // The bit fields can hold more than a clock shows: a month of 0 gives tm_mon = -1, and a
    // seconds field of 30 gives 60.
    if (lt.tm_mon < 0 || lt.tm_mon > 11 || lt.tm_mday < 1 || lt.tm_hour > 23 || lt.tm_min > 59 ||
        lt.tm_sec > 59)
        return 0;
    // The fields are local wall-clock time; the zone's rule turns them into a moment.
    std::int64_t utc = 0;
    // timegm reads the fields without any zone, which gives local seconds; the zone comes in only
    // with utcFromLocalSeconds.
    if (!utcFromLocalSeconds(std::int64_t(timegm(&lt)), utc)) return 0;
    return fileTimeFromUnix(utc, 0);
}

// ---- status ------------------------------------------------------------

bool FileInfo::isSpecial() const {
    const mode_t m = mode_t(mode);
    return S_ISFIFO(m) || S_ISSOCK(m) || S_ISCHR(m) || S_ISBLK(m);
}

bool FileInfo::isRegular() const {
    return S_ISREG(mode_t(mode));
}

// Builds the attribute bits from the file type, the owner's write bit and the name. A link carries
// REPARSE_POINT, and the folder bit as well when the caller found that it leads to a folder.
std::uint32_t attributesFromStat(const struct statx& st, QByteArrayView name, bool linkTargetIsDir) {
    std::uint32_t a;
    const mode_t m = st.stx_mode;
    if (S_ISDIR(m))
        a = FILE_ATTRIBUTE_DIRECTORY;
    else if (S_ISLNK(m))
        a = FILE_ATTRIBUTE_REPARSE_POINT |
            (linkTargetIsDir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
    else
        a = FILE_ATTRIBUTE_ARCHIVE;
    // Only the owner's write bit counts, matching what modeForAttributes sets. Links are left out
    // because their own mode bits mean nothing.
    if (!S_ISLNK(m) && !(m & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    if (isHiddenName(name)) a |= FILE_ATTRIBUTE_HIDDEN;
    return a;
}

void fillFileInfo(const struct statx& st, QByteArrayView name, bool linkTargetIsDir, FileInfo& out) {
    out.attributes = attributesFromStat(st, name, linkTargetIsDir);
    // Folders and links have an st_size too, but it is no amount of file data, so they report 0.
    out.size = S_ISREG(st.stx_mode) ? std::int64_t(st.stx_size) : 0;
    out.lastWriteTime = fromStatx(st.stx_mtime);
    out.lastAccessTime = fromStatx(st.stx_atime);
    out.changeTime = fromStatx(st.stx_ctime);
    // Without a birth time the last write time stands in, so the field is filled either way.
    out.creationTime = (st.stx_mask & STATX_BTIME) ? fromStatx(st.stx_btime) : out.lastWriteTime;
    out.mode = st.stx_mode;
    // Major number in the upper 32 bits, minor in the lower; copyFile builds the same value from
    // lstat to find out whether two names are one file, so both must change together.
    out.device = (std::uint64_t(st.stx_dev_major) << 32) | st.stx_dev_minor;
    out.inode = st.stx_ino;
}

namespace {

// Resets out first, so a failed call leaves no values of an earlier file in it. With followLink
// the status is the target's, but the name, and with it the hidden bit, still comes from the path
// given.
bool statByPath(const QString& path, bool followLink, FileInfo& out) {
    out = FileInfo();
    QByteArray p;
    if (!encodePath(path, p)) return false;
    struct statx st;
    if (statxAt(AT_FDCWD, p.constData(), followLink ? 0 : AT_SYMLINK_NOFOLLOW, st) != 0) {
        setLastErrorForPath(errno, p);
        return false;
    }
    // After following, st is no link any more, so this second look happens only for a link read as
    // itself.
    const bool linkDir = S_ISLNK(st.stx_mode) && linkPointsToDir(AT_FDCWD, p.constData());
    fillFileInfo(st, lastElement(p), linkDir, out);
    return true;
}

} // namespace

bool statPath(const QString& path, FileInfo& out) {
    return statByPath(path, false, out);
}

bool statTarget(const QString& path, FileInfo& out) {
    return statByPath(path, true, out);
}

// Reads the status of the open file itself, whatever its path leads to by now. The descriptor
// knows no name: the hidden bit depends on the name passed in, and an empty one leaves it off.
bool statFd(int fd, FileInfo& out, const QByteArray& name) {
    out = FileInfo();
    struct statx st;
    if (statxAt(fd, "", AT_EMPTY_PATH, st) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    fillFileInfo(st, name, false, out);
    return true;
}

// A failure leaves the last error that statPath set, so the caller can ask for the reason.
std::uint32_t getAttributes(const QString& path) {
    FileInfo info;
    return statPath(path, info) ? info.attributes : INVALID_FILE_ATTRIBUTES;
}

namespace detail {

// Returns 0 or an errno value and leaves the last error alone; the caller knows the path and does
// the mapping.
int setAttributesOfHeld(int fd, std::uint32_t attributes) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    // A link has no permissions of its own; its attributes cannot change.
    if (S_ISLNK(st.st_mode)) return 0;
    const mode_t mode = st.st_mode & 07777;
    const auto wanted = mode_t(modeForAttributes(mode, attributes));
    // fchmod refuses an O_PATH descriptor, so the change goes through its entry in /proc, which
    // leads to the very file held.
    char held[40];
    std::snprintf(held, sizeof held, "/proc/self/fd/%d", fd);
    // An unchanged mode skips the call, so setting the same attributes again needs no right to
    // change the file.
    return wanted != mode && ::chmod(held, wanted) != 0 ? errno : 0;
}

} // namespace detail

std::uint32_t setAttributes(const QString& path, std::uint32_t attributes) {
    QByteArray p;
    if (!encodePath(path, p)) return lastError();
    // The mode goes to what was looked at: a link put in the name's place
    // between the look and the change is never followed.
    const int fd = ::open(p.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return setLastErrorForPath(errno, p);
    const int err = detail::setAttributesOfHeld(fd, attributes);
    ::close(fd);
    return err != 0 ? setLastErrorForPath(err, p) : ERROR_SUCCESS;
}

// Read-only takes the write bit from everyone, but clearing it gives the bit back to the owner
// alone: 0664 becomes 0444 and then 0644. Other attribute bits have no effect on the mode.
std::uint32_t modeForAttributes(std::uint32_t mode, std::uint32_t attributes) {
    mode &= 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY) return mode & ~std::uint32_t(0222);
    return mode | S_IWUSR;
}

namespace detail {
// Fills the pair in the order the system calls expect, access time first. A time of 0 means "leave
// as it is" and becomes UTIME_OMIT, for which tv_sec does not matter.
void toTimespecs(FileTime64 lastAccess, FileTime64 lastWrite, struct timespec ts[2]) {
    const FileTime64 v[2] = {lastAccess, lastWrite};
    for (int i = 0; i < 2; ++i) {
        if (v[i] == 0) {
            ts[i].tv_sec = 0;
            ts[i].tv_nsec = UTIME_OMIT;
        } else {
            std::int64_t s;
            long ns;
            unixFromFileTime(v[i], s, ns);
            ts[i].tv_sec = time_t(s);
            ts[i].tv_nsec = ns;
        }
    }
}
} // namespace detail

using detail::toTimespecs;

// The unnamed parameter is not used: futimens sets the access and the write time and knows no
// creation time.
bool setFileTimesFd(int fd, FileTime64, FileTime64 lastAccess, FileTime64 lastWrite) {
    struct timespec ts[2];
    toTimespecs(lastAccess, lastWrite, ts);
    if (::futimens(fd, ts) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

bool setPermissionsFd(int fd, unsigned mode) {
    if (::fchmod(fd, mode_t(mode & 07777)) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

bool setFileTimes(const QString& path, FileTime64, FileTime64 lastAccess, FileTime64 lastWrite) {
    QByteArray p;
    if (!encodePath(path, p)) return false;
    struct timespec ts[2];
    toTimespecs(lastAccess, lastWrite, ts);
    // Flag 0 follows a link, so the times go to the file it leads to.
    if (::utimensat(AT_FDCWD, p.constData(), ts, 0) != 0) {
        setLastErrorForPath(errno, p);
        return false;
    }
    return true;
}

// ---- names and paths ---------------------------------------------------

bool encodePath(const QString& path, QByteArray& out) {
    // An empty path is refused here with an error of its own, before any system call sees it.
    if (path.isEmpty()) {
        setLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // From here on the checks run on bytes, not characters, since the kernel's limits count bytes:
    // a text of 2000 characters can take 6000.
    out = encodeFileName(path);
    // Only U+0000 encodes to a NUL byte: the check can run on the bytes.
    if (std::memchr(out.constData(), 0, std::size_t(out.size()))) {
        setLastError(ERROR_INVALID_NAME);
        return false;
    }
    // PATH_MAX includes the closing NUL, so a path of exactly that many bytes is too long already.
    if (out.size() >= PATH_MAX) {
        setLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

// Splits ENOENT into "file not found" and "path not found" by looking at the parent folder; other
// errors map directly. The look is made after the failed call, so it tells the state at this
// moment.
std::uint32_t errorForPath(int err, const QByteArray& path) {
    if (err != ENOENT) return errorFromErrno(err);
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == '/')
        --end;
    // The search starts before the trailing slashes: for "a/b/" it finds the slash after "a", and
    // the parent is "a". A bare name has no slash and lies in the current folder, so only the file
    // can be missing.
    const qsizetype slash = path.lastIndexOf('/', end - 1);
    if (slash < 0) return ERROR_FILE_NOT_FOUND;
    const QByteArray parent = slash == 0 ? QByteArray("/") : path.left(slash);
    struct stat st;
    if (::stat(parent.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

// Takes errno as an argument because errorForPath makes a stat call of its own, which may
// overwrite it. The code is returned as well, for callers that hand it on.
std::uint32_t setLastErrorForPath(int err, const QByteArray& path) {
    const std::uint32_t code = errorForPath(err, path);
    setLastErrorFromErrno(err);
    // The errno mapping comes first and is replaced only where the look at the parent gave a
    // different code.
    if (code != lastError()) setLastError(code);
    return code;
}

bool deleteFile(const QString& path) {
    QByteArray p;
    if (!encodePath(path, p)) return false;
    // unlink removes a link itself and leaves its target alone.
    if (::unlink(p.constData()) != 0) {
        setLastErrorForPath(errno, p);
        return false;
    }
    return true;
}

bool removeDirectory(const QString& path) {
    QByteArray p;
    if (!encodePath(path, p)) return false;
    if (::rmdir(p.constData()) != 0) {
        const int err = errno;
        struct stat st;
        // ENOTDIR has two causes: the name is no folder, or a step above it is none. Only when
        // lstat finds the name does the special code fit.
        if (err == ENOTDIR && ::lstat(p.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            setLastError(ERROR_DIRECTORY);
        else
            setLastErrorForPath(err, p);
        return false;
    }
    return true;
}

bool createDirectory(const QString& path, unsigned mode) {
    QByteArray p;
    if (!encodePath(path, p)) return false;
    if (::mkdir(p.constData(), mode_t(mode)) != 0) {
        setLastErrorForPath(errno, p);
        return false;
    }
    return true;
}

// Succeeds when the folder is there at the end, whether it was made here or existed before. Levels
// already made stay when a later one fails.
bool forceDirectories(const QString& path, unsigned mode) {
    QByteArray p;
    if (!encodePath(path, p)) return false;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    struct stat st;
    // stat follows links, so a link to a folder is good enough; anything else under the name is an
    // error.
    if (::stat(p.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        setLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    // Make each missing level from the top; a level made meanwhile by
    // someone else counts as made.
    for (qsizetype i = 1; i <= p.size(); ++i) {
        // Stops only where a level ends: "/a/b" is made as "/a" at i = 2 and "/a/b" at i = 4.
        // Starting at 1 passes over the root.
        if (i < p.size() && p.at(i) != '/') continue;
        const QByteArray level = p.left(i);
        if (::mkdir(level.constData(), mode_t(mode)) != 0 && errno != EEXIST) {
            setLastErrorForPath(errno, level);
            return false;
        }
    }
    // EEXIST was accepted above also for a level that is a file, so the end result is checked once
    // more.
    if (::stat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        setLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    return true;
}

QString currentDirectory() {
    std::vector<char> buf(1000);
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) return decodeFileName(QByteArray(buf.data()));
        // ERANGE only says that the buffer is too small, and it is doubled until the path fits;
        // any other error ends with an empty string.
        if (errno != ERANGE) {
            setLastErrorFromErrno();
            return QString();
        }
        buf.resize(buf.size() * 2);
    }
}

// Resolves links in the part of the path that exists and adds the rest as text, so it works for
// targets yet to be made. For "/tmp/x/../y" without an x, the names x, .. and y are set aside,
// "/tmp" resolves, and the result is "/tmp/y".
QString resolvedPath(const QString& path) {
    if (path.isEmpty()) return QString();
    QByteArray head = encodeFileName(path);
    if (!head.startsWith('/')) head = encodeFileName(currentDirectory()) + '/' + head;
    // Names below the part that exists, innermost last.
    QList<QByteArray> missing;
    for (;;) {
        char buf[PATH_MAX];
        if (::realpath(head.constData(), buf)) {
            QByteArray out(buf);
            for (const QByteArray& name : std::as_const(missing)) {
                if (name.isEmpty() || name == ".") continue;
                // Nothing on disk stands for this step, so it takes the last name off the text and
                // stops at the root.
                if (name == "..") {
                    const qsizetype slash = out.lastIndexOf('/');
                    out = slash <= 0 ? QByteArray("/") : out.left(slash);
                    continue;
                }
                out += (out.endsWith('/') ? "" : "/") + name;
            }
            return decodeFileName(out);
        }
        while (head.size() > 1 && head.endsWith('/'))
            head.chop(1);
        if (head == "/") return decodeFileName(head);
        const qsizetype slash = head.lastIndexOf('/');
        // Cutting goes from the end of the path toward the root, so prepending keeps the names in
        // path order.
        missing.prepend(head.mid(slash + 1));
        head = slash == 0 ? QByteArray("/") : head.left(slash);
    }
}

bool mayEnterDirectory(const QString& path) {
    QByteArray p;
    if (!encodePath(path, p)) return false;
    if (::access(p.constData(), X_OK) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

// ---- opening -----------------------------------------------------------

namespace {

// Share modes among our own processes and threads: every open marks what it
// does (read, write) and what it denies (read, write) with a shared OFD lock
// on one byte far beyond any file's data, and first asks whether another open
// holds a marker that clashes with it.
constexpr off_t kMarkBase = off_t(0x7FFFFFFF00000000LL);
// Each value is the offset of its lock byte from kMarkBase, so different marks never collide with
// each other.
enum Mark { MarkRead = 0, MarkWrite = 1, MarkDenyRead = 2, MarkDenyWrite = 3 };

// Asks whether a write lock could be set on the byte: a read lock held through any other open
// makes it clash, while marks of this same open do not count. F_OFD_GETLK sets nothing; it writes
// F_UNLCK into l_type when the byte is free.
bool markHeld(int fd, Mark m) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kMarkBase + m;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// A read lock can be held by many opens at once, so several readers can all leave the same mark.
// It needs a descriptor open for reading and goes away when the last descriptor of this open is
// closed.
bool setMark(int fd, Mark m) {
    struct flock fl = {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kMarkBase + m;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// 0 or the error code.
std::uint32_t applyShareMode(int fd, const OpenOptions& o) {
    const bool reads = o.access != Access::Write;
    const bool writes = o.access != Access::Read;
    const bool othersRead = o.share == Share::Read || o.share == Share::ReadWrite;
    const bool othersWrite = o.share == Share::Write || o.share == Share::ReadWrite;
    // Both directions are checked: what others deny against what this open does, and what others
    // do against what this open denies. After a Read open with Share::Read, a writer finds
    // MarkDenyWrite and gets a sharing violation.
    if ((reads && markHeld(fd, MarkDenyRead)) || (writes && markHeld(fd, MarkDenyWrite)) ||
        (!othersRead && markHeld(fd, MarkRead)) || (!othersWrite && markHeld(fd, MarkWrite)))
        return ERROR_SHARING_VIOLATION;
    // Marks set before a failing one are not taken back here; the caller closes the descriptor,
    // and that drops them.
    const bool ok = (!reads || setMark(fd, MarkRead)) && (!writes || setMark(fd, MarkWrite)) &&
                    (othersRead || setMark(fd, MarkDenyRead)) && (othersWrite || setMark(fd, MarkDenyWrite));
    return ok ? ERROR_SUCCESS : errorFromErrno(errno);
}

} // namespace


int openFile(const QString& path, const OpenOptions& o, FileInfo* status) {
    QByteArray p;
    if (!encodePath(path, p)) return -1;
    // A name in a held folder is opened from the folder's descriptor (an
    // exclusive create there is one openat with O_EXCL and O_NOFOLLOW); a
    // descriptor that is not open takes the long way.
    int at = AT_FDCWD;
    const char* target = p.constData();
    if (const char* name = nullptr; heldFolderChild(p, at, name))
        target = name;
    else
        at = AT_FDCWD;
    // The full path p goes along with the short name for the error mapping and for the retry when
    // the folder's descriptor is not open.
    return detail::openFileFrom(at, target, p, true, o, status);
}

namespace detail {

// Opens target relative to at, checks the file type, sets the share marks and only then empties
// the file. Returns the descriptor or -1 with the last error set; each failure after the open
// closes it first.
int openFileFrom(int at, const char* target, const QByteArray& p, bool fallback, const OpenOptions& o,
                 FileInfo* status) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (o.noFollow) flags |= O_NOFOLLOW;
    // Write-only opens read too where allowed: the share markers are read locks.
    bool markers = true;
    switch (o.access) {
    case Access::Read:
        flags |= O_RDONLY;
        break;
    case Access::Write:
    case Access::ReadWrite:
        flags |= O_RDWR;
        break;
    }
    switch (o.disposition) {
    case Disposition::OpenExisting:
        break;
    case Disposition::CreateAlways:
    // CreateAlways does not add O_TRUNC, because that would empty the file before the share marks
    // are checked; the truncation follows below.
    case Disposition::OpenAlways:
        flags |= O_CREAT;
        break;
    case Disposition::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    }
    int fd = ::openat(at, target, flags, mode_t(o.createMode));
    // EBADF says that the folder number in the path is not open here, so the same open is tried
    // once with the full path.
    if (fd < 0 && fallback && errno == EBADF && at != AT_FDCWD) {
        at = AT_FDCWD;
        target = p.constData();
        fd = ::openat(at, target, flags, mode_t(o.createMode));
    }
    // A file that may be written but not read refuses O_RDWR, so it is opened for writing alone.
    // Read locks need a readable descriptor, which is why this open goes without markers.
    if (fd < 0 && errno == EACCES && o.access == Access::Write) {
        fd = ::openat(at, target, (flags & ~O_RDWR) | O_WRONLY, mode_t(o.createMode));
        markers = false;
    }
    // The kernel refuses to open a folder for writing or with O_CREAT; a caller that allows
    // folders gets a read-only descriptor instead.
    if (fd < 0 && errno == EISDIR && o.allowDirectory)
        fd = ::openat(at, target, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (o.noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) {
        setLastErrorForPath(errno, p);
        return -1;
    }
    // One status read serves the checks below and, when asked for, the
    // caller (which would otherwise read it again at once).
    struct statx st;
    if (statxAt(fd, "", AT_EMPTY_PATH, st) != 0) {
        setLastErrorFromErrno();
        ::close(fd);
        return -1;
    }
    const bool dir = S_ISDIR(st.stx_mode);
    // The type is taken from the open descriptor and not from the path, so it is the type of what
    // was really opened. FIFOs, sockets and devices are refused even where folders are allowed.
    if ((dir && !o.allowDirectory) || (!dir && !S_ISREG(st.stx_mode))) {
        ::close(fd);
        setLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    if (!dir) {
        // O_NONBLOCK is the only status flag the open set: clearing all of
        // them needs no read of the flags first.
        ::fcntl(fd, F_SETFL, 0);
        if (markers) {
            if (const std::uint32_t code = applyShareMode(fd, o); code != ERROR_SUCCESS) {
                ::close(fd);
                setLastError(code);
                return -1;
            }
        }
        // Truncating only after the lock keeps a file that another of our
        // processes holds intact.
        if (o.disposition == Disposition::CreateAlways && st.stx_size > 0) {
            if (::ftruncate(fd, 0) != 0) {
                setLastErrorFromErrno();
                ::close(fd);
                return -1;
            }
            // Emptied: the status read above no longer holds.
            if (status && statxAt(fd, "", AT_EMPTY_PATH, st) != 0) {
                // The error is recorded before close, which may change errno.
                setLastErrorFromErrno();
                ::close(fd);
                return -1;
            }
        }
    }
    if (status) fillFileInfo(st, lastElement(p), false, *status);
    return fd;
}

} // namespace detail

void closeFile(int fd) {
    if (fd >= 0) ::close(fd);
}

// The copy shares the file position and the share marks with fd: seeking through one moves the
// other, and the marks last until both are closed.
int duplicateFile(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) setLastErrorFromErrno();
    return copy;
}

// Gives a descriptor that pins the entry itself, a link included, without the right to read it. An
// O_PATH descriptor cannot read or write data; it serves calls such as statFd or
// setAttributesOfHeld. The early -1 returns set no last error.
int holdItem(const QString& path) {
    if (path.isEmpty()) return -1;
    const QByteArray p = encodeFileName(path);
    if (p.size() >= PATH_MAX || std::memchr(p.constData(), 0, std::size_t(p.size()))) return -1;
    return ::open(p.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

void startWriteBack(int fd) {
    // A length of 0 means up to the end of the file. The call only starts writing and does not
    // wait, so it is no promise that the data is on the device.
    if (fd >= 0) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::int64_t seekFile(int fd, std::int64_t offset, int origin) {
    const off_t r = ::lseek(fd, off_t(offset), origin);
    if (r < 0) setLastErrorFromErrno();
    return std::int64_t(r);
}

void adviseSequentialRead(int fd) {
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

// Cuts or extends the file to the current position, so the caller seeks to the wanted size first.
bool truncateAtPosition(int fd) {
    const off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(fd, pos) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

namespace {

// Reads at Offset, or at the file position when Offset is negative.
std::int64_t readLoop(int fd, void* buffer, std::int64_t count, std::int64_t offset) {
    // Repeats short reads until count bytes are there. Fewer bytes come back at the end of the
    // file, with ERROR_HANDLE_EOF set, or when an error follows some data; -1 comes only when
    // nothing was read.
    auto* b = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        // One call reads at most about 2 GiB.
        const size_t chunk = size_t(std::min<std::int64_t>(count - done, std::int64_t(1) << 30));
        const ssize_t n =
            offset < 0 ? ::read(fd, b + done, chunk) : ::pread(fd, b + done, chunk, off_t(offset + done));
        if (n < 0) {
            // A signal before any byte arrived is no failure, and the same read is tried again.
            if (errno == EINTR) continue;
            setLastErrorFromErrno();
            return done > 0 ? done : -1;
        }
        if (n == 0) {
            setLastError(ERROR_HANDLE_EOF);
            break;
        }
        done += n;
    }
    return done;
}

} // namespace

std::int64_t readFull(int fd, void* buffer, std::int64_t count) {
    return readLoop(fd, buffer, count, -1);
}

std::int64_t readFullAt(int fd, void* buffer, std::int64_t count, std::int64_t offset) {
    return readLoop(fd, buffer, count, offset);
}

// Writes on after short writes until all is out. A result below count means failure even when it
// is positive, so callers compare it with count, as copyFileData does.
std::int64_t writeFull(int fd, const void* buffer, std::int64_t count) {
    const auto* b = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, b + done, size_t(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            setLastErrorFromErrno();
            return done > 0 ? done : -1;
        }
        if (n == 0) {
            // Without this stop, a write that takes nothing and reports no error would loop
            // forever.
            setLastError(ERROR_DISK_FULL);
            break;
        }
        done += n;
    }
    return done;
}

// ---- folder listing ----------------------------------------------------

struct DirReader::Impl {
    DIR* dir = nullptr;
};

DirReader::DirReader() : d(std::make_unique<Impl>()) {}
DirReader::~DirReader() {
    close();
}

// An earlier listing is closed first, so one reader can be used for several folders in turn, even
// when the new open fails.
bool DirReader::open(const QString& folder) {
    close();
    QByteArray p;
    if (!encodePath(folder, p)) return false;
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        // A missing folder is "path not found" for a folder search.
        if (err == ENOENT) {
            setLastErrorFromErrno(err);
            setLastError(ERROR_PATH_NOT_FOUND);
        } else {
            setLastErrorForPath(err, p);
        }
        return false;
    }
    return adopt(fd);
}

bool DirReader::openAt(int folder) {
    close();
    if (folder < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Opening "." gives a descriptor with a read position of its own, and the caller's stays open
    // and unmoved; it also turns an O_PATH descriptor into one that can be listed.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        setLastErrorFromErrno();
        return false;
    }
    return adopt(fd);
}

// Takes over fd: closedir closes it later, and on failure it is closed right here, so callers must
// not touch it again.
bool DirReader::adopt(int fd) {
    d->dir = ::fdopendir(fd);
    if (!d->dir) {
        setLastErrorFromErrno();
        ::close(fd);
        return false;
    }
    return true;
}

// Gives the next entry with its status, passing over special files and entries that vanish
// meanwhile. False means the end only with ERROR_NO_MORE_FILES; any other code means that the
// listing broke off.
bool DirReader::next(DirEntry& entry) {
    if (!d->dir) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const int dfd = ::dirfd(d->dir);
    for (;;) {
        // The end and an error both give null, and errno is left alone at the end, so it must be 0
        // before the call.
        errno = 0;
        const struct dirent* e = ::readdir(d->dir);
        if (!e) {
            if (errno != 0)
                setLastErrorFromErrno();
            else
                setLastError(ERROR_NO_MORE_FILES);
            return false;
        }
        const unsigned char t = e->d_type;
        // Saves the status call where the file system tells the type. Some give only DT_UNKNOWN,
        // so the same test follows on the mode below.
        if (t == DT_FIFO || t == DT_SOCK || t == DT_CHR || t == DT_BLK) continue;
        struct statx st;
        if (statxAt(dfd, e->d_name, AT_SYMLINK_NOFOLLOW, st) != 0) {
            if (errno == ENOENT) continue; // gone meanwhile
            // An entry that cannot be read (a folder that may be read but not
            // searched): the listing is not complete, and must not look so.
            setLastErrorFromErrno();
            return false;
        }
        const mode_t m = st.stx_mode;
        if (S_ISFIFO(m) || S_ISSOCK(m) || S_ISCHR(m) || S_ISBLK(m)) continue;
        // The entry's bytes live until the next read: no copy is needed.
        const QByteArray name = QByteArray::fromRawData(e->d_name, qsizetype(std::strlen(e->d_name)));
        // The name is looked up from the open folder's descriptor, so renaming the folder during
        // the listing does no harm.
        const bool linkDir = S_ISLNK(m) && linkPointsToDir(dfd, e->d_name);
        fillFileInfo(st, name, linkDir, entry.info);
        entry.name = decodeFileName(name);
        return true;
    }
}

void DirReader::close() {
    if (d && d->dir) {
        ::closedir(d->dir);
        d->dir = nullptr;
    }
}

bool DirReader::isOpen() const {
    return d->dir != nullptr;
}

bool hasWildcards(const QString& pattern) {
    return pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'));
}

// Matches without regard to case, where ? stands for one character and * for any run, even an
// empty one. It remembers only the last star and goes back to it on a mismatch, which needs no
// recursion.
bool matchesWildcard(const QString& pattern, const QString& name) {
    // "*.*" matches names without a dot too, as on Windows; the loop below would demand the dot.
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*")) return true;
    const QString pat = pattern.toCaseFolded();
    const QString str = name.toCaseFolded();
    qsizetype p = 0, s = 0, starP = -1, starS = 0;
    while (s < str.size()) {
        if (p < pat.size() && (pat.at(p) == QLatin1Char('?') || pat.at(p) == str.at(s))) {
            ++p;
            ++s;
        } else if (p < pat.size() && pat.at(p) == QLatin1Char('*')) {
            // The star takes nothing at first; both places are kept so that it can take more
            // later.
            starP = p++;
            starS = s;
        } else if (starP >= 0) {
            // Lets the star take one more character and tries again: for "*ab" and "aab" the first
            // try fails at the second "a", and the next one, from there, matches.
            p = starP + 1;
            s = ++starS;
        } else {
            return false;
        }
    }
    // Stars left over match the empty rest; anything else left in the pattern means no match.
    while (p < pat.size() && pat.at(p) == QLatin1Char('*'))
        ++p;
    return p == pat.size();
}

// ---- copy and move -----------------------------------------------------

namespace {

// The limit for one kernel copy, and so the time between two looks at the cancel flag: 40 MiB take
// at least three calls.
constexpr std::int64_t kCopyChunk = 16 * 1024 * 1024;
constexpr std::size_t kFallbackBuffer = 1024 * 1024;
constexpr std::int64_t kHoleCheckMinimum = 4 * 1024 * 1024;

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

} // namespace

// Recognises paths such as "/proc/self/fd/7/name" and splits them into folder 7 and "name", so
// calls can start from the descriptor. The name points into path, which must live and stay
// unchanged as long as it is used.
bool heldFolderChild(const QByteArray& path, int& folder, const char*& name) {
    static constexpr char prefix[] = "/proc/self/fd/";
    constexpr qsizetype prefixSize = qsizetype(sizeof prefix) - 1;
    if (!path.startsWith(prefix)) return false;
    qsizetype at = prefixSize;
    long fd = 0;
    // At most nine digits are read, so the number fits an int; a longer one meets a digit where
    // the slash should be and is refused.
    for (; at < path.size() && path.at(at) >= '0' && path.at(at) <= '9' && at - prefixSize < 9; ++at)
        fd = fd * 10 + (path.at(at) - '0');
    if (at == prefixSize || at >= path.size() || path.at(at) != '/') return false;
    const char* child = path.constData() + at + 1;
    // Only one plain name counts as a child: deeper paths, "." and ".." stay with the normal
    // lookup.
    if (*child == 0 || std::strchr(child, '/') || std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0)
        return false;
    folder = int(fd);
    name = child;
    return true;
}

// Copies up to total bytes from the current positions of in and out and returns an error code
// instead of a bool. It prefers copy_file_range, which copies inside the kernel, and changes to
// reading and writing where that does not work. A source that ends early still gives success with
// a shorter target.
std::uint32_t copyFileData(int in, int out, std::int64_t total, const CopyProgressRoutine& progress,
                           const std::atomic<bool>* cancel, std::int64_t maxChunk) {
    const std::int64_t chunkSize = maxChunk > 0 ? std::min(kCopyChunk, maxChunk) : kCopyChunk;
    std::int64_t done = 0;
    bool quiet = !progress;
    auto report = [&]() -> std::uint32_t {
        if (cancelled(cancel)) return ERROR_REQUEST_ABORTED;
        if (quiet) return ERROR_SUCCESS;
        switch (progress(total, done)) {
        case CopyProgressResult::Continue:
            return ERROR_SUCCESS;
        case CopyProgressResult::Quiet:
            // Quiet stops the progress calls for the rest of the copy, but the cancel flag is
            // still looked at.
            quiet = true;
            return ERROR_SUCCESS;
        case CopyProgressResult::Cancel:
            return ERROR_REQUEST_ABORTED;
        // Stop has a code of its own, by which copyFile knows to keep the partial target.
        case CopyProgressResult::Stop:
            return ERROR_OPERATION_ABORTED;
        }
        return ERROR_SUCCESS;
    };
    const auto errnoCode = [] {
        setLastErrorFromErrno();
        return lastError();
    };

    // Reports once before any data, so an empty file is announced too and an early cancel copies
    // nothing.
    if (std::uint32_t r = report(); r != ERROR_SUCCESS) return r;
    bool useRange = true, rangeCopied = false;
    // Holes of a large sparse source stay holes (a disk image keeps its
    // size on disk); small files are not worth the question.
    const bool skipHoles = total >= kHoleCheckMinimum;
    // A large source not in memory is read at the disk's pace only with a
    // wide read-ahead; small ones fit the first read-ahead window anyway.
    if (total >= kHoleCheckMinimum) adviseSequentialRead(in);
    std::vector<char> buffer;
    // The size the copy began with is what is copied: a file that grows
    // meanwhile gives the state it had.
    while (done < total) {
        std::int64_t n;
        std::int64_t chunk = std::min(chunkSize, total - done);
        if (useRange && skipHoles) {
            off_t data = ::lseek(in, off_t(done), SEEK_DATA);
            // ENXIO means that no data follows, only a hole up to the end. Other errors leave data
            // negative, and the bytes are copied as usual.
            if (data < 0 && errno == ENXIO) data = off_t(total);
            if (data > off_t(done)) {
                // Moving the target past the gap without writing leaves a hole. With 10 MiB in
                // total and data from 8 MiB on, done jumps to 8 MiB and 2 MiB remain.
                if (::lseek(out, data, SEEK_SET) != data) return errnoCode();
                done = std::min(std::int64_t(data), total);
                if (std::uint32_t r = report(); r != ERROR_SUCCESS) return r;
                if (done >= total) {
                    // Seeking alone does not lengthen a file, so a hole at the end needs the size
                    // set.
                    if (::ftruncate(out, off_t(total)) != 0) return errnoCode();
                    break;
                }
            }
            // The data up to the next hole, which stays a hole too.
            const off_t hole = ::lseek(in, off_t(done), SEEK_HOLE);
            if (hole > off_t(done)) chunk = std::min<std::int64_t>(chunk, std::int64_t(hole) - done);
            // SEEK_DATA and SEEK_HOLE move the source's position, which must be back at done
            // before the copy reads from there.
            if (::lseek(in, off_t(done), SEEK_SET) != off_t(done)) return errnoCode();
        }
        if (useRange) {
            n = ::copy_file_range(in, nullptr, out, nullptr, size_t(chunk), 0);
            if (n > 0) rangeCopied = true;
            // These errors say that the kernel cannot copy between this pair, and they lead to the
            // buffer loop. Once a range has gone through, an error counts as a real one and ends
            // the copy.
            if (n < 0 && !rangeCopied &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                 errno == EBADF)) {
                useRange = false;
                continue;
            }
            if (n < 0) return errnoCode();
        } else {
            // The buffer is made only when the fallback is needed, and is kept for the rest of the
            // file.
            if (buffer.empty()) buffer.resize(kFallbackBuffer);
            n = readFull(in, buffer.data(),
                         std::min<std::int64_t>(std::int64_t(buffer.size()), total - done));
            if (n < 0) return lastError() == ERROR_SUCCESS ? ERROR_READ_FAULT : lastError();
            if (n > 0) {
                const std::int64_t w = writeFull(out, buffer.data(), n);
                // A short write is a failure even without an error code, so success is never
                // returned for it.
                if (w != n) return lastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : lastError();
            }
        }
        // The source became shorter: the copy ends where it does.
        if (n == 0) break;
        done += n;
        if (std::uint32_t r = report(); r != ERROR_SUCCESS) return r;
    }
    return ERROR_SUCCESS;
}

// Makes a file without a name on the file system of folder. It vanishes when its last descriptor
// closes, unless linkUnnamedFile names it first, so a broken-off copy leaves nothing behind.
int createUnnamedFile(const QString& folder, unsigned mode) {
    QByteArray p;
    if (!encodePath(folder, p)) return -1;
    // O_EXCL must not be added here: with O_TMPFILE it would forbid naming the file later.
    const int fd = ::open(p.constData(), O_RDWR | O_TMPFILE | O_CLOEXEC, mode_t(mode & 07777));
    if (fd >= 0) return fd;
    const int err = errno;
    // File systems without unnamed files say so in several ways.
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL)
        setLastError(ERROR_NOT_SUPPORTED);
    else if (err == ENOENT || err == ENOTDIR)
        setLastError(ERROR_PATH_NOT_FOUND); // the folder itself is missing
    else
        setLastErrorForPath(err, p);
    return -1;
}

// linkat does not replace an existing name, so a target that is already there makes this fail and
// stays as it is.
bool linkUnnamedFile(int fd, const QString& path) {
    QByteArray p;
    if (!encodePath(path, p)) return false;
    int folder = -1;
    const char* name = nullptr;
    // The same steps from the held folder's descriptor; a descriptor that is
    // not open there goes the long way, which tells the error as always.
    const bool held = heldFolderChild(p, folder, name);
    int at = held ? folder : AT_FDCWD;
    const char* target = held ? name : p.constData();
    if (::linkat(fd, "", at, target, AT_EMPTY_PATH) == 0) return true;
    if (held && errno == EBADF) {
        at = AT_FDCWD;
        target = p.constData();
        if (::linkat(fd, "", at, target, AT_EMPTY_PATH) == 0) return true;
    }
    // Without the right to link by descriptor, through its name in /proc.
    if (errno == ENOENT || errno == EPERM) {
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        // AT_SYMLINK_FOLLOW is needed, since otherwise the link would be made to the /proc entry
        // and not to the file behind it.
        if (::linkat(AT_FDCWD, proc, at, target, AT_SYMLINK_FOLLOW) == 0) return true;
    }
    setLastErrorForPath(errno, p);
    return false;
}

// Copies data, permissions and the access and write times. The target is opened only after the
// source is open and the existing target has been checked, so those early failures leave its
// contents alone.
bool copyFile(const QString& source, const QString& target, bool failIfExists,
              const CopyProgressRoutine& progress, const std::atomic<bool>* cancel) {
    QByteArray tp;
    if (!encodePath(target, tp)) return false;
    OpenOptions ro;
    ro.access = Access::Read;
    // Others may read the source meanwhile, but opens for writing that respect the share marks are
    // refused.
    ro.share = Share::Read;
    const int in = openFile(source, ro);
    if (in < 0) return false;
    FileInfo si;
    if (!statFd(in, si)) {
        ::close(in);
        return false;
    }
    // The target entry itself: a link there is replaced by the copy below,
    // never written through.
    struct stat tst;
    if (::lstat(tp.constData(), &tst) == 0) {
        // Source and target can be one file under two names, such as hard links; device and inode
        // show that where the paths do not.
        if (!S_ISLNK(tst.st_mode) && std::uint64_t(tst.st_ino) == si.inode &&
            ((std::uint64_t(major(tst.st_dev)) << 32) | minor(tst.st_dev)) == si.device) {
            ::close(in);
            setLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
        if (failIfExists) {
            ::close(in);
            setLastError(ERROR_FILE_EXISTS);
            return false;
        }
        if (S_ISLNK(tst.st_mode) && ::unlink(tp.constData()) != 0) {
            const int err = errno;
            ::close(in);
            setLastErrorForPath(err, tp);
            return false;
        }
    }
    OpenOptions wo;
    wo.access = Access::Write;
    wo.share = Share::None;
    // CreateNew also refuses a target that appeared after the lstat above.
    wo.disposition = failIfExists ? Disposition::CreateNew : Disposition::CreateAlways;
    // A new target stays private to its owner while it is being filled; the source's mode comes at
    // the end.
    wo.createMode = 0600;
    // A link put in the target's place after the check makes the open fail and is not written
    // through.
    wo.noFollow = true;
    const int out = openFile(target, wo);
    if (out < 0) {
        const std::uint32_t code = lastError();
        ::close(in);
        // Gives the same code as the check above when the target turns up only at the open.
        setLastError(code == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : code);
        return false;
    }

    const std::uint32_t code = copyFileData(in, out, si.size, progress, cancel);
    if (code != ERROR_SUCCESS) {
        ::close(in);
        ::close(out);
        // Stop keeps the partial target (it may be resumed); anything else
        // removes it.
        if (code != ERROR_OPERATION_ABORTED) ::unlink(tp.constData());
        // Callers see one code for both ways of ending a copy early; whether the partial target is
        // still there tells them apart.
        setLastError(code == ERROR_OPERATION_ABORTED ? ERROR_REQUEST_ABORTED : code);
        return false;
    }
    ::fchmod(out, mode_t(si.mode & 07777));
    // Set after the last write, since writing would move the last write time again.
    setFileTimesFd(out, 0, si.lastAccessTime, si.lastWriteTime);
    ::close(in);
    // Some file systems report a failed write only at close, so the copy does not count as done
    // before this succeeds.
    if (::close(out) != 0) {
        setLastErrorFromErrno();
        const std::uint32_t code = lastError();
        ::unlink(tp.constData());
        setLastError(code);
        return false;
    }
    return true;
}

namespace {

// Stands in for a rename between file systems: makes the target, then removes the source. A link
// is made anew with the same text, and a file goes through copyFile.
bool moveAcrossFileSystems(const QByteArray& s, const QByteArray& t, const QString& source,
                           const QString& target, bool replace) {
    struct stat st;
    if (::lstat(s.constData(), &st) != 0) {
        setLastErrorForPath(errno, s);
        return false;
    }
    // Folders are refused, as a whole tree would have to be copied.
    if (S_ISDIR(st.st_mode)) {
        setLastError(ERROR_NOT_SAME_DEVICE);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> buf(size_t(st.st_size) + 2);
        const ssize_t n = ::readlink(s.constData(), buf.data(), buf.size() - 1);
        if (n < 0) {
            setLastErrorFromErrno();
            return false;
        }
        // readlink adds no closing NUL; one byte of the buffer was held back for it.
        buf[size_t(n)] = 0;
        // symlink fails on an existing name, so a target to be replaced has to go first.
        if (replace) ::unlink(t.constData());
        if (::symlink(buf.data(), t.constData()) != 0) {
            setLastErrorForPath(errno, t);
            return false;
        }
    } else if (!copyFile(source, target, !replace)) {
        return false;
    }
    if (::unlink(s.constData()) != 0) {
        // All or nothing: a source that stays means the copy goes again.
        const int err = errno;
        ::unlink(t.constData());
        setLastErrorForPath(err, s);
        return false;
    }
    return true;
}

} // namespace

// Renames where it can. Only EXDEV leads to a copy, and only when the caller allows it with
// MOVEFILE_COPY_ALLOWED.
bool moveFile(const QString& source, const QString& target, unsigned flags) {
    QByteArray s, t;
    if (!encodePath(source, s) || !encodePath(target, t)) return false;
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    int rc;
    int sFolder = -1, tFolder = -1;
    const char *sName = nullptr, *tName = nullptr;
    if (replace && heldFolderChild(s, sFolder, sName) && heldFolderChild(t, tFolder, tName)) {
        // Both names in held folders: renamed from their descriptors.
        rc = ::renameat(sFolder, sName, tFolder, tName);
        // A folder number that is not open gets a second try by full path.
        if (rc != 0 && errno == EBADF) rc = ::rename(s.constData(), t.constData());
    } else if (replace) {
        rc = ::rename(s.constData(), t.constData());
    } else {
        // rename would replace an existing target silently, so this case needs the call that
        // refuses.
        rc = renameNoReplaceAt(AT_FDCWD, s.constData(), AT_FDCWD, t.constData());
    }
    if (rc == 0) return true;
    const int err = errno;
    if (err == EXDEV) {
        if (!(flags & MOVEFILE_COPY_ALLOWED)) {
            setLastErrorFromErrno(err);
            return false;
        }
        return moveAcrossFileSystems(s, t, source, target, replace);
    }
    struct stat st;
    // ENOENT may mean either side. A source that still exists puts the fault on the target's
    // folder, so the error is worked out from the target's path.
    if (err == ENOENT && ::lstat(s.constData(), &st) == 0)
        setLastErrorForPath(err, t);
    else
        setLastErrorForPath(err, s);
    return false;
}

bool renameNoReplace(const QString& source, const QString& target) {
    return moveFile(source, target, 0);
}

// Returns 0, or -1 with errno set, like the system calls it wraps; the caller maps the error.
int renameNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to) {
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean that the flag or the call is not supported; other errors, EEXIST
    // among them, are the answer itself.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without RENAME_NOREPLACE: check, then rename.
    struct stat st;
    if (::fstatat(toFolder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Set by hand, so callers see the same errno as from renameat2.
        errno = EEXIST;
        return -1;
    }
    return ::renameat(fromFolder, from, toFolder, to);
}

} // namespace platform
