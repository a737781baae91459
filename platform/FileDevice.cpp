#include "platform/FileDevice.h"

#include "platform/ErrorCodes.h"
#include "platform/Fs.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

FileDevice::~FileDevice() {
    FileDevice::close();
}

bool FileDevice::openFile(const QString& Path, Mode How) {
    close();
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
    fd_ = platform::openFile(Path, o);
    if (fd_ < 0) return false;
    const OpenMode mode =
        (How == Mode::Read ? QIODevice::ReadOnly : QIODevice::ReadWrite) | QIODevice::Unbuffered;
    QIODevice::open(mode);
    if (How == Mode::Append) QIODevice::seek(size());
    return true;
}

void FileDevice::close() {
    if (fd_ < 0) return;
    QIODevice::close();
    closeFile(fd_);
    fd_ = -1;
}

qint64 FileDevice::size() const {
    FileInfo info;
    if (fd_ < 0 || !statFd(fd_, info)) return 0;
    return info.size;
}

bool FileDevice::seek(qint64 Pos) {
    return fd_ >= 0 && Pos >= 0 && QIODevice::seek(Pos);
}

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
    qint64 done = 0;
    while (done < Size) {
        const ssize_t n = ::pwrite(fd_, Data + done, size_t(Size - done), off_t(pos() + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            setLastErrorFromErrno();
            return done > 0 ? done : -1;
        }
        done += n;
    }
    return done;
}

} // namespace platform
