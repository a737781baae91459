// The processing of one file entry of the copy phase: its paths, sizes and
// times; the copy in each direction with the overwrite rules for larger and
// newer destinations and the free-space check; and the other actions
// (moves within a side, deletions, case renames, security and attributes).
// The outcome goes into the phase's result code, which the main loop
// classifies.
#include "base/KrutilsFiles.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "engine/run/CopyPhase.h"
#include "engine/run/RunTexts.h"
#include "engine/run/SyncProfileRun.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "profile/EntryFlags.h"
#include "profile/LoggablePath.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffNames.h"
#include "remote/SyncFTPTraverser.h"

#include <algorithm>

// A file system that ignores case sees the new name as taken: the item goes
// by a free name of its own on the way.
bool RenameCaseOnly(const platform::HeldName& Old, const platform::HeldName& New) {
    if (Old.folder == New.folder && Old.name == New.name) return true;
    if (platform::moveFileAt(Old, New, 0)) return true;
    if (platform::lastError() != platform::ERROR_ALREADY_EXISTS &&
        platform::lastError() != platform::ERROR_FILE_EXISTS)
        return false;
    if (Old.name.compare(New.name, Qt::CaseInsensitive) != 0) return false;
    for (int n = 1; n < 1000; ++n) {
        const platform::HeldName step(Old.folder, Old.name + QStringLiteral(".tmxcase%1").arg(n));
        if (!platform::renameNoReplaceAt(Old, step)) {
            if (platform::lastError() == platform::ERROR_ALREADY_EXISTS) continue;
            return false;
        }
        if (platform::renameNoReplaceAt(step, New)) return true;
        const std::uint32_t err = platform::lastError();
        platform::renameNoReplaceAt(step, Old);
        platform::setLastError(err);
        return false;
    }
    return false;
}

std::int32_t tSyncProfileRun::RenameCaseHeld(const QString& Base, const QString& Old, const QString& New) {
    const qsizetype cut = New.lastIndexOf(QChar(PathDelim));
    const QString folder = New.left(cut);
    // Both spellings in the one folder held from the base.
    if (Old.lastIndexOf(QChar(PathDelim)) != cut || !Old.startsWith(folder)) return platform::ERROR_INVALID_NAME;
    const platform::HeldName heldNew = HeldLocalNameOf(Base, folder, New);
    if (!heldNew.isValid()) return std::int32_t(platform::lastError());
    const platform::HeldName heldOld(heldNew.folder, Old.mid(cut + 1));
    return RenameCaseOnly(heldOld, heldNew) ? 0 : std::int32_t(platform::lastError());
}

bool JoinCachedEntryPaths(const TFileListEntry& E, bool FlatRightSide, TEntryPathCache& C) {
    TEntryPaths& p = C.Paths;
    bool sameFolder = C.FoldersKnown;
    if (E.LeftBase != C.PackedLeftBase || p.LeftBase.isNull()) {
        C.PackedLeftBase = E.LeftBase;
        p.LeftBase = SyncFileStuff::GetEntryLeftBase(E);
        sameFolder = false;
    }
    if (E.RightBase != C.PackedRightBase || p.RightBase.isNull()) {
        C.PackedRightBase = E.RightBase;
        p.RightBase = SyncFileStuff::GetEntryRightBase(E);
        sameFolder = false;
    }
    if (!sameFolder || E.Folder != C.PackedFolder) {
        C.PackedFolder = E.Folder;
        p.Folder = SyncFileStuff::GetEntryFolderW(E);
        QString unused;
        C.FolderFit = JoinEntryPath(p.LeftBase, p.Folder, QStringLiteral("x"), unused, p.LeftFolder) &&
                      JoinEntryPath(p.RightBase, FlatRightSide ? QString() : p.Folder, QStringLiteral("x"),
                                    unused, p.RightFolder);
        C.FoldersKnown = true;
    }
    p.Name = SyncFileStuff::GetEntryNameW(E, false);
    if (!C.FolderFit || !FitEntryName(p.Name)) return false;
    // Sized once and filled: no growing appends for every file.
    const auto join = [&p](const QString& Folder) {
        const bool delim = Folder.isEmpty() || Folder.back() != QChar(PathDelim);
        QString path(Folder.size() + (delim ? 1 : 0) + p.Name.size(), Qt::Uninitialized);
        QChar* out = std::copy_n(Folder.constData(), Folder.size(), path.data());
        if (delim) *out++ = QChar(PathDelim);
        std::copy_n(p.Name.constData(), p.Name.size(), out);
        return path;
    };
    p.LeftPath = join(p.LeftFolder);
    p.RightPath = join(p.RightFolder);
    return true;
}

