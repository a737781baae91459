// The passes over the whole built list, after every entry got its action:
// moved files, exact-mirror deletions (each one checked against the disk
// once more), the options that add or replace nothing, the direction
// masks, the flat right side, empty files to object stores, and at last the
// direction each folder must be created in. None adds or removes entries.
//
// The two passes that pair entries by name (moved files, flat right side)
// look their partners up in a table of names instead of comparing every
// entry with every other; they visit the partners in list order, so the
// first partner in list order still wins.
#include "base/KrutilsPaths.h"
#include "engine/prepare/FolderScan.h"
#include "engine/prepare/HeldBelowBase.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/Progress.h"
#include "platform/Fs.h"
#include "profile/EntryFlags.h"
#include "profile/LoggablePath.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"

#include <QHash>

#include <cstdlib>
#include <vector>

using namespace EntryFlags;
using SyncProfilePrep::PumpUnlessThreadMode;

namespace {

constexpr FileTime64 TwoSeconds = 20'000'000;

bool isFolder(const TFileListEntry& E) {
    return E.IsFolderLeft || E.IsFolderRight;
}

// "folder/name" of an entry as log lines write it.
QByteArray entryText(const TFileListEntry& E) {
    return Loggable::PathA(SyncFileStuff::GetEntryFolderW(E) + QChar(PathDelim) +
                           SyncFileStuff::GetEntryNameW(E, false));
}

// The relative folder of an entry as a moved-to folder ("/" at the top).
QByteArray movedToFolder(const TFileListEntry& E) {
    return E.Folder.isEmpty() ? SysUtilsW::PackWide(QString(QChar(PathDelim))) : E.Folder;
}

// Partners of a pairing pass, by stored name, in list order.
using TNameIndex = QHash<QByteArray, std::vector<std::int32_t>>;

class TPassProgress {
public:
    TPassProgress(const QString& Text, std::int32_t Max) : on_(!SyncProfileBaseClass::ThreadMode) {
        if (!on_) return;
        TFProgress* w = Progress::ProgressForm();
        TFProgress::StartCount(w, Max, true, true);
        if (Text.isEmpty()) return;
        TFProgress::SetText(w, Text, true, Text);
        TFProgress::SetCancelCaption(w, QByteArrayLiteral("Überspringen"));
    }
    ~TPassProgress() {
        if (on_) TFProgress::StopProgress(Progress::ProgressForm());
    }
    void Step(std::int32_t Position) {
        if (on_) TFProgress::UpdateProgress(Progress::ProgressForm(), Position);
    }

private:
    bool on_;
};

} // namespace

bool tSyncProfilePrep::timesMatchForPairing(FileTime64 A, FileTime64 B, bool Imprecise) const {
    return IgnoreTimestamp || std::llabs(A - B) <= TwoSeconds ||
           SyncFileStuff::FileTimesMatch(A, B, IgnoreSmallTimeDifferences, IgnoreExactHourDifferences,
                                         Imprecise, MaxHourDifference, MaxSecondsDifference);
}

void tSyncProfilePrep::UncountDeletion(TFileListEntry& E) {
    if (!(E.Flags & DeletionCounted)) return;
    if (E.Rexists && SmartTrackingDeletionsRight > 0) --SmartTrackingDeletionsRight;
    if (E.Lexists && SmartTrackingDeletionsLeft > 0) --SmartTrackingDeletionsLeft;
    E.Flags &= ~DeletionCounted;
}

// ---- Moved files ----

