// The profile option pages in a host window: every control the transfers
// name is there, and the controls follow each other as the user edits.
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"

#include "app/TmxMainFormCommon.h"
#include "base/KrutilsMessages.h"
#include "remote/SyncFTPDialog.h"
#include "ui/main/FolderBrowse.h"
#include "ui/main/NamedControls.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/ProfilePages.h"
#include "ui/main/SchedulePage.h"
#include "ui/widgets/AdvSelectItems.h"
#include "ui/widgets/GetInput.h"
#include "ui/widgets/HLLabel.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/RadioGroup.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QSpinBox>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

// The pages in a window of their own, as the main window will hold them;
// with Dialogs the main form's option dialogs are made as at its first
// showing.
struct PagesHost {
    // Declared before Window, so the pages' owner is gone before this member is destroyed. The
    // pages register themselves in Main.ProfilePages when built and clear that pointer when they
    // die.
    TFSyncMainCommon Main;
    std::unique_ptr<QWidget> Window;
    // Not owned here: the window is the Qt parent and deletes the pages. The pointer dangles once
    // Window is reset in the destructor.
    TProfilePages* Pages = nullptr;

    explicit PagesHost(bool Dialogs = false) {
        if (Dialogs) {
            // The factory has to be in place before CreateOptionDialogs runs, and both come before
            // the pages are built. A host without Dialogs has no option dialogs, so dotted names
            // such as "TFSmartTracking.rgDateConflicts" throw std::logic_error there.
            OptionDialogs::InstallFactory();
            Main.CreateOptionDialogs();
        }
        Window = std::make_unique<QWidget>();
        Window->resize(900, 720);
        auto* l = new QVBoxLayout(Window.get());
        Pages = new TProfilePages(Main, Window.get());
        l->addWidget(Pages);
    }
    ~PagesHost() {
        // The pages go before the dialogs they reach.
        Window.reset();
        // The factory is set without reference to any one host, so it would outlast this one. It
        // is cleared even if this host never installed it, and the next host starts without a
        // factory.
        ProfilePagesAccess::InstallOptionDialogFactory(nullptr);
    }
    // Sets up controls as a shown profile would, without their handlers'
    // questions and dialogs.
    void Quietly(const std::function<void(TProfilePages&)>& Set) {
        // The handlers stay quiet while Updating is set, so controls that depend on the changed
        // ones do not follow. Tests that need them to follow call a handler such as
        // DirectionsClicked or UpdateOptionControls afterwards. The flag ends up false whatever it
        // was before, so calls must not be nested.
        Pages->Held().Updating = true;
        Set(*Pages);
        Pages->Held().Updating = false;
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

// The order counts: PagesInOrderAndSwitchedByName compares each entry with the tab at the same
// index, so a new page must be entered at its tab position. The screenshot test walks the same
// list.
const char* const Pages[] = {
    "tsMasks",    "tsModes",    "tsFileAccess", "tsFilters", "tsMore", "tsCompare", "tsAdvancedSettings",
    "tsSchedule", "tsAttended", "tsUnattended", "tsPro"};

TEST(ProfilePagesTest, EveryNamedControlIsThereOnceWithAnAccessibleName) {
    PagesHost host;
    EXPECT_EQ(host.Main.ProfilePages, host.Pages);
    for (const char* name : PageControls) {
        SCOPED_TRACE(name);
        const auto found = host.Pages->findChildren<QWidget*>(QString::fromLatin1(name));
        // This has to be an assertion that ends the test, because the next line takes the first
        // element of the list. A size of 2 is as wrong as 0, since a lookup by name could then
        // return either control.
        ASSERT_EQ(found.size(), 1);
        EXPECT_FALSE(found.first()->accessibleName().isEmpty());
    }
    // No two controls share a name, so that a name never reaches the wrong one.
    QSet<QString> seen;
    // The first loop covers just the listed names. This one goes through every named widget below
    // the pages, so it also finds a clash between controls that are missing from the list.
    for (QWidget* w : host.Pages->findChildren<QWidget*>()) {
        // Qt's own parts (tab bar scroll buttons) are no controls of ours.
        if (w->objectName().isEmpty() || w->objectName().startsWith(u"qt_") ||
            qobject_cast<QTabBar*>(w->parent()))
            continue;
        EXPECT_FALSE(seen.contains(w->objectName())) << w->objectName().toStdString();
        seen.insert(w->objectName());
    }
    // An unknown name raises an exception instead of reading as unchecked, so a typing error in a
    // transfer cannot pass for a setting that is off.
    EXPECT_THROW(host.Pages->Checked("cbNoSuchBox"), std::logic_error);
    EXPECT_THROW(host.Pages->Checked("TFSmartTracking.rgDateConflicts"), std::logic_error)
        << "no option dialogs were made";
}

TEST(ProfilePagesTest, PagesInOrderAndSwitchedByName) {
    PagesHost host;
    auto* tabs = host.Pages->PageControl2;
    // The count is asserted first because the loop uses the tab index for the array as well. With
    // more tabs than names, Pages[i] would read past its end.
    ASSERT_EQ(tabs->count(), int(std::size(Pages)));
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_EQ(tabs->widget(i)->objectName(), QString::fromLatin1(Pages[i]));
    host.Pages->SetActivePage("PageControl2", "tsPro");
    EXPECT_EQ(host.Pages->ActivePage("PageControl2"), QStringLiteral("tsPro"));
    // The tab control exists here and only the page name is unknown, so the exception comes from
    // the page lookup.
    EXPECT_THROW(host.Pages->SetActivePage("PageControl2", "tsNowhere"), std::logic_error);
}

TEST(ProfilePagesTest, DestructionUnregisters) {
    TFSyncMainCommon main;
    {
        // Built without a parent window and destroyed at the end of the inner block, while main
        // lives on. That makes the cleared pointer visible below.
        TProfilePages pages(main);
        EXPECT_EQ(main.ProfilePages, &pages);
    }
    EXPECT_EQ(main.ProfilePages, nullptr);
}

TEST(ProfilePagesScreens, UpperAreaAndEveryPage) {
    // The test checks no values and only writes pictures, so without a folder to write to it is
    // skipped instead of passing silently.
    if (windowstest::ScreenshotFolder().isEmpty()) GTEST_SKIP() << "no --screenshot folder";
    PagesHost host;
    for (const char* page : Pages) {
        host.Pages->SetActivePage("PageControl2", page);
        windowstest::Screenshot(*host.Window, QStringLiteral("ProfilePages_") + QString::fromLatin1(page));
    }
}

} // namespace

// ---- The rules between the controls ----

struct BoxRecord {
    QStringList Texts;
    // The reply given to every message box until a test changes it.
    // NewFolderEachDayOffersTheArchiveOptions uses 1 for accepting the offer and 0 for declining
    // it.
    int Answer = 1;
};
// Shared between recordBox, which is a free function without state of its own, and the tests that
// read it. SetUp replaces it before each test, so texts do not carry over.
BoxRecord boxes;

// Stands in for the real message box, so nothing waits for a user. Only the first string is kept;
// the second one and the kind of box are ignored, so tests cannot check them.
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind) {
    boxes.Texts << Text;
    return boxes.Answer;
}

