#pragma once
// Steps shared by the path forms (Fs.cpp) and the descriptor forms
// (FsAt.cpp) of the file functions; not for use outside platform/.
#include "platform/Fs.h"

#include <QByteArray>

struct statx;
struct timespec;

namespace platform::detail {

int statxAt(int dirfd, const char* path, int flags, struct statx& st);
bool linkPointsToDir(int dirfd, const char* path);
void toTimespecs(FileTime64 lastAccess, FileTime64 lastWrite, struct timespec ts[2]);
// Applies the attribute bits to the item the O_PATH descriptor fd holds (a
// link is left as it is): 0 or the errno.
int setAttributesOfHeld(int fd, std::uint32_t attributes);
// openFile from `at` (a folder descriptor or AT_FDCWD) and `target`; `p` is
// what errors are told for. With `fallback`, a descriptor that is not open
// (EBADF) retries `p` from the current folder.
int openFileFrom(int at, const char* target, const QByteArray& p, bool fallback, const OpenOptions& o,
                 FileInfo* status);

} // namespace platform::detail
