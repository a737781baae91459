#pragma once
// Files the run makes for itself in its private temporary folder (a packed
// or encrypted stand-in for a source, an AppleDouble companion): the
// program's own files, reached by the path it chose, never a name below a
// base. The copy routine reads them here so that nothing in the engine
// walks a path.
#include "platform/Fs.h"

#include <QString>

namespace PrivateTempFiles {

// Whether Path names a file directly in the private temporary folder.
bool holds(const QString& Path);
// Opens such a file for reading, sharing as Share says, never following a
// link at its name and never waiting on a FIFO; Status comes from the
// opened descriptor. -1 with the last error set, 87 for any other path.
int openForReading(const QString& Path, platform::Share Share, platform::FileInfo* Status);

} // namespace PrivateTempFiles