// Replaces message boxes by recordBox for the length of a test and supplies answers to modal
// dialogs. Dialog answers have to be arranged before the action that opens the dialog, because
// that action does not return until the dialog has ended.
class OptionRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        boxes = BoxRecord{};
        Krutils::MessageBoxHook = &recordBox;
    }
    // Both settings belong to the whole process and not to a host. The function
    // CancelledRemoteSiteKeepsEverything puts into ShowRemoteSiteDialog refers to a local
    // variable, so it must not survive the test.
    void TearDown() override {
        Krutils::MessageBoxHook = nullptr;
        TProfilePages::ShowRemoteSiteDialog = nullptr;
    }

    // Answers the next modal dialog: Set fills its controls, then it ends
    // with OK or Cancel. Shown tells whether it came up.
    static void answerDialog(bool Ok, std::function<void(QWidget&)> Set = {}, bool* Shown = nullptr) {
        // Cleared when the answer is arranged, not when the dialog appears. If no dialog comes up,
        // the caller therefore reads false even when the variable held true before.
        if (Shown) *Shown = false;
        // The parameters are captured by value because this function returns before the dialog
        // appears. Whatever Set itself captures by reference must still exist when the dialog is
        // opened.
        modalanswers::WhenModalShows([Ok, Set, Shown](QWidget& w) {
            if (Shown) *Shown = true;
            if (Set) Set(w);
            // Ending the dialog here lets the click that opened it return to the test. The modal
            // window has to be a QDialog, as the cast gives null for anything else.
            qobject_cast<QDialog*>(&w)->done(Ok ? QDialog::Accepted : QDialog::Rejected);
        });
    }
};

TEST_F(OptionRulesTest, BothDirectionsLeaveOnlyNormalSynchronizing) {
    struct Case {
        const char* Name;
        bool Move;
    };
    // Moving and exact mirroring cannot be on together, so each is a case.
    for (const Case c : {Case{"moving with cache", true}, Case{"mirroring", false}}) {
        SCOPED_TRACE(c.Name);
        PagesHost host(true);
        TProfilePages& p = *host.Pages;
        host.Quietly([&](TProfilePages& p) {
            p.cbLeftToRight->setChecked(true);
            p.cbRightToLeft->setChecked(false);
        });
        // The directions were set quietly, so the rules that depend on them have not run yet. This
        // call brings the pages into the state of a left-to-right profile.
        p.DirectionsClicked();
        // Checks the starting point: with one direction, moving is available. Without this the
        // later check that it is disabled could pass for a control that was never enabled.
        ASSERT_TRUE(p.rbMoveFiles->isEnabled());
        EXPECT_TRUE(p.tsSchedule->cbCacheRight->isEnabled());
        if (c.Move) {
            p.rbMoveFiles->setChecked(true);
            p.cbCacheDestination->setChecked(true);
            // The cache setting has two boxes, one on the page and one in its dialog. Both are
            // turned on so that the end of the test can show that both are cleared.
            p.SetChecked("TFCacheDestination.cbCacheDestination", true);
        } else {
            p.rbNormalSync->setChecked(true);
            for (QCheckBox* b : {p.cbExactMirror, p.cbAdjustCase, p.cbAdjustFolderTimes}) {
                // Setting a disabled box would still check it, so the assertion makes sure the
                // mirror options are really on offer with one direction before they are turned on.
                ASSERT_TRUE(b->isEnabled());
                b->setChecked(true);
            }
        }
        p.cbDontScanDest->setChecked(true);
        p.cbAlwaysCopy->setChecked(true);

        // The one step under test: a real click adds the second direction to the first. Everything
        // below must follow from this click alone.
        p.cbRightToLeft->click();

        EXPECT_FALSE(p.rbMoveFiles->isEnabled());
        EXPECT_FALSE(p.rbMoveFiles->isChecked());
        // Moving is not just switched off. The choice falls back to normal synchronizing, so one
        // of the two buttons stays selected.
        EXPECT_TRUE(p.rbNormalSync->isChecked());
        EXPECT_EQ(p.rbMoveFiles->toolTip(),
                  QStringLiteral("(verfügbar, wenn nur in eine Richtung synchronisiert wird)"));
        // Each box must be both cleared and disabled. In the mirroring case cbCacheDestination was
        // never checked, so there only its disabled state tells anything new.
        for (QCheckBox* b : {p.cbExactMirror, p.cbAdjustCase, p.cbAdjustFolderTimes, p.cbDontScanDest,
                             p.cbAlwaysCopy, p.cbCacheDestination}) {
            EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        }
        if (c.Move) { EXPECT_FALSE(p.Checked("TFCacheDestination.cbCacheDestination")); }
        EXPECT_FALSE(p.tsSchedule->cbCacheRight->isEnabled());
        // The counterpart to the loop above: not every option is tied to a single direction, and
        // this one has to stay available with both.
        EXPECT_TRUE(p.cbSecurityAndShares->isEnabled());
        EXPECT_TRUE(boxes.Texts.isEmpty()) << "no dialog or question";
    }
}

TEST_F(OptionRulesTest, ExactMirrorTakesTheDestinationSide) {
    PagesHost host(true);
    TProfilePages& p = *host.Pages;
    host.Quietly([&](TProfilePages& p) {
        p.cbLeftToRight->setChecked(true);
        p.cbRightToLeft->setChecked(false);
        p.cbDetectMoved->setChecked(true);
        p.cbSmartTracking->setChecked(true);
        p.rbAdjustAuto->setChecked(true);
    });
    p.DirectionsClicked();

    // The profile runs left to right, so the destination is the right side. Mirroring therefore
    // moves adjustment from automatic to the right and ends smart tracking, which the checks below
    // read from the buttons, the held side and the dialog.
    p.cbExactMirror->click();
    EXPECT_TRUE(p.cbExactMirror->isChecked());
    EXPECT_TRUE(p.cbAdjustOnRight->isChecked());
    EXPECT_FALSE(p.cbSmartTracking->isChecked());
    EXPECT_FALSE(p.cbLargerMeansNewer->isEnabled());
    EXPECT_EQ(p.Held().MovedFilesSide, 2);
    // The dialog's list does not use the same numbers as MovedFilesSide. Side 2 is index 3 here
    // and side 1 is index 2 further down, while SmartTrackingDialogDecidesTheSide shows index 1
    // giving side 3.
    EXPECT_EQ(p.ItemIndex("TFSmartTracking.rbNewMovedFiles"), 3);

    // Adjusting moved files on the source side is no exact mirror.
    p.cbAdjustOnLeft->click();
    EXPECT_FALSE(p.cbExactMirror->isChecked());
    // This option was disabled by mirroring and has to come back as soon as mirroring ends,
    // without a further click.
    EXPECT_TRUE(p.cbLargerMeansNewer->isEnabled());
    EXPECT_EQ(p.Held().MovedFilesSide, 1);
    EXPECT_EQ(p.ItemIndex("TFSmartTracking.rbNewMovedFiles"), 2);
}

