#pragma once
// The only code that touches local files directly. Names are wide text and go
// through the lossless name mapping; every failure leaves a Windows-numbered
// last error (platform/ErrorCodes.h) and nothing here throws.
#include "platform/BasicTypes.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <sys/types.h>

struct statx;
struct timespec;

namespace platform {

// Windows attribute word, as far as it means something here.
enum : std::uint32_t {
    FILE_ATTRIBUTE_READONLY = 0x01,
    FILE_ATTRIBUTE_HIDDEN = 0x02,
    FILE_ATTRIBUTE_SYSTEM = 0x04,
    FILE_ATTRIBUTE_VOLUME = 0x08,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_ARCHIVE = 0x20,
    FILE_ATTRIBUTE_NORMAL = 0x80,
    FILE_ATTRIBUTE_TEMPORARY = 0x100,
    FILE_ATTRIBUTE_REPARSE_POINT = 0x400,
    FILE_ATTRIBUTE_OFFLINE = 0x1000,
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x2000,
    INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu,
};

// ---- time stamps -------------------------------------------------------

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr FileTime64 kUnixEpochAsFileTime = 116444736000000000LL;

FileTime64 fileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds);
// Seconds and nanoseconds since 1970 of a FILETIME (nanoseconds always 0..999,999,999).
void unixFromFileTime(FileTime64 ft, std::int64_t& seconds, long& nanoseconds);

// DOS date-time (date in the high word) of a UTC FILETIME converted to local
// time; -1 when the local time falls outside 1980..2107.
std::int32_t dosDateTimeFromFileTime(FileTime64 utc);
// UTC FILETIME of a local DOS date-time; 0 when the value is not a valid date.
FileTime64 fileTimeFromDosDateTime(std::int32_t dos);

// ---- status ------------------------------------------------------------

struct FileInfo {
    std::uint32_t attributes = 0;
    std::int64_t size = 0;
    FileTime64 creationTime = 0; // the last-write time where the file system keeps none
    FileTime64 lastAccessTime = 0;
    FileTime64 lastWriteTime = 0;
    // When the entry's content or status last changed; unlike the last-write
    // time, nobody can set it back.
    FileTime64 changeTime = 0;
    std::uint32_t mode = 0; // st_mode of the entry itself (a link stays a link)
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool isDirectory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool isSymlink() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
    // FIFOs, sockets and device nodes: never listed, never opened.
    bool isSpecial() const;
    bool isRegular() const;
};

// Attribute word of an entry named `name` with the given status. Links report
// FILE_ATTRIBUTE_REPARSE_POINT plus the folder or archive bit of their target.
std::uint32_t attributesFromStat(const struct statx& st, QByteArrayView name, bool linkTargetIsDir);
void fillFileInfo(const struct statx& st, QByteArrayView name, bool linkTargetIsDir, FileInfo& out);

// Status of a path without following a final symbolic link. False with the
// last error set when it cannot be read (2, or 3 when a parent is missing).
bool statPath(const QString& path, FileInfo& out);
// Status of what a path names, through symbolic links. False with the last
// error set when it cannot be read (a link to nothing gives 2).
bool statTarget(const QString& path, FileInfo& out);
// Status of an open descriptor (the name is only used for the hidden bit).
bool statFd(int fd, FileInfo& out, const QByteArray& name = QByteArray());

// Attribute word of a path, INVALID_FILE_ATTRIBUTES when it cannot be read.
std::uint32_t getAttributes(const QString& path);
// Applies the settable bits: read-only clears every write bit, clearing it
// adds the owner's write bit only; hidden, system and archive cannot be
// stored and succeed silently. Returns 0 or the error code (also the last error).
std::uint32_t setAttributes(const QString& path, std::uint32_t attributes);
// The permission bits (07777) that `mode` takes for `attributes` under the
// rule of setAttributes.
std::uint32_t modeForAttributes(std::uint32_t mode, std::uint32_t attributes);

// Sets the times of an open file or folder; a zero FILETIME leaves that time
// as it is, the creation time cannot be set and is ignored.
bool setFileTimesFd(int fd, FileTime64 creation, FileTime64 lastAccess, FileTime64 lastWrite);
bool setFileTimes(const QString& path, FileTime64 creation, FileTime64 lastAccess, FileTime64 lastWrite);
// Sets the permission bits (mode & 07777) of an open file.
bool setPermissionsFd(int fd, unsigned mode);

