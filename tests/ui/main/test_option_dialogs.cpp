// The option dialogs for SmartTracking, deleted-files folders, ZIP packages,
// commands and network connections: their designed state, the rules between
// their controls, what they do to the main window's pages and the checks of
// OK. Questions and warnings are answered by the scripted backend.
#include "base/KrutilsDrives.h"
#include "base/KrutilsMessages.h"
#include "kit/Decision.h"
#include "kit/Progress.h"
#include "kit/ScriptedBackend.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/ui/main/FakePagesSupport.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/DeletedFilesFolders.h"
#include "ui/main/ExecuteBeforeAfter.h"
#include "ui/main/FolderBrowse.h"
#include "ui/main/FoldersForDeletedFiles.h"
#include "ui/main/NamedControls.h"
#include "ui/main/SmartTracking.h"
#include "ui/main/TmxNetworkConnections.h"
#include "ui/main/ZIPPackageConfig.h"
#include "ui/widgets/MultiEditTool.h"
#include "ui/widgets/RadioGroup.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <functional>
#include <memory>

namespace {

// The hook is a free function without access to the fixture, so the list lives at file level.
// SetUp empties it, which keeps one test's warnings out of the next.
QStringList warnings;

// Other kinds of box pass without a trace here. Every box is answered with 1, so no test waits for
// a person.
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind Kind) {
    if (Kind == Krutils::TBoxKind::Warning) warnings << Text;
    return 1;
}

// A user's click on a check-box group box (its title box).
void clickGroup(QGroupBox* Box) {
    // Space goes through the group box's own key handling, which emits clicked as well as toggled.
    // A plain setChecked emits only toggled and would not count as a user's action.
    QTest::keyClick(Box, Qt::Key_Space);
}

// The scripted display: questions go to the backend (Boxes, BoxAnswers),
// warnings are noted in `warnings`; the folder chooser answers from
// `chooser`.
class OptionDialogTest : public ::testing::Test {
protected:
    // Collects the questions in Boxes and takes its replies from BoxAnswers in order. Boxes keeps
    // growing during a test, so tests with several rounds clear it between them.
    tScriptedBackend backend;
    // Returns true and fills Chosen for a choice. Left empty, it stands for a user who cancels.
    std::function<bool(const QString& Start, QString& Chosen)> chooser;
    // The folder each chooser call was told to start from, in call order. Its length also tells
    // whether the chooser was opened at all.
    QStringList chooserStarts;

    // What the program had installed before, put back afterwards.
    KitBackend::tKitBackend* backendBefore = nullptr;
    // These hooks are global to the program, so a test that left its own in place would change the
    // tests that run after it.
    Krutils::TMessageBoxHook boxBefore = nullptr;
    Krutils::TAskQuestionHook askBefore = nullptr;
    bool shellBefore = true;

    // The old values have to be read before anything is installed, or TearDown would put back the
    // test's own hooks. OnAskQuestion is saved as well, ahead of Decision::Install, although no
    // line here assigns it. A progress window left over from an earlier test is closed so that
    // each test starts without one.
    void SetUp() override {
        warnings.clear();
        backendBefore = &KitBackend::Current();
        boxBefore = Krutils::MessageBoxHook;
        askBefore = Krutils::OnAskQuestion;
        shellBefore = Krutils::ShellAvailable;
        KitBackend::Install(&backend);
        Decision::Install();
        Krutils::MessageBoxHook = &recordBox;
        Krutils::ShellAvailable = true;
        TFProgress::EndProgress(Progress::FProgress, true);
        // The lambda holds the fixture's this pointer and looks at chooser on each call, so a test
        // can replace or clear chooser at any time. It must not outlive the fixture, which is why
        // TearDown takes it out.
        FolderBrowse::SetChooser([this](QWidget*, const QString&, const QString& Start, QString& Chosen) {
            chooserStarts << Start;
            return chooser ? chooser(Start, Chosen) : false;
        });
    }
    void TearDown() override {
        // Goes first, because the installed chooser points into this fixture, which is destroyed
        // soon after.
        FolderBrowse::SetChooser({});
        TFProgress::EndProgress(Progress::FProgress, true);
        Krutils::MessageBoxHook = boxBefore;
        Krutils::OnAskQuestion = askBefore;
        Krutils::ShellAvailable = shellBefore;
        // When the headless backend was current before, nullptr is installed instead of its
        // address. In both cases the fixture's own backend is no longer referred to when it is
        // destroyed.
        KitBackend::Install(backendBefore == &KitBackend::Headless() ? nullptr : backendBefore);
    }

    // Gives the texts in the order they were asked. The tests compare the whole list, so a
    // question too many, a missing one or a changed order fails.
    QStringList questions() const {
        QStringList q;
        for (const auto& b : backend.Boxes)
            q << b.Text;
        return q;
    }
};

// Asked once for both sides before the disk is looked at; the question about creating a folder
// follows for each missing one.
const QString CheckQuestion =
    QStringLiteral("Soll überprüft werden, ob die Ordner existieren bzw. erstellt werden können?");

// Must match the dialogs' wording to the letter, since the tests compare it with the recorded
// text. The folder is expected as it stands after trimming.
QString createQuestion(const QString& Folder) {
    return QStringLiteral("Soll folgender Ordner erstellt werden: \"") + Folder + QStringLiteral("\"?");
}

// ---- Every dialog ----

struct DialogCase {
    // Also the expected object name of the dialog, not just a label for the trace. ok and cancel
    // are object names of the buttons to click, and named lists the controls that must be found by
    // name.
    const char* className;
    std::function<std::unique_ptr<QDialog>(TFSyncMainCommon*)> make;
    const char* ok;
    const char* cancel;
    QStringList named;
};

