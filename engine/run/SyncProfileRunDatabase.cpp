// The reference database's part in carrying out a run: the record of each
// processed entry (moved files adjust the records of both paths), the
// folders the run created, the entries a run left alone and the paths gone
// from both sides, the save of the home copy with its copies at the
// mount points of the base folders, and the check of a broken-off copy
// slice by slice before it goes on.
#include "base/KrutilsDates.h"
#include "base/KrutilsFiles.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "engine/run/CopyPhase.h"
#include "engine/run/RunTexts.h"
#include "engine/run/SyncProfileRun.h"
#include "kit/Progress.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FileSystemFlush.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "platform/Volumes.h"
#include "profile/EntryFlags.h"
#include "profile/LoggablePath.h"
#include "profile/StateFiles.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffRunContext.h"
#include "profile/SyncProfileBaseClass.h"

#include <cstring>

using RunTexts::errorText;
using SyncDatabase::TSyncDbRecord;
using SyncDatabase::TSyncDbSideSlot;

// ---- The record of a processed entry ----

void tSyncProfileRun::UpdateDatabaseRecord(TFileListEntry& E) {
    SyncSimpleMemDatabase::tSyncSimpleMemDatabase* db = tSyncProfilePrep::Database.get();
    if (!db) return;
    // After a copy the destination side holds what the source side held,
    // with the time the transfer left on it; a move leaves no source.
    const auto copied = [&](bool L2R) {
        (L2R ? E.Rexists : E.Lexists) = L2R ? E.Lexists : E.Rexists;
        (L2R ? E.IsFolderRight : E.IsFolderLeft) = L2R ? E.IsFolderLeft : E.IsFolderRight;
        (L2R ? E.TimeRight : E.TimeLeft) = DestinationTimeAfterCopy(L2R, L2R ? E.TimeLeft : E.TimeRight);
        (L2R ? E.SizeRight : E.SizeLeft) = L2R ? E.SizeLeft : E.SizeRight;
        if (MoveFilesMode != 0) (L2R ? E.Lexists : E.Rexists) = false;
    };
    switch (E.RecordedAction) {
    case cmLeftToRight:
        ApplyDestinationNameFlags(E);
        copied(true);
        break;
    case cmRightToLeft:
        copied(false);
        break;
    case cmMove:
        updateMovedEntryRecords(E);
        return;
    case cmDelete:
        E.Lexists = E.Rexists = false;
        break;
    default:
        return;
    }
    const std::int32_t index = db->StoreEntry(E, true, !PartialUpdating);
    if (PartialUpdating && index > 0)
        SyncPartialUpdateLogic::StoreSliceDigests(PartialUpdate, E, index, true);
}

void tSyncProfileRun::updateMovedEntryRecords(TFileListEntry& E) {
    SyncDatabase::tSyncDatabase& db = *tSyncProfilePrep::Database;
    const QString name = SyncFileStuff::GetEntryNameW(E, false);
    TSyncDbRecord old;
    const QString oldPath =
        Krutils::NormalizePath(SyncFileStuff::GetEntryFolderW(E) + QChar(PathDelim) + name);
    if (const std::int32_t i = db.FindPathRecord(oldPath, old); i > 0) {
        for (const int s : {db.LeftSlot, db.RightSlot}) {
            TSyncDbSideSlot slot = old.Slot(s);
            slot.LastAction = cmLeftToRight;
            old.SetSlot(s, slot);
        }
        db.PutRecord(i, old);
    }
    TSyncDbRecord rec;
    const QString newPath =
        Krutils::NormalizePath(SyncFileStuff::GetEntryMovedFolder(E) + QChar(PathDelim) + name);
    const std::int32_t at = db.FindPathRecord(newPath, rec);
    if (at <= 0) {
        placeMovedEntry(E, true);
        return;
    }
    const TDateTime now = Krutils::NowLocalDateTime();
    TSyncDbSideSlot right = rec.Slot(db.RightSlot);
    right.Flags |= SyncDatabase::SlotExists;
    right.FileTime = E.Lexists ? E.TimeLeft : E.TimeRight;
    right.Size = E.Lexists ? E.SizeLeft : E.SizeRight;
    right.LastAction = cmMove;
    right.Recorded = now;
    rec.SetSlot(db.RightSlot, right);
    TSyncDbSideSlot left = rec.Slot(db.LeftSlot);
    left.Flags |= SyncDatabase::SlotExists;
    left.FileTime = right.FileTime;
    left.Size = right.Size;
    left.LastAction = cmMove;
    left.Recorded = now;
    rec.SetSlot(db.LeftSlot, left);
    db.PutRecord(at, rec);
    placeMovedEntry(E, false);
}

