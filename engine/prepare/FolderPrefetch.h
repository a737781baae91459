#pragma once
// Threads that list the folders of both local sides ahead of the folder
// scan: while the preparation's own thread decodes, filters, merges and
// compares one folder, the next ones are read. The threads only read (no
// log line, count or question); what they read is used, on the scan's
// thread and in the scan's order, when the scan comes to that folder. A
// folder no thread has begun yet is read by the scan itself.
//
// The scan asks for the folders it will enter next (the subfolders of the
// folder it just merged, in order): they go in front of the queue, so the
// reading follows the depth-first walk. At most a bounded number of listed
// items waits to be used.
#include "engine/prepare/FolderListing.h"

#include <QHash>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace SyncProfilePrep {

class TFolderPrefetch {
public:
    struct TRequest {
        bool Right = false;
        QString Folder;
        // What the scan would ask its traverser: folder + "/*" (the real
        // path) and the attribute mask.
        QString Pattern;
        std::int32_t Attr = 0x37;
        bool ForceListing = false;
    };

    // Starts the threads (at least one for each side, so that both sides of
    // a folder are read at once; more read further folders ahead); needs
    // the run context on the calling thread.
    explicit TFolderPrefetch(int Threads = 2);
    ~TFolderPrefetch();
    TFolderPrefetch(const TFolderPrefetch&) = delete;
    TFolderPrefetch& operator=(const TFolderPrefetch&) = delete;

    // The folders the scan enters next, in that order, before all others.
    void RequestFirst(const std::vector<TRequest>& Requests);
    // The listing of one folder when the thread read it (waiting while it
    // reads it). False when it was not asked for or not begun: the scan
    // then reads the folder itself.
    bool Take(bool Right, const QString& Folder, TRawFolder& Out);
    // Forgets what was asked for these folders and not taken.
    void Forget(const std::vector<TRequest>& Requests);

    // Listed items that may wait to be taken.
    static constexpr std::size_t MaxWaitingItems = 32768;

private:
    struct TJob;
    void loop();
    static QString key(bool Right, const QString& Folder);
    void drop(const std::shared_ptr<TJob>& Job);

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<TJob>> queue_;
    QHash<QString, std::shared_ptr<TJob>> jobs_;
    std::size_t waitingItems_ = 0;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

} // namespace SyncProfilePrep
