// The small option dialogs of the profile pages, the log-on account dialog
// and the two-line prompt: their names, rules, Cancel and the values they
// hand back.
#include "base/KrutilsMessages.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/AlternateDataStreams.h"
#include "ui/main/CacheDestination.h"
#include "ui/main/Get2Inputs.h"
#include "ui/main/KeepMultipleBackupVersions.h"
#include "ui/main/MorePaths.h"
#include "ui/main/MoveSettings.h"
#include "ui/main/NamedControls.h"
#include "ui/main/OverrideEmailSettings.h"
#include "ui/main/SecurityAndShares.h"
#include "ui/main/UserAccount.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/RadioGroup.h"
#include "ui/widgets/ScreenMetrics.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Shared by the hook, the fixture and the tests. It has to live outside the fixture because the
// hook is set to the address of a plain function, which has no object to write to.
QStringList warnings;
// Stands in for a message box: it notes the text, ignores the other arguments and answers 1 at
// once, so code that warns carries on without a window to click away.
int recordWarning(const QString& Text, const QString&, Krutils::TBoxKind) {
    warnings << Text;
    return 1;
}

// Holds the hook in place for exactly one test. Every test here uses this fixture, so a warning
// raised by any dialog ends up in the list instead of stopping the run.
class SmallOptionDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The list outlives a single test, so texts from an earlier one would otherwise be counted
        // in the next.
        warnings.clear();
        Krutils::MessageBoxHook = &recordWarning;
    }
    // The pointer is global; left set, it would still catch the boxes of other suites run in the
    // same process.
    void TearDown() override { Krutils::MessageBoxHook = nullptr; }
};

// Runs the dialog modally; Act answers it once it shows.
int runModal(QDialog& Dialog, std::function<void(QDialog&)> Act) {
    // The answer must be arranged before exec(), which does not return until the dialog is closed.
    // Act therefore has to close the dialog itself, by a button or a key, or the test hangs.
    // Dialog can be held by reference because this call outlasts the modal loop; Act is copied.
    modalanswers::WhenModalShows([&Dialog, Act](QWidget& w) {
        // A check that does not abort: Act still runs after a mismatch and can close the dialog.
        EXPECT_EQ(&w, &Dialog);
        Act(Dialog);
    });
    return Dialog.exec();
}

// Shows a window and makes it the active one, so that focus moves as a user
// moves it.
void showActive(QWidget& W) {
    // Key presses and focus changes only behave as for a user in an active window, hence the wait.
    // ASSERT_TRUE needs a function returning void, and a failure leaves this helper only; the
    // calling test goes on.
    W.show();
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
}

// ---- Names, as the profile's transfers and screen readers find them ----

