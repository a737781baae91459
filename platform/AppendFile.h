#pragma once
// The one way logs are opened for appending. A line written with one call
// lands whole after whatever other writers appended, and nothing is ever
// truncated unless asked for. By default only a file of our own kind can be
// hurt: a symbolic link at the name is refused, a FIFO, socket or device is
// refused at once instead of blocking the open, and a missing file is created
// private (0600).
#include <QByteArray>
#include <QString>

namespace platform {

struct AppendOptions {
    // A missing file is created (0600); otherwise the open fails with 2 or 3.
    bool create = true;
    // A symbolic link at the name is followed, for logs the user named and
    // may have linked elsewhere; otherwise the open fails with 1921.
    bool followLink = false;
    // Only a regular file is opened (5 for anything else). Off for logs the
    // user named: they open whatever the name gives, as any output would.
    bool regularOnly = true;
    // Only a file of our own user is opened (5 otherwise), and any group or
    // other permission bits it has are removed: for logs that may carry
    // private data.
    bool ownerOnly = false;
    // An existing file is emptied first.
    bool truncate = false;
};

// A descriptor of Path open for appending, or -1 with the last error set.
int openForAppend(const QString& Path, const AppendOptions& Options = {});
// The same for Folder/Name, where Folder must not be a symbolic link either:
// 3 when it is missing, 1921 when it is a link, 267 when it is no folder.
int openForAppend(const QString& Folder, const QString& Name, const AppendOptions& Options = {});

// Writes Data with as few write() calls as the system allows (one where it
// can), so that appends of other processes land before or after it, never
// inside it. Interrupted writes are resumed. False with the last error set
// when not everything was written.
bool appendData(int Fd, const QByteArray& Data);

// Appends Data under an exclusive flock on Fd, which every writer of a
// shared log takes, so lines of processes and threads that write the same
// file never interleave. The lock is tried at once and then, while another
// writer holds it, for up to WaitMs; it lasts until Fd is closed. False with
// the last error set when the lock was not had (32 when another holder kept
// it all the time), and nothing is written then. Once the lock is had the
// result is true even when the write fails: a second try could only tear or
// double the line.
bool appendLocked(int Fd, const QByteArray& Data, int WaitMs);

// The process's standard error, for lines of last resort.
inline constexpr int StandardErrorFd = 2;

} // namespace platform