void tSyncProfilePrep::FindMovedFiles() {
    SetCheckpoint("FMF");
    if (Counters.LeftItemsFound <= 0 || Counters.RightItemsFound <= 0 || Counters.RightOnlyFiles <= 0 ||
        Counters.LeftOnlyFiles <= 0 || !IncludeSubfolders)
        return;
    const std::int32_t n = std::int32_t(FileList.size());
    TPassProgress progress(QStringLiteral("Suche nach verschobenen Dateien"), n);
    SetCheckpoint("FMF 1");

    // Files on one side only, by name: the only possible partners.
    TNameIndex leftOnly, rightOnly;
    for (std::int32_t i = 0; i < n; ++i) {
        const TFileListEntry& e = *FileList[std::size_t(i)];
        // Where a name changed between file and folder, nothing moved.
        if (isFolder(e) || e.Lexists == e.Rexists || e.TypeChange != TTypeChange::None) continue;
        (e.Lexists ? leftOnly : rightOnly)[e.Name].push_back(i);
    }
    std::vector<char> paired(std::size_t(n), 0);
    const std::int32_t limit = std::min(Counters.RightOnlyFiles, Counters.LeftOnlyFiles);
    const bool fromRight = DetectMovedFromRightOnly(), fromLeft = DetectMovedFromLeftOnly();
    std::int32_t pairs = 0;
    std::int32_t inner = 0;
    bool stop = false;
    for (std::int32_t i = 0; i < n && !stop; ++i) {
        if (i % 32 == 0) {
            PumpUnlessThreadMode();
            if (IsAborted()) break;
            progress.Step(i);
        }
        if (pairs >= limit) break;
        TFileListEntry& a = *FileList[std::size_t(i)];
        if (paired[std::size_t(i)] || a.Action == cmMove || isFolder(a) || a.Lexists == a.Rexists) continue;
        if (a.Action == cmNot && !(a.Flags & DeletionCounted)) continue;
        const bool aRight = a.Rexists;
        if (aRight ? !fromRight : !fromLeft) continue;
        const TNameIndex& partners = aRight ? leftOnly : rightOnly;
        const auto found = partners.constFind(a.Name);
        if (found == partners.constEnd()) continue;
        const bool imprecise = (a.Flags & ImpreciseTime) != 0;
        for (const std::int32_t j : *found) {
            if (++inner % 100 == 0) {
                PumpUnlessThreadMode();
                if (IsAborted()) {
                    stop = true;
                    break;
                }
            }
            if (j == i || paired[std::size_t(j)]) continue;
            TFileListEntry& b = *FileList[std::size_t(j)];
            if (b.Action == cmMove) continue;
            const bool same = aRight ? SizesEqual(b.SizeLeft, a.SizeRight) &&
                                           timesMatchForPairing(a.TimeRight, b.TimeLeft, imprecise)
                                     : SizesEqual(a.SizeLeft, b.SizeRight) &&
                                           timesMatchForPairing(a.TimeLeft, b.TimeRight, imprecise);
            if (!same) continue;
            a.Action = a.FirstAction = b.Action = b.FirstAction = cmMove;
            UncountDeletion(a);
            UncountDeletion(b);
            a.InfoText = movedToFolder(b);
            b.InfoText = movedToFolder(a);
            paired[std::size_t(i)] = paired[std::size_t(j)] = 1;
            if (MovedFileMode == 2) {
                // The side where the file vanished since the last run is
                // where the move happened; the other side follows it.
                const auto adjust = [](const TFileListEntry& E) -> std::uint8_t {
                    return E.Rexists ? (E.Lexistchanged && !E.Rexistchanged)
                                     : (E.Rexistchanged && !E.Lexistchanged);
                };
                a.State[SyncProfilePrep::MovedAdjustOwnSide] = adjust(a);
                b.State[SyncProfilePrep::MovedAdjustOwnSide] = adjust(b);
                if (!a.State[SyncProfilePrep::MovedAdjustOwnSide] &&
                    b.State[SyncProfilePrep::MovedAdjustOwnSide])
                    a.Action = cmNot;
                if (a.State[SyncProfilePrep::MovedAdjustOwnSide]) b.Action = cmNot;
            }
            ++pairs;
            break;
        }
    }
    SetCheckpoint("FMF 2");
    if (!Progress::Silent.load()) {
        // Cancelling only skipped the search.
        AbortFlag = 0;
        TFProgress* w = Progress::FProgress;
        if (!SyncProfileBaseClass::ThreadMode && w && w->Cancelled.load() != 0) {
            UserCancelled = true;
            w->Cancelled.store(0);
        }
    }
    SetCheckpoint("FMF X");
}

// ---- Exact mirror ----

