// The defaults link of the profile pages: every option goes back to the
// settings of a new profile, the upper area keeps what it shows.
#include "ui/main/ProfileDefaults.h"

#include "app/TmxMainFormCommon.h"
#include "base/KrutilsDates.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/ControlDump.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/ProfilePages.h"
#include "ui/main/SchedulePage.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QVBoxLayout>

#include <memory>

namespace {

// Names the controls that the defaults must leave alone. upperArea() turns them into text in this
// order, so a control added here is compared before and after the defaults are applied. The same
// controls also stand in Golden, but with the values of the odd profile: cbExcludeMasks is
// expected as 0|*.tmp there, not as an empty mask.
const char* const UpperArea[] = {"edProfileName",           "edLeftPath",    "edRightPath",   "cbFileMasks",
                                 "cbExcludeMasks",          "cbLeftToRight", "cbRightToLeft", "cbSubfolders",
                                 "cbSelectBaseFolderItems", "rbNormalSync",  "rbMoveFiles"};

// Each name serves twice in dumpAll(): as the key for OptionDialog() and, with a dot added, as the
// prefix of that dialog's lines. The order here is the order of the dialog blocks at the end of
// Golden, so the two have to change together.
const char* const DefaultsDialogs[] = {"TFKeepMultipleBackupVersions", "TFSecurityAndShares",
                                       "TFOverrideEmailSettings", "TFAlternateDataStreams"};

// Builds real profile pages with their option dialogs for each test, without showing a window. A
// test fills them through showOddProfile(), runs the defaults, and reads the result back as text
// through upperArea() and dumpAll(), so one string comparison covers values, enabled states and
// the selected tabs at once.
class ProfileDefaults : public ::testing::Test {
protected:
    void SetUp() override {
        // The dump contains dates, so the clock stands still at noon on 10 March 2026. Golden
        // expects pickDate=2026-03-10; with the running clock that line would differ from day to
        // day. The clock is set before the pages are built, so that nothing they read while being
        // constructed comes from the real time.
        const TDateTime now = Krutils::EncodeDateTime(QDate(2026, 3, 10), QTime(12, 0));
        SyncProfileBaseClass::SetClock([now] { return now; });
        window = std::make_unique<QWidget>();
        window->resize(900, 720);
        auto* l = new QVBoxLayout(window.get());
        // The layout belongs to the window, so adding the pages to it makes them children of the
        // window, which then deletes them. The raw pointer only refers to them and must not be
        // deleted here.
        pages = new TProfilePages(main, window.get());
        l->addWidget(pages);
        // The factory has to be in place before main is asked to create the dialogs.
        OptionDialogs::InstallFactory();
        main.CreateOptionDialogs();
        // The helpers below address dialog controls by dotted names and dereference
        // OptionDialog(), so nothing useful can run without the dialogs. A fatal failure in SetUp
        // makes GoogleTest skip the test body, while TearDown still runs.
        ASSERT_TRUE(pages->OptionDialogsExist());
    }
    void TearDown() override {
        // The pages go first, since they were constructed with main and may still refer to it and
        // its dialogs. Only then are the dialogs released, and last the clock. The clock is static
        // and would outlive the fixture, so an empty function replaces the lambda before the next
        // test of the same process starts.
        window.reset();
        main.OptionDialogs.reset();
        SyncProfileBaseClass::SetClock({});
    }