void tSyncProfileRun::placeMovedEntry(TFileListEntry& E, bool Store) {
    const QString moved = SyncFileStuff::GetEntryMovedFolder(E);
    const std::int32_t other = IndexOfEntry(moved, SyncFileStuff::GetEntryNameW(E, false));
    TFileListEntry* target = &E;
    if (other < 0 || std::size_t(other) >= FileList.size()) {
        SyncFileStuff::SetEntryFolder(E, moved);
    } else {
        target = FileList[std::size_t(other)].get();
    }
    SyncFileStuff::CopyEntrySideData(*target);
    if (Store) tSyncProfilePrep::Database->StoreEntry(*target, true, !PartialUpdating);
}

FileTime64 tSyncProfileRun::DestinationTimeAfterCopy(bool LeftToRight, FileTime64 SourceTime) const {
    const bool detect = SmartTracking && (LeftToRight ? DetectUnchangedRight : DetectUnchangedLeft);
    const FileTime64 left = LeftToRight ? LastDestTimeLeftToRight : LastDestTimeRightToLeft;
    return detect && left != 0 ? left : SourceTime;
}

void tSyncProfileRun::ApplyDestinationNameFlags(TFileListEntry& E) {
    if (CompressIndividually) E.Flags |= EntryFlags::ZipPackage;
    if (EncryptionMethod > 0) {
        E.Flags |=
            (std::uint32_t(EncryptionMethod) << EntryFlags::CryptMethodShift) & EntryFlags::CryptMethodMask;
        if (!CompressIndividually) E.Flags |= EntryFlags::CryptSizeInName;
    }
    if (StoreTimestampsInNameRight) E.Flags |= EntryFlags::StampInName;
}

bool tSyncProfileRun::FileMatchesDatabaseState(const TSyncDbRecord& Record, FileTime64 FileTime,
                                               std::uint32_t EntryFlags, std::int32_t Slot,
                                               std::int64_t Size) {
    if (Slot < 1 || Slot > SyncDatabase::SlotCount) return false;
    const TSyncDbSideSlot s = Record.Slot(Slot);
    if (s.Size != Size) return false;
    const bool imprecise = IgnoreSeconds || (EntryFlags & EntryFlags::ImpreciseTime);
    if (SyncFileStuff::CompareFileTimes(s.FileTime, FileTime, !imprecise) == 0) return true;
    return SyncFileStuff::FileTimesMatch(s.FileTime, FileTime, IgnoreSmallTimeDifferences,
                                         IgnoreExactHourDifferences, imprecise, MaxHourDifference,
                                         MaxSecondsDifference);
}

// ---- Folders created in this run ----

void tSyncProfileRun::recordCreatedFolders() {
    SyncDatabase::tSyncDatabase& db = *tSyncProfilePrep::Database;
    const QString left = Krutils::StripTrailingSlashW(LeftPathExpanded) + QChar(PathDelim);
    const QString right = Krutils::StripTrailingSlashW(RightPathExpanded) + QChar(PathDelim);
    for (const QString& raw : CreatedFolders) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        QString relative;
        if (line.startsWith(left))
            relative = line.mid(left.size() - 1);
        else if (line.startsWith(right))
            relative = line.mid(right.size() - 1);
        else
            continue;
        db.RecordFolderPresent(relative.trimmed());
    }
}

