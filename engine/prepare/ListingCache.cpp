#include "engine/prepare/ListingCache.h"

#include "base/KrutilsPaths.h"
#include "profile/SyncProfileBaseClass.h"

namespace SyncProfilePrep {

namespace {

QString profilePrefix(const QString& ProfileName) {
    return ProfileName + QChar(1);
}

} // namespace

bool ListingCacheApplies(const tSyncProfileBase& Profile, bool VerificationPass) {
    return Profile.CacheRightFileList && !VerificationPass && Profile.IsScheduledRun() &&
           !SyncProfileBaseClass::WorkerProcess.load();
}

TListingCache& TListingCache::Program() {
    static TListingCache cache;
    return cache;
}

QString TListingCache::Key(const QString& ProfileName, const QString& Folder) {
    return profilePrefix(ProfileName) + Krutils::NormalizePath(Folder + QStringLiteral("/*.*"));
}

void TListingCache::CopyListing(const TListing& From, TListing& To) {
    To.Clear();
    for (const TListedItem* item : From.Items) {
        TListedItem* copy = To.Add();
        copy->FindData = item->FindData;
        if (item->AltNames) copy->AltNames = std::make_unique<QStringList>(*item->AltNames);
        copy->Marker = item->Marker;
        copy->CaseTwin = item->CaseTwin;
    }
    To.PassedLinks = From.PassedLinks;
}

bool TListingCache::Find(const QString& Key, TListing& Listing, bool& Skipped, std::int32_t& Files,
                         std::int32_t& Folders) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& row : rows_) {
        if (row->Key != Key) continue;
        CopyListing(row->Listing, Listing);
        Skipped = row->Skipped;
        Files = row->Files;
        Folders = row->Folders;
        return true;
    }
    return false;
}

void TListingCache::Store(const QString& Key, const TListing& Listing, bool Skipped, std::int32_t Files,
                          std::int32_t Folders) {
    auto row = std::make_unique<TRow>();
    row->Key = Key;
    CopyListing(Listing, row->Listing);
    row->Skipped = Skipped;
    row->Files = Files;
    row->Folders = Folders;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto& r : rows_) {
        if (r->Key == Key) {
            r = std::move(row);
            return;
        }
    }
    rows_.push_back(std::move(row));
}

bool TListingCache::Holds(const QString& Key) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& row : rows_)
        if (row->Key == Key) return true;
    return false;
}

void TListingCache::ClearProfile(const QString& ProfileName) {
    const QString prefix = profilePrefix(ProfileName);
    const std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(rows_, [&](const std::unique_ptr<TRow>& Row) {
        return ProfileName.isEmpty() || Row->Key.startsWith(prefix);
    });
}

} // namespace SyncProfilePrep
