#pragma once
// Keys and sections of the settings store compare without regard to case, as
// on Windows, although their names are byte strings (UTF-8, but escaped
// profile names hold arbitrary bytes). ASCII and valid UTF-8 letters fold;
// bytes that are not UTF-8 stay as they are, so they compare exactly and the
// rest of the name still folds.
#include <QByteArray>

namespace platform {

// The comparison form of a name: equal for names that differ only in case.
QByteArray caseFoldName(const QByteArray& name);

} // namespace platform