TEST_F(SmallOptionDialogs, EveryDialogAndControlCarriesItsName) {
    // Owns one dialog through its base class, together with the object names expected inside it.
    // The unique_ptr makes a Case movable but not copyable.
    struct Case {
        std::unique_ptr<QWidget> dialog;
        const char* className;
        std::vector<const char*> controls;
    };
    // Filled by push_back of temporaries, which are moved in; a braced list of all cases would
    // have to copy them and would not compile.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<TFOverrideEmailSettings>(nullptr),
                     "TFOverrideEmailSettings",
                     {"Label1", "cbNoEmail", "cbNoLogFiles", "cbOnlyWhenError", "cbNoDriveMissingEmail",
                      "Label2", "edRecipients", "btOK", "btCancel"}});
    cases.push_back({std::make_unique<TFAlternateDataStreams>(nullptr),
                     "TFAlternateDataStreams",
                     {"Label2", "cbSplitResourceForks", "btOK", "btCancel"}});
    // KrButton1 is the name of this dialog's Cancel button; CacheCancelRestoresTheStateAtShowing
    // relies on it giving Rejected.
    cases.push_back(
        {std::make_unique<TFCacheDestination>(nullptr),
         "TFCacheDestination",
         {"cbCacheDestination", "cbDoubleCheckCacheHoles", "cbRefreshCache", "edRefreshCacheEvery", "lbEvery",
          "lbEvery3", "edRefreshCountdown", "lbEvery2", "Label1", "btOK", "KrButton1"}});
    cases.push_back(
        {std::make_unique<TFMoveSettings>(nullptr), "TFMoveSettings", {"Label2", "rgConflict", "btOK"}});
    cases.push_back({std::make_unique<TFSecurityAndShares>(nullptr),
                     "TFSecurityAndShares",
                     {"Label2",
                      "cbCopyOwner",
                      "cbCompareOwner",
                      "cbCopyGroup",
                      "cbCompareGroup",
                      "cbCopyPermissions",
                      "cbComparePermissions",
                      "cbProcessBaseFolder",
                      "cbTranslateSIDs",
                      "Label28",
                      "edTargetDomain",
                      "cbFullProcessing",
                      "Label3",
                      "Label4",
                      "udDENY",
                      "Label1",
                      "cbShares",
                      "cbShareSelectedFoldersOnly",
                      "cbShareUpdatePaths",
                      "cbShareUpdatePermissions",
                      "cbShareTranslatePaths",
                      "btOK"}});
    cases.push_back({std::make_unique<TFKeepMultipleBackupVersions>(nullptr),
                     "TFKeepMultipleBackupVersions",
                     {"Label2", "cbMultipleVersions", "edMaxVersions", "cbUseVersionsFolder",
                      "edVersionsFolder", "cbOlderSubfolder", "cbOlderTree", "btOK"}});
    cases.push_back(
        {std::make_unique<TFMorePaths>(nullptr),
         "TFMorePaths",
         {"Label2", "Label3", "edRightPath", "cbContinueAfterInterimIncomplete", "btOK", "btCancel"}});
    cases.push_back({std::make_unique<TFUserAccount>(),
                     "TFUserAccount",
                     {"Label3", "edUser", "edDomain", "Label1", "btOK", "btCancel"}});
    cases.push_back(
        {std::make_unique<TfGet2Inputs>(),
         "TfGet2Inputs",
         {"lbLabel", "edEdit", "lbLabel2", "edEdit2", "Label1", "cbCheckBox", "OK", "Abbrechen"}});
    // One loop serves all the dialogs; the two traces put the class and control name into each
    // failure, since the line number alone would not tell them apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(c.dialog->objectName(), QString::fromLatin1(c.className));
        for (const char* name : c.controls) {
            SCOPED_TRACE(name);
            const QWidget* control = NamedControls::FindOrNull(*c.dialog, name);
            // Fatal on purpose of the next lines, which use the pointer. It ends the whole test,
            // so after one missing name the remaining controls and dialogs are not looked at.
            ASSERT_NE(control, nullptr);
            // The prompt's fields are named by the prompts of each call.
            if (!qobject_cast<const QLabel*>(control) && !qobject_cast<const TfGet2Inputs*>(c.dialog.get())) {
                // Two groups are let off: labels in every dialog, and all controls of
                // TfGet2Inputs, whose spoken names are checked in
                // TwoInputsCancelEmptiesValueOneOnlyOkFillsBoth once a call has set them.
                EXPECT_FALSE(control->accessibleName().isEmpty());
            }
        }
    }
    // The DENY limit is one spin box under the up-down's name, reached by
    // the edit's name too.
    TFSecurityAndShares security(nullptr);
    EXPECT_EQ(security.edDENY, security.udDENY);
    // Both ends are part of the rule: 0 is also the designed value, and 7 is the highest count the
    // box accepts.
    EXPECT_EQ(security.udDENY->minimum(), 0);
    EXPECT_EQ(security.udDENY->maximum(), 7);
}

// Looks at freshly built dialogs that are never shown, so only what the constructors set counts
// here. Rules that run at showing have not yet had their turn.
TEST_F(SmallOptionDialogs, DesignedValuesBeforeAnyProfile) {
    TFCacheDestination cache(nullptr);
    EXPECT_TRUE(cache.cbCacheDestination->isChecked());
    EXPECT_TRUE(cache.cbDoubleCheckCacheHoles->isChecked());
    EXPECT_TRUE(cache.cbRefreshCache->isChecked());
    EXPECT_EQ(cache.edRefreshCacheEvery->text(), QStringLiteral("10"));
    EXPECT_EQ(cache.edRefreshCountdown->text(), QStringLiteral("10"));
    // Disabled although all boxes above are checked: the rule that enables the edits runs at
    // showing, as CacheBoxesEnableTheRefreshControls demonstrates with the same starting state.
    EXPECT_FALSE(cache.edRefreshCacheEvery->isEnabled());
    EXPECT_FALSE(cache.edRefreshCountdown->isEnabled());

    TFMoveSettings move(nullptr);
    // Items count from 0, so with three of them the valid choices are 0 to 2 and the first is
    // preset.
    EXPECT_EQ(move.rgConflict->ItemIndex(), 0);
    EXPECT_EQ(move.rgConflict->Count(), 3);

    TFKeepMultipleBackupVersions versions(nullptr);
    // The same 2 that replaces a count of 0 at showing, and the same folder name that replaces an
    // empty one.
    EXPECT_EQ(versions.edMaxVersions->text(), QStringLiteral("2"));
    EXPECT_EQ(versions.edVersionsFolder->text(), QStringLiteral("Older"));
    // Exactly one of the two placements is preset; clicks can later turn both off.
    EXPECT_TRUE(versions.cbOlderTree->isChecked());
    EXPECT_FALSE(versions.cbOlderSubfolder->isChecked());

    TFSecurityAndShares security(nullptr);
    EXPECT_TRUE(security.cbShareTranslatePaths->isChecked());
    EXPECT_EQ(security.udDENY->value(), 0);

    TFMorePaths more(nullptr);
    EXPECT_EQ(more.edRightPath->maxLength(), 255);
    EXPECT_EQ(more.windowTitle(), QStringLiteral("Weitere Pfade"));
}

// ---- E-mail overrides ----

