#include "platform/CaseFold.h"

#include "platform/FileNames.h"

namespace platform {

QByteArray caseFoldName(const QByteArray& name) {
    bool ascii = true;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return name.toLower();
    return encodeFileName(decodeFileName(name).toCaseFolded());
}

} // namespace platform
