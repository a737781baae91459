// Sources are read through folders held from their base: a folder that its
// owner swaps for a link after the scan never lends the run a file of
// elsewhere, and what is read (data, size, times, owner, mode) all comes
// from the one descriptor that was opened.
#include "base/KrutilsPaths.h"
#include "engine/run/RunTexts.h"
#include "engine/run/SyncProfileRun.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "profile/LoggablePath.h"
#include "profile/PackageFiles.h"

QString tSyncProfileRun::HeldSourcePathOf(const QString& Base, const QString& Path) {
    if (FollowJunctionPoints) return Path;
    const qsizetype cut = Path.lastIndexOf(QChar(PathDelim));
    if (cut <= 0) return Path;
    const QString base = Krutils::StripTrailingSlashW(Base);
    const QString folder = Path.left(cut);
    if (base.isEmpty() || Krutils::IsRemoteURL(Path) || Krutils::IsRemoteURL(base)) return Path;
    if (!heldSourceFolder_.isOpen() || heldSourceFolderPath_ != folder || heldSourceFolderBase_ != base) {
        if (folder != base && !Krutils::IsPathWithin(folder, base)) return Path;
        ReleaseHeldSourceFolder();
        if (!heldSourceFolder_.openFolderBelow(base, folder)) return QString();
        heldSourceFolderPath_ = folder;
        heldSourceFolderBase_ = base;
        heldSourceFolderName_ = heldSourceFolder_.name();
    }
    QString held;
    held.reserve(heldSourceFolderName_.size() + Path.size() - cut);
    held.append(heldSourceFolderName_).append(QStringView(Path).mid(cut));
    return held;
}

void tSyncProfileRun::ReleaseHeldSourceFolder() {
    heldSourceFolder_.close();
    heldSourceFolderPath_.clear();
    heldSourceFolderBase_.clear();
    heldSourceFolderName_.clear();
}

int tSyncProfileRun::OpenHeldSource(const QString& Base, const QString& Path, platform::OpenOptions Options,
                                    platform::FileInfo& Status, std::int64_t ListedSize, FileTime64 ListedTime) {
    const platform::HeldName held = HeldSourceNameOf(Base, Path);
    // A source the run made itself (a packed or encrypted stand-in, a
    // companion) lies in its private temporary folder, below no base.
    const bool own = !held.isValid() && platform::lastError() == platform::ERROR_INVALID_PARAMETER &&
                     PackageFiles::isTempFile(Path);
    if (!held.isValid() && !own) return -1;
    // A source is only read, never made; a profile that follows links on
    // purpose reads a listed link's file.
    Options.access = platform::Access::Read;
    Options.disposition = platform::Disposition::OpenExisting;
    Options.noFollow = !FollowJunctionPoints;
    Options.allowDirectory = false;
    if (own) Options.noFollow = true;
    const int fd = own ? PackageFiles::openTempFile(Path, Options, &Status) : platform::openFileAt(held, Options, &Status);
    if (fd < 0) return -1;
    if (ListedSize >= 0 && (Status.size != ListedSize || (ListedTime != 0 && Status.lastWriteTime != ListedTime))) {
        platform::closeFile(fd);
        platform::setLastError(std::uint32_t(CopyResult::ChangedMeanwhile));
        return -1;
    }
    return fd;
}

bool tSyncProfileRun::SourceLeftError(std::uint32_t Error) {
    return Error == platform::ERROR_CANT_RESOLVE_FILENAME || Error == platform::ERROR_DIRECTORY ||
           Error == std::uint32_t(CopyResult::ChangedMeanwhile);
}

void tSyncProfileRun::LogSourceLeft(const QString& Path, std::uint32_t Error) {
    if (!RunLogOn) return;
    if (Error == std::uint32_t(CopyResult::ChangedMeanwhile))
        WriteLog("Nicht kopiert, die Datei wurde seit dem Erstellen der Dateiliste geändert: " +
                 Loggable::PathA(Path));
    else
        WriteLog("Nicht kopiert, ein Ordner auf dem Pfad ist kein Ordner mehr (symbolischer Link?): " +
                 Loggable::PathA(Path) +
                 (Error == 0 ? QByteArray() : "\r\n  -  Letzte Meldung: " + RunTexts::errorText(Error)));
}

// ---- Names in held folders ----

namespace {

// The name of Path directly in Folder, or empty when Path is not of that form.
QString childName(const QString& Folder, const QString& Path) {
    if (Path.size() <= Folder.size() + 1 || !Path.startsWith(Folder) || Path.at(Folder.size()) != QChar(PathDelim))
        return QString();
    const QString name = Path.mid(Folder.size() + 1);
    return name.contains(QChar(PathDelim)) ? QString() : name;
}

platform::HeldName notHeld() {
    platform::setLastError(platform::ERROR_INVALID_PARAMETER);
    return platform::HeldName();
}

} // namespace

bool tSyncProfileRun::HoldFolderAt(platform::PinnedPath& Holder, const QString& Base, const QString& Folder) const {
    const QString base = Krutils::StripTrailingSlashW(Krutils::NormalizePath(Base));
    const QString folder = Krutils::StripTrailingSlashW(Folder);
    if (base.isEmpty() || folder.isEmpty() || Krutils::IsRemoteURL(base) || Krutils::IsRemoteURL(folder) ||
        (folder != base && !Krutils::IsPathWithin(folder, base))) {
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        return false;
    }
    // A profile that follows links on purpose reaches its folders through them.
    return FollowJunctionPoints ? Holder.openTarget(folder) : Holder.openFolderBelow(base, folder);
}

platform::HeldName tSyncProfileRun::HeldNameOf(const QString& Base, const QString& Folder, const QString& Path) {
    const QString base = Krutils::StripTrailingSlashW(Base);
    const QString folder = Krutils::StripTrailingSlashW(Folder);
    const QString name = childName(folder, Path);
    if (base.isEmpty() || name.isEmpty() || Krutils::IsRemoteURL(Path)) return notHeld();
    // The folder held now passed the checks of its base when it was opened.
    if (!heldFolder_.isOpen() || heldFolderPath_ != folder || heldFolderBase_ != base) {
        ReleaseHeldFolder();
        if (!HoldFolderAt(heldFolder_, base, folder)) return platform::HeldName();
        heldFolderPath_ = folder;
        heldFolderBase_ = base;
        heldFolderName_ = heldFolder_.name();
    }
    return platform::heldChild(heldFolder_, name);
}

platform::HeldName tSyncProfileRun::HeldSourceNameOf(const QString& Base, const QString& Path) {
    const qsizetype cut = Path.lastIndexOf(QChar(PathDelim));
    const QString base = Krutils::StripTrailingSlashW(Base);
    if (cut <= 0 || base.isEmpty() || Krutils::IsRemoteURL(Path)) return notHeld();
    const QString folder = Path.left(cut);
    if (!heldSourceFolder_.isOpen() || heldSourceFolderPath_ != folder || heldSourceFolderBase_ != base) {
        ReleaseHeldSourceFolder();
        if (!HoldFolderAt(heldSourceFolder_, base, folder)) return platform::HeldName();
        heldSourceFolderPath_ = folder;
        heldSourceFolderBase_ = base;
        heldSourceFolderName_ = heldSourceFolder_.name();
    }
    return platform::heldChild(heldSourceFolder_, Path.mid(cut + 1));
}