TEST_F(SmallOptionDialogs, RecipientsTakeAtMostHundredCharactersLineBreaksIncluded) {
    // Covers three ways text gets in: typing and pasting are held to 100 characters, setting it
    // from the program is not.
    TFOverrideEmailSettings dialog(nullptr);
    showActive(dialog);
    windowstest::Screenshot(dialog, QStringLiteral("TFOverrideEmailSettings"));
    dialog.edRecipients->setFocus();
    // With 60 letters typed, 40 places remain. The line break takes one, so only 39 of the 50
    // letters typed next fit: 60 + 1 + 39 = 100, and the last 11 are dropped.
    const QString first(60, u'a');
    QTest::keyClicks(dialog.edRecipients, first);
    // Enter makes a new line instead of closing the dialog.
    QTest::keyClick(dialog.edRecipients, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClicks(dialog.edRecipients, QString(50, u'b'));
    EXPECT_EQ(dialog.edRecipients->toPlainText(), first + u'\n' + QString(39, u'b'));
    // The box is full now, so Enter adds no line break either and the size stays at 100.
    QTest::keyClick(dialog.edRecipients, Qt::Key_Return);
    EXPECT_EQ(dialog.edRecipients->toPlainText().size(), 100);

    // Pasting stops at the limit too: what fits of the pasted text stays.
    dialog.edRecipients->clear();
    // Leaves 5 places for the 8 characters on the clipboard, so the paste keeps "12345" and loses
    // "678".
    QTest::keyClicks(dialog.edRecipients, QString(95, u'c'));
    QApplication::clipboard()->setText(QStringLiteral("12345678"));
    dialog.edRecipients->paste();
    EXPECT_EQ(dialog.edRecipients->toPlainText(), QString(95, u'c') + QStringLiteral("12345"));

    // A longer list put in by the program (a stored profile) is shown whole.
    const QString stored(150, u'd');
    // 150 characters stay although the limit is 100. Code reading this field cannot assume the
    // limit holds, because cutting a stored list here would lose recipients.
    dialog.edRecipients->setPlainText(stored);
    EXPECT_EQ(dialog.edRecipients->toPlainText(), stored);
    dialog.hide();
}

// Three showings of one dialog: the first ends in OK, the next two in Cancel. They prove that the
// state to return to is taken anew at each showing and not once from the values set before the
// first.
TEST_F(SmallOptionDialogs, OverrideCancelRestoresTheStateAtShowingNotTheProfiles) {
    TFOverrideEmailSettings dialog(nullptr);
    // As the profile shows it.
    dialog.cbNoEmail->setChecked(true);
    dialog.edRecipients->setPlainText(QStringLiteral("a@example.org"));

    // Changed and taken with OK.
    EXPECT_EQ(runModal(dialog,
                       [&](QDialog&) {
                           EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Abweichende Email-Einstellungen"));
                           // The first check box has the focus when the dialog opens, not the
                           // recipients field, where Enter would make a line break.
                           EXPECT_EQ(dialog.focusWidget(), dialog.cbNoEmail);
                           dialog.cbNoEmail->click();
                           dialog.cbOnlyWhenError->click();
                           // The outer blanks are there to be trimmed; the line break between the
                           // two addresses has to survive.
                           dialog.edRecipients->setPlainText(
                               QStringLiteral("  b@example.org\nc@example.org "));
                           dialog.btOK->click();
                       }),
              QDialog::Accepted);
    // The click turned the preset tick off, and OK keeps that. This is also the state which the
    // two cancelled rounds below have to come back to.
    EXPECT_FALSE(dialog.cbNoEmail->isChecked());
    EXPECT_TRUE(dialog.cbOnlyWhenError->isChecked());

    // Changed again and cancelled, by the button and by Escape: back to what
    // the second showing found, recipients trimmed.
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "button");
        EXPECT_EQ(runModal(dialog,
                           [&](QDialog&) {
                               // All four boxes are flipped and the text replaced, so a control
                               // left out of the restoring shows up. The Escape round starts from
                               // what the button round restored.
                               dialog.cbNoEmail->click();
                               dialog.cbNoLogFiles->click();
                               dialog.cbOnlyWhenError->click();
                               dialog.cbNoDriveMissingEmail->click();
                               dialog.edRecipients->setPlainText(QStringLiteral("x@example.org"));
                               if (escape)
                                   QTest::keyClick(&dialog, Qt::Key_Escape);
                               else
                                   dialog.btCancel->click();
                           }),
                  QDialog::Rejected);
        EXPECT_FALSE(dialog.cbNoEmail->isChecked());
        EXPECT_FALSE(dialog.cbNoLogFiles->isChecked());
        EXPECT_TRUE(dialog.cbOnlyWhenError->isChecked());
        EXPECT_FALSE(dialog.cbNoDriveMissingEmail->isChecked());
        // Neither the text set before the first showing nor the blanks around the accepted one may
        // come back here.
        EXPECT_EQ(dialog.edRecipients->toPlainText(), QStringLiteral("b@example.org\nc@example.org"));
    }
}

// ---- Alternate data streams ----