    // Values far from the defaults, set as a shown profile sets them.
    void showOddProfile() {
        // The setters are called through the access interface, where a plain name means a control
        // on the pages and a name such as TFSecurityAndShares.cbCopyOwner means a control inside
        // that dialog.
        TProfilePagesAccess& p = *pages;
        TProfileFormHeld& held = p.Held();
        // Marks the whole fill as done by the program, the way loading a profile does it, and not
        // as edits by a user. It has to be cleared again below, because the test later expects the
        // flag to be false.
        held.Updating = true;
        p.SetText("edProfileName", QStringLiteral("Docs"));
        p.SetText("edLeftPath", QStringLiteral("/data/left"));
        p.SetText("edRightPath", QStringLiteral("/backup/right"));
        p.SetText("cbFileMasks", QStringLiteral("*.txt"));
        p.SetText("cbExcludeMasks", QStringLiteral("*.tmp"));
        p.SetChecked("cbLeftToRight", true);
        p.SetChecked("cbRightToLeft", false);
        p.SetChecked("rbNormalSync", true);
        p.SetChecked("cbSubfolders", true);
        p.SetChecked("cbCacheDestination", true);
        // Golden expects 0 for each of these after the defaults, so setting them to 1 makes a
        // control that was skipped by the reset show up as a difference. An option added to the
        // pages with a default of 0 belongs in this list.
        for (const char* on : {"cbExactMirror",
                               "cbWindowsAPI",
                               "cbMoveDeletedInto",
                               "cbDontAddFiles",
                               "cbDatabase",
                               "cbRetryProfile",
                               "rbInfiniteRetries",
                               "cbDateiDatum",
                               "cbNeedArchiveFlags",
                               "cbMultipleVersions",
                               "cbSpeedLimit",
                               "cbCopyOnly",
                               "cbExecute",
                               "cbSecurityAndShares",
                               "cbIgnoreSeconds",
                               "cbVerifyResults",
                               "cbStoreTimeStampsInNameR",
                               "cbOverrideEmail",
                               "cbPartialFileUpdating",
                               "cbAlternateDataStreams",
                               "cbScheduled",
                               "cbUseSimplified",
                               "cbCheckNetwork",
                               "cbRandomDelay",
                               "cbMonday",
                               "cbSaturday",
                               "cbTimeWindow",
                               "cbStopRunningProfiles",
                               "cbUnattended",
                               "cbUA_OverwriteNewer",
                               "cbUA_DeleteFiles",
                               "cbUseZIPPackages",
                               "cbEncryption",
                               "rbDES",
                               "cbRunUponShutdown",
                               "hllFolderMasks",
                               "cbRestrictions",
                               "TFKeepMultipleBackupVersions.cbOlderSubfolder",
                               "TFSecurityAndShares.cbCopyOwner",
                               "TFOverrideEmailSettings.cbNoEmail",
                               "TFAlternateDataStreams.cbSplitResourceForks"})
            p.SetChecked(on, true);
        // The counterpart of the list above: Golden expects 1 for each of these, so they start at
        // 0. cbOlderTree is cleared here while cbOlderSubfolder is set above, and the defaults
        // have to swap the two back.
        for (const char* off : {"cbDetectMoved",
                                "cbRecycleOverwrittenFiles",
                                "cbWait",
                                "cbRetryFileList",
                                "cbRemoveEmptyFolders",
                                "cbIgnore2Secs",
                                "cbIgnore1Hour",
                                "cbCheckExistenceDuringCopying",
                                "cbRepeat",
                                "cbHandleMissedJobs",
                                "cbWarnReadOnly",
                                "cbWarnDeleting",
                                "cbWarnDeletingFolderPerc",
                                "cbUA_OverwriteLarger",
                                "cbUnattendedSpecialWarnings",
                                "cbDecryptR2L",
                                "TFKeepMultipleBackupVersions.cbUseVersionsFolder",
                                "TFKeepMultipleBackupVersions.cbOlderTree",
                                "cbHiddenFiles",
                                "cbHiddenFolders"})
            p.SetChecked(off, false);
        // The default is the other side: Golden has cbAdjustOnLeft=0 and cbAdjustOnRight=1.
        p.SetChecked("cbAdjustOnLeft", true);
        // From here on each value is chosen to differ from its default, otherwise a reset that
        // never happened would go unnoticed. For example edWaitMins goes from 25 back to 10,
        // edRetryAfterSeconds from 5 to 30, edMaxSize from 1G to 64G and UpDown1 from 30 to 14.
        p.SetText("edWaitMins", QStringLiteral("25"));
        p.SetText("edRetryAfterSeconds", QStringLiteral("5"));
        p.SetItemIndex("rgVolumeShadowing", 3);
        p.SetText("edMinSize", QStringLiteral("1K"));
        p.SetText("edMaxSize", QStringLiteral("1G"));
        p.SetDateTime("dtMinDate", Krutils::EncodeDateTime(QDate(2020, 5, 1)));
        p.SetItemIndex("comboDateiDatum", 1);
        p.SetPosition("UpDown1", 30);
        p.SetPosition("UpDown2", 5);
        p.SetPosition("UpDown3", 45);
        p.SetText("edSpeedLimit", QStringLiteral("2,5"));
        p.SetText("edCopyOnly", QStringLiteral("7"));
        p.SetPosition("udMaxSeconds", 9);
        p.SetPosition("udExactHour", 3);
        // Zero is the odd value here, because the default interval is one day: Golden expects
        // edDays=1 with hours, minutes and seconds at 0.
        p.SetText("edDays", QStringLiteral("0"));
        p.SetText("edHours", QStringLiteral("2"));
        p.SetText("edMinutes", QStringLiteral("15"));
        p.SetText("edSecs", QStringLiteral("30"));
        p.SetText("edRandomDelay", QStringLiteral("12"));
        p.SetText("edMins3", QStringLiteral("15"));
        p.SetText("edSecs3", QStringLiteral("30"));
        p.SetText("edPauseHours", QStringLiteral("3"));
        p.SetText("edPauseMinutes", QStringLiteral("20"));
        // Times are fractions of a day, so 0.25 is 06:00 and 0.75 is 18:00. The defaults bring
        // both back to 00:00:00.
        p.SetDateTime("dtMinTime", 0.25);
        p.SetDateTime("dtMaxTime", 0.75);
        // The selected tab is part of the dump as well: the defaults have to return to tsBasic.
        p.SetActivePage("PageControl3", "tsNet");
        p.SetText("edWarnDeleting", QStringLiteral("99"));
        p.SetText("edWarnDeletingFolderPerc", QStringLiteral("77"));
        p.SetText("edMaxDelete", QStringLiteral("50"));
        p.SetText("edEncryptionPassword", QStringLiteral("geheim"));
        p.SetText("edConfirm", QStringLiteral("geheim"));
        // The star is part of the caption, so the defaults must restore the text itself; Golden
        // expects (mehr).
        p.SetText("hllMorePaths", QStringLiteral("(*mehr)"));
        p.SetText("TFKeepMultipleBackupVersions.edMaxVersions", QStringLiteral("7"));
        p.SetText("TFKeepMultipleBackupVersions.edVersionsFolder", QStringLiteral("Alt"));
        p.SetText("TFOverrideEmailSettings.edRecipients", QStringLiteral("a@example.org"));
        // These values live in the held data and not in a control, so no dump shows them. The test
        // checks them one by one, and a new held field needs both a line here and an expectation
        // there.
        held.DeletedFilesFolderLeft = held.DeletedFilesFolderRight = QStringLiteral("Trash");
        held.ExecuteBefore = held.ExecuteAfter = QStringLiteral("echo");
        held.ZipViaRemoteService = true;
        held.IntermediateRightPath = QStringLiteral("/interim");
        held.ContinueAfterInterimIncomplete = true;
        held.FolderMasks = QStringLiteral("src*");
        // These two are true by default and the Restrict pair below is false, so each pair starts
        // from its opposite.
        held.FolderMaskOption1 = held.FolderMaskOption2 = false;
        held.Restrictions = QStringLiteral("*.doc");
        held.RestrictOption1 = held.RestrictOption2 = true;
        // Updating is cleared before UpdateOptionControls(), which then runs once over the
        // finished values instead of in the middle of the fill.
        held.Updating = false;
        p.UpdateOptionControls();
        // The flags come last, so whatever the setters and the update did to them, the test starts
        // from a known state. ScheduleEdited starts true to prove that the defaults clear it;
        // Modified starts false to prove that they do not leave it set.
        held.ScheduleEdited = true;
        held.Modified = false;
    }

