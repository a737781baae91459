#pragma once
// German letters in single characters: case mapping that knows ä, ö and ü,
// and the code-page-437 codes for the text console.
#include <QChar>

namespace KrAnsiCharUtils {

// Ä Ö Ü ß ä ö ü to their code-page-437 codes (returned as code units
// 0x8E 0x99 0x9A 0xE1 0x84 0x94 0x81); every other character unchanged.
QChar AnsiToOemUmlaut(QChar Ch);
// a-z to A-Z and ä ö ü to Ä Ö Ü; everything else (ß included) unchanged.
QChar UpCaseUmlaut(QChar Ch);
// A-Z to a-z and Ä Ö Ü to ä ö ü; everything else unchanged.
QChar LowCaseUmlaut(QChar Ch);

} // namespace KrAnsiCharUtils