// ---- names and paths ---------------------------------------------------

// The bytes of a path for a system call; false with error 3 for an empty path
// and 206 for one longer than the system accepts.
bool encodePath(const QString& path, QByteArray& out);
// The error code for errno `err` on `path`: ENOENT becomes 3 when a parent
// folder is missing, as callers tell "no such file" from "no such folder".
std::uint32_t errorForPath(int err, const QByteArray& path);
std::uint32_t setLastErrorForPath(int err, const QByteArray& path);

// A name directly in a held folder ("/proc/self/fd/N/name", see
// PinnedPath::name): the folder's descriptor and the name (pointing into
// path), so that a call goes from the descriptor instead of walking /proc
// for every file. False for every other path.
bool heldFolderChild(const QByteArray& path, int& folder, const char*& name);

bool deleteFile(const QString& path);
bool removeDirectory(const QString& path);
bool createDirectory(const QString& path, unsigned mode = 0777);
// Creates a folder and its missing parents; an existing folder is success.
bool forceDirectories(const QString& path, unsigned mode = 0777);
QString currentDirectory();
// An absolute path with every link and "." or ".." of its existing part
// resolved as the system resolves them; a part that does not exist yet is
// appended with its "." and ".." removed by name. Empty for an empty path.
QString resolvedPath(const QString& path);
// True when the process may enter (search) the folder; false with the last
// error set.
bool mayEnterDirectory(const QString& path);

// ---- opening -----------------------------------------------------------

enum class Access { Read, Write, ReadWrite };
enum class Disposition { OpenExisting, CreateAlways, CreateNew, OpenAlways };
// What other openers may do while the file is open. Linux cannot stop a
// foreign writer: access and deny modes are kept as OFD advisory locks, which
// bind our own processes and threads (Windows sharing rules among them).
enum class Share { None, Read, Write, ReadWrite };

struct OpenOptions {
    Access access = Access::Read;
    Share share = Share::ReadWrite;
    Disposition disposition = Disposition::OpenExisting;
    bool allowDirectory = false; // folders open too (for their times)
    bool noFollow = false;       // a symbolic link at the path is not followed: the open fails
    unsigned createMode = 0666;
};

// A descriptor or -1 with the last error set. Folders fail with 5 unless
// allowDirectory; FIFOs, sockets and devices always fail with 5 without
// blocking; a lock held against the asked mode fails with 32. With status,
// the open file's status is filled in too (as statFd would give it).
int openFile(const QString& path, const OpenOptions& options, FileInfo* status = nullptr);
void closeFile(int fd);
// A second descriptor of the same open file (its position shared), for a
// reader that closes what it is given; -1 with the last error set.
int duplicateFile(int fd);
// A descriptor that only keeps the item at path alive (a link itself, never
// followed; nothing can be read or written through it), or -1 (the last
// error left as it was). Whoever closes the last one of an item that lost its name pays
// for freeing its blocks.
int holdItem(const QString& path);
// Starts writing the file's cached bytes to the disk without waiting for
// them (what the file system does itself when a file takes the place of
// another by rename), so that the rename finds them on their way.
void startWriteBack(int fd);

// Reads or writes until Count bytes are done, the end of the file is reached
// or an error occurs; the bytes done, or -1 when an error came first.
std::int64_t readFull(int fd, void* buffer, std::int64_t count);
std::int64_t writeFull(int fd, const void* buffer, std::int64_t count);
// Moves the file position (origin SEEK_SET, SEEK_CUR or SEEK_END of
// <cstdio>): the new position, or -1 with the last error set.
std::int64_t seekFile(int fd, std::int64_t offset, int origin);
// Cuts the file at its current position. False with the last error set.
bool truncateAtPosition(int fd);
// Tells the system that the file will be read from start to end, so it may
// read further ahead. Only a hint: nothing fails.
void adviseSequentialRead(int fd);
// readFull at a position of the file, which stays where it was.
std::int64_t readFullAt(int fd, void* buffer, std::int64_t count, std::int64_t offset);

// ---- folder listing ----------------------------------------------------

