// The profile's preview operations: with the program's windows an attended
// run fills the preview window, reads its filters while the rows are built,
// shows it and waits for Start or Cancel. Without a preview window (the
// service, runs without a display, unattended runs, thread mode) the engine's
// own answers stand and the run goes on as it always did.
#include "app/RunWindows.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "base/KrutilsMessages.h"
#include "base/SysUtilsW.h"
#include "kit/Progress.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"

namespace {

bool threadMode() {
    return SyncProfileBaseClass::ThreadMode.load();
}

QString shortSize(std::int64_t Size) {
    return SyncFileStuff::FormatSizeShort(QStringLiteral(" "), Size);
}

} // namespace

// ---- The window ----

TPreviewAccess* tProfile::PreviewWindow() const {
    // The program has one slot for a preview, RunWindows::Preview, and runs share it. Comparing
    // Profile with this keeps a run from filling or reading a preview that belongs to another
    // profile. The answer can turn null whenever messages are pumped, so callers ask again instead
    // of keeping the pointer.
    if (threadMode() || !windowHost()) return nullptr;
    TPreviewAccess* w = RunWindows::Preview;
    return w && w->Profile == this ? w : nullptr;
}

void tProfile::freeOwnPreview() {
    // Works from the slot alone, without the thread mode and host tests of PreviewWindow(). A
    // preview of another profile stays.
    if (RunWindows::Preview && RunWindows::Preview->Profile == this) RunWindows::FreePreview();
}

void tProfile::CreatePreviewWindow() {
    TRunWindowHost* host = windowHost();
    if (!host) return;
    // Frees whatever preview the slot holds, also another profile's, and does so before the test
    // for unattended runs. An unattended run therefore leaves the slot empty, PreviewWindow()
    // answers null and the filters fall back to the engine's answers.
    RunWindows::FreePreview();
    previewRowsPending_ = false;
    // Nobody would look at it: the run carries the list out at once.
    if (RunUnattended || !ExecAllowPreview) return;
    TPreviewAccess* w = host->CreatePreviewWindow();
    if (!w) return;
    RunWindows::Preview = w;
    // From here on PreviewWindow() finds the window for this profile, so the link is made before
    // SetupForProfile runs.
    w->Profile = this;
    w->SetupForProfile();
}

std::int32_t tProfile::ShowPreviewWindow(bool Show, bool Modal) {
    // The modal path alone returns an answer of the window; no window, hiding and a modeless show
    // all give 0. After a modeless show the caller learns the outcome from GetPreviewResult().
    TPreviewAccess* w = PreviewWindow();
    if (!w) return 0;
    if (!Show) {
        w->HideWindow();
        return 0;
    }
    // The preparation wrote the rows without the window's refresh: the
    // grid takes their count, its headings and the totals now.
    if (previewRowsPending_) {
        previewRowsPending_ = false;
        showBuiltRows(*w);
    }
    // A result left from an earlier show would make GetPreviewResult() report an answer at once,
    // so it is cleared before the window appears.
    w->SetResult(0);
    w->SetButtonsEnabled(true);
    // Names the part of a split job in the caption. Part 2 from "a" with an empty StopPath gives "
    // - TEIL 2 (a bis end)". For a complete job the suffix stays empty, which also clears one set
    // for an earlier part.
    QString suffix;
    if (!JobComplete)
        suffix = QStringLiteral(" - TEIL %1 (").arg(PartNumber) + PartStartPath + QStringLiteral(" bis ") +
                 (StopPath.isEmpty() ? QStringLiteral("end)") : StopPath + QStringLiteral(")"));
    w->SetCaptionSuffix(suffix);
    if (Krutils::TBeforeMessageBoxHook hook = Krutils::OnBeforeMessageBox.load()) hook();
    if (Modal) return w->ShowModalWindow();
    w->ShowWindow(!RunUnattended);
    return 0;
}

std::int32_t tProfile::GetPreviewResult() {
    const TPreviewAccess* w = PreviewWindow();
    // Without a window the answer is 1, so the run goes on. An open window gives its result, 0
    // while nothing was chosen. A window that is no longer showing and has no result counts as 2.
    if (!w) return 1;
    if (w->WindowShowing() || w->Result() != 0) return w->Result();
    return 2;
}

void tProfile::DisablePreviewButtons() {
    if (TPreviewAccess* w = PreviewWindow()) w->SetButtonsEnabled(false);
}