// ---- Folders this run wrote into ----

void tSyncProfileRun::noteChangedFolders(const TFileListEntry& E) {
    TCopyPhase& ph = *Phase;
    ph.ChangedFolders.insert(Krutils::NormalizePath(SyncFileStuff::GetEntryFolderW(E)));
    if (E.Action == cmMove) ph.ChangedFolders.insert(Krutils::NormalizePath(SyncFileStuff::GetEntryMovedFolder(E)));
}

void tSyncProfileRun::recordChangedFolderTimes() {
    SyncSimpleMemDatabase::tSyncSimpleMemDatabase* db = tSyncProfilePrep::Database.get();
    const QSet<QString>& changed = Phase->ChangedFolders;
    // Several pairs of bases share relative paths: their folders keep the
    // times the scan saw.
    if (!db || db->OutOfMemory || changed.isEmpty() || LeftPath == QLatin1String("*")) return;
    TEntryPathCache cache;
    // Each folder is looked at as its name in its parent, held from the
    // base: a level that became a link is no folder of the side.
    platform::PinnedPath parents[2];
    QString parentPaths[2];
    for (const auto& entry : FileList) {
        TFileListEntry& e = *entry;
        if (!e.IsFolderLeft && !e.IsFolderRight) continue;
        QString key = SyncDatabase::tSyncDatabase::EntryRelativePath(e);
        if (!changed.contains(key)) continue;
        const std::int32_t index = db->FindPath(key, true, false);
        TSyncDbRecord r;
        if (index <= 0 || !db->GetRecord(index, r) || !JoinCachedEntryPaths(e, FlatRightSide, cache)) continue;
        bool update = false;
        for (const bool left : {true, false}) {
            if (Krutils::IsRemoteURL(left ? cache.Paths.LeftBase : cache.Paths.RightBase)) continue;
            TSyncDbSideSlot slot = r.Slot(left ? db->LeftSlot : db->RightSlot);
            const std::int32_t folder = SyncDatabase::SlotExists | SyncDatabase::SlotFolder;
            if ((slot.Flags & folder) != folder) continue;
            const QString& path = left ? cache.Paths.LeftPath : cache.Paths.RightPath;
            const qsizetype cut = path.lastIndexOf(QChar(PathDelim));
            if (cut <= 0) continue;
            platform::PinnedPath& parent = parents[left ? 0 : 1];
            QString& parentPath = parentPaths[left ? 0 : 1];
            if (!parent.isOpen() || parentPath != path.left(cut)) {
                parentPath = path.left(cut);
                if (!HoldFolderAt(parent, left ? cache.Paths.LeftBase : cache.Paths.RightBase, parentPath)) {
                    parentPath.clear();
                    continue;
                }
            }
            platform::FileInfo info;
            if (!platform::statAt(platform::heldChild(parent, path.mid(cut + 1)), info) ||
                !info.isDirectory() || info.lastWriteTime == slot.FileTime)
                continue;
            slot.FileTime = info.lastWriteTime;
            (left ? e.TimeLeft : e.TimeRight) = info.lastWriteTime;
            r.SetSlot(left ? db->LeftSlot : db->RightSlot, slot);
            update = true;
        }
        if (update) db->PutRecord(index, r);
    }
}

// ---- The end of a run: entries left alone, paths gone from both sides ----

