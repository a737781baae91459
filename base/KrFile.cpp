/*
 * Builds fixed-width big-endian numbers for tKrFile from its one-byte Read and Write calls, and
 * supplies the refusing default of ReopenFd.
 */
#include "base/KrFile.h"

#include "base/Exceptions.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"

namespace KrFile {

namespace {
// Only the last byte's result counts, as the AppleDouble writer expects.
bool writeBytesBE(tKrFile& f, std::uint32_t value, int count) {
    std::int32_t last = 0;
    for (int i = count - 1; i >= 0; --i) {
        // Highest byte first: 258 written with count 4 goes out as 00 00 01 02.
        const unsigned char b = static_cast<unsigned char>(value >> (8 * i));
        last = f.Write(&b, 1);
    }
    return last == 1;
}
} // namespace

bool tKrFile::ReopenFd(bool) {
    LastError = platform::ERROR_INVALID_PARAMETER;
    platform::setLastError(LastError);
    return false;
}

bool tKrFile::WriteLongBE(std::int64_t Value) {
    if (Value < 0 || Value > 4294967295LL) throw ERangeError(QStringLiteral("Range check error"));
    return writeBytesBE(*this, std::uint32_t(Value), 4);
}

bool tKrFile::WriteWordBE(std::int64_t Value) {
    if (Value < 0 || Value > 65535) throw ERangeError(QStringLiteral("Range check error"));
    return writeBytesBE(*this, std::uint32_t(Value), 2);
}

bool tKrFile::ReadLongBE(std::int32_t& Value) {
    std::uint32_t v = 0;
    std::int32_t last = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned char b = 0;
        last = Read(&b, 1);
        // A byte that could not be read counts as 0, so Value is filled even when false is
        // returned; the result tells about the fourth byte alone.
        if (last != 1) b = 0;
        v = (v << 8) | b;
    }
    Value = std::int32_t(v);
    return last == 1;
}

} // namespace KrFile
