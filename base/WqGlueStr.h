#pragma once
// Path lists in the double-zero-terminated form of the shell file operation.
#include <QChar>
#include <QString>
#include <QStringList>

namespace WqGlueStr {

// The items joined by Separator, then Terminator; with no list, Terminator
// alone.
void GlueStrings(const QStringList* List, QChar Separator, QChar Terminator, QString& Text);

} // namespace WqGlueStr
