// Sources are read through folders held from their base: a folder that its
// owner swaps for a link after the scan never lends the run a file of
// elsewhere, and what is read (data, size, times, owner, mode) all comes
// from the one descriptor that was opened.
#include "base/KrutilsPaths.h"
#include "engine/run/RunTexts.h"
#include "engine/run/SyncProfileRun.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "profile/LoggablePath.h"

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
    const QString held = HeldSourcePathOf(Base, Path);
    if (held.isEmpty()) return -1;
    // A source is only ever read. A profile that follows links on purpose
    // reads a linked file too, as its scan listed it.
    Options.access = platform::Access::Read;
    Options.disposition = platform::Disposition::OpenExisting;
    Options.noFollow = !FollowJunctionPoints;
    Options.allowDirectory = false;
    const int fd = platform::openFile(held, Options, &Status);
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
