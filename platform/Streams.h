#pragma once
// Named streams of a file ("name:stream" on the original platform) kept as
// extended attributes in the form Samba's streams module uses, so that a
// share exports them as the same streams: "user.DosStream.<stream>:$DATA",
// the value being the stream's bytes and one trailing zero byte. A stream is
// one value: it is read and written whole, and a stream larger than the file
// system allows for a value fails (about 4 KB on ext4).
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace platform {

// "user.DosStream." + Stream + ":$DATA" (Stream without a leading ":").
QByteArray streamAttributeName(const QString& Stream);

// False with the last error set: 2 when the file has no such stream (or the
// file is missing), 50 when the file system keeps no streams.
bool readStream(const QString& Path, const QString& Stream, QByteArray& Data);
// The same from an open file: the stream of exactly what Fd holds, however
// its name was reached (errors as readStream).
bool readStreamFd(int Fd, const QString& Stream, QByteArray& Data);
// Size of the stream, -1 with the last error set.
std::int64_t streamSize(const QString& Path, const QString& Stream);
// Creates or replaces the stream. False with the last error set; a value too
// large for the file system gives 112 (disk full). A symbolic link at Path is
// not followed (a link keeps no streams: 5).
bool writeStream(const QString& Path, const QString& Stream, const QByteArray& Data);
// An absent stream is success. A link is not followed, as for writeStream.
bool removeStream(const QString& Path, const QString& Stream);

// The same on an open file: the streams of exactly what Fd holds (opened
// for reading will do).
bool writeStreamFd(int Fd, const QString& Stream, const QByteArray& Data);
bool removeStreamFd(int Fd, const QString& Stream);

} // namespace platform