// The factories are functions, so a dialog is made only when its row runs. The button that accepts
// is not btOK everywhere: the ZIP dialog uses ElPopupButton1, and its btOK is hidden.
QList<DialogCase> dialogCases() {
    return {
        {"TFSmartTracking",
         [](TFSyncMainCommon* m) { return std::make_unique<TFSmartTracking>(m); },
         "btOK",
         "KrButton1",
         {"Label2",
          "ElTabSheet1",
          "rbNewMovedFiles",
          "ElTabSheet2",
          "rbDeletions",
          "Label1",
          "edDeletedFilesFolderL",
          "edDeletedFilesFolderR",
          "btDeletedFilesFolderL",
          "btDeletedFilesFolderR",
          "Label5",
          "ElTabSheet3",
          "rgDateConflicts",
          "cbBothNewConflict",
          "cbBothNewConflictCheckArchiveFlagAndTimestamp",
          "edMaxBothNewPercentage",
          "ElLabel1",
          "ElLabel2",
          "ElLabel3",
          "ElTabSheet4",
          "ElGroupBox1",
          "cbDBProgramFolder",
          "cbDBLeft",
          "cbDBRight",
          "gbUnchangedFiles",
          "lbUnchangedFiles",
          "cbDetectUnchangedLeft",
          "cbDetectUnchangedRight",
          "btOK",
          "KrButton1"}},
        {"TFFoldersForDeletedFiles",
         [](TFSyncMainCommon* m) { return std::make_unique<TFFoldersForDeletedFiles>(m); },
         "btOK",
         "KrButton1",
         {"Label1", "edDeletedFilesFolderL", "edDeletedFilesFolderR", "btDeletedFilesFolderL",
          "btDeletedFilesFolderR", "Label2", "btOK", "KrButton1"}},
        {"TFZIPPackageConfig",
         [](TFSyncMainCommon* m) { return std::make_unique<TFZIPPackageConfig>(m); },
         "ElPopupButton1",
         "btCancel",
         {"Label3",
          "Label1",
          "cbUseZIPPackages",
          "Label33",
          "cbUseRemoteService",
          "cbUseProfileName",
          "cbTimestampZIPs",
          "cbReplaceZIPPackages",
          "lbWarnFTPZIPReplacement",
          "UpDown2",
          "Label5",
          "edMaxPackageSize",
          "Label6",
          "edMaxSizeForPackage",
          "Label30",
          "Label31",
          "Label32",
          "gbFilters",
          "cbNeedArchiveFlags",
          "cbClearArchiveFlags",
          "ElPopupButton1",
          "btCancel",
          "btOK"}},
        {"TFExecuteBeforeAfter",
         [](TFSyncMainCommon* m) { return std::make_unique<TFExecuteBeforeAfter>(m); },
         "btOK",
         "btCancel",
         {"Label1", "edBeforeScript", "edAfterScript", "Label2", "btOK", "btCancel"}},
        {"TFTmxNetworkConnections",
         [](TFSyncMainCommon* m) { return std::make_unique<TFTmxNetworkConnections>(m); },
         "btOK",
         "btCancel",
         {"Label2", "cbConnection1", "Label4", "edNetworkPath1", "edUserName1", "edPassword1", "cbReconnect1",
          "cbDisconnect1", "cbConnection2", "Label6", "edNetworkPath2", "edUserName2", "edPassword2",
          "cbReconnect2", "cbDisconnect2", "btOK", "btCancel"}},
    };
}

// Runs the same contract over each row: object name, title, findable controls, accessible names
// and both ways of ending. A new dialog is covered by adding a row to dialogCases.
TEST_F(OptionDialogTest, EveryDialogNamesItsControlsAndEndsExecWithOkOrCancel) {
    for (const DialogCase& c : dialogCases()) {
        SCOPED_TRACE(c.className);
        // Without a main form, as the contract allows.
        std::unique_ptr<QDialog> d = c.make(nullptr);
        EXPECT_EQ(d->objectName(), c.className);
        EXPECT_FALSE(d->windowTitle().isEmpty());
        for (const QString& name : c.named)
            EXPECT_NE(NamedControls::FindOrNull(*d, name.toLatin1().constData()), nullptr)
                << name.toStdString();
        // Every control a user can reach has a name for assistive tools.
        for (QWidget* w : d->findChildren<QWidget*>()) {
            // Labels and plain containers are left out, as a user cannot operate them. Checkable
            // group boxes can be operated, so group boxes count as controls.
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QSpinBox*>(w) || qobject_cast<QGroupBox*>(w);
            // The dialog is not shown yet, so isVisible would be false for every child;
            // isVisibleTo asks whether the child would show together with the dialog. Names
            // starting with qt_ belong to helper widgets Qt makes itself, such as the line edit
            // inside a spin box.
            if (control && w->isVisibleTo(d.get()) && !w->objectName().startsWith(QStringLiteral("qt_"))) {
                EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
            }
        }

        // Builds the action for one button name. The ASSERT inside leaves only the inner function,
        // which must return void for that, and not the test itself.
        auto clickNamed = [](const char* Name) {
            return [Name](QWidget& w) {
                auto* b = qobject_cast<QPushButton*>(NamedControls::Find(w, Name));
                ASSERT_NE(b, nullptr);
                b->click();
            };
        };
        // exec blocks in its own event loop until the dialog ends, so the click has to be arranged
        // before the call.
        modalanswers::WhenModalShows(clickNamed(c.ok));
        EXPECT_EQ(d->exec(), QDialog::Accepted);
        modalanswers::WhenModalShows(clickNamed(c.cancel));
        // The same dialog is run a second time, so an Accepted left from the first run must not
        // show through.
        EXPECT_EQ(d->exec(), QDialog::Rejected);
    }
    // An untouched dialog must pass its own checks on OK, even without a main form.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
}

