#pragma once
// A decorator of a side's folder traverser that answers listings of a remote
// side from the reference database instead of asking the server; everything
// else goes to the traverser it wraps.
#include "base/KrFolderTraverse.h"
#include "profile/SyncDatabase.h"

namespace SyncCacheTraverser {

using KrFolderTraverse::FindHandleW;
using KrFolderTraverse::TSearchRecW;
using KrFolderTraverse::Win32FindDataW;

class tKrCacheFolderTraverse : public KrFolderTraverse::tKrFolderTraverse {
public:
    // Inner and Database are not owned; Database may be null.
    tKrCacheFolderTraverse(KrFolderTraverse::tKrFolderTraverse* Inner, bool IsLeftSide,
                           SyncDatabase::tSyncDatabase* Database);

    KrFolderTraverse::tKrFolderTraverse* Inner = nullptr;
    SyncDatabase::tSyncDatabase* Database = nullptr;
    bool IsLeftSide = false;
    bool SlotEmpty = false;
    std::int32_t SlotIndex = 0;
    bool Delegating = false;
    bool FolderIsRawPacked = false;
    // The listed folder relative to the base folder, with a leading and a
    // trailing separator.
    QString RelPath;
    std::int32_t RecordIndex = 0;

    std::uint32_t SetCurrentDir(const QString& Path) override;
    bool DirectoryExists(const QString& Path) override;
    bool FileExists(const QString& Path, int Retries) override;
    int FindFirst(const QString& Path, std::int32_t Attr, std::int32_t Attempt, std::int32_t MaxAttempts,
                  bool ForceListing, bool PathMayBeAbsolute, TSearchRecW& SearchRec) override;
    int FindNext(TSearchRecW& SearchRec) override;
    void FindClose(TSearchRecW& SearchRec) override;
    bool GetLongNameByShortName(const QByteArray& Folder, const TSearchRecW& SearchRec,
                                QString& LongName) override;
    FindHandleW FindFirstFileData(const QString& Path, Win32FindDataW& FindData) override;
    bool FindCloseHandle(FindHandleW& Handle) override;
    bool CanSetFileTime() override;
    void Abort() override;
    bool CanResume() override;
    bool CanRename() override;
    QChar PathDelimiter() override;
};

// A decorator is freed and its inner traverser returned; anything else is
// returned unchanged.
KrFolderTraverse::tKrFolderTraverse* UnwrapCacheTraverser(KrFolderTraverse::tKrFolderTraverse* Traverser);

} // namespace SyncCacheTraverser