bool tSyncProfileRun::entryPaths(const TFileListEntry& E, QString& LeftPath, QString& RightPath) {
    TCopyPhase& ph = *Phase;
    if (!JoinCachedEntryPaths(E, FlatRightSide, ph.Current)) return false;
    LeftPath = ph.Current.Paths.LeftPath;
    RightPath = ph.Current.Paths.RightPath;
    ph.DestFolder = ph.Current.Paths.RightFolder;
    return true;
}

void tSyncProfileRun::centralProcessing(TFileListEntry& E) {
    TCopyPhase& ph = *Phase;
    if (SyncProfilePrep::LogTiming) WriteLogText(TimeWithMs() + ": Central Processing Start\r\n");
    ph.FailureSide = 0;
    ph.ProcessedAction = E.Action;
    ph.DeleteFailed = false;
    SetCheckpoint("Central1");
    if (!entryPaths(E, ph.LeftPath, ph.RightPath)) {
        // A listed or recorded name that would lead elsewhere: nothing is
        // touched for it.
        if (RunLogOn)
            WriteLog("Ungültiger Name, die Datei wird nicht bearbeitet: " +
                     Loggable::PathA(SyncFileStuff::GetEntryFolderW(E) + QChar(PathDelim) +
                                     SyncFileStuff::GetEntryNameW(E, false)));
        ph.ResultCode = platform::ERROR_INVALID_NAME;
        return;
    }
    // Looked at through the folders held from the side's base: a folder
    // swapped for a link since the scan shows no file of elsewhere.
    const auto heldSizeAndTime = [this](const QString& Base, const QString& Path, FileTime64& Time) {
        Time = 0;
        const platform::HeldName held = HeldSourceNameOf(Base, Path);
        platform::FileInfo info;
        if (!held.isValid() || !platform::statAt(held, info) || info.isDirectory() || info.isSpecial())
            return std::int64_t(-1);
        Time = info.lastWriteTime;
        return info.size;
    };
    if (MediumChanged || DiskExchanged ||
        (E.Flags2 & (EntryFlags::RereadSides | EntryFlags::ErrorOrMarkBit))) {
        ph.LeftSize = heldSizeAndTime(SyncFileStuff::GetEntryLeftBase(E), ph.LeftPath, ph.LeftTime);
        ph.RightSize = heldSizeAndTime(SyncFileStuff::GetEntryRightBase(E), ph.RightPath, ph.RightTime);
    } else {
        ph.LeftSize = E.SizeLeft;
        ph.RightSize = E.SizeRight;
        ph.LeftTime = E.TimeLeft;
        ph.RightTime = E.TimeRight;
    }

    if (ph.ProcessedAction == cmRenameRightCopyBoth) {
        processRightToLeft(E);
        processLeftToRight(E);
    } else {
        processLeftToRight(E);
        processRightToLeft(E);
    }

    SetCheckpoint("Central4");
    const int action = ph.ProcessedAction;
    ph.CacheUpdateNeeded = CacheDestination && (E.Flags & 0x798) == 0 &&
                           (CompressIndividually || EncryptionMethod > 0 || StoreTimestampsInNameRight) &&
                           (action == cmDelete || (action == cmMove && !E.Lexists));
    processOtherActions(E, false);
    if (ph.CacheUpdateNeeded && (ph.ResultCode != 0 || ph.DeleteFailed)) {
        // The right file may be known from an outdated cache under its plain
        // name: try it once more under its encoded name.
        ApplyDestinationNameFlags(E);
        processOtherActions(E, true);
    }
    ph.CacheUpdateNeeded = false;
    // No step had anything to do for the action: nothing failed either.
    if (ph.ResultCode == -1) ph.ResultCode = 0;
    SetCheckpoint("CentralE");
}

