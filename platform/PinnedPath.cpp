#include "platform/PinnedPath.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// The levels of Folder below Base (empty: Folder is Base). False with 87
// when Folder does not lie at or below Base, 123 for a level "." or "..".
bool levelsBelow(const QString& Base, const QString& Folder, QStringList& Levels) {
    QString base = Base;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString folder = Folder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    Levels.clear();
    if (base.isEmpty()) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (folder == base) return true;
    const QString prefix = base == QLatin1String("/") ? base : base + QLatin1Char('/');
    if (!folder.startsWith(prefix)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    for (const QString& level : folder.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (level == QLatin1String(".") || level == QLatin1String("..")) {
            setLastError(ERROR_INVALID_NAME);
            return false;
        }
        Levels.append(level);
    }
    return true;
}

int openBase(const QString& Base) {
    QByteArray p;
    if (!encodePath(Base, p)) return -1;
    const int fd = ::open(p.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A missing base is a missing folder of the path, whatever is above it.
        if (errno == ENOENT)
            setLastError(ERROR_PATH_NOT_FOUND);
        else
            setLastErrorForPath(errno, p);
    }
    return fd;
}

// The last error for a level that could not be reached: 1921 for a link,
// 267 for no folder, 3 for a missing one.
void setLevelError(int Errno) {
    if (Errno == ELOOP)
        setLastError(ERROR_CANT_RESOLVE_FILENAME);
    else if (Errno == ENOTDIR)
        setLastError(ERROR_DIRECTORY);
    else if (Errno == ENOENT)
        setLastError(ERROR_PATH_NOT_FOUND);
    else
        setLastErrorFromErrno(Errno);
}

// Steps from Dir to its level Name without following a link (unless
// Follow). -1 with the last error set (errno in Errno), Dir stays open
// either way.
int stepInto(int Dir, const QByteArray& Name, int& Errno, bool Follow = false) {
    const int fd =
        ::openat(Dir, Name.constData(), O_PATH | O_DIRECTORY | (Follow ? 0 : O_NOFOLLOW) | O_CLOEXEC);
    if (fd >= 0) return fd;
    Errno = errno;
    struct stat st;
    // O_DIRECTORY|O_NOFOLLOW on a link reports ENOTDIR on some kernels.
    const bool link = !Follow && Errno == ENOTDIR &&
                      ::fstatat(Dir, Name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    setLevelError(link ? ELOOP : Errno);
    return -1;
}

// The descriptor of Folder below Base reached level by level; with Create,
// missing levels are made on the way; with Follow, a link at a level is
// followed. -1 with the last error set.
int walkBelow(const QString& Base, const QString& Folder, bool Create, unsigned Mode, int* Count,
              QStringList* Created, bool Follow = false) {
    QStringList levels;
    if (!levelsBelow(Base, Folder, levels)) return -1;
    int dir = openBase(Base);
    if (dir >= 0 && !Create && !levels.isEmpty()) {
        // One call where the system resolves without links itself; level by
        // level where it cannot.
        QByteArray relative;
        for (const QString& level : std::as_const(levels))
            relative += (relative.isEmpty() ? QByteArray() : QByteArray("/")) + encodeFileName(level);
        struct open_how how = {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
        const long fd = ::syscall(SYS_openat2, dir, relative.constData(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EAGAIN && errno != EXDEV && errno != EINVAL &&
                        errno != EPERM && errno != E2BIG)) {
            const int err = errno;
            ::close(dir);
            if (fd >= 0) return int(fd);
            setLevelError(err);
            return -1;
        }
    }
    QString reached = Base;
    while (reached.size() > 1 && reached.endsWith(QLatin1Char('/')))
        reached.chop(1);
    for (qsizetype i = 0; dir >= 0 && i < levels.size(); ++i) {
        const QByteArray name = encodeFileName(levels.at(i));
        reached += (reached == QLatin1String("/") ? QString() : QStringLiteral("/")) + levels.at(i);
        int err = 0;
        int next = stepInto(dir, name, err, Follow);
        if (next < 0 && err == ENOENT && Create) {
            if (::mkdirat(dir, name.constData(), mode_t(Mode)) == 0) {
                if (Count) ++*Count;
                if (Created) Created->append(reached);
            } else if (errno != EEXIST) {
                setLastErrorFromErrno(errno);
                ::close(dir);
                return -1;
            }
            next = stepInto(dir, name, err, Follow);
        }
        ::close(dir);
        dir = next;
    }
    return dir;
}

} // namespace

bool forceFoldersBelow(const QString& Base, const QString& Folder, int& Count, QStringList* Created,
                       unsigned Mode) {
    const int fd = walkBelow(Base, Folder, true, Mode, &Count, Created);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool forceFoldersThrough(const QString& Base, const QString& Folder, int& Count, QStringList* Created,
                         unsigned Mode) {
    const int fd = walkBelow(Base, Folder, true, Mode, &Count, Created, true);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

PinnedPath::~PinnedPath() {
    close();
}

bool PinnedPath::open(const QString& Path) {
    close();
    QByteArray p;
    if (!encodePath(Path, p)) return false;
    const int fd = ::open(p.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setLastErrorForPath(errno, p);
        return false;
    }
    return hold(fd);
}

bool PinnedPath::openTarget(const QString& Path) {
    close();
    QByteArray p;
    if (!encodePath(Path, p)) return false;
    const int fd = ::open(p.constData(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        setLastErrorForPath(errno, p);
        return false;
    }
    return hold(fd);
}

bool PinnedPath::openFolderBelow(const QString& Base, const QString& Folder) {
    close();
    const int fd = walkBelow(Base, Folder, false, 0, nullptr, nullptr);
    return fd >= 0 && hold(fd);
}

bool PinnedPath::openBelow(const QString& Base, const QString& Path) {
    close();
    QString base = Base, path = Path;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == base) {
        const int fd = walkBelow(base, base, false, 0, nullptr, nullptr);
        return fd >= 0 && hold(fd);
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (slash < 0 || name == QLatin1String(".") || name == QLatin1String("..")) {
        setLastError(ERROR_INVALID_NAME);
        return false;
    }
    const int folder =
        walkBelow(base, slash == 0 ? QStringLiteral("/") : path.left(slash), false, 0, nullptr, nullptr);
    if (folder < 0) return false;
    const QByteArray n = encodeFileName(name);
    const int fd = ::openat(folder, n.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(folder);
    if (fd < 0) {
        setLastErrorFromErrno(err);
        return false;
    }
    return hold(fd);
}

bool PinnedPath::openAt(const HeldName& At) {
    close();
    const int fd = holdItemAt(At);
    return fd >= 0 && hold(fd);
}

bool PinnedPath::hold(int Fd) {
    struct stat st;
    if (::fstat(Fd, &st) != 0) {
        setLastErrorFromErrno(errno);
        ::close(Fd);
        return false;
    }
    // An O_PATH|O_NOFOLLOW open succeeds on a link itself: such a descriptor
    // is closed and refused, so nothing is ever done through a link's target.
    if (S_ISLNK(st.st_mode)) {
        ::close(Fd);
        setLastError(ERROR_CANT_RESOLVE_FILENAME);
        return false;
    }
    fd_ = Fd;
    directory_ = S_ISDIR(st.st_mode);
    regular_ = S_ISREG(st.st_mode);
    mode_ = st.st_mode & 07777;
    return true;
}

void PinnedPath::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

QString PinnedPath::name() const {
    return fd_ < 0 ? QString() : QStringLiteral("/proc/self/fd/%1").arg(fd_);
}

bool PinnedPath::status(FileInfo& Out) const {
    if (fd_ < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return statFd(fd_, Out);
}

bool PinnedPath::setTimes(FileTime64 LastAccess, FileTime64 LastWrite) {
    if (fd_ < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The /proc link of an O_PATH descriptor leads to the held object.
    return setFileTimes(name(), 0, LastAccess, LastWrite);
}

bool PinnedPath::setMode(std::uint32_t Mode) {
    if (fd_ < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const QByteArray p = name().toLatin1();
    if (::chmod(p.constData(), mode_t(Mode & 07777)) != 0) {
        setLastErrorFromErrno(errno);
        return false;
    }
    mode_ = Mode & 07777;
    return true;
}

bool PinnedPath::setAttributes(std::uint32_t Attributes) {
    if (fd_ < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // A link has no permissions of its own (and is never held here).
    const std::uint32_t wanted = modeForAttributes(mode_, Attributes);
    return wanted == mode_ || setMode(wanted);
}

} // namespace platform
