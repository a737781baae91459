/*
 * Fills one buffer by repeated reads, since a single read may return fewer bytes than asked.
 */
#include "remote/s3/synautil.h"

namespace synautil {

QByteArray ReadStreamWithDigest(QIODevice& Stream, std::int64_t Count, QCryptographicHash* Digest) {
    QByteArray data;
    if (Count <= 0) return data;
    data.resize(qsizetype(Count));
    std::int64_t got = 0;
    while (got < Count) {
        const qint64 n = Stream.read(data.data() + got, Count - got);
        if (n <= 0) break;
        got += n;
    }
    // Cut before hashing, so the unfilled tail stays out of the digest.
    data.resize(qsizetype(got));
    if (Digest) Digest->addData(data);
    return data;
}

} // namespace synautil
