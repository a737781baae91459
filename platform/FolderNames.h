#pragma once
// The names in a folder without the status of each entry: for callers that
// only look for names of their own (the leftovers of killed copies) in
// folders that may hold many files.
#include <QString>
#include <QStringList>

namespace platform {

// The names of Folder's entries besides "." and ".." (through the lossless
// name mapping), in the order the file system gives them. False with the
// last error set when the folder cannot be read (3 when it is missing).
bool folderEntryNames(const QString& Folder, QStringList& Names);
// The same of the folder Folder holds open (an O_PATH descriptor will do):
// the names of that very folder, whatever its path leads to meanwhile.
bool folderEntryNamesFd(int Folder, QStringList& Names);

} // namespace platform
