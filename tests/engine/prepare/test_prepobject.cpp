// The preparation object: life cycle, cancellation, the host's thread-mode
// answers, the run context of its thread and of work handed to others.
#include "engine/prepare/RunContextCarrier.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "platform/Volumes.h"
#include "profile/SyncFileStuffHelpers.h"
#include "tests/support/HeadlessHost.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <future>
#include <thread>

using testsupport::HeadlessHost;

namespace {

std::unique_ptr<TFileListEntry> entry(const char* Folder, const char* Name) {
    auto e = std::make_unique<TFileListEntry>();
    e->Folder = SysUtilsW::PackWide(QString::fromUtf8(Folder));
    e->Name = SysUtilsW::PackWide(QString::fromUtf8(Name));
    e->AltNames = std::make_unique<QStringList>(QStringList{QStringLiteral("alt")});
    return e;
}

} // namespace

TEST(PrepObject, CancelFromAnotherThreadIsStickyUntilResetCounters) {
    HeadlessHost p(nullptr);
    EXPECT_FALSE(p.IsAborted());
    std::thread([&] { p.CancelRequest.store(1); }).join();
    EXPECT_TRUE(p.IsAborted());
    EXPECT_EQ(p.AbortFlag, -1);
    EXPECT_TRUE(p.UserCancelled);
    p.CancelRequest.store(0);
    EXPECT_TRUE(p.IsAborted()) << "the abort stays until the counters are reset";
    p.AbortSuppressed = true;
    EXPECT_FALSE(p.IsAborted());
    p.AbortSuppressed = false;
    p.ResetCounters();
    EXPECT_FALSE(p.IsAborted());
    EXPECT_EQ(p.AbortFlag, 0);
    EXPECT_FALSE(p.UserCancelled);
}

TEST(PrepObject, ResetLeavesOneEmptyListAndFreeAllIsHarmlessTwice) {
    HeadlessHost p(nullptr, "Docs");
    p.FileList.push_back(entry("/a", "x"));
    p.FileList.push_back(entry("", "y"));
    p.EntryCount = 2;
    p.AccessErrorText = "old";
    p.LeftDeletedFilesFolderValid = false;
    p.Reset();
    p.Reset();
    EXPECT_TRUE(p.FileList.empty());
    EXPECT_EQ(p.EntryCount, 0);
    EXPECT_TRUE(p.AccessErrorText.isEmpty());
    EXPECT_TRUE(p.LeftDeletedFilesFolderValid);
    EXPECT_EQ(p.MemoryLimit, SyncProfilePrep::ProgramMemoryLimit.load());
    // Nothing was ever built: no traversers, no database, no log.
    p.FreeAll();
    p.FreeAll();
    EXPECT_FALSE(p.LeftTraverser);
    EXPECT_FALSE(p.RunLogOn);
}