TEST_F(OptionRulesTest, SmartTrackingDialogDecidesTheSide) {
    struct Case {
        const char* Name;
        int Side; // 1 left, 2 right, 3 automatic before the click
        bool Ok;
        bool SmartAfter;
        const char* ButtonAfter;
    };
    // The first three rows cancel from each possible side and expect that side back. The last one
    // starts on the left and lets the dialog change it to automatic, so the result must come from
    // the dialog and not from the earlier state.
    const Case cases[] = {
        {"cancel from the left", 1, false, false, "cbAdjustOnLeft"},
        {"cancel from the right", 2, false, false, "cbAdjustOnRight"},
        {"cancel while automatic", 3, false, true, "rbAdjustAuto"},
        {"OK choosing automatic", 1, true, true, "rbAdjustAuto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PagesHost host(true);
        TProfilePages& p = *host.Pages;
        host.Quietly([&](TProfilePages& p) {
            p.cbLeftToRight->setChecked(true);
            p.cbDetectMoved->setChecked(true);
            // Smart tracking and the automatic side belong together, so the box starts checked
            // only for side 3. Buttons, box and held side are set to agree, as they would for a
            // shown profile.
            p.cbSmartTracking->setChecked(c.Side == 3);
            (c.Side == 1   ? p.cbAdjustOnLeft
             : c.Side == 2 ? p.cbAdjustOnRight
                           : p.rbAdjustAuto)
                ->setChecked(true);
            p.Held().MovedFilesSide = c.Side;
            p.Held().DeletedFilesFolderLeft = QStringLiteral("Alt");
        });
        p.cbDetectMovedClick();
        // The click below has to turn the box on. For side 3 it is on already, so it is taken off
        // first; MovedFilesSide stays 3 and is what Cancel goes back to.
        if (c.Side == 3) p.cbSmartTracking->setChecked(false);
        QString shownFolder;
        answerDialog(c.Ok, [&](QWidget& d) {
            // Reads the folder before it is overwritten, which shows that the dialog was filled
            // from the held value "Alt".
            shownFolder = NamedControls::Text(*NamedControls::Find(d, "edDeletedFilesFolderL"));
            NamedControls::SetText(*NamedControls::Find(d, "edDeletedFilesFolderL"),
                                   QStringLiteral("  Gelöscht  "));
            // Index 1 is the automatic choice, so OK leads to MovedFilesSide 3. The cancelled
            // cases make the same edits, and none of them may reach the held values.
            NamedControls::SetItemIndex(*NamedControls::Find(d, "rbNewMovedFiles"), 1);
        });
        p.cbSmartTracking->click();
        EXPECT_EQ(shownFolder, QStringLiteral("Alt"));
        // The box ends up checked exactly when the resulting side is 3. Cancelling from the left
        // or right takes back the check mark made by the click, while cancelling from automatic
        // leaves it in place.
        EXPECT_EQ(p.cbSmartTracking->isChecked(), c.SmartAfter);
        EXPECT_TRUE(p.Checked(c.ButtonAfter));
        EXPECT_EQ(p.hllSmartTracking->isEnabled(), c.SmartAfter);
        EXPECT_EQ(p.rbAdjustAuto->isEnabled(), c.SmartAfter);
        if (c.Ok) {
            EXPECT_EQ(p.Held().MovedFilesSide, 3);
            EXPECT_EQ(p.Held().DeletedFilesFolderLeft, QStringLiteral("Gelöscht"));
            // Accepting also turns on moving deleted files into a folder, in step with the folder
            // name taken from the dialog, which arrives without its surrounding spaces.
            EXPECT_TRUE(p.cbMoveDeletedInto->isChecked());
        } else {
            EXPECT_EQ(p.Held().MovedFilesSide, c.Side);
            EXPECT_EQ(p.Held().DeletedFilesFolderLeft, QStringLiteral("Alt"));
        }
        // The handler changes several controls at once. If it left the flag set, later clicks by
        // the user would be ignored without any sign.
        EXPECT_FALSE(p.Held().Updating);
    }
}

TEST_F(OptionRulesTest, WaitingNeedsMinutes) {
    struct Case {
        const char* Before;
        bool Updating;
        const char* After;
    };
    // Text that gives no usable number of minutes becomes 60: both "0" and "x" do. A valid entry
    // such as "15" is kept. The last row repeats "0" while a profile is being shown, and then the
    // stored value must not be replaced.
    const Case cases[] = {
        {"0", false, "60"}, {"", false, "60"}, {"x", false, "60"}, {"15", false, "15"}, {"0", true, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Before);
        PagesHost host;
        TProfilePages& p = *host.Pages;
        p.edWaitMins->setText(QString::fromLatin1(c.Before));
        // Set by hand and not through Quietly, because only one row wants it. It is cleared right
        // after the box is checked, so the enabling checks below run under normal conditions in
        // every row.
        p.Held().Updating = c.Updating;
        p.cbWait->setChecked(true);
        p.Held().Updating = false;
        EXPECT_EQ(p.edWaitMins->text(), QString::fromLatin1(c.After));
        // Holds for the updating row as well: the flag keeps the text from being changed, but the
        // field is still enabled.
        EXPECT_TRUE(p.edWaitMins->isEnabled());
        p.cbWait->setChecked(false);
        EXPECT_FALSE(p.edWaitMins->isEnabled());
        // The waiting box is off at this point, so only this second box can enable the minutes.
        // The field is available when at least one of the two is checked.
        p.cbTolerateDisconnections->setChecked(true);
        EXPECT_TRUE(p.edWaitMins->isEnabled()) << "waiting for a lost connection needs the minutes too";
    }
}

TEST_F(OptionRulesTest, TimeFiltersExcludeEachOther) {
    PagesHost host;
    TProfilePages& p = *host.Pages;
    // The clicks give: timestamps on; file date on and timestamps off; the reverse; file date on
    // again; and finally the same box once more, which turns it off. The run thus covers both ways
    // of switching and the state with neither filter.
    QCheckBox* const sequence[] = {p.cbFilterTimestamps, p.cbDateiDatum, p.cbFilterTimestamps, p.cbDateiDatum,
                                   p.cbDateiDatum};
    for (QCheckBox* box : sequence) {
        box->click();
        SCOPED_TRACE(box->objectName().toStdString());
        // Both may be off, but never both on. The checks below compare each group of fields with
        // its own box, so they hold after every click, whichever filter is active.
        EXPECT_FALSE(p.cbFilterTimestamps->isChecked() && p.cbDateiDatum->isChecked());
        EXPECT_EQ(p.dtMinDate->isEnabled(), p.cbFilterTimestamps->isChecked());
        EXPECT_EQ(p.comboDateiDatum->isEnabled(), p.cbDateiDatum->isChecked());
        EXPECT_EQ(p.UpDown1->isEnabled(), p.cbDateiDatum->isChecked());
        // The folder option serves both filters, so it follows either box and is disabled only
        // when neither is on.
        EXPECT_EQ(p.cbTimeFilterFolders->isEnabled(),
                  p.cbFilterTimestamps->isChecked() || p.cbDateiDatum->isChecked());
    }
    EXPECT_FALSE(p.cbTimeFilterFolders->isEnabled()) << "the last click left both off";
}

TEST_F(OptionRulesTest, ZipPackagesAndSingleFileCompressionExcludeEachOther) {
    PagesHost host(true);
    TProfilePages& p = *host.Pages;

    // Checking the package box opens the dialog; OK with packages on ends
    // per-file compression and takes the archive flags and remote service.
    host.Quietly([](TProfilePages& p) { p.cbCompressIndividually->setChecked(true); });
    answerDialog(true, [](QWidget& d) {
        // The click has already checked the box on the page, and the dialog has to open with
        // packages on. Otherwise a plain OK would turn them off again.
        EXPECT_TRUE(NamedControls::Checked(*NamedControls::Find(d, "cbUseZIPPackages")));
        // Changed in the dialog only. The check on the page's box of the same name further down
        // shows that OK carries it over.
        NamedControls::SetChecked(*NamedControls::Find(d, "cbNeedArchiveFlags"), true);
    });
    p.cbUseZIPPackages->click();
    EXPECT_TRUE(p.cbUseZIPPackages->isChecked());
    EXPECT_FALSE(p.cbCompressIndividually->isChecked());
    EXPECT_TRUE(p.cbNeedArchiveFlags->isChecked());
    EXPECT_TRUE(p.cbZipDirectlyToDest->isEnabled());

    // Per-file compression ends the packages.
    p.cbCompressIndividually->click();
    EXPECT_FALSE(p.cbUseZIPPackages->isChecked());
    EXPECT_FALSE(p.cbZipDirectlyToDest->isEnabled());

    // Cancel from the box leaves packages off; from the link it keeps them.
    answerDialog(false);
    // Packages are off after the previous step, so this click turns them on and opens the dialog.
    // Cancel has to take the check mark back.
    p.cbUseZIPPackages->click();
    EXPECT_FALSE(p.cbUseZIPPackages->isChecked());
    // Turns packages on without opening the dialog, so that the next step starts from a profile
    // that already uses them.
    host.Quietly([](TProfilePages& p) { p.cbUseZIPPackages->setChecked(true); });
    bool shown = false;
    answerDialog(false, {}, &shown);
    // False stands for the way in from the link, where the box was not just clicked. There is no
    // fresh check mark to take back, so Cancel must leave the box on.
    p.EditZipPackageSettings(false);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(p.cbUseZIPPackages->isChecked());
}

TEST_F(OptionRulesTest, DialogBoxesShowTheDialogsResult) {
    struct Case {
        const char* Box;
        bool Before;
        const char* DialogControl; // the dialog's control the box follows
        bool DialogSays;
    };
    // Before and DialogSays are varied separately to show that the dialog wins over the click. In
    // the second row the click unchecks the box, the dialog says on, and the box ends up on.
    const Case cases[] = {
        {"cbAlternateDataStreams", true, "cbSplitResourceForks", false},
        {"cbAlternateDataStreams", true, "cbSplitResourceForks", true},
        {"cbAlternateDataStreams", false, "cbSplitResourceForks", true},
        {"cbCacheDestination", true, "cbCacheDestination", false},
        {"cbOverrideEmail", false, "cbNoEmail", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Box) + " -> " + (c.DialogSays ? "on" : "off"));
        PagesHost host(true);
        TProfilePages& p = *host.Pages;
        host.Quietly([](TProfilePages& p) { p.cbLeftToRight->setChecked(true); });
        // The destination cache is available only with a single direction. Without this step its
        // box would stay disabled and the click further down would do nothing.
        p.DirectionsClicked();
        auto* box = p.findChild<QCheckBox*>(QString::fromLatin1(c.Box));
        box->setChecked(c.Before);
        bool shown = false;
        const bool says = c.DialogSays;
        const char* control = c.DialogControl;
        // Arranged only after the box has its starting state, so that the answer goes to the
        // dialog opened by the click.
        answerDialog(
            true,
            [&, says, control](QWidget& d) {
                // This matters for the rows that start checked: the click has just unchecked the
                // box, yet it has to show as checked while its dialog is open.
                EXPECT_TRUE(box->isChecked()) << "checked while the dialog is open";
                NamedControls::SetChecked(*NamedControls::Find(d, control), says);
            },
            &shown);
        box->click();
        EXPECT_TRUE(shown) << "unchecking the box opens its dialog as well";
        EXPECT_EQ(box->isChecked(), c.DialogSays);
    }
}

