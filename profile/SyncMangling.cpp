/*
 * Turns wide text into bytes that fit on one stored line and back again, packing and then escaping
 * on the way out and undoing the two steps in reverse order on the way in.
 */
#include "profile/SyncMangling.h"

#include "base/SysUtilsW.h"

namespace SyncMangling {

namespace {
constexpr char ZeroCode = char(0x80);
constexpr char EscapeCode = char(0xA0);
} // namespace

QByteArray EncodeForStorage(const QString& Text) {
    return EscapeForStorage(SysUtilsW::PackWide(Text));
}

QString DecodeFromStorage(const QByteArray& Stored) {
    return SysUtilsW::UnpackWide(UnescapeFromStorage(Stored));
}

QByteArray EscapeForStorage(const QByteArray& Packed) {
    QByteArray out;
    // The extra quarter is only an estimate; text with many zero or control bytes makes the array
    // grow further.
    out.reserve(Packed.size() + Packed.size() / 4);
    for (const char ch : Packed) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0x00) {
            out.append(ZeroCode);
        } else if (b < 0x20 || b == 0x80 || b == 0xA0) {
            out.append(EscapeCode);
            out.append(char(b + 0x20));
        } else {
            out.append(ch);
        }
    }
    return out;
}

QByteArray UnescapeFromStorage(const QByteArray& Stored) {
    QByteArray out;
    out.reserve(Stored.size());
    for (qsizetype i = 0; i < Stored.size(); ++i) {
        const char ch = Stored.at(i);
        if (ch == ZeroCode) {
            out.append('\0');
        } else if (ch == EscapeCode) {
            // A lone escape at the very end stands for nothing.
            if (++i < Stored.size()) out.append(char(static_cast<unsigned char>(Stored.at(i)) - 0x20));
        } else {
            out.append(ch);
        }
    }
    return out;
}

void MangleLongName(QString& Name) {
    Q_UNUSED(Name);
}

} // namespace SyncMangling
