#pragma once
// Small new files copied ahead of the copy loop. Creating, filling and
// stamping thousands of small files is nearly all system time, which one
// thread spends one call after the other; worker threads do it for the next
// entries into unnamed files while the loop goes on. The loop takes each
// copy when it reaches its entry and gives it its name, or drops it: an
// unnamed file vanishes with its descriptor, so nothing of a copy that was
// not taken (a stop, an error, a kill) is ever seen.
#include "platform/Fs.h"
#include "platform/PinnedPath.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace CopyAhead {

// Files up to this size are copied ahead: they are copied in one go, with
// no progress of their own to show.
constexpr std::int64_t MaxSize = 1 << 20;
// Copies submitted and not yet taken, at most (each holds two descriptors).
constexpr std::size_t Window = 32;
// Descriptors gathered for closing that are handed to a worker at once.
constexpr std::size_t CloseBatch = 32;
// Descriptors waiting to be closed before the workers close some ahead of
// the next copies; and past which the loop closes its own at once. Each
// copy taken gives back two, and a process may hold only so many (a small
// limit is common): without a bound, workers kept busy by copies would let
// them pile up until opening files fails.
constexpr std::size_t CloseBacklog = 4 * CloseBatch;
constexpr std::size_t MaxClosing = 16 * CloseBatch;
// Holds of items whose names went waiting to be let go of, at most.
constexpr std::size_t MaxHeld = 256;

class tCopyAhead;

// One copy: what the loop asks for, then what the worker made of it.
struct tPreparedCopy {
    // The entry and direction it was made for.
    const void* Key = nullptr;
    bool LeftToRight = true;
    QString SourcePath, DestPath;
    // The bases the source and the destination lie below: the worker
    // reaches each through a folder it holds from there, never following a
    // link at any level (none given: no copy is made ahead). FollowLinks:
    // the profile follows links on purpose, the folders are held through
    // them and a link at the source's name is followed.
    QString SourceBase, DestBase;
    bool FollowLinks = false;
    // The source lies on a CD-ROM: the copy is writable for its owner.
    bool SourceOnCdRom = false;
    // The copy is to take the place of a file (by rename, which sets its
    // bytes on their way to the disk first).
    bool Replaces = false;
    // The pool it was submitted to.
    tCopyAhead* Pool = nullptr;

    // ---- Made by the worker ----
    // Everything below holds: the source is open (read, shared as the copy
    // loop opens it), the unnamed destination holds its bytes and times.
    bool Ok = false;
    int SourceFd = -1, DestFd = -1;
    // The permission bits the destination was created with (the umask may
    // have taken some: DestInfo tells).
    unsigned Mode = 0;
    platform::FileInfo SourceInfo, DestInfo;
    // The source's status once its bytes were in the copy: a writer that
    // went on meanwhile moved its size or times. Read here, where the copy
    // was made, rather than by the loop, which has every file to name.
    std::optional<platform::FileInfo> SourceAfterCopy;

    tPreparedCopy() = default;
    tPreparedCopy(const tPreparedCopy&) = delete;
    tPreparedCopy& operator=(const tPreparedCopy&) = delete;
    ~tPreparedCopy();
};

// A folder a worker holds from its base, kept for the next copies from or
// to the same folder.
struct tHeldFolder {
    platform::PinnedPath Folder;
    QString Path, Base;
};
struct tHeldFolders {
    tHeldFolder Source, Dest;
};

// Makes one copy on the calling thread (what a worker does); Held are the
// folders that thread holds.
void Prepare(tPreparedCopy& Copy, tHeldFolders& Held);

class tCopyAhead {
public:
    explicit tCopyAhead(unsigned Workers);
    ~tCopyAhead();
    tCopyAhead(const tCopyAhead&) = delete;
    tCopyAhead& operator=(const tCopyAhead&) = delete;

    // The workers worth starting on this machine (0: copying ahead does not pay).
    static unsigned WorkerCount();

    // Copies submitted and not yet taken or dropped.
    std::size_t Outstanding() const;
    void Submit(std::vector<std::unique_ptr<tPreparedCopy>>& Copies);
    // The finished copy for Key and direction (waiting while a worker is
    // at it), or null when none was made or it failed. Copies submitted
    // before it are dropped: the loop has passed their entries.
    std::unique_ptr<tPreparedCopy> Take(const void* Key, bool LeftToRight);
    // Closes Fd on a worker, at the latest when the pool ends. For the
    // descriptors of a taken copy the loop is done with: nothing waits for
    // their closing. Called by the loop's thread only (as Submit and Take).
    void CloseLater(int Fd);
    // Closes Fd, the last hold of an item whose name went, on a thread of
    // its own: that close frees the item's blocks, and on a disk that
    // discards them at once it waits for the device, which takes one
    // discard at a time anyway. Called by the loop's thread only.
    void ReleaseLater(int Fd);

private:
    enum class State { Queued, Running, Done };
    struct Job {
        std::unique_ptr<tPreparedCopy> Copy;
        State Now = State::Queued;
        bool Dropped = false;
    };
    void work();
    // Waits a little for new work without sleeping: waking a sleeping
    // worker costs the loop more than a small file's copy.
    void awaitWorkBriefly() const;

    mutable std::mutex Lock;
    std::condition_variable WorkReady, JobDone;
    // In submission order, for the loop; and the ones no worker took yet.
    std::deque<std::shared_ptr<Job>> Order, Waiting;
    // Descriptors to close, taken by the next worker that wakes; the
    // loop gathers them without the lock and hands them over when it takes
    // the lock anyway.
    std::vector<int> ToClose, Gathered;
    void handOverGathered();
    // The size of ToClose, for the loop to read without the lock.
    std::atomic<std::size_t> Closing{0};
    bool Stopping = false;
    // Set (under Lock) whenever a worker has something to do; read without it.
    std::atomic<bool> WorkPending{false};
    std::vector<std::thread> Workers;

    // The holds to let go of, and the thread that does (started with the
    // first one).
    void release();
    std::mutex ReleaseLock;
    std::condition_variable ReleaseReady;
    std::vector<int> Releasing;
    bool StopReleasing = false;
    std::thread Releaser;
};

} // namespace CopyAhead
