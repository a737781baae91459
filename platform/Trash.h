#pragma once
// Deleting what a user may get back: the recycle bin is the freedesktop
// Trash of the user, written here directly so that any file name goes in.
#include <QByteArray>
#include <QString>

#include "platform/FsAt.h"

namespace platform {

// Moves Path (a file, a folder with its content, or a link) into the Trash;
// with ToTrash false it is deleted for good instead. Path may reach its
// item through a folder held open ("/proc/self/fd/N/name"): the item is
// taken from that folder, and the Trash records where the folder lies.
// False with the last error set when nothing is at Path or the move or
// deletion fails; a deletion for good refuses a name with bytes that are
// not UTF-8 (Qt names files its own way, and such a name could reach
// another file).
bool deleteItem(const QString& Path, bool ToTrash);

// The value of a Trash entry's "Path=" key: the bytes of the path with
// every byte outside the letters, digits, "-._~" and "/" as %XX.
QByteArray trashInfoPath(const QByteArray& Path);

// Moves the item at a name in a held folder into the Trash, taken from that
// very folder; the Trash records where the folder lies. False with the last
// error set as deleteItem sets it (2 when nothing is at the name).
bool moveToTrashAt(const HeldName& Item);

} // namespace platform
