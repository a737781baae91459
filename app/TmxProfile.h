#pragma once
// The profile as the application sees it: the last link of the engine's
// class chain (tSyncProfileBase <- tSyncProfilePrep <- tSyncProfileRun <-
// tProfile). It answers the engine's host operations from the program
// settings of its main form (TFSyncMainCommon). Where the program has
// windows (RunWindows::Host, app/RunWindows.h) its progress goes to the
// copying status window and the tray; otherwise it answers as a run
// without windows must: progress and messages go to the terminal (standard
// error) and questions take their defaults. In thread mode ("/T") nothing
// is shown at all.
//
// One object per profile being run; whoever creates it frees it.
#include "app/HostPolicy.h"
#include "engine/run/SyncProfileRun.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class TCopyingStatusAccess;
class TPreviewAccess;
class TFSyncMainCommon;
class TProfilePagesAccess;
class TRunWindowHost;
class TResultsAccess;
class TTerminalProgress;
class TWizardPagesAccess;
struct THtmlOptions;
namespace ServicePipeRecords {
struct TSyncCommunicationRecord;
}

class tProfile : public tSyncProfileRun {
public:
    // MainForm gives the program settings; without one the settings keep
    // their defaults (no run log).
    explicit tProfile(TFSyncMainCommon* MainForm);
    tProfile(TFSyncMainCommon* MainForm, const QByteArray& Name);
    ~tProfile() override;

    // The inherited release, then the files without access collected.
    void FreeAll() override;
    // The inherited reset, then a fresh reference database object and no
    // list of files without access.
    void Reset() override;

    // ---- Transfers with the profile editing pages ----
    // The pages (and their option dialogs) into the profile. Without pages
    // (or on a thread other than the application's) nothing is taken;
    // without option dialogs only the first stage (name,
    // paths, masks, comparison, basic schedule, last run, file access,
    // subfolders, unattended mode, directions, moved files, selection, exact
    // mirror, empty folders, unattended permissions, recycle and hidden
    // files).
    void TakeSettingsFromMainForm() override;
    // The profile into the pages, with the dependent states recomputed and
    // the window's held values, flags and ShownOptionRecord (an in-memory
    // record, credentials unscrambled) set. Without pages the service
    // program only logs the show and aligns the next run; other programs
    // do nothing.
    void ShowInMainForm() override;
    // The wizard's steps into the profile: paths, directions, moved files,
    // masks, the simplified schedule and the name, with the fixed options
    // every wizard profile gets; everything else stays as it is.
    void TakeSettingsFromWizard(TWizardPagesAccess& Wizard);
    // The profile onto the wizard's steps (the next run aligned to the
    // schedule's time of day first), with the dependent states applied.
    void ShowInWizard(TWizardPagesAccess& Wizard);
    // The count and size labels of the preview window from
    // PreviewStatistics (nothing without this profile's preview window).
    void ShowPreviewTotals();
    // The preview window of this profile's run (null in thread mode, without
    // windows, or while another profile's preview shows).
    TPreviewAccess* PreviewWindow() const;

    // The last-run labels of the schedule page, the held last-run times and
    // the destination cache counters (these only with the option dialogs).
    void ShowLastRunInfo();
    // A versions folder name without ":", "\" and "/": it must stay one
    // folder below the side's folder.
    static QString VersionsFolderName(const QString& Name);
    // The SmartTracking settings from the SmartTracking dialog and the
    // moved-files side buttons (the main pages' or the wizard's).
    // SmartTrackingOn is the state of the SmartTracking box; with it off,
    // the moved-files side is taken from LeftButton.
    void TakeSmartTrackingSettings(TProfilePagesAccess& Pages, const char* LeftButton, bool SmartTrackingOn);
    // The reverse. MovedFilesSide is the window's (1 left, 2 right, 3
    // automatic); AutoButton may be null (the wizard has none).
    void ShowSmartTrackingSettings(TProfilePagesAccess& Pages, const char* LeftButton,
                                   std::int32_t& MovedFilesSide, const char* AutoButton,
                                   const char* RightButton);

