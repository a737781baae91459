#pragma once
// Log files that may carry private data (the protocol log of the remote
// sides): opened for appending, created with mode 0600, never through a
// symbolic link, and only when the file is a regular file of our own user.
#include <QString>

namespace platform {

// A descriptor opened with O_APPEND, or -1 with the last error set (5 for a
// link, a non-regular file or a file of another user). With truncate an
// existing file is emptied first; an existing file loses any group or other
// permission bits. Close it with closeFile.
int openPrivateLogFile(const QString& path, bool truncate);

} // namespace platform