void tSyncProfileRun::processLeftToRight(TFileListEntry& E) {
    const int a = Phase->ProcessedAction;
    if (a == cmLeftToRight || a == cmLeftToRightAfterRename || a == cmRenameLeftCopyBoth ||
        a == cmRenameRightCopyBoth)
        processCopy(E, true);
}

void tSyncProfileRun::processRightToLeft(TFileListEntry& E) {
    const int a = Phase->ProcessedAction;
    if (a == cmRightToLeft || a == cmRightToLeftAfterRename || a == cmRenameLeftCopyBoth ||
        a == cmRenameRightCopyBoth) {
        SetCheckpoint("Central3");
        processCopy(E, false);
    }
}

void tSyncProfileRun::processCopy(TFileListEntry& E, bool L2R) {
    TCopyPhase& ph = *Phase;
    ph.ResultCode = 0;
    const int action = ph.ProcessedAction;
    const QString& sourcePath = L2R ? ph.LeftPath : ph.RightPath;
    const QString& destPath = L2R ? ph.RightPath : ph.LeftPath;
    const QString& leftFolderPath = ph.Current.Paths.LeftFolder;
    if (L2R)
        ShowFolders(leftFolderPath, ph.DestFolder);
    else
        ShowFolders(ph.DestFolder, leftFolderPath);

    // A file that takes the place of a folder: the folder's contents went
    // by the entries before it; the emptied folder goes now.
    if (E.TypeChange == TTypeChange::Replaces) {
        ph.ResultCode = removeReplacedFolder(destPath, L2R);
        if (ph.ResultCode != 0) return;
    }

    const bool destExists = L2R ? E.Rexists : E.Lexists;
    const std::int64_t sourceSize = L2R ? ph.LeftSize : ph.RightSize;
    const std::int64_t destSize = L2R ? ph.RightSize : ph.LeftSize;
    const FileTime64 sourceTime = L2R ? ph.LeftTime : ph.RightTime;
    const FileTime64 destTime = L2R ? ph.RightTime : ph.LeftTime;
    const bool plainCopy = action == (L2R ? cmLeftToRight : cmRightToLeft);

    // A larger destination is not replaced by a smaller file unaskedly.
    if (plainCopy && destExists && destSize > 0 && destSize > sourceSize && sourceSize >= 0 &&
        !KeepMultipleVersions && !StoreTimestampsInNameRight) {
        ph.ResultCode = ConfirmOverwriteOrDelete(1, sourcePath, destPath, true, sourceSize, destSize,
                                                 sourceTime, destTime);
        if (ph.ResultCode != 0 && RunLogOn)
            WriteLog("Größere Datei wird nicht überschrieben: " + Loggable::PathA(destPath));
    }
    // Nor a newer one by an older file.
    if (plainCopy && ph.ResultCode == 0 && destExists && !StoreTimestampsInNameRight) {
        const bool imprecise = IgnoreSeconds || (E.Flags & EntryFlags::ImpreciseTime);
        const int cmp = SyncFileStuff::CompareFileTimes(ph.LeftTime, ph.RightTime, !imprecise);
        const bool destNewer = L2R ? cmp < 0 : cmp > 0;
        if (destNewer && !SyncFileStuff::FileTimesMatch(ph.LeftTime, ph.RightTime, IgnoreSmallTimeDifferences,
                                                        IgnoreExactHourDifferences, imprecise,
                                                        MaxHourDifference, MaxSecondsDifference)) {
            ph.ResultCode = ConfirmOverwriteOrDelete(2, sourcePath, destPath, true, sourceSize, destSize,
                                                     sourceTime, destTime);
            if (ph.ResultCode != 0 && RunLogOn)
                WriteLog("Neuere Datei wird nicht überschrieben: " + Loggable::PathA(destPath));
        }
    }

    SetCheckpoint("Central2");
    const bool destLocal = !Krutils::IsRemoteURL(destPath);
    if (ph.ResultCode == 0 && destLocal && !(L2R && (UseZipPackages || CompressIndividually))) {
        // The new version is written beside the old one, which goes only
        // once the copy is complete: the whole size must fit.
        const bool room =
            L2R ? EnsureRightSpace(destPath, sourceSize) : EnsureLeftSpace(destPath, sourceSize);
        if (!room) {
            ph.ResultCode = CopyResult::WriteFault;
            StoppedForLackOfSpace = true;
            platform::setLastError(0);
            if (RunLogOn)
                WriteLog("Wird nicht kopiert wegen Platzmangels: " + SyncFileStuff::GetEntryNameA(E, false));
        }
    }
    if (ph.ResultCode != 0) return;

    TFileCopyJob job;
    fillFileCopyJob(E, L2R, ph.Current.Paths, job);
    if (ph.Ahead) job.Prepared = ph.Ahead->Take(&E, L2R);
    job.SourceSize = sourceSize;
    job.DestSize = destSize;
    job.SourceTime = sourceTime;
    job.DestTime = destTime;
    const QString plainDest = job.DestPath;
    ph.ResultCode = FileCopy(job);
    ph.FailureSide = job.FailureSide;
    if (job.TransferredSize > 0) ph.Transferred = job.TransferredSize;
    const bool encoded = CompressIndividually || EncryptionMethod > 0;
    if (job.TransferredSize >= 0 && !encoded) (L2R ? E.SizeLeft : E.SizeRight) = job.SourceSize;
    (L2R ? E.TimeLeft : E.TimeRight) = job.SourceTime;
    if (ph.ResultCode != 0) return;

    if (destExists)
        ++(L2R ? Results->FilesReplacedRight : Results->FilesReplacedLeft);
    else
        E.CreatedByRun = true;
    if (PartialUpdate.SliceCount > 0) PartialUpdate.DigestsEntry = &E;
    if (tSyncProfilePrep::Database && job.DestPath != plainDest && !job.DestPath.isEmpty()) {
        // The destination went under another name (a conflict copy, a
        // stamped name): its record is kept under that name.
        TFileListEntry record;
        record.LeftBase = E.LeftBase;
        record.RightBase = E.RightBase;
        record.Folder = E.Folder;
        SyncFileStuff::SetEntryName(record, job.DestPath.mid(job.DestPath.lastIndexOf(QChar(PathDelim)) + 1));
        record.Flags = E.Flags;
        record.Lexists = record.Rexists = true;
        record.LeftPresent = record.RightPresent = true;
        record.RecordedAction = L2R ? cmLeftToRight : cmRightToLeft;
        const std::int64_t size = L2R ? E.SizeLeft : E.SizeRight;
        const FileTime64 time = L2R ? E.TimeLeft : E.TimeRight;
        record.SizeLeft = record.SizeRight = size;
        record.TimeLeft = record.TimeRight = time;
        (L2R ? record.TimeRight : record.TimeLeft) = DestinationTimeAfterCopy(L2R, time);
        tSyncProfilePrep::Database->StoreEntry(record, false, !PartialUpdating);
    }
    ph.WrittenDestPath = job.DestPath;
    AfterEntryVersions(E, KeepMultipleVersions ? MaxVersions : 0);
    if (L2R && action == cmLeftToRight && MoveFilesMode != 0 && RemoveEmptiedFolders &&
        !SyncFileStuff::GetEntryFolderW(E).isEmpty())
        AddMarkedName(ph.LeftFolders, leftFolderPath);
}