TEST_F(SmallOptionDialogs, StreamsCancelRestoresAndOkKeeps) {
    TFAlternateDataStreams dialog(nullptr);
    windowstest::Screenshot(dialog, QStringLiteral("TFAlternateDataStreams"));
    // Set before showing, so Cancel has to bring back a ticked box; the state is not taken from
    // the constructor.
    dialog.cbSplitResourceForks->setChecked(true);
    EXPECT_EQ(runModal(dialog,
                       [&](QDialog&) {
                           dialog.cbSplitResourceForks->click();
                           dialog.btCancel->click();
                       }),
              QDialog::Rejected);
    EXPECT_TRUE(dialog.cbSplitResourceForks->isChecked());
    // The same click as before, now ending in OK: the box goes from ticked to unticked and stays
    // so after closing.
    EXPECT_EQ(runModal(dialog,
                       [&](QDialog&) {
                           dialog.cbSplitResourceForks->click();
                           dialog.btOK->click();
                       }),
              QDialog::Accepted);
    EXPECT_FALSE(dialog.cbSplitResourceForks->isChecked());
}

// ---- Destination caching ----

TEST_F(SmallOptionDialogs, CacheBoxesEnableTheRefreshControls) {
    // The first pair is what gets set, the second what must follow. boxesEnabled equals cache;
    // editsEnabled needs both cache and refresh, and also covers the labels beside the edits.
    struct Case {
        bool cache, refresh;
        bool boxesEnabled, editsEnabled;
    };
    // The order matters, as each case starts from the state the one before left. The first matches
    // the dialog as shown and changes nothing. The third, cache off with refresh on, shows that a
    // ticked but disabled box does not enable the edits.
    const Case cases[] = {
        {true, true, true, true},
        {true, false, true, false},
        {false, true, false, false},
        {false, false, false, false},
    };
    TFCacheDestination dialog(nullptr);
    showActive(dialog);
    windowstest::Screenshot(dialog, QStringLiteral("TFCacheDestination"));
    // Showing runs the rule: with every box checked as designed, the edits
    // come alive.
    EXPECT_TRUE(dialog.edRefreshCacheEvery->isEnabled());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cache " << c.cache << " refresh " << c.refresh);
        // click() toggles, so it may only be used when the state differs. It also runs the box's
        // rule the way a user's click does.
        if (dialog.cbCacheDestination->isChecked() != c.cache) dialog.cbCacheDestination->click();
        if (dialog.cbRefreshCache->isChecked() != c.refresh) {
            // A disabled box takes no click; its state may still be set.
            dialog.cbRefreshCache->setChecked(c.refresh);
        }
        EXPECT_EQ(dialog.cbDoubleCheckCacheHoles->isEnabled(), c.boxesEnabled);
        EXPECT_EQ(dialog.cbRefreshCache->isEnabled(), c.boxesEnabled);
        for (QWidget* w :
             std::initializer_list<QWidget*>{dialog.edRefreshCacheEvery, dialog.edRefreshCountdown,
                                             dialog.lbEvery, dialog.lbEvery2, dialog.lbEvery3})
            EXPECT_EQ(w->isEnabled(), c.editsEnabled) << w->objectName().toStdString();
    }
    dialog.hide();
}

// Cancel has to undo two things here, the values and the enabled states derived from them.
TEST_F(SmallOptionDialogs, CacheCancelRestoresTheStateAtShowing) {
    TFCacheDestination dialog(nullptr);
    // Both values differ from the designed ones (ticked, "10"), so falling back to the design
    // instead of the state at showing would be noticed.
    dialog.cbRefreshCache->setChecked(false);
    dialog.edRefreshCacheEvery->setText(QStringLiteral("5"));
    // Runs the dialog once with the same changes and closes it with the given button, so Cancel
    // and OK are compared on equal input. The result is that of exec().
    const auto change = [&](TKrButton* Button) {
        return runModal(dialog, [&dialog, Button](QDialog&) {
            dialog.cbRefreshCache->click();
            dialog.edRefreshCacheEvery->setText(QStringLiteral("7"));
            dialog.cbDoubleCheckCacheHoles->click();
            // Comes last because unticking this box disables the other two, and a disabled box
            // takes no click.
            dialog.cbCacheDestination->click();
            Button->click();
        });
    };
    EXPECT_EQ(change(dialog.KrButton1), QDialog::Rejected);
    EXPECT_TRUE(dialog.cbCacheDestination->isChecked());
    EXPECT_TRUE(dialog.cbDoubleCheckCacheHoles->isChecked());
    EXPECT_FALSE(dialog.cbRefreshCache->isChecked());
    EXPECT_EQ(dialog.edRefreshCacheEvery->text(), QStringLiteral("5"));
    // The enabled states follow the restored boxes.
    EXPECT_TRUE(dialog.cbRefreshCache->isEnabled());
    EXPECT_FALSE(dialog.edRefreshCacheEvery->isEnabled());

    // Starts from the restored state, so the clicks toggle the same way as before: refresh goes
    // from off to on, cache from on to off, and the edit from "5" to "7".
    EXPECT_EQ(change(dialog.btOK), QDialog::Accepted);
    EXPECT_FALSE(dialog.cbCacheDestination->isChecked());
    EXPECT_TRUE(dialog.cbRefreshCache->isChecked());
    EXPECT_EQ(dialog.edRefreshCacheEvery->text(), QStringLiteral("7"));
}

