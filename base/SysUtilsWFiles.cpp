// The file half of SysUtilsW: wide file calls and the wide folder search.
#include "base/SysUtilsW.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"

namespace SysUtilsW {

// Written here by DirectoryExistsW and RenameFileW when they fail and left alone when they
// succeed, so its value means something only after a false result. There is one value for the
// whole process: a failure in another thread can replace it.
std::atomic<std::uint32_t> LastFileErrorW{0};

struct FindState {
    platform::DirReader reader;
    QString pattern;
    bool single = false; // an exact name: one entry, no folder to read
    bool dosTime = true; // fill the record's DOS time (a local-time conversion per entry)
    platform::DirEntry entry;
};

namespace {

constexpr std::int32_t kAttrMaskFolderKinds = 0x1E;
constexpr std::int32_t kSettableAttributes = 0x31A7;

// Stores the code and returns the same number, so a search function can set the last error and
// leave in one statement.
int fail(std::uint32_t code) {
    platform::setLastError(code);
    return int(code);
}

// The next entry of the folder whose name matches the pattern.
bool nextMatching(FindState& s) {
    // FindFirstW has already loaded the single entry, so any further request must end the search;
    // the reader was never opened in this case.
    if (s.single) {
        platform::setLastError(platform::ERROR_NO_MORE_FILES);
        return false;
    }
    // Callers fetch platform::lastError() right after a false result, so nothing may overwrite it
    // on the way out.
    while (s.reader.next(s.entry))
        if (platform::matchesWildcard(s.pattern, s.entry.name)) return true;
    return false;
}

void fillRecord(TSearchRecW& F, const platform::DirEntry& e, bool dosTime) {
    const platform::FileInfo& i = e.info;
    F.FindData.dwFileAttributes = i.attributes;
    F.FindData.ftCreationTime = i.creationTime;
    F.FindData.ftLastAccessTime = i.lastAccessTime;
    F.FindData.ftLastWriteTime = i.lastWriteTime;
    // A size of 0x100000005 is split into high 1 and low 5, and Size below joins the halves again
    // to 4294967301.
    F.FindData.nFileSizeHigh = std::uint32_t(std::uint64_t(i.size) >> 32);
    F.FindData.nFileSizeLow = std::uint32_t(std::uint64_t(i.size));
    F.FindData.cFileName = e.name;
    F.Time = dosTime ? platform::dosDateTimeFromFileTime(i.lastWriteTime) : 0;
    F.Size = std::int64_t((std::uint64_t(F.FindData.nFileSizeHigh) << 32) | F.FindData.nFileSizeLow);
    F.Attr = std::int32_t(i.attributes);
    F.Name = e.name;
}

} // namespace

QString AddLongPathPrefix(const QString& Name) {
    return Name;
}

// Judges the entry already held in the state before it reads another one. The caller must
// therefore have loaded an entry first, as FindFirstW and FindNextW do.
int FindMatchingFileW(TSearchRecW& F) {
    if (!F.FindHandle) return fail(platform::ERROR_INVALID_HANDLE);
    FindState& s = *F.FindHandle;
    while (std::int32_t(s.entry.info.attributes) & F.ExcludeAttr) {
        // An exact name whose attributes are excluded ends here with ERROR_NO_MORE_FILES, not
        // ERROR_FILE_NOT_FOUND, because nextMatching has no second entry to offer.
        if (!nextMatching(s)) return int(platform::lastError());
    }
    fillRecord(F, s.entry, s.dosTime);
    return 0;
}

int FindFirstW(const QString& Path, std::int32_t Attr, TSearchRecW& F, bool WithDosTime) {
    // Turns the wanted kinds into the unwanted ones. Attr 0x10 gives 0x0E, so an entry with bit
    // 0x02, 0x04 or 0x08 is skipped; bits outside the mask, such as 0x01, never exclude an entry.
    F.ExcludeAttr = ~Attr & kAttrMaskFolderKinds;
    // Dropped before the first early return, so that a failed start cannot leave F continuing an
    // earlier search.
    F.FindHandle.reset();
    if (Path.isEmpty()) return fail(platform::ERROR_PATH_NOT_FOUND);
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    // "/a/b*.txt" gives folder "/a" and pattern "b*.txt", "/x" gives "/" and "x", and a bare "x"
    // is looked up in ".".
    const QString folder = slash < 0    ? QStringLiteral(".")
                           : slash == 0 ? QStringLiteral("/")
                                        : Path.left(slash);
    const QString pattern = Path.mid(slash + 1);
    auto state = std::make_shared<FindState>();
    state->pattern = pattern;
    state->dosTime = WithDosTime;
    // A path ending in a slash names no entry. The status read only decides which error is
    // returned: the folder's own, or file not found if the folder is there.
    if (pattern.isEmpty()) {
        platform::FileInfo info;
        if (!platform::statPath(folder, info)) return int(platform::lastError());
        return fail(platform::ERROR_FILE_NOT_FOUND);
    }
    if (!platform::hasWildcards(pattern)) {
        state->single = true;
        if (!platform::statPath(Path, state->entry.info)) return int(platform::lastError());
        if (state->entry.info.isSpecial()) return fail(platform::ERROR_FILE_NOT_FOUND);
        state->entry.name = pattern;
    } else {
        if (!state->reader.open(folder)) return int(platform::lastError());
        if (!nextMatching(*state)) {
            const std::uint32_t err = platform::lastError();
            // Reaching the end on the very first read means that nothing matched, which is
            // reported as file not found; other errors pass unchanged.
            return fail(err == platform::ERROR_NO_MORE_FILES ? platform::ERROR_FILE_NOT_FOUND : err);
        }
    }
    // Must precede the call below, which finds the state through F.
    F.FindHandle = std::move(state);
    const int rc = FindMatchingFileW(F);
    if (rc != 0) FindCloseW(F);
    return rc;
}

int FindNextW(TSearchRecW& F) {
    if (!F.FindHandle) return fail(platform::ERROR_INVALID_HANDLE);
    // Moves on before filtering; without this step FindMatchingFileW would accept the same entry
    // again. On failure the record keeps its last entry and the handle stays until FindCloseW.
    if (!nextMatching(*F.FindHandle)) return int(platform::lastError());
    return FindMatchingFileW(F);
}

void FindCloseW(TSearchRecW& F) {
    F.Name.clear();
    F.FindHandle.reset();
}

std::int32_t FileAgeW(const QString& FileName) {
    platform::FileInfo info;
    if (!platform::statPath(FileName, info) || info.isDirectory()) return -1;
    return platform::dosDateTimeFromFileTime(info.lastWriteTime);
}

bool FileExistsW(const QString& FileName) {
    platform::FileInfo info;
    return platform::statPath(FileName, info) && !info.isDirectory();
}

std::int32_t FileGetAttrW(const QString& FileName) {
    return std::int32_t(platform::getAttributes(FileName));
}

int FileSetAttrW(const QString& FileName, std::int32_t Attr) {
    // Bits outside the mask are dropped silently: 0x30 is passed on as 0x20.
    return int(platform::setAttributes(FileName, std::uint32_t(Attr & kSettableAttributes)));
}

bool DirectoryExistsW(const QString& Directory) {
    const std::uint32_t a = platform::getAttributes(Directory);
    if (a != platform::INVALID_FILE_ATTRIBUTES && (a & platform::FILE_ATTRIBUTE_DIRECTORY)) return true;
    // The attribute read succeeded for something that is no directory, so an error has to be
    // supplied before it is copied to LastFileErrorW.
    if (a != platform::INVALID_FILE_ATTRIBUTES) platform::setLastError(platform::ERROR_DIRECTORY);
    LastFileErrorW = platform::lastError();
    return false;
}

bool DeleteFileW(const QString& FileName) {
    return platform::deleteFile(FileName);
}

bool RemoveDirW(const QString& Dir) {
    if (!platform::removeDirectory(Dir)) return false;
    platform::setLastError(0);
    return true;
}

bool RenameFileW(const QString& OldName, const QString& NewName) {
    if (platform::moveFile(OldName, NewName, platform::MOVEFILE_COPY_ALLOWED)) return true;
    LastFileErrorW = platform::lastError();
    return false;
}

bool SetCurrentDirW(const QString& Dir) {
    if (!DirectoryExistsW(Dir)) return false;
    return platform::mayEnterDirectory(Dir);
}

QString GetCurrentDirW() {
    return platform::currentDirectory();
}

std::int64_t FileSeek64(int Handle, std::int64_t Offset, int Origin) {
    return platform::seekFile(Handle, Offset, Origin);
}

} // namespace SysUtilsW
