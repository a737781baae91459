// The preview walk: the last step of preparing. It settles each entry's
// final action, decides which entries the preview shows (the Included flag:
// the copy phase carries out included entries only), numbers the rows,
// adds up the totals that the preview labels, the safety checks and the
// progress of the run read, and hands the rows to the host.
//
// A folder row is shown as soon as the walk reaches the folder, but handed
// to the host only once a row below it is shown or the folder passes the
// filters itself; a folder whose rows were all filtered away disappears
// again.
#include "base/KrutilsDates.h"
#include "base/KrutilsPaths.h"
#include "engine/prepare/FolderScan.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/Progress.h"
#include "profile/EntryFlags.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"

#include <limits>

using namespace EntryFlags;

namespace {

// The two rename-and-copy-both actions answer true here and in copiesToLeft. Such an entry
// therefore adds to the totals of both directions and counts as running against a one-way profile.
bool copiesToRight(int A) {
    return A == cmLeftToRight || A == cmLeftToRightAfterRename || A == cmRenameLeftCopyBoth ||
           A == cmRenameRightCopyBoth;
}

bool copiesToLeft(int A) {
    return A == cmRightToLeft || A == cmRightToLeftAfterRename || A == cmRenameLeftCopyBoth ||
           A == cmRenameRightCopyBoth;
}

// A name that is a folder on one side and a file on the other is a
// conflict to be solved, shown as a file row.
bool isFolderRow(const TFileListEntry& E) {
    return E.IsFolderLeft && E.IsFolderRight;
}

// The range test relies on the enumerators from cmOwner to cmAttributes lying side by side. An
// action inserted between them would count as an adjustment, pass the filters even when unaffected
// entries are hidden, and survive the empty-folder rule.
bool isAdjustment(int A) {
    return A == cmAdjustCase || A == cmAdjustFolderTime || (A >= cmOwner && A <= cmAttributes);
}

} // namespace

// The action alone picks the copy symbols. LeftToRight only decides which way the adjustment texts
// point, so a profile with both directions set gets the rightward wording.
QString SyncProfilePrep::PreviewActionText(const TFileListEntry& E, bool LeftToRight) {
    const auto two = [LeftToRight](const char* Right, const char* Left) {
        return QString::fromUtf8(LeftToRight ? Right : Left);
    };
    switch (E.Action) {
    case cmLeftToRight:
        return QString(QChar(232));
    case cmRightToLeft:
        return QString(QChar(231));
    case cmLeftToRightAfterRename:
        return QString(QChar(236));
    case cmRightToLeftAfterRename:
        return QString(QChar(235));
    case cmRenameLeftCopyBoth:
        return QString(QChar(236)) + QChar(231);
    case cmRenameRightCopyBoth:
        return QString(QChar(235)) + QChar(232);
    case cmMove:
        return QStringLiteral("VERSCH.");
    case cmDelete:
    case cmDeleteFromSource:
        return QStringLiteral("LÖSCHEN");
    case cmConflict:
        return (E.Flags & ContentsDiffer) ? QStringLiteral("UNGLEICH") : QStringLiteral("KONFLIKT");
    case cmAdjustCase:
        return two("Case->", "<-Case");
    case cmAdjustFolderTime:
        return two("Zeit->", "<-Zeit");
    case cmOwner:
        return two("Bes.->", "<-Bes.");
    case cmGroup:
        return two("Gruppe->", "<-Gruppe");
    case cmPermissions:
        return two("Rechte->", "<-Rechte");
    case cmOwnPerm:
        return two("Bes/Rechte->", "<-Bes/Rechte");
    case cmGrpPerm:
        return two("Grp/Rechte->", "<-Grp./Rechte");
    case cmAttributes:
        return two("Attr->", "<-Attr");
    default:
        // Entries with nothing to do end here. They read "gleich" only when the contents were
        // flagged identical, and otherwise the cell stays empty.
        return (E.Flags & ContentsIdentical) ? QStringLiteral("gleich") : QString();
    }
}

