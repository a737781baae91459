/*
 * Worker threads take folder jobs from a queue and read them, and a table keyed by side and folder
 * lets the scan find a job again. A job goes from Waiting over Reading to Read, and ends as
 * Dropped once it is taken, forgotten or failed. Queue, table, states and the item count are
 * touched under lock_, while the reading itself runs without it. wake_ tells the workers of new
 * jobs, freed room or the end; done_ tells a waiting Take that a reading is over.
 */
#include "engine/prepare/FolderPrefetch.h"

#include "base/KrFolderTraverse.h"
#include "base/SysUtilsW.h"
#include "engine/prepare/FolderScan.h"
#include "engine/prepare/RunContextCarrier.h"

#include <algorithm>

namespace SyncProfilePrep {

// Shared ownership keeps a job alive for the worker reading it after Forget has removed it from
// the table.
struct TFolderPrefetch::TJob {
    enum State { Waiting, Reading, Read, Dropped };
    TRequest Request;
    State Now = Waiting;
    // Forgotten while it was being read: dropped when the reading ends.
    bool Forgotten = false;
    TRawFolder Result;
};

TFolderPrefetch::TFolderPrefetch(int Threads) {
    for (int i = 0; i < std::max(1, Threads); ++i)
        threads_.push_back(RunContextCarrier::StartThread([this] { loop(); }));
}

// A reading under way is not interrupted, so the join waits for it.
TFolderPrefetch::~TFolderPrefetch() {
    {
        std::lock_guard<std::mutex> l(lock_);
        quit_ = true;
        queue_.clear();
        jobs_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

QString TFolderPrefetch::key(bool Right, const QString& Folder) {
    return (Right ? QLatin1Char('R') : QLatin1Char('L')) + Folder;
}

void TFolderPrefetch::RequestFirst(const std::vector<TRequest>& Requests) {
    if (Requests.empty()) return;
    {
        std::lock_guard<std::mutex> l(lock_);
        // Walking backwards while pushing to the front keeps the order: A, B, C are pushed as C,
        // B, A and stand as A, B, C.
        for (auto it = Requests.rbegin(); it != Requests.rend(); ++it) {
            const QString k = key(it->Right, it->Folder);
            if (jobs_.contains(k)) continue;
            auto job = std::make_shared<TJob>();
            job->Request = *it;
            jobs_.insert(k, job);
            queue_.push_front(job);
        }
    }
    wake_.notify_all();
}

// Needs lock_ held; the caller removes the job from jobs_.
void TFolderPrefetch::drop(const std::shared_ptr<TJob>& Job) {
    if (Job->Now == TJob::Read) waitingItems_ -= Job->Result.Items.size();
    if (Job->Now == TJob::Waiting) queue_.erase(std::find(queue_.begin(), queue_.end(), Job));
    Job->Now = TJob::Dropped;
}

bool TFolderPrefetch::Take(bool Right, const QString& Folder, TRawFolder& Out) {
    std::unique_lock<std::mutex> l(lock_);
    const QString k = key(Right, Folder);
    const auto found = jobs_.find(k);
    if (found == jobs_.end()) return false;
    const std::shared_ptr<TJob> job = found.value();
    if (job->Now == TJob::Waiting) {
        jobs_.erase(found);
        drop(job);
        return false;
    }
    done_.wait(l, [&] { return job->Now != TJob::Reading; });
    // Removed by key, because the wait gave up the lock and the table may have changed since the
    // iterator was found.
    jobs_.remove(k);
    if (job->Now != TJob::Read) return false;
    waitingItems_ -= job->Result.Items.size();
    job->Now = TJob::Dropped;
    Out = std::move(job->Result);
    l.unlock();
    // Taking the items may have brought the count below the limit that holds the workers back.
    wake_.notify_all();
    return true;
}

void TFolderPrefetch::Forget(const std::vector<TRequest>& Requests) {
    {
        std::lock_guard<std::mutex> l(lock_);
        for (const TRequest& r : Requests) {
            const auto found = jobs_.find(key(r.Right, r.Folder));
            if (found == jobs_.end()) continue;
            const std::shared_ptr<TJob> job = found.value();
            jobs_.erase(found);
            if (job->Now == TJob::Reading)
                job->Forgotten = true;
            else
                drop(job);
        }
    }
    wake_.notify_all();
}

void TFolderPrefetch::loop() {
    SysUtilsW::TCollationPin pin;
    // Local traversers of its own: the scan's traversers stay the scan's.
    KrFolderTraverse::tKrWindowsFolderTraverse traversers[2];
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
        // The limit is checked before a folder is read, when its size is unknown: at 32767 waiting
        // items a folder of any size is still begun.
        wake_.wait(l, [this] { return quit_ || (!queue_.empty() && waitingItems_ < MaxWaitingItems); });
        if (quit_) return;
        const std::shared_ptr<TJob> job = queue_.front();
        queue_.pop_front();
        job->Now = TJob::Reading;
        const TRequest request = job->Request;
        l.unlock();
        TRawFolder result;
        bool read = true;
        try {
            ReadRawFolder(traversers[request.Right ? 1 : 0], request.Pattern, request.Attr,
                          request.ForceListing, result);
        } catch (...) {
            // Out of memory here: the scan reads the folder itself and
            // meets the failure on its own thread.
            read = false;
        }
        l.lock();
        if (job->Forgotten || !read) {
            job->Now = TJob::Dropped;
        } else {
            job->Result = std::move(result);
            job->Now = TJob::Read;
            waitingItems_ += job->Result.Items.size();
        }
        // Also needed after a failed or forgotten reading, or Take would go on waiting for it.
        done_.notify_all();
    }
}

} // namespace SyncProfilePrep
