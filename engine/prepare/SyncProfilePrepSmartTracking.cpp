// The SmartTracking decision of one kept entry: the comparison decided from
// the present times and sizes alone; the reference database says what the
// previous run left on each side, so a change or a deletion on either side
// can be told from a file that was never there. A deletion is derived only
// from a side whose top-level listing held items, and only after the missing
// file was looked for once more.
#include "base/KrutilsDates.h"
#include "base/KrutilsPaths.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "profile/EntryFlags.h"
#include "profile/LoggablePath.h"
#include "profile/SyncDatabase.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <algorithm>

using namespace SyncDatabase;

namespace {

// 12 April 1949: a recorded time before it is no usable time.
constexpr TDateTime FirstUsableRecordDay = 18000;

QByteArray tf(bool V) {
    return V ? "TRUE" : "FALSE";
}

QByteArray jn(bool V) {
    return V ? "J" : "N";
}

QByteArray timeText(FileTime64 T, bool Sortable) {
    QString s;
    Krutils::FileTimeToText(T, true, Sortable, s);
    return s.toUtf8();
}

// The locale's default date and time of a local date-time.
QByteArray dateTimeText(TDateTime D) {
    return (Krutils::FormatShortDate(D) + QLatin1Char(' ') + Krutils::LongTimeText(D)).toUtf8();
}

QByteArray sizeText(std::int64_t Size) {
    return SyncFileStuff::FormatSizeWithBytes(Size).toUtf8();
}

bool isRemoteBase(const QString& Base) {
    return Krutils::IsRemoteURL(Base);
}

} // namespace

void tSyncProfilePrep::smartTrackingTrace(const QByteArray& Line) {
    if (RunLogOn && SyncProfilePrep::LogSmartTracking.load()) WriteLog(Line);
}

std::int32_t tSyncProfilePrep::findDatabaseRecord(const TFileListEntry& Entry, TSyncDbRecord& Record) {
    const QString path = tSyncDatabase::EntryRelativePath(Entry);
    const std::int32_t exact = Database->FindPathRecord(path, Record);
    if (exact > 0 || RunContext.CaseSensitiveNames) return exact;
    // A side that does not tell names apart by case may show a name in
    // another case than the run that recorded it: the record is the same
    // file's. Records are ordered by bytes, so case variants lie apart.
    if (!FoldedDatabaseIndex || FoldedIndexRecordCount != Database->RecordCount) {
        FoldedDatabaseIndex = std::make_unique<QHash<QString, std::int32_t>>();
        FoldedDatabaseIndex->reserve(Database->PathCount);
        for (std::int32_t i = 1; i <= Database->RecordCount; ++i) {
            const TSyncDbRecord& r = Database->RecordAt(i);
            if (r.Kind() != KindPath) continue;
            const QString key = SysUtilsW::UnpackWide(r.PackedPath()).toCaseFolded();
            if (!FoldedDatabaseIndex->contains(key)) FoldedDatabaseIndex->insert(key, i);
        }
        FoldedIndexRecordCount = Database->RecordCount;
    }
    const std::int32_t idx = FoldedDatabaseIndex->value(path.toCaseFolded(), 0);
    if (idx <= 0 || !Database->GetRecord(idx, Record)) return 0;
    return idx;
}

bool tSyncProfilePrep::settledInDatabase(const TFileListEntry& E, bool BelowReplaced) {
    // Only a run that nobody previews, with one pair of bases (whose slots
    // stay selected) and a database that is read from the sides, not used
    // as a cache of one.
    if (!Database || !SmartTracking || ExactMirror || !IsUnattendedRun() || Database->OutOfMemory ||
        LeftPath == QLatin1String("*") || FlatRightSide || CacheDestination || MoveFilesMode != 0)
        return false;
    // A file on both sides, equal and plain: no later pass pairs it, splits
    // it, renames it or writes below it.
    if (E.Action != cmNot || !E.Lexists || !E.Rexists || E.IsFolderLeft || E.IsFolderRight || E.IsSpecial ||
        E.TypeChange != TTypeChange::None || E.LinkOnOtherSide || E.AltNames || (E.Flags & EntryFlags::ShareEntry) ||
        BelowReplaced)
        return false;
    // The same lookup that the recording at the end makes: found and
    // holding the entry, it would write nothing for it.
    QString key = tSyncDatabase::EntryRelativePath(E);
    const std::int32_t index = Database->FindPath(key, true, false);
    if (index <= 0 || index > Database->PathCount || !Database->RecordHoldsEntry(E, index)) return false;
    // Ids far beyond the number of paths (a database that lived long) would
    // make the set large: such a file keeps its entry. So does a second
    // record of one id, which only a damaged file holds.
    const std::int32_t id = Database->RecordAt(index).Id();
    const std::size_t paths = std::size_t(Database->PathCount);
    if (id <= 0 || std::size_t(id) > 64 * paths + 65536 || SettledRecordIds.Contains(id)) return false;
    std::vector<bool>& bits = SettledRecordIds.Bits;
    if (bits.size() <= std::size_t(id)) bits.resize(std::max({std::size_t(id) + 1, 2 * bits.size(), paths + 1}));
    bits[std::size_t(id)] = true;
    ++SettledRecordIds.Count;
    return true;
}

