#pragma once
// The host of the engine in tests and in runs without any window: it
// answers the engine's host operations as a run with no display must.
// Questions take their defaults at once, and HasPreviewWindow answers true,
// because the preview rows stop early without a preview window outside
// thread mode and the run would then copy nothing.
//
// The host is a layer over any class of the engine's chain, so that the
// layers of the later classes can stack on it:
//   THeadlessPrepHost<tSyncProfilePrep>            preparation only
//   THeadlessRunHost<THeadlessPrepHost<tSyncProfileRun>>   with the run
// HeadlessHost names the deepest one that exists.
#include "engine/prepare/SyncProfilePrep.h"
#include "engine/run/SyncProfileRun.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <limits>
#include <vector>

namespace testsupport {

template <class Base> class THeadlessPrepHost : public Base {
public:
    using Base::Base;

    // The program settings a host would read: logging level (mode 1 to 3,
    // +16 abbreviated, +32 times), log folder, logging on.
    bool Logging = true;
    QByteArray LogFolder;
    std::int32_t LoggingLevel = 2;

    // What the engine showed.
    std::vector<std::array<QString, 7>> PreviewRows;
    std::int32_t InaccessibleShown = 0;
    std::vector<QString> StatusTexts;

    void AddPreviewRow(std::int32_t Row, const std::array<QString, 7>& Columns, TFileListEntry& Entry, bool,
                       bool) override {
        (void)Entry;
        if (Row < 0) return;
        if (std::size_t(Row) >= PreviewRows.size()) PreviewRows.resize(std::size_t(Row) + 1);
        PreviewRows[std::size_t(Row)] = Columns;
    }
    void ShowInaccessiblePaths() override { ++InaccessibleShown; }
    void ShowStatus(std::int32_t, std::int32_t, std::int32_t, const QString& Text, std::int32_t,
                    std::int32_t) override {
        StatusTexts.push_back(Text);
    }
    void WriteLogHeader() override {
        this->WriteLog("Tallowmere v3.77, build 720");
        this->WriteLog(QByteArray());
        this->WriteLog(QByteArray());
    }
    bool LoggingEnabled() override { return Logging && LoggingLevel > 0; }
    QByteArray GetLogFolder() override { return LogFolder; }
    std::int32_t GetLoggingLevel() override { return LoggingLevel; }
    bool HasPreviewWindow() override { return true; }
    bool MatchSelectionRelativeToBase() override { return true; }
    // The host's limit of failed files after which the copy phase stops.
    std::int32_t ErrorLimitValue = std::numeric_limits<std::int32_t>::max();
    std::int32_t ErrorLimit() override { return ErrorLimitValue; }
};

// The run's host operations as a run without windows (thread mode) answers
// them; what the run showed is kept for the tests.
template <class Base> class THeadlessRunHost : public Base {
public:
    using Base::Base;

    // What the run showed is kept unless Quiet (a benchmark's run of a
    // hundred thousand files keeps nothing).
    bool Quiet = false;
    std::vector<QString> ProgressTexts, CopyingNames, MovingNames;
    std::vector<QByteArray> TimeTexts;
    std::vector<std::int64_t> TotalBytesShown;
    std::int32_t FileProgressStarts = 0, AbortRequests = 0;
    QStringList LockedFiles, MessageLines;

    void ShowCopying(const QString& Name) override {
        if (!Quiet) CopyingNames.push_back(Name);
    }
    void ShowProgressText(const QString& Text, bool) override {
        if (!Quiet) ProgressTexts.push_back(Text);
        if (OnProgressText) OnProgressText(Text);
    }
    // Called with each progress text the run shows.
    std::function<void(const QString& Text)> OnProgressText;
    void ShowMoving(const QString& Name) override {
        if (!Quiet) MovingNames.push_back(Name);
    }
    void ShowDeleting(bool, const QString&, const QString&) override {}
    void SetBusyAnimation(bool) override {}
    void SetTrayBusyState(bool) override {}
    void ShowTotalBytesProgress(const tSyncResults&, std::int64_t Done) override {
        if (!Quiet) TotalBytesShown.push_back(Done);
    }
    void ShowFileBytesProgress(std::int64_t, std::int64_t) override {}
    void ShowTimeText(const QByteArray& Text) override {
        if (!Quiet) TimeTexts.push_back(Text);
    }
    void RequestAbort() override { ++AbortRequests; }
    void StartFileProgress(bool, bool, std::int64_t, std::int64_t) override {
        ++FileProgressStarts;
        if (OnFileStart) OnFileStart();
    }
    // Called as each file's copy begins.
    std::function<void()> OnFileStart;
    void ScrollPreviewToEntry(std::int32_t) override {}
    void ShowFolders(const QString&, const QString&) override {}
    QStringList* BeginLockedFilesList() override { return &LockedFiles; }
    void SetFileNumberPosition(std::int32_t) override {}
    void ShowFileNumber(std::int32_t) override {}
    void ShowErrorSummary(const QByteArray&) override {}
    void ShowLastMessage(const QByteArray&) override {}
    void AddMessageLine(const QString& Text, bool, std::uint32_t) override { MessageLines << Text; }
    void ShowLockedFilesPanel() override {}
    void ShowDatabaseModeButton(bool) override {}
    void SetLockedFilesList(QStringList*& List) override { List = nullptr; }
    bool WaitForFileAccess(std::int32_t&, tSyncResults&) override { return false; }
    void CloseProgressWindow() override {}
    void ShowResults(const tSyncResults&) override {}
    void CreateProgressWindow() override {}
    void DisablePreviewButtons() override {}
    void CreatePreviewWindow() override {}
    std::int32_t ShowPreviewWindow(bool, bool) override { return 0; }
    void ClosePreviewWindow() override {}
    std::atomic<std::int32_t>* GetCancelFlag() override { return &this->CancelRequest; }
    bool SpeedLimitEnabled() override { return this->ObeySpeedLimit; }
    bool IsInteractive() override { return false; }
    ProgressDisplay::tProgressBar* TakeFileBytesBar() override { return nullptr; }
    std::int32_t GetPreviewResult() override { return 1; }
    bool ReapplySelectionAfterRefresh() override { return false; }
    bool ShowFinishingProgress() override { return false; }
    bool MaySaveProfile() override { return true; }
    TRunLabel* GetCopyingLabel() override { return nullptr; }
    TRunLabel* GetTransferStatusLabel() override { return nullptr; }
    void RefreshPreview(std::int32_t) override {}
    // How a process of the account the profile names carries the run out
    // (none: the engine's own answer, that this program cannot).
    std::function<bool(TAccountRun&)> AccountRun;
    bool CarryOutAsAccount(TAccountRun& Run) override {
        return AccountRun ? AccountRun(Run) : Base::CarryOutAsAccount(Run);
    }

    // "/S"; the answer of the special safety confirmation (none: the
    // headless answer, run without deletions) and what it was shown.
    bool Silent = false;
    std::function<std::int32_t(const typename Base::TSafetyDialogContent&)> SafetyAnswer;
    std::int32_t SafetyDialogsShown = 0;
    bool SilentMode() override { return Silent; }
    std::int32_t ShowSpecialSafetyDialog(const typename Base::TSafetyDialogContent& Content) override {
        ++SafetyDialogsShown;
        return SafetyAnswer ? SafetyAnswer(Content) : Base::ShowSpecialSafetyDialog(Content);
    }
};

using HeadlessHost = THeadlessRunHost<THeadlessPrepHost<tSyncProfileRun>>;

} // namespace testsupport