TEST_F(OptionDialogTest, PicturesOfTheDialogs) {
    TFakeMain main;
    TFSmartTracking smart(&main.Main);
    // Showing the dialog brings back its first page, so it is shown once here, before the loop
    // switches pages.
    smart.show();
    for (QWidget* page : {smart.ElTabSheet1, smart.ElTabSheet2, smart.ElTabSheet3, smart.ElTabSheet4}) {
        smart.PageControl1->setCurrentWidget(page);
        windowstest::Screenshot(smart, QStringLiteral("TFSmartTracking-") + page->objectName());
    }
    smart.hide();
    TFFoldersForDeletedFiles folders(&main.Main);
    windowstest::Screenshot(folders, QStringLiteral("TFFoldersForDeletedFiles"));
    TFZIPPackageConfig zip(&main.Main);
    zip.cbUseZIPPackages->setChecked(true);
    // Without the timestamp, replacing is offered and its warning becomes visible, so the picture
    // includes both.
    zip.cbTimestampZIPs->setChecked(false);
    windowstest::Screenshot(zip, QStringLiteral("TFZIPPackageConfig"));
    TFExecuteBeforeAfter execute(&main.Main);
    windowstest::Screenshot(execute, QStringLiteral("TFExecuteBeforeAfter"));
    TFTmxNetworkConnections network(&main.Main);
    // Both groups start unchecked. Checking one puts enabled and disabled fields side by side in
    // the same picture.
    network.cbConnection1->setChecked(true);
    windowstest::Screenshot(network, QStringLiteral("TFTmxNetworkConnections"));
}

// ---- SmartTracking ----

TEST_F(OptionDialogTest, SmartTrackingStartsAsDesignedAndShowsItsFirstPage) {
    TFSmartTracking d(nullptr);
    // The item indexes count from 0, so the date conflicts start on their second choice and the
    // other two groups on their first.
    EXPECT_EQ(d.rbNewMovedFiles->ItemIndex(), 0);
    EXPECT_EQ(d.rbDeletions->ItemIndex(), 0);
    EXPECT_EQ(d.rgDateConflicts->ItemIndex(), 1);
    EXPECT_EQ(d.rbDeletions->Button(2)->text(), "In Order für gelöschte Dateien verschieben");
    // Covers the plain check boxes only. cbBothNewConflict is a group box, which this search does
    // not find, so it gets its own check below.
    for (QCheckBox* b : d.findChildren<QCheckBox*>())
        EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
    EXPECT_TRUE(d.cbBothNewConflict->isChecked());
    // Checked but disabled: the user cannot switch the program folder off directly, it only
    // changes as a result of the other boxes.
    EXPECT_FALSE(d.cbDBProgramFolder->isEnabled());
    // isHidden tells whether the control itself was hidden. isVisible would be false in any case,
    // because the dialog has not been shown.
    EXPECT_TRUE(d.edMaxBothNewPercentage->isHidden());
    EXPECT_EQ(d.edMaxBothNewPercentage->text(), "1");
    EXPECT_EQ(d.edDeletedFilesFolderL->maxLength(), 255);

    // The both-new rule follows the group box, also when it was set while
    // the dialog was hidden.
    d.PageControl1->setCurrentWidget(d.ElTabSheet3);
    d.cbBothNewConflict->setChecked(false);
    // Set against the rule on purpose: with the group box unchecked this box belongs disabled.
    // Only a show that applies the rule again can make the later check pass.
    d.cbBothNewConflictCheckArchiveFlagAndTimestamp->setEnabled(true);
    d.show();
    // ElTabSheet3 was chosen before the dialog was shown, so showing it must have gone back to the
    // first page.
    EXPECT_EQ(d.PageControl1->currentWidget(), d.ElTabSheet1);
    EXPECT_FALSE(d.cbBothNewConflictCheckArchiveFlagAndTimestamp->isEnabled());
    EXPECT_FALSE(d.ElLabel1->isEnabled());
    clickGroup(d.cbBothNewConflict);
    EXPECT_TRUE(d.cbBothNewConflict->isChecked());
    EXPECT_TRUE(d.cbBothNewConflictCheckArchiveFlagAndTimestamp->isEnabled());
    EXPECT_TRUE(d.ElLabel1->isEnabled());
}

