#pragma once
// Lossless mapping between Linux file names (bytes) and wide text.
// Valid UTF-8 decodes as usual; every byte that is not part of valid UTF-8
// becomes U+DC80..U+DCFF and turns back into that byte on the way out, so
// any name read from disk can be written back byte for byte.
#include <QByteArray>
#include <QString>

namespace platform {

QString decodeFileName(const QByteArray& bytes);
QByteArray encodeFileName(const QString& name);

// The longest name of one file or folder, in bytes of its encoded form,
// that the file systems take.
inline constexpr qsizetype MaxNameBytes = 255;

// The path with "." and ".." steps resolved as far as its text allows and
// doubled (a leading "//" too) and trailing separators removed. A text
// operation: no file is touched, and mapped bytes stay as they are.
QString cleanPath(const QString& path);

} // namespace platform
