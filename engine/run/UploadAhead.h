#pragma once
// Small new files uploaded ahead of the copy loop. Each upload of a small
// file is nearly all waiting for the server's answers, which one connection
// waits for one after the other; a few more connections of the same side
// write the bytes of the next entries under their temporary names while
// the loop goes on. The loop takes each staged upload when it reaches its
// entry and gives it its name, time and record over its own connection,
// or leaves it: what was not taken is removed from the server by the pool.
//
// A staged upload reads its source the same way: from the source's folder,
// held from the base by the loop before the job is handed over and shared
// by the jobs of that folder, the worker opens the file without following
// a link, checks that it is the file as listed, and sends the bytes of that
// one open file.
//
// Downloads go the same way: a connection writes the next new files into
// the local temporary files the loop would write them to, each in its
// folder held from the base by the loop before the job was handed over
// (a descriptor of the job's own, never the path again), and the loop
// gives each its name, time and record; what it did not take is removed.
//
// The connections are made on their worker threads; a server that refuses
// them (a limit of connections or sessions per client) leaves the pool
// without workers, and the loop uploads everything itself as before.
#include "remote/SyncFTPTraverser.h"

#include "platform/FileDevice.h"
#include "platform/Fs.h"
#include "platform/PinnedPath.h"
#include "profile/SyncFileStuffRunContext.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace UploadAhead {

// Files up to this size are uploaded ahead: they go in one go, with no
// progress of their own to show.
constexpr std::int64_t MaxSize = 1 << 20;
// Uploads submitted and not yet taken, at most.
constexpr std::size_t Window = 32;

// One upload: what the loop asks for, then what the worker made of it.
struct tStagedUpload {
    QString SourcePath, DestPath;
    std::int64_t Size = 0;
    // The time the upload gives the file; none when HasTime is false.
    FileTime64 Time = 0;
    bool HasTime = false;
    // From the remote side (SourcePath) into the local one (DestPath):
    // Name is DestPath's name in Folder, the destination folder held from
    // its base on the loop's thread, and Staged the name of its local
    // temporary file there.
    bool Download = false;
    platform::PinnedPath Folder;
    QString Name;
    // Toward the remote side: Name is SourcePath's name in SourceFolder,
    // the source folder held from its base on the loop's thread (through
    // links where the profile follows them on purpose: then FollowLinks
    // too, and a link at the name is followed as well).
    std::shared_ptr<platform::PinnedPath> SourceFolder;
    bool FollowLinks = false;

    // ---- Made by the worker ----
    // The whole file stands under Staged (a server path; for a download,
    // a name in Folder), checked.
    bool Ok = false;
    QString Staged;
    // What the check's listing showed of the staged file (0: not listed).
    FileTime64 StagedTime = 0;
    // The staged file holds Time already, and keeps it when put in place.
    bool Timed = false;
    // The source as it was read: unchanged from before to after the upload.
    platform::FileInfo SourceInfo;
};

// A local file opened by its reader (a descriptor it owns from then on) as
// the device an upload reads: the bytes sent are that file's, whatever its
// name leads to meanwhile.
class tOpenedFile : public platform::FileDevice {
public:
    explicit tOpenedFile(int Fd) {
        if (Fd >= 0) adopt(Fd, QIODevice::ReadOnly);
    }
};

class tUploadAhead {
public:
    // Starts Workers further connections of Side (set up here, logged in
    // on their own threads) that work for Profile; what they are at is
    // cancelled when the pool goes.
    tUploadAhead(tKrFTPFolderTraverse& Side, tSyncProfileBase* Profile, unsigned Workers);
    ~tUploadAhead();
    tUploadAhead(const tUploadAhead&) = delete;
    tUploadAhead& operator=(const tUploadAhead&) = delete;

    // The connections that upload at once, the loop's own counted: 1 means
    // no pool (remote/TransferPool.h, which the byte ranges of a large
    // download follow too).
    static unsigned ConnectionCount();
    // Replaces that count from now on (0: back to the environment's), for
    // tests that compare runs with and without the pool in one process.
    static void UseConnectionCount(unsigned Count);

    // Some connection works or is still being made.
    bool Usable() const;
    std::size_t Outstanding() const;
    void Submit(std::vector<std::unique_ptr<tStagedUpload>>& Uploads);
    // The finished upload of SourcePath to DestPath (waiting while a worker
    // is at it), or null when none was made or it failed. Uploads submitted
    // before it are left: the loop has passed their entries.
    std::unique_ptr<tStagedUpload> Take(const QString& SourcePath, const QString& DestPath);

private:
    enum class State { Queued, Running, Done };
    struct Job {
        std::unique_ptr<tStagedUpload> Upload;
        State Now = State::Queued;
        bool Dropped = false;
    };
    class tPoolRun;
    void work(std::unique_ptr<tKrFTPFolderTraverse> Connection);
    static void stage(tKrFTPFolderTraverse& Connection, tStagedUpload& Upload);
    static void stageDownload(tKrFTPFolderTraverse& Connection, tStagedUpload& Download);
    // Hands a staged file that will not be taken to the workers to remove
    // (a downloaded one goes at once).
    void discardLocked(std::unique_ptr<tStagedUpload> Upload);

    tKrFTPFolderTraverse& Side;
    std::unique_ptr<tPoolRun> Run;
    // The run's name rules for the workers; their lines stay out of the
    // run log, which tells only what the loop did.
    SyncFileStuff::TRunContext Context;
    mutable std::mutex Lock;
    std::condition_variable WorkReady, JobDone;
    std::deque<std::shared_ptr<Job>> Order, Waiting;
    // Staged files to remove, by whichever connection is free.
    std::vector<QString> Discards;
    bool Stopping = false;
    // Workers that connected or are still connecting.
    std::atomic<unsigned> Live{0};
    std::vector<std::thread> Workers;
};

} // namespace UploadAhead
