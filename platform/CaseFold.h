#pragma once
// Keys and sections of the settings store compare without regard to case, as
// on Windows, although their names are byte strings (UTF-8, but escaped
// profile names hold arbitrary bytes). Folding goes through the lossless
// file-name mapping, so bytes that are not UTF-8 stay distinct and unchanged.
#include <QByteArray>

namespace platform {

// The comparison form of a name: equal for names that differ only in case.
QByteArray caseFoldName(const QByteArray& name);

} // namespace platform