TEST_F(OptionRulesTest, SubfolderBoxFollowsTheSelection) {
    struct Case {
        const char* Selection;
        bool SelectBox;
        Qt::CheckState Subfolders;
        bool SelectBoxAfter;
        bool Dots;
        const char* SelectionAfter;
    };
    // "*" and "/" both stand for everything, so the selection is emptied, its box goes off and
    // subfolders are fully checked. "L:Docs" with a line break is a real selection and gives the
    // grey state. With the selection box off, the same text is kept but has no effect.
    const Case cases[] = {
        {"*", true, Qt::Checked, false, false, ""},
        {"/", true, Qt::Checked, false, false, ""},
        {"L:Docs\n", true, Qt::PartiallyChecked, true, true, "L:Docs\n"},
        {"L:Docs\n", false, Qt::Checked, false, false, "L:Docs\n"},
        {"", true, Qt::Checked, false, false, ""},
    };
    // One host serves all rows, so each starts from what the previous one left. Going from the
    // third row to the fourth, the caption has to lose its dots again and the grey state has to
    // go.
    PagesHost host;
    TProfilePages& p = *host.Pages;
    // Read before any update, as the caption still lacks the dots then. Later rows compare with
    // this text, whatever its wording is.
    const QString caption = p.cbSubfolders->text();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Selection);
        p.Held().BaseFolderSelection = QString::fromLatin1(c.Selection);
        host.Quietly([&](TProfilePages& p) { p.cbSelectBaseFolderItems->setChecked(c.SelectBox); });
        // Twice: the "..." is appended once.
        p.UpdateSubfolderCheckState();
        p.UpdateSubfolderCheckState();
        EXPECT_EQ(p.cbSubfolders->checkState(), c.Subfolders);
        // Three states are allowed only while the box is grey. If that stayed on, a user's click
        // could step a normal box into the grey state by itself.
        EXPECT_EQ(p.cbSubfolders->isTristate(), c.Subfolders == Qt::PartiallyChecked);
        EXPECT_EQ(p.cbSelectBaseFolderItems->isChecked(), c.SelectBoxAfter);
        EXPECT_EQ(p.cbSubfolders->text(), c.Dots ? caption + QStringLiteral("...") : caption);
        EXPECT_EQ(p.hlEditList->isEnabled(), c.SelectBoxAfter);
        // Checks the stored text apart from the boxes: a selection that names items survives even
        // when its box is off, while one that means everything is replaced.
        EXPECT_EQ(p.Held().BaseFolderSelection, QString::fromLatin1(c.SelectionAfter));
        EXPECT_FALSE(p.Held().Updating);
    }
}

