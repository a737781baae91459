// Small operations of the copy phase: moving a file to its new folder on
// the same side, the free-space check before a copy, and two helpers of the
// versions of replaced files (ordering names by the times they carry,
// moving a file into the versions folder).
#include "base/KrutilsFiles.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "engine/run/CopyPhase.h"
#include "engine/run/RunTexts.h"
#include "engine/run/SyncProfileRun.h"
#include "kit/Choice.h"
#include "platform/DriveTypes.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "platform/Volumes.h"
#include "profile/LoggablePath.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffNames.h"
#include "profile/SyncProfileBaseClass.h"

#include <algorithm>
#include <limits>

namespace {

QString folderOf(const QString& Path) {
    const qsizetype cut = Path.lastIndexOf(QChar(PathDelim));
    return cut <= 0 ? QString(QChar(PathDelim)) : Path.left(cut);
}

// The free bytes of the file system that holds Path (or, while Path does
// not exist yet, its nearest existing folder).
bool freeBytesOf(const QString& Path, std::int64_t& Free) {
    // The file itself is not there yet as a rule: its folder is asked first.
    QString p = folderOf(Path);
    for (int depth = 0; depth < 64 && !p.isEmpty(); ++depth) {
        std::uint64_t total = 0, free = 0;
        if (platform::volumeSize(p, total, free)) {
            Free = std::int64_t(
                std::min<std::uint64_t>(free, std::uint64_t(std::numeric_limits<std::int64_t>::max())));
            return true;
        }
        const std::uint32_t err = platform::lastError();
        if (err != platform::ERROR_FILE_NOT_FOUND && err != platform::ERROR_PATH_NOT_FOUND) return false;
        const QString up = folderOf(p);
        if (up == p) break;
        p = up;
    }
    return false;
}

} // namespace

// ---- Moving a file within a side ----

std::int32_t tSyncProfileRun::RenameWithinSide(bool Right, const QString& Name, const QString& OldPathIn,
                                               const QString& NewPathIn, bool Companion) {
    const TSide side = Right ? sdRight : sdLeft;
    const bool remote = Krutils::IsRemoteURL(OldPathIn) || Krutils::IsRemoteURL(NewPathIn);
    const QString oldPath = ApplyPathReplacement(OldPathIn, remote, side);
    const QString newPath = ApplyPathReplacement(NewPathIn, remote, side);
    ShowMoving(Name);
    ShowFolders(oldPath, newPath);
    if (remote) return renameWithinRemoteSide(Right, oldPath, newPath);

    std::int32_t& created = Right ? Results->FoldersCreatedRight : Results->FoldersCreatedLeft;
    std::int32_t result = 0;
    // Both places are reached from the base without following a link: a
    // file is never moved out of what a link points at, nor into it. The
    // old folder is held apart from the one HeldPathOf keeps for the new.
    const QString base =
        Krutils::StripTrailingSlashW(Krutils::NormalizePath(Right ? RightPathExpanded : LeftPathExpanded));
    platform::PinnedPath oldFolder;
    const bool oldHeld = HoldLocalFolderAt(oldFolder, base, folderOf(oldPath));
    const platform::HeldName source =
        oldHeld ? platform::heldChild(oldFolder, oldPath.mid(oldPath.lastIndexOf(QChar(PathDelim)) + 1))
                : platform::HeldName();
    platform::HeldName target =
        !source.isValid() ? platform::HeldName() : HeldLocalNameOf(base, folderOf(newPath), newPath);
    // A new folder that is missing is made from the base, then held; one
    // that cannot be made or reached fails with 3, a link on the way with
    // its own code.
    if (source.isValid() && !target.isValid() && platform::lastError() != platform::ERROR_CANT_RESOLVE_FILENAME &&
        SyncMakeSurePathExists(folderOf(newPath), created, base))
        target = HeldLocalNameOf(base, folderOf(newPath), newPath);
    if (!source.isValid()) {
        result = std::int32_t(platform::lastError() != 0 ? platform::lastError()
                                                         : std::uint32_t(platform::ERROR_PATH_NOT_FOUND));
    } else if (!target.isValid()) {
        result = platform::lastError() == platform::ERROR_CANT_RESOLVE_FILENAME
                     ? std::int32_t(platform::ERROR_CANT_RESOLVE_FILENAME)
                     : std::int32_t(platform::ERROR_PATH_NOT_FOUND);
    } else if (!platform::moveFileAt(source, target, platform::MOVEFILE_COPY_ALLOWED)) {
        if (platform::lastError() == platform::ERROR_ALREADY_EXISTS) {
            result = CopyResult::TargetExists;
        } else {
            result = std::int32_t(platform::lastError() != 0 ? platform::lastError()
                                                             : std::uint32_t(platform::ERROR_ACCESS_DENIED));
        }
    }
    if (RunLogOn && (result != 0 || !RunLogAbbreviated)) {
        WriteLogText("VERSCHIEBE " + Loggable::PathA(oldPath) + "\r\n      nach " +
                     Loggable::PathA(SyncFileStuff::NormalizeAnyPath(folderOf(newPath))));
        LogErrorCode(result);
    }
    if (result == 0 && !Companion && Right && SplitResourceForks) {
        const QString name = ResourceForkPrefix + Name;
        const QString from = Krutils::JoinChildName(folderOf(oldPath), name);
        const QString to = Krutils::JoinChildName(folderOf(newPath), name);
        if (!from.isEmpty() && !to.isEmpty() &&
            platform::getAttributesAt(platform::heldChild(oldFolder, name)) != platform::INVALID_FILE_ATTRIBUTES)
            RenameWithinSide(true, name, from, to, true);
    }
    return result;
}