// ---- Security and shares ----

TEST_F(SmallOptionDialogs, SecurityBoxesEnableWhatDependsOnThem) {
    // Only inputs are stored; the expected states are worked out in the loop. fullProcessing and
    // translate are the ticks of boxes which may themselves be disabled.
    struct Case {
        const char* name;
        bool owner, group, permissions, fullProcessing, translate, shares;
    };
    const Case cases[] = {
        {"nothing", false, false, false, false, false, false},
        {"owner", true, false, false, false, false, false},
        {"group with full processing", false, true, false, true, false, false},
        {"permissions with translation", false, false, true, false, true, false},
        {"translation without a copy box", false, false, false, true, true, false},
        {"shares", false, false, false, false, false, true},
        {"everything", true, true, true, true, true, true},
    };
    // One dialog serves all cases. Every box is set in every round, so nothing carries over from
    // the case before.
    TFSecurityAndShares dialog(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set while hidden, as the profile's transfers do; showing runs the
        // rules.
        dialog.cbCopyOwner->setChecked(c.owner);
        dialog.cbCopyGroup->setChecked(c.group);
        dialog.cbCopyPermissions->setChecked(c.permissions);
        dialog.cbFullProcessing->setChecked(c.fullProcessing);
        dialog.cbTranslateSIDs->setChecked(c.translate);
        dialog.cbShares->setChecked(c.shares);
        // A plain show() is enough to run the rules; no answer is needed as nothing is modal.
        dialog.show();
        // The three general boxes need at least one copy box. With "group with full processing"
        // any is true, yet of the compare boxes only the one for the group is enabled.
        const bool any = c.owner || c.group || c.permissions;
        EXPECT_EQ(dialog.cbCompareOwner->isEnabled(), c.owner);
        EXPECT_EQ(dialog.cbCompareGroup->isEnabled(), c.group);
        EXPECT_EQ(dialog.cbComparePermissions->isEnabled(), c.permissions);
        EXPECT_EQ(dialog.cbProcessBaseFolder->isEnabled(), any);
        EXPECT_EQ(dialog.cbTranslateSIDs->isEnabled(), any);
        EXPECT_EQ(dialog.cbFullProcessing->isEnabled(), any);
        // Follows the tick alone, not whether the box can be clicked. In "translation without a
        // copy box" cbTranslateSIDs is disabled but ticked, and the domain field is enabled all
        // the same. The DENY limit depends on cbFullProcessing in the same way.
        EXPECT_EQ(dialog.edTargetDomain->isEnabled(), c.translate);
        EXPECT_EQ(dialog.Label28->isEnabled(), c.translate);
        EXPECT_EQ(dialog.udDENY->isEnabled(), c.fullProcessing);
        EXPECT_EQ(dialog.Label3->isEnabled(), c.fullProcessing);
        for (QCheckBox* b : {dialog.cbShareSelectedFoldersOnly, dialog.cbShareUpdatePaths,
                             dialog.cbShareUpdatePermissions, dialog.cbShareTranslatePaths})
            EXPECT_EQ(b->isEnabled(), c.shares) << b->objectName().toStdString();
        // Comparing through string_view compares the text; == on the two char pointers would
        // compare addresses. The picture is taken in the last case, where every dependent control
        // is enabled.
        if (std::string_view(c.name) == "everything")
            windowstest::Screenshot(dialog, QStringLiteral("TFSecurityAndShares"));
        // Hiding lets the next round's show() run the rules again on the newly set boxes.
        dialog.hide();
    }
    // A click reruns its box's rule at once.
    dialog.show();
    // The last case left every box ticked, so this click unticks it and its compare box must go
    // grey without a new showing. The shares box below works likewise.
    dialog.cbCopyOwner->click();
    EXPECT_FALSE(dialog.cbCompareOwner->isEnabled());
    dialog.cbShares->click();
    EXPECT_FALSE(dialog.cbShareUpdatePaths->isEnabled());
    dialog.hide();
}

// ---- Backup versions ----

