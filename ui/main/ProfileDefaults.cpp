/*
 * Writes fixed start values into the option controls, by control name through TProfilePagesAccess,
 * and into the held form data that has no control of its own. Updating is true while the values go
 * in, so the recomputation of dependent controls does not run on half-set pages. It is cleared
 * before UpdateOptionControls works out the dependent states from the finished values. Controls
 * inside option dialogs are set just when those dialogs exist.
 */
#include "ui/main/ProfileDefaults.h"

#include "app/ProfilePagesAccess.h"
#include "base/KrutilsDates.h"
#include "ui/main/NamedControls.h"

#include <QDate>
#include <QWidget>

#include <initializer_list>

namespace {

// Gives one state to a whole group of controls, so each block below shows which boxes start on and
// which start off.
void check(TProfilePagesAccess& Pages, std::initializer_list<const char*> Names, bool On) {
    for (const char* name : Names)
        Pages.SetChecked(name, On);
}

void text(TProfilePagesAccess& Pages, std::initializer_list<std::pair<const char*, const char*>> Values) {
    for (const auto& [name, value] : Values)
        Pages.SetText(name, QString::fromUtf8(value));
}

} // namespace

void ShowProfileDefaults(TProfilePagesAccess& Pages) {
    TProfileFormHeld& held = Pages.Held();
    held.Updating = true;
    // Names with a dot lie in an option dialog, and TProfilePages throws when that dialog cannot
    // be found. The two blocks that use such names therefore depend on this flag.
    const bool dialogs = Pages.OptionDialogsExist();

    // Moved files and modes.
    Pages.SetChecked("cbDetectMoved", true);
    // In TProfilePages this is a radio button sharing a holder with cbAdjustOnLeft and
    // rbAdjustAuto, so checking it switches those two off.
    Pages.SetChecked("cbAdjustOnRight", true);
    Pages.SetChecked("cbSmartTracking", false);
    // The interface sets values only; the box is offered again whatever
    // disabled it.
    if (auto* pages = dynamic_cast<QWidget*>(&Pages))
        NamedControls::Find(*pages, "cbSmartTracking")->setEnabled(true);
    check(Pages,
          {"cbExactMirror", "cbWindowsAPI", "cbMoveDeletedInto", "cbCreateNewFolderEachDay",
           "cbDontReplaceFiles", "cbDontAddFiles"},
          false);
    check(Pages, {"cbRecycleOverwrittenFiles", "cbRecycleDeletedFiles"}, true);
    // These folders sit in the held data and not in a control, so clearing cbMoveDeletedInto above
    // does not touch them.
    held.DeletedFilesFolderLeft.clear();
    held.DeletedFilesFolderRight.clear();

    // File access.
    check(Pages, {"cbDatabase", "cbCheckDestWriteable", "cbRetryProfile"}, false);
    // rbRetryOnce shares its holder with rbInfiniteRetries, which goes off when this one is
    // checked.
    check(Pages, {"cbWait", "cbRetryFileList", "rbRetryOnce"}, true);
    text(Pages, {{"edWaitMins", "10"}, {"edRetryAfterSeconds", "30"}});
    // Shadow copies for locked files only.
    Pages.SetItemIndex("rgVolumeShadowing", 1);

    // Filters. Hidden names (a leading ".") are ordinary user data here.
    check(Pages, {"cbHiddenFiles", "cbHiddenFolders"}, true);
    check(Pages,
          {"cbFilterSizes", "cbFilterTimestamps", "cbDateiDatum", "cbTimeFilterFolders", "cbNeedArchiveFlags",
           "cbClearArchiveFlags", "cbFollowJunctionPoints"},
          false);
    // Sizes are text and may carry a unit: 64G stands as typed, as the hint beside the edits (K, M
    // and G) allows.
    text(Pages, {{"edMinSize", "0"}, {"edMaxSize", "64G"}});
    Pages.SetDateTime("dtMinDate", Krutils::EncodeDateTime(QDate(1900, 1, 1)));
    Pages.SetDateTime("dtMaxDate", Krutils::EncodeDateTime(QDate(2199, 12, 31)));
    // Item 0 reads "jünger als". With the three positions below, the row says younger than 14
    // days, 0 hours and 0 minutes, while cbDateiDatum keeps the filter unchecked.
    Pages.SetItemIndex("comboDateiDatum", 0);
    // The age edits are their up-down controls.
    Pages.SetPosition("UpDown1", 14);
    Pages.SetPosition("UpDown2", 0);
    Pages.SetPosition("UpDown3", 0);

    // More.
    check(Pages,
          {"cbEmptyFolders", "cbMultipleVersions", "cbSpeedLimit", "cbFlatRightSide",
           "cbDontMirrorTimestamps", "cbDontScanDest", "cbAlwaysCopy", "cbCopyOnly", "cbAutoResume",
           "cbExecute", "cbSecurityAndShares"},
          false);
    Pages.SetChecked("cbRemoveEmptyFolders", true);
    // The numbers are filled in although cbSpeedLimit and cbCopyOnly are off, so checking a box
    // finds a usable value: 1 MB/s or the first 100 files.
    text(Pages, {{"edSpeedLimit", "1"}, {"edCopyOnly", "100"}});
    held.ExecuteBefore.clear();
    held.ExecuteAfter.clear();
    if (dialogs) {
        Pages.SetText("TFKeepMultipleBackupVersions.edMaxVersions", QStringLiteral("2"));
        Pages.SetChecked("TFKeepMultipleBackupVersions.cbUseVersionsFolder", true);
        Pages.SetText("TFKeepMultipleBackupVersions.edVersionsFolder", QStringLiteral("Older"));
        Pages.SetChecked("TFKeepMultipleBackupVersions.cbOlderSubfolder", false);
        Pages.SetChecked("TFKeepMultipleBackupVersions.cbOlderTree", true);
        check(Pages,
              {"TFSecurityAndShares.cbCopyOwner", "TFSecurityAndShares.cbCopyGroup",
               "TFSecurityAndShares.cbCopyPermissions"},
              false);
    }

    // Comparison.
    check(Pages, {"cbIgnore2Secs", "cbIgnore1Hour"}, true);
    // Belongs to cbIgnore2Secs: differences up to 2 seconds, the step in which FAT file systems
    // store write times. The next line does the same for cbIgnore1Hour with 1 hour, the size of a
    // daylight saving shift.
    Pages.SetPosition("udMaxSeconds", 2);
    Pages.SetPosition("udExactHour", 1);
    check(Pages,
          {"cbIgnoreTimestamp", "cbIgnoreSeconds", "cbBinaryComparison", "cbAdjustCase", "cbVerifyResults",
           "cbAttributeComparison", "cbAdjustFolderTimes"},
          false);

    // Advanced settings.
    check(Pages,
          {"cbStoreTimeStampsInNameR", "cbAlwaysAppend", "cbLargerMeansNewer", "cbDoNotDemangle",
           "cbCopyBackupFiles", "cbOverrideEmail", "cbPartialFileUpdating", "cbUseRemoteMD5Service",
           "cbPartialFastMode", "cbAlternateDataStreams"},
          false);
    Pages.SetChecked("cbCheckExistenceDuringCopying", true);
    if (dialogs) {
        Pages.SetText("TFOverrideEmailSettings.edRecipients", QString());
        check(Pages,
              {"TFOverrideEmailSettings.cbNoEmail", "TFOverrideEmailSettings.cbNoLogFiles",
               "TFOverrideEmailSettings.cbOnlyWhenError", "TFAlternateDataStreams.cbSplitResourceForks"},
              false);
    }

    // Schedule.
    check(Pages,
          {"cbUseSimplified", "cbScheduled", "cbRandomDelay", "cbMonday", "cbTuesday", "cbWednesday",
           "cbThursday", "cbFriday", "cbSaturday", "cbSunday", "cbTimeWindow", "cbStopRunningProfiles",
           "cbIgnoreTimeWindowOnWeekends", "cbCheckNetwork"},
          false);
    check(Pages, {"cbRepeat", "cbHandleMissedJobs"}, true);
    text(Pages, {{"edDays", "1"},
                 {"edHours", "0"},
                 {"edMinutes", "0"},
                 {"edSecs", "0"},
                 {"edRandomDelay", "0"},
                 {"edPauseHours", "0"},
                 {"edPauseMinutes", "0"},
                 {"edMins3", "1"},
                 {"edSecs3", "0"}});
    Pages.SetDateTime("dtMinTime", 0);
    Pages.SetDateTime("dtMaxTime", 0);
    // The name must match a tab's object name exactly, since SetActivePage throws when no tab
    // carries it.
    Pages.SetActivePage("PageControl3", "tsBasic");
    // Comes after the schedule controls have been set, so that the flag ends up false whatever
    // setting them did to it.
    held.ScheduleEdited = false;

    // Attended.
    check(Pages,
          {"cbWarnReadOnly", "cbWarnLarger", "cbWarnDeletions", "cbWarnNewer", "cbWarnMoving",
           "cbWarnDeleting", "cbWarnDeletingFolder", "cbWarnDeletingFolderPerc"},
          true);
    text(Pages, {{"edWarnDeleting", "10"}, {"edWarnDeletingFolderPerc", "40"}});

    // Unattended.
    Pages.SetChecked("cbUA_WhenScheduled", true);
    // Already off by now, because checking cbUA_WhenScheduled unchecks its neighbour. The order
    // matters: Qt refuses to uncheck the checked button of an exclusive group, so the one to keep
    // is checked first.
    Pages.SetChecked("cbUnattended", false);
    check(Pages, {"cbUA_OverwriteReadOnly", "cbUA_OverwriteLarger", "cbUnattendedSpecialWarnings"}, true);
    check(Pages, {"cbUA_OverwriteNewer", "cbUA_DeleteFiles"}, false);
    text(Pages, {{"edMaxDelete", "90"}});

    // ZIP and encryption.
    check(Pages,
          {"cbUseZIPPackages", "cbZipDirectlyToDest", "cbCompressIndividually", "cbUnzipAll", "cbEncryption"},
          false);
    // Checked before the other two are cleared, for the same reason as in the unattended pair: an
    // exclusive group gives up its checked button just in exchange for another.
    Pages.SetChecked("rbAES", true);
    check(Pages, {"rbDES", "rbZIPPassword"}, false);
    text(Pages, {{"edEncryptionPassword", ""}, {"edConfirm", ""}});
    Pages.SetChecked("cbDecryptR2L", true);
    held.ZipViaRemoteService = false;

    // Upper area's options.
    Pages.SetChecked("cbRunUponShutdown", false);
    held.IntermediateRightPath.clear();
    held.ContinueAfterInterimIncomplete = false;
    // The caption buildUpperArea gives this link, put back together with the cleared
    // IntermediateRightPath.
    Pages.SetText("hllMorePaths", QStringLiteral("(mehr)"));

    // Masks.
    Pages.SetChecked("hllFolderMasks", false);
    held.FolderMasks.clear();
    held.FolderMaskOption1 = true;
    held.FolderMaskOption2 = true;
    Pages.SetChecked("cbRestrictions", false);
    held.Restrictions.clear();
    held.RestrictOption1 = false;
    held.RestrictOption2 = false;

    // The dependent states: the first rules of the recomputation run as
    // after a user's click (they return at once while Updating is set);
    // the rest sets Updating itself and clears it at the end.
    held.Updating = false;
    Pages.UpdateOptionControls();
    held.Updating = false;
}