struct DirEntry {
    QString name;
    FileInfo info;
};

// Entries of one folder in the order the file system gives them, "." and ".."
// included. FIFOs, sockets and device nodes are left out, and an entry that
// vanishes between reading the folder and reading its status is skipped; an
// entry whose status cannot be read for another reason ends the listing
// with that error.
class DirReader {
public:
    DirReader();
    ~DirReader();
    DirReader(const DirReader&) = delete;
    DirReader& operator=(const DirReader&) = delete;

    bool open(const QString& folder); // false with the last error (3 when missing)
    // The folder that the descriptor Folder holds (an O_PATH one will do),
    // read through a descriptor of its own: never a name looked up again.
    bool openAt(int folder);
    bool next(DirEntry& entry);       // false at the end (last error 18) or on an error
    void close();
    bool isOpen() const;

private:
    // Reads the folder open at fd (taken, closed on failure).
    bool adopt(int fd);

    struct Impl;
    std::unique_ptr<Impl> d;
};

// Wildcard match of a folder search: "*" any run, "?" one character, case
// ignored as in the masks of the Windows search; "*.*" matches every name.
bool matchesWildcard(const QString& pattern, const QString& name);
bool hasWildcards(const QString& pattern);

// ---- copy and move -----------------------------------------------------

enum class CopyProgressResult { Continue = 0, Cancel = 1, Stop = 2, Quiet = 3 };
// Called with the total size and the bytes copied so far, once before the
// first block and after every block (unless it answered Quiet).
using CopyProgressRoutine = std::function<CopyProgressResult(std::int64_t total, std::int64_t done)>;

// Stand-in for CopyFile/CopyFileEx: content, permission bits, access and
// write time. FailIfExists refuses an existing target with 80; otherwise a
// symbolic link at the target is replaced, never written through. Cancel (the
// flag or the routine) ends with 1235 and removes the partial target; any
// failure after the target was created removes it. Copying a file onto
// itself fails with 32.
bool copyFile(const QString& source, const QString& target, bool failIfExists,
              const CopyProgressRoutine& progress = {}, const std::atomic<bool>* cancel = nullptr);

// The copy of copyFile between two open files: size bytes from the current
// offset of `in` to that of `out`, holes of a large sparse source kept as
// holes; progress and cancel as there. 0, or the error code
// (ERROR_REQUEST_ABORTED when cancelled, ERROR_OPERATION_ABORTED when the
// routine asked to stop). A source that turns out shorter ends the copy
// early without an error: the caller compares the sizes. maxChunk above 0
// caps the bytes copied between two progress calls (a caller that paces
// the copy needs them often).
std::uint32_t copyFileData(int in, int out, std::int64_t size, const CopyProgressRoutine& progress = {},
                           const std::atomic<bool>* cancel = nullptr, std::int64_t maxChunk = 0);

// A new file without a name in `folder` (read and write, `mode`): nobody
// sees it before linkUnnamedFile names it, and a crash or kill before that
// leaves nothing behind. -1 with the last error set; ERROR_NOT_SUPPORTED
// when the file system has no such files.
int createUnnamedFile(const QString& folder, unsigned mode);
// Gives the unnamed file `fd` the name `path`; fails with 183 when the name
// is taken (nothing is replaced).
bool linkUnnamedFile(int fd, const QString& path);

enum : unsigned {
    MOVEFILE_REPLACE_EXISTING = 0x1,
    MOVEFILE_COPY_ALLOWED = 0x2,
};
// Stand-in for MoveFileEx. Without MOVEFILE_REPLACE_EXISTING an existing
// target fails with 183. Across file systems a file is copied and the source
// deleted when MOVEFILE_COPY_ALLOWED is given (keeping content and times),
// else the move fails with 17; folders never move across file systems.
bool moveFile(const QString& source, const QString& target, unsigned flags);
// A rename that never replaces (renameat2 RENAME_NOREPLACE): 183 when taken.
bool renameNoReplace(const QString& source, const QString& target);
// The same from folder descriptors (AT_FDCWD for the current folder), as the
// system call: 0, or -1 with errno (EEXIST when `to` is taken). Where the file
// system lacks RENAME_NOREPLACE, the name is looked at first, then renamed.
int renameNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to);

} // namespace platform
