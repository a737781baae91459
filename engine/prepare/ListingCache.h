#pragma once
// The right-side listings of scheduled runs with "Dateiliste der rechten
// Seite zwischenspeichern" (a backup medium that only these runs change):
// kept for the lifetime of the program, so that the next scheduled run of
// the profile answers its right folders from here instead of reading them.
// Each row holds one folder's listing with the skipped flag and the counts
// of the reading that made it. Runs in threads of their own share the
// table; each gets a copy of a row, never the row itself.
#include "engine/prepare/FolderListing.h"

#include <QString>

#include <cstdint>
#include <map>
#include <mutex>

class tSyncProfileBase;

namespace SyncProfilePrep {

// The table serves the run: the profile keeps its right listing, the run was
// started by the scheduler in this program (not in a worker process), and
// it is no verification pass.
bool ListingCacheApplies(const tSyncProfileBase& Profile, bool VerificationPass);

class TListingCache {
public:
    // The table of this program.
    static TListingCache& Program();

    // The key of a profile's right folder (a flat right side: its base).
    static QString Key(const QString& ProfileName, const QString& Folder);
    // The row of Key, copied into Listing. False when there is none.
    bool Find(const QString& Key, TListing& Listing, bool& Skipped, std::int32_t& Files,
              std::int32_t& Folders) const;
    // Keeps Listing under Key (replacing a row of the same key).
    void Store(const QString& Key, TListing&& Listing, bool Skipped, std::int32_t Files, std::int32_t Folders);
    bool Holds(const QString& Key) const;
    // Drops the rows of a profile (an empty name: every row).
    void ClearProfile(const QString& ProfileName);

    static void CopyListing(const TListing& From, TListing& To);

private:
    struct TRow {
        TListing Listing;
        bool Skipped = false;
        std::int32_t Files = 0, Folders = 0;
    };
    mutable std::mutex mutex_;
    // Looked up once or twice for every right folder a run reads.
    std::map<QString, TRow> rows_;
};

} // namespace SyncProfilePrep