    // ---- Host operations of the preparation ----
    bool MatchSelectionRelativeToBase() override { return true; }
    // The interactive program reads a selection of the older form as its
    // Select Items dialog would, without showing it; the service keeps the
    // text as stored.
    bool ResolveOlderSelection(QString& Text) override;
    void NotifyAfterRun() override;
    void AddPreviewRow(std::int32_t Row, const std::array<QString, 7>& Columns, TFileListEntry& Entry,
                       bool Flag1, bool Flag2) override;
    void ShowStatus(std::int32_t Step, std::int32_t StepCount, std::int32_t Kind, const QString& Text,
                    std::int32_t EntriesRead, std::int32_t Value2) override;
    // A run thread's two progress lines (its step, its last progress text),
    // kept for the service window, which reads them from its own thread.
    void SetProgressLine(int Line, const QString& Text);
    // Both lines as the grid shows two lines (split by the character 1;
    // the second only when it holds text).
    QString ProgressLines() const;
    void ShowInaccessiblePaths() override;
    void WriteLogHeader() override;
    bool LoggingEnabled() override;
    QByteArray GetLogFolder() override;
    std::int32_t GetLoggingLevel() override;
    // The copying status window's cancel.
    bool AbortRequested() override;
    // Without a preview window the preview rows would stop early and the run
    // would copy nothing: a run without windows answers as if one existed.
    bool HasPreviewWindow() override { return true; }
    // Only a preview window reads the rows; without one the list is
    // prepared without their texts.
    bool ShowsPreviewRows() override;
    // The preview's filters while it exists; otherwise the engine's answers.
    bool IsMovedFilesOnlyView() override;
    bool AdjustMovedFilesOnLeft() override;
    bool PreviewShowsLeftToRight() override;
    bool PreviewShowsRightToLeft() override;
    bool PreviewShowsMovedFiles() override;
    bool PreviewShowsOnlyMovedFiles() override;
    bool PreviewShowsUnaffected() override;
    bool PreviewShowsOnlyDuplicates() override;
    bool PreviewShowsOnlyOrphans() override;
    bool PreviewShowsDeletions() override;
    bool PreviewShowsOnlyDeletions() override;
    bool PreviewShowsOnlyUnaffected() override;
    // The line of the main form's policy (the service program's), unless
    // the process is a "/P" worker, which keeps the shared line.
    QList<QByteArray> RunSituationLines() override;

    // ---- Host operations of the run ----
    void ShowCopying(const QString& Name) override;
    void ShowProgressText(const QString& Text, bool HideDetails) override;
    void ShowMoving(const QString& Name) override;
    void ShowDeleting(bool ShowIt, const QString& Folder, const QString& Name) override;
    void SetBusyAnimation(bool On) override;
    void SetTrayBusyState(bool Busy) override;
    void ShowTotalBytesProgress(const tSyncResults& Results, std::int64_t BytesDone) override;
    void ShowFileBytesProgress(std::int64_t BytesDone, std::int64_t FileSize) override;
    void ShowTimeText(const QByteArray& Text) override;
    void RequestAbort() override;
    void StartFileProgress(bool ShowBar, bool Pump, std::int64_t FileSize, std::int64_t Started) override;
    void ScrollPreviewToEntry(std::int32_t Index) override;
    void ShowFolders(const QString& SourceFolder, const QString& DestFolder) override;
    QStringList* BeginLockedFilesList() override;
    void SetFileNumberPosition(std::int32_t Position) override;
    void ShowFileNumber(std::int32_t Number) override;
    void ShowErrorSummary(const QByteArray& Text) override;
    void ShowLastMessage(const QByteArray& Text) override;
    void AddMessageLine(const QString& Text, bool WithError, std::uint32_t ErrorCode) override;
    void ShowLockedFilesPanel() override;
    void ShowDatabaseModeButton(bool Visible) override;
    void SetLockedFilesList(QStringList*& List) override;
    // One step of the wait for files without access: about three seconds,
    // true to try the files again, false once the profile's waiting time is
    // over or the run is cancelled. WaitStart starts as NotStartedMarker.
    bool WaitForFileAccess(std::int32_t& WaitStart, tSyncResults& Results) override;
    // The service's clients learn that the run waits before its next try.
    void AnnounceRetryWait() override;
    void CloseProgressWindow() override;
    void ShowResults(const tSyncResults& Results) override;
    void CreateProgressWindow() override;
    void DisablePreviewButtons() override;
    void CreatePreviewWindow() override;
    std::int32_t ShowPreviewWindow(bool Show, bool Modal) override;
    // Frees the preview window; then, in every mode, prunes the profile's
    // old run logs.
    void ClosePreviewWindow() override;
    void DisableCancelButton() override;
    void WriteNotificationSettingsToLog() override;
    std::atomic<std::int32_t>* GetCancelFlag() override;
    bool SpeedLimitEnabled() override;
    bool IsInteractive() override;
    ProgressDisplay::tProgressBar* TakeFileBytesBar() override;
    std::int32_t GetPreviewResult() override;
    bool ReapplySelectionAfterRefresh() override;
    bool ShowFinishingProgress() override;
    bool MaySaveProfile() override;
    ProgressDisplay::tProgressBar* ShowZipPackageProgress() override;
    TRunLabel* GetZipPackageLabel() override;
    std::int32_t GetCopyBufferSize() override;
    TRunLabel* GetCopyingLabel() override;
    TRunLabel* GetTransferStatusLabel() override;
    void RefreshPreview(std::int32_t Mode) override;
    // A worker of this program started as the account (app/AccountRuns.h).
    bool CarryOutAsAccount(TAccountRun& Run) override;