// ---- The other actions ----

void tSyncProfileRun::processOtherActions(TFileListEntry& E, bool Retry) {
    TCopyPhase& ph = *Phase;
    ph.DeleteFailed = false;
    const int action = ph.ProcessedAction;
    const bool acts = action == cmMove || action == cmUnsuccessful || action == cmDelete ||
                      action == cmAdjustCase || (action >= cmOwner && action <= cmAttributes);
    if (!acts) return;
    if (action != cmUnsuccessful && (E.Flags & 0x798) != 0) {
        // The right file carries its encoded name, built from what the
        // listing decoded from that name: the right side's size (the left
        // one is 0 for a file only on the right, or another file's).
        const QString encoded = SyncFileStuff::EncodeDestinationName(
            SyncFileStuff::GetEntryNameW(E, false), E.Flags, E.Flags2, E.SizeRight, ph.RightTime,
            SyncFileStuff::PathDelimiterFor(Krutils::IsRemoteURL(ph.RightPath)), ph.RightSize);
        const QString joined = encoded.isEmpty() ? QString() : Krutils::JoinChildName(ph.DestFolder, encoded);
        if (joined.isEmpty()) {
            ph.ResultCode = platform::ERROR_INVALID_NAME;
            return;
        }
        ph.RightPath = joined;
    }
    switch (action) {
    case cmMove:
        moveEntry(E);
        break;
    case cmUnsuccessful:
        // Failed in an earlier pass: counted and reported again.
        ph.ResultCode = std::int32_t(E.Flags2 & (EntryFlags::ErrorCodeMask | EntryFlags::ErrorOrMarkBit));
        break;
    case cmDelete:
        ph.ResultCode = 0;
        if (E.Rexists) deleteOnSide(E, true);
        if (!Retry && E.Lexists) deleteOnSide(E, false);
        break;
    case cmAdjustCase: {
        const bool right = LeftToRight;
        const QString& path = right ? ph.RightPath : ph.LeftPath;
        QString old = path;
        if (E.AltNames && E.AltNames->size() == 1) {
            const QString joined = Krutils::JoinChildName(
                right ? ph.DestFolder : ph.LeftPath.left(ph.LeftPath.lastIndexOf(QChar(PathDelim))),
                E.AltNames->first());
            if (!joined.isEmpty()) old = joined;
        }
        if (Krutils::IsRemoteURL(path)) {
            // The server's answer counts: a refused rename is a failure.
            tKrFTPFolderTraverse* t = remoteSide(right);
            ph.ResultCode = 0;
            if (old != path && !(t && t->DoRename(old, path))) {
                LastMessage = t ? Loggable::PathA(t->LastRemoteError) : QByteArray("FTP Traverser not found");
                ph.ResultCode = CopyResult::RemoteFailure;
            }
            break;
        }
        ph.ResultCode = RenameCaseHeld(right ? SyncFileStuff::GetEntryRightBase(E) : SyncFileStuff::GetEntryLeftBase(E),
                                       old, path);
        break;
    }
    case cmOwner:
    case cmGroup:
    case cmPermissions:
    case cmOwnPerm:
    case cmGrpPerm:
        // A destination that can no longer be reached through its folders
        // below the base (one became a link) fails the entry: nothing was
        // written, and the next run tries again.
        if (LeftToRight)
            ph.ResultCode = std::int32_t(MatchTimeOrSecurity(ph.LeftPath, ph.RightPath, false, true, true, action,
                                                             SyncFileStuff::GetEntryRightBase(E),
                                                             SyncFileStuff::GetEntryLeftBase(E)));
        else
            ph.ResultCode = std::int32_t(MatchTimeOrSecurity(ph.RightPath, ph.LeftPath, false, false, true, action,
                                                             SyncFileStuff::GetEntryLeftBase(E),
                                                             SyncFileStuff::GetEntryRightBase(E)));
        if (ph.ResultCode == 0) ++Results->SecurityUpdates;
        break;
    case cmAttributes: {
        const QString& dest = LeftToRight ? ph.RightPath : ph.LeftPath;
        const QString base =
            LeftToRight ? SyncFileStuff::GetEntryRightBase(E) : SyncFileStuff::GetEntryLeftBase(E);
        const TSide side = LeftToRight ? sdLeft : sdRight;
        const QString source = GetRealPath(LeftToRight ? ph.LeftPath : ph.RightPath, true, false, side);
        const QString sourceBase =
            GetRealPath(LeftToRight ? SyncFileStuff::GetEntryLeftBase(E) : SyncFileStuff::GetEntryRightBase(E),
                        true, false, side);
        ph.ResultCode = 0;
        // Times and attributes from the source's own descriptor, opened
        // through its folder held from the base: never those of a file a
        // link put on its way leads to.
        platform::OpenOptions o;
        o.access = platform::Access::Read;
        platform::FileInfo status;
        const int fd = OpenHeldSource(sourceBase, source, o, status, LeftToRight ? ph.LeftSize : ph.RightSize,
                                      LeftToRight ? ph.LeftTime : ph.RightTime);
        if (fd >= 0) platform::closeFile(fd);
        // Written to the name in its folder held from the base, never
        // through a link put in place of the file or of one of its folders.
        const auto statusCopied = [&]() {
            const platform::HeldName held =
                HeldLocalNameOf(base, dest.left(std::max<qsizetype>(dest.lastIndexOf(QChar(PathDelim)), 1)), dest);
            return held.isValid() && SyncFileStuff::CopyFileStatusAt(status, held);
        };
        if (fd < 0 && SourceLeftError(platform::lastError())) {
            const std::uint32_t code = platform::lastError();
            LogSourceLeft(source, code);
            ph.ResultCode = std::int32_t(code);
        } else if (fd < 0 || !statusCopied()) {
            const std::uint32_t code = platform::lastError();
            if (RunLogOn)
                WriteLog("Unable to open file for setting attributes: " + Loggable::PathA(dest) + "\r\n" +
                         "Error Code = " + QByteArray::number(code) + ", Msg=" + RunTexts::errorText(code));
            if (SyncFileStuff::LevelRefused(code)) ph.ResultCode = std::int32_t(code);
        }
        break;
    }
    default:
        break;
    }
}

