#pragma once
// Reproducible pseudo-random bytes: each seed gives its own sequence, so a
// slice replaced with another seed's bytes gets another digest.
#include <QByteArray>

#include <cstdint>

namespace testsupport {

inline QByteArray PatternBytes(qsizetype Size, int Seed) {
    QByteArray b(Size, '\0');
    std::uint32_t x = 2463534242u + std::uint32_t(Seed);
    for (qsizetype i = 0; i < Size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

} // namespace testsupport