// ---- Free space ----

bool tSyncProfileRun::EnsureDestinationSpace(const QString& Path, std::int64_t Reserve, std::int64_t Needed) {
    if (SyncProfilePrep::LogTiming) WriteLogText(TimeWithMs() + ": Checking Free Space\r\n");
    const auto query = FreeSpaceQuery ? FreeSpaceQuery : freeBytesOf;
    bool answer = true;
    for (;;) {
        std::int64_t free = 0;
        bool counts = query(Path, free);
        // A network file system that says 0 does not know.
        if (counts && free == 0 && platform::driveType(Path) == platform::DRIVE_REMOTE) counts = false;
        LastFreeReading = counts ? free : -1;
        if (!counts || free >= Reserve + std::max<std::int64_t>(Needed, 0)) {
            answer = true;
            break;
        }
        if (IsUnattendedRun() || DatabasePlacement == 2) {
            answer = false;
            break;
        }
        TFChoice* choice = Choice::ChoiceForm();
        const std::int32_t c =
            choice->Choose(Path + QStringLiteral("\r\nNicht genügend freier Speicherplatz"),
                           {QStringLiteral("Erneut überprüfen"),
                            QStringLiteral("Erneut überprüfen nach Einlegen einer neuen Disk"),
                            QStringLiteral("Diese Datei nicht kopieren"),
                            QStringLiteral("Trotzdem versuchen, die Datei zu kopieren")},
                           1);
        if (c == 1) continue;
        if (c == 2) {
            Krutils::ShowWarning("Bitte legen Sie jetzt die neue Disk ein.");
            DiskExchanged = true;
            continue;
        }
        if (c == 4) {
            answer = true;
            break;
        }
        if (c == 0) {
            RequestAbort();
            AbortFlag = -1;
        }
        answer = false;
        break;
    }
    if (SyncProfilePrep::LogTiming) WriteLogText(TimeWithMs() + ": Free Space Checked\r\n");
    return answer;
}