void tSyncProfileRun::deleteOnSide(TFileListEntry& E, bool Right) {
    TCopyPhase& ph = *Phase;
    const QString& path = Right ? ph.RightPath : ph.LeftPath;
    const std::int64_t size = Right ? ph.RightSize : ph.LeftSize;
    const FileTime64 time = Right ? ph.RightTime : ph.LeftTime;
    std::int32_t rc = 0;
    const QString base = Right ? SyncFileStuff::GetEntryRightBase(E) : SyncFileStuff::GetEntryLeftBase(E);
    // An edit made since the listing is not the file the run decided to
    // delete: it stays, and the next run sees it.
    std::uint32_t unreachable = 0;
    // A right file under an encoded name was listed with the values decoded
    // from that name, not with its own: only whether it can still be
    // reached is known.
    const bool encodedName = Right && (E.Flags & 0x798) != 0;
    if (ChangedSinceListed(path, base, true, size, time, &unreachable) && (unreachable != 0 || !encodedName)) {
        if (RunLogOn && unreachable != 0)
            WriteLog("Nicht gelöscht, ein Ordner auf dem Pfad ist kein Ordner mehr (symbolischer Link?): " +
                     Loggable::PathA(path) + "\r\n  -  Letzte Meldung: " + RunTexts::errorText(unreachable));
        else if (RunLogOn)
            WriteLog("Datei seit dem Erstellen der Dateiliste geändert: " + Loggable::PathA(path) +
                     "\r\nSie wird nicht gelöscht; der nächste Lauf vergleicht sie erneut.");
        rc = unreachable != 0 ? std::int32_t(unreachable) : CopyResult::ChangedMeanwhile;
        ph.DeleteFailed = true;
    }
    // A file that becomes a version needs no question.
    if (rc == 0 && !KeepMultipleVersions)
        rc = ConfirmOverwriteOrDelete(3, QString(), path, false, 0, size, time, time);
    if (rc == 0) {
        TDeleteOptions o;
        o.VersionsAndLog = true;
        o.ShowStatus = true;
        o.RecycleBin = RecycleDeleted;
        o.DeletedFilesFolder = true;
        TSideCounters c;
        c.Deleted = Right ? &Results->FilesDeletedRight : &Results->FilesDeletedLeft;
        c.Renamed = Right ? &Results->NameChangesRight : &Results->NameChangesLeft;
        c.CreatedFolders = Right ? &Results->FoldersCreatedRight : &Results->FoldersCreatedLeft;
        rc = DeleteSideFile(path, base, Right, time, o, c);
        if (rc == 0)
            (Right ? Results->BytesDeletedRight : Results->BytesDeletedLeft) += size;
        else
            ph.DeleteFailed = true;
    }
    // Deleted on the other side: the folder it leaves may have become empty.
    const bool deletedOnOtherSide = Right ? E.Lexistchanged : E.Rexistchanged;
    if (deletedOnOtherSide && !SyncFileStuff::GetEntryFolderW(E).isEmpty())
        AddMarkedName(Right ? ph.RightFolders : ph.LeftFolders,
                      Right ? ph.DestFolder : ph.LeftPath.left(ph.LeftPath.lastIndexOf(QChar(PathDelim))));
    if (Right) AfterEntryVersions(E, 0);
    if (ph.ResultCode == 0) ph.ResultCode = rc;
}

