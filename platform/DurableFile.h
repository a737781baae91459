#pragma once
// The one way the system replaces a file it owns (settings, INI and key-store
// files, databases, exported settings): the new content goes to a temporary
// file in the same folder, is flushed with fsync and renamed over the target,
// and the folder is flushed too. A crash or a failure at any point leaves
// either the old file or the new one, never a mix; a failure removes the
// temporary file, keeps the old file intact and sets the per-thread last error.
//
// New files get mode 0600; a replaced file keeps its mode (and, when we run as
// root, its owner), so a file an administrator opened up stays open.
//
// A writer holds an flock on its temporary file ("." + name + ".tmp-" + 12 hex
// digits) until it is renamed; each successful replacement removes the
// temporary files of the same target that nobody holds, which only a killed
// writer leaves behind.
//
// Files the system owns are opened without blocking and only when they are
// regular files (platform::openFile): a FIFO, socket or device at their path
// fails at once with ERROR_ACCESS_DENIED instead of hanging the program.
#include "platform/BasicTypes.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <sys/stat.h>
#include <vector>

namespace platform {

struct FileInfo;

// What a symbolic link at the target means.
enum class LinkAtTarget {
    // The file the link points to is replaced and the link stays: a settings
    // file the user linked elsewhere stays linked.
    Follow,
    // The link itself is replaced and its target is never touched: for files
    // in folders other users may write to (database copies in base folders),
    // where a planted link must not make us overwrite the file it points to.
    // Only a regular file lends its mode to the new one, the owner always
    // keeps write access so the next save can replace the file again, and the
    // old file's owner is not taken over.
    Replace,
};

// How open() treats the target beyond the path. The defaults are those of
// the system's own files.
struct DurableOptions {
    unsigned newFileMode = 0600;
    LinkAtTarget link = LinkAtTarget::Follow;
    // fsync of the new file and its folder in commit(). Copies of a user's
    // files go without, as an in-place write would: the rename alone keeps a
    // kill from leaving a mix.
    bool sync = true;
    // newFileMode is cut by the process's umask, as for any file a program
    // creates (read once, when the first such file is made).
    bool applyUmask = false;
    // With Replace, a regular file's owner and group pass to the new file
    // (as root; best effort), as they would stay with an in-place write.
    bool keepOwner = false;
    // Off: a replaced file takes newFileMode like a new one instead of its
    // old mode (files that carry scrambled secrets, such as exported
    // settings, stay private wherever they are written).
    bool keepMode = true;
    // A new file of the running account whatever stands at the path: mode
    // newFileMode as given (no umask), never the mode, owner or content of
    // the file it replaces, and a link there is replaced, never followed
    // (link, keepMode and keepOwner are not looked at). For what the program
    // leaves in folders others may write to, such as the copies of a
    // reference database at the top of a volume: whoever planted a file
    // there must not get to read or write ours through it.
    bool freshPrivate = false;
};

// Streaming form for large content: open(), write() any number of times,
// then commit(). Destroying an uncommitted object discards the temporary file.
// The temporary file is private (0600) until commit() gives it its mode.
class DurableFile {
public:
    DurableFile() = default;
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // Creates the temporary file beside path (O_EXCL, O_NOFOLLOW, 0600). A
    // symbolic link at path is followed or replaced as link says.
    bool open(const QString& path, unsigned newFileMode = 0600, LinkAtTarget link = LinkAtTarget::Follow);
    bool open(const QString& path, const DurableOptions& options);
    bool write(const QByteArray& data);
    bool write(const char* data, qsizetype size);
    // fsync, rename over the target, fsync of the folder. The new file's
    // modification time is set from the fine-grained clock (unless setTimes
    // gave one), so readers that cache a file by inode, size and
    // modification time never take a new file for an old one whose inode
    // number it reuses. written, when given,
    // receives the new file's identity (device, inode, size, mtime).
    bool commit(struct stat* written = nullptr);
    // Drops the temporary file; the target stays as it was.
    void discard();
    // commit() gives the new file these times instead of the clock's (a
    // zero time: the clock's), for a copy that is to carry its original's.
    void setTimes(FileTime64 LastAccess, FileTime64 LastWrite);

