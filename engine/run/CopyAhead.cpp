#include "engine/run/CopyAhead.h"

#include "base/KrutilsPaths.h"
#include "engine/run/CopyRoutine.h"
#include "engine/run/CopyTemporary.h"
#include "platform/FsAt.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace CopyAhead {

tPreparedCopy::~tPreparedCopy() {
    platform::closeFile(SourceFd);
    platform::closeFile(DestFd);
}

namespace {

// Path's name in its folder, held in Held from Base; invalid when it cannot
// be reached so (the loop then copies it itself, and says why).
platform::HeldName heldName(const QString& Path, const QString& Base, bool FollowLinks, tHeldFolder& Held) {
    const QString base = Krutils::StripTrailingSlashW(Base);
    const qsizetype cut = Path.lastIndexOf(QLatin1Char('/'));
    if (base.isEmpty() || cut <= 0) return platform::HeldName();
    const QString folder = Path.left(cut);
    if (folder != base && !Krutils::IsPathWithin(folder, base)) return platform::HeldName();
    if (!Held.Folder.isOpen() || Held.Path != folder || Held.Base != base) {
        Held.Path.clear();
        if (!(FollowLinks ? Held.Folder.openTarget(folder) : Held.Folder.openFolderBelow(base, folder)))
            return platform::HeldName();
        Held.Path = folder;
        Held.Base = base;
    }
    return platform::heldChild(Held.Folder, Path.mid(cut + 1));
}

} // namespace

void Prepare(tPreparedCopy& C, tHeldFolders& Held) {
    platform::FileInfo source;
    const platform::HeldName from = heldName(C.SourcePath, C.SourceBase, C.FollowLinks, Held.Source);
    if (!from.isValid()) return;
    // Opened as the copy loop opens a source (others may read and write),
    // from the folder held for it, its own name not followed either.
    platform::OpenOptions o;
    o.access = platform::Access::Read;
    o.share = platform::Share::ReadWrite;
    o.noFollow = !C.FollowLinks;
    const int in = platform::openFileAt(from, o, &source);
    if (in < 0) return;
    C.SourceFd = in;
    C.SourceInfo = source;
    if (!source.isRegular() || source.size < 0 || source.size > MaxSize) return;
    unsigned mode = source.mode & 0777;
    if (C.SourceOnCdRom) mode |= 0200;
    // Made in the destination's folder held from its base: the loop names
    // it through the folder it holds itself.
    const platform::HeldName to = heldName(C.DestPath, C.DestBase, C.FollowLinks, Held.Dest);
    if (!to.isValid()) return;
    const int out = CopyTemporary::CreateUnnamedAt(to.folder, mode);
    if (out < 0) return;
    C.DestFd = out;
    C.Mode = mode;
    if (platform::copyFileData(in, out, source.size, {}, nullptr) != 0) return;
    if (!platform::setFileTimesFd(out, 0, source.lastAccessTime, source.lastWriteTime)) return;
    // A source that shrank meanwhile is left to the loop, which tells it.
    if (!platform::statFd(out, C.DestInfo) || C.DestInfo.size != source.size) return;
    // Started here rather than by the rename on the loop's thread.
    if (C.Replaces) platform::startWriteBack(out);
    if (TDCopy::AfterBytesCopied) TDCopy::AfterBytesCopied(C.SourcePath);
    if (platform::FileInfo after; platform::statFd(in, after)) C.SourceAfterCopy = after;
    C.Ok = true;
}

tCopyAhead::tCopyAhead(unsigned Count) {
    Workers.reserve(Count);
    for (unsigned i = 0; i < Count; ++i) Workers.emplace_back([this] { work(); });
}

tCopyAhead::~tCopyAhead() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        Stopping = true;
        WorkPending = true;
        for (const auto& job : Order) job->Dropped = true;
        // What is left to close the workers close side by side.
        handOverGathered();
    }
    WorkReady.notify_all();
    {
        std::lock_guard<std::mutex> guard(ReleaseLock);
        StopReleasing = true;
    }
    ReleaseReady.notify_one();
    if (Releaser.joinable()) Releaser.join();
    for (std::thread& t : Workers) t.join();
    for (const int fd : ToClose) platform::closeFile(fd);
    for (const int fd : Gathered) platform::closeFile(fd);
}

unsigned tCopyAhead::WorkerCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    // The loop keeps one core busy itself; beyond three workers the file
    // system's own locks take the gain.
    return cores < 2 ? 0 : std::min(3u, cores - 1);
}

std::size_t tCopyAhead::Outstanding() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Order.size();
}

void tCopyAhead::Submit(std::vector<std::unique_ptr<tPreparedCopy>>& Copies) {
    if (Copies.empty()) return;
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (auto& copy : Copies) {
            copy->Pool = this;
            auto job = std::make_shared<Job>();
            job->Copy = std::move(copy);
            Order.push_back(job);
            Waiting.push_back(std::move(job));
        }
        handOverGathered();
        WorkPending = true;
    }
    Copies.clear();
    // One wake-up for the whole batch, not one for every file.
    WorkReady.notify_all();
}

