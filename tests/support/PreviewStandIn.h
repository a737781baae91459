#pragma once
// What the preview settles before the copy phase runs, for as long as the
// preparation does not yet do it itself: which entries are included (the
// copy phase carries out included entries only), the exact mirror's
// deletions and directions, the folders whose deletion a kept entry below
// them takes back, and the planned counts and byte totals of the copies.
// It follows the preview's rules with the filters of a host without a
// preview window (moved files, deletions and both directions of the profile
// shown, unaffected entries not), so the copy phase sees the list as it
// will see it from a real preview.
//
// Used only when the preparation left no preview behind (no preview row
// order was made); header-only, so that the benchmarks share it.
//
// The reference database the copy phase records into is loaded here too
// while the preparation does not load it: the home copy of the profile in
// the data folder.
#include "base/KrutilsPaths.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "platform/Fs.h"
#include "profile/SyncFileStuffEntries.h"

#include <QString>

#include <vector>

namespace testsupport {

inline bool PreviewLeftBehind(const tSyncProfilePrep& P) {
    return !P.PreviewRows.empty();
}

inline void IncludeAsThePreviewWould(tSyncProfilePrep& P) {
    TPreviewStatistics& st = P.PreviewStatistics;
    st = TPreviewStatistics();
    const bool oneWay = P.LeftToRight != P.RightToLeft;
    const auto isL2R = [](int A) {
        return A == cmLeftToRight || A == cmLeftToRightAfterRename || A == cmRenameLeftCopyBoth ||
               A == cmRenameRightCopyBoth;
    };
    const auto isR2L = [](int A) {
        return A == cmRightToLeft || A == cmRightToLeftAfterRename || A == cmRenameLeftCopyBoth ||
               A == cmRenameRightCopyBoth;
    };
    // Folder entries waiting at each depth for what lies below them.
    std::vector<TFileListEntry*> pending;
    const auto addBytes = [](std::int64_t& Total, std::int64_t Size) {
        if (Total < 0) return;
        Total = Size < 0 ? -1 : Total + Size;
    };
    for (const auto& up : P.FileList) {
        TFileListEntry& e = *up;
        e.Included = false;
        const bool folder = e.IsFolderLeft || e.IsFolderRight;
        const bool oneSided = e.Lexists != e.Rexists;
        // Exact mirror: what the source lacks goes on the destination.
        if (P.ExactMirror && oneWay && oneSided && e.Action != cmMove) {
            const bool missingOnSource = P.LeftToRight ? !e.Lexists : !e.Rexists;
            const QString name = SyncFileStuff::GetEntryNameW(e, false);
            const bool versionsFolder = P.KeepMultipleVersions && folder && name == P.VersionsFolder;
            if (missingOnSource && !versionsFolder) e.Action = cmDelete;
        }
        if (P.ExactMirror && oneWay && (isL2R(e.Action) || isR2L(e.Action)))
            e.Action = P.LeftToRight ? cmLeftToRight : cmRightToLeft;
        e.FirstAction = e.Action;
        // A kept entry takes back the deletion of the folders above it.
        if (e.Action != cmDelete && e.Action != cmMove) {
            for (TFileListEntry* f : pending) {
                if (!f || f->Level >= e.Level || f->Action != cmDelete) continue;
                const bool destinationOnly =
                    P.LeftToRight ? (!f->Lexists && f->Rexists) : (f->Lexists && !f->Rexists);
                if (!(P.ExactMirror && destinationOnly)) f->Action = cmNot;
            }
        }
        if (folder) {
            pending.resize(std::size_t(e.Level) + 1, nullptr);
            pending[std::size_t(e.Level)] = &e;
            const int a = e.Action;
            if (!e.DeletionCandidate && !P.CreateEmptyFolders && a != cmDelete && a != cmAdjustCase &&
                a != cmAdjustFolderTime && !(a >= cmOwner && a <= cmAttributes))
                e.Action = cmUndetermined;
            e.Included = true;
            continue;
        }
        const int a = e.Action;
        bool shown;
        if (a == cmLeftToRight || a == cmLeftToRightAfterRename)
            shown = P.LeftToRight;
        else if (a == cmRightToLeft || a == cmRightToLeftAfterRename)
            shown = P.RightToLeft;
        else if (a == cmRenameLeftCopyBoth || a == cmRenameRightCopyBoth)
            shown = P.LeftToRight || P.RightToLeft;
        else if (a == cmMove)
            // A moved pair is carried out on one side only: the destination
            // of a one-way profile, else the side the host adjusts.
            shown = oneWay ? (P.LeftToRight ? e.Rexists : e.Lexists)
                           : (P.AdjustMovedFilesOnLeft() ? e.Lexists : e.Rexists);
        else
            shown = a == cmConflict || a == cmDelete ||
                    (a >= cmAdjustCase && a <= cmAttributes && a != cmSkipped);
        if (!shown) continue;
        e.Included = true;
        ++st.ShownCount;
        if (a != cmNot && a != cmUndetermined) ++st.ActionCount;
        if (isL2R(a)) {
            ++st.LeftToRightCount;
            addBytes(st.LeftToRightBytes, e.SizeLeft);
            if (e.SizeLeft > st.LargestFile) st.LargestFile = e.SizeLeft;
        }
        if (isR2L(a)) {
            ++st.RightToLeftCount;
            addBytes(st.RightToLeftBytes, e.SizeRight);
            if (e.SizeRight > st.LargestFile) st.LargestFile = e.SizeRight;
        }
        if (a == cmConflict) ++st.ConflictCount;
    }
}

// The home copy of a profile's reference database: the "Database" folder
// of the data folder.
inline QString DatabaseHomePath(const QString& ProfileName) {
    QString data = qEnvironmentVariable("TALLOWMERE_HOME");
    if (!data.isEmpty()) {
        data += QStringLiteral("/data");
    } else {
        data = qEnvironmentVariable("XDG_DATA_HOME");
        if (data.isEmpty()) data = qEnvironmentVariable("HOME") + QStringLiteral("/.local/share");
        data += QStringLiteral("/tallowmere");
    }
    return Krutils::NormalizePath(data + QStringLiteral("/Database/") +
                                  Krutils::MakeValidFileName(ProfileName) + QStringLiteral(".syncdb"));
}

inline QString DatabaseHomePath(const tSyncProfilePrep& P) {
    return DatabaseHomePath(P.ProfileName);
}

// Loads the reference database when the profile needs one and the
// preparation did not load it.
inline void LoadDatabaseIfMissing(tSyncProfilePrep& P) {
    if (P.Database || !(P.SmartTracking || P.CacheDestination || P.PartialUpdating)) return;
    const QString home = DatabaseHomePath(P);
    platform::forceDirectories(home.left(home.lastIndexOf(QLatin1Char('/'))), 0700);
    P.Database = std::make_unique<SyncSimpleMemDatabase::tSyncSimpleMemDatabase>();
    P.Database->LoadFromFile(home, P.PartialUpdating);
}

} // namespace testsupport