    bool isOpen() const { return fd_ >= 0; }
    // The temporary file's descriptor, for writers that need more than
    // write() (positioned or in-kernel copies); -1 when not open.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    unsigned mode_ = 0600;
    bool sync_ = true;
    bool failed_ = false;
    int failedErrno_ = 0;
    FileTime64 lastAccess_ = 0, lastWrite_ = 0;
    QByteArray target_;
    QByteArray temp_;
};

// Replaces target by a copy of the regular file source (opened without
// following a link) that is a new private file of the running account
// (DurableOptions::freshPrivate, mode 0600) carrying source's times. False
// with the last error set; target then stays as it was.
bool copyAsFreshPrivateFile(const QString& source, const QString& target);
// The same from the descriptor source, read from where it stands (its start
// for a file just opened).
bool copyAsFreshPrivateFile(int source, const QString& target);

// Replaces path by data in one step (see above). True on success; on failure
// the old file is unchanged and the last error is set.
bool writeFileDurably(const QString& path, const QByteArray& data, unsigned newFileMode = 0600,
                      struct stat* written = nullptr, LinkAtTarget link = LinkAtTarget::Follow);

// Overwrites the bytes at offset of the regular file at path in place, for a
// change too small to be worth replacing the whole file: data must lie within
// one 512-byte sector, so that a kill leaves the old bytes or the new ones,
// and so does a power cut on any disk that writes a sector whole. Nothing is
// written, with ERROR_SHARING_VIOLATION, unless the file at path (a link is
// not followed) is still the one expected describes (device, inode, size,
// last-write and change time): the caller holds the file's update lock and
// knows what the file held. The bytes are flushed with fdatasync and the
// last-write time set from the fine-grained clock, as commit() does; written
// receives the file's new status.
bool overwriteWithinSector(const QString& path, std::int64_t offset, const QByteArray& data,
                           const FileInfo& expected, FileInfo* written = nullptr);

// Overwrites several pieces of the file in place under the same check and
// flush, for a change that touches a few scattered records of a large file.
// A kill or power cut may leave any piece old, new or (where it crosses a
// sector) mixed: the caller keeps what it needs to finish or undo the write.
struct OverwritePiece {
    std::int64_t offset = 0;
    QByteArray data;
};
bool overwriteInPlace(const QString& path, std::vector<OverwritePiece> pieces, const FileInfo& expected,
                      FileInfo* written = nullptr);

// Exclusive flock on a file that is replaced by rename: after the lock is
// taken the descriptor must still name the file at path, else another writer
// has replaced it meanwhile and the lock is taken again on the new file.
// Writers of the same file serialise through this; readers need no lock
// because every replacement is atomic.
class FileUpdateLock {
public:
    FileUpdateLock() = default;
    ~FileUpdateLock();
    FileUpdateLock(const FileUpdateLock&) = delete;
    FileUpdateLock& operator=(const FileUpdateLock&) = delete;

    // Opens (creating it empty with newFileMode when missing and create is
    // set) and locks path. False with the last error set when the file cannot
    // be opened or locked (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when
    // it is missing and create is not set, ERROR_ACCESS_DENIED when it is no
    // regular file).
    bool lock(const QString& path, bool create, unsigned newFileMode = 0600);
    void unlock();
    bool isLocked() const { return fd_ >= 0; }
    // Descriptor of the locked file (-1 when not locked).
    int fd() const { return fd_; }
    // Reads the whole locked file. False with the last error set on failure.
    bool readAll(QByteArray& content) const;

private:
    int fd_ = -1;
};

// Opens a file the system owns for reading (created empty with newFileMode
// when missing and create is set): never blocks, refuses anything but a
// regular file. A descriptor, or -1 with the last error set.
int openOwnFile(const QByteArray& nativePath, bool create, unsigned newFileMode = 0600);

// Reads a whole file by its descriptor (EINTR and short reads handled).
bool readWholeFd(int fd, QByteArray& content);

// What openPrivateCopy found at a path.
enum class PrivateCopy {
    Ok,
    Missing,
    // A symbolic link stands there (never followed).
    Link,
    // No regular file (a folder, FIFO, socket or device), or one that could
    // not be opened for reading; the last error says which.
    Unreadable,
    // A file of another account.
    OtherOwner,
    // The owning group or others may write it (or, through the ACL mask
    // that the group bits then show, a named entry).
    OpenToOthers,
};

// Opens a copy that the program itself left in a folder others may write
// to, for reading: without following a link and without blocking, and only
// when the opened file (fstat of the descriptor) is a regular file of the
// running account that no one else can write, so that nothing another
// account planted or changed there is taken for ours. A descriptor, or -1
// with Verdict saying why; status, when given, receives the status of that
// descriptor.
int openPrivateCopy(const QString& path, PrivateCopy& verdict, FileInfo* status = nullptr);

// Opens, stats and reads a whole file by its native path. Missing leaves the
// last error alone; Failed sets it. held is the state of the file as opened,
// so a caller can tell whether it changed while being read.
enum class ReadResult { Ok, Missing, Failed };
ReadResult readWholeFile(const QByteArray& nativePath, QByteArray& content, struct stat& held);
ReadResult readWholeFile(const QString& path, QByteArray& content);

// For files in folders that others may write to.
struct ReadWholeOptions {
    // A symbolic link at the path is not followed: it reads as Missing.
    bool noFollow = false;
    // A larger file is not read: Failed with ERROR_FILE_TOO_LARGE.
    // Negative: no limit.
    std::int64_t maxBytes = -1;
};
ReadResult readWholeFile(const QString& path, QByteArray& content, const ReadWholeOptions& options);

// True when path names (through links) a FIFO, socket or device: what the
// functions above refuse to open, so that an error message can say why.
bool isSpecialFile(const QString& path);

} // namespace platform