TEST_F(OptionRulesTest, SelectingItemsNeedsBothPaths) {
    struct Case {
        const char* Left;
        const char* Right;
    };
    // One path is missing in each case, first the left and then the right. A path of blanks counts
    // as missing too.
    for (const Case c : {Case{"", "/tmp"}, Case{"/tmp", "  "}}) {
        PagesHost host;
        TProfilePages& p = *host.Pages;
        p.edLeftPath->setText(QString::fromLatin1(c.Left));
        p.edRightPath->setText(QString::fromLatin1(c.Right));
        p.Held().ProfileShown = true;
        boxes.Texts.clear();
        // The result 2 means that no selection was taken. SelectItemsTakesTheDialogsSelection gets
        // the same value for a cancelled dialog, and 1 for a selection that was converted.
        EXPECT_EQ(p.SelectItems(false), 2);
        EXPECT_EQ(boxes.Texts,
                  QStringList{QStringLiteral("Bitte wählen Sie zuerst den linken und rechten Pfad aus.")});
        // From the box the same; the selection stays as it was.
        p.Held().BaseFolderSelection = QStringLiteral("L:Docs\n");
        p.cbSelectBaseFolderItems->click();
        // One text comes from the direct call and one from the click. The list is not cleared in
        // between, so this also shows that the click asks only once.
        EXPECT_EQ(boxes.Texts.size(), 2);
        EXPECT_EQ(p.Held().BaseFolderSelection, QStringLiteral("L:Docs\n"));
        EXPECT_FALSE(p.Held().Modified);
    }
}

TEST_F(OptionRulesTest, CancelledRemoteSiteKeepsEverything) {
    struct Case {
        const char* Button;
        const char* Path;
    };
    // Two remote addresses and a plain folder, on both sides. Cancel has to treat them alike, so
    // an address already in the field makes no difference.
    const Case cases[] = {{"btRightFTP", "ftp://files.example/backup"},
                          {"btLeftFTP", "sftp://host/srv"},
                          {"btRightFTP", "/srv/plain"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Button) + " " + c.Path);
        PagesHost host;
        TProfilePages& p = *host.Pages;
        const bool left = QByteArray(c.Button) == "btLeftFTP";
        QLineEdit* path = left ? p.edLeftPath : p.edRightPath;
        // A reference into the held data and not a copy, so the check after the click sees what
        // the pages really hold for that side.
        QByteArray& credentials = left ? p.Held().LeftCredentials : p.Held().RightCredentials;
        path->setText(QString::fromLatin1(c.Path));
        credentials = "anna:geheim";
        // Both options are turned on after the path is set, so that the state compared at the end
        // is the one just before the click.
        p.cbAutoResume->setChecked(true);
        p.cbStoreTimeStampsInNameR->setChecked(true);
        int shows = 0;
        // Returning false stands for Cancel. The function replaces the whole dialog, so no modal
        // window appears and answerDialog is not needed.
        TProfilePages::ShowRemoteSiteDialog = [&](TFSyncFTPModel&) {
            ++shows;
            return false;
        };
        p.findChild<QPushButton*>(QString::fromLatin1(c.Button))->click();
        // Without this count the test would also pass if the button did nothing, since unchanged
        // values are all that the other checks ask for.
        EXPECT_EQ(shows, 1);
        EXPECT_EQ(path->text(), QString::fromLatin1(c.Path));
        EXPECT_EQ(credentials, QByteArray("anna:geheim"));
        EXPECT_TRUE(p.cbAutoResume->isChecked());
        EXPECT_TRUE(p.cbStoreTimeStampsInNameR->isChecked());
    }
}

TEST_F(OptionRulesTest, NewFolderEachDayOffersTheArchiveOptions) {
    for (const int answer : {1, 0}) {
        PagesHost host;
        TProfilePages& p = *host.Pages;
        // SetUp runs once per test and not once per pass, so the record is renewed here. This
        // drops the first pass's text and sets the answer for this one.
        boxes = BoxRecord{{}, answer};
        p.cbCreateNewFolderEachDay->click();
        // An assertion, because the next check takes the first text and the list must not be
        // empty. Exactly one question is expected.
        ASSERT_EQ(boxes.Texts.size(), 1) << boxes.Texts.join(u'|').toStdString();
        EXPECT_TRUE(boxes.Texts.first().startsWith(
            QStringLiteral("Diese Option sollte nur zusammen mit dem \"Archiv\"")));
        // Both archive options follow the answer: 1 turns them on together and 0 leaves them off.
        EXPECT_EQ(p.cbNeedArchiveFlags->isChecked(), answer == 1);
        EXPECT_EQ(p.cbClearArchiveFlags->isChecked(), answer == 1);
        // Depends only on the box that was clicked. Declining the archive options still leaves the
        // new folder each day in force.
        EXPECT_TRUE(p.cbIncludeTimeInCreatedFolderNames->isEnabled());
        p.cbCreateNewFolderEachDay->click();
        EXPECT_FALSE(p.cbIncludeTimeInCreatedFolderNames->isEnabled());
    }
}

TEST_F(OptionRulesTest, RecomputingFollowsTheShownProfile) {
    PagesHost host(true);
    TProfilePages& p = *host.Pages;
    // As a shown profile leaves the controls: both directions, moving and
    // the destination cache (stored earlier), encryption on, sizes off.
    host.Quietly([](TProfilePages& p) {
        p.cbLeftToRight->setChecked(true);
        p.cbRightToLeft->setChecked(true);
        p.rbMoveFiles->setChecked(true);
        p.cbCacheDestination->setChecked(true);
        p.SetChecked("TFCacheDestination.cbCacheDestination", true);
        p.cbEncryption->setChecked(true);
        p.cbFilterSizes->setChecked(false);
        p.cbSmartTracking->setChecked(true);
        p.cbUseZIPPackages->setChecked(false);
    });
    // Recomputes everything that depends on other controls in one call, since no handler has run.
    // The state set up above breaks the rules on purpose: moving and the destination cache are on
    // together with both directions.
    p.UpdateOptionControls();
    EXPECT_FALSE(p.rbMoveFiles->isEnabled());
    EXPECT_TRUE(p.rbNormalSync->isChecked());
    EXPECT_FALSE(p.cbCacheDestination->isChecked());
    EXPECT_FALSE(p.Checked("TFCacheDestination.cbCacheDestination"));
    // Encryption is on, so its method can be chosen. The sizes and ZIP checks below cover the
    // opposite case, where a box that is off keeps its dependent controls disabled.
    EXPECT_TRUE(p.rbAES->isEnabled());
    EXPECT_FALSE(p.edMinSize->isEnabled());
    EXPECT_TRUE(p.hllSmartTracking->isEnabled());
    EXPECT_FALSE(p.cbZipDirectlyToDest->isEnabled());
    EXPECT_FALSE(p.Held().Updating);
    // Correcting the stored contradictions is no action of the user, so showing a profile must not
    // lead to a question.
    EXPECT_TRUE(boxes.Texts.isEmpty());
}