bool tSyncProfilePrep::inVersionsFolder(const TFileListEntry& E) const {
    if (!KeepMultipleVersions || !UseVersionsFolder) return false;
    const QString older = VersionsFolder.isEmpty() ? QStringLiteral("Older") : VersionsFolder;
    if (isFolder(E) && SyncFileStuff::GetEntryNameW(E, false).compare(older, Qt::CaseInsensitive) == 0)
        return true;
    const QStringList parts = SyncFileStuff::GetEntryFolderW(E).split(QChar(PathDelim), Qt::SkipEmptyParts);
    for (const QString& p : parts)
        if (p.compare(older, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool tSyncProfilePrep::exactMirrorCandidate(const TFileListEntry& E) const {
    if (E.Lexists == E.Rexists || E.Action == cmMove || E.LinkOnOtherSide) return false;
    // An item that the source's item of the other type replaces is decided
    // already: the source holds its name, as the other type.
    if (E.TypeChange == TTypeChange::Replaced) return false;
    if (!((E.Rexists && LeftToRight) || (E.Lexists && RightToLeft))) return false;
    // The kept versions of the destination and the system's own version and
    // checksum files are never mirrored away, whether they lie in the
    // versions folder, below it or beside their file.
    if (inVersionsFolder(E) || E.IsSpecial) return false;
    if (isFolder(E) && !RemoveEmptiedFolders) return false;
    if ((E.Flags & ShareEntry) && E.Action == cmNot) return false;
    return true;
}

void tSyncProfilePrep::SetExactMirrorDeletions() {
    FoldersMarkedForDeletion = 0;
    if (!ExactMirror || LeftToRight == RightToLeft) return;
    const bool deletionsLog = SyncProfileBaseClass::DeletionsLogOpen();
    for (auto& p : FileList) {
        TFileListEntry& e = *p;
        if (!exactMirrorCandidate(e) || !DoubleCheck(e)) continue;
        e.Action = e.FirstAction = cmDelete;
        e.DeletionCandidate = true;
        if (deletionsLog) LogDeletionDecision("SetExactMirrorDeletions", e);
        if (isFolder(e)) {
            ++FoldersMarkedForDeletion;
            if (RunLogOn) WriteLog("Folder marked for deletion: " + entryText(e));
        }
    }
    if (RunLogOn && FoldersMarkedForDeletion > 0) WriteLog(QByteArray());
}

bool tSyncProfilePrep::DoubleCheck(TFileListEntry& E) {
    if (E.Lexists && E.Rexists) return false;
    const bool missingLeft = !E.Lexists;
    const QString base =
        missingLeft ? SyncFileStuff::GetEntryLeftBase(E) : SyncFileStuff::GetEntryRightBase(E);
    if (Krutils::IsRemoteURL(base)) return true;
    // All files of a flat right side lie in its base.
    const QString folder = !missingLeft && FlatRightSide ? QString() : SyncFileStuff::GetEntryFolderW(E);
    const QString path = Krutils::NormalizePath(base + QChar(PathDelim) + folder + QChar(PathDelim) +
                                                SyncFileStuff::GetEntryNameW(E, false));
    // Looked for as the scan reaches that side: from its base, never through
    // a link on the way; what cannot be reached so is missing there.
    platform::PinnedPath held;
    const platform::HeldName at = SyncProfilePrep::HeldNameBelowBase(held, base, path, FollowJunctionPoints);
    platform::FileInfo info;
    if (!at.isValid() || !platform::statAt(at, info)) return true;
    E.Action = E.FirstAction = cmNot;
    E.Lexists = E.Rexists = true;
    if (SyncProfileBaseClass::DeletionsLogOpen())
        LogDeletion("NOT deleted due to DoubleCheck," + entryText(E) + ",exists both on," +
                    Loggable::PathA(SyncFileStuff::GetEntryLeftBase(E)) + ",and on," +
                    Loggable::PathA(SyncFileStuff::GetEntryRightBase(E)));
    return false;
}

void tSyncProfilePrep::LogDeletionDecision(const QByteArray& Reason, const TFileListEntry& E) {
    const QString left = SyncFileStuff::GetEntryLeftBase(E), right = SyncFileStuff::GetEntryRightBase(E);
    LogDeletion(Reason + "," + entryText(E) + ",should be deleted on," +
                Loggable::PathA(E.Lexists ? left : right) + ",because it does not exist on," +
                Loggable::PathA(E.Lexists ? right : left));
}

// ---- Options that add or replace nothing, direction masks ----

void tSyncProfilePrep::ClearOneSidedActions() {
    for (auto& p : FileList)
        if (p->Lexists != p->Rexists) p->Action = p->FirstAction = cmNot;
}

void tSyncProfilePrep::ClearTwoSidedActions() {
    for (auto& p : FileList)
        if (p->Lexists == p->Rexists) p->Action = p->FirstAction = cmNot;
}

void tSyncProfilePrep::ApplyDirectionMasks() {
    const QString all = QStringLiteral("*");
    for (auto& p : FileList) {
        TFileListEntry& e = *p;
        if (isFolder(e)) continue;
        const QString name = SyncFileStuff::GetEntryNameW(e, false);
        const QString path = Krutils::NormalizePath(QChar(PathDelim) + SyncFileStuff::GetEntryFolderW(e) +
                                                    QChar(PathDelim) + name);
        if (SyncFileStuff::MatchesMaskList(name, path, Restrictions, all)) continue;
        switch (e.Action) {
        case cmLeftToRight:
        case cmLeftToRightAfterRename:
            if (RestrictLeftToRight) e.Action = cmNot;
            break;
        case cmRightToLeft:
        case cmRightToLeftAfterRename:
            if (RestrictRightToLeft) e.Action = cmNot;
            break;
        case cmRenameLeftCopyBoth:
        case cmRenameRightCopyBoth:
            // With both directions restricted the file goes nowhere.
            if (RestrictLeftToRight && RestrictRightToLeft)
                e.Action = cmNot;
            else
                e.Action = RestrictRightToLeft ? cmLeftToRightAfterRename : cmRightToLeftAfterRename;
            break;
        default:
            break;
        }
    }
}

// ---- Flat right side ----

void tSyncProfilePrep::MatchFlatRightSide() {
    static const QByteArray SeveralFolders =
        "File exists in several folders on the left, but the right side is flat.";
    const std::int32_t n = std::int32_t(FileList.size());
    TNameIndex rightFiles;
    for (std::int32_t j = 0; j < n; ++j)
        if (!FileList[std::size_t(j)]->IsFolderRight) rightFiles[FileList[std::size_t(j)]->Name].push_back(j);
    TPassProgress progress(QString(), n);
    std::int32_t inner = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        PumpUnlessThreadMode();
        if (IsAborted()) return;
        TFileListEntry& p = *FileList[std::size_t(i)];
        if (!p.LeftPresent || p.RightPresent || p.IsFolderLeft) continue;
        const auto found = rightFiles.constFind(p.Name);
        if (found == rightFiles.constEnd()) continue;
        const bool imprecise = (p.Flags & ImpreciseTime) != 0;
        for (const std::int32_t j : *found) {
            if (++inner % 100 == 0) {
                progress.Step(i);
                PumpUnlessThreadMode();
                if (IsAborted()) return;
            }
            if (j == i) continue;
            TFileListEntry& q = *FileList[std::size_t(j)];
            // Only a right file can equal a left one.
            if (!q.RightPresent) continue;
            const bool equal = SizesEqual(p.SizeLeft, q.SizeRight) &&
                               timesMatchForPairing(p.TimeLeft, q.TimeRight, imprecise);
            if (q.Folder.isEmpty() && q.Rexists) {
                if (equal) {
                    p.Action = cmNot;
                    UncountDeletion(p);
                    UncountDeletion(q);
                    q.Action = q.Action == cmLeftToRight ? cmConflict : cmNot;
                } else if (q.Lexists) {
                    p.Action = cmConflict;
                    p.InfoText = SeveralFolders;
                }
                p.Rexists = q.Rexists;
                p.RightPresent = q.RightPresent;
                p.TimeRight = q.TimeRight;
                p.SizeRight = q.SizeRight;
            } else if (!q.Folder.isEmpty() && !equal && q.Lexists) {
                p.Action = cmConflict;
                p.InfoText = SeveralFolders;
            }
        }
    }
}

// ---- Folder directions ----

void tSyncProfilePrep::PropagateFolderDirections() {
    SetCheckpoint("PropFD");
    // The folders that enclose the current entry, innermost last; each
    // gathers the sides written below it (bit 1 left, bit 2 right).
    struct TOpenFolder {
        std::int32_t Index;
        std::int32_t Level;
        std::uint32_t Own;
        std::uint32_t Below;
    };
    std::vector<TOpenFolder> open;
    std::uint32_t topMask = 0;
    const auto levelMask = [&]() -> std::uint32_t& { return open.empty() ? topMask : open.back().Below; };
    const auto close = [&] {
        const TOpenFolder f = open.back();
        open.pop_back();
        TFileListEntry& e = *FileList[std::size_t(f.Index)];
        const std::uint32_t mask = (f.Below | f.Own) & (FolderWritesLeft | FolderWritesRight);
        e.Flags = (e.Flags & ~(FolderWritesLeft | FolderWritesRight)) | mask;
        if (e.Action == cmNot || e.Action == cmUndetermined || e.Action == cmDelete) {
            // Something is written below a folder that the side lacks: it is
            // created (and a folder marked for deletion stays).
            if ((f.Below & FolderWritesRight) && !e.RightPresent)
                e.Action = cmLeftToRight;
            else if ((f.Below & FolderWritesLeft) && !e.LeftPresent)
                e.Action = cmRightToLeft;
            e.FirstAction = e.Action;
        }
        levelMask() |= mask;
    };
    const bool moveFiles = MoveFilesMode != 0;
    for (std::int32_t i = 0; i < std::int32_t(FileList.size()); ++i) {
        TFileListEntry& e = *FileList[std::size_t(i)];
        while (!open.empty() && open.back().Level >= e.Level)
            close();
        e.ParentIndex = open.empty() ? -1 : open.back().Index;
        std::uint32_t own = 0;
        if (e.Included) {
            std::uint32_t& level = levelMask();
            switch (e.Action) {
            case cmLeftToRight:
                own = FolderWritesRight;
                level |= moveFiles ? 3u : FolderWritesRight;
                break;
            case cmRightToLeft:
                own = moveFiles ? 3u : FolderWritesLeft;
                level |= moveFiles ? 3u : FolderWritesLeft;
                break;
            case cmConflict:
            case cmMove:
            case cmDelete:
            case cmDeleteFromSource:
                if (e.Lexists) level |= FolderWritesLeft;
                if (e.Rexists) level |= FolderWritesRight;
                break;
            case cmLeftToRightAfterRename:
            case cmRightToLeftAfterRename:
            case cmRenameLeftCopyBoth:
            case cmRenameRightCopyBoth:
                level |= 3u;
                break;
            case cmAdjustCase:
            case cmAdjustFolderTime:
            case cmOwner:
            case cmGroup:
            case cmPermissions:
            case cmOwnPerm:
            case cmGrpPerm:
            case cmAttributes:
                own = LeftToRight ? FolderWritesRight : FolderWritesLeft;
                level |= own;
                break;
            default:
                break;
            }
        }
        if (e.IsFolderLeft && e.IsFolderRight) open.push_back({i, e.Level, own, 0});
    }
    while (!open.empty())
        close();
}

// ---- The prepare step ----

void tSyncProfilePrep::RunPostPasses() {
    auto scope = EnterRunThread();
    if (IsAborted()) return;
    if (DetectMoved && MovedFileMode != 3 && !FlatRightSide) {
        ShowStatus(3, ProgressSteps, 2, QStringLiteral("Verschobene Dateien"), 0, 0);
        FindMovedFiles();
    }
    if (!IsAborted() && ExactMirror) SetExactMirrorDeletions();
    if (!IsAborted() && DontAddFiles) ClearOneSidedActions();
    if (!IsAborted() && DontReplaceFiles) ClearTwoSidedActions();
    if (!IsAborted() && (RestrictLeftToRight || RestrictRightToLeft) && !Restrictions.trimmed().isEmpty())
        ApplyDirectionMasks();
    if (!IsAborted() && FlatRightSide) MatchFlatRightSide();
    // Empty files go to object stores like any other file: an empty upload
    // is signed and sent whole.
    if (IsAborted()) return;
    PrepSyncPreview(true, false);
    PropagateFolderDirections();
    // What the host's preview refresh does once the list is prepared.
    if (!SyncProfileBaseClass::ThreadMode && HasPreviewWindow()) PrepSyncPreview(!ShowsPreviewRows(), true);
}