// Each row lays down a state of the three boxes, makes one click and compares the state after it.
// Whatever is clicked, at least one location has to remain on.
TEST_F(OptionDialogTest, TheThreeDatabaseLocationsAreNeverAllOff) {
    struct Case {
        const char* name;
        // The state before the click. The three values with a 2 in their names are the state
        // expected after it.
        bool program, left, right;
        // The box the user clicks; nullptr: the program-folder handler.
        QCheckBox* TFSmartTracking::*clicked;
        bool program2, left2, right2;
    };
    // In the first row left is the only one on; clicking it off would leave none, so the program
    // folder comes on: false, true, false becomes true, false, false. With all three on, the same
    // click only takes left away. The program-folder handler works the other way: with none on it
    // turns both sides on, but with left already on it adds nothing.
    const Case cases[] = {
        {"last left unchecked", false, true, false, &TFSmartTracking::cbDBLeft, true, false, false},
        {"last right unchecked", false, false, true, &TFSmartTracking::cbDBRight, true, false, false},
        {"left with program on", true, true, true, &TFSmartTracking::cbDBLeft, true, false, true},
        {"detect box with none", false, false, false, &TFSmartTracking::cbDetectUnchangedLeft, true, false,
         false},
        {"detect right with none", false, false, false, &TFSmartTracking::cbDetectUnchangedRight, true, false,
         false},
        {"program folder with none", false, false, false, nullptr, false, true, true},
        {"program folder with left", false, true, false, nullptr, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh dialog for each row, so no rule applied in one row can affect the next.
        TFSmartTracking d(nullptr);
        d.show();
        d.PageControl1->setCurrentWidget(d.ElTabSheet4);
        // setChecked emits toggled but not clicked, so these three lines are not user clicks; the
        // one click of the row comes afterwards.
        d.cbDBProgramFolder->setChecked(c.program);
        d.cbDBLeft->setChecked(c.left);
        d.cbDBRight->setChecked(c.right);
        if (c.clicked) {
            (d.*c.clicked)->click();
        } else {
            // The box is disabled, and a click on a disabled button does nothing, so the handler
            // is called directly. That does not toggle the box first: its state is still the one
            // set above.
            d.cbDBProgramFolderClick();
        }
        EXPECT_EQ(d.cbDBProgramFolder->isChecked(), c.program2);
        EXPECT_EQ(d.cbDBLeft->isChecked(), c.left2);
        EXPECT_EQ(d.cbDBRight->isChecked(), c.right2);
    }
}

TEST_F(OptionDialogTest, MovingDeletionsIntoAnEmptyFolderIsRefusedOnThatPage) {
    TFSmartTracking d(nullptr);
    d.show();
    // Index 2 is the choice that moves deleted files into a folder, the one that needs both
    // folders filled in.
    d.rbDeletions->SetItemIndex(2);
    const QString refusal =
        QStringLiteral("Die SmartTracking-Einstellung zum Löschen von Dateien erfordert, dass "
                       "Sie einen Ordner angeben, \r\nin den die zu löschenden Dateien verschoben "
                       "werden.");
    struct Case {
        const char* left;
        const char* right;
        // Points at the field that must have the focus after the refusal: the one left empty.
        QLineEdit* TFSmartTracking::*focused;
    };
    // Three blanks count as empty just like no text at all. The other side holds a macro, so in
    // each row exactly one field is at fault.
    for (const Case& c : {Case{"   ", "$Deleted", &TFSmartTracking::edDeletedFilesFolderL},
                          Case{"$Deleted", "", &TFSmartTracking::edDeletedFilesFolderR}}) {
        warnings.clear();
        // Starts on a page without the folder fields, so that the dialog's own change to
        // ElTabSheet2 can be seen.
        d.PageControl1->setCurrentWidget(d.ElTabSheet1);
        d.edDeletedFilesFolderL->setText(QString::fromLatin1(c.left));
        d.edDeletedFilesFolderR->setText(QString::fromLatin1(c.right));
        d.btOK->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(warnings, QStringList{refusal});
        EXPECT_EQ(d.PageControl1->currentWidget(), d.ElTabSheet2);
        // focusWidget names the field that has or would get the focus within the dialog. It works
        // even when the test's window is not the active one, where hasFocus would be false.
        EXPECT_EQ(d.focusWidget(), d.*c.focused);
    }
    // Macros are never checked, so no question comes.
    warnings.clear();
    // The left field still holds $Deleted from the last row, so both sides now contain macros, one
    // with a dollar sign and one with percent signs.
    d.edDeletedFilesFolderR->setText(QStringLiteral("%TEMP%/Deleted"));
    d.btOK->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_TRUE(questions().isEmpty());

    // Other deletion choices accept empty folders.
    d.show();
    // The dialog is the same one that was just accepted with moving chosen; only the deletion
    // choice decides whether the empty fields matter.
    d.rbDeletions->SetItemIndex(1);
    d.edDeletedFilesFolderL->clear();
    d.edDeletedFilesFolderR->clear();
    d.btOK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(warnings.isEmpty());
}

// Follows a folder button through its three outcomes: a folder chosen, the choice cancelled, and
// no chooser on the system. Each time the dialog's field, the window's held folder and the
// window's check box must agree with the outcome.
TEST_F(OptionDialogTest, SmartTrackingFolderButtonsSetTheWindowsFoldersQuietly) {
    TFakeMain main;
    // Two different folders, so that a button reading or writing the wrong side is noticed.
    main.Pages.Held().DeletedFilesFolderLeft = QStringLiteral("/data/old-left");
    main.Pages.Held().DeletedFilesFolderRight = QStringLiteral("/data/old-right");
    TFSmartTracking d(&main.Main);
    d.show();

    // Ignores the start folder, which the installed chooser has already noted in chooserStarts.
    chooser = [](const QString&, QString& Chosen) {
        Chosen = QStringLiteral("/data/deleted");
        return true;
    };
    d.btDeletedFilesFolderR->click();
    EXPECT_EQ(chooserStarts, QStringList{"/data/old-right"});
    EXPECT_EQ(d.edDeletedFilesFolderR->text(), "/data/deleted");
    EXPECT_EQ(main.Pages.Held().DeletedFilesFolderRight, "/data/deleted");
    // Only the side whose button was clicked may change.
    EXPECT_EQ(main.Pages.Held().DeletedFilesFolderLeft, "/data/old-left");
    EXPECT_TRUE(main.Pages.Checked("cbMoveDeletedInto"));
    // The box changed while the window's handlers were told to stay quiet.
    const QList<QPair<QString, bool>> quiet{{"cbMoveDeletedInto", true}};
    // Comparing the whole list also proves that the box was toggled just once.
    EXPECT_EQ(main.Pages.Toggles, quiet);
    // The flag must be lowered again after the change, or the window's handlers would stay quiet
    // for later clicks too.
    EXPECT_FALSE(main.Pages.Held().Updating);

    // A cancelled choice unchecks the box and no longer moves deletions.
    main.Pages.Toggles.clear();
    // With no chooser function the call returns false, which is a cancel.
    chooser = nullptr;
    // Set to moving first, so that the step back to index 1 after the cancel can be seen.
    d.rbDeletions->SetItemIndex(2);
    d.btDeletedFilesFolderL->click();
    EXPECT_EQ(chooserStarts.last(), "/data/old-left");
    EXPECT_FALSE(main.Pages.Checked("cbMoveDeletedInto"));
    EXPECT_EQ(d.rbDeletions->ItemIndex(), 1);
    EXPECT_EQ(d.edDeletedFilesFolderL->text(), "");
    // A cancel leaves the held folder as it was, even though the window's box is unchecked.
    EXPECT_EQ(main.Pages.Held().DeletedFilesFolderLeft, "/data/old-left");
    // A cancel with another choice leaves it.
    d.rbDeletions->SetItemIndex(0);
    d.btDeletedFilesFolderL->click();
    EXPECT_EQ(d.rbDeletions->ItemIndex(), 0);

    // Without the desktop's folder chooser only the warning comes.
    Krutils::ShellAvailable = false;
    // The cancels above left the box unchecked. It is checked again so that the test can tell
    // leaving it alone from unchecking it.
    main.Pages.SetChecked("cbMoveDeletedInto", true);
    const int starts = chooserStarts.size();
    d.rbDeletions->SetItemIndex(2);
    d.btDeletedFilesFolderL->click();
    // An equal count means that the chooser was not opened, not even to be cancelled.
    EXPECT_EQ(chooserStarts.size(), starts);
    EXPECT_EQ(warnings,
              QStringList{"Die Ordnerauswahl steht auf diesem System nicht zur Verfügung\r\n"
                          "Bitte tippen Sie den vollständigen Pfad manuell ein!"});
    EXPECT_TRUE(main.Pages.Checked("cbMoveDeletedInto"));
    // Missing support is not a cancel: the choice of moving and the window's box both stay, since
    // the user can still type a path.
    EXPECT_EQ(d.rbDeletions->ItemIndex(), 2);
}

// ---- The check of the folders for deleted files ----

TEST(DeletedFilesFolderCheck, OnlyLocalAbsoluteFoldersAreChecked) {
    // base is the side's own path, which decides whether that side is local. The decision needs
    // only these two strings, so the test does without the fixture.
    struct Case {
        const char* folder;
        const char* base;
        bool checked;
    };
    // An absolute folder is checked when its base is local or empty. The same folder on an ftp,
    // sftp, https or s3 base is not, and the scheme is recognised in capitals too. Macros and
    // relative folders are left out even on a local base.
    const Case cases[] = {
        {"", "/data", false},
        {"$ProfileName/Deleted", "/data", false},
        {"%HOME%/Deleted", "/data", false},
        {"/srv/deleted", "/data", true},
        {"/srv/deleted", "", true},
        {"/srv/deleted", "ftp://host/dir", false},
        {"/srv/deleted", "FTP://host/dir", false},
        {"/srv/deleted", "sftp://host/dir", false},
        {"/srv/deleted", "https://host/dav", false},
        {"/srv/deleted", "s3://bucket", false},
        // A run refuses a relative folder; there is nothing to create.
        {"deleted", "/data", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeletedFilesFolders::NeedsCheck(QString::fromLatin1(c.folder), QString::fromLatin1(c.base)),
                  c.checked)
            << c.folder << " on " << c.base;
}

// Goes through the check of both sides in three rounds with one dialog: a remote right side, two
// missing local folders with one declined, and two folders that exist. The list of questions is
// compared each time.
TEST_F(OptionDialogTest, AMissingLocalFolderIsOfferedForCreationAndARemoteSidesIsNot) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    TFakeMain main;
    // The dialog takes each side's base from the main window's path fields. With an ftp address on
    // the right, the right folder is skipped, so only the left one leads to a question.
    main.Pages.SetText("edLeftPath", tmp.path() + QStringLiteral("/left"));
    main.Pages.SetText("edRightPath", QStringLiteral("ftp://backup.example/site"));
    TFFoldersForDeletedFiles d(&main.Main);
    d.show();
    const QString left = tmp.path() + QStringLiteral("/deleted/left");
    // Blanks are put around the path on purpose. They must be gone from the field, from the
    // question and from the folder that is created.
    d.edDeletedFilesFolderL->setText(QStringLiteral("  ") + left + QStringLiteral(" "));
    d.edDeletedFilesFolderR->setText(QStringLiteral("/deleted"));
    d.btOK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.edDeletedFilesFolderL->text(), left);
    // No answers are scripted for this round, and the folder is created all the same, so the
    // backend's answer without a script works as a yes here.
    EXPECT_EQ(questions(), (QStringList{CheckQuestion, createQuestion(left)}));
    // Its parent folder did not exist either, so the creation has to make the whole path.
    EXPECT_TRUE(QFileInfo(left).isDir());
    EXPECT_FALSE(QFileInfo(QStringLiteral("/deleted")).exists());
    // The progress window told which side was checked and is gone.
    EXPECT_GE(backend.ProgressShows, 1);
    // A progress window still held here would stay open after the dialog has ended.
    EXPECT_EQ(Progress::FProgress, nullptr);
    EXPECT_TRUE(warnings.isEmpty());

    // Both local: an existing folder needs no question, a missing one is
    // offered even when the other side's was declined.
    main.Pages.SetText("edRightPath", tmp.path() + QStringLiteral("/right"));
    backend.Boxes.clear();
    const QString right = tmp.path() + QStringLiteral("/deleted/right");
    const QString declined = tmp.path() + QStringLiteral("/declined");
    d.show();
    d.edDeletedFilesFolderL->setText(declined);
    d.edDeletedFilesFolderR->setText(right);
    // Used up in the order of the questions: 1 agrees to the check, 0 declines the left folder, 1
    // creates the right one.
    backend.BoxAnswers = {1, 0, 1};
    d.btOK->click();
    // Declining a folder does not keep the dialog open; the path is accepted without the folder.
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(questions(), (QStringList{CheckQuestion, createQuestion(declined), createQuestion(right)}));
    EXPECT_FALSE(QFileInfo::exists(declined));
    EXPECT_TRUE(QFileInfo(right).isDir());

    backend.Boxes.clear();
    d.show();
    // The left folder exists since the first round and the right one since the second, so the
    // check finds nothing to create and only its own question remains.
    d.edDeletedFilesFolderL->setText(left);
    d.btOK->click();
    EXPECT_EQ(questions(), (QStringList{CheckQuestion}));
}