TEST_F(SmallOptionDialogs, VersionsBoxDisablesCountFolderAndBelow) {
    // Walks one shown dialog through its rules by clicks; each step builds on the state the last
    // one left, so the steps cannot be reordered.
    TFKeepMultipleBackupVersions dialog(nullptr);
    dialog.cbMultipleVersions->setChecked(true);
    dialog.cbUseVersionsFolder->setChecked(true);
    // Set before showing, since it is the showing that replaces it.
    dialog.edMaxVersions->setText(QStringLiteral("0"));
    showActive(dialog);
    // Showing turns a count of 0 into 2.
    EXPECT_EQ(dialog.edMaxVersions->text(), QStringLiteral("2"));
    windowstest::Screenshot(dialog, QStringLiteral("TFKeepMultipleBackupVersions"));
    // The order is count, folder box, folder name, subfolder, tree. The expected lists below rely
    // on it. It reads the dialog afresh at each call.
    const auto enabled = [&] {
        return std::vector<bool>{dialog.edMaxVersions->isEnabled(), dialog.cbUseVersionsFolder->isEnabled(),
                                 dialog.edVersionsFolder->isEnabled(), dialog.cbOlderSubfolder->isEnabled(),
                                 dialog.cbOlderTree->isEnabled()};
    };
    EXPECT_EQ(enabled(), std::vector<bool>(5, true));
    dialog.cbMultipleVersions->click();
    EXPECT_EQ(enabled(), std::vector<bool>(5, false));
    dialog.cbMultipleVersions->click();
    // Versions are on again and only the folder is switched off: the count and the folder box
    // itself stay enabled, while the name and both placements are greyed.
    dialog.cbUseVersionsFolder->click();
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, false, false}));

    // The folder rule gives an empty name the default.
    dialog.edVersionsFolder->setText(QStringLiteral("   "));
    // Ticks the folder box again, which runs its rule. A name of three blanks counts as empty and
    // becomes "Older".
    dialog.cbUseVersionsFolder->click();
    EXPECT_EQ(dialog.edVersionsFolder->text(), QStringLiteral("Older"));

    // The two placements exclude each other; both may be off.
    dialog.cbOlderSubfolder->click();
    EXPECT_TRUE(dialog.cbOlderSubfolder->isChecked());
    EXPECT_FALSE(dialog.cbOlderTree->isChecked());
    dialog.cbOlderTree->click();
    EXPECT_FALSE(dialog.cbOlderSubfolder->isChecked());
    // Unticking one placement must not tick the other in its place, as a pair of radio buttons
    // would.
    dialog.cbOlderTree->click();
    EXPECT_FALSE(dialog.cbOlderSubfolder->isChecked());
    EXPECT_FALSE(dialog.cbOlderTree->isChecked());
    dialog.hide();
}

// The counterpart to the clicks above: while the dialog is hidden, no default is filled in and
// nothing is unticked, so a transfer reads back what was put in.
TEST_F(SmallOptionDialogs, VersionsValuesSetByTheProgramStayUntilShown) {
    // A profile with the count 0 and both placements on is shown into the
    // hidden dialog: the enabled states follow, the values are kept for the
    // transfer back.
    TFKeepMultipleBackupVersions dialog(nullptr);
    dialog.cbMultipleVersions->setChecked(true);
    dialog.edMaxVersions->setText(QStringLiteral("0"));
    // Toggled with the count already at 0, so the rule behind this box runs on that value. It may
    // grey the field but not turn 0 into 2.
    dialog.cbMultipleVersions->setChecked(false);
    // The two exclude each other only when clicked. If setting them did so too, in either
    // direction, one would end up off.
    dialog.cbOlderSubfolder->setChecked(true);
    dialog.cbOlderTree->setChecked(true);
    // An empty name also stays as it is; "Older" would be written into the profile otherwise.
    dialog.edVersionsFolder->setText(QString());
    EXPECT_EQ(dialog.edMaxVersions->text(), QStringLiteral("0"));
    EXPECT_FALSE(dialog.edMaxVersions->isEnabled());
    EXPECT_TRUE(dialog.cbOlderSubfolder->isChecked());
    EXPECT_TRUE(dialog.cbOlderTree->isChecked());
    EXPECT_TRUE(dialog.edVersionsFolder->text().isEmpty());
}

// The name is cleaned when the focus leaves the field and not while typing, with a single warning
// for all the removed characters.
TEST_F(SmallOptionDialogs, LeavingTheVersionsFolderRemovesWhatSplitsTheName) {
    struct Case {
        QString typed;
        QString left;
        bool warned;
    };
    // The backslash is doubled only for C++: the first text is a:b\c and becomes abc. The third
    // case shows that dots, blanks and a dollar sign are allowed and raise no warning.
    const Case cases[] = {
        {QStringLiteral("a:b\\c"), QStringLiteral("abc"), true},
        {QStringLiteral("Alt/Versionen"), QStringLiteral("AltVersionen"), true},
        {QStringLiteral("Back.up Old$"), QStringLiteral("Back.up Old$"), false},
    };
    TFKeepMultipleBackupVersions dialog(nullptr);
    dialog.cbMultipleVersions->setChecked(true);
    dialog.cbUseVersionsFolder->setChecked(true);
    showActive(dialog);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        warnings.clear();
        // Each round has to enter the field again, because the round before moved the focus to
        // cbOlderTree.
        dialog.edVersionsFolder->setFocus();
        dialog.edVersionsFolder->clear();
        QTest::keyClicks(dialog.edVersionsFolder, c.typed);
        // The forbidden characters are in the field by now, yet nothing has been reported before
        // it is left.
        EXPECT_TRUE(warnings.isEmpty());
        // A real change of focus inside the active window, as by the Tab key; this triggers the
        // cleaning.
        dialog.cbOlderTree->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(dialog.edVersionsFolder->text(), c.left);
        // Compares the whole list, so a second warning fails as well: "a:b\c" loses two characters
        // but warns once.
        EXPECT_EQ(warnings,
                  c.warned
                      ? QStringList{QStringLiteral("Unzulässige Zeichen wurden vom Ordnernamen entfernt")}
                      : QStringList());
    }
    // Another window taking the focus is no leaving.
    warnings.clear();
    dialog.edVersionsFolder->setFocus();
    dialog.edVersionsFolder->setText(QStringLiteral("x:y"));
    // Sent by hand, as a switch to another program cannot be relied on in a test. Only the reason
    // tells it from a true leaving. sendEvent delivers it at once and does not take it over, so it
    // may live on the stack.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(dialog.edVersionsFolder, &away);
    EXPECT_EQ(dialog.edVersionsFolder->text(), QStringLiteral("x:y"));
    EXPECT_TRUE(warnings.isEmpty());
    dialog.hide();
}