void tSyncProfilePrep::SetRenameCopyAction(TFileListEntry& E) {
    if (LeftToRight && RightToLeft) {
        const bool leftRemote = isRemoteBase(SyncFileStuff::GetEntryLeftBase(E));
        const bool rightRemote = isRemoteBase(SyncFileStuff::GetEntryRightBase(E));
        E.Action = (E.Action == cmLeftToRight || rightRemote) && !leftRemote ? cmRenameLeftCopyBoth
                                                                             : cmRenameRightCopyBoth;
    } else if (LeftToRight) {
        E.Action = cmLeftToRightAfterRename;
    } else if (RightToLeft) {
        E.Action = cmRightToLeftAfterRename;
    } else {
        E.Action = cmNot;
    }
}

int tSyncProfilePrep::TypeChangeWinner(const TFileListEntry& E) {
    // An exact mirror makes the destination what the source is.
    if (ExactMirror) return LeftToRight == RightToLeft ? 0 : (LeftToRight ? 1 : 2);
    if (!Database || !SmartTracking || !LeftToRight || !RightToLeft) return 0;
    TSyncDbRecord rec;
    if (findDatabaseRecord(E, rec) <= 0) return 0;
    TSyncDbSideSlot L = rec.Slot(Database->LeftSlot), R = rec.Slot(Database->RightSlot);
    tSyncDatabase::NormalizeSlot(L);
    tSyncDatabase::NormalizeSlot(R);
    const bool imprecise = (E.Flags & EntryFlags::ImpreciseTime) != 0;
    const bool precise = !(IgnoreSeconds || imprecise);
    const auto kindChanged = [](const TSyncDbSideSlot& S, bool Folder) {
        return (S.Flags & SlotExists) && ((S.Flags & SlotFolder) != 0) != Folder;
    };
    // The side holds what the last run left there: the same kind of item,
    // and for a file the same size and time.
    const auto unchanged = [&](const TSyncDbSideSlot& S, bool Folder, std::int64_t Size, FileTime64 Time) {
        if (!(S.Flags & SlotExists) || kindChanged(S, Folder)) return false;
        return Folder ||
               (S.Size == Size && (SyncFileStuff::CompareFileTimes(Time, S.FileTime, precise) == 0 ||
                                   SyncFileStuff::FileTimesMatch(Time, S.FileTime, IgnoreSmallTimeDifferences,
                                                                 IgnoreExactHourDifferences, imprecise,
                                                                 MaxHourDifference, MaxSecondsDifference)));
    };
    // Only a change on one side decides; a change on both stays a conflict.
    if (kindChanged(L, E.IsFolderLeft) && unchanged(R, E.IsFolderRight, E.SizeRight, E.TimeRight)) return 1;
    if (kindChanged(R, E.IsFolderRight) && unchanged(L, E.IsFolderLeft, E.SizeLeft, E.TimeLeft)) return 2;
    return 0;
}

