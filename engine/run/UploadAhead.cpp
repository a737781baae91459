#include "engine/run/UploadAhead.h"

#include "engine/run/CopyTemporary.h"
#include "platform/FsAt.h"
#include "remote/SyncFTP.h"
#include "remote/TransferPool.h"

#include <QtGlobal>

#include <algorithm>

namespace UploadAhead {

// What the pool's connections ask of the run: its profile (read only), and
// a cancel that is the pool's own, set when the pool goes.
class tUploadAhead::tPoolRun : public SyncFTPTraverser::tRemoteRun {
public:
    explicit tPoolRun(tSyncProfileBase* P) : profile(P) {}
    tSyncProfileBase* Profile() override { return profile; }
    bool IsCancelled() override { return Cancelled.load(); }
    bool IsUnattended() override { return true; }
    bool IsScheduledRun() override { return true; }
    std::atomic<bool> Cancelled{false};

private:
    tSyncProfileBase* profile;
};

tUploadAhead::tUploadAhead(tKrFTPFolderTraverse& Side_, tSyncProfileBase* Profile, unsigned Count)
    : Side(Side_), Run(std::make_unique<tPoolRun>(Profile)), Context(SyncFileStuff::CurrentRunContext()) {
    Context.RunLog = {};
    Workers.reserve(Count);
    for (unsigned i = 0; i < Count; ++i) {
        // Set up here, where the side's state may be read; connected and
        // used only on its worker's thread.
        std::unique_ptr<tKrFTPFolderTraverse> connection = Side.NewConnection(Run.get());
        ++Live;
        Workers.emplace_back([this, c = std::move(connection)]() mutable { work(std::move(c)); });
    }
}

tUploadAhead::~tUploadAhead() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        Stopping = true;
        for (const auto& job : Order) {
            job->Dropped = true;
            if (job->Now == State::Done) discardLocked(std::move(job->Upload));
        }
        Order.clear();
        Waiting.clear();
    }
    Run->Cancelled = true;
    WorkReady.notify_all();
    for (std::thread& t : Workers)
        t.join();
    // No connection of the pool was left to remove these.
    for (const QString& staged : Discards)
        Side.DiscardStagedUpload(staged);
}

void tUploadAhead::UseConnectionCount(unsigned Count) {
    TransferPool::UseConnectionCount(Count);
}

unsigned tUploadAhead::ConnectionCount() {
    return TransferPool::ConnectionCount();
}

bool tUploadAhead::Usable() const {
    return Live.load() > 0;
}

std::size_t tUploadAhead::Outstanding() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Order.size();
}

void tUploadAhead::Submit(std::vector<std::unique_ptr<tStagedUpload>>& Uploads) {
    if (Uploads.empty()) return;
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (auto& upload : Uploads) {
            auto job = std::make_shared<Job>();
            job->Upload = std::move(upload);
            Order.push_back(job);
            Waiting.push_back(std::move(job));
        }
    }
    Uploads.clear();
    WorkReady.notify_all();
}

void tUploadAhead::discardLocked(std::unique_ptr<tStagedUpload> Upload) {
    if (!Upload || !Upload->Ok) return;
    // A local file needs no connection; it goes through the folder the job
    // holds, before the job (and its hold) goes.
    if (Upload->Download)
        platform::deleteFileAt(platform::heldChild(Upload->Folder, Upload->Staged));
    else
        Discards.push_back(Upload->Staged);
}

std::unique_ptr<tStagedUpload> tUploadAhead::Take(const QString& SourcePath, const QString& DestPath) {
    std::unique_ptr<tStagedUpload> taken;
    bool discards = false;
    {
        std::unique_lock<std::mutex> guard(Lock);
        while (!Order.empty()) {
            std::shared_ptr<Job> job = Order.front();
            const bool mine = job->Upload->SourcePath == SourcePath && job->Upload->DestPath == DestPath;
            if (!mine || job->Now == State::Queued) {
                // Passed by the loop, or not begun: the loop uploads it
                // itself at once rather than wait. A running one is left
                // by its worker.
                Order.pop_front();
                job->Dropped = true;
                if (job->Now == State::Done) {
                    discardLocked(std::move(job->Upload));
                    discards = true;
                }
                if (mine) break;
                continue;
            }
            JobDone.wait(guard, [&] { return job->Now == State::Done; });
            Order.pop_front();
            taken = std::move(job->Upload);
            break;
        }
    }
    if (discards) WorkReady.notify_one();
    if (taken && !taken->Ok) taken.reset();
    return taken;
}

