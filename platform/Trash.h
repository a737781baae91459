#pragma once
// Deleting what a user may get back: the recycle bin is the freedesktop
// Trash of the user, filled through Qt.
#include <QString>

namespace platform {

// Moves Path (a file, a folder with its content, or a link) into the Trash;
// with ToTrash false it is deleted for good instead. False when nothing is
// at Path, when the deletion fails, and for a name with bytes that are not
// UTF-8: Qt names files its own way, and such a name could reach another
// file.
bool deleteItem(const QString& Path, bool ToTrash);

} // namespace platform
