// The profile option pages in a host window: every control the transfers
// name is there, and the controls follow each other as the user edits.
#include "tests/ui/kit/widgets/ModalAnswers.h"
#include "tests/ui/kit/widgets/WindowsTestSupport.h"

#include "app/TmxMainFormCommon.h"
#include "ui/main/ProfilePages.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// The pages in a window of their own, as the main window will hold them.
struct PagesHost {
    TFSyncMainCommon Main;
    std::unique_ptr<QWidget> Window;
    TProfilePages* Pages = nullptr;

    PagesHost() {
        Window = std::make_unique<QWidget>();
        Window->resize(900, 720);
        auto* l = new QVBoxLayout(Window.get());
        Pages = new TProfilePages(Main, Window.get());
        l->addWidget(Pages);
    }
};

// Every control of the pages that the profile's transfers and the rules
// reach by name.
const char* const PageControls[] = {
    "edProfileName", "edLeftPath", "edRightPath", "btLeftPath", "btRightPath", "btLeftFTP", "btRightFTP",
    "cbLeftToRight", "cbRightToLeft", "cbSubfolders", "cbSelectBaseFolderItems", "hlEditList", "rbNormalSync",
    "rbMoveFiles", "hlMoveSettings", "cbCacheDestination", "hllMorePaths", "cbRunUponShutdown",
    "hllShowSummary", "hllVerifyNow", "lbDefaults", "PageControl2",
    // Masks
    "cbFileMasks", "cbExcludeMasks", "hllFolderMasks", "cbRestrictions",
    // Modes
    "cbDetectMoved", "cbAdjustOnLeft", "cbAdjustOnRight", "rbAdjustAuto", "cbSmartTracking",
    "hllSmartTracking", "cbExactMirror", "cbWindowsAPI", "cbRecycleOverwrittenFiles", "cbRecycleDeletedFiles",
    "cbMoveDeletedInto", "cbCreateNewFolderEachDay", "cbIncludeTimeInCreatedFolderNames",
    "cbDontReplaceFiles", "cbDontAddFiles", "cbVolumeLabel",
    // File access
    "cbDatabase", "cbWait", "cbTolerateDisconnections", "edWaitMins", "Label9", "lbWaitUpTo",
    "cbCheckDestWriteable", "cbRetryFileList", "cbRetryProfile", "lbRetryAfter", "edRetryAfterSeconds",
    "lbSeconds", "rbRetryOnce", "rbInfiniteRetries", "rgVolumeShadowing", "hllNetworkConnections",
    // Filters
    "cbHiddenFiles", "cbHiddenFolders", "cbFilterSizes", "edMinSize", "edMaxSize", "lbSize1", "lbSize2",
    "Label8", "Label83", "cbFilterTimestamps", "dtMinDate", "dtMaxDate", "lbTimestamps", "cbDateiDatum",
    "comboDateiDatum", "UpDown1", "UpDown2", "UpDown3", "lbTage", "lbStunden", "lbMinuten",
    "cbTimeFilterFolders", "cbNeedArchiveFlags", "cbClearArchiveFlags", "cbFollowJunctionPoints",
    // More
    "cbEmptyFolders", "cbRemoveEmptyFolders", "cbMultipleVersions", "cbSpeedLimit", "edSpeedLimit",
    "lbSpeedLimit", "cbFlatRightSide", "cbDontScanDest", "cbAlwaysCopy", "cbDontMirrorTimestamps",
    "cbAutoResume", "cbCopyOnly", "edCopyOnly", "lbCopyOnly", "cbExecute", "cbSecurityAndShares",
    // Compare
    "cbIgnore2Secs", "udMaxSeconds", "lbMaxSeconds", "lbMaxSeconds2", "cbIgnore1Hour", "udExactHour",
    "lbExactHour", "lbExactHour2", "cbIgnoreTimestamp", "cbIgnoreSeconds", "cbBinaryComparison",
    "cbAdjustCase", "Label71", "cbAttributeComparison", "cbAdjustFolderTimes", "cbVerifyResults",
    // Advanced
    "cbStoreTimeStampsInNameR", "cbUTC", "cbCopyBackupFiles", "cbAlwaysAppend", "cbLargerMeansNewer",
    "cbDoNotDemangle", "cbPartialFileUpdating", "cbUseRemoteMD5Service", "cbPartialFastMode",
    "cbCheckExistenceDuringCopying", "cbOverrideEmail", "cbAlternateDataStreams", "hllRunAsUser",
    // Attended
    "cbWarnReadOnly", "cbWarnNewer", "cbWarnLarger", "cbWarnDeletions", "cbWarnMoving",
    "cbWarnDeletingFolder", "cbWarnDeleting", "edWarnDeleting", "lbWarnDeleting", "lbWarnDeleting2",
    "cbWarnDeletingFolderPerc", "edWarnDeletingFolderPerc", "lbWarnDeletingFolderPerc",
    "lbWarnDeletingFolderPerc2",
    // Unattended
    "cbUnattended", "cbUA_WhenScheduled", "cbUA_OverwriteReadOnly", "cbUA_OverwriteLarger",
    "cbUA_OverwriteNewer", "cbUA_DeleteFiles", "edMaxDelete", "cbUnattendedSpecialWarnings",
    // ZIP
    "cbUseZIPPackages", "cbZipDirectlyToDest", "HotLinkLabel5", "cbCompressIndividually", "cbUnzipAll",
    "cbEncryption", "rbDES", "rbAES", "rbZIPPassword", "edEncryptionPassword", "lbEncryptionPassword",
    "edConfirm", "lbConfirm", "cbDecryptR2L"};

