#pragma once
// The folder scanner of one side of a profile run. The engine never lists
// folders or tests paths itself: it asks the traverser of the side, which
// lists one level at a time with the Windows codes (0 an entry, 18 the end,
// anything else an error).
#include "base/BaseTypes.h"
#include "base/SysUtilsW.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace KrFolderTraverse {

using SysUtilsW::FindHandleW;
using SysUtilsW::TSearchRecW;
using SysUtilsW::Win32FindDataW;

class tKrFolderTraverse {
public:
    tKrFolderTraverse() = default;
    virtual ~tKrFolderTraverse() = default;
    tKrFolderTraverse(const tKrFolderTraverse&) = delete;
    tKrFolderTraverse& operator=(const tKrFolderTraverse&) = delete;

    // Error code of the last operation that stores one.
    std::uint32_t LastError = 0;
    // Set by the caller before a listing; only the cache decorator reads it.
    bool CacheAllowed = false;
    // Set by the remote traverser when listed names may carry a version
    // suffix (";" + number) that the preparation removes.
    bool VmsSyntax = false;
    // Kept by the remote traverser (sizes on its side are multiples of it,
    // 0 when exact); the preparation keeps the largest over a run.
    std::int32_t SizeUnit = 0;
    // System text of LastError where an operation sets it.
    QByteArray LastErrorText;
    // Names that the last FindFirst's listing held and that no local name
    // may stand for: left out of its entries, for the caller to report.
    QStringList RefusedNames;
    // Base folder (path or URL) of the side.
    QString BasePath;
    // False at the start of each FindFirst; true when the listing came from
    // the reference database.
    bool ServedFromCache = false;
    // The local traverser fills the search record's DOS time (Time); a scan
    // that reads only the find data switches it off.
    bool ListDosTimes = true;

    // 0 or an error code.
    virtual std::uint32_t SetCurrentDir(const QString& Path) = 0;
    virtual bool DirectoryExists(const QString& Path) = 0;
    // A file, not a folder. Retries is for remote sides.
    virtual bool FileExists(const QString& Path, int Retries) = 0;
    // Path is a folder plus a pattern. Attempt, MaxAttempts and the flags
    // are read only by the remote traverser.
    virtual int FindFirst(const QString& Path, std::int32_t Attr, std::int32_t Attempt,
                          std::int32_t MaxAttempts, bool ForceListing, bool PathMayBeAbsolute,
                          TSearchRecW& SearchRec) = 0;
    virtual int FindNext(TSearchRecW& SearchRec) = 0;
    virtual void FindClose(TSearchRecW& SearchRec) = 0;
    virtual bool PrefetchListings(const QByteArray& Path, bool Flag1, bool Flag2);
    virtual bool GetLongNameByShortName(const QByteArray& Folder, const TSearchRecW& SearchRec,
                                        QString& LongName);
    // The search handle (empty on failure, with the thread's last error);
    // closing it empties it.
    virtual FindHandleW FindFirstFileData(const QString& Path, Win32FindDataW& FindData) = 0;
    virtual bool FindCloseHandle(FindHandleW& Handle) = 0;
    virtual bool GetLastDestFileTime(FileTime64& FileTime);
    virtual bool CanSetFileTime();
    virtual void Abort();
    virtual bool CanResume() = 0;
    virtual bool CanRename() = 0;
    virtual QChar PathDelimiter();
    virtual bool IsHttpSource();
};

// Local folders (and network folders mounted locally).
class tKrWindowsFolderTraverse : public tKrFolderTraverse {
public:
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
    bool CanResume() override;
    bool CanRename() override;
};

} // namespace KrFolderTraverse