void tSyncProfilePrep::DecideBySmartTracking(TFileListEntry& E) {
    if (!Database) return;
    const bool folder = E.IsFolderLeft || E.IsFolderRight;
    if (E.Action == cmNot || (folder && E.LeftPresent == E.RightPresent)) return;
    const QByteArray p = Loggable::PathA(tSyncDatabase::EntryRelativePath(E));

    const bool imprecise = (E.Flags & EntryFlags::ImpreciseTime) != 0;
    const bool precise = !(IgnoreSeconds || imprecise);
    // The two present versions are the same file when their times agree
    // (under the profile's tolerances) and their sizes are equal.
    const auto sameVersions = [&]() {
        int difference = SyncFileStuff::CompareFileTimes(E.TimeLeft, E.TimeRight, precise);
        if (IgnoreTimestamp && SizesEqual(E.SizeRight, E.SizeLeft)) difference = 0;
        if (difference != 0 &&
            SyncFileStuff::FileTimesMatch(E.TimeLeft, E.TimeRight, IgnoreSmallTimeDifferences,
                                          IgnoreExactHourDifferences, imprecise, MaxHourDifference,
                                          MaxSecondsDifference))
            difference = 0;
        return difference == 0 && E.SizeLeft == E.SizeRight;
    };

    // A conflict the user decides in the preview; Why leads its explanation.
    const auto setConflict = [&](const QByteArray& Why) {
        E.Action = cmConflict;
        ++Counters.ConflictsLeft;
        ++Counters.ConflictsRight;
        E.InfoText = Why + "Now L=" + timeText(E.TimeLeft, true) + ", size " + sizeText(E.SizeLeft) +
                     " / R=" + timeText(E.TimeRight, true) + ", size " + sizeText(E.SizeRight) +
                     ".\r\n\r\nPlease set the desired copying direction manually with F8 or F9.";
    };

    // Two files of one name that no run saw on either side.
    const auto decideBothNew = [&]() {
        if (!E.LeftPresent || !E.RightPresent || folder) return;
        const bool changedSinceLastRun = Krutils::FileTimeToLocalDateTime(E.TimeLeft) >= LastStart ||
                                         Krutils::FileTimeToLocalDateTime(E.TimeRight) >= LastStart;
        if (BothChangedMode == 3) {
            bool rename = true;
            if (BothNewCheckArchiveAndTime &&
                !((E.AttrLeft & EntryFlags::AttrArchive) && (E.AttrRight & EntryFlags::AttrArchive)))
                rename = Krutils::FileTimeToLocalDateTime(E.TimeLeft) >= LastStart &&
                         Krutils::FileTimeToLocalDateTime(E.TimeRight) >= LastStart;
            if (rename) SetRenameCopyAction(E);
        } else if (BothNewConflict && !sameVersions() &&
                   (!BothNewCheckArchiveAndTime || ((E.AttrLeft | E.AttrRight) & EntryFlags::AttrArchive) ||
                    changedSinceLastRun)) {
            // The profile promises that two different files of one name
            // that no run has seen are never decided by their times: the
            // older one would be lost without a trace.
            setConflict("Different files of the same name, not present in the database.\r\n\r\n");
            smartTrackingTrace(" -> different new files of the same name: conflict.");
        }
    };

    TSyncDbRecord rec;
    const std::int32_t index = findDatabaseRecord(E, rec);
    if (index <= 0) {
        smartTrackingTrace("File " + p + " NOT FOUND IN SMARTTRACKING DATABASE.");
        decideBothNew();
        return;
    }

    const int leftSlot = Database->LeftSlot, rightSlot = Database->RightSlot;
    TSyncDbSideSlot L = rec.Slot(leftSlot), R = rec.Slot(rightSlot);
    tSyncDatabase::NormalizeSlot(L);
    tSyncDatabase::NormalizeSlot(R);
    // A record of a path that the last run left on neither side tells
    // nothing about files that are there now: both are new.
    if (!(L.Flags & SlotExists) && !(R.Flags & SlotExists) && E.LeftPresent && E.RightPresent) {
        smartTrackingTrace("File " + p + " recorded on neither side.");
        decideBothNew();
        return;
    }
    const auto existChanged = [](const TSyncDbSideSlot& S, bool Exists) {
        const bool recorded = (S.Flags & SlotExists) != 0;
        return recorded != Exists || (!Exists && !recorded && (S.Flags & SlotDeleted));
    };
    E.Lexistchanged = existChanged(L, E.Lexists);
    E.Rexistchanged = existChanged(R, E.Rexists);

    const auto timesDiffer = [&](FileTime64 Now, FileTime64 Then) {
        return SyncFileStuff::CompareFileTimes(Now, Then, precise) != 0 &&
               !SyncFileStuff::FileTimesMatch(Now, Then, IgnoreSmallTimeDifferences,
                                              IgnoreExactHourDifferences, imprecise, MaxHourDifference,
                                              MaxSecondsDifference);
    };
    if (folder) {
        E.Lmodified = E.Rmodified = false;
    } else {
        E.Lmodified = E.Lexists && (L.Size != E.SizeLeft || timesDiffer(E.TimeLeft, L.FileTime));
        E.Rmodified = E.Rexists && (R.Size != E.SizeRight || timesDiffer(E.TimeRight, R.FileTime));
    }
    // A record without a usable time tells nothing about a change.
    if ((E.Lmodified && Krutils::FileTimeToLocalDateTime(L.FileTime) < FirstUsableRecordDay) ||
        (E.Rmodified && Krutils::FileTimeToLocalDateTime(R.FileTime) < FirstUsableRecordDay))
        return;

    const bool bothFiles = E.Lexists && E.Rexists && !folder;
    if (bothFiles && !(E.Flags2 & (EntryFlags::ForceRightWins | EntryFlags::ForceLeftWins)) &&
        !(E.Action == cmConflict && E.Lmodified == E.Rmodified)) {
        if (DetectUnchangedLeft && !E.Lmodified) E.Action = E.Rmodified ? cmRightToLeft : cmNot;
        if (DetectUnchangedRight && !E.Rmodified) E.Action = E.Lmodified ? cmLeftToRight : cmNot;
    }

    smartTrackingTrace("File " + p + ", Lexists=" + tf(E.Lexists) + " Rexists=" + tf(E.Rexists) +
                       ", Lexistchanged=" + tf(E.Lexistchanged) + " Rexistchanged=" + tf(E.Rexistchanged) +
                       ", CopyMode now:" + SyncFileStuff::ActionName(E.Action) + "\r\n" +
                       " Lmodified=" + tf(E.Lmodified) + ", LoldTime=" + timeText(L.FileTime, false) +
                       ", LnowTime=" + timeText(E.TimeLeft, false) + "\r\n" +
                       " Rmodified=" + tf(E.Rmodified) + ", RoldTime=" + timeText(R.FileTime, false) +
                       ", RnowTime=" + timeText(E.TimeRight, false));

    if (bothFiles && E.Lmodified && E.Rmodified && SmartTrackingCopy1) {
        if (RunLogOn) {
            WriteLog("File has apparently been changed on both sides: " + p);
            WriteLog("Left Size in db:" + QByteArray::number(L.Size) + ", size now:" +
                     QByteArray::number(E.SizeLeft) + "; date in db:" + timeText(L.FileTime, true) +
                     ", date now:" + timeText(E.TimeLeft, true));
            WriteLog("Right Size in db:" + QByteArray::number(R.Size) + ", size now:" +
                     QByteArray::number(E.SizeRight) + "; date in db:" + timeText(R.FileTime, true) +
                     ", date now:" + timeText(E.TimeRight, true) + "\r\n");
        }
        // The same change on both sides needs nothing.
        if (!sameVersions()) {
            switch (BothChangedMode) {
            case 0:
                setConflict("The file has been changed on both sides since the last synchronization.\r\n\r\n"
                            "Originally L=" +
                            timeText(L.FileTime, true) + ", size " + sizeText(L.Size) +
                            " / R=" + timeText(R.FileTime, true) + ", size " + sizeText(R.Size) + "\r\n");
                break;
            case 1:
                E.Action = cmLeftToRight;
                break;
            case 2:
                E.Action = cmRightToLeft;
                break;
            case 3:
                SetRenameCopyAction(E);
                break;
            default:
                break;
            }
        }
    }

    // What lies below a folder that a file of the other side replaces goes
    // with it, in the profile's way of deleting, whatever deletions do
    // otherwise; a change since the last run still keeps it.
    const int deletionMode =
        E.TypeChange == TTypeChange::BelowReplaced ? (DeletionMode == 2 ? 2 : 1) : DeletionMode;

    // ---- Deletions ----
    // An empty top-level listing may be an unmounted or unreadable side:
    // it never stands for deleted files.
    if (!LeftBaseHasItems || !RightBaseHasItems || E.Lexists == E.Rexists) return;
    if (!((E.Lexistchanged && !E.Lexists) || (E.Rexistchanged && !E.Rexists))) return;
    bool remove = true;
    if (!folder) {
        // The missing side's deletion is flagged in the record; a change on
        // the other side since is copied back instead.
        const auto missingOn = [&](bool Right) {
            const TSyncDbSideSlot& missing = Right ? R : L;
            const int slotNumber = Right ? rightSlot : leftSlot;
            if (!(missing.Flags & SlotDeleted)) {
                TSyncDbSideSlot flagged = rec.Slot(slotNumber);
                flagged.Flags |= SlotDeleted;
                rec.SetSlot(slotNumber, flagged);
                Database->PutRecord(index, rec);
                smartTrackingTrace(Right ? " Flagging deletion for right side in database"
                                         : " Flagging deletion for left side in database");
            }
            if (Right ? E.Lmodified : E.Rmodified) {
                E.Action = Right ? cmLeftToRight : cmRightToLeft;
                remove = false;
                smartTrackingTrace(Right ? " Left side modified, therefore not deleting but copying L2R."
                                         : " Right side modified, therefore not deleting but copying R2L.");
            }
        };
        if (!E.Lexists) missingOn(false);
        if (!E.Rexists) missingOn(true);
    }
    // A file restored from a backup is older than its recorded deletion.
    if (E.Lexists && L.LastAction == cmDelete && Krutils::FileTimeToLocalDateTime(E.TimeLeft) < L.Recorded) {
        remove = false;
        smartTrackingTrace(" Last left action=Delete @ " + dateTimeText(L.Recorded) + " > Left File Time (" +
                           dateTimeText(Krutils::FileTimeToLocalDateTime(E.TimeLeft)) + ") -> not deleting.");
    }
    if (E.Rexists && R.LastAction == cmDelete && Krutils::FileTimeToLocalDateTime(E.TimeRight) < R.Recorded) {
        remove = false;
        smartTrackingTrace(
            " Last right action=Delete @ " + dateTimeText(R.Recorded) + " > Right File Time (" +
            dateTimeText(Krutils::FileTimeToLocalDateTime(E.TimeRight)) + ") -> not deleting.");
    }
    if (!remove) return;

    // The deletion runs on the side where the entry still exists: only in a
    // direction that is on, for folders as for files.
    const bool directionOn = (E.Rexists && LeftToRight) || (E.Lexists && RightToLeft);
    const QByteArray state =
        "Transm=" + QByteArray::number(RemovableMediumState) + ", RightIsRem=" + jn(RightIsRemovable);
    const QByteArray slotText = ", UseRightIdx:" + QByteArray::number(rightSlot) +
                                ", Database.rvx:" + QByteArray::number(Database->RightSlot) +
                                ", RightFlags=" + QByteArray::number(rec.Slot(Database->RightSlot).Flags);
    if (folder) {
        if ((deletionMode == 1 || deletionMode == 2) && directionOn) {
            E.Action = E.FirstAction = cmDelete;
            if (deletionMode == 2) E.MoveToDeletedFolder = true;
            smartTrackingTrace(" -> going to delete this folder.");
        }
        return;
    }
    switch (deletionMode) {
    case 0:
        if (E.Lexists) {
            // A database kept on the removable medium saw the medium's side
            // only: its left deletions are not counted.
            if (RemovableMediumState != 2) ++SmartTrackingDeletionsLeft;
            E.Flags |= EntryFlags::DeletionCounted;
            E.Action = cmNot;
            smartTrackingTrace(" -> desired action: nothing (A).");
        }
        if (E.Rexists) {
            ++SmartTrackingDeletionsRight;
            E.Flags |= EntryFlags::DeletionCounted;
            E.Action = cmNot;
            smartTrackingTrace(" -> desired action: nothing (B).");
        }
        smartTrackingTrace(" -> desired action: nothing, but mode stays at " +
                           SyncFileStuff::ActionName(E.Action));
        break;
    case 1:
    case 2:
        if (!directionOn) break;
        if (DoubleCheck(E)) {
            smartTrackingTrace("Deleting; " + state + slotText);
            if (SyncProfileBaseClass::DeletionsLogOpen()) LogDeletionDecision("SmartTracking", E);
            E.Action = E.FirstAction = cmDelete;
            if (deletionMode == 2) E.MoveToDeletedFolder = true;
        } else {
            smartTrackingTrace("Deletion ignored; " + state + ", MediaIsRight=" + jn(RightIsRemovableMedium) +
                               slotText);
        }
        break;
    default:
        smartTrackingTrace(" -> desired action: " + QByteArray::number(deletionMode) + ", mode stays at " +
                           SyncFileStuff::ActionName(E.Action));
        break;
    }
}
