#include "platform/CaseFold.h"

#include "platform/FileNames.h"

namespace platform {

namespace {

// The lossless mapping stands for a byte that is not UTF-8 by one of these.
bool isByteStandIn(char16_t u) {
    return u >= 0xDC80 && u <= 0xDCFF;
}

} // namespace

QByteArray caseFoldName(const QByteArray& name) {
    bool ascii = true;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return name.toLower();
    // Fold each run of valid text on its own: folding the whole string would
    // turn every stand-in of a stray byte into U+FFFD, so one such byte would
    // make "K\xE4y" differ from "k\xE4y" and equal "K\xE5y".
    const QString text = decodeFileName(name);
    QString folded;
    folded.reserve(text.size());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isByteStandIn(text.at(i).unicode())) continue;
        folded += text.mid(runStart, i - runStart).toCaseFolded();
        if (i < text.size()) folded += text.at(i);
        runStart = i + 1;
    }
    return encodeFileName(folded);
}

} // namespace platform