    // ---- Answers of the main form's policy (app/HostPolicy.h) that the
    // run's checks ask ----
    // The check that refuses an unnamed profile whose options need a stored
    // name applies.
    bool RequiresStoredName() const;
    // The special safety conditions cancel the run's deletions instead of
    // asking (never under "/S", where the shared abort stands).
    bool SpecialSafetyCancelsDeletions() const;
    // The run may ask whether to go on with the next part of a split job;
    // false ends the part loop where the shared run would ask.
    bool AsksForNextPart() const;
    // The run-log note after the special safety conditions cancelled the
    // deletions: a line end, the text, and an empty line.
    void LogSpecialSafetyCancel();

    // The value the engine puts into WaitStart before the first wait step.
    static constexpr std::int32_t NotStartedMarker = std::int32_t(0xED464F5Fu);

    // Whether the run counts as failed or incomplete: it failed, was
    // cancelled, carried nothing out, or its result says it is incomplete.
    bool RunIncomplete();
    // "/S": the special safety conditions stop the run instead of asking.
    bool SilentMode() override;
    // Where the policy cancels the deletions (the service), they go here and
    // the answer is 1; else the main window's confirmation where there is
    // one (never in thread mode or under "/S"), or the engine's answer.
    std::int32_t ShowSpecialSafetyDialog(const TSafetyDialogContent& Content) override;

    // Deletes the oldest run logs of ProfileName in Folder beyond Keep
    // (negative: none). Only names the run log gets count: the profile's
    // name made a valid file name, " - ", a date "yyyy-mm-dd", and ".log" at
    // the end; the logs of other profiles and other files stay.
    static void PruneRunLogs(const QString& Folder, const QString& ProfileName, std::int32_t Keep);

    // The main form whose program settings the run uses (null: none).
    TFSyncMainCommon* OwnerMainForm() const { return MainForm; }
    // The profile runs in the service program (no boxes at all).
    bool InServiceProgram() const { return policy().ServiceBuild; }

    // ---- Fields ----
    // Set by the report e-mail once it was sent for this run.
    bool ReportEmailSent = false;
    // A worker told the channel that this profile's run has finished.
    bool CompletedStatusSent = false;
    // Files without access collected in this run (when no window takes them).
    std::unique_ptr<QStringList> LockedFiles;

private:
    mutable std::mutex progressLinesMutex_;
    QString progressLines_[2];
    // The pages of the main form, while they exist.
    TProfilePagesAccess* profilePages() const;
    // " Showing profile " / " Shown profile " lines of the timer log.
    void logShowing(const char* What) const;
    void takeSecondStage(TProfilePagesAccess& Pages);
    void showSecondStage(TProfilePagesAccess& Pages);
    void showSchedule(TProfilePagesAccess& Pages);
    void showScheduleMirrors(TProfilePagesAccess& Pages);
    void showTimeFilter(TProfilePagesAccess& Pages);
    void takeTimeFilter(TProfilePagesAccess& Pages);
    // The HTTP options the pages and the wizard hold apart from their controls.
    void takeHttpOptions(const THtmlOptions& Held);
    void showHttpOptions(THtmlOptions& Held) const;

    TTerminalProgress* terminal() const;
    // The service's communication record while this run may write into it
    // (it exists only where the service program serves its channel), else
    // null.
    static ServicePipeRecords::TSyncCommunicationRecord* serviceRecord();
    // The results window of the program, created on first use (null
    // without windows and in thread mode).
    static TResultsAccess* resultsWindow();
    // The results as lines on the terminal (runs without windows).
    void showResultsInTerminal(const tSyncResults& Results);
    // The program's windows, never in thread mode (null without them).
    static TRunWindowHost* windowHost();
    // The copying status window while one exists (and windowHost()).
    static TCopyingStatusAccess* statusWindow();
    // Frees the copying status window when it shows this profile's run (or
    // none): another profile's run keeps its window.
    void freeOwnStatusWindow();
    // Frees the preview window when it shows this profile's run.
    void freeOwnPreview();
    // The grid takes the rows the preparation wrote: their count, the
    // headings and the totals.
    void showBuiltRows(TPreviewAccess& Window);
    const THostPolicy& policy() const;
    // The run calls for a report (e-mail and the log's notification block).
    bool reportCalledFor();
    // Until the receiving service has unpacked the packages of this run or
    // the user skips the wait (never in thread mode).
    void WaitForPackagesUnpacked();

    TFSyncMainCommon* MainForm = nullptr;
    // Run-clock seconds when the current wait for file access began.
    double AccessWaitOrigin = 0;
    // Rows were written outside RefreshPreview (by the preparation) and the
    // grid does not count them yet.
    bool previewRowsPending_ = false;
    bool refreshingPreview_ = false;
};