TEST_F(OptionRulesTest, LinksKeepTheirDialogsResults) {
    PagesHost host(true);
    TProfilePages& p = *host.Pages;
    // More paths: OK takes the intermediate path and marks the link.
    p.Held().IntermediateRightPath = QStringLiteral("/alt");
    answerDialog(true, [](QWidget& d) {
        EXPECT_EQ(NamedControls::Text(*NamedControls::Find(d, "edRightPath")), QStringLiteral("/alt"));
        NamedControls::SetText(*NamedControls::Find(d, "edRightPath"), QStringLiteral("/zwischen"));
    });
    p.hllMorePathsClick();
    EXPECT_EQ(p.Held().IntermediateRightPath, QStringLiteral("/zwischen"));
    EXPECT_EQ(p.hllMorePaths->text(), QStringLiteral("(*mehr)"));

    // Network connections: anything but OK puts the connections back.
    TNetworkConnection left, right;
    // Only the left connection is filled in; the right one keeps its defaults. The path is the
    // value the dialog is about to change.
    left.Active = true;
    left.NetworkPath = QStringLiteral("//srv/a");
    left.UserName = QStringLiteral("u");
    left.Password = QStringLiteral("p");
    p.SetConnections(left, right);
    // The new path is typed into the dialog before Cancel, so unchanged values afterwards show
    // that the edit was really undone and not just never made.
    answerDialog(false, [](QWidget& d) {
        NamedControls::SetText(*NamedControls::Find(d, "edNetworkPath1"), QStringLiteral("//srv/anders"));
    });
    p.hllNetworkConnectionsClick();
    TNetworkConnection l2, r2;
    // Read into fresh objects, so the comparison is with what the pages give back and not with the
    // values passed in above.
    p.GetConnections(l2, r2);
    EXPECT_EQ(l2.NetworkPath, QStringLiteral("//srv/a"));

    // Commands: the box shows whether a command is set.
    answerDialog(true, [](QWidget& d) {
        NamedControls::SetText(*NamedControls::Find(d, "edAfterScript"), QStringLiteral("echo fertig"));
    });
    p.cbExecute->click();
    // The check mark stands for the command typed in the dialog and not for the click, as the
    // cancelled attempt at the end shows.
    EXPECT_TRUE(p.cbExecute->isChecked());
    EXPECT_EQ(p.Held().ExecuteAfter, QStringLiteral("echo fertig"));
    // Arranged ahead of two clicks, of which only the second opens the dialog. The box is checked
    // at first, so the first click merely turns it off and leaves the answer waiting.
    answerDialog(false);
    // With the command removed, Cancel finds nothing set and the box goes off. Had "echo fertig"
    // stayed in place, there would still be a command for the box to show.
    host.Quietly([](TProfilePages& p) { p.Held().ExecuteAfter.clear(); });
    p.cbExecute->click(); // unchecking opens nothing
    p.cbExecute->click();
    EXPECT_FALSE(p.cbExecute->isChecked()) << "cancelled with no command";
}

TEST_F(OptionRulesTest, MaskLinksAskForTheMasks) {
    struct Case {
        const char* Control;
        const char* Typed; // null: cancelled
        bool CheckedAfter;
    };
    // Each of the two controls is tried once with text and once cancelled. The blanks around the
    // folder masks must be gone from the stored value.
    const Case cases[] = {{"hllFolderMasks", "  Temp;Cache  ", true},
                          {"hllFolderMasks", nullptr, false},
                          {"cbRestrictions", "*.doc", true},
                          {"cbRestrictions", nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Control) + (c.Typed ? " typed" : " cancelled"));
        PagesHost host;
        TProfilePages& p = *host.Pages;
        QString shownCaption, shownNote;
        const char* typed = c.Typed;
        // Does not go through answerDialog, which ends a dialog directly with a result. Here the
        // prompt's own OK and cancel buttons are pressed, so their handling is tested too.
        modalanswers::WhenModalShows([&, typed](QWidget& w) {
            // The cast is not checked at run time. It holds because each of the two controls opens
            // this prompt and no other modal window comes first.
            auto& prompt = static_cast<TfGetInput&>(w);
            shownCaption = prompt.windowTitle();
            shownNote = prompt.Label1->text();
            if (typed) {
                prompt.edStdEdit->setText(QString::fromLatin1(typed));
                prompt.OK->click();
            } else {
                prompt.Abbrechen->click();
            }
        });
        p.findChild<QCheckBox*>(QString::fromLatin1(c.Control))->click();
        QCheckBox* box = p.findChild<QCheckBox*>(QString::fromLatin1(c.Control));
        EXPECT_EQ(box->isChecked(), c.CheckedAfter);
        const TProfileFormHeld& held = p.Held();
        if (QByteArray(c.Control) == "hllFolderMasks") {
            EXPECT_EQ(shownCaption, QStringLiteral("Ordnermasken"));
            EXPECT_EQ(shownNote,
                      QStringLiteral("Diese Einstellungen regeln das Verhalten der Ordner-Masken:"));
            // The stored text is trimmed at both ends only; the separator inside stays. After
            // Cancel nothing is stored, in line with the unchecked box.
            EXPECT_EQ(held.FolderMasks, c.Typed ? QStringLiteral("Temp;Cache") : QString());
            // Empty masks with no option start with both options on.
            EXPECT_TRUE(held.FolderMaskOption1 && held.FolderMaskOption2);
        } else {
            EXPECT_EQ(shownCaption, QStringLiteral("Dateimasken-Einschränkungen"));
            EXPECT_EQ(held.Restrictions, c.Typed ? QStringLiteral("*.doc") : QString());
            // Left to right is offered first; an unchecked box has no direction.
            EXPECT_EQ(held.RestrictOption1, c.CheckedAfter);
            // Checked for both outcomes: the second direction is never taken without the user's
            // choice, whether the prompt was confirmed or cancelled.
            EXPECT_FALSE(held.RestrictOption2);
        }
    }
}

// A mask field keeps exactly what was typed: completing "*" from the list
// to "*.doc;*.txt" would silently leave every other file out of the run.
TEST_F(OptionRulesTest, MaskFieldsKeepWhatIsTyped) {
    PagesHost host;
    TProfilePages& p = *host.Pages;
    host.Window->show();
    host.Window->activateWindow();
    // The typed keys go to the widget with the focus, and there is one only while the window is
    // active. The test ends here if the window does not become active, since the focus widget
    // could then be null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.Window.get()));
    // A field on a hidden tab page cannot take the focus, so its page has to be in front before
    // the loop.
    p.PageControl2->setCurrentWidget(p.tsMasks);
    for (QComboBox* box : {p.cbFileMasks, p.cbExcludeMasks}) {
        // A lone "*" is the start of any entry that begins with a star, so a completion would have
        // the most to add there. The other two check a complete pattern and a short beginning.
        for (const char* typed : {"*", "*.jpg", "*.b"}) {
            SCOPED_TRACE(box->objectName().toStdString() + " " + typed);
            QLineEdit* field = box->lineEdit();
            box->setFocus();
            // Marks the text left by the previous pass, so the first key replaces it and does not
            // add to it.
            field->selectAll();
            QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(typed));
            // Leaving the field is part of the check: a text that is right while typing could
            // still be replaced when the field loses the focus.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(box->currentText(), QString::fromLatin1(typed));
        }
        // The list still offers its entries.
        EXPECT_GE(box->count(), 2);
    }
}

