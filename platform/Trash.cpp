#include "platform/Trash.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FsAt.h"
#include "platform/Fs.h"
#include "platform/Volumes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// ".trashinfo": the info file of a trashed item is its name there plus this.
constexpr char InfoSuffix[] = ".trashinfo";
constexpr qsizetype InfoSuffixBytes = sizeof(InfoSuffix) - 1;

class Fd {
public:
    Fd() = default;
    explicit Fd(int F) : fd_(F) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& O) noexcept : fd_(std::exchange(O.fd_, -1)) {}
    Fd& operator=(Fd&& O) noexcept {
        if (this != &O) {
            reset();
            fd_ = std::exchange(O.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

bool fail(int Err) {
    setLastErrorFromErrno(Err);
    return false;
}

// The folder Name below At, made (mode 0700) when missing; a link in its
// place is refused (ELOOP), never followed.
Fd openOrMakeFolder(int At, const QByteArray& Name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::openat(At, Name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) return Fd(fd);
        if (::mkdirat(At, Name.constData(), 0700) != 0 && errno != EEXIST) return Fd();
    }
    return Fd();
}

// Makes the missing folders of an absolute path, each with mode 0700.
bool makeFolders(const QByteArray& Path) {
    for (qsizetype at = Path.indexOf('/', 1);; at = Path.indexOf('/', at + 1)) {
        const QByteArray level = at < 0 ? Path : Path.left(at);
        if (::mkdir(level.constData(), 0700) != 0 && errno != EEXIST) return false;
        if (at < 0) return true;
    }
}

// The user's data folder: $XDG_DATA_HOME, else ~/.local/share.
QByteArray dataHome() {
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    if (xdg.startsWith('/')) return xdg;
    QByteArray home = qgetenv("HOME");
    if (!home.startsWith('/')) {
        const passwd* pw = ::getpwuid(::geteuid());
        if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/') return QByteArray();
        home = pw->pw_dir;
    }
    while (home.size() > 1 && home.endsWith('/'))
        home.chop(1);
    return (home == "/" ? QByteArray() : home) + "/.local/share";
}

// The file system of Path, or of the nearest folder above it that exists.
bool deviceOfNearest(QByteArray Path, dev_t& Device) {
    for (;;) {
        struct stat st {};
        if (::stat(Path.constData(), &st) == 0) {
            Device = st.st_dev;
            return true;
        }
        const qsizetype cut = Path.lastIndexOf('/');
        if (cut < 0 || Path == "/") return false;
        Path = cut == 0 ? QByteArray("/") : Path.left(cut);
    }
}

// Where the folder held by Folder lies now, as the system names it.
bool folderLocation(int Folder, QByteArray& Location) {
    char buf[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(Folder);
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf);
    if (n <= 0 || n > PATH_MAX) return fail(n < 0 ? errno : ENAMETOOLONG);
    Location = QByteArray(buf, n);
    // A folder that was removed, or lies outside what this process sees,
    // has no name to record.
    struct stat held {}, named {};
    if (Location.at(0) != '/' || ::fstat(Folder, &held) != 0 || ::stat(Location.constData(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        setLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

// A trash folder of a mount: the user's own and no one else's.
bool ownedPrivately(int Folder, uid_t Uid) {
    struct stat st {};
    return ::fstat(Folder, &st) == 0 && st.st_uid == Uid && (st.st_mode & 022) == 0;
}

// The Trash at the top of a mount: the user's folder in the administrator's
// shared ".Trash" (sticky, no link), else ".Trash-<uid>".
Fd mountTrash(int Top, uid_t Uid) {
    const QByteArray id = QByteArray::number(Uid);
    Fd shared(::openat(Top, ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (shared.ok() && ::fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
        Fd mine = openOrMakeFolder(shared.get(), id);
        if (mine.ok() && ownedPrivately(mine.get(), Uid)) return mine;
    }
    Fd own = openOrMakeFolder(Top, ".Trash-" + id);
    if (!own.ok()) {
        setLastErrorFromErrno();
        return own;
    }
    if (!ownedPrivately(own.get(), Uid)) {
        setLastError(ERROR_ACCESS_DENIED);
        return Fd();
    }
    return own;
}

// The Path= value of an item in the Trash at the top of a volume: relative
// to that top folder, as desktops write it there, so that the item goes
// back to the volume wherever it is mounted then. An item that does not lie
// below the top folder keeps its whole path.
QByteArray pathBelowTop(const QByteArray& Original, QByteArray Top) {
    while (Top.size() > 1 && Top.endsWith('/'))
        Top.chop(1);
    if (Top == "/") return Original.size() > 1 ? Original.mid(1) : Original;
    const QByteArray below = Top + '/';
    return Original.size() > below.size() && Original.startsWith(below) ? Original.mid(below.size()) : Original;
}

// The first bytes of Name, at most Max, not cut inside a UTF-8 character.
QByteArray cutName(const QByteArray& Name, qsizetype Max) {
    if (Name.size() <= Max) return Name;
    qsizetype n = Max;
    for (int back = 0; back < 3 && n > 1 && (static_cast<unsigned char>(Name.at(n)) & 0xC0) == 0x80; ++back)
        --n;
    return Name.left(n);
}

// Moves Name of Folder into the Trash folder Trash, recorded as Original.
// Errno receives the errno of a failure (EXDEV: Trash lies on another mount).
bool moveInto(int Trash, int Folder, const QByteArray& Name, const QByteArray& Original, int& Errno) {
    Errno = 0;
    const Fd files = openOrMakeFolder(Trash, "files");
    if (!files.ok()) return fail(Errno = errno);
    const Fd info = openOrMakeFolder(Trash, "info");
    if (!info.ok()) return fail(Errno = errno);
    const QByteArray body = "[Trash Info]\nPath=" + trashInfoPath(Original) + "\nDeletionDate=" +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1() +
                            '\n';
    const qsizetype room = MaxNameBytes - InfoSuffixBytes;
    for (int n = 1; n <= 100000; ++n) {
        QByteArray candidate;
        if (n == 1) {
            candidate = cutName(Name, room);
        } else {
            const QByteArray number = '.' + QByteArray::number(n);
            candidate = cutName(Name, room - number.size()) + number;
        }
        // The info file claims the name first, as every trashing program
        // does; only then does the item take that name in "files".
        const QByteArray infoName = candidate + InfoSuffix;
        const int claim =
            ::openat(info.get(), infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (claim < 0) {
            if (errno == EEXIST) continue;
            return fail(Errno = errno);
        }
        const bool written = writeFull(claim, body.constData(), body.size()) == body.size();
        const int writeErr = errno;
        if (::close(claim) != 0 || !written) {
            const int err = written ? errno : writeErr;
            ::unlinkat(info.get(), infoName.constData(), 0);
            return fail(Errno = err);
        }
        // Where the file system cannot refuse a taken name, the name claimed
        // by the info file keeps other trashing programs away, so only a
        // stray entry is looked for.
        if (renameNoReplaceAt(Folder, Name.constData(), files.get(), candidate.constData()) == 0) return true;
        const int err = errno;
        ::unlinkat(info.get(), infoName.constData(), 0);
        if (err != EEXIST) return fail(Errno = err);
    }
    setLastError(ERROR_FILE_EXISTS);
    return false;
}

bool moveFromFolderToTrash(int Folder, const QByteArray& name, const struct stat& item);

bool moveToTrash(const QString& Path) {
    QByteArray p;
    if (!encodePath(Path, p)) return false;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    const qsizetype cut = p.lastIndexOf('/');
    QByteArray name = p.mid(cut + 1);
    const QByteArray folderPath = cut < 0 ? QByteArray(".") : cut == 0 ? QByteArray("/") : p.left(cut);
    if (name.isEmpty() || name == "." || name == "..") {
        setLastError(ERROR_INVALID_NAME);
        return false;
    }
    // A name in a folder held open is taken from that very folder, whatever
    // its path leads to by now.
    int heldFolder = -1;
    const char* heldName = nullptr;
    const bool held = heldFolderChild(p, heldFolder, heldName);
    const Fd folder(held ? ::fcntl(heldFolder, F_DUPFD_CLOEXEC, 0)
                         : ::open(folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (held) name = heldName;
    if (!folder.ok()) {
        setLastErrorForPath(errno, p);
        return false;
    }
    struct stat item {};
    if (::fstatat(folder.get(), name.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
        setLastErrorForPath(errno, p);
        return false;
    }
    return moveFromFolderToTrash(folder.get(), name, item);
}

bool moveFromFolderToTrash(int Folder, const QByteArray& name, const struct stat& item) {
    const Fd folder(::fcntl(Folder, F_DUPFD_CLOEXEC, 0));
    if (!folder.ok()) return fail(errno);
    QByteArray where;
    if (!folderLocation(folder.get(), where)) return false;
    const QByteArray original = (where == "/" ? where : where + '/') + name;
    const uid_t uid = ::geteuid();
    int err = 0;

    // The user's own Trash takes what lies on its file system.
    const QByteArray home = dataHome();
    dev_t homeDevice = 0;
    if (!home.isEmpty() && deviceOfNearest(home + "/Trash", homeDevice) && homeDevice == item.st_dev) {
        if (!makeFolders(home)) return fail(errno);
        const Fd trash = openOrMakeFolder(AT_FDCWD, home + "/Trash");
        if (!trash.ok()) return fail(errno);
        if (moveInto(trash.get(), folder.get(), name, original, err)) return true;
        // The same file system mounted twice: the mount's own Trash may do.
        if (err != EXDEV) return false;
    }

    MountEntry mount;
    if (!mountOf(decodeFileName(where), mount)) return false;
    const Fd top(::open(encodeFileName(mount.mountPoint).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat topStat {};
    if (!top.ok() || ::fstat(top.get(), &topStat) != 0) return fail(errno);
    if (topStat.st_dev != item.st_dev) {
        // The item is a mount of its own: nothing may take it elsewhere.
        setLastError(ERROR_NOT_SAME_DEVICE);
        return false;
    }
    const Fd trash = mountTrash(top.get(), uid);
    if (!trash.ok()) return false;
    const QByteArray recorded = pathBelowTop(original, encodeFileName(mount.mountPoint));
    return moveInto(trash.get(), folder.get(), name, recorded, err);
}

} // namespace

QByteArray trashInfoPath(const QByteArray& Path) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(Path.size() * 3);
    for (const char c : Path) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~' || b == '/') {
            out.append(c);
        } else {
            out.append('%').append(hex[b >> 4]).append(hex[b & 15]);
        }
    }
    return out;
}

bool deleteItem(const QString& Path, bool ToTrash) {
    if (Path.isEmpty() || Path.contains(QChar(0))) {
        setLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (ToTrash) return moveToTrash(Path);
    if (QFile::encodeName(Path) != encodeFileName(Path)) {
        setLastError(ERROR_INVALID_NAME);
        return false;
    }
    const QFileInfo info(Path);
    if (!info.exists() && !info.isSymLink()) {
        setLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (info.isDir() && !info.isSymLink()) return QDir(Path).removeRecursively();
    return QFile::remove(Path);
}

bool moveToTrashAt(const HeldName& Item) {
    if (Item.folder < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const QByteArray name = encodeFileName(Item.name);
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\0')) {
        setLastError(ERROR_INVALID_NAME);
        return false;
    }
    struct stat item {};
    if (::fstatat(Item.folder, name.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
        // The folder is held: a missing name is a missing item.
        if (errno == ENOENT)
            setLastError(ERROR_FILE_NOT_FOUND);
        else
            setLastErrorFromErrno();
        return false;
    }
    return moveFromFolderToTrash(Item.folder, name, item);
}

} // namespace platform