TEST(PrepObject, HostAnswersAsARunWithoutWindows) {
    HeadlessHost p(nullptr);
    p.LeftToRight = true;
    p.RightToLeft = false;
    p.MovedFileMode = 1;
    EXPECT_TRUE(p.HasPreviewWindow());
    EXPECT_TRUE(p.PreviewShowsLeftToRight());
    EXPECT_FALSE(p.PreviewShowsRightToLeft());
    EXPECT_TRUE(p.AdjustMovedFilesOnLeft());
    EXPECT_TRUE(p.PreviewShowsMovedFiles());
    EXPECT_TRUE(p.PreviewShowsDeletions());
    EXPECT_FALSE(p.PreviewShowsUnaffected());
    EXPECT_FALSE(p.PreviewShowsOnlyDeletions());
    EXPECT_FALSE(p.AbortRequested());
    EXPECT_TRUE(p.KeepRightPathsForSelection());
    EXPECT_EQ(p.ErrorLimit(), std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE(p.DetectMovedFromLeftOnly());
}

TEST(PrepObject, UnattendedOnlyWithoutAWatchingWindow) {
    struct Owner : tOwnerForm {
        bool interactive = false;
        bool HiddenInTray() const override { return true; }
        bool InteractiveOverride() const override { return interactive; }
        QString CurrentProfileName() const override { return {}; }
        void UpdateDriveSettings(char, char, bool) override {}
    } owner;
    HeadlessHost p(&owner);
    EXPECT_TRUE(p.MainWindowHidden);
    p.RunUnattended = true;
    EXPECT_TRUE(p.IsUnattendedRun());
    owner.interactive = true;
    EXPECT_FALSE(p.IsUnattendedRun());
}

// The case rule of a run lives in its context; a thread that works for the
// run carries a copy along and never falls back to the defaults.
TEST(PrepObject, WorkInAnotherThreadCarriesTheRunContext) {
    HeadlessHost p(nullptr);
    p.DecidedCaseSensitiveLeft = false; // as for a vfat side
    p.ResetCounters();
    EXPECT_FALSE(p.CaseSensitiveLeft);
    EXPECT_FALSE(p.Context().CaseSensitiveNames);

    EXPECT_THROW(RunContextCarrier::Carry([] {}), std::logic_error) << "no context on this thread";
    {
        auto scope = p.EnterRunThread();
        EXPECT_FALSE(SyncFileStuff::CurrentRunContext().CaseSensitiveNames);
        auto task = RunContextCarrier::Carry([] {
            return std::make_pair(SyncFileStuff::InstalledRunContext() != nullptr,
                                  SyncFileStuff::CurrentRunContext().CaseSensitiveNames);
        });
        auto result = std::async(std::launch::async, task).get();
        EXPECT_TRUE(result.first);
        EXPECT_FALSE(result.second);
        bool seen = true;
        RunContextCarrier::StartThread([&] {
            seen = SyncFileStuff::CurrentRunContext().CaseSensitiveNames;
        }).join();
        EXPECT_FALSE(seen);
    }
    EXPECT_EQ(SyncFileStuff::InstalledRunContext(), nullptr);
}

// The rule comes from the side's file system; ResetCounters restores it
// after anything changed the flags during a scan.
TEST(PrepObject, CaseRuleComesFromTheFileSystemOfEachSide) {
    QTemporaryDir tmp;
    const QString mounts = tmp.path() + QStringLiteral("/mountinfo");
    QFile f(mounts);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
    f.write(QByteArray("2 1 8:17 / ") + tmp.path().toUtf8() + "/usb rw - vfat /dev/sdb1 rw\n");
    f.close();
    platform::setMountInfoFile(mounts);
    HeadlessHost p(nullptr);
    p.LeftPathExpanded = tmp.path() + QStringLiteral("/data");
    p.RightPathExpanded = tmp.path() + QStringLiteral("/usb/backup");
    p.DecideCaseRules();
    platform::setMountInfoFile(QString());
    EXPECT_TRUE(p.CaseSensitiveLeft);
    EXPECT_FALSE(p.CaseSensitiveRight);
    EXPECT_FALSE(p.Context().CaseSensitiveNames);
    p.CaseSensitiveRight = true; // what a scan might have set
    p.ResetCounters();
    EXPECT_FALSE(p.CaseSensitiveRight);
    EXPECT_FALSE(p.Context().CaseSensitiveNames);

    p.RightPathExpanded = QStringLiteral("ftp://h/x");
    p.DecideCaseRules();
    EXPECT_TRUE(p.Context().CaseSensitiveNames) << "ext4 against a URL compares exactly";
}

TEST(PrepObject, MemoryEstimateAndLevels) {
    HeadlessHost p(nullptr);
    p.MemoryAtScanStart = 5000000;
    p.EntryCount = 1000;
    p.RunUnattended = false;
    EXPECT_EQ(p.EstimateMemoryNeedAt(5000000), 12321000);
    // Growth counts twice, with 5 % added, in an attended run.
    EXPECT_EQ(p.EstimateMemoryNeedAt(5000000 + 2000000), 12321000 + 2 * 2100000);
    p.RunUnattended = true;
    EXPECT_EQ(p.EstimateMemoryNeedAt(5000000 + 2000000), 2100000 + 10240000);
    // Beyond 32 bits without overflow.
    p.EntryCount = 100000000;
    p.RunUnattended = false;
    const std::int64_t big = p.EstimateMemoryNeedAt(5000000 + 3'000'000'000LL);
    EXPECT_EQ(big, 2 * 3'150'000'000LL + 1024000 + 3'300'000'000LL + 11264000);

    p.MemoryLimit = 100000000;
    EXPECT_EQ(p.MemoryLevelFor(89999999), 0);
    EXPECT_EQ(p.MemoryLevelFor(90000000), 1);
    EXPECT_EQ(p.MemoryLevelFor(99999999), 1);
    EXPECT_EQ(p.MemoryLevelFor(100000000), 2);
}

TEST(PrepObject, LackOfMemoryFailsTheRunOnly) {
    HeadlessHost p(nullptr);
    p.RunUnattended = true;
    p.FileList.push_back(entry("", "x"));
    p.EntryCount = 1;
    p.FailForLackOfMemory();
    EXPECT_TRUE(p.FileList.empty());
    EXPECT_TRUE(p.BuildFailed);
    EXPECT_TRUE(p.FailureRecorded);
    EXPECT_TRUE(p.LastResult.startsWith("Diese Aufgabe benötigt mehr Speicher"));
}