// ---- Move settings, more paths: pictures ----

TEST_F(SmallOptionDialogs, MoveAndMorePathsPictures) {
    TFMoveSettings move(nullptr);
    windowstest::Screenshot(move, QStringLiteral("TFMoveSettings"));
    EXPECT_EQ(runModal(move,
                       [&](QDialog&) {
                           // Button(2) is the last of the three choices. The index was 0 before,
                           // so the 2 read after OK comes from this click.
                           move.rgConflict->Button(2)->click();
                           move.btOK->click();
                       }),
              QDialog::Accepted);
    EXPECT_EQ(move.rgConflict->ItemIndex(), 2);

    TFMorePaths more(nullptr);
    // Filled in only to have something in the picture; no values are checked for this dialog here.
    more.edRightPath->setText(QStringLiteral("/srv/zwischen"));
    more.cbContinueAfterInterimIncomplete->setChecked(true);
    windowstest::Screenshot(more, QStringLiteral("TFMorePaths"));
}

// ---- The log-on account ----

TEST_F(SmallOptionDialogs, LogOnCancelChangesNothingAndOkKeepsThePassword) {
    // ok picks the button, info is the text handed in by the caller; an empty one asks for the
    // dialog's default text.
    struct Case {
        const char* name;
        bool ok;
        QString info;
    };
    const Case cases[] = {
        {"cancel", false, QString()},
        {"ok with the default text", true, QString()},
        {"ok with the caller's text", true, QStringLiteral("Konto des Dienstes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Passed by reference and changed in place on OK, so they are set anew in each round.
        QString user = QStringLiteral("anna"), domain = QStringLiteral("BUERO"),
                password = QStringLiteral("geheim");
        QString info;
        // Starts as true so that the check after the call passes only if the form really showed
        // and its fields were examined.
        bool passwordField = true;
        modalanswers::WhenModalShows([&](QWidget& w) {
            // EditLogOnAccount makes the form itself, so the window that shows is the only way to
            // reach it.
            auto* form = qobject_cast<TFUserAccount*>(&w);
            ASSERT_NE(form, nullptr);
            // Copied out now, because the form is not used again after the call returns.
            info = form->Label3->text();
            EXPECT_EQ(form->edUser->text(), QStringLiteral("anna"));
            EXPECT_EQ(form->edDomain->text(), QStringLiteral("BUERO"));
            // No field shows or takes a password.
            passwordField = false;
            // Looks at every line edit of the form: one with hidden echo, or one showing the
            // password handed in, counts as a password field.
            for (const QLineEdit* e : form->findChildren<QLineEdit*>())
                passwordField = passwordField || e->echoMode() != QLineEdit::Normal || e->text() == u"geheim";
            if (c.ok && c.info.isEmpty()) windowstest::Screenshot(*form, QStringLiteral("TFUserAccount"));
            // Typed in every round, also before Cancel, as only changed fields can show that
            // Cancel discards them. The domain is emptied to prove that OK accepts an empty one.
            form->edUser->setText(QStringLiteral("bernd"));
            form->edDomain->clear();
            (c.ok ? form->btOK : form->btCancel)->click();
        });
        // The return value tells OK from Cancel; the strings alone could not when the user changes
        // nothing.
        EXPECT_EQ(UserAccount::EditLogOnAccount(user, domain, password, c.info), c.ok);
        EXPECT_FALSE(passwordField);
        EXPECT_EQ(info, c.info.isEmpty() ? TFUserAccount::DefaultInfo() : c.info);
        EXPECT_EQ(user, c.ok ? QStringLiteral("bernd") : QStringLiteral("anna"));
        EXPECT_EQ(domain, c.ok ? QString() : QStringLiteral("BUERO"));
        // The same after OK and Cancel: with no field for it, the password has to pass through
        // untouched.
        EXPECT_EQ(password, QStringLiteral("geheim"));
    }
}

// ---- The two-line prompt ----

TEST_F(SmallOptionDialogs, TwoInputsCancelEmptiesValueOneOnlyOkFillsBoth) {
    struct Case {
        const char* name;
        bool ok;
        QString checkCaption;
    };
    const Case cases[] = {
        {"cancel", false, QStringLiteral("Jede Ersetzung bestätigen")},
        {"ok", true, QStringLiteral("Jede Ersetzung bestätigen")},
        {"ok without a check box", true, QString()},
    };
    // A fixed area makes the expected middle known: half of 1280 by 1024 is 640, 512. It stays in
    // force until it is reset at the end of the test.
    ScreenMetrics::SetAvailableAreaForTests(QRect(0, 0, 1280, 1024));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These old values are not what the form shows; its first field starts with "/alt", from a
        // separate argument. They are there to tell kept values from emptied ones.
        QString value1 = QStringLiteral("alt1"), value2 = QStringLiteral("alt2");
        bool check = true;
        // Filled while the form is open and checked after the call. The false start values make
        // the checks of current and focused fail if the form never showed.
        bool checkVisible = false, current = false, focused = false;
        QRect frame;
        modalanswers::WhenModalShows([&](QWidget& w) {
            auto* form = qobject_cast<TfGet2Inputs*>(&w);
            ASSERT_NE(form, nullptr);
            current = Get2Inputs::CurrentPrompt() == form;
            focused = form->focusWidget() == form->edEdit;
            checkVisible = form->cbCheckBox->isVisible();
            // A window manager frames the window after it shows, and the
            // window is placed again then: the frame is what must end up
            // in the middle.
            (void)QTest::qWaitFor(
                [&] {
                    // Two pixels of tolerance per axis are allowed, since QRect::center() rounds
                    // to whole pixels and the frame need not divide evenly.
                    const QPoint off = form->frameGeometry().center() - QPoint(640, 512);
                    return qAbs(off.x()) <= 2 && qAbs(off.y()) <= 2;
                },
                2000);
            // Taken even if the wait ran out, so a window out of place fails at the checks after
            // the call, with its coordinates.
            frame = form->frameGeometry();
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Pfade austauschen"));
            EXPECT_EQ(form->lbLabel->text(), QStringLiteral("Suchen nach"));
            EXPECT_EQ(form->lbLabel2->text(), QStringLiteral("Ersetzen mit"));
            EXPECT_EQ(form->edEdit->maxLength(), 100);
            EXPECT_EQ(form->edEdit->text(), QStringLiteral("/alt"));
            EXPECT_EQ(form->edEdit->accessibleName(), QStringLiteral("Suchen nach"));
            EXPECT_EQ(form->edEdit2->accessibleName(), QStringLiteral("Ersetzen mit"));
            // Empty in the case without a caption, where the box is also not visible.
            EXPECT_EQ(form->cbCheckBox->accessibleName(), c.checkCaption);
            if (c.ok && !c.checkCaption.isEmpty())
                windowstest::Screenshot(*form, QStringLiteral("TfGet2Inputs"));
            form->edEdit->setText(QStringLiteral("/home/a"));
            form->edEdit2->setText(QStringLiteral("/home/b"));
            // Set off even when the box is hidden. The last case thereby shows that its state is
            // still handed back.
            form->cbCheckBox->setChecked(false);
            (c.ok ? form->OK : form->Abbrechen)->click();
        });
        // Mind the order of the arguments: value2 stands before the two starting texts, while
        // value1 comes last.
        Get2Inputs::InputDialog2(QStringLiteral("Pfade austauschen"), QStringLiteral("Suchen nach"),
                                 QStringLiteral("Ersetzen mit"), 100, 100, value2, QStringLiteral("/alt"),
                                 QString(), QStringLiteral("Die Namen werden in allen Profilen ersetzt."),
                                 c.checkCaption, &check, value1);
        EXPECT_TRUE(current);
        EXPECT_TRUE(focused);
        // While the prompt was open this gave the form; after closing it must give null again and
        // not a pointer to a form that is done.
        EXPECT_EQ(Get2Inputs::CurrentPrompt(), nullptr);
        EXPECT_EQ(checkVisible, !c.checkCaption.isEmpty());
        // In the middle of the screen.
        EXPECT_NEAR(frame.center().x(), 640, 2);
        EXPECT_NEAR(frame.center().y(), 512, 2);
        // Cancel treats the two values differently: the first is emptied, which lets a caller
        // recognise it, while the second keeps "alt2".
        EXPECT_EQ(value1, c.ok ? QStringLiteral("/home/a") : QString());
        EXPECT_EQ(value2, c.ok ? QStringLiteral("/home/b") : QStringLiteral("alt2"));
        // check starts as true and the box was unticked, so it is false after OK and still true
        // after Cancel.
        EXPECT_EQ(check, !c.ok);
    }
    // Without a place for the check box's state the box is only shown.
    QString value1, value2;
    // Accepts without typing, so the starting texts "x" and "y" themselves must come back as the
    // values.
    modalanswers::WhenModalShows([](QWidget& w) { qobject_cast<TfGet2Inputs*>(&w)->OK->click(); });
    Get2Inputs::InputDialog2(QStringLiteral("T"), QStringLiteral("1"), QStringLiteral("2"), 10, 10, value2,
                             QStringLiteral("x"), QStringLiteral("y"), QString(), QStringLiteral("Box"),
                             nullptr, value1);
    EXPECT_EQ(value1, QStringLiteral("x"));
    EXPECT_EQ(value2, QStringLiteral("y"));
    // An empty rectangle withdraws the fixed area, so that later tests are not placed by it.
    ScreenMetrics::SetAvailableAreaForTests(QRect());
}

} // namespace
