/*
 * Wraps file descriptors as unbuffered Qt devices: one kind works on the file itself, the other
 * collects a new version and swaps it in on commit. Reads and writes through QIODevice end in
 * readData and writeData, which in FileDevice use pread and pwrite at pos(), so the descriptor's
 * own offset plays no part. ReplacementFile writes at the descriptor's offset instead, and its
 * seek keeps that equal to the Qt position. ReplacementFileAt passes its work to an inner
 * ReplacementFile. A replacement goes through create, writes and commit; without commit, the
 * destructor discards it.
 */
#include "platform/FileDevice.h"

#include "platform/ErrorCodes.h"
#include "platform/FsAt.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Writes from Offset until Size bytes are done or an error (last error set)
// stops it: the bytes done.
qint64 writeFullAt(int Fd, const char* Data, qint64 Size, qint64 Offset) {
    qint64 done = 0;
    while (done < Size) {
        // pwrite may take fewer bytes than asked, so each round continues behind what is done:
        // with 60 of 100 bytes written at offset 1000, the next call writes 40 at 1060.
        const ssize_t n = ::pwrite(Fd, Data + done, size_t(Size - done), off_t(Offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            setLastErrorFromErrno();
            break;
        }
        // No progress and no errno: without this exit the loop would spin forever.
        if (n == 0) {
            setLastError(ERROR_DISK_FULL);
            break;
        }
        done += n;
    }
    return done;
}

} // namespace

FileDevice::~FileDevice() {
    FileDevice::close();
}

bool FileDevice::openFile(const QString& Path, Mode How) {
    OpenOptions o;
    o.share = Share::Read;
    switch (How) {
    case Mode::Read:
        o.access = Access::Read;
        o.share = Share::ReadWrite;
        o.disposition = Disposition::OpenExisting;
        break;
    case Mode::Rewrite:
        o.access = Access::Write;
        o.disposition = Disposition::CreateAlways;
        break;
    case Mode::Append:
        o.access = Access::Write;
        o.disposition = Disposition::OpenAlways;
        break;
    }
    if (!openFile(Path, o, How == Mode::Read ? QIODevice::ReadOnly : QIODevice::ReadWrite)) return false;
    // Writes go to pos(), not to the descriptor's offset, so appending needs the Qt position at
    // the end.
    if (How == Mode::Append) QIODevice::seek(size());
    return true;
}

// The old file is closed first, so a failed open leaves the device closed rather than on its
// former file.
bool FileDevice::openFile(const QString& Path, const OpenOptions& Options, QIODevice::OpenMode How) {
    close();
    // The qualifier is needed because the member functions of the same name hide the free one.
    const int fd = platform::openFile(Path, Options);
    if (fd < 0) return false;
    adopt(fd, How);
    return true;
}

// From here on the device owns Fd and close() will close it. Unbuffered keeps Qt from reading
// ahead, so pos() is the offset the next transfer should use.
void FileDevice::adopt(int Fd, QIODevice::OpenMode How) {
    close();
    fd_ = Fd;
    QIODevice::open(How | QIODevice::Unbuffered);
}

// Does nothing when already closed, so open paths and the destructor can call it freely.
// QIODevice::close comes first because it emits aboutToClose, whose receivers still find the
// descriptor open.
void FileDevice::close() {
    if (fd_ < 0) return;
    QIODevice::close();
    closeFile(fd_);
    fd_ = -1;
}

// Asks the system each time, so growth by writeAt shows at once; a closed device or a failed stat
// gives 0.
qint64 FileDevice::size() const {
    FileInfo info;
    if (fd_ < 0 || !statFd(fd_, info)) return 0;
    return info.size;
}

// Moves only the Qt position and makes no system call. A position past the end is accepted:
// reading there gives 0 bytes, and writing extends the file.
bool FileDevice::seek(qint64 Pos) {
    return fd_ >= 0 && Pos >= 0 && QIODevice::seek(Pos);
}

// QIODevice advances pos() by the returned count afterwards; 0 means the end of the file.
qint64 FileDevice::readData(char* Data, qint64 MaxSize) {
    for (;;) {
        const ssize_t n = ::pread(fd_, Data, size_t(MaxSize), off_t(pos()));
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        setLastErrorFromErrno();
        return -1;
    }
}

qint64 FileDevice::writeData(const char* Data, qint64 Size) {
    const qint64 done = writeFrom(Data, Size, pos());
    // A partial write returns its count so that pos() stays right: 60 of 100 bytes gives 60, with
    // the last error set. Only a failure before the first byte gives -1.
    return done < Size && done == 0 ? -1 : done;
}

bool FileDevice::writeAt(const char* Data, qint64 Size, qint64 Offset) {
    return writeFrom(Data, Size, Offset) == Size;
}

qint64 FileDevice::writeFrom(const char* Data, qint64 Size, qint64 Offset) {
    return writeFullAt(fd_, Data, Size, Offset);
}

