/*
 * Works on two kinds of folder through a held handle, so that files are reached by name inside
 * that folder and not by a fresh walk along their full path. Temporary files live in the private
 * temporary folder: TempFolder holds it on first use, claim makes a new file there, and the path
 * it hands out can later be given to at, openTempFile or deleteTempFile. Packages lie at the top
 * of the right base or in its hand-over folder, which holdPackageFolder may create but
 * keepWaitingPackages only looks for. Failures are reported through the platform's last error.
 */
#include "profile/PackageFiles.h"

#include "base/KrutilsPaths.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/Locations.h"

namespace PackageFiles {

namespace {

constexpr QChar Sep = QLatin1Char('/');

bool fail(std::uint32_t Code) {
    platform::setLastError(Code);
    return false;
}

// The right base as a local folder (empty for a server's URL or no base).
QString localBase(const QString& RightBase) {
    if (RightBase.isEmpty() || Krutils::IsRemoteURL(RightBase)) return QString();
    return Krutils::StripTrailingSlashW(Krutils::NormalizePath(RightBase));
}

// Holds the package folder below Base without making it.
bool holdExisting(platform::PinnedPath& Folder, const QString& Base, const QString& Path, bool FollowLinks) {
    Folder.close();
    // A profile that follows links on purpose reaches its folders through
    // them, as its other steps do.
    if (!(FollowLinks ? Folder.openTarget(Path) : Folder.openFolderBelow(Base, Path))) return false;
    // The open alone does not settle that a folder was found, so anything else is let go and the
    // caller never holds it.
    if (Folder.isDirectory()) return true;
    Folder.close();
    return fail(platform::ERROR_DIRECTORY);
}

} // namespace

// ---- The private temporary folder ----

bool TempFolder::hold() {
    if (folder_.isOpen()) return true;
    const QString dir = platform::privateTempDir();
    // The last error names the folder and the fault.
    if (dir.isEmpty()) return false;
    // Checked as ours and private just now; held without following a link
    // put at its name since.
    if (!folder_.open(dir)) return false;
    if (!folder_.isDirectory()) {
        folder_.close();
        return fail(platform::ERROR_DIRECTORY);
    }
    // Set only once the folder is held, so the text and the handle belong together.
    path_ = dir;
    return true;
}

// Returns an open descriptor that the caller has to close, or -1 with Path left empty. If "a.zip"
// is taken, "1-a.zip" is tried next, then "2-a.zip", up to the prefix 9999.
int TempFolder::claim(const QString& Name, QString& Path) {
    Path.clear();
    if (!hold()) return -1;
    platform::OpenOptions claim;
    claim.access = platform::Access::ReadWrite;
    // Testing for the name and taking it are one step, so two runs cannot claim the same file.
    claim.disposition = platform::Disposition::CreateNew;
    claim.noFollow = true;
    claim.createMode = 0600;
    for (int n = 0; n < 10000; ++n) {
        const QString name = (n == 0 ? QString() : QString::number(n) + QLatin1Char('-')) + Name;
        const QString path = Krutils::JoinChildName(path_, name);
        if (path.isEmpty()) {
            fail(platform::ERROR_INVALID_NAME);
            return -1;
        }
        const int fd = platform::openFileAt(platform::heldChild(folder_, name), claim);
        if (fd >= 0) {
            Path = path;
            return fd;
        }
        const std::uint32_t error = platform::lastError();
        // Only a taken name is worth another number; other errors end the search and stay as the
        // last error.
        if (error != platform::ERROR_FILE_EXISTS && error != platform::ERROR_ALREADY_EXISTS) return -1;
    }
    return -1;
}

platform::HeldName TempFolder::at(const QString& Path) {
    if (!hold()) return platform::HeldName();
    const qsizetype cut = Path.lastIndexOf(Sep);
    // Accepts direct children only: the text before the last slash must equal the folder exactly,
    // so a file in a subfolder is refused.
    if (cut <= 0 || QStringView(Path).left(cut) != path_ || cut + 1 >= Path.size()) {
        fail(platform::ERROR_INVALID_PARAMETER);
        return platform::HeldName();
    }
    return platform::heldChild(folder_, Path.mid(cut + 1));
}

// Judges by the text of the path alone; the file need not exist.
bool isTempFile(const QString& Path) {
    const qsizetype cut = Path.lastIndexOf(Sep);
    if (cut <= 0 || cut + 1 >= Path.size()) return false;
    const QString folder = Krutils::StripTrailingSlashW(platform::privateTempDir());
    return !folder.isEmpty() && QStringView(Path).left(cut) == folder;
}

int openTempFile(const QString& Path, const platform::OpenOptions& Options, platform::FileInfo* Status) {
    TempFolder folder;
    const platform::HeldName at = folder.at(Path);
    return at.isValid() ? platform::openFileAt(at, Options, Status) : -1;
}

bool deleteTempFile(const QString& Path) {
    TempFolder folder;
    const platform::HeldName at = folder.at(Path);
    return at.isValid() && platform::deleteFileAt(at);
}

// ---- Packages at the top of the right base ----

QString packageFolder(const QString& RightBase, bool HandOver) {
    QString folder = Krutils::StripTrailingSlashW(RightBase);
    if (HandOver) folder += Sep + QLatin1String(HandOverFolderName);
    // A server's URL is no local path to normalise.
    return Krutils::IsRemoteURL(folder) ? folder : Krutils::NormalizePath(folder);
}

bool holdPackageFolder(platform::PinnedPath& Folder, const QString& RightBase, bool HandOver, bool FollowLinks) {
    Folder.close();
    const QString base = localBase(RightBase);
    if (base.isEmpty()) return fail(platform::ERROR_INVALID_PARAMETER);
    const QString folder = packageFolder(RightBase, HandOver);
    int created = 0;
    if (FollowLinks) {
        // When links are not followed and the folder is the base itself, nothing is created and
        // only the holding below is tried.
        if (!platform::forceDirectories(folder)) return false;
    } else if (folder != base && !platform::forceFoldersBelow(base, folder, created)) {
        return false;
    }
    return holdExisting(Folder, base, folder, FollowLinks);
}

void keepWaitingPackages(QStringList& Names, const QString& RightBase, bool HandOver, bool FollowLinks) {
    if (Names.isEmpty()) return;
    const QString base = localBase(RightBase);
    platform::PinnedPath folder;
    if (base.isEmpty() || !holdExisting(folder, base, packageFolder(RightBase, HandOver), FollowLinks)) {
        // If the folder cannot be held, no package counts as waiting.
        Names.clear();
        return;
    }
    // Runs backwards because a removal shifts the later names: dropping index 1 of three moves
    // only index 2, which was already checked.
    for (qsizetype i = Names.size() - 1; i >= 0; --i) {
        platform::FileInfo info;
        if (!platform::statAt(platform::heldChild(folder, Names.at(i)), info)) Names.removeAt(i);
    }
}

} // namespace PackageFiles