void tUploadAhead::stage(tKrFTPFolderTraverse& C, tStagedUpload& U) {
    if (U.Download) {
        stageDownload(C, U);
        return;
    }
    // From the folder the job holds, never by the path again: a level
    // swapped for a link since the loop held it lends no file of elsewhere,
    // a FIFO is refused at once, and what is checked here is what is sent.
    // Anything else than the file as listed is left to the loop, which
    // reads it again and says why.
    platform::OpenOptions in;
    in.access = platform::Access::Read;
    in.share = C.BackEnd->LocalUploadShare();
    in.noFollow = !U.FollowLinks;
    platform::FileInfo before, after;
    if (!U.SourceFolder) return;
    const int fd = platform::openFileAt(platform::heldChild(*U.SourceFolder, U.Name), in, &before);
    if (fd < 0) return;
    tOpenedFile source(fd);
    if (before.size != U.Size || (U.HasTime && before.lastWriteTime != U.Time)) return;
    const FileTime64 time = U.Time;
    U.Staged = C.StageUpload(source, U.Size, U.DestPath, U.HasTime ? &time : nullptr, U.StagedTime, U.Timed);
    // A source written to meanwhile is left to the loop, which reads it again.
    if (!platform::statFd(fd, after) || after.size != before.size || after.lastWriteTime != before.lastWriteTime) {
        C.DiscardStagedUpload(U.Staged);
        return;
    }
    U.SourceInfo = after;
    U.Ok = true;
}

void tUploadAhead::work(std::unique_ptr<tKrFTPFolderTraverse> C) {
    const SyncFileStuff::TRunContextScope context(Context);
    bool connected = false;
    try {
        C->Reconnect();
        connected = true;
    } catch (...) {
        // Refused (a limit of connections, sessions or log-ins): the loop
        // and the other connections do without this one.
    }
    if (!connected) {
        --Live;
        return;
    }
    for (;;) {
        std::shared_ptr<Job> job;
        QString discard;
        {
            std::unique_lock<std::mutex> guard(Lock);
            WorkReady.wait(guard, [&] { return Stopping || !Waiting.empty() || !Discards.empty(); });
            if (!Discards.empty()) {
                discard = Discards.back();
                Discards.pop_back();
            } else if (Stopping) {
                break;
            } else {
                job = std::move(Waiting.front());
                Waiting.pop_front();
                if (job->Dropped) continue;
                job->Now = State::Running;
            }
        }
        if (!discard.isEmpty()) {
            C->DiscardStagedUpload(discard);
            continue;
        }
        try {
            stage(*C, *job->Upload);
        } catch (...) {
            // Left to the loop, which reports what goes wrong.
            job->Upload->Ok = false;
        }
        bool gone = false;
        try {
            gone = !C->BackEnd->FTPConnected();
        } catch (...) {
            gone = true;
        }
        {
            std::lock_guard<std::mutex> guard(Lock);
            job->Now = State::Done;
            if (job->Dropped) discardLocked(std::move(job->Upload));
        }
        JobDone.notify_all();
        if (gone) break;
    }
    if (Live.fetch_sub(1) == 1) {
        // The last connection: the waiting jobs go back to the loop.
        std::lock_guard<std::mutex> guard(Lock);
        Waiting.clear();
    }
    C->DisconnectQuietly();
    C.reset();
}

void tUploadAhead::stageDownload(tKrFTPFolderTraverse& C, tStagedUpload& D) {
    QString temp;
    // Where a leftover stands that is held open (another run writing the
    // same file) the loop finds out and says so.
    if (!D.Folder.isOpen() || !CopyTemporary::ReserveAt(platform::heldChild(D.Folder, D.Name), temp)) return;
    // The server's side writes by a path: the one through the held folder.
    C.StageDownload(D.SourcePath, D.Folder.name() + QLatin1Char('/') + temp, D.Size);
    D.Staged = temp;
    D.Ok = true;
}

} // namespace UploadAhead
