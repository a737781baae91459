/*
 * Gives the neutral answers that a traverser inherits unless its side can do more, and implements
 * the local side on top of SysUtilsW. A listing runs FindFirst, then FindNext until it returns a
 * nonzero code, then FindClose, with the search state travelling in the caller's search record.
 * Both find calls return the system code and also keep it in LastError. The existence tests clear
 * the thread's last error beforehand, so that a stale code is not taken for their own.
 */
#include "base/KrFolderTraverse.h"

#include "base/KrutilsMessages.h"
#include "platform/ErrorCodes.h"

namespace KrFolderTraverse {

// ---- defaults of every traverser ----------------------------------------

bool tKrFolderTraverse::PrefetchListings(const QByteArray&, bool, bool) {
    return true;
}

bool tKrFolderTraverse::GetLongNameByShortName(const QByteArray&, const TSearchRecW&, QString& LongName) {
    LongName.clear();
    return false;
}

bool tKrFolderTraverse::GetLastDestFileTime(FileTime64&) {
    return false;
}

bool tKrFolderTraverse::CanSetFileTime() {
    return true;
}

void tKrFolderTraverse::Abort() {}

QChar tKrFolderTraverse::PathDelimiter() {
    return QChar(PathDelim);
}

bool tKrFolderTraverse::IsHttpSource() {
    return false;
}

// ---- local traverser ------------------------------------------------------

std::uint32_t tKrWindowsFolderTraverse::SetCurrentDir(const QString& Path) {
    // Run threads share the process: this only tests that the folder can be entered.
    if (SysUtilsW::SetCurrentDirW(Path)) return 0;
    const std::uint32_t code = platform::lastError();
    // 0 would mean success to the caller, so a failure that left no code is reported as
    // ERROR_PATH_NOT_FOUND.
    return code != 0 ? code : platform::ERROR_PATH_NOT_FOUND;
}

bool tKrWindowsFolderTraverse::DirectoryExists(const QString& Path) {
    platform::setLastError(0);
    const bool exists = SysUtilsW::DirectoryExistsW(Path);
    LastError = exists ? 0 : platform::lastError();
    // LastErrorText is renewed only on failure; after a success it still holds the text of an
    // earlier error.
    if (!exists) LastErrorText = Krutils::SysErrorText(int(LastError), QByteArray(), QByteArray(), false);
    return exists;
}

bool tKrWindowsFolderTraverse::FileExists(const QString& Path, int) {
    platform::setLastError(0);
    const bool exists = SysUtilsW::FileExistsW(Path);
    LastError = platform::lastError();
    return exists;
}

int tKrWindowsFolderTraverse::FindFirst(const QString& Path, std::int32_t Attr, std::int32_t, std::int32_t,
                                        bool, bool, TSearchRecW& SearchRec) {
    ServedFromCache = false;
    const int code = SysUtilsW::FindFirstW(Path, Attr, SearchRec, ListDosTimes);
    LastError = std::uint32_t(code);
    return code;
}

int tKrWindowsFolderTraverse::FindNext(TSearchRecW& SearchRec) {
    const int code = SysUtilsW::FindNextW(SearchRec);
    LastError = std::uint32_t(code);
    return code;
}

void tKrWindowsFolderTraverse::FindClose(TSearchRecW& SearchRec) {
    SysUtilsW::FindCloseW(SearchRec);
}

bool tKrWindowsFolderTraverse::GetLongNameByShortName(const QByteArray&, const TSearchRecW&,
                                                      QString& LongName) {
    // Listings here always give the full name and no 8.3 alias, so there is
    // never a short name to resolve.
    LongName.clear();
    return false;
}

// The handle outlives the local search record: it is handed to the caller, who ends the search
// with FindCloseHandle. On failure FindData stays untouched.
FindHandleW tKrWindowsFolderTraverse::FindFirstFileData(const QString& Path, Win32FindDataW& FindData) {
    TSearchRecW rec;
    // Every kind of entry, as the plain system search gives them.
    if (SysUtilsW::FindFirstW(Path, 0x3F, rec) != 0) return FindHandleW();
    FindData = rec.FindData;
    return rec.FindHandle;
}

bool tKrWindowsFolderTraverse::FindCloseHandle(FindHandleW& Handle) {
    if (!Handle) {
        platform::setLastError(platform::ERROR_INVALID_HANDLE);
        return false;
    }
    // Emptying the handle makes a second close of it fail with ERROR_INVALID_HANDLE.
    Handle.reset();
    return true;
}

bool tKrWindowsFolderTraverse::CanResume() {
    return true;
}

bool tKrWindowsFolderTraverse::CanRename() {
    return true;
}

} // namespace KrFolderTraverse