void tProfile::ClosePreviewWindow() {
    if (!threadMode() && PreviewWindow()) {
        freeOwnPreview();
        // Messages are pumped until the count of living preview windows reaches zero. The limit of
        // 999 rounds keeps the run from hanging here if a window never goes away.
        for (int round = 0; round < 999 && RunWindows::PreviewWindowsAlive.load() > 0; ++round)
            Progress::CallPumpHook();
    }
    // Pruning needs a limit of zero or more and no overriding log file. The next test also skips
    // it when this run has no log file on disk.
    if (!MainForm || MainForm->KeepMaxLogs < 0 || !MainForm->LogFileOverride.isEmpty()) return;
    const QString log = RunLogPath();
    if (log.isEmpty() || !SysUtilsW::FileExistsW(log)) return;
    // Macros in the folder are expanded with the run's StartTime, not the present time, so a run
    // that passes midnight still gets the folder of the day it began.
    const QString folder = SyncFileStuff::ExpandPathMacros(QString::fromUtf8(GetLogFolder()), StartTime);
    PruneRunLogs(folder, ProfileName, MainForm->KeepMaxLogs);
}

// ---- The rows ----

bool tProfile::ShowsPreviewRows() {
    return PreviewWindow() && !RunUnattended;
}

void tProfile::AddPreviewRow(std::int32_t Row, const std::array<QString, 7>& Columns, TFileListEntry& Entry,
                             bool Flag1, bool Flag2) {
    (void)Entry, (void)Flag1, (void)Flag2;
    if (RunUnattended) return;
    TPreviewAccess* w = PreviewWindow();
    if (!w) return;
    w->SetRow(Row, Columns);
    // Rows written during RefreshPreview() are counted at its end. Rows written at other times are
    // marked here, and ShowPreviewWindow() brings the grid up to date.
    if (!refreshingPreview_) previewRowsPending_ = true;
}

void tProfile::showBuiltRows(TPreviewAccess& Window) {
    if (FileList.empty()) {
        Window.ClearGrid();
    } else {
        Window.SetupGrid();
        // One row more than the data for the headings: 25 preview rows make 26 grid rows.
        if (!RunUnattended) Window.SetRowCount(PreviewRowCount + 1);
    }
    ShowPreviewTotals();
}

void tProfile::RefreshPreview(std::int32_t Mode) {
    (void)Mode;
    TPreviewAccess* w = PreviewWindow();
    if (!w) return;
    if (FileList.empty()) {
        w->ClearGrid();
        return;
    }
    // The user may close the window while messages are pumped.
    const auto pump = [this, &w] {
        Progress::CallPumpHook();
        w = PreviewWindow();
        return w != nullptr;
    };
    w->SetWindowEnabled(false);
    if (!pump()) return;
    w->SetGridVisible(false);
    if (!pump()) return;
    // Room for the largest case, one row per list entry plus the headings. The filters may drop
    // entries, so the count is cut to PreviewRowCount + 1 once the rows are built.
    if (!RunUnattended) w->SetRowCount(std::int32_t(FileList.size()) + 1);
    if (!pump()) return;
    w->SetupGrid();
    w->SetBusyCursor(true);
    refreshingPreview_ = true;
    try {
        // The user's changes of actions stay: only the rows are rebuilt.
        PrepSyncPreview(false, true);
    } catch (...) {
        refreshingPreview_ = false;
        // The window may have closed while the rows were built, so it is looked up again before
        // cursor, grid and input are restored. Without this step an exception would leave the
        // window disabled.
        if ((w = PreviewWindow())) {
            w->SetBusyCursor(false);
            w->SetGridVisible(true);
            w->SetWindowEnabled(true);
        }
        throw;
    }
    refreshingPreview_ = false;
    previewRowsPending_ = false;
    if (!(w = PreviewWindow())) return;
    w->SetBusyCursor(false);
    if (!RunUnattended) w->SetRowCount(PreviewRowCount + 1);
    w->SetGridVisible(true);
    ShowPreviewTotals();
    w->SetWindowEnabled(true);
}

void tProfile::ScrollPreviewToEntry(std::int32_t Index) {
    TPreviewAccess* w = PreviewWindow();
    if (!w) return;
    // At least one row per page, since the loop below advances by this number and would not end
    // with zero.
    const std::int32_t visible = std::max(w->VisibleRowCount(), 1);
    const std::int32_t dataRows = w->RowCount() - 1;
    if (dataRows <= visible) return;
    std::int32_t top = 1;
    if (Index != 0) {
        top = std::max(w->TopRow(), 1);
        // Moves forward by whole pages from the present top row until the last visible row reaches
        // Index. With 10 visible of 35 rows, top goes 1, 11, 21, 31 and stops there at the latest,
        // because row 40 does not exist. This relies on the entry numbers in PreviewRows rising
        // with the grid row.
        for (;;) {
            const std::int32_t last = top + visible - 1;
            if (last > dataRows || std::size_t(last) >= PreviewRows.size() ||
                PreviewRows[std::size_t(last)] >= Index)
                break;
            top += visible;
        }
    }
    w->SetTopRow(top);
}

