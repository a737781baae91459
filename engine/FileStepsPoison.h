#pragma once
// Forced into every file of the engine (engine/prepare and engine/run add it
// with -include). A folder below a base can be swapped for a link at any
// moment, so the engine reaches files only through the folders the run
// holds, by way of platform/; a C library call that takes a path would walk
// the path string again. Those names are poisoned here, so that such a call
// fails to compile where it is written instead of waiting for the check of
// the engine's objects (scripts/check-file-steps --objects).
//
// The declaring headers come first: a name is poisoned for everything after
// the pragma, declarations in system headers included, and their include
// guards keep them from being read again.
//
// Not poisoned, because the engine and the headers it includes use them as
// names of members, variables or types: open, remove, rename, truncate,
// stat, statx, access, link, symlink (an enumerator of <filesystem>, which
// Qt's headers include). The object check refuses those as calls.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <iosfwd>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#pragma GCC poison fopen fopen64 freopen freopen64 tmpfile tmpnam tempnam
#pragma GCC poison creat creat64 openat openat64
#pragma GCC poison unlink unlinkat rmdir renameat renameat2 linkat symlinkat
#pragma GCC poison readlink readlinkat realpath canonicalize_file_name
#pragma GCC poison chmod lchmod fchmodat chown lchown fchownat
#pragma GCC poison mkdir mkdirat mkfifo mkfifoat mknod mknodat mkstemp mkstemps mkostemp mkdtemp
#pragma GCC poison lstat lstat64 fstatat fstatat64 statfs64 statvfs64
#pragma GCC poison faccessat euidaccess eaccess
#pragma GCC poison utime utimes lutimes futimesat utimensat
#pragma GCC poison opendir scandir chdir chroot
#pragma GCC poison setxattr lsetxattr getxattr lgetxattr listxattr llistxattr removexattr lremovexattr
#pragma GCC poison ifstream ofstream fstream
