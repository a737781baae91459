#pragma once
// Writing the data of a whole file system to its device at once (syncfs):
// the run does it once before it records what it wrote, instead of one
// fsync per copied file.
#include <QString>

namespace platform {

// Flushes the file system that holds Path (its nearest existing folder).
// False with the last error set when it cannot be opened or flushed.
bool flushFileSystem(const QString& Path);

} // namespace platform