void tProfile::ShowPreviewTotals() {
    TPreviewAccess* w = PreviewWindow();
    if (!w) return;
    const TPreviewStatistics& s = PreviewStatistics;
    const auto counted = [](std::int64_t Count, bool WithSize, std::int64_t Size) {
        QString text = QString::number(Count);
        if (WithSize) text += QStringLiteral(" (") + shortSize(Size) + QLatin1Char(')');
        return text;
    };
    w->SetTotalText("lbLeftToRight", counted(s.LeftToRightCount, s.LeftToRightBytes > 0, s.LeftToRightBytes));
    w->SetTotalText("lbRightToLeft", counted(s.RightToLeftCount, s.RightToLeftBytes > 0, s.RightToLeftBytes));
    const std::int64_t moved = s.MovedLeftBytes + s.MovedRightBytes;
    // A negative byte count on either side leaves the size out, even where the sum is positive: -1
    // and 500 add up to 499 but show the number alone. The left count is widened before the
    // addition.
    w->SetTotalText("lbMove", counted(std::int64_t(s.MovedLeftCount) + s.MovedRightCount,
                                      s.MovedLeftBytes >= 0 && s.MovedRightBytes >= 0 && moved > 0, moved));
    // Unlike the labels above, a size of zero is shown here too; a negative one alone hides it.
    w->SetTotalText("lbDelete", counted(std::int64_t(s.DeleteLeftCount) + s.DeleteRightCount,
                                        s.DeleteBytes >= 0, s.DeleteBytes));
    QString shown = QString::number(s.ShownCount);
    if (s.ShownCount != 0 && s.ShownBytes > 0)
        shown += QStringLiteral(" (~") + SyncFileStuff::FormatSizeCompact(QStringLiteral(" "), s.ShownBytes) +
                 QLatin1Char(')');
    w->SetTotalText("lbTotalFilesShown", shown);
}

// ---- The filters ----

bool tProfile::IsMovedFilesOnlyView() {
    const TPreviewAccess* w = PreviewWindow();
    return w ? w->MovedFilesFilter() == 1 : tSyncProfileRun::IsMovedFilesOnlyView();
}

bool tProfile::AdjustMovedFilesOnLeft() {
    const TPreviewAccess* w = PreviewWindow();
    return w ? w->MovedFilesSide() == 0 : tSyncProfileRun::AdjustMovedFilesOnLeft();
}

bool tProfile::PreviewShowsLeftToRight() {
    const TPreviewAccess* w = PreviewWindow();
    // Taken together, the tests on StateFilter() give its values: 0 shows everything, 1 both
    // directions without unaffected files, 2 left to right, 3 right to left, 4 the unaffected
    // files alone. A new value has to be checked against each of these methods.
    return w ? w->StateFilter() < 3 : tSyncProfileRun::PreviewShowsLeftToRight();
}

bool tProfile::PreviewShowsRightToLeft() {
    const TPreviewAccess* w = PreviewWindow();
    return w ? w->StateFilter() != 2 && w->StateFilter() != 4 : tSyncProfileRun::PreviewShowsRightToLeft();
}

bool tProfile::PreviewShowsMovedFiles() {
    const TPreviewAccess* w = PreviewWindow();
    // MovedFilesFilter() is 0 for moved files among the others, 1 for moved files alone, and from
    // 2 on hides them.
    return w ? w->MovedFilesFilter() < 2 : tSyncProfileRun::PreviewShowsMovedFiles();
}

bool tProfile::PreviewShowsOnlyMovedFiles() {
    const TPreviewAccess* w = PreviewWindow();
    return w ? w->MovedFilesFilter() == 1 : tSyncProfileRun::PreviewShowsOnlyMovedFiles();
}

bool tProfile::PreviewShowsUnaffected() {
    const TPreviewAccess* w = PreviewWindow();
    return w ? w->StateFilter() == 0 || w->StateFilter() == 4 : tSyncProfileRun::PreviewShowsUnaffected();
}

bool tProfile::PreviewShowsOnlyDuplicates() {
    const TPreviewAccess* w = PreviewWindow();
    return w ? w->ExistenceFilter() == 2 : tSyncProfileRun::PreviewShowsOnlyDuplicates();
}

bool tProfile::PreviewShowsOnlyOrphans() {
    const TPreviewAccess* w = PreviewWindow();
    return w ? w->ExistenceFilter() == 1 : tSyncProfileRun::PreviewShowsOnlyOrphans();
}

bool tProfile::PreviewShowsDeletions() {
    const TPreviewAccess* w = PreviewWindow();
    // DeletionsFilter() is 0 to hide deletions, 1 to show them with the rest and 2 to show nothing
    // else.
    return w ? w->DeletionsFilter() != 0 : tSyncProfileRun::PreviewShowsDeletions();
}

bool tProfile::PreviewShowsOnlyDeletions() {
    const TPreviewAccess* w = PreviewWindow();
    return w ? w->DeletionsFilter() == 2 : tSyncProfileRun::PreviewShowsOnlyDeletions();
}

bool tProfile::PreviewShowsOnlyUnaffected() {
    const TPreviewAccess* w = PreviewWindow();
    return w ? w->StateFilter() == 4 : tSyncProfileRun::PreviewShowsOnlyUnaffected();
}
