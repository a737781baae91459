#include "platform/DurableFile.h"
#include "platform/ThisProcess.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"

#include <QList>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArray(".");
    if (slash == 0) return QByteArray("/");
    return path.left(slash);
}

QByteArray baseNameOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QByteArray randomSuffix() {
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes) {
        // Without entropy the pid and a counter still make clashes rare; O_EXCL
        // makes them harmless.
        static std::atomic<unsigned> counter{0};
        const unsigned v = unsigned(getpid()) * 2654435761u + counter++;
        for (size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = (unsigned char)(v >> (i * 5));
    }
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex();
}

// The file a write to path really replaces: a symbolic link is followed so
// that a linked settings file stays linked.
QByteArray resolveTarget(const QByteArray& path) {
    struct stat st {};
    if (lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char buf[PATH_MAX];
        if (realpath(path.constData(), buf)) return QByteArray(buf);
    }
    return path;
}

// The umask of the process, read without changing it (umask() would, for a
// moment, for every thread).
mode_t processUmask() {
    static const mode_t mask = [] {
        bool ok = false;
        const unsigned v = statusField("Umask").toUInt(&ok, 8);
        return ok ? mode_t(v & 0777) : mode_t(022);
    }();
    return mask;
}

constexpr int kSuffixLength = 12; // hex digits of randomSuffix()

QByteArray tempPrefix(const QByteArray& base) {
    return '.' + base + ".tmp-";
}

bool isTempNameOf(const char* entry, const QByteArray& prefix) {
    const size_t len = std::strlen(entry);
    if (len != size_t(prefix.size() + kSuffixLength) || std::memcmp(entry, prefix.constData(), prefix.size()))
        return false;
    for (size_t i = size_t(prefix.size()); i < len; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(entry[i]))) return false;
    return true;
}

// Every live writer holds an flock on its temporary file from creation to
// rename (DurableFile::open), so a temporary file of this target that can be
// locked was left by a writer that died: a killed save must not leave its
// temporary files for ever. Links, folders and special files are never
// opened or removed.
void removeStaleTemporaries(const QByteArray& folder, const QByteArray& base) {
    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    DIR* dir = fdopendir(dfd);
    if (!dir) {
        ::close(dfd);
        return;
    }
    const QByteArray prefix = tempPrefix(base);
    while (const struct dirent* e = readdir(dir)) {
        if (!isTempNameOf(e->d_name, prefix)) continue;
        const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat held {
        }, named{};
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            (void)unlinkat(dfd, e->d_name, 0);
        ::close(fd);
    }
    closedir(dir);
}

void fsyncFolder(const QByteArray& folder) {
    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    // Some file systems refuse fsync on folders (EINVAL); the rename itself has
    // happened, so that is no failure of the write.
    (void)fsync(dfd);
    ::close(dfd);
}

} // namespace

DurableFile::~DurableFile() {
    discard();
}

bool DurableFile::open(const QString& path, unsigned newFileMode, LinkAtTarget link) {
    DurableOptions options;
    options.newFileMode = newFileMode;
    options.link = link;
    return open(path, options);
}

