/*
 * Stores named streams of a file as extended attributes, one for each stream, under the name that
 * streamAttributeName builds. Each value is written with an extra zero byte at its end, which the
 * readers take off and streamSize does not count: "abc" is stored as 4 bytes and reported as 3.
 * One set of functions takes a path, which is encoded first, the other an open descriptor; both
 * turn errno into the last error through fail.
 */
#include "platform/Streams.h"

#include "platform/ErrorCodes.h"
#include "platform/Fs.h"

#include <cerrno>
#include <sys/xattr.h>

namespace platform {

namespace {

// ENODATA means that the file is there but has no such stream, which callers see as a file not
// found. The size errors become a full disk, as the value does not fit into the attribute space.
std::uint32_t streamError(int err, const QByteArray& path) {
    switch (err) {
    case ENODATA:
        return ERROR_FILE_NOT_FOUND;
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    case E2BIG:
    case ERANGE:
    case ENOSPC:
        return ERROR_DISK_FULL;
    default:
        return errorForPath(err, path);
    }
}

bool fail(int err, const QByteArray& path) {
    setLastErrorFromErrno(err);
    setLastError(streamError(err, path));
    return false;
}

// The value with its trailing zero byte.
bool readValue(const QString& path, const QString& stream, QByteArray& value) {
    QByteArray p;
    if (!encodePath(path, p)) return false;
    const QByteArray name = streamAttributeName(stream);
    // The first call, without a buffer, only asks for the size. A value that shrinks before the
    // second is cut to what came; one that grows gives ERANGE and another round. After four rounds
    // the answer is EBUSY, so a busy writer cannot hold the caller for ever.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(p.constData(), name.constData(), nullptr, 0);
        if (size < 0) return fail(errno, p);
        value.resize(qsizetype(size));
        const ssize_t got = ::getxattr(p.constData(), name.constData(), value.data(), std::size_t(size));
        if (got >= 0) {
            value.resize(qsizetype(got));
            return true;
        }
        // The value grew between the two calls: ask again.
        if (errno != ERANGE) return fail(errno, p);
    }
    return fail(EBUSY, p);
}

bool readValueFd(int fd, const QString& stream, QByteArray& value) {
    const QByteArray name = streamAttributeName(stream);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (size < 0) return fail(errno, QByteArray());
        value.resize(qsizetype(size));
        const ssize_t got = ::fgetxattr(fd, name.constData(), value.data(), std::size_t(size));
        if (got >= 0) {
            value.resize(qsizetype(got));
            return true;
        }
        if (errno != ERANGE) return fail(errno, QByteArray());
    }
    return fail(EBUSY, QByteArray());
}

} // namespace

// Both ":Notes" and "Notes" give "user.DosStream.Notes:$DATA". Linux lets ordinary programs set
// attributes of their own under "user.".
QByteArray streamAttributeName(const QString& Stream) {
    QString s = Stream;
    if (s.startsWith(QLatin1Char(':'))) s.remove(0, 1);
    return "user.DosStream." + s.toUtf8() + ":$DATA";
}

// Data is changed only on success.
bool readStream(const QString& Path, const QString& Stream, QByteArray& Data) {
    QByteArray value;
    if (!readValue(Path, Stream, value)) return false;
    // The last byte is the zero that every stream value carries.
    if (!value.isEmpty()) value.chop(1);
    Data = value;
    return true;
}

bool readStreamFd(int Fd, const QString& Stream, QByteArray& Data) {
    QByteArray value;
    if (!readValueFd(Fd, Stream, value)) return false;
    if (!value.isEmpty()) value.chop(1);
    Data = value;
    return true;
}

std::int64_t streamSize(const QString& Path, const QString& Stream) {
    QByteArray p;
    if (!encodePath(Path, p)) return -1;
    const ssize_t size = ::getxattr(p.constData(), streamAttributeName(Stream).constData(), nullptr, 0);
    if (size < 0) {
        fail(errno, p);
        return -1;
    }
    // Leaves out the closing zero byte; a value without any bytes counts as 0, not -1, which
    // stands for failure.
    return size > 0 ? size - 1 : 0;
}

bool writeStream(const QString& Path, const QString& Stream, const QByteArray& Data) {
    QByteArray p;
    if (!encodePath(Path, p)) return false;
    QByteArray value = Data;
    value.append('\0');
    // Creates the attribute or replaces it whole, as the flags are 0. A symbolic link is not
    // followed here, unlike in the reads above.
    if (::lsetxattr(p.constData(), streamAttributeName(Stream).constData(), value.constData(),
                    std::size_t(value.size()), 0) != 0)
        return fail(errno, p);
    return true;
}

bool removeStream(const QString& Path, const QString& Stream) {
    QByteArray p;
    if (!encodePath(Path, p)) return false;
    // A stream that is already gone counts as removed.
    if (::lremovexattr(p.constData(), streamAttributeName(Stream).constData()) != 0 && errno != ENODATA)
        return fail(errno, p);
    return true;
}

bool writeStreamFd(int Fd, const QString& Stream, const QByteArray& Data) {
    QByteArray value = Data;
    value.append('\0');
    // With a descriptor there is no path to judge the error by, so fail gets an empty one.
    if (::fsetxattr(Fd, streamAttributeName(Stream).constData(), value.constData(), std::size_t(value.size()), 0) !=
        0)
        return fail(errno, QByteArray());
    return true;
}

bool removeStreamFd(int Fd, const QString& Stream) {
    if (::fremovexattr(Fd, streamAttributeName(Stream).constData()) != 0 && errno != ENODATA)
        return fail(errno, QByteArray());
    return true;
}

} // namespace platform
