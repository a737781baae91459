#pragma once
// Stream helper of the S3 transport.
#include <QByteArray>
#include <QCryptographicHash>
#include <QIODevice>
#include <cstdint>

namespace synautil {

// Up to Count bytes from the stream's current position, exactly the bytes
// read (fewer at its end); Digest, when given, takes those bytes.
QByteArray ReadStreamWithDigest(QIODevice& Stream, std::int64_t Count, QCryptographicHash* Digest);

} // namespace synautil
