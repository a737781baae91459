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

// Removes the name At when it is a leftover: a plain file that nobody
// holds. True when the name is free afterwards.
bool clearLeftover(const platform::HeldName& At) {
    platform::FileInfo info;
    if (!platform::statAt(At, info)) return platform::lastError() == platform::ERROR_FILE_NOT_FOUND;
    if (info.isSymlink()) return platform::deleteFileAt(At);
    const int fd = platform::openFileAt(At, exclusive(platform::Disposition::OpenExisting));
    if (fd < 0) return false;
    // Held while it goes, so that no other run takes it for its own meanwhile.
    const bool gone = platform::deleteFileAt(At);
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

QString NameFor(const QString& Name) {
    return TemporaryNames::NameFor(Name);
}

bool IsTemporaryName(const QString& Name) {
    return TemporaryNames::IsTemporaryName(Name);
}

int CreateAt(const platform::HeldName& Dest, QString& TempName) {
    TempName = NameFor(Dest.name);
    const platform::HeldName temp(Dest.folder, TempName);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = platform::openFileAt(temp, exclusive(platform::Disposition::CreateNew));
        if (fd >= 0) return fd;
        if (platform::lastError() != platform::ERROR_ALREADY_EXISTS &&
            platform::lastError() != platform::ERROR_FILE_EXISTS)
            return -1;
        if (!clearLeftover(temp)) return -1;
    }
    platform::setLastError(platform::ERROR_SHARING_VIOLATION);
    return -1;
}

bool ReserveAt(const platform::HeldName& Dest, QString& TempName) {
    TempName = NameFor(Dest.name);
    return clearLeftover(platform::HeldName(Dest.folder, TempName));
}

std::atomic<bool> UseUnnamedFiles{true};

int CreateUnnamedAt(int Folder, unsigned Mode) {
    if (!UseUnnamedFiles) {
        platform::setLastError(platform::ERROR_NOT_SUPPORTED);
        return -1;
    }
    return platform::createUnnamedFileAt(Folder, Mode & 0777);
}

bool CommitAt(int Fd, const QString& TempName, const platform::HeldName& Dest, bool Replace) {
    QString name = TempName;
    if (name.isEmpty()) {
        if (platform::linkUnnamedFileAt(Fd, Dest)) return true;
        if (platform::lastError() != platform::ERROR_ALREADY_EXISTS || !Replace) return false;
        // A file stands there: the new one gets the temporary name first, so
        // that one rename replaces the old one.
        if (!ReserveAt(Dest, name) || !platform::linkUnnamedFileAt(Fd, platform::HeldName(Dest.folder, name)))
            return false;
    }
    const platform::HeldName temp(Dest.folder, name);
    if (Replace ? platform::moveFileAt(temp, Dest, platform::MOVEFILE_REPLACE_EXISTING)
                : platform::renameNoReplaceAt(temp, Dest))
        return true;
    const std::uint32_t code = platform::lastError();
    if (TempName.isEmpty()) platform::deleteFileAt(temp);
    platform::setLastError(code);
    return false;
}

int SweepFolderAt(int Folder) {
    // Names only: a folder of many files is read without the status of each
    // (only a leftover's own is read, by clearLeftover).
    QStringList names;
    if (!platform::folderEntryNamesFd(Folder, names)) return 0;
    int removed = 0;
    for (const QString& name : names)
        if (IsTemporaryName(name) && clearLeftover(platform::HeldName(Folder, name))) ++removed;
    return removed;
}

} // namespace CopyTemporary
