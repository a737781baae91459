/*
 * Keeps right-side listings in one mutex-guarded table, keyed by profile name and folder. Find
 * copies a row out and Store moves a listing in, so no caller holds a reference into the table.
 * None of the table's methods asks ListingCacheApplies; that test is the caller's part.
 */
#include "engine/prepare/ListingCache.h"

#include "base/KrutilsPaths.h"
#include "profile/SyncProfileBaseClass.h"

#include <utility>

namespace SyncProfilePrep {

namespace {

// The closing character 1 keeps profiles apart: clearing "Work" must not match the keys of
// "Work2".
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

// From and To must be different objects, because To is emptied before From is read.
void TListingCache::CopyListing(const TListing& From, TListing& To) {
    To.Clear();
    for (const TListedItem* item : From.Items) {
        TListedItem* copy = To.Add();
        copy->FindData = item->FindData;
        // Each item owns its alternate names through a unique_ptr, so the copy needs a list of its
        // own.
        if (item->AltNames) copy->AltNames = std::make_unique<QStringList>(*item->AltNames);
        copy->Marker = item->Marker;
        copy->CaseTwin = item->CaseTwin;
    }
    To.PassedLinks = From.PassedLinks;
}

bool TListingCache::Find(const QString& Key, TListing& Listing, bool& Skipped, std::int32_t& Files,
                         std::int32_t& Folders) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto row = rows_.find(Key);
    if (row == rows_.end()) return false;
    // Copied while the lock is held, since another thread's Store or ClearProfile could replace or
    // erase the row.
    CopyListing(row->second.Listing, Listing);
    Skipped = row->second.Skipped;
    Files = row->second.Files;
    Folders = row->second.Folders;
    return true;
}

void TListingCache::Store(const QString& Key, TListing&& Listing, bool Skipped, std::int32_t Files,
                          std::int32_t Folders) {
    // Built before locking, so the mutex covers just the change of the table.
    TRow row{std::move(Listing), Skipped, Files, Folders};
    const std::lock_guard<std::mutex> lock(mutex_);
    rows_.insert_or_assign(Key, std::move(row));
}

bool TListingCache::Holds(const QString& Key) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return rows_.contains(Key);
}

void TListingCache::ClearProfile(const QString& ProfileName) {
    const QString prefix = profilePrefix(ProfileName);
    const std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(rows_, [&](const auto& Row) { return ProfileName.isEmpty() || Row.first.startsWith(prefix); });
}

} // namespace SyncProfilePrep