void tSyncProfileRun::settleRecordsAtEnd() {
    SyncSimpleMemDatabase::tSyncSimpleMemDatabase* db = tSyncProfilePrep::Database.get();
    if (!db || !SmartTracking || db->OutOfMemory) return;
    // The copy phase recorded every entry it left alone; a run with nothing
    // to do has not, and the next run must not take both sides' equal state
    // (a conflict the user settled, say) for two changes.
    const bool recordLeftAlone = !Phase;
    // Several pairs of base folders take their slots entry by entry, as the
    // copy phase does; one pair keeps the slots its decisions were made with.
    const bool severalPairs = LeftPath == QLatin1String("*");
    // Only where the whole tree of both sides was listed does a path without
    // an entry exist on neither side. A side whose base was empty may be an
    // unmounted one: at worst a record taken as absent brings a file back
    // from the other side later, which loses nothing; two empty bases teach
    // nothing.
    const bool sweep = !severalPairs && JobComplete && StopPath.isEmpty() && IntermediateFolder.isEmpty() &&
                       !IsAborted() && !FlatRightSide && (LeftBaseHasItems || RightBaseHasItems) &&
                       InaccessiblePaths.isEmpty() && SyncFileStuff::CurrentRunContext().CaseSensitiveNames;
    if (!recordLeftAlone && !sweep) return;

    // Path records are the first PathCount records; none is added before
    // the sweep, so their indices hold.
    std::vector<char> seen(sweep ? std::size_t(db->PathCount) + 1 : 0, 0);
    std::int32_t matched = 0;
    std::vector<TFileListEntry*> unrecorded;
    const TFileListEntry* previous = nullptr;
    const auto selectSlots = [&](const TFileListEntry& E) {
        if (!severalPairs) return;
        if (!previous || previous->LeftBase != E.LeftBase)
            db->SelectLeftSlot(SyncFileStuff::GetEntryLeftBase(E), SyncFileStuff::GetEntryRightBase(E));
        if (!previous || previous->RightBase != E.RightBase)
            db->SelectRightSlot(SyncFileStuff::GetEntryRightBase(E), db->LeftSlot);
        if (!previous) db->FindSpareVolumeSlot();
        previous = &E;
    };
    const auto store = [&](TFileListEntry& E) {
        const std::int32_t stored = db->StoreEntry(E, false, !PartialUpdating);
        if (PartialUpdating && stored > 0)
            SyncPartialUpdateLogic::StoreSliceDigests(PartialUpdate, E, stored, true);
    };
    for (const auto& entry : FileList) {
        TFileListEntry& e = *entry;
        QString key = SyncDatabase::tSyncDatabase::EntryRelativePath(e);
        selectSlots(e);
        const std::int32_t index = db->FindPath(key, true, false);
        if (sweep && index > 0 && index <= db->PathCount && !seen[std::size_t(index)]) {
            seen[std::size_t(index)] = 1;
            ++matched;
        }
        // A conflict stays recorded as it was (as in the copy phase).
        if (!recordLeftAlone || e.Action == cmConflict) continue;
        if (index < 0) {
            if (sweep)
                unrecorded.push_back(&e);
            else
                store(e);
        } else if (!db->RecordHoldsEntry(e, index)) {
            if (PartialUpdating) SyncPartialUpdateLogic::StoreSliceDigests(PartialUpdate, e, index, false);
            db->UpdateEntryRecord(e, index);
        }
    }

    // The files the merge left out as settled have records that hold them.
    if (sweep) matched += SettledRecordIds.Count;
    if (sweep && matched < db->PathCount) {
        QHash<QString, const TFileListEntry*> folders;
        for (const auto& e : FileList)
            if (e->IsFolderLeft || e->IsFolderRight)
                folders.insert(SyncDatabase::tSyncDatabase::EntryRelativePath(*e), e.get());
        std::int32_t forgotten = 0;
        for (std::int32_t i = 1; i <= db->PathCount; ++i) {
            if (seen[std::size_t(i)]) continue;
            const SyncDatabase::TSyncDbRecord record = db->RecordAt(i);
            if (SettledRecordIds.Contains(record.Id())) continue;
            const QString path = SysUtilsW::UnpackWide(record.PackedPath());
            if (listedInFull(path, folders) && db->RecordAbsentOnBothSides(i)) ++forgotten;
        }
        if (forgotten > 0 && RunLogOn && SyncProfilePrep::LogSmartTracking.load())
            WriteLog("SmartTracking: " + QByteArray::number(forgotten) +
                     " path(s) exist on neither side any more, recorded as absent.");
    }
    for (TFileListEntry* e : unrecorded)
        store(*e);
}