// Makes one pass over FileList, which must list a folder before its contents, with Level as the
// depth. Folders wait in a stack by depth until something below them is shown or they end.
// WithoutRows still settles actions, flags and totals and only leaves out the hand-over of rows.
// KeepActions skips the mirror and empty-folder rules, but a folder marked for deletion can still
// lose that mark.
void tSyncProfilePrep::PrepSyncPreview(bool WithoutRows, bool KeepActions) {
    PreviewStatistics = TPreviewStatistics();
    PreviewRowCount = 0;
    // Row numbers start at 1, so slot 0 stays unused. An entry takes at most one row, which keeps
    // the list's size plus one large enough. Slots above PreviewRowCount may hold leftovers of
    // folders taken out again and must not be read.
    PreviewRows.assign(FileList.size() + 1, 0);
    if (FileList.empty()) {
        SetCheckpoint("PrepSPE");
        return;
    }
    const bool threadMode = SyncProfileBaseClass::ThreadMode;
    // True when exactly one direction is set; a two-way profile is never treated as a mirror, even
    // with ExactMirror on.
    const bool oneWay = LeftToRight != RightToLeft;
    const bool mirror = ExactMirror && oneWay;
    const auto traverserOf = [this](bool Right) {
        return Right ? RightTraverser.get() : LeftTraverser.get();
    };
    const bool leftRemote = Krutils::IsRemoteURL(LeftPathExpanded);
    const bool rightRemote = Krutils::IsRemoteURL(RightPathExpanded);
    SyncProfilePrep::PumpUnlessThreadMode();
    const bool progress = !threadMode && ShowPreviewBuildProgress();
    if (progress) {
        TFProgress::StartCount(Progress::ProgressForm(), std::int32_t(FileList.size()), true, true);
        TFProgress::SetText(Progress::ProgressForm(), QStringLiteral("Vorschau wird erstellt"), true,
                            QStringLiteral("Vorschau wird erstellt"));
    }
    SetCheckpoint("PrepSP1");

    // What the preview filters let through, for a file and for a folder row
    // that has nothing shown below it.
    const bool adjustLeft = AdjustMovedFilesOnLeft();
    // The order of the tests matters. The orphan, duplicate and deletion filters apply to deletion
    // candidates too; the tests after them do not. Since the result decides Included, a hidden
    // deletion is also one that is not carried out.
    const auto passes = [&](const TFileListEntry& E) {
        const bool both = E.Lexists && E.Rexists;
        if (both ? PreviewShowsOnlyOrphans() : PreviewShowsOnlyDuplicates()) return false;
        if (E.Action == cmDelete) {
            if (!PreviewShowsDeletions() || PreviewShowsOnlyUnaffected() || PreviewShowsOnlyMovedFiles())
                return false;
        } else if (PreviewShowsOnlyDeletions()) {
            return false;
        }
        // A candidate whose action is not cmDelete is still shown here, even when unaffected
        // entries are hidden.
        if (E.DeletionCandidate) return true;
        if (PreviewShowsOnlyMovedFiles() && E.Action != cmMove) return false;
        // A moved file is shown only if it exists on the side where moves are adjusted, unless its
        // MovedAdjustOwnSide state is set.
        if (E.Action == cmMove && !E.State[SyncProfilePrep::MovedAdjustOwnSide] &&
            !(adjustLeft ? E.Lexists : E.Rexists))
            return false;
        // A one-way profile never copies against its direction, whatever
        // the host's filter shows.
        if (oneWay && ((copiesToLeft(E.Action) && !RightToLeft) || (copiesToRight(E.Action) && !LeftToRight)))
            return false;
        switch (E.Action) {
        case cmLeftToRight:
        case cmLeftToRightAfterRename:
            return PreviewShowsLeftToRight();
        case cmRightToLeft:
        case cmRightToLeftAfterRename:
            return PreviewShowsRightToLeft();
        // One-way profiles do not get this far with these actions: with only LeftToRight set,
        // copiesToLeft is true for both and the test above has already refused them. Otherwise one
        // shown direction is enough.
        case cmRenameLeftCopyBoth:
        case cmRenameRightCopyBoth:
            return PreviewShowsLeftToRight() || PreviewShowsRightToLeft();
        case cmMove:
            return PreviewShowsMovedFiles();
        case cmConflict:
        case cmDelete:
            return true;
        default:
            return isAdjustment(E.Action) || PreviewShowsUnaffected();
        }
    };

    // Time and Size are left untouched where nothing applies, so a side without the entry keeps
    // empty cells. The exception is a moved file, whose missing side names the folder it moved to.
    const auto sideColumns = [&](const TFileListEntry& E, bool Right, QString& Time, QString& Size) {
        const bool exists = Right ? E.Rexists : E.Lexists;
        const bool folder = Right ? E.IsFolderRight : E.IsFolderLeft;
        const FileTime64 t = Right ? E.TimeRight : E.TimeLeft;
        if (E.Action == cmMove && !exists) {
            Time = QStringLiteral("->") + SyncFileStuff::GetEntryMovedFolder(E);
        } else if ((E.Flags & ShareEntry) && exists) {
            // For a share entry the size field holds an index into that side's share list, counted
            // from 1, hence the minus one below. An invalid index leaves the cell empty.
            const std::int64_t index = Right ? E.SizeRight : E.SizeLeft;
            if (Right ? IsValidRightShareIndex(index) : IsValidLeftShareIndex(index))
                Time = (Right ? RightShareInfo : LeftShareInfo).at(qsizetype(index - 1)).shi502_path;
        } else if (exists && !(folder && t == 0)) {
            const bool seconds = !(IgnoreSeconds || (E.Flags & ImpreciseTime));
            Krutils::FileTimeToText(t, seconds, false, Time);
        }
        if (folder)
            Size = QStringLiteral("<DIR>   ");
        else if (exists)
            Size = SyncFileStuff::FormatSize(false, Right ? E.SizeRight : E.SizeLeft);
    };
    // The columns are number, name, left time and size, action, right time and size. A folder row
    // shows its path in place of the bare name and has no number.
    const auto columnsOf = [&](const TFileListEntry& E) {
        std::array<QString, 7> c;
        if (isFolderRow(E)) {
            c[1] =
                SyncFileStuff::GetEntryFolderW(E) + QChar(PathDelim) + SyncFileStuff::GetEntryNameW(E, false);
        } else {
            c[0] = QString::number(E.EntryOrdinal);
            c[1] = SyncFileStuff::GetEntryNameW(E, false);
        }
        sideColumns(E, false, c[2], c[3]);
        c[4] = SyncProfilePrep::PreviewActionText(E, LeftToRight);
        sideColumns(E, true, c[5], c[6]);
        return c;
    };
    // May run more than once for the same row number, when a folder's action changes after its row
    // was handed over.
    const auto emitRow = [&](std::int32_t Row, TFileListEntry& E) {
        if (!WithoutRows) AddPreviewRow(Row, columnsOf(E), E, true, true);
    };

    // The folders enclosing the current entry, by depth.
    struct TPending {
        // A negative index marks a depth with no open folder; the loops over the stack skip it.
        std::int32_t Index = -1;
        std::int32_t Row = 0;
        bool ShownBelow = false;
        bool Emitted = false;
    };
    std::vector<TPending> pending;
    // Growing the vector moves its elements, so a TPending reference must not be kept across a
    // call of this.
    const auto at = [&](std::int32_t Depth) -> TPending& {
        if (std::size_t(Depth) >= pending.size()) pending.resize(std::size_t(Depth) + 1);
        return pending[std::size_t(Depth)];
    };
    // Something below the folder at Depth (and so below those above it) is
    // shown: they are handed to the host from the outermost down.
    const auto confirm = [&](std::int32_t Depth) {
        // An entry at the top level calls this with -1, and the loop then does nothing. Going
        // outward in keeps a folder's row ahead of those of its subfolders.
        for (std::int32_t d = 0; d <= Depth && std::size_t(d) < pending.size(); ++d) {
            TPending& p = pending[std::size_t(d)];
            if (p.Index < 0) continue;
            p.ShownBelow = true;
            if (!p.Emitted) {
                p.Emitted = true;
                emitRow(p.Row, *FileList[std::size_t(p.Index)]);
            }
        }
    };
    // Ends the folders at Depth and deeper; an empty one that does not pass
    // the filters itself is taken out again.
    const auto closeFrom = [&](std::int32_t Depth) {
        // The deepest folder must go first. If it passes the filters, confirm marks the folders
        // above it before they are judged. It also means that a row taken out is the last one
        // numbered: with empty folders in rows 4 and 5, row 5 goes, then row 4, and the count is
        // back at 3.
        for (std::int32_t d = std::int32_t(pending.size()) - 1; d >= Depth; --d) {
            TPending& p = pending[std::size_t(d)];
            if (p.Index < 0) continue;
            TFileListEntry& f = *FileList[std::size_t(p.Index)];
            // The filters see the action the folder has now, which entries below it may have
            // changed since its row was numbered.
            if (!p.ShownBelow && !passes(f)) {
                f.Included = false;
                --PreviewRowCount;
                if (f.ActionOrdinal > 0) --PreviewStatistics.ActionCount;
                f.ActionOrdinal = 0;
            } else {
                confirm(d);
            }
            p = TPending();
        }
    };

    TPreviewStatistics& s = PreviewStatistics;
    for (std::size_t i = 0; i < FileList.size(); ++i) {
        TFileListEntry& e = *FileList[i];
        e.Included = false;
        e.EntryOrdinal = e.ActionOrdinal = 0;
        if (!threadMode && !HasPreviewWindow()) break;
        if (progress && i % 256 == 0) TFProgress::UpdateProgress(Progress::ProgressForm(), std::int32_t(i));
        const std::int32_t depth = std::max(e.Level, 0);
        // An entry ends the open folders at its own depth and below. After a folder at level 1 and
        // a file at level 2, the next entry at level 1 closes the first folder, while the one at
        // level 0 stays open.
        closeFrom(depth);

        if (!KeepActions) {
            // DoubleCheck is asked only about entries that are already candidates. The new action
            // must be set before the filters run below, because they treat deletions separately.
            if (mirror && e.Action != cmDelete && exactMirrorCandidate(e) && DoubleCheck(e)) {
                e.Action = cmDelete;
                e.DeletionCandidate = true;
                if (SyncProfileBaseClass::DeletionsLogOpen())
                    LogDeletionDecision("SetExactMirrorDeletions", e);
            }
            if (ExactMirror && (copiesToRight(e.Action) || copiesToLeft(e.Action))) {
                // In a mirror the copy direction is forced to that of the profile: with
                // LeftToRight, a cmRightToLeft entry becomes cmLeftToRight. Rename-and-copy-both
                // counts as toward the source as well and turns into a plain copy. The entry is
                // left alone only when the sizes match and a remote destination cannot set file
                // times, as a copy could not bring the times into line.
                const bool towardSource = LeftToRight ? copiesToLeft(e.Action) : copiesToRight(e.Action);
                const bool destinationRemote = LeftToRight ? rightRemote : leftRemote;
                KrFolderTraverse::tKrFolderTraverse* dest = traverserOf(LeftToRight);
                if (towardSource && SizesEqual(e.SizeLeft, e.SizeRight) && destinationRemote && dest &&
                    !dest->CanSetFileTime())
                    e.Action = cmNot;
                else
                    e.Action = LeftToRight ? cmLeftToRight : cmRightToLeft;
                e.FirstAction = e.Action;
            }
        }

        // Something kept below a folder marked for deletion keeps the folder.
        if (e.Action != cmDelete && e.Action != cmMove) {
            for (std::int32_t d = 0; d < depth && std::size_t(d) < pending.size(); ++d) {
                TPending& p = pending[std::size_t(d)];
                if (p.Index < 0) continue;
                TFileListEntry& f = *FileList[std::size_t(p.Index)];
                if (f.Action != cmDelete) continue;
                const bool onlyOnDestination =
                    LeftToRight ? (f.Rexists && !f.Lexists) : (f.Lexists && !f.Rexists);
                // In a mirror, a folder that stands only on the destination stays marked whatever
                // lies below it.
                if (mirror && onlyOnDestination) continue;
                f.Action = cmNot;
                if (f.ActionOrdinal > 0) {
                    --s.ActionCount;
                    f.ActionOrdinal = 0;
                }
                // A row already handed over is sent again with the new action. One still waiting
                // picks it up when it is confirmed.
                if (p.Emitted) emitRow(p.Row, f);
            }
        }

        if (isFolderRow(e)) {
            // A folder that takes the place of a file is made even when empty.
            if (!KeepActions && !e.DeletionCandidate && !CreateEmptyFolders && e.Action != cmDelete &&
                !isAdjustment(e.Action) && e.TypeChange != TTypeChange::Replaces && !e.LinkOnOtherSide)
                e.Action = cmUndetermined;
            // The number is taken now so that the folder comes before its contents; closeFrom
            // gives it back if the folder is dropped.
            const std::int32_t row = ++PreviewRowCount;
            PreviewRows[std::size_t(row)] = std::int32_t(i);
            e.Included = true;
            // cmNot and cmUndetermined are no work, so they keep ordinal 0, which later code reads
            // as not counted.
            if (e.Action != cmNot && e.Action != cmUndetermined) e.ActionOrdinal = ++s.ActionCount;
            TPending& p = at(depth);
            p.Index = std::int32_t(i);
            p.Row = row;
            continue;
        }

        // An entry refused here stays out of all the totals, and Included remains false from the
        // reset above.
        if (!passes(e)) continue;
        const std::int32_t row = ++PreviewRowCount;
        PreviewRows[std::size_t(row)] = std::int32_t(i);
        e.Included = true;
        // Counts file rows only, while the row number counts folders too: a folder in row 1 with
        // two files gives rows 2 and 3 the numbers 1 and 2.
        e.EntryOrdinal = ++s.ShownCount;
        if (e.Action != cmNot && e.Action != cmUndetermined) e.ActionOrdinal = ++s.ActionCount;
        if (e.Lexists) ++s.LeftFilesShown;
        if (e.Rexists) ++s.RightFilesShown;
        // A file on both sides counts with the mean of its sizes. Halving before adding avoids
        // overflow, and the remainders are added back: 5 and 7 give 2 + 3 + 1 = 6. A negative size
        // means unknown and is passed on as -1.
        if (e.Lexists && e.Rexists)
            SyncProfilePrep::AddKnownSize(s.ShownBytes, e.SizeLeft < 0 || e.SizeRight < 0
                                                            ? -1
                                                            : e.SizeLeft / 2 + e.SizeRight / 2 +
                                                                  (e.SizeLeft % 2 + e.SizeRight % 2) / 2);
        else
            SyncProfilePrep::AddKnownSize(s.ShownBytes, e.Lexists ? e.SizeLeft : e.SizeRight);
        // Adds the extra room a copy needs. Writing 100 bytes over a file of 30 adds 70, and with
        // no file there it adds the full 100. An unknown size turns the total into -1, and later
        // entries then leave it so.
        const auto growth = [](std::int64_t& Total, std::int64_t From, bool ToExists, std::int64_t To) {
            if (Total < 0) return;
            if (From < 0 || (ToExists && To < 0)) {
                Total = -1;
                return;
            }
            const std::int64_t g = From - (ToExists ? To : 0);
            // Tested before adding, because signed overflow is undefined in C++.
            if ((g > 0 && Total > std::numeric_limits<std::int64_t>::max() - g))
                Total = -1;
            else
                Total += g;
        };
        // This and the next block are separate tests, not alternatives, so that a
        // rename-and-copy-both entry is counted in each direction.
        if (copiesToRight(e.Action)) {
            s.LargestFile = std::max(s.LargestFile, e.SizeLeft);
            ++s.LeftToRightCount;
            SyncProfilePrep::AddKnownSize(s.LeftToRightBytes, e.SizeLeft);
            growth(s.LeftToRightSpaceNeeded, e.SizeLeft, e.Rexists, e.SizeRight);
            // Counts the copies to the right that involve a rename, whichever side is renamed.
            if (e.Action != cmLeftToRight) ++s.LeftToRightReplaceCount;
        }
        if (copiesToLeft(e.Action)) {
            s.LargestFile = std::max(s.LargestFile, e.SizeRight);
            ++s.RightToLeftCount;
            SyncProfilePrep::AddKnownSize(s.RightToLeftBytes, e.SizeRight);
            growth(s.RightToLeftSpaceNeeded, e.SizeRight, e.Lexists, e.SizeLeft);
            if (e.Action != cmRightToLeft) ++s.RightToLeftReplaceCount;
        }
        switch (e.Action) {
        case cmConflict:
            ++s.ConflictCount;
            if (e.Lexists) ++s.ConflictsLeft;
            if (e.Rexists) ++s.ConflictsRight;
            break;
        case cmMove:
            if (e.Lexists) {
                ++s.MovedLeftCount;
                SyncProfilePrep::AddKnownSize(s.MovedLeftBytes, e.SizeLeft);
            }
            if (e.Rexists) {
                ++s.MovedRightCount;
                SyncProfilePrep::AddKnownSize(s.MovedRightBytes, e.SizeRight);
            }
            break;
        case cmDelete:
            // Counts entries, whereas the side counters count files. A 10-byte file deleted on
            // both sides adds 1 here, 1 to each side and 20 to DeleteBytes.
            ++s.DeleteCount;
            if (e.Lexists) {
                ++s.DeleteLeftCount;
                SyncProfilePrep::AddKnownSize(s.DeleteLeftBytes, e.SizeLeft);
                SyncProfilePrep::AddKnownSize(s.DeleteBytes, e.SizeLeft);
            }
            if (e.Rexists) {
                ++s.DeleteRightCount;
                SyncProfilePrep::AddKnownSize(s.DeleteRightBytes, e.SizeRight);
                SyncProfilePrep::AddKnownSize(s.DeleteBytes, e.SizeRight);
            }
            break;
        default:
            break;
        }
        // The enclosing folders must be handed over before the entry's own row, so that the host
        // receives parents first.
        confirm(depth - 1);
        emitRow(row, e);
    }
    // No further entry ends the folders still open at the end of the list. Without this call they
    // would be neither taken out nor handed over if nothing below them was shown.
    closeFrom(0);
    if (progress) TFProgress::StopProgress(Progress::ProgressForm());
    SetCheckpoint("PrepSPE");
}

// Sends the top-level folder rows again with the profile's name in the name column and the other
// columns empty. It relies on the row table left by the last PrepSyncPreview.
void tSyncProfilePrep::RefreshTopFolderRows() {
    for (std::int32_t row = 1; row <= PreviewRowCount && std::size_t(row) < PreviewRows.size(); ++row) {
        const std::int32_t index = PreviewRows[std::size_t(row)];
        // The table holds plain indexes into FileList, so one that no longer fits the list is
        // skipped.
        if (index < 0 || std::size_t(index) >= FileList.size()) continue;
        TFileListEntry& e = *FileList[std::size_t(index)];
        if (!isFolderRow(e) || !e.Included || e.Level != 0) continue;
        std::array<QString, 7> c;
        c[1] = ProfileName;
        AddPreviewRow(row, c, e, true, true);
    }
}