void tSyncProfileRun::moveEntry(TFileListEntry& E) {
    TCopyPhase& ph = *Phase;
    const QString moved = SyncFileStuff::GetEntryMovedFolder(E);
    const QString folder = SyncFileStuff::GetEntryFolderW(E);
    QString target, targetFolder;
    if (E.Lexists) {
        const QString name = SyncFileStuff::GetEntryNameW(E, false);
        if (!JoinEntryPath(SyncFileStuff::GetEntryLeftBase(E), moved, name, target, targetFolder)) {
            ph.ResultCode = platform::ERROR_INVALID_NAME;
            return;
        }
        ph.ResultCode = RenameWithinSide(false, name, ph.LeftPath, target);
        if (RemoveEmptiedFolders && !folder.isEmpty() &&
            !LocalFolderThere(SyncFileStuff::GetEntryRightBase(E), ph.DestFolder))
            AddMarkedName(ph.LeftFolders, ph.LeftPath.left(ph.LeftPath.lastIndexOf(QChar(PathDelim))));
        return;
    }
    if (!E.Rexists) return;
    const QString name = ph.RightPath.mid(ph.RightPath.lastIndexOf(QChar(PathDelim)) + 1);
    if (!JoinEntryPath(SyncFileStuff::GetEntryRightBase(E), moved, name, target, targetFolder)) {
        ph.ResultCode = platform::ERROR_INVALID_NAME;
        return;
    }
    ph.ResultCode = RenameWithinSide(true, name, ph.RightPath, target);
    const QString leftFolder = ph.LeftPath.left(ph.LeftPath.lastIndexOf(QChar(PathDelim)));
    if (RemoveEmptiedFolders && !folder.isEmpty() &&
        !LocalFolderThere(SyncFileStuff::GetEntryLeftBase(E), leftFolder))
        AddMarkedName(ph.RightFolders, ph.DestFolder);
    if (E.AltNames) {
        // Companion files go along; their outcome does not count.
        for (const QString& alt : *E.AltNames) {
            const QString from = Krutils::JoinChildName(ph.DestFolder, alt);
            const QString to = Krutils::JoinChildName(targetFolder, alt);
            if (!from.isEmpty() && !to.isEmpty()) RenameWithinSide(true, alt, from, to, true);
        }
    }
}