const char* const Pages[] = {
    "tsMasks",    "tsModes",    "tsFileAccess", "tsFilters", "tsMore", "tsCompare", "tsAdvancedSettings",
    "tsSchedule", "tsAttended", "tsUnattended", "tsPro"};

TEST(ProfilePagesTest, EveryNamedControlIsThereOnceWithAnAccessibleName) {
    PagesHost host;
    EXPECT_EQ(host.Main.ProfilePages, host.Pages);
    for (const char* name : PageControls) {
        SCOPED_TRACE(name);
        const auto found = host.Pages->findChildren<QWidget*>(QString::fromLatin1(name));
        ASSERT_EQ(found.size(), 1);
        EXPECT_FALSE(found.first()->accessibleName().isEmpty());
    }
    // No two controls share a name, so that a name never reaches the wrong one.
    QSet<QString> seen;
    for (QWidget* w : host.Pages->findChildren<QWidget*>()) {
        // Qt's own parts (tab bar scroll buttons) are no controls of ours.
        if (w->objectName().isEmpty() || w->objectName().startsWith(u"qt_") || qobject_cast<QTabBar*>(w->parent()))
            continue;
        EXPECT_FALSE(seen.contains(w->objectName())) << w->objectName().toStdString();
        seen.insert(w->objectName());
    }
    EXPECT_THROW(host.Pages->Checked("cbNoSuchBox"), std::logic_error);
    EXPECT_THROW(host.Pages->Checked("TFSmartTracking.rgDateConflicts"), std::logic_error)
        << "no option dialogs were made";
}

TEST(ProfilePagesTest, PagesInOrderAndSwitchedByName) {
    PagesHost host;
    auto* tabs = host.Pages->PageControl2;
    ASSERT_EQ(tabs->count(), int(std::size(Pages)));
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_EQ(tabs->widget(i)->objectName(), QString::fromLatin1(Pages[i]));
    host.Pages->SetActivePage("PageControl2", "tsPro");
    EXPECT_EQ(host.Pages->ActivePage("PageControl2"), QStringLiteral("tsPro"));
    EXPECT_THROW(host.Pages->SetActivePage("PageControl2", "tsNowhere"), std::logic_error);
}

TEST(ProfilePagesTest, DestructionUnregisters) {
    TFSyncMainCommon main;
    {
        TProfilePages pages(main);
        EXPECT_EQ(main.ProfilePages, &pages);
    }
    EXPECT_EQ(main.ProfilePages, nullptr);
}

TEST(ProfilePagesScreens, UpperAreaAndEveryPage) {
    if (windowstest::ScreenshotFolder().isEmpty()) GTEST_SKIP() << "no --screenshot folder";
    PagesHost host;
    for (const char* page : Pages) {
        host.Pages->SetActivePage("PageControl2", page);
        windowstest::Screenshot(*host.Window, QStringLiteral("ProfilePages_") + QString::fromLatin1(page));
    }
}

} // namespace
