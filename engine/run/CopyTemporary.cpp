#include "engine/run/CopyTemporary.h"

#include "engine/prepare/TemporaryNames.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FolderNames.h"
#include "platform/Fs.h"

#include <QStringList>

namespace CopyTemporary {

namespace {

platform::OpenOptions exclusive(platform::Disposition Disposition) {
    platform::OpenOptions o;
    o.access = platform::Access::ReadWrite;
    o.share = platform::Share::None;
    o.disposition = Disposition;
    o.noFollow = true;
    o.createMode = 0600;
    return o;
}

// Removes Path when it is a leftover: a plain file that nobody holds.
// True when the name is free afterwards.
bool clearLeftover(const QString& Path) {
    platform::FileInfo info;
    if (!platform::statPath(Path, info)) return platform::lastError() == platform::ERROR_FILE_NOT_FOUND;
    if (info.isSymlink()) return platform::deleteFile(Path);
    const int fd = platform::openFile(Path, exclusive(platform::Disposition::OpenExisting));
    if (fd < 0) return false;
    // Held while it goes, so that no other run takes it for its own meanwhile.
    const bool gone = platform::deleteFile(Path);
    const std::uint32_t code = platform::lastError();
    platform::closeFile(fd);
    platform::setLastError(gone ? 0 : code);
    return gone;
}

} // namespace

QString PathFor(const QString& Dest) {
    const qsizetype cut = Dest.lastIndexOf(QLatin1Char('/'));
    return Dest.left(cut + 1) + TemporaryNames::NameFor(Dest.mid(cut + 1));
}

bool IsTemporaryName(const QString& Name) {
    return TemporaryNames::IsTemporaryName(Name);
}

int Create(const QString& Dest, QString& TempPath) {
    TempPath = PathFor(Dest);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = platform::openFile(TempPath, exclusive(platform::Disposition::CreateNew));
        if (fd >= 0) return fd;
        if (platform::lastError() != platform::ERROR_ALREADY_EXISTS &&
            platform::lastError() != platform::ERROR_FILE_EXISTS)
            return -1;
        if (!clearLeftover(TempPath)) return -1;
    }
    platform::setLastError(platform::ERROR_SHARING_VIOLATION);
    return -1;
}

bool Reserve(const QString& Dest, QString& TempPath) {
    TempPath = PathFor(Dest);
    return clearLeftover(TempPath);
}

std::atomic<bool> UseUnnamedFiles{true};

int CreateUnnamed(const QString& Dest, unsigned Mode) {
    if (!UseUnnamedFiles) {
        platform::setLastError(platform::ERROR_NOT_SUPPORTED);
        return -1;
    }
    const qsizetype cut = Dest.lastIndexOf(QLatin1Char('/'));
    return platform::createUnnamedFile(cut > 0 ? Dest.left(cut) : QStringLiteral("/"), Mode & 0777);
}

bool Commit(int Fd, const QString& TempPath, const QString& Dest, bool Replace) {
    QString temp = TempPath;
    if (temp.isEmpty()) {
        if (platform::linkUnnamedFile(Fd, Dest)) return true;
        if (platform::lastError() != platform::ERROR_ALREADY_EXISTS || !Replace) return false;
        // A file stands there: the new one gets the temporary name first, so
        // that one rename replaces the old one.
        if (!Reserve(Dest, temp) || !platform::linkUnnamedFile(Fd, temp)) return false;
    }
    if (Replace ? platform::moveFile(temp, Dest, platform::MOVEFILE_REPLACE_EXISTING)
                : platform::renameNoReplace(temp, Dest))
        return true;
    const std::uint32_t code = platform::lastError();
    if (TempPath.isEmpty()) platform::deleteFile(temp);
    platform::setLastError(code);
    return false;
}

int SweepFolder(const QString& Folder) {
    // Names only: a folder of many files is read without the status of each
    // (only a leftover's own is read, by clearLeftover).
    QStringList names;
    if (!platform::folderEntryNames(Folder, names)) return 0;
    int removed = 0;
    for (const QString& name : names)
        if (IsTemporaryName(name) && clearLeftover(Folder + QLatin1Char('/') + name)) ++removed;
    return removed;
}

} // namespace CopyTemporary