bool DurableFile::open(const QString& path, const DurableOptions& options) {
    discard();
    failed_ = false;
    failedErrno_ = 0;
    sync_ = options.sync;
    lastAccess_ = lastWrite_ = 0;
    const bool fresh = options.freshPrivate;
    const bool follow = !fresh && options.link == LinkAtTarget::Follow;
    target_ = encodeFileName(path);
    if (follow) target_ = resolveTarget(target_);
    if (target_.isEmpty() || target_.endsWith('/')) {
        setLastError(ERROR_INVALID_NAME);
        return false;
    }
    const QByteArray folder = folderOf(target_);
    const QByteArray base = baseNameOf(target_);

    // In Replace mode the rename replaces whatever is at the path, so only
    // that entry itself is looked at, never what a link there points to.
    struct stat old {};
    const bool hadOld =
        (follow ? ::stat(target_.constData(), &old) : ::lstat(target_.constData(), &old)) == 0;
    // A FIFO or device where our own file belongs is refused, as every reader
    // refuses it (Replace mode puts the new file in its place instead).
    if (hadOld && (S_ISDIR(old.st_mode) || (follow && !S_ISREG(old.st_mode)))) {
        setLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    mode_t mode = mode_t(options.newFileMode & 07777);
    if (options.applyUmask && !fresh) mode &= ~processUmask();
    if (options.keepMode && !fresh && hadOld && (follow || S_ISREG(old.st_mode))) mode = old.st_mode & 07777;
    if (!follow) mode |= S_IWUSR;
    mode_ = mode;
    const bool takeOwner = !fresh && hadOld && (follow || (options.keepOwner && S_ISREG(old.st_mode)));

    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = folder;
        if (!name.endsWith('/')) name += '/';
        name += tempPrefix(base) + randomSuffix();
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            const int err = errno;
            struct stat dir {};
            if (err == ENOENT && ::stat(folder.constData(), &dir) != 0)
                setLastError(ERROR_PATH_NOT_FOUND);
            else
                setLastErrorFromErrno(err);
            return false;
        }
        // The lock tells other writers that this file is alive. Another
        // writer's clean-up may have taken it for a dead one's between the
        // open and the lock; it is then unlinked and a new one is made.
        int rc;
        do
            rc = flock(fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        struct stat mine {};
        if (rc != 0 || fstat(fd, &mine) != 0) {
            const int err = errno;
            ::unlink(name.constData());
            ::close(fd);
            setLastErrorFromErrno(err);
            return false;
        }
        if (mine.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        temp_ = name;
        if (takeOwner && geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0)) {
            // Best effort: the service running as root keeps a user's file the user's.
            (void)fchown(fd_, old.st_uid, old.st_gid);
        }
        return true;
    }
    setLastError(ERROR_FILE_EXISTS);
    return false;
}

bool DurableFile::write(const QByteArray& data) {
    return write(data.constData(), data.size());
}