bool tSyncProfileRun::ensureSideSpace(TFreeSpaceReading& Reading, const QString& Path, std::int64_t Reserve,
                                      std::int64_t Needed) {
    // One reading serves the files that follow it for a moment, while what
    // they take leaves a wide margin: a query per small file would cost more
    // than copying it. A disk that fills meanwhile ends the copy with its
    // own error.
    constexpr std::int64_t Margin = 64 * 1048576;
    const double now = Now();
    const std::int64_t needed = std::max<std::int64_t>(Needed, 0);
    if (Reading.Valid && now >= Reading.Time && now - Reading.Time < 1.0 &&
        Reading.Free - needed >= Reserve + Margin) {
        Reading.Free -= needed;
        return true;
    }
    LastFreeReading = -1;
    const bool answer = EnsureDestinationSpace(Path, Reserve, Needed);
    Reading.Valid = LastFreeReading >= 0;
    Reading.Free = LastFreeReading - (answer ? needed : 0);
    Reading.Time = now;
    return answer;
}

bool tSyncProfileRun::EnsureRightSpace(const QString& Path, std::int64_t Needed) {
    return ensureSideSpace(RightFreeReading, Path, RightSpaceReserve, Needed);
}

bool tSyncProfileRun::EnsureLeftSpace(const QString& Path, std::int64_t Needed) {
    return ensureSideSpace(LeftFreeReading, Path, LeftSpaceReserve, Needed);
}

// ---- Helpers of the versions ----

void tSyncProfileRun::SortNamesByEncodedTime(QStringList& Names) {
    QStringList keyed;
    keyed.reserve(Names.size());
    for (const QString& name : Names) {
        FileTime64 time = 0;
        SyncFileStuff::DecodeDestinationFileNameAndTime(name, time, true, true);
        QString stamp;
        SyncFileStuff::AppendTimestampSuffix(stamp, time, QChar(PathDelim));
        keyed << stamp + QChar(1) + name;
    }
    std::sort(keyed.begin(), keyed.end());
    Names.clear();
    for (const QString& k : keyed)
        Names << k.mid(k.indexOf(QChar(1)) + 1);
}

void tSyncProfileRun::MoveIntoVersionsFolder(const QString& Folder, const QString& Name,
                                             const QString& RightBase, const QString& RelativeFolder,
                                             QString& VersionsFolderOut, bool& Moved) {
    QString versions, unused;
    if (VersionsOlderTree) {
        const QString top = Krutils::JoinChildName(Krutils::StripTrailingSlashW(RightBase), VersionsFolder);
        if (top.isEmpty() || !JoinEntryPath(top, RelativeFolder, QStringLiteral("x"), unused, versions))
            return;
    } else {
        versions = Krutils::JoinChildName(Folder, VersionsFolder);
    }
    if (versions.isEmpty()) return;
    versions = Krutils::NormalizePath(versions);
    // Both folders are held from the base, the versions folder made level
    // by level without following a link: a folder on either way that became
    // a link never moves a file out of the side or into it.
    const QString base = Krutils::StripTrailingSlashW(Krutils::NormalizePath(RightBase));
    int created = 0;
    if (!base.isEmpty() && !platform::forceFoldersBelow(base, versions, created)) {
        if (RunLogOn)
            WriteLog("Fehler beim Erstellen des Ordners: " + Loggable::PathA(versions) +
                     "\r\n  -  Letzte Meldung: " + RunTexts::errorText(platform::lastError()));
        return;
    }
    platform::PinnedPath from, to;
    const bool fromHeld = HoldLocalFolderAt(from, base, Folder);
    if (!fromHeld || !HoldLocalFolderAt(to, base, versions)) {
        if (RunLogOn)
            WriteLog("Nicht verschoben, ein Ordner auf dem Pfad ist kein Ordner mehr (symbolischer Link?): " +
                     Loggable::PathA(!fromHeld ? Folder : versions) +
                     "\r\n  -  Letzte Meldung: " + RunTexts::errorText(platform::lastError()));
        return;
    }
    VersionsFolderOut = versions;
    const auto move = [&](const QString& N) {
        return platform::moveFileAt(platform::heldChild(from, N), platform::heldChild(to, N),
                                    platform::MOVEFILE_REPLACE_EXISTING | platform::MOVEFILE_COPY_ALLOWED);
    };
    // A failed move leaves the old copy beside the new one.
    if (move(Name) && SplitResourceForks) move(ResourceForkPrefix + Name);
    Moved = true;
}
