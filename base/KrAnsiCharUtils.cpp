/*
 * Maps single characters, either between upper and lower case with the German umlauts or to their
 * console codes.
 */
#include "base/KrAnsiCharUtils.h"

namespace KrAnsiCharUtils {

QChar AnsiToOemUmlaut(QChar Ch) {
    switch (Ch.unicode()) {
    case 0xC4:
        return QChar(0x8E); // Ä
    case 0xD6:
        return QChar(0x99); // Ö
    case 0xDC:
        return QChar(0x9A); // Ü
    case 0xDF:
        return QChar(0xE1); // ß
    case 0xE4:
        return QChar(0x84); // ä
    case 0xF6:
        return QChar(0x94); // ö
    case 0xFC:
        return QChar(0x81); // ü
    default:
        return Ch;
    }
}

QChar UpCaseUmlaut(QChar Ch) {
    const char16_t c = Ch.unicode();
    if (c >= u'a' && c <= u'z') return QChar(char16_t(c - 0x20));
    // The three umlauts lie 0x20 above their capitals, as a-z do: ä is 0xE4 and Ä is 0xC4. They
    // are listed singly because a range would also shift unrelated characters.
    if (c == u'ä' || c == u'ö' || c == u'ü') return QChar(char16_t(c - 0x20));
    return Ch;
}

QChar LowCaseUmlaut(QChar Ch) {
    const char16_t c = Ch.unicode();
    if (c >= u'A' && c <= u'Z') return QChar(char16_t(c + 0x20));
    if (c == u'Ä' || c == u'Ö' || c == u'Ü') return QChar(char16_t(c + 0x20));
    return Ch;
}

} // namespace KrAnsiCharUtils