// Runs both dialogs that have these folder fields through the same steps, as they must treat a no
// alike.
TEST_F(OptionDialogTest, NoToTheCheckQuestionTouchesNoDisk) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The parents a and b are missing too, so even a half-made path would show up in the temporary
    // folder.
    const QString left = tmp.path() + QStringLiteral("/a/deleted"),
                  right = tmp.path() + QStringLiteral("/b/deleted");
    TFakeMain main;
    TFSmartTracking smart(&main.Main);
    TFFoldersForDeletedFiles folders(&main.Main);
    const QList<QPair<QDialog*, std::pair<QLineEdit*, QLineEdit*>>> dialogs{
        {&smart, {smart.edDeletedFilesFolderL, smart.edDeletedFilesFolderR}},
        {&folders, {folders.edDeletedFilesFolderL, folders.edDeletedFilesFolderR}}};
    for (const auto& [d, edits] : dialogs) {
        SCOPED_TRACE(d->objectName().toStdString());
        backend.Boxes.clear();
        d->show();
        // Both folders are local, absolute and missing, so a yes would lead to two more questions.
        // That makes the single recorded question meaningful.
        edits.first->setText(left);
        edits.second->setText(right);
        backend.BoxAnswers = {0};
        d->findChild<QPushButton*>(QStringLiteral("btOK"))->click();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(questions(), QStringList{CheckQuestion});
        // The count is not reset between the two dialogs, so 0 on the second pass covers both.
        EXPECT_EQ(backend.ProgressShows, 0);
        // An empty listing, hidden entries aside, shows that no folder was created below the
        // temporary one.
        EXPECT_EQ(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
    // SmartTracking still insists on folders when deletions are moved.
    backend.Boxes.clear();
    smart.show();
    smart.rbDeletions->SetItemIndex(2);
    // The left folder is still filled in from the loop, so the check question comes for it, while
    // the empty right one causes the refusal.
    smart.edDeletedFilesFolderR->clear();
    backend.BoxAnswers = {0};
    smart.btOK->click();
    EXPECT_TRUE(smart.isVisible());
    // The no skips only the look at the disk. The rule that moving needs both folders still holds,
    // with one warning and the dialog left open.
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_EQ(questions(), QStringList{CheckQuestion});
}

// ---- ZIP packages ----

TEST_F(OptionDialogTest, ZipDialogStartsAsDesigned) {
    TFZIPPackageConfig d(nullptr);
    EXPECT_EQ(d.windowTitle(), "Konfiguration der ZIP-Paket-Funktion");
    // Two names for one and the same spin box, so the checks below on UpDown2 hold for both.
    EXPECT_EQ(d.edFilesPerPackage, d.UpDown2);
    EXPECT_EQ(d.UpDown2->value(), 250);
    EXPECT_EQ(d.UpDown2->minimum(), 1);
    EXPECT_EQ(d.UpDown2->maximum(), 10000);
    EXPECT_EQ(d.UpDown2->singleStep(), 50);
    EXPECT_EQ(d.edMaxPackageSize->text(), "5M");
    // Two separate limits that merely start with the same text; the naming rules switch off only
    // edMaxPackageSize, not this one.
    EXPECT_EQ(d.edMaxSizeForPackage->text(), "5M");
    EXPECT_TRUE(d.cbTimestampZIPs->isChecked());
    EXPECT_FALSE(d.cbUseZIPPackages->isChecked());
    EXPECT_TRUE(d.btOK->isHidden());
    d.show();
    EXPECT_EQ(d.Label32->font().family(), MultiEditTool::SmallFontName);
    EXPECT_EQ(d.Label33->font().family(), MultiEditTool::SmallFontName);
    // The group box is unchecked at the start, and the remote service can be chosen only while ZIP
    // packages are in use.
    EXPECT_FALSE(d.cbUseRemoteService->isEnabled());
    // The largest packed file is always editable.
    EXPECT_TRUE(d.edMaxSizeForPackage->isEnabled());
    EXPECT_TRUE(d.Label32->isEnabled());
}

// Sets the boxes, shows the dialog and compares both the checks and the enabled states that the
// rules leave behind.
TEST_F(OptionDialogTest, ZipNamingRules) {
    // The state laid down before the dialog is shown; remote is the exception and is clicked
    // afterwards.
    struct Case {
        bool zip, remote, timestamp, replace;
        // After the rule:
        bool timestamp2, replace2, profileNameOn, timestampOn, replaceOn, warning, countsOn;
    };
    // In the first row the timestamp is on, so replacing is switched off as a choice. The second
    // has no timestamp and replaces: the warning shows and the count and size limits go off. In
    // the third the remote service turns the timestamp on and replacing off, and locks the naming
    // boxes. The last has no ZIP packages: everything listed is disabled, but no check changes.
    const Case cases[] = {
        {true, false, true, false, true, false, true, true, false, false, true},
        {true, false, false, true, false, true, true, true, true, true, false},
        // The remote service names the archives itself.
        {true, true, false, true, true, false, false, false, false, false, true},
        {false, false, false, false, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zip << c.remote << c.timestamp << c.replace);
        TFZIPPackageConfig d(nullptr);
        d.cbUseZIPPackages->setChecked(c.zip);
        d.cbTimestampZIPs->setChecked(c.timestamp);
        d.cbReplaceZIPPackages->setChecked(c.replace);
        d.show();
        // Must come after show and with ZIP packages on, since a click on a disabled box is
        // ignored. The click runs the rule as a user's choice would.
        if (c.remote) d.cbUseRemoteService->click();
        EXPECT_EQ(d.cbUseRemoteService->isChecked(), c.remote);
        EXPECT_EQ(d.cbTimestampZIPs->isChecked(), c.timestamp2);
        EXPECT_EQ(d.cbReplaceZIPPackages->isChecked(), c.replace2);
        EXPECT_EQ(d.cbUseProfileName->isEnabled(), c.profileNameOn);
        EXPECT_EQ(d.cbTimestampZIPs->isEnabled(), c.timestampOn);
        EXPECT_EQ(d.cbReplaceZIPPackages->isEnabled(), c.replaceOn);
        EXPECT_EQ(d.lbWarnFTPZIPReplacement->isVisible(), c.warning);
        EXPECT_EQ(d.UpDown2->isEnabled(), c.countsOn);
        EXPECT_EQ(d.edMaxPackageSize->isEnabled(), c.countsOn);
        EXPECT_EQ(d.Label5->isEnabled(), c.countsOn);
        EXPECT_EQ(d.Label6->isEnabled(), c.countsOn);
        // Holds in the last row as well, where ZIP packages are off and the other limits are
        // disabled.
        EXPECT_TRUE(d.edMaxSizeForPackage->isEnabled());
    }

    // Unchecking the timestamp offers replacing, and the warning with it.
    TFZIPPackageConfig d(nullptr);
    d.cbUseZIPPackages->setChecked(true);
    d.show();
    EXPECT_TRUE(d.lbWarnFTPZIPReplacement->isHidden());
    // Replacing itself stays unchecked here. The warning comes as soon as replacing is offered,
    // not only once it is chosen.
    d.cbTimestampZIPs->click();
    EXPECT_TRUE(d.cbReplaceZIPPackages->isEnabled());
    EXPECT_TRUE(d.lbWarnFTPZIPReplacement->isVisible());
    EXPECT_EQ(d.lbWarnFTPZIPReplacement->text(),
              "Bei Zielen wie FTP, WebDAV etc. wird die Zieldatei immer ersetzt");
}

// The test covers both states of the remote service, because the archive boxes are checked along
// with ZIP packages only when that service is off.
TEST_F(OptionDialogTest, CheckingZipPackagesChecksBothArchiveBoxes) {
    for (const bool remote : {false, true}) {
        SCOPED_TRACE(remote);
        TFZIPPackageConfig d(nullptr);
        // Set by code before the dialog shows, since the box is disabled and a click could not
        // reach it. It can therefore be checked and disabled at the same time.
        d.cbUseRemoteService->setChecked(remote);
        d.show();
        EXPECT_FALSE(d.cbUseRemoteService->isEnabled());
        clickGroup(d.cbUseZIPPackages);
        ASSERT_TRUE(d.cbUseZIPPackages->isChecked());
        EXPECT_TRUE(d.cbUseRemoteService->isEnabled());
        // With remote false the click checks both archive boxes; with remote true both stay
        // unchecked.
        EXPECT_EQ(d.cbNeedArchiveFlags->isChecked(), !remote);
        EXPECT_EQ(d.cbClearArchiveFlags->isChecked(), !remote);
        // Unchecking leaves them.
        clickGroup(d.cbUseZIPPackages);
        EXPECT_FALSE(d.cbUseZIPPackages->isChecked());
        EXPECT_FALSE(d.cbUseRemoteService->isEnabled());
        EXPECT_EQ(d.cbNeedArchiveFlags->isChecked(), !remote);
    }
}

// ---- Commands ----

TEST_F(OptionDialogTest, CommandDialogKeepsItsHelpAsTyped) {
    TFExecuteBeforeAfter d(nullptr);
    EXPECT_EQ(d.windowTitle(), "Ausführen vorher/nachher");
    EXPECT_EQ(d.btCancel->text(), "Abbrechen");
    EXPECT_EQ(d.edBeforeScript->maxLength(), 255);
    EXPECT_EQ(d.edAfterScript->maxLength(), 255);
    // The field has no text of its own to be read out, so its accessible name repeats the caption,
    // colon included.
    EXPECT_EQ(d.edBeforeScript->accessibleName(), "Vorher:");
    EXPECT_TRUE(d.Label2->text().contains(QStringLiteral("Add & before the command line")));
    // Plain text keeps Qt from taking characters in the help for markup, so the commands are shown
    // as written.
    EXPECT_EQ(d.Label2->textFormat(), Qt::PlainText);
    // Fourteen line breaks make fifteen lines; a help text with merged or lost lines fails here.
    EXPECT_EQ(d.Label2->text().count(u'\n'), 14);
}

// ---- Network connections ----

TEST_F(OptionDialogTest, ANetworkConnectionIsActiveOnlyWithPathUserAndPassword) {
    // path, user and password are what is typed into the fields; active is the only result that
    // differs by rule.
    struct Case {
        const char* name;
        bool checked;
        const char *path, *user, *password;
        bool active;
    };
    // Only the first row has the box checked and all three fields filled, and its blanks must not
    // matter. Three blanks as a password count as empty. The last row is complete but unchecked
    // and stays inactive.
    const Case cases[] = {
        {"complete", true, " //nas/share ", " admin ", " secret ", true},
        {"empty password", true, "//nas/share", "admin", "", false},
        {"blank password", true, "//nas/share", "admin", "   ", false},
        {"no user", true, "//nas/share", "", "secret", false},
        {"no path", true, "", "admin", "secret", false},
        {"unchecked", false, "//nas/share", "admin", "secret", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFTmxNetworkConnections d(nullptr);
        // Only the second group is filled in, so an active left connection would mean that the
        // sides were mixed up.
        d.cbConnection2->setChecked(c.checked);
        d.edNetworkPath2->setText(QString::fromLatin1(c.path));
        d.edUserName2->setText(QString::fromLatin1(c.user));
        d.edPassword2->setText(QString::fromLatin1(c.password));
        d.cbDisconnect2->setChecked(true);
        TNetworkConnection left, right;
        d.GetConnections(left, right);
        EXPECT_FALSE(left.Active);
        EXPECT_EQ(right.Active, c.active);
        // The trimmed fields come back in every row, also when the connection is inactive, so what
        // the user typed is not lost by an incomplete entry.
        EXPECT_EQ(right.NetworkPath, QString::fromLatin1(c.path).trimmed());
        EXPECT_EQ(right.UserName, QString::fromLatin1(c.user).trimmed());
        EXPECT_EQ(right.Password, QString::fromLatin1(c.password).trimmed());
        EXPECT_TRUE(right.Disconnect);
        EXPECT_FALSE(right.Reconnect);
    }

    // Shown and taken back unchanged; the password is masked.
    TFTmxNetworkConnections d(nullptr);
    // The two records have opposite values in all three flags and differ in each text, so swapped
    // sides or swapped flags cannot cancel out.
    TNetworkConnection left{true, "//nas/a", "u1", "p1", true, false, {}};
    TNetworkConnection right{false, "//nas/b", "u2", "", false, true, {}};
    d.SetConnections(left, right);
    EXPECT_TRUE(d.cbConnection1->isChecked());
    EXPECT_FALSE(d.cbConnection2->isChecked());
    TNetworkConnection left2, right2;
    d.GetConnections(left2, right2);
    // Compares whole records, so a field that the dialog fails to show or to read back is noticed.
    // The right one is inactive with an empty password and must still come back complete.
    EXPECT_EQ(left2, left);
    EXPECT_EQ(right2, right);
    EXPECT_EQ(d.edPassword1->echoMode(), QLineEdit::Password);
}

// Tests the help for filling in a share: checking a group takes over the side's base path,
// provided that the path field is blank and the base is no remote address.
TEST_F(OptionDialogTest, CheckingAConnectionCopiesALocalBasePathButNoRemoteSite) {
    // second picks the side, and with it both the window's path field and the group of controls
    // under test.
    struct Case {
        const char* name;
        const char* basePath;
        const char* typed;
        bool second;
        const char* expected;
    };
    // The rows with a remote address expect an empty path, also for FTP in capitals. A typed
    // //server/typed wins over the base path, but two blanks do not count as typed and are
    // replaced.
    const Case cases[] = {
        {"share on the left", "/mnt/nas/data", "", false, "/mnt/nas/data"},
        {"share on the right", "/mnt/nas/backup", "", true, "/mnt/nas/backup"},
        {"FTP site", "FTP://server/data", "", false, ""},
        {"WebDAV site", "https://dav.example/data", "", true, ""},
        {"typed path kept", "/mnt/nas/data", "//server/typed", false, "//server/typed"},
        {"blank path filled", "/mnt/nas/data", "  ", false, "/mnt/nas/data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeMain main;
        // The other side's path field is not set, so a path copied from the wrong side would not
        // match.
        main.Pages.SetText(c.second ? "edRightPath" : "edLeftPath", QString::fromLatin1(c.basePath));
        TFTmxNetworkConnections d(&main.Main);
        QGroupBox* box = c.second ? d.cbConnection2 : d.cbConnection1;
        QLineEdit* path = c.second ? d.edNetworkPath2 : d.edNetworkPath1;
        // Typed before the group is checked, while its fields are still disabled; setText works on
        // a disabled field.
        path->setText(QString::fromLatin1(c.typed));
        d.show();
        clickGroup(box);
        ASSERT_TRUE(box->isChecked());
        // Trimmed for the comparison, so the test does not insist on how blanks around the result
        // are treated.
        EXPECT_EQ(path->text().trimmed(), QString::fromLatin1(c.expected));
        EXPECT_TRUE(path->isEnabled());
        // The other group stays as it was.
        EXPECT_TRUE((c.second ? d.edNetworkPath1 : d.edNetworkPath2)->text().isEmpty());
        // Unchecked, the group's controls are disabled.
        clickGroup(box);
        EXPECT_FALSE(path->isEnabled());
    }

    // Only a user's click while the dialog shows copies.
    TFakeMain main;
    main.Pages.SetText("edLeftPath", QStringLiteral("/mnt/nas/data"));
    TFTmxNetworkConnections d(&main.Main);
    d.cbConnection1->setChecked(true);
    // Neither the change by code nor the direct call of the handler may copy here, because the
    // dialog has not been shown. Otherwise loading saved connections could fill a path that was
    // left empty.
    d.cbConnection1Click();
    EXPECT_TRUE(d.edNetworkPath1->text().isEmpty());
}

} // namespace
