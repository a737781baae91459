/*
 * Builds one text from a list: a and b with ; and . give a;b.
 */
#include "base/WqGlueStr.h"

namespace WqGlueStr {

void GlueStrings(const QStringList* List, QChar Separator, QChar Terminator, QString& Text) {
    Text.clear();
    if (List) Text = List->join(Separator);
    Text += Terminator;
}

} // namespace WqGlueStr