std::unique_ptr<tPreparedCopy> tCopyAhead::Take(const void* Key, bool LeftToRight) {
    std::vector<std::unique_ptr<tPreparedCopy>> dropped;
    std::unique_ptr<tPreparedCopy> taken;
    {
        std::unique_lock<std::mutex> guard(Lock);
        handOverGathered();
        while (!Order.empty()) {
            std::shared_ptr<Job> job = Order.front();
            const bool mine = job->Copy->Key == Key && job->Copy->LeftToRight == LeftToRight;
            if (!mine) {
                // Passed by the loop: a running one is dropped by its worker.
                Order.pop_front();
                job->Dropped = true;
                if (job->Now != State::Running) dropped.push_back(std::move(job->Copy));
                continue;
            }
            if (job->Now == State::Queued) {
                // Not begun: the loop copies it itself at once rather than wait.
                Order.pop_front();
                job->Dropped = true;
                dropped.push_back(std::move(job->Copy));
                break;
            }
            JobDone.wait(guard, [&] { return job->Now == State::Done; });
            Order.pop_front();
            taken = std::move(job->Copy);
            break;
        }
    }
    // Descriptors are closed outside the lock.
    dropped.clear();
    if (taken && !taken->Ok) taken.reset();
    return taken;
}

void tCopyAhead::CloseLater(int Fd) {
    if (Fd < 0) return;
    // Workers that cannot keep up leave the loop to close its own.
    if (Closing.load(std::memory_order_relaxed) + Gathered.size() >= MaxClosing) {
        platform::closeFile(Fd);
        return;
    }
    Gathered.push_back(Fd);
    // Deletions and replacements alone submit no copies: their holds go
    // over with a wake-up of their own before they pile up.
    if (Gathered.size() < CloseBatch) return;
    {
        std::lock_guard<std::mutex> guard(Lock);
        handOverGathered();
    }
    WorkReady.notify_one();
}

void tCopyAhead::ReleaseLater(int Fd) {
    if (Fd < 0) return;
    {
        std::unique_lock<std::mutex> guard(ReleaseLock);
        // Deletions come faster than a disk discards: past a few hundred
        // waiting, the loop lets go of its own as it did without the
        // thread, so that the descriptors stay few.
        if (Releasing.size() >= MaxHeld) {
            guard.unlock();
            platform::closeFile(Fd);
            return;
        }
        Releasing.push_back(Fd);
    }
    if (!Releaser.joinable()) {
        try {
            Releaser = std::thread([this] { release(); });
        } catch (const std::system_error&) {
            // Without a thread of its own the loop lets go of it at once.
            std::lock_guard<std::mutex> guard(ReleaseLock);
            Releasing.pop_back();
            platform::closeFile(Fd);
        }
        return;
    }
    ReleaseReady.notify_one();
}

void tCopyAhead::release() {
    std::vector<int> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(ReleaseLock);
            // What is left is let go of before the pool ends.
            ReleaseReady.wait(guard, [this] { return StopReleasing || !Releasing.empty(); });
            if (Releasing.empty()) return;
            batch.swap(Releasing);
        }
        for (const int fd : batch) platform::closeFile(fd);
        batch.clear();
    }
}

void tCopyAhead::handOverGathered() {
    if (Gathered.empty()) return;
    // No wake-up of its own: the workers wake for the next batch, and the
    // pool's end closes what is left.
    ToClose.insert(ToClose.end(), Gathered.begin(), Gathered.end());
    Closing.store(ToClose.size(), std::memory_order_relaxed);
    Gathered.clear();
    WorkPending = true;
}

void tCopyAhead::awaitWorkBriefly() const {
    // About the time the loop takes to pass half the window of small files.
    constexpr auto Patience = std::chrono::microseconds(300);
    const auto until = std::chrono::steady_clock::now() + Patience;
    for (unsigned i = 1; !WorkPending.load(std::memory_order_relaxed); ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return;
    }
}

void tCopyAhead::work() {
    std::vector<int> closing;
    tHeldFolders held;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> guard(Lock);
            const auto ready = [&] { return Stopping || !Waiting.empty() || !ToClose.empty(); };
            if (!ready()) {
                WorkPending = false;
                guard.unlock();
                awaitWorkBriefly();
                guard.lock();
            }
            WorkReady.wait(guard, ready);
            if (Stopping && ToClose.empty()) return;
            // Copies first: the loop waits for them, for no closing, until
            // the closing falls behind. A close may take long (the last
            // hold of a deleted file frees its blocks), so a few are taken
            // at a time.
            if (Waiting.empty() || Stopping || ToClose.size() >= CloseBacklog) {
                const std::size_t n = std::min<std::size_t>(ToClose.size(), Waiting.empty() ? 4 : 8);
                closing.assign(ToClose.end() - std::ptrdiff_t(n), ToClose.end());
                ToClose.resize(ToClose.size() - n);
                Closing.store(ToClose.size(), std::memory_order_relaxed);
                guard.unlock();
                for (const int fd : closing) platform::closeFile(fd);
                closing.clear();
                continue;
            }
            job = std::move(Waiting.front());
            Waiting.pop_front();
            if (job->Dropped) continue;
            job->Now = State::Running;
        }
        try {
            Prepare(*job->Copy, held);
        } catch (...) {
            // Left to the loop, which reports what goes wrong.
            job->Copy->Ok = false;
        }
        std::unique_ptr<tPreparedCopy> dropped;
        {
            std::lock_guard<std::mutex> guard(Lock);
            job->Now = State::Done;
            if (job->Dropped) dropped = std::move(job->Copy);
        }
        JobDone.notify_all();
    }
}

} // namespace CopyAhead