bool tSyncProfileRun::listedInFull(const QString& Path,
                                   const QHash<QString, const TFileListEntry*>& Folders) const {
    QString p = Path;
    for (;;) {
        const qsizetype cut = p.lastIndexOf(QChar(PathDelim));
        if (cut <= 0) return !IncompleteBelowBase;
        p.truncate(cut);
        const auto found = Folders.constFind(p);
        if (found != Folders.constEnd()) return !(*found)->IncompleteBelow;
    }
}

// ---- Saving ----

void tSyncProfileRun::flushWrittenFileSystems() {
    QList<QString> done;
    for (const QString& base : {RightPathExpanded, LeftPathExpanded}) {
        if (base.isEmpty() || Krutils::IsRemoteURL(base)) continue;
        platform::MountEntry m;
        const QString key = platform::mountOf(base, m) ? m.mountPoint : base;
        if (done.contains(key)) continue;
        done << key;
        if (!platform::flushFileSystem(base) && RunLogOn)
            WriteLog("Daten konnten nicht auf den Datenträger geschrieben werden: " + Loggable::PathA(base) +
                     " (" + errorText(platform::lastError()) + ")");
    }
}

void tSyncProfileRun::SaveReferenceDatabase(bool SidesWritten) {
    SyncSimpleMemDatabase::tSyncSimpleMemDatabase* db = tSyncProfilePrep::Database.get();
    if (!db) return;
    settleRecordsAtEnd();
    const bool windows = !SyncProfileBaseClass::ThreadMode;
    if (windows) {
        TFProgress::StartCount(nullptr, 7);
        TFProgress::UpdateProgress(nullptr, 4);
        if (TFProgress* f = Progress::ProgressForm())
            f->Controls.Caption = QStringLiteral("Speichern der Referenzdatenbank...");
    }
    // What the database records must be on the disks before it says so.
    // Without a write of ours the files are as another program left them,
    // possibly still in memory, and only new records would vouch for them.
    if (SidesWritten)
        flushWrittenFileSystems();
    else
        db->BeforeRecordsWritten = [this] { flushWrittenFileSystems(); };
    struct Unhook {
        SyncSimpleMemDatabase::tSyncSimpleMemDatabase* db;
        ~Unhook() { db->BeforeRecordsWritten = nullptr; }
    } unhook{db};
    const bool ok = db->Save();
    const std::uint32_t error = ok ? 0 : platform::lastError();
    if (RunLogOn) {
        if (ok)
            WriteLogText("\r\nReferenzdatenbank gespeichert als " + Loggable::PathA(db->FileName) + " (" +
                         QByteArray::number(db->RecordCount) + " Einträge, " +
                         QByteArray::number(db->PathCount) + " Datei(en))\r\n");
        else
            WriteLogText("\r\nFEHLER beim Speichern der Referenzdatenbank " + Loggable::PathA(db->FileName) +
                         "\r\n (Error: " + errorText(error) + ")\r\n");
    }
    if (!ok && !IsUnattendedRun())
        Krutils::ShowWarning("FEHLER beim Speichern der Referenzdatenbank\r\n" +
                             Loggable::PathA(db->FileName) + "\r\nError: " + errorText(error));
    if (!ok) {
        // The next run would compare with an older state than the sides
        // now have: this run did not do all it had to.
        const QByteArray reason = "FEHLER beim Speichern der Referenzdatenbank: " + errorText(error);
        LastResult = MarkUnreadPaths(LastResult) + ", " + reason;
        IncompleteForAccessOnly = false;
        StepText = reason;
        ReportError(QString::fromUtf8(reason), false, true, 0);
    }
    if (windows) TFProgress::UpdateProgress(nullptr, 5);
    if (SmartTracking && !DatabaseNotOnLeft) {
        const QString left = LeftPath == QLatin1String("*") ? OnlyBaseFolder : LeftPathExpanded;
        if (!left.isEmpty()) saveDatabaseCopy(left);
    }
    if (windows) TFProgress::UpdateProgress(nullptr, 6);
    if (SmartTracking && !DatabaseNotOnRight) saveDatabaseCopy(RightPathExpanded);
    if (windows) {
        TFProgress::UpdateProgress(nullptr, 7);
        TFProgress::StopProgress(Progress::FProgress, false);
    }
}

