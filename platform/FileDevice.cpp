#include "platform/FileDevice.h"

#include "platform/ErrorCodes.h"

#include <QFile>
#include <unistd.h>

namespace platform {

std::unique_ptr<QIODevice> openFileDevice(const QString& path, const OpenOptions& options,
                                          QIODevice::OpenMode mode) {
    const int fd = openFile(path, options);
    if (fd < 0) return nullptr;
    auto f = std::make_unique<QFile>();
    if (!f->open(fd, mode | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        closeFile(fd);
        setLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return f;
}

ReplacementFile::~ReplacementFile() {
    discard();
}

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
        const std::uint32_t code = lastError();
        release();
        setLastError(code);
        return false;
    }
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return true;
}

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
    if (::lseek(handle(), off_t(pos), SEEK_SET) != off_t(pos)) {
        setLastErrorFromErrno();
        return false;
    }
    return QIODevice::seek(pos);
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

} // namespace platform