TEST_F(OptionRulesTest, VersionsAndSecurityBoxesFollowTheirDialogs) {
    struct Case {
        const char* Box;
        const char* DialogBox; // set before OK; null: Cancel
        bool CheckedAfter;
    };
    // The rows separate three outcomes: OK with an option chosen, OK with none chosen, and Cancel.
    // Confirming alone is not enough to keep cbSecurityAndShares checked; something has to be
    // chosen in its dialog.
    const Case cases[] = {{"cbMultipleVersions", "cbMultipleVersions", true},
                          {"cbMultipleVersions", nullptr, false},
                          {"cbSecurityAndShares", "cbCopyPermissions", true},
                          {"cbSecurityAndShares", "", false},
                          {"cbSecurityAndShares", nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Box) + " " + (c.DialogBox ? c.DialogBox : "cancelled"));
        PagesHost host(true);
        TProfilePages& p = *host.Pages;
        const char* dialogBox = c.DialogBox;
        answerDialog(dialogBox != nullptr, [dialogBox](QWidget& d) {
            // The first test rules out a cancelled row, the second an OK row that names no box. In
            // both the dialog is left as it came up.
            if (dialogBox && *dialogBox) NamedControls::SetChecked(*NamedControls::Find(d, dialogBox), true);
        });
        p.findChild<QCheckBox*>(QString::fromLatin1(c.Box))->click();
        EXPECT_EQ(p.Checked(c.Box), c.CheckedAfter);
        if (QByteArray(c.Box) == "cbMultipleVersions") {
            // The page's box and the dialog's own box have to agree, also after Cancel. Otherwise
            // the transfers would find two different values for one setting.
            EXPECT_EQ(p.Checked("TFKeepMultipleBackupVersions.cbMultipleVersions"), c.CheckedAfter);
        }
    }
}

