#include "profile/StateFiles.h"

#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "platform/AppendFile.h"
#include "platform/DriveTypes.h"
#include "platform/ErrorCodes.h"
#include "platform/FileDevice.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/Locations.h"
#include "platform/PinnedPath.h"
#include "platform/Volumes.h"
#include "profile/SyncDatabase.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncSimpleMemDatabase.h"
#include "profile/SyncZIP.h"

#include <QRandomGenerator>

namespace StateFiles {

namespace {

const QString DatabaseExtension = QStringLiteral(".syncdb");
const QString RequestFileName = QStringLiteral("Tmx.checksumrequest.$$$");

QString folderOf(const QString& Path) {
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : Path.left(slash);
}

QString nameOf(const QString& Path) {
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool localBase(const QString& Base) {
    return !Base.isEmpty() && !Krutils::IsRemoteURL(Base);
}

// Folder lies strictly below one of Bases.
bool belowABase(const QString& Folder, const QStringList& Bases) {
    const QString folder = Krutils::StripTrailingSlashW(Krutils::NormalizePath(Folder));
    for (const QString& b : Bases) {
        if (!localBase(b)) continue;
        const QString base = Krutils::StripTrailingSlashW(Krutils::NormalizePath(b));
        if (folder != base && Krutils::IsPathWithin(folder, base)) return true;
    }
    return false;
}

// The modification time of a regular file; 0 when there is none.
platform::FileTime64 regularFileTime(const QString& Path) {
    platform::FileInfo info;
    if (!platform::statPath(Path, info) || info.isDirectory() || info.isSymlink() || info.isSpecial())
        return 0;
    return info.lastWriteTime;
}

// A name beside the home copy that no other run uses.
QString privateName(const QString& Folder, const QString& Suffix) {
    return Folder + QStringLiteral("/.restore-") +
           QString::number(QRandomGenerator::global()->generate64(), 16) + Suffix;
}

// The copy is whole and loads as a reference database.
bool usableCopy(const QString& Path) {
    platform::FileInfo info;
    if (!platform::statPath(Path, info) || info.isDirectory() || info.size < SyncDatabase::RecordSize ||
        info.size % SyncDatabase::RecordSize != 0 || info.size > SyncZIP::MaxMemberSize)
        return false;
    SyncSimpleMemDatabase::tSyncSimpleMemDatabase check;
    check.LockOnLoad = false;
    try {
        return check.LoadFromFile(Path, false) && check.RecordCount > 0;
    } catch (...) {
        return false;
    }
}

} // namespace

// ---- The run log ----

int openRunLog(const QString& Folder, const QString& Name) {
    return platform::openForAppend(Folder, Name);
}

bool runLogPresent(const QString& Folder, const QString& Name) {
    platform::PinnedPath folder;
    if (Folder.isEmpty() || !folder.open(Folder)) return false;
    const platform::HeldName at = platform::heldChild(folder, Name);
    platform::FileInfo info;
    return at.isValid() && platform::statAt(at, info) && !info.isDirectory();
}

// ---- Folders named by their path ----

bool makeBase(const QString& Base, int& Count, QStringList* Created) {
    return SyncFileStuff::ForceFolders(Base, Count, Created);
}

bool makeOutsideBases(const QString& Folder, const QStringList& Bases, int& Count, QStringList* Created) {
    if (belowABase(Folder, Bases)) {
        SyncFileStuff::SetLastFolderError(platform::ERROR_INVALID_PARAMETER);
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        return false;
    }
    return SyncFileStuff::ForceFolders(Folder, Count, Created);
}

bool isFolderOutsideBases(const QString& Folder, const QStringList& Bases) {
    if (belowABase(Folder, Bases)) {
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        return false;
    }
    return SysUtilsW::DirectoryExistsW(Folder);
}

QString deepestPresentLevel(const QString& Base) {
    QString p = platform::cleanPath(Base);
    while (!p.isEmpty() && p != QLatin1String("/") && !SysUtilsW::DirectoryExistsW(p))
        p = platform::cleanPath(p + QStringLiteral("/.."));
    return p;
}

bool makeDeletedFilesFolder(const QString& Folder, const QStringList& Bases) {
    if (belowABase(Folder, Bases)) {
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        return false;
    }
    if (SysUtilsW::DirectoryExistsW(Folder)) return true;
    // Something that is no folder.
    if (platform::getAttributes(Folder) != platform::INVALID_FILE_ATTRIBUTES) return false;
    int created = 0;
    return SyncFileStuff::ForceFolders(Folder, created);
}

QString resolvedBase(const QString& Base) {
    return platform::resolvedPath(Base);
}

// ---- The reference database ----

QString homeDatabase(const QString& ProfileName) {
    return Krutils::NormalizePath(platform::dataDir() + QStringLiteral("/Database/") +
                                  Krutils::MakeValidFileName(ProfileName) + DatabaseExtension);
}

void makeHomeFolder(const QString& Home) {
    platform::ensureDir(folderOf(Home), 0700);
}

platform::FileTime64 homeCopyTime(const QString& Home, bool Zipped) {
    return regularFileTime(Zipped ? Home + QStringLiteral(".zip") : Home);
}

QString volumeCopy(const QString& Base, const QString& Home) {
    if (!localBase(Base)) return QString();
    platform::MountEntry m;
    if (!platform::mountOf(Base, m)) return QString();
    return Krutils::NormalizePath(m.mountPoint + QLatin1Char('/') + nameOf(Home));
}

int openVolumeCopy(const QString& Base, const QString& Home, bool Zipped, platform::PrivateCopy& Verdict,
                   platform::FileInfo* Status) {
    Verdict = platform::PrivateCopy::Missing;
    const QString plain = volumeCopy(Base, Home);
    if (plain.isEmpty()) {
        platform::setLastError(platform::ERROR_PATH_NOT_FOUND);
        return -1;
    }
    return platform::openPrivateCopy(Zipped ? plain + QStringLiteral(".zip") : plain, Verdict, Status);
}

bool restoreHome(const QString& Home, bool Zipped, int Fd) {
    const QString folder = folderOf(Home);
    struct Cleanup {
        QString file, folder;
        int fd = -1;
        ~Cleanup() {
            if (fd >= 0) platform::closeFile(fd);
            if (!file.isEmpty()) platform::deleteFile(file);
            if (!folder.isEmpty()) platform::removeDirectory(folder);
        }
    } cleanup;
    cleanup.fd = Fd;
    QString candidate;
    if (Zipped) {
        // The archive comes from a medium or share others may write to: only
        // its one expected member is taken, into a folder of our own.
        const QString scratchFolder = privateName(folder, QString());
        if (!platform::createDirectory(scratchFolder, 0700)) return false;
        cleanup.folder = scratchFolder;
        SyncZIP::TdmZIP& zip = SyncZIP::dmZIP();
        cleanup.fd = -1; // the archive takes it
        if (!(Fd >= 0 ? zip.OpenArchiveFd(Fd)
                      : zip.OpenArchive(platform::encodeFileName(Home + QStringLiteral(".zip")))))
            return false;
        const bool extracted = zip.ExtractAll(platform::encodeFileName(scratchFolder), nameOf(Home));
        zip.CloseArchive();
        candidate = scratchFolder + QLatin1Char('/') + nameOf(Home);
        cleanup.file = candidate;
        if (!extracted) return false;
    } else {
        // The plain home copy is home already: only a copy read from
        // elsewhere comes here.
        if (Fd < 0) {
            platform::setLastError(platform::ERROR_INVALID_PARAMETER);
            return false;
        }
        candidate = privateName(folder, DatabaseExtension);
        cleanup.file = candidate;
        if (!platform::copyAsFreshPrivateFile(Fd, candidate)) return false;
    }
    if (!usableCopy(candidate)) return false;
    if (!platform::moveFile(candidate, Home, platform::MOVEFILE_REPLACE_EXISTING)) return false;
    cleanup.file.clear();
    return true;
}

bool setAsideDamaged(const QString& Home, QString& Aside) {
    Aside = Home + QStringLiteral(".damaged");
    return platform::moveFile(Home, Aside, platform::MOVEFILE_REPLACE_EXISTING);
}

SavedCopy saveVolumeCopy(const QString& Base, const QString& Home, std::int64_t DataSize) {
    SavedCopy result;
    // A server side has no volume to hold a copy.
    if (!localBase(Base)) return result;
    if (platform::driveType(Home) == platform::DRIVE_FIXED &&
        platform::driveType(Base) == platform::DRIVE_FIXED)
        return result;
    platform::MountEntry m;
    if (!platform::mountOf(Base, m)) return result;
    std::uint64_t total = 0, free = 0;
    const bool spaceKnown = platform::volumeSize(m.mountPoint, total, free);
    QString target = Krutils::NormalizePath(m.mountPoint + QLatin1Char('/') + nameOf(Home));
    if (target.endsWith(QLatin1String(".ZIP"), Qt::CaseInsensitive)) target.chop(4);
    const QString zipped = target + QStringLiteral(".zip");
    if (target == Home || zipped == Home) return result;
    result.attempted = true;
    // The top of a volume is often open to others (a medium or share they
    // own, a tmpfs of mode 1777): both copies are new private files of ours
    // under a name of their own, renamed into place. The file that stood at
    // the name is not touched either; the rename replaces it as it stands,
    // and a link there goes itself.
    const auto removeOld = [](const QString& Path) {
        if (platform::getAttributes(Path) != platform::INVALID_FILE_ATTRIBUTES) platform::deleteFile(Path);
    };
    if (!spaceKnown || std::int64_t(free / 10) < DataSize) {
        removeOld(target);
        removeOld(zipped);
        result.zipped = true;
        result.path = zipped;
        result.ok = SyncZIP::dmZIP().AddFileToArchive(platform::encodeFileName(Home),
                                                      platform::encodeFileName(target), true, false, false);
        if (!result.ok) result.error = platform::lastError();
        return result;
    }
    removeOld(zipped);
    result.path = target;
    // The home copy was just saved: the copy takes its content and times.
    // A copy of ours that nobody else could have written and that still
    // has the home copy's size and time holds what it holds: a database
    // that did not change is not written again.
    platform::FileInfo now, there;
    platform::PrivateCopy verdict = platform::PrivateCopy::Missing;
    const int fd = platform::openPrivateCopy(target, verdict, &there);
    if (fd >= 0) platform::closeFile(fd);
    const bool current = fd >= 0 && platform::statPath(Home, now) && now.size == there.size &&
                         now.lastWriteTime == there.lastWriteTime;
    result.ok = current || platform::copyAsFreshPrivateFile(Home, target);
    if (!result.ok) result.error = platform::lastError();
    return result;
}

// ---- The checksum request ----

namespace {

QString requestPath(const QString& RightBase) {
    return Krutils::NormalizePath(Krutils::StripTrailingSlashW(RightBase) + QLatin1Char('/') +
                                  RequestFileName);
}

} // namespace

bool writeChecksumRequest(const QString& RightBase, const QByteArray& Content, QString& Path) {
    Path.clear();
    if (!localBase(RightBase)) {
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        return false;
    }
    Path = requestPath(RightBase);
    platform::ReplacementFile f;
    if (!(f.create(Path) && f.write(Content) == Content.size() && f.commit())) return false;
    platform::setAttributes(Path, platform::FILE_ATTRIBUTE_HIDDEN);
    return true;
}

bool checksumRequestPresent(const QString& RightBase) {
    return localBase(RightBase) &&
           platform::getAttributes(requestPath(RightBase)) != platform::INVALID_FILE_ATTRIBUTES;
}

} // namespace StateFiles