bool NamedFile::open(QIODevice::OpenMode How) {
    close();
    QByteArray path;
    if (!encodePath(name_, path)) return false;
    // O_NONBLOCK keeps the open from waiting for the other end of a FIFO; it is cleared again once
    // the type check has passed. O_NOCTTY keeps a terminal from becoming the controlling one.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (!(How & QIODevice::WriteOnly)) {
        flags |= O_RDONLY;
    } else {
        flags |= ((How & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY) | O_CREAT;
        flags |= (How & QIODevice::Append) ? O_APPEND : O_TRUNC;
    }
    const int fd = ::open(path.constData(), flags, 0666);
    if (fd < 0) {
        setLastErrorForPath(errno, path);
        return false;
    }
    // Devices, such as the null device, are fine; folders, FIFOs and
    // sockets are no files to read or write.
    struct stat st;
    // Checks the opened descriptor, not the name, so the file examined is the very one used
    // afterwards.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        ::close(fd);
        setLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    adopt(fd, How);
    if (How & QIODevice::Append) QIODevice::seek(size());
    return true;
}

std::unique_ptr<QIODevice> openFileDevice(const QString& path, const OpenOptions& options,
                                          QIODevice::OpenMode mode) {
    auto f = std::make_unique<FileDevice>();
    if (!f->openFile(path, options, mode)) return nullptr;
    return f;
}

ReplacementFile::~ReplacementFile() {
    discard();
}

// Can be called again on a used object: a replacement still in progress is dropped first.
bool ReplacementFile::create(const QString& path) {
    discard();
    FileInfo info;
    // A missing folder or any other trouble with the path is left to the
    // creation of the temporary file, which reports it.
    if (statPath(path, info) && !info.isSymlink()) {
        if (info.isDirectory() || info.isSpecial()) {
            setLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        OpenOptions o;
        o.access = Access::ReadWrite;
        o.share = Share::None;
        o.disposition = Disposition::OpenExisting;
        o.noFollow = true;
        // Serves only for its access and sharing checks and to keep the file held; nothing is read
        // or written through it.
        held_ = openFile(path, o);
        if (held_ < 0) return false;
    }
    DurableOptions d;
    d.newFileMode = 0666;
    d.link = LinkAtTarget::Replace;
    d.sync = false;
    d.applyUmask = true;
    d.keepOwner = true;
    if (!file_.open(path, d)) {
        // Saved because the closing calls in release() may change the last error. Restoring sets
        // the code alone, without errno text or detail.
        const std::uint32_t code = lastError();
        release();
        setLastError(code);
        return false;
    }
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return true;
}

// The old file stays held until the rename has been tried. Success or failure, the device is
// closed afterwards.
bool ReplacementFile::commit() {
    if (!file_.isOpen()) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const bool ok = file_.commit();
    const std::uint32_t code = lastError();
    release();
    setLastError(code);
    return ok;
}

void ReplacementFile::discard() {
    file_.discard();
    release();
}

// Shared end of commit, discard and a failed create; it works from any state, as each part is
// checked before it is closed.
void ReplacementFile::release() {
    if (held_ >= 0) {
        closeFile(held_);
        held_ = -1;
    }
    if (isOpen()) QIODevice::close();
}

bool ReplacementFile::seek(qint64 pos) {
    if (pos < 0) {
        setLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    if (handle() < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // writeData passes no offset to writeFull, so the descriptor's offset has to move together
    // with the Qt position.
    if (::lseek(handle(), off_t(pos), SEEK_SET) != off_t(pos)) {
        setLastErrorFromErrno();
        return false;
    }
    return QIODevice::seek(pos);
}

bool ReplacementFile::writeAt(const char* Data, qint64 Size, qint64 Offset) {
    if (handle() < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return writeFullAt(handle(), Data, Size, Offset) == Size;
}

qint64 ReplacementFile::readData(char*, qint64) {
    return -1;
}

qint64 ReplacementFile::writeData(const char* data, qint64 size) {
    if (handle() < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return writeFull(handle(), data, size);
}

ReplacementFileAt::~ReplacementFileAt() {
    discard();
}

// The name must be a single level: an empty one, ".", ".." or "a/b" gives 123, since it could lead
// out of the held folder or name no file in it. Folder 7 and "a.txt" become
// "/proc/self/fd/7/a.txt".
bool ReplacementFileAt::create(const HeldName& At) {
    discard();
    if (At.folder < 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const QString& n = At.name;
    if (n.isEmpty() || n.contains(QLatin1Char('/')) || n.contains(QChar(0)) || n == QLatin1String(".") ||
        n == QLatin1String("..")) {
        setLastError(ERROR_INVALID_NAME);
        return false;
    }
    // The folder's entry in /proc leads to the held folder itself, whatever
    // its path became since it was reached.
    if (!file_.create(QStringLiteral("/proc/self/fd/%1/").arg(At.folder) + n)) return false;
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return true;
}

bool ReplacementFileAt::commit() {
    const bool ok = file_.commit();
    const std::uint32_t code = lastError();
    if (isOpen()) QIODevice::close();
    setLastError(code);
    return ok;
}

void ReplacementFileAt::discard() {
    file_.discard();
    if (isOpen()) QIODevice::close();
}

// The inner device moves first, so if it refuses, the outer position stays unchanged.
bool ReplacementFileAt::seek(qint64 pos) {
    return file_.seek(pos) && QIODevice::seek(pos);
}

qint64 ReplacementFileAt::readData(char*, qint64) {
    return -1;
}

// Goes through the inner device's write, which advances its position in step with this one.
qint64 ReplacementFileAt::writeData(const char* data, qint64 size) {
    return file_.write(data, size);
}

} // namespace platform