TEST_F(OptionRulesTest, BasePathButtonsChooseAFolder) {
    struct Case {
        const char* Button;
        const char* Chosen; // null: cancelled
        const char* Title;
    };
    const Case cases[] = {
        {"btLeftPath", "/srv/neu", "Bitte wählen Sie den Basisordner für die linke Seite:"},
        {"btRightPath", "/srv/ziel", "Bitte wählen Sie den Basisordner für die rechte Seite:"},
        {"btRightPath", nullptr, "Bitte wählen Sie den Basisordner für die rechte Seite:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Button);
        PagesHost host;
        TProfilePages& p = *host.Pages;
        p.edLeftPath->setText(QStringLiteral("/daten/links"));
        p.edRightPath->setText(QStringLiteral("/daten/rechts"));
        QString title, start;
        const char* chosen = c.Chosen;
        // Takes the place of the folder dialog. It records what it was asked, returns false for
        // Cancel, and otherwise hands the folder back through its last parameter.
        FolderBrowse::SetChooser(
            [&, chosen](QWidget*, const QString& Title, const QString& Start, QString& Chosen) {
                title = Title;
                start = Start;
                if (!chosen) return false;
                Chosen = QString::fromUtf8(chosen);
                return true;
            });
        p.findChild<QPushButton*>(QString::fromLatin1(c.Button))->click();
        // Removed straight after the click, because the function refers to variables that end with
        // this pass of the loop.
        FolderBrowse::SetChooser(nullptr);
        const bool left = QByteArray(c.Button) == "btLeftPath";
        EXPECT_EQ(title, QString::fromUtf8(c.Title));
        // The two fields hold different folders, so a button that started from the wrong side
        // would be noticed.
        EXPECT_EQ(start, left ? QStringLiteral("/daten/links") : QStringLiteral("/daten/rechts"));
        QLineEdit* edited = left ? p.edLeftPath : p.edRightPath;
        // The chosen folder goes into the field of the button's own side. After Cancel the old
        // text, such as "/daten/rechts", is still there.
        EXPECT_EQ(edited->text(),
                  chosen ? QString::fromUtf8(chosen)
                         : (left ? QStringLiteral("/daten/links") : QStringLiteral("/daten/rechts")));
    }
}

TEST_F(OptionRulesTest, VolumeLabelWithoutLabelWarnsAndUnchecks) {
    PagesHost host;
    TProfilePages& p = *host.Pages;
    // A folder whose volume cannot be read at all.
    p.edRightPath->setText(QStringLiteral("/nicht/vorhanden/ziel"));
    p.cbVolumeLabel->click();
    // The outcome depends on the machine, so both are accepted. With a label, the caption is
    // checked and the test ends as skipped; without one, it goes on to the warning.
    if (p.cbVolumeLabel->isChecked()) {
        // The root volume of this machine carries a label after all.
        EXPECT_TRUE(p.cbVolumeLabel->text().startsWith(QStringLiteral("Datenträger rechts: ")));
        GTEST_SKIP() << "the volume has a label here";
    }
    // The message names "/" and not the folder that was typed, so the label is looked up for the
    // volume and not for the full path.
    EXPECT_EQ(boxes.Texts,
              QStringList{QStringLiteral("Konnte die Volumenbezeichnung für \"/\" nicht lesen, oder das "
                                         "Laufwerk hat keine Bezeichnung.")});
    // A failed attempt has to leave the neutral caption, with no trace of a label.
    EXPECT_EQ(p.cbVolumeLabel->text(), QStringLiteral("Datenträgerbezeichnung rechts überprüfen"));
}

TEST_F(OptionRulesTest, SelectItemsTakesTheDialogsSelection) {
    QTemporaryDir left, right;
    ASSERT_TRUE(QDir(left.path()).mkpath(QStringLiteral("Docs")));
    PagesHost host(true);
    TProfilePages& p = *host.Pages;
    p.edLeftPath->setText(left.path());
    p.edRightPath->setText(right.path());
    p.cbSubfolders->setChecked(true);
    p.Held().ProfileShown = true;
    p.Held().BaseFolderSelection = QStringLiteral("*");
    const QString leftPath = left.path();
    QString dialogLeft;
    // Runs with the dialog that SelectItems has made and notes which left folder it was given. It
    // belongs to these pages, so it ends with the host and needs no resetting.
    p.OnSelectItemsDialog = [&](TFAdvSelectItems& Dialog) { dialogLeft = Dialog.Profile.LeftPath; };

    // Cancel changes nothing.
    answerDialog(false);
    EXPECT_EQ(p.SelectItems(false), 2);
    // Compared as folders and not as texts, so a different spelling of the same path, such as a
    // trailing slash, does not count as a difference.
    EXPECT_TRUE(QDir(dialogLeft) == QDir(leftPath)) << dialogLeft.toStdString();
    EXPECT_EQ(p.Held().BaseFolderSelection, QStringLiteral("*"));
    EXPECT_FALSE(p.Held().Modified);

    // OK takes the dialog's text; "everything" shows as checked subfolders.
    answerDialog(true);
    // The box is off, so this click turns it on and opens the dialog. Although OK is given, the
    // box ends up off again, because the selection turns out to be everything.
    p.cbSelectBaseFolderItems->click();
    EXPECT_TRUE(p.Held().BaseFolderSelection.isEmpty()) << p.Held().BaseFolderSelection.toStdString();
    EXPECT_EQ(p.cbSubfolders->checkState(), Qt::Checked);
    EXPECT_FALSE(p.cbSelectBaseFolderItems->isChecked());

    // Silent: no window, the stored text is converted.
    p.Held().BaseFolderSelection = QStringLiteral("*");
    // True asks for the conversion without a window. No answer is arranged here, so a dialog that
    // did appear would find nobody to close it.
    EXPECT_EQ(p.SelectItems(true), 1);
    EXPECT_EQ(p.cbSubfolders->checkState(), Qt::Checked);

    // A grey subfolder box opens the selection when clicked.
    p.Held().BaseFolderSelection = QStringLiteral("L:Docs\n");
    // The grey state needs both the text and this box. With the box off the same text gives fully
    // checked subfolders, as SubfolderBoxFollowsTheSelection shows.
    host.Quietly([](TProfilePages& p) { p.cbSelectBaseFolderItems->setChecked(true); });
    p.UpdateSubfolderCheckState();
    ASSERT_EQ(p.cbSubfolders->checkState(), Qt::PartiallyChecked);
    bool shown = false;
    answerDialog(false, {}, &shown);
    p.cbSubfolders->click();
    EXPECT_TRUE(shown);
}

TEST_F(OptionRulesTest, RunLinksCallTheirSeams) {
    PagesHost host;
    TProfilePages& p = *host.Pages;
    // Without a run behind them the links do nothing.
    p.hllShowSummaryClick();
    p.hllVerifyNowClick();
    QStringList runs;
    p.OnShowSummary = [&] { runs << QStringLiteral("summary"); };
    p.OnVerifyNow = [&] { runs << QStringLiteral("verify"); };
    // Real mouse clicks, unlike the direct calls above, so the connection from the link to its
    // handler is covered too. They come in the opposite order to the assignments, which makes
    // swapped links show up.
    QTest::mouseClick(p.hllVerifyNow, Qt::LeftButton);
    QTest::mouseClick(p.hllShowSummary, Qt::LeftButton);
    EXPECT_EQ(runs, (QStringList{QStringLiteral("verify"), QStringLiteral("summary")}));
}

TEST_F(OptionRulesTest, EnabledIsTheControlsOwnState) {
    PagesHost host;
    TProfilePages& p = *host.Pages;
    host.Quietly([](TProfilePages& p) { p.cbLeftToRight->setChecked(true); });
    p.DirectionsClicked();
    // A locked window keeps the controls' own states for the transfers.
    p.setEnabled(false);
    // Qt counts a control as disabled when its parent is. After these calls isEnabled() is false
    // for the controls on the pages, so Enabled() has to look at the state set on the control
    // itself.
    p.PageControl2->setEnabled(false);
    EXPECT_TRUE(p.Enabled("cbCacheDestination"));
    EXPECT_TRUE(p.Enabled("rbMoveFiles"));
    // This one is off by its own rule, because filtering by size is not on. It shows that
    // Enabled() does not simply answer true while the window is locked.
    EXPECT_FALSE(p.Enabled("edMinSize"));
}

TEST_F(OptionRulesTest, DefaultsLinkResetsTheLowerPagesOnly) {
    PagesHost host(true);
    TProfilePages& p = *host.Pages;
    p.edLeftPath->setText(QStringLiteral("/daten"));
    // Puts values on both sides of the line: the direction belongs to the upper area and must
    // survive, while the warning and the encryption are set to the opposite of their defaults.
    host.Quietly([](TProfilePages& p) {
        p.cbLeftToRight->setChecked(true);
        p.cbWarnDeleting->setChecked(false);
        p.cbEncryption->setChecked(true);
    });
    QTest::mouseClick(p.lbDefaults, Qt::LeftButton);
    EXPECT_TRUE(p.cbWarnDeleting->isChecked());
    EXPECT_FALSE(p.cbEncryption->isChecked());
    EXPECT_FALSE(p.rbAES->isEnabled()) << "the dependent controls follow";
    EXPECT_EQ(p.edLeftPath->text(), QStringLiteral("/daten"));
    EXPECT_TRUE(p.cbLeftToRight->isChecked());
    // Filling in the defaults sets many controls, and none of these changes may count as an edit
    // by the user.
    EXPECT_FALSE(p.Held().Modified);
    EXPECT_TRUE(boxes.Texts.isEmpty());
}

TEST_F(OptionRulesTest, DeletedFilesFoldersAndLogOnKeepCancel) {
    PagesHost host(true);
    TProfilePages& p = *host.Pages;
    TProfileFormHeld& held = p.Held();
    held.DeletedFilesFolderLeft = QStringLiteral("/papierkorb/links");
    held.DeletedFilesFolderRight = QStringLiteral("/papierkorb/rechts");

    // Cancel keeps the folders; OK takes them trimmed.
    answerDialog(false, [](QWidget& d) {
        NamedControls::SetText(*NamedControls::Find(d, "edDeletedFilesFolderL"), QStringLiteral("/anders"));
    });
    // The dialog was edited and then cancelled, so an unchanged folder means the edit was dropped.
    // The box stays checked all the same, and the next click therefore turns it off.
    p.cbMoveDeletedInto->click();
    EXPECT_EQ(held.DeletedFilesFolderLeft, QStringLiteral("/papierkorb/links"));
    p.cbMoveDeletedInto->click(); // unchecking opens nothing
    QString shownRight;
    // Arranged only after the click that unchecks, as the answer is meant for the dialog opened by
    // the third click.
    answerDialog(true, [&](QWidget& d) {
        shownRight = NamedControls::Text(*NamedControls::Find(d, "edDeletedFilesFolderR"));
        NamedControls::SetText(*NamedControls::Find(d, "edDeletedFilesFolderL"), QStringLiteral("  /tmp  "));
    });
    p.cbMoveDeletedInto->click();
    // The right folder is only read and not edited, which shows that the dialog is filled for both
    // sides.
    EXPECT_EQ(shownRight, QStringLiteral("/papierkorb/rechts"));
    EXPECT_EQ(held.DeletedFilesFolderLeft, QStringLiteral("/tmp"));

    // The log-on dialog's Cancel changes nothing, the password included.
    held.RunAsUser = QStringLiteral("anna");
    held.RunAsPassword = QStringLiteral("geheim");
    bool shown = false;
    // The dialog is closed without any edits, and the shown flag is what proves that it opened at
    // all. The user name and password are then expected exactly as they were held.
    answerDialog(false, {}, &shown);
    QTest::mouseClick(p.hllRunAsUser, Qt::LeftButton);
    EXPECT_TRUE(shown);
    EXPECT_EQ(held.RunAsUser, QStringLiteral("anna"));
    EXPECT_EQ(held.RunAsPassword, QStringLiteral("geheim"));
}