    // Picks the lines of the UpperArea controls out of the dump, in the order of that array. The
    // text holds whole lines, so a control that keeps its value but becomes disabled counts as a
    // change too.
    QString upperArea() const {
        QString text;
        const QStringList lines = DumpControls(*pages).split(QLatin1Char('\n'));
        // The equals sign is part of the comparison so that a name matches only itself and not a
        // longer name that begins with it.
        for (const char* name : UpperArea)
            for (const QString& line : lines)
                if (line.startsWith(QLatin1String(name) + QLatin1Char('='))) text += line + QLatin1Char('\n');
        return text;
    }

    // Joins the dump of the pages, taken as it is, with the filtered dumps of the dialogs in
    // DefaultsDialogs. The result is laid out exactly like Golden, including a line end after the
    // last line.
    QString dumpAll() const {
        QString text = DumpControls(*pages);
        // The dialogs' values; their fixed texts and buttons are theirs.
        const QRegularExpression fixed(QStringLiteral("^[A-Za-z]+\\.(Label|bt)"));
        // Dialog lines carry the dialog name as prefix, so equal control names stay apart:
        // cbMultipleVersions appears once for the pages and once as
        // TFKeepMultipleBackupVersions.cbMultipleVersions.
        for (const char* dialog : DefaultsDialogs) {
            const QString lines =
                DumpControls(*pages->OptionDialog(dialog), QLatin1String(dialog) + QLatin1Char('.'));
            // A line such as TFOverrideEmailSettings.edRecipients= is kept, while one whose
            // control name begins with Label or bt is dropped. Empty parts are skipped because the
            // line end after the last line would otherwise add a blank line to the text.
            for (const QString& line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (!fixed.match(line).hasMatch()) text += line + QLatin1Char('\n');
        }
        return text;
    }

    // Declared before the window so that it is destroyed after it; the pages are constructed with
    // a reference to this object.
    TFSyncMainCommon main;
    std::unique_ptr<QWidget> window;
    // Owned by the window and invalid once TearDown() has reset it.
    TProfilePages* pages = nullptr;
};

// Every control of the pages and of the dialogs the defaults reach, after
// the defaults on the profile above.
const char* const Golden = R"golden(HotLinkLabel5=Paketeinstellungen...
Label17=Zugriff versuchen alle [disabled]
Label26=Minuten [disabled]
Label30=Sekunden [disabled]
Label5=Tage [disabled]
Label6=Stunden [disabled]
Label7=Minuten [disabled]
Label71=(nur bei exakter Spiegelung)
Label73=Minuten [disabled]
Label74=Sekunden [disabled]
Label75=Nach einem erfolgreichen Lauf [disabled]
Label76=pausieren für [disabled]
Label77=Stunden [disabled]
Label78=Minuten [disabled]
Label8=Bytes, höchstens [disabled]
Label80=bis [disabled]
Label83=(K, M und G sind erlaubt) [disabled]
Label9=Minuten
PageControl2=tsMasks
PageControl3=tsBasic
UpDown1=14 [disabled]
UpDown2=0 [disabled]
UpDown3=0 [disabled]
btLeftFTP=FTP...
btLeftPath=...
btRightFTP=FTP...
btRightPath=...
cbAdjustCase=0
cbAdjustFolderTimes=0
cbAdjustOnLeft=0
cbAdjustOnRight=1
cbAlternateDataStreams=0
cbAlwaysAppend=0
cbAlwaysCopy=0
cbAttributeComparison=0
cbAutoResume=0
cbBinaryComparison=0
cbCacheDestination=1
cbCacheRight=0
cbCheckDestWriteable=0
cbCheckExistenceDuringCopying=1
cbCheckNetwork=0
cbClearArchiveFlags=0
cbCompressIndividually=0
cbCopyBackupFiles=0
cbCopyOnly=0
cbCreateNewFolderEachDay=0
cbDatabase=0
cbDateiDatum=0
cbDecryptR2L=1 [disabled]
cbDetectMoved=1
cbDoNotDemangle=0
cbDontAddFiles=0
cbDontMirrorTimestamps=0
cbDontReplaceFiles=0
cbDontScanDest=0
cbEmptyFolders=0
cbEncryption=0
cbExactMirror=0
cbExcludeMasks=0|*.tmp
cbExecute=0
cbFileMasks=0|*.txt
cbFilterSizes=0
cbFilterTimestamps=0
cbFlatRightSide=0
cbFollowJunctionPoints=0
cbFriday=0
cbHandleMissedJobs=1
cbHiddenFiles=1
cbHiddenFolders=1
cbIgnore1Hour=1
cbIgnore2Secs=1
cbIgnoreSeconds=0
cbIgnoreTimeWindowOnWeekends=0 [disabled]
cbIgnoreTimestamp=0
cbIncludeTimeInCreatedFolderNames=0 [disabled]
cbLargerMeansNewer=0
cbLeftToRight=1
cbMonday=0
cbMonthly=0 [disabled]
cbMoveDeletedInto=0
cbMultipleVersions=0
cbNeedArchiveFlags=0
cbOverrideEmail=0
cbPartialFastMode=0 [disabled]
cbPartialFileUpdating=0
cbRandomDelay=0
cbRecycleDeletedFiles=1
cbRecycleOverwrittenFiles=1
cbRemoveEmptyFolders=1
cbRepeat=1 [disabled]
cbRestrictions=0
cbRetryFileList=1
cbRetryProfile=0
cbRightToLeft=0
cbRunUponShutdown=0
cbSaturday=0
cbScheduled=0
cbSecurityAndShares=0
cbSelectBaseFolderItems=0
cbSmartTracking=0
cbSpeedLimit=0
cbStopRunningProfiles=0 [disabled]
cbStoreTimeStampsInNameR=0
cbSubfolders=1
cbSunday=0
cbThursday=0
cbTimeFilterFolders=0 [disabled]
cbTimeWindow=0
cbTolerateDisconnections=0
cbTuesday=0
cbUA_DeleteFiles=0
cbUA_OverwriteLarger=1
cbUA_OverwriteNewer=0
cbUA_OverwriteReadOnly=1
cbUA_WhenScheduled=1
cbUTC=0 [disabled]
cbUnattended=0
cbUnattendedSpecialWarnings=1
cbUnzipAll=0
cbUseRemoteMD5Service=0 [disabled]
cbUseSimplified=0
cbUseZIPPackages=0
cbVerifyResults=0
cbVolumeLabel=0
cbWait=1
cbWarnDeleting=1
cbWarnDeletingFolder=1
cbWarnDeletingFolderPerc=1
cbWarnDeletions=1
cbWarnLarger=1
cbWarnMoving=1
cbWarnNewer=1
cbWarnReadOnly=1
cbWednesday=0
cbWindowsAPI=0
cbZipDirectlyToDest=0 [disabled]
comboDateiDatum=0|jünger als [disabled]
dtMaxDate=2199-12-31 [disabled]
dtMaxTime=00:00:00 [disabled]
dtMinDate=1900-01-01 [disabled]
dtMinTime=00:00:00 [disabled]
edConfirm= [disabled]
edCopyOnly=100 [disabled]
edDays=1 [disabled]
edEncryptionPassword= [disabled]
edHours=0 [disabled]
edLeftPath=/data/left
edMaxDelete=90 [disabled]
edMaxSize=64G [disabled]
edMinSize=0 [disabled]
edMins2=10 [disabled]
edMins3=1 [disabled]
edMinutes=0 [disabled]
edPauseHours=0 [disabled]
edPauseMinutes=0 [disabled]
edProfileName=Docs
edRandomDelay=0 [disabled]
edRetryAfterSeconds=30
edRightPath=/backup/right
edSecs=0 [disabled]
edSecs3=0 [disabled]
edSpeedLimit=1 [disabled]
edWaitMins=10
edWarnDeleting=10
edWarnDeletingFolderPerc=40
hlEditList=Auswahl bearbeiten
hlMoveSettings=Einstellungen... [disabled]
hllFolderMasks=0
hllMorePaths=(mehr)
hllNetworkConnections=Netzwerkverbindungen...
hllRunAsUser=Als anderer Benutzer ausführen...
hllShowSummary=Zusammenfassung anzeigen
hllSmartTracking=SmartTracking-Einstellungen... [disabled]
hllVerifyNow=Statistik jetzt anzeigen
lbConfirm=Bestätigen: [disabled]
lbCopyOnly=Dateien kopieren [disabled]
lbDefaults=Standardeinstellungen
lbEncryptionPassword=Passwort: [disabled]
lbExactHour=bis zu
lbExactHour2=Stunden
lbExcludeMasks=Ausschlussmasken:
lbFileMasks=Dateimasken (Einschluss):
lbLastRun=
lbLastRunResult=
lbLastSuccess=
lbLastSuccessResult=
lbLeftPath=Linker Pfad:
lbMaxDelete=% der Dateien
lbMaxSeconds=bis zu
lbMaxSeconds2=Sekunden
lbMinuten=Minuten [disabled]
lbProfileName=Profilname:
lbRandomDelay=Minuten [disabled]
lbRetryAfter=Wiederholen nach
lbRightPath=Rechter Pfad:
lbSeconds=Sekunden
lbSize1=mindestens [disabled]
lbSize2=Bytes [disabled]
lbSpeedLimit=MB/s [disabled]
lbStunden=Stunden [disabled]
lbTage=Tage [disabled]
lbTimestamps=von / bis [disabled]
lbWaitUpTo=bis zu
lbWarnDeleting=Dateien
lbWarnDeleting2=gelöscht werden sollen
lbWarnDeletingFolderPerc=%
lbWarnDeletingFolderPerc2=der Dateien eines Ordners gelöscht werden sollen
pickDate=2026-03-10 [disabled]
pickTime=22:00:00 [disabled]
pickTime2=22:00:00 [disabled]
rbAES=1 [disabled]
rbAdjustAuto=0 [disabled]
rbDES=0 [disabled]
rbInfiniteRetries=0
rbMoveFiles=0
rbNormalSync=1
rbRetryOnce=1
rbRunEvery=0 [disabled]
rbRunEveryDay=1 [disabled]
rbZIPPassword=0 [disabled]
rgVolumeShadowing=1
udExactHour=1
udMaxSeconds=2
TFKeepMultipleBackupVersions.cbMultipleVersions=0
TFKeepMultipleBackupVersions.cbOlderSubfolder=0 [disabled]
TFKeepMultipleBackupVersions.cbOlderTree=1 [disabled]
TFKeepMultipleBackupVersions.cbUseVersionsFolder=1 [disabled]
TFKeepMultipleBackupVersions.edMaxVersions=2 [disabled]
TFKeepMultipleBackupVersions.edVersionsFolder=Older [disabled]
TFSecurityAndShares.cbCompareGroup=0 [disabled]
TFSecurityAndShares.cbCompareOwner=0 [disabled]
TFSecurityAndShares.cbComparePermissions=0 [disabled]
TFSecurityAndShares.cbCopyGroup=0
TFSecurityAndShares.cbCopyOwner=0
TFSecurityAndShares.cbCopyPermissions=0
TFSecurityAndShares.cbFullProcessing=0 [disabled]
TFSecurityAndShares.cbProcessBaseFolder=0 [disabled]
TFSecurityAndShares.cbShareSelectedFoldersOnly=0
TFSecurityAndShares.cbShareTranslatePaths=1
TFSecurityAndShares.cbShareUpdatePaths=0
TFSecurityAndShares.cbShareUpdatePermissions=0
TFSecurityAndShares.cbShares=0
TFSecurityAndShares.cbTranslateSIDs=0 [disabled]
TFSecurityAndShares.edTargetDomain=
TFSecurityAndShares.udDENY=0
TFOverrideEmailSettings.cbNoDriveMissingEmail=0
TFOverrideEmailSettings.cbNoEmail=0
TFOverrideEmailSettings.cbNoLogFiles=0
TFOverrideEmailSettings.cbOnlyWhenError=0
TFOverrideEmailSettings.edRecipients=
TFAlternateDataStreams.cbSplitResourceForks=0
)golden";

TEST_F(ProfileDefaults, EveryOptionGoesBackUpperAreaStays) {
    showOddProfile();
    // Taken after the fill and before the defaults, so it records the odd profile's own values for
    // the comparison below.
    const QString upper = upperArea();
    // Without this check two empty texts would compare equal and the upper area would seem
    // unchanged, for example if the dump used another line format.
    ASSERT_TRUE(upper.contains(QLatin1String("edLeftPath=/data/left")));

    ShowProfileDefaults(*pages);

    const TProfileFormHeld& held = pages->Held();
    // Held data first, since the dumps below cannot show it. Updating has to be false again, or
    // later edits by the user would still be taken for the program's own.
    EXPECT_FALSE(held.Updating);
    EXPECT_FALSE(held.Modified);
    EXPECT_FALSE(held.ScheduleEdited);
    EXPECT_TRUE(held.DeletedFilesFolderLeft.isEmpty() && held.DeletedFilesFolderRight.isEmpty());
    EXPECT_TRUE(held.ExecuteBefore.isEmpty() && held.ExecuteAfter.isEmpty());
    EXPECT_FALSE(held.ZipViaRemoteService);
    EXPECT_TRUE(held.IntermediateRightPath.isEmpty());
    EXPECT_FALSE(held.ContinueAfterInterimIncomplete);
    EXPECT_TRUE(held.FolderMasks.isEmpty());
    // Here the default is true, unlike the other held switches, so a reset that merely cleared
    // everything would fail.
    EXPECT_TRUE(held.FolderMaskOption1 && held.FolderMaskOption2);
    EXPECT_TRUE(held.Restrictions.isEmpty());
    EXPECT_FALSE(held.RestrictOption1 || held.RestrictOption2);

    // Compared as std::string because GoogleTest prints those readably and shows a line diff for
    // texts of several lines.
    EXPECT_EQ(upperArea().toStdString(), upper.toStdString());
    const QString dump = dumpAll();
    // An exact match, so a new control on the pages, a changed caption or a different enabled
    // state also needs a new line in Golden. toStdString() yields UTF-8, so the umlauts in Golden
    // match only while this source is stored and compiled as UTF-8.
    EXPECT_EQ(dump.toStdString(), std::string(Golden));
}

} // namespace