bool DurableFile::write(const char* data, qsizetype size) {
    if (fd_ < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (failed_) return false;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size_t(std::min<qsizetype>(size, qsizetype(1) << 30)));
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            failedErrno_ = errno;
            setLastErrorFromErrno(failedErrno_);
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool DurableFile::commit(struct stat* written) {
    if (fd_ < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (failed_) {
        const int err = failedErrno_;
        discard();
        setLastErrorFromErrno(err);
        return false;
    }
    struct timespec now[2];
    clock_gettime(CLOCK_REALTIME, &now[0]);
    now[1] = now[0];
    const auto given = [](FileTime64 Time, struct timespec& Out) {
        if (Time == 0) return;
        std::int64_t seconds = 0;
        long nanoseconds = 0;
        unixFromFileTime(Time, seconds, nanoseconds);
        Out.tv_sec = time_t(seconds);
        Out.tv_nsec = nanoseconds;
    };
    given(lastAccess_, now[0]);
    given(lastWrite_, now[1]);
    if (fchmod(fd_, mode_t(mode_)) != 0 || futimens(fd_, now) != 0 || (sync_ && fsync(fd_) != 0) ||
        (written && fstat(fd_, written) != 0)) {
        const int err = errno;
        discard();
        setLastErrorFromErrno(err);
        return false;
    }
    // The descriptor (and so the lock) stays open until the temporary name
    // is gone, so no clean-up ever takes the file for a dead writer's. The
    // data is on disk after fsync; closing cannot lose it any more.
    if (::rename(temp_.constData(), target_.constData()) != 0) {
        const int err = errno;
        discard();
        setLastErrorFromErrno(err);
        return false;
    }
    temp_.clear();
    const QByteArray folder = folderOf(target_);
    if (sync_) fsyncFolder(folder);
    ::close(fd_);
    fd_ = -1;
    // Files the system owns are few per folder; a user's folder being copied
    // into may hold thousands of files, and reading it after every copied
    // file would make a run quadratic: the engine clears its own leftovers.
    if (sync_) removeStaleTemporaries(folder, baseNameOf(target_));
    setLastError(ERROR_SUCCESS);
    return true;
}

void DurableFile::setTimes(FileTime64 LastAccess, FileTime64 LastWrite) {
    lastAccess_ = LastAccess;
    lastWrite_ = LastWrite;
}

void DurableFile::discard() {
    // Unlinked before the lock goes with the descriptor, for the same reason.
    if (!temp_.isEmpty()) {
        ::unlink(temp_.constData());
        temp_.clear();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool copyAsFreshPrivateFile(int source, const QString& target) {
    FileInfo info;
    if (!statFd(source, info)) return false;
    DurableOptions options;
    options.freshPrivate = true;
    DurableFile out;
    if (!out.open(target, options)) return false;
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    for (;;) {
        const std::int64_t n = readFull(source, buffer.get(), 1 << 20);
        if (n < 0 || (n > 0 && !out.write(buffer.get(), qsizetype(n)))) {
            const std::uint32_t code = lastError();
            out.discard();
            setLastError(code);
            return false;
        }
        if (n == 0) break;
    }
    out.setTimes(info.lastAccessTime, info.lastWriteTime);
    return out.commit();
}

bool copyAsFreshPrivateFile(const QString& source, const QString& target) {
    OpenOptions o;
    o.noFollow = true;
    const int in = openFile(source, o);
    if (in < 0) return false;
    const bool ok = copyAsFreshPrivateFile(in, target);
    const std::uint32_t code = lastError();
    ::close(in);
    setLastError(code);
    return ok;
}

bool writeFileDurably(const QString& path, const QByteArray& data, unsigned newFileMode, struct stat* written,
                      LinkAtTarget link) {
    DurableFile f;
    if (!f.open(path, newFileMode, link)) return false;
    if (!f.write(data)) {
        const std::uint32_t code = lastError();
        f.discard();
        setLastError(code);
        return false;
    }
    return f.commit(written);
}

namespace {

enum class DirectWrite { Done, NotPossible, Failed };

// Writes the blocks of the file that hold the pieces (sorted by offset)
// past the page cache. A file read in one go sits in the cache in large
// pieces, and a write of a few bytes into one of them marks the whole piece
// dirty (a quarter MiB here), all of which goes to the disk again; a direct
// write sends only the blocks. Pieces whose blocks touch are sent as one
// run. NotPossible (nothing written) where the file system takes no direct
// writes; pieces whose blocks reach past the end are left to the caller
// (Direct false). Failed with errno set once a write itself failed.
DirectWrite writeBlocksDirectly(int fd, const std::vector<OverwritePiece>& pieces, std::int64_t fileSize,
                                std::vector<bool>& direct) {
    direct.assign(pieces.size(), false);
    struct statx sx {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) != 0 || !(sx.stx_mask & STATX_DIOALIGN) ||
        sx.stx_dio_offset_align == 0 || sx.stx_dio_mem_align == 0)
        return DirectWrite::NotPossible;
    const std::int64_t block = std::max<std::int64_t>(512, sx.stx_dio_offset_align);
    if (block > 65536 || block % 512 != 0) return DirectWrite::NotPossible;
    const std::size_t memAlign = std::max<std::size_t>(sx.stx_dio_mem_align, alignof(std::max_align_t));
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return DirectWrite::NotPossible;
    bool wroteAny = false;
    for (std::size_t first = 0; first < pieces.size();) {
        const std::int64_t start = pieces[first].offset / block * block;
        std::int64_t end = start;
        std::size_t next = first;
        while (next < pieces.size() && pieces[next].offset / block * block <= end) {
            const std::int64_t last = pieces[next].offset + pieces[next].data.size();
            end = std::max(end, (last + block - 1) / block * block);
            ++next;
        }
        if (end > fileSize) {
            first = next;
            continue;
        }
        const std::size_t length = std::size_t(end - start);
        std::unique_ptr<char, decltype(&std::free)> buffer(
            static_cast<char*>(std::aligned_alloc(memAlign, (length + memAlign - 1) / memAlign * memAlign)),
            &std::free);
        if (!buffer) return wroteAny ? (errno = ENOMEM, DirectWrite::Failed) : DirectWrite::NotPossible;
        ssize_t n;
        do {
            n = ::pread(fd, buffer.get(), length, off_t(start));
        } while (n < 0 && errno == EINTR);
        if (n != ssize_t(length)) {
            if (!wroteAny) return DirectWrite::NotPossible;
            if (n >= 0) errno = EIO;
            return DirectWrite::Failed;
        }
        for (std::size_t i = first; i < next; ++i)
            std::memcpy(buffer.get() + (pieces[i].offset - start), pieces[i].data.constData(),
                        size_t(pieces[i].data.size()));
        if (fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) return wroteAny ? DirectWrite::Failed : DirectWrite::NotPossible;
        do {
            n = ::pwrite(fd, buffer.get(), length, off_t(start));
        } while (n < 0 && errno == EINTR);
        const int writeErrno = errno;
        fcntl(fd, F_SETFL, flags);
        // Refused before anything was written: the buffered write takes over.
        if (n < 0 && writeErrno == EINVAL && !wroteAny) return DirectWrite::NotPossible;
        if (n != ssize_t(length)) {
            errno = n < 0 ? writeErrno : EIO;
            return DirectWrite::Failed;
        }
        wroteAny = true;
        for (std::size_t i = first; i < next; ++i)
            direct[i] = true;
        first = next;
    }
    return DirectWrite::Done;
}

} // namespace

bool overwriteWithinSector(const QString& path, std::int64_t offset, const QByteArray& data,
                           const FileInfo& expected, FileInfo* written) {
    if (offset < 0 || data.isEmpty() || offset / 512 != (offset + data.size() - 1) / 512) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return overwriteInPlace(path, {OverwritePiece{offset, data}}, expected, written);
}

bool overwriteInPlace(const QString& path, std::vector<OverwritePiece> pieces, const FileInfo& expected,
                      FileInfo* written) {
    std::sort(pieces.begin(), pieces.end(),
              [](const OverwritePiece& A, const OverwritePiece& B) { return A.offset < B.offset; });
    for (const OverwritePiece& p : pieces)
        if (p.offset < 0 || p.data.isEmpty()) {
            setLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
    OpenOptions o;
    o.access = Access::Write;
    o.noFollow = true;
    FileInfo held;
    const int fd = openFile(path, o, &held);
    if (fd < 0) return false;
    const auto fail = [fd](std::uint32_t Error) {
        ::close(fd);
        setLastError(Error);
        return false;
    };
    const auto failErrno = [fd](int Errno) {
        ::close(fd);
        setLastErrorFromErrno(Errno);
        return false;
    };
    if (!held.isRegular() || held.device != expected.device || held.inode != expected.inode ||
        held.size != expected.size || held.lastWriteTime != expected.lastWriteTime ||
        held.changeTime != expected.changeTime)
        return fail(ERROR_SHARING_VIOLATION);
    for (const OverwritePiece& p : pieces)
        if (p.offset + p.data.size() > held.size) return fail(ERROR_SHARING_VIOLATION);
    struct timespec now[2];
    clock_gettime(CLOCK_REALTIME, &now[0]);
    now[1] = now[0];
    std::vector<bool> direct;
    if (writeBlocksDirectly(fd, pieces, held.size, direct) == DirectWrite::Failed) return failErrno(errno);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (direct[i]) continue;
        const QByteArray& data = pieces[i].data;
        ssize_t n;
        do {
            n = ::pwrite(fd, data.constData(), size_t(data.size()), off_t(pieces[i].offset));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return failErrno(errno);
        if (n != data.size()) return fail(ERROR_WRITE_FAULT);
    }
    if (futimens(fd, now) != 0 || fdatasync(fd) != 0) return failErrno(errno);
    if (written && !statFd(fd, *written)) return fail(lastError());
    ::close(fd);
    setLastError(ERROR_SUCCESS);
    return true;
}

int openOwnFile(const QByteArray& nativePath, bool create, unsigned newFileMode) {
    OpenOptions o;
    o.disposition = create ? Disposition::OpenAlways : Disposition::OpenExisting;
    o.createMode = newFileMode & 07777;
    return openFile(decodeFileName(nativePath), o);
}

int openPrivateCopy(const QString& path, PrivateCopy& verdict, FileInfo* status) {
    OpenOptions o;
    o.noFollow = true;
    FileInfo info;
    const int fd = openFile(path, o, &info);
    if (fd < 0) {
        const std::uint32_t err = lastError();
        verdict = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? PrivateCopy::Missing
                  : err == ERROR_CANT_RESOLVE_FILENAME                        ? PrivateCopy::Link
                                                                              : PrivateCopy::Unreadable;
        return -1;
    }
    struct stat held {};
    if (fstat(fd, &held) != 0) {
        setLastErrorFromErrno();
        ::close(fd);
        verdict = PrivateCopy::Unreadable;
        return -1;
    }
    verdict = !S_ISREG(held.st_mode)       ? PrivateCopy::Unreadable
              : held.st_uid != geteuid()   ? PrivateCopy::OtherOwner
              : (held.st_mode & 022) != 0 ? PrivateCopy::OpenToOthers
                                           : PrivateCopy::Ok;
    if (verdict != PrivateCopy::Ok) {
        ::close(fd);
        setLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    if (status) *status = info;
    return fd;
}

namespace {

ReadResult readWhole(const QString& path, QByteArray& content, struct stat& held,
                     const ReadWholeOptions& options) {
    OpenOptions o;
    o.noFollow = options.noFollow;
    const int fd = openFile(path, o);
    if (fd < 0) {
        const std::uint32_t err = lastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ||
            (options.noFollow && err == ERROR_CANT_RESOLVE_FILENAME))
            return ReadResult::Missing;
        return ReadResult::Failed;
    }
    bool ok = fstat(fd, &held) == 0;
    if (!ok) setLastErrorFromErrno();
    if (ok && options.maxBytes >= 0 && held.st_size > options.maxBytes) {
        setLastError(ERROR_FILE_TOO_LARGE);
        ok = false;
    }
    ok = ok && readWholeFd(fd, content);
    const std::uint32_t err = lastError();
    ::close(fd);
    if (!ok) {
        setLastError(err);
        return ReadResult::Failed;
    }
    return ReadResult::Ok;
}

} // namespace

ReadResult readWholeFile(const QByteArray& nativePath, QByteArray& content, struct stat& held) {
    return readWhole(decodeFileName(nativePath), content, held, ReadWholeOptions());
}

ReadResult readWholeFile(const QString& path, QByteArray& content) {
    struct stat held {};
    return readWhole(path, content, held, ReadWholeOptions());
}

ReadResult readWholeFile(const QString& path, QByteArray& content, const ReadWholeOptions& options) {
    struct stat held {};
    return readWhole(path, content, held, options);
}

bool isSpecialFile(const QString& path) {
    struct stat st {};
    return ::stat(encodeFileName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool readWholeFd(int fd, QByteArray& content) {
    content.clear();
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 0) content.reserve(qsizetype(st.st_size));
    if (lseek(fd, 0, SEEK_SET) < 0 && errno != ESPIPE) {
        setLastErrorFromErrno();
        return false;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            setLastErrorFromErrno();
            return false;
        }
        if (n == 0) break;
        content.append(buf, n);
    }
    return true;
}

FileUpdateLock::~FileUpdateLock() {
    unlock();
}

bool FileUpdateLock::lock(const QString& path, bool create, unsigned newFileMode) {
    unlock();
    const QByteArray native = resolveTarget(encodeFileName(path));
    for (;;) {
        const int fd = openOwnFile(native, create, newFileMode);
        if (fd < 0) return false;
        int rc;
        do
            rc = flock(fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            setLastErrorFromErrno();
            ::close(fd);
            return false;
        }
        struct stat held {
        }, now{};
        if (fstat(fd, &held) != 0) {
            setLastErrorFromErrno();
            ::close(fd);
            return false;
        }
        if (::stat(native.constData(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
            fd_ = fd;
            return true;
        }
        // Replaced (or removed) while we waited: lock whatever is there now.
        ::close(fd);
    }
}

void FileUpdateLock::unlock() {
    if (fd_ >= 0) {
        ::close(fd_); // closing the last descriptor releases the flock
        fd_ = -1;
    }
}

bool FileUpdateLock::readAll(QByteArray& content) const {
    if (fd_ < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return readWholeFd(fd_, content);
}

} // namespace platform
