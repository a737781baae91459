#pragma once
// What the parts of the folder scan share while one file list is built:
// the thread that reads folders ahead, the folders on the path being
// scanned (the loop guard), whether the list already stands in list order,
// and the locals of one folder's merge that reading that folder reads and
// sets. Only the preparation's own files include this.
#include "engine/prepare/FolderListing.h"
#include "engine/prepare/FolderPrefetch.h"
#include "engine/prepare/SyncProfilePrep.h"

#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace SyncProfilePrep {

// (device, inode) of a folder.
using TFolderId = std::pair<std::uint64_t, std::uint64_t>;

// The folder the path names (a link to a folder is followed); false when
// it cannot be read, the last error then tells why.
bool FolderIdOf(const QString& Path, TFolderId& Id);
// The folder and every folder above it, up to the root of the file system.
std::vector<TFolderId> FolderAndAncestors(const QString& Path);

struct TScanState {
    // Reads the folders of both local sides ahead of the scan.
    std::unique_ptr<TFolderPrefetch> Prefetch;
    // The folders above and on the path being merged, per side: a folder
    // met again would be scanned without end.
    std::vector<TFolderId> LeftPath, RightPath;
    // The entries stand in list order as built; the final sort is needed
    // only when this is false (several base folder pairs, names that the
    // collation cannot tell apart).
    bool InListOrder = true;
    // The run log's folder and name: the log is never an entry.
    QString RunLogFolder, RunLogName;
};

// The locals of one folder's merge that reading that folder shares.
struct TTraverseCall {
    const TTraverseArgs& Args;
    bool& SomethingSkipped;
    // The last reading failed; the folder is abandoned.
    bool ListingError = false;
    // Code of the last FindFirst.
    int ResultCode = 0;
    // The right listing came from the listing cache.
    bool FromCache = false;
    // The key under which the right listing read now is kept once the
    // folder is merged (empty: it is not kept).
    QString CacheKey{};
};

// The pattern and the attribute mask with which a side's folder is listed.
QString ListingPattern(const tSyncProfilePrep& Prep, const QString& Folder, bool RightSide);
std::int32_t ListingAttributes(const tSyncProfilePrep& Prep, const TTraverseArgs& Args, bool RightSide);

// Lists one folder through the traverser without any effect on the run.
void ReadRawFolder(KrFolderTraverse::tKrFolderTraverse& Traverser, const QString& Pattern, std::int32_t Attr,
                   bool ForceListing, TRawFolder& Out);

// A byte total that stays -1 ("unknown") once a size was unknown or the
// sum would leave the 64-bit range.
inline void AddKnownSize(std::int64_t& Total, std::int64_t Size) {
    if (Total < 0) return;
    if (Size < 0 || Size > std::numeric_limits<std::int64_t>::max() - Total)
        Total = -1;
    else
        Total += Size;
}

// The program's message pump, unless the run is in a thread of its own.
void PumpUnlessThreadMode();

// Names compare by the run's case rule: exactly when both sides tell case
// apart, else ignoring case with an exact tie-break.
int CompareNames(const QString& A, const QString& B);

} // namespace SyncProfilePrep