void tSyncProfileRun::saveDatabaseCopy(const QString& BaseFolder) {
    SyncSimpleMemDatabase::tSyncSimpleMemDatabase& db = *tSyncProfilePrep::Database;
    const StateFiles::SavedCopy saved =
        StateFiles::saveVolumeCopy(BaseFolder, db.FileName, std::int64_t(db.DataSize()));
    if (!saved.attempted || !RunLogOn) return;
    if (saved.ok)
        WriteLog("Kopie der Referenzdatenbank gespeichert als " + Loggable::PathA(saved.path));
    else if (saved.zipped)
        WriteLog("Kopie der Referenzdatenbank konnte NICHT gespeichert werden als " +
                 Loggable::PathA(saved.path));
    else
        WriteLog("Kopie der Referenzdatenbank konnte NICHT gespeichert werden als " +
                 Loggable::PathA(saved.path) + " (Error: " + errorText(saved.error) + ")");
}

// ---- Resuming a broken-off copy ----

bool tSyncProfileRun::VerifySlices(KrFile::tKrFile& Source, KrFile::tKrFile& Dest, std::int32_t SliceSize,
                                   std::int64_t& Position) {
    if (SliceSize <= 0) return false;
    const std::int64_t d = Dest.GetSize();
    if (d < 0) return false;
    std::int64_t p = std::min(Position, d);
    p -= p % SliceSize;
    const auto positionAt = [&](std::int64_t At) {
        Position = At;
        const bool a = Dest.Seek(At);
        const bool b = Source.Seek(At);
        return a && b;
    };
    // Within the first slice nothing is worth comparing: from the start.
    if (p <= SliceSize) return positionAt(0);

    if (CopyBuffer.size() < std::size_t(SliceSize)) AllocateCopyBuffer(SliceSize);
    std::vector<char> second(static_cast<std::size_t>(SliceSize));
    const bool existing = PartialUpdate.CompareWithOld;
    bool stop = false;
    const auto compareAt = [&](std::int64_t At) {
        stop = true;
        PumpMessages();
        if (!Dest.Seek(At) || !Source.Seek(At) || IsAborted()) return false;
        const std::int32_t n = Source.Read(CopyBuffer.data(), SliceSize);
        if (n != SliceSize) return false;
        if (Dest.Read(second.data(), n) != n) return false;
        stop = false;
        return std::memcmp(CopyBuffer.data(), second.data(), std::size_t(n)) == 0;
    };
    while (p > 0) {
        bool match = compareAt(p - SliceSize);
        if (stop) return false;
        if (match) {
            if (!existing && SliceSize >= 5242880) return positionAt(p);
            const std::int32_t further = 5242880 / SliceSize;
            std::int64_t q = p - SliceSize;
            for (std::int32_t n = 0; n < further && q >= SliceSize; ++n) {
                q = existing ? SyncPartialUpdateLogic::LogPreviousSlice(PartialUpdate, q) : q - SliceSize;
                match = compareAt(q);
                if (stop) return false;
                if (!match) {
                    p = q + SliceSize;
                    break;
                }
            }
            if (match) return positionAt(p);
        }
        if (existing) {
            p = SyncPartialUpdateLogic::LogPreviousSlice(PartialUpdate, p - SliceSize);
            if (p > 0) p += SliceSize;
        } else {
            p -= SliceSize;
        }
    }
    return positionAt(0);
}
