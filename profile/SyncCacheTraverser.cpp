/*
 * Answers folder listings of a remote side from the records of the sync database where it can, and
 * otherwise hands them to the wrapped traverser. FindFirst makes that choice, turns the path into
 * one relative to the base folder and sets the record position; FindNext then follows the same
 * choice, so a listing has to start with FindFirst. The remaining operations go straight to the
 * wrapped traverser, and UnwrapCacheTraverser removes the wrapper again.
 */
#include "profile/SyncCacheTraverser.h"

#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "platform/ErrorCodes.h"
#include "profile/EntryFlags.h"
#include "profile/SyncFileStuff.h"

namespace SyncCacheTraverser {

using SyncDatabase::TSyncDbRecord;

namespace {

// Ends a listing; a return of 0 means that SearchRec was filled.
constexpr int NoMoreFiles = 18;

// The folder part of a URL: its server path with a leading "/".
QString urlFolder(const QString& Url) {
    QString scheme, host, path, user, password;
    SyncFileStuff::SplitUrl(Url, true, scheme, host, path, user, password);
    return path;
}

} // namespace

// InnerTraverser is called without a null check by the forwarding methods, so it must be set. Db
// may be null: FindFirst then delegates every listing.
tKrCacheFolderTraverse::tKrCacheFolderTraverse(KrFolderTraverse::tKrFolderTraverse* InnerTraverser,
                                               bool LeftSide, SyncDatabase::tSyncDatabase* Db)
    : Inner(InnerTraverser), Database(Db), IsLeftSide(LeftSide) {}

int tKrCacheFolderTraverse::FindFirst(const QString& Path, std::int32_t Attr, std::int32_t Attempt,
                                      std::int32_t MaxAttempts, bool ForceListing, bool PathMayBeAbsolute,
                                      TSearchRecW& SearchRec) {
    ServedFromCache = false;
    if (!Database) {
        SlotIndex = 0;
    } else if (SlotIndex == 0) {
        // The slot and the scan for an empty one are settled on the first call with a database and
        // kept for later listings, so records filled in afterwards do not change SlotEmpty here.
        SlotIndex = IsLeftSide ? Database->LeftSlot : Database->RightSlot;
        SlotEmpty = SyncDatabase::SlotUnusedInAllRecords(*Database, SlotIndex);
    }
    const QChar d(PathDelim);
    bool useCache = SlotIndex > 0 && Database->RecordCount > 0 && !SlotEmpty && CacheAllowed &&
                    Path.size() > 3 && Krutils::IsRemoteURL(Path);
    if (useCache) {
        Delegating = false;
        // The decorator is made without a base folder of its own; the wrapped
        // traverser knows the side's.
        const QString basePath = BasePath.isEmpty() && Inner ? Inner->BasePath : BasePath;
        QString base;
        if (Krutils::IsRemoteURL(basePath)) {
            RelPath = urlFolder(Path);
            base = urlFolder(basePath);
        } else {
            RelPath = Path;
            base = basePath;
        }
        // Both already use "/" as their separator.
        while (base.endsWith(d) && base.size() > 1)
            base.chop(1);
        if (base == QString(d)) base.clear();
        if (RelPath.left(base.size()).toUpper() != base.toUpper()) {
            useCache = false;
        } else {
            RelPath.remove(0, base.size());
            // Only the base folder itself or a folder below it: "/backupX"
            // is not inside "/backup".
            if (!RelPath.isEmpty() && RelPath.at(0) != d) useCache = false;
        }
        if (useCache) {
            if (!RelPath.startsWith(d)) RelPath.prepend(d);
            if (!RelPath.endsWith(QString(d) + QLatin1Char('*')))
                useCache = false;
            else
                RelPath.chop(1);
        }
    }
    if (!useCache) {
        // FindNext reads this flag, so a listing begun by Inner is also continued by it.
        Delegating = true;
        return Inner->FindFirst(Path, Attr, Attempt, MaxAttempts, ForceListing, PathMayBeAbsolute, SearchRec);
    }
    if (RelPath == QString(d)) {
        RecordIndex = 1;
    } else {
        QString key = RelPath;
        RecordIndex = Database->FindPath(key, false, true);
    }
    TSyncDbRecord r;
    FolderIsRawPacked = RecordIndex >= 1 && RecordIndex <= Database->RecordCount &&
                        Database->GetRecord(RecordIndex, r) && SysUtilsW::IsRawPacked(r.PackedPath());
    // FindNext advances before it reads: for the base folder, 1 becomes 0 here and record 1 is the
    // first one examined.
    RecordIndex = RecordIndex - 1;
    const int code = FindNext(SearchRec);
    // Set even when FindNext found nothing, so an empty folder also counts as served.
    ServedFromCache = true;
    return code;
}

int tKrCacheFolderTraverse::FindNext(TSearchRecW& SearchRec) {
    if (Delegating) return Inner->FindNext(SearchRec);
    if (!Database) return NoMoreFiles;
    const QChar d(PathDelim);
    TSyncDbRecord r;
    for (;;) {
        if (RecordIndex >= Database->RecordCount) return NoMoreFiles;
        ++RecordIndex;
        if (!Database->GetRecord(RecordIndex, r)) return NoMoreFiles;
        // Chunk records follow every path record.
        if (r.Kind() != SyncDatabase::KindPath) return NoMoreFiles;
        const QString name = SysUtilsW::UnpackWide(r.PackedPath());
        const bool within = name.compare(RelPath, Qt::CaseInsensitive) == 0 ||
                            Krutils::IsPathWithin(name, RelPath, Qt::CaseInsensitive);
        if (!within) {
            // Normally the first record outside the folder ends the listing, which relies on a
            // folder's records standing together. For a raw packed folder the scan goes on through
            // the remaining path records instead.
            if (FolderIsRawPacked) continue;
            return NoMoreFiles;
        }
        const QString rest = name.mid(RelPath.size());
        // Keeps direct children only: under "/docs/", "/docs/a.txt" leaves "a.txt", while
        // "/docs/sub/b.txt" leaves "sub/b.txt" and is skipped.
        if (rest.isEmpty() || rest.contains(d)) continue;
        const SyncDatabase::TSyncDbSideSlot slot = r.Slot(SlotIndex);
        // Both low bits must be set in this side's slot; a record with just one of them is not
        // listed.
        if ((slot.Flags & 0x3) != 0x3) continue;

        SearchRec.Name = rest;
        SearchRec.Time = 0;
        SearchRec.Size = slot.Size;
        SearchRec.Attr =
            (slot.Flags & SyncDatabase::SlotFolder) ? EntryFlags::AttrDirectory : EntryFlags::AttrArchive;
        Win32FindDataW& fd = SearchRec.FindData;
        fd = Win32FindDataW();
        std::uint32_t attrs = std::uint32_t(SearchRec.Attr);
        if (!IsLeftSide) {
            // On the right side five slot flags travel in the upper half of the attributes, for
            // example 0x10 as 0x100000, clear of the ordinary attribute bits.
            attrs |= (std::uint32_t(slot.Flags) & (0x10 | 0x80 | 0x100 | 0x200 | 0x400)) << 16;
            if (slot.Flags & SyncDatabase::SlotStampInName) attrs |= EntryFlags::AttrStampDecoded;
        }
        fd.dwFileAttributes = attrs;
        fd.ftCreationTime = slot.FileTime;
        fd.ftLastAccessTime = slot.FileTime;
        fd.ftLastWriteTime = slot.FileTime;
        // The size is split into 32-bit halves: 5368709120 bytes (0x140000000) give 1 here and
        // 0x40000000 in the low part.
        fd.nFileSizeHigh = std::uint32_t(std::uint64_t(slot.Size) >> 32);
        fd.nFileSizeLow = std::uint32_t(std::uint64_t(slot.Size) & 0xFFFFFFFFu);
        // Cut to 260 characters; SearchRec.Name keeps the full name.
        fd.cFileName = rest.left(260);
        return 0;
    }
}

void tKrCacheFolderTraverse::FindClose(TSearchRecW& SearchRec) {
    Inner->FindClose(SearchRec);
}

std::uint32_t tKrCacheFolderTraverse::SetCurrentDir(const QString& Path) {
    return Inner->SetCurrentDir(Path);
}

// Existence checks ask Inner even after a listing came from the database, so the two answers can
// differ.
bool tKrCacheFolderTraverse::DirectoryExists(const QString& Path) {
    return Inner->DirectoryExists(Path);
}

bool tKrCacheFolderTraverse::FileExists(const QString& Path, int Retries) {
    return Inner->FileExists(Path, Retries);
}

bool tKrCacheFolderTraverse::GetLongNameByShortName(const QByteArray& Folder, const TSearchRecW& SearchRec,
                                                    QString& LongName) {
    return Inner->GetLongNameByShortName(Folder, SearchRec, LongName);
}

FindHandleW tKrCacheFolderTraverse::FindFirstFileData(const QString& Path, Win32FindDataW& FindData) {
    return Inner->FindFirstFileData(Path, FindData);
}

bool tKrCacheFolderTraverse::FindCloseHandle(FindHandleW& Handle) {
    return Inner->FindCloseHandle(Handle);
}

bool tKrCacheFolderTraverse::CanSetFileTime() {
    return Inner->CanSetFileTime();
}

void tKrCacheFolderTraverse::Abort() {
    Inner->Abort();
}

bool tKrCacheFolderTraverse::CanResume() {
    return Inner->CanResume();
}

bool tKrCacheFolderTraverse::CanRename() {
    return Inner->CanRename();
}

QChar tKrCacheFolderTraverse::PathDelimiter() {
    return Inner->PathDelimiter();
}

// Deletes the wrapper, so the caller must go on with the returned pointer only. Inner is read
// before the delete; a traverser of another type, or null, comes back unchanged.
KrFolderTraverse::tKrFolderTraverse* UnwrapCacheTraverser(KrFolderTraverse::tKrFolderTraverse* Traverser) {
    if (auto* cache = dynamic_cast<tKrCacheFolderTraverse*>(Traverser)) {
        KrFolderTraverse::tKrFolderTraverse* inner = cache->Inner;
        delete cache;
        return inner;
    }
    return Traverser;
}

} // namespace SyncCacheTraverser
