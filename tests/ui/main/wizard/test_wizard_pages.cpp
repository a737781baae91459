// The wizard mode of the main window: the switch between the modes, the
// steps with their defaults, rules and checks, saving a new or edited
// profile, the guard against repeated run clicks and the choose page, over
// a private INI store.
#include "tests/ui/main/wizard/WizardSupport.h"

#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/TestHome.h"
#include "tests/ui/main/PagesForm.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/ProfilePages.h"
#include "ui/widgets/HLLabel.h"
#include "ui/widgets/KrLabel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <ostream>

// googletest would print a QString as a container, character by character. It finds this overload
// by the type's namespace, so it stands in the global one and not in the unnamed namespace below.
static void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}

namespace {

using wizardtest::BoxAnswers;
using wizardtest::Boxes;
using wizardtest::TWizardWindow;
using wizardtest::WizardFixture;
using Step = TWizardPages::TStep;

// TDateTime counts in days, so a second is one part in 86400.
constexpr double OneSecond = 1.0 / 86400.0;

const QString LongMinutesWarning = QStringLiteral(
    "Die Anzahl der Minuten, die zwischen den timergesteuerten\r\nProfilaufrufen liegen sollen, ist nicht "
    "gültig.\r\n\r\nDies sind Ihre Möglichkeiten, das Problem zu beheben:\r\n- machen Sie eine gültige "
    "Minutenangabe,\r\n- wählen Sie \"täglich\" aus, oder\r\n- stellen Sie die Timersteuerung für dieses "
    "Profil ab.");

class Wizard : public ::testing::Test, public WizardFixture {
protected:
    void SetUp() override {
        // Counts over the whole test program, so each test has a store of its own: wizard1.ini,
        // wizard2.ini and so on.
        static int n = 0;
        SetUpWizard(QDir(testsupport::testHome()).filePath(QStringLiteral("wizard%1.ini").arg(++n)));
    }
    void TearDown() override {
        // The window goes first, while the clock, the backend and the settings file it may use are
        // still there; TearDownWizard removes them.
        w.reset();
        TearDownWizard();
    }

    // Empty until the test calls Open. Profiles put in with Store come before that, so that the
    // window finds them when it starts.
    std::unique_ptr<TWizardWindow> w;
    // Dereferences w, so it may be called only after Open.
    TWizardPages& pages() { return *w->Wizard; }

    // A new profile: the defaults, folders typed on step 1.
    void startNew(const QString& Left = QStringLiteral("/data/left"),
                  const QString& Right = QStringLiteral("/backup/right")) {
        // The click comes before the typing, because starting a new profile empties both path
        // fields.
        pages().btPerformNew->click();
        pages().edWizardLeftPath->setText(Left);
        pages().edWizardRightPath->setText(Right);
    }
    // From step 1 to step 6 with left to right; Name typed there.
    void walkToStep6(const QString& Name) {
        // Expects step 1 with two valid paths. The direction is ticked on the way because step 2
        // does not let the wizard pass without one; the other steps go on with what they hold.
        pages().btNext1->click();
        pages().cbEasyLeftToRight->setChecked(true);
        pages().btNext2->click();
        pages().btNext3->click();
        pages().btNext4->click();
        pages().btNext5->click();
        // If a step refused to go on, the failure prints its message from Boxes. The ASSERT ends
        // this helper only, not the test that called it.
        ASSERT_EQ(pages().Step(), Step::Step6) << Boxes.join(u'\n').toStdString();
        pages().edEasyProfileName->setText(Name);
    }
    // The user picks the first profile of the choose page.
    void pickFirst() {
        QTreeWidget& tree = *pages().eltProfiles;
        // With an empty tree the selection is left as it is.
        if (tree.topLevelItemCount() > 0) tree.setCurrentItem(tree.topLevelItem(0));
    }
    // The stored option record with the columns that only say when it was
    // written left out.
    QByteArray record(const QString& Name) {
        auto p = Stored(Name);
        // An empty record stands for a profile that does not exist, so a test that compares two
        // records should make sure first that the one it starts from is not empty.
        if (!p) return {};
        // The settings stamp (16 characters from column 1737) changes with
        // every save.
        return p->BuildOptionRecord(false).remove(1737 - 1, 16);
    }
};

TEST_F(Wizard, FirstStartIsTheWizardAndTheModesSwitch) {
    // Nothing was stored before, so this is a start on an empty INI file.
    w = Open();
    EXPECT_TRUE(w->WizardMode);
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsWizard);
    EXPECT_EQ(pages().Step(), Step::Welcome);
    EXPECT_FALSE(w->PageControl1->tabBar()->isVisible());
    EXPECT_FALSE(w->mnAreas->menuAction()->isVisible());
    EXPECT_FALSE(w->mnHelp->menuAction()->isVisible());
    EXPECT_TRUE(w->acAdvancedMode->isVisible());
    EXPECT_FALSE(w->acWizardMode->isVisible());
    windowstest::Screenshot(*w, QStringLiteral("Wizard-0-Welcome"));

    // Emits the link's signal, which leaves the wizard for the advanced mode.
    pages().HotLinkLabel6->Clicked();
    EXPECT_FALSE(w->WizardMode);
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsMain);
    EXPECT_TRUE(w->PageControl1->tabBar()->isVisible());
    EXPECT_TRUE(w->mnAreas->menuAction()->isVisible());
    EXPECT_FALSE(w->acAdvancedMode->isVisible());
    EXPECT_TRUE(w->acWizardMode->isVisible());

    // Into the wizard from a step it was left on: it starts at Welcome.
    pages().SetStep(Step::Step4);
    // Step4 was set while the wizard was out of sight; the switch must not show it again.
    w->acWizardMode->trigger();
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsWizard);
    EXPECT_EQ(pages().Step(), Step::Welcome);
    // The overview's and the About page's ways back.
    pages().btEasyRun->click();
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsMultiple);
    EXPECT_TRUE(w->btBack->isVisible());
    w->btBack->click();
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsWizard);
    pages().btWizardAbout->click();
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsAbout);
    w->btWelcome->click();
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsWizard);
    // The mode is stored with the window.
    ASSERT_TRUE(w->close());
    // The window is destroyed before the test opens the same INI file itself, so that only one
    // object works on it.
    w.reset();
    QByteArray mode;
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(IniPath);
    Krutils::ReadSetting("WizardMode", "Main", mode);
    // "J" means on: the last way back above led to the wizard page, and that is the mode the
    // window was closed in.
    EXPECT_EQ(mode, "J");
}

TEST_F(Wizard, ANewProfileStartsFromTheDefaults) {
    w = Open();
    // What a former profile left on the pages goes.
    pages().cbEasyRightToLeft->setChecked(true);
    // Each control set here gets a value other than its default, so that the checks below fail for
    // any that the new profile does not reset.
    pages().cbEasyExactMirror->setChecked(true);
    pages().edEasyMasks->setText(QStringLiteral("*.doc"));
    pages().cbEasySmartTracking->setChecked(true);
    pages().cbEasySchedule->setChecked(true);
    pages().edEasyProfileName->setText(QStringLiteral("Alt"));
    // This box is on the advanced pages and cannot be seen in the wizard. Left ticked, it would
    // slip into the new profile unnoticed.
    w->Pages->cbStoreTimeStampsInNameR->setChecked(true);

    pages().btPerformNew->click();
    EXPECT_EQ(pages().Step(), Step::Step1);
    // Asked relative to the step's page. OK is the shortcut for a stored profile and is not
    // offered for a new one.
    EXPECT_FALSE(pages().btOK1->isVisibleTo(pages().tsStep1));
    EXPECT_FALSE(w->WizardEditsStoredProfile);
    EXPECT_EQ(pages().edWizardLeftPath->text(), QString());
    EXPECT_EQ(pages().edWizardRightPath->text(), QString());
    EXPECT_FALSE(pages().cbEasyLeftToRight->isChecked());
    EXPECT_FALSE(pages().cbEasyRightToLeft->isChecked());
    EXPECT_EQ(pages().cbEasySubfolders->checkState(), Qt::Checked);
    EXPECT_FALSE(pages().cbEasySelectFolders->isChecked());
    EXPECT_TRUE(pages().cbEasyDetectMoved->isChecked());
    EXPECT_TRUE(pages().cbEasyAdjustOnRight->isChecked());
    EXPECT_FALSE(pages().cbEasySmartTracking->isChecked());
    // 2 is the right side and 1 the left one, in the terms of the pages; the stored profile uses
    // other numbers.
    EXPECT_EQ(w->Pages->Held().MovedFilesSide, 2);
    EXPECT_FALSE(pages().cbEasyExactMirror->isChecked());
    EXPECT_EQ(pages().edEasyMasks->text(), QStringLiteral("(alle)"));
    EXPECT_EQ(pages().edEasyExclusions->text(), QStringLiteral("(keine)"));
    EXPECT_FALSE(pages().cbEasySchedule->isChecked());
    EXPECT_EQ(pages().dtEasy->time(), QTime(22, 0));
    EXPECT_EQ(pages().edEasyMinutes->text(), QStringLiteral("60"));
    EXPECT_EQ(pages().edEasyProfileName->text(), QString());
    EXPECT_FALSE(w->Pages->cbStoreTimeStampsInNameR->isChecked());
    // The timer's controls follow the unchecked box.
    EXPECT_FALSE(pages().rbEasyRunDaily->isEnabled());
    EXPECT_FALSE(pages().edEasyMinutes->isEnabled());
    windowstest::Screenshot(*w, QStringLiteral("Wizard-1-Folders"));
}

// Each check keeps the wizard on its step with its message; the same step
// goes on once the input is there.
TEST_F(Wizard, NextButtonsCheckTheirStep) {
    w = Open();
    // A path of blanks alone must count as missing, so two blanks are typed and not an empty text.
    startNew(QStringLiteral("  "), QStringLiteral("/backup/right"));
    pages().btNext1->click();
    EXPECT_EQ(Boxes, QStringList{QStringLiteral("Bitte geben Sie einen Pfad für die linke Seite an")});
    EXPECT_EQ(pages().edWizardLeftPath->text(), QString()) << "trimmed and written back";
    // The blanks around this path are taken off when step 1 is passed; the field is compared with
    // "/data/left" further down.
    pages().edWizardLeftPath->setText(QStringLiteral(" /data/left "));
    pages().edWizardRightPath->clear();
    // Emptied before every click, so that each comparison sees exactly the messages of that click.
    Boxes.clear();
    pages().btNext1->click();
    EXPECT_EQ(Boxes, QStringList{QStringLiteral("Bitte geben Sie einen Pfad für die rechte Seite an")});
    EXPECT_EQ(pages().Step(), Step::Step1);
    // A path that names no folder by itself is refused for what it is.
    pages().edWizardRightPath->setText(QStringLiteral("backup"));
    Boxes.clear();
    pages().btNext1->click();
    EXPECT_EQ(Boxes,
              QStringList{QStringLiteral("Bitte geben Sie für die rechte Seite einen vollständigen Pfad "
                                         "an, der mit \"/\" beginnt: backup")});
    EXPECT_EQ(pages().Step(), Step::Step1);
    pages().edWizardRightPath->setText(QStringLiteral("/backup/right"));
    Boxes.clear();
    pages().btNext1->click();
    EXPECT_TRUE(Boxes.isEmpty());
    ASSERT_EQ(pages().Step(), Step::Step2);
    EXPECT_EQ(pages().edWizardLeftPath->text(), QStringLiteral("/data/left"));
    // The later steps show the folders in labels of their own, which have to carry the trimmed
    // paths too.
    EXPECT_EQ(pages().lbLeft3->FullCaption(), QStringLiteral("/data/left"));
    EXPECT_EQ(pages().lbRight1->FullCaption(), QStringLiteral("/backup/right"));
    windowstest::Screenshot(*w, QStringLiteral("Wizard-2-Direction"));

    // Step 2 (and its OK) need a direction.
    for (QPushButton* b : {pages().btNext2, pages().btOK2}) {
        // Runs once for Next and once for OK, since OK jumps ahead and could otherwise get round
        // the check.
        Boxes.clear();
        b->click();
        EXPECT_EQ(Boxes, QStringList{QStringLiteral(
                             "Bitte setzen Sie bei mindestens einer Kopierrichtung ein Häkchen!")});
        EXPECT_EQ(pages().Step(), Step::Step2);
    }
    pages().cbEasyLeftToRight->setChecked(true);
    pages().btNext2->click();
    ASSERT_EQ(pages().Step(), Step::Step3);
    windowstest::Screenshot(*w, QStringLiteral("Wizard-3-Modes"));
    pages().btNext3->click();
    ASSERT_EQ(pages().Step(), Step::Step4);
    windowstest::Screenshot(*w, QStringLiteral("Wizard-4-FileTypes"));
    pages().btNext4->click();
    ASSERT_EQ(pages().Step(), Step::Step5);

    // Step 5: minutes below one with the timer on every N minutes.
    pages().cbEasySchedule->setChecked(true);
    EXPECT_TRUE(pages().edEasyMinutes->isEnabled());
    pages().rbEasyRunEvery->setChecked(true);
    // 0 is the highest number that is refused, as the interval has to be at least one minute.
    pages().edEasyMinutes->setText(QStringLiteral("0"));
    Boxes.clear();
    pages().btNext5->click();
    EXPECT_EQ(Boxes, QStringList{LongMinutesWarning});
    EXPECT_EQ(pages().Step(), Step::Step5);
    // Daily needs no minutes.
    pages().rbEasyRunDaily->setChecked(true);
    Boxes.clear();
    windowstest::Screenshot(*w, QStringLiteral("Wizard-5-Timer"));
    pages().btNext5->click();
    EXPECT_TRUE(Boxes.isEmpty());
    // The 0 is still in the minutes field; it does no harm as long as daily is chosen.
    ASSERT_EQ(pages().Step(), Step::Step6);

    // Step 6: the name.
    const std::pair<const char*, const char*> names[] = {
        {"   ", "Bitte geben Sie einen Profilnamen an"},
        {"a=b", "Der Profilname darf keine Gleichheitszeichen beinhalten."}};
    // The three blanks are trimmed to an empty name. The second name is refused for its "=". In
    // both cases the wizard stays on step 6.
    for (const auto& [name, message] : names) {
        pages().edEasyProfileName->setText(QString::fromUtf8(name));
        Boxes.clear();
        pages().btEasySaveProfile->click();
        EXPECT_EQ(Boxes, QStringList{QString::fromUtf8(message)}) << name;
        EXPECT_EQ(pages().Step(), Step::Step6);
    }
    // A refused name must leave nothing behind in the store.
    EXPECT_TRUE(record(QStringLiteral("a=b")).isEmpty());
    windowstest::Screenshot(*w, QStringLiteral("Wizard-6-Save"));
    pages().btPrev6->click();
    EXPECT_EQ(pages().Step(), Step::Step5);
}

TEST_F(Wizard, CancelAsksOnlyWhenAPathWasTyped) {
    w = Open();
    // Blanks do not count as typed, so Cancel goes back to the start without asking.
    startNew(QStringLiteral("  "), QString());
    pages().btCancel1->click();
    EXPECT_EQ(pages().Step(), Step::Welcome);
    EXPECT_TRUE(Boxes.isEmpty());

    startNew(QStringLiteral("/data/left"), QString());
    // Refused for the missing right path, which puts a message into Boxes; it is cleared below
    // before Cancel is tested.
    pages().btNext1->click();
    pages().edWizardRightPath->setText(QStringLiteral("/backup/right"));
    pages().btNext1->click();
    ASSERT_EQ(pages().Step(), Step::Step2);
    Boxes.clear();
    // First No, which must keep the user on step 2 with the input, then Yes, which leaves the
    // wizard.
    BoxAnswers = {0};
    pages().btCancel2->click();
    EXPECT_EQ(Boxes, QStringList{QStringLiteral("Möchten Sie den Assistenten verlassen ohne zu speichern?")});
    EXPECT_EQ(pages().Step(), Step::Step2);
    BoxAnswers = {1};
    pages().btCancel2->click();
    EXPECT_EQ(pages().Step(), Step::Welcome);
}

TEST_F(Wizard, StepRulesFollowTheUsersChoices) {
    w = Open();
    startNew();
    pages().btNext1->click();
    // Right to left alone: moved files are adjusted on the left.
    pages().cbEasyRightToLeft->setChecked(true);
    EXPECT_TRUE(pages().cbEasyAdjustOnLeft->isChecked());
    // The side is checked in the held values as well as on the button, because the held value is
    // what gets saved with the profile.
    EXPECT_EQ(w->Pages->Held().MovedFilesSide, 1);
    // Both directions are off for a moment here. The side has to follow the next tick, from 1 for
    // left to 2 for right.
    pages().cbEasyRightToLeft->setChecked(false);
    pages().cbEasyLeftToRight->setChecked(true);
    EXPECT_TRUE(pages().cbEasyAdjustOnRight->isChecked());
    EXPECT_EQ(w->Pages->Held().MovedFilesSide, 2);

    // Both directions on step 3: exact mirror disabled with its mark kept.
    pages().btNext2->click();
    // Ticked while only one direction is set, because with both directions the box could not be
    // ticked any more.
    pages().cbEasyExactMirror->setChecked(true);
    pages().btPrev3->click();
    pages().cbEasyRightToLeft->setChecked(true);
    // Going back and forward again makes step 3 work out its controls from the new directions.
    pages().btNext2->click();
    ASSERT_EQ(pages().Step(), Step::Step3);
    EXPECT_FALSE(pages().cbEasyExactMirror->isEnabled());
    // The tick is kept so that it is there again once the user takes the second direction back.
    EXPECT_TRUE(pages().cbEasyExactMirror->isChecked());
    EXPECT_TRUE(pages().Label54->isVisible());
    windowstest::Screenshot(*w, QStringLiteral("Wizard-3-ModesBothDirections"));
    pages().btPrev3->click();
    pages().cbEasyRightToLeft->setChecked(false);
    pages().btNext2->click();
    EXPECT_TRUE(pages().cbEasyExactMirror->isEnabled());
    EXPECT_FALSE(pages().Label54->isVisible());

    // Moved files off: their side buttons are off too; exact mirror shows
    // the unattended permissions on step 5.
    pages().cbEasyDetectMoved->setChecked(false);
    EXPECT_FALSE(pages().cbEasyAdjustOnRight->isEnabled());
    EXPECT_FALSE(pages().cbEasySmartTracking->isEnabled());
    pages().btNext3->click();
    pages().btNext4->click();
    // isHidden tells whether the box itself was hidden, whichever page is showing.
    EXPECT_FALSE(pages().gbExactMirrorModeMay->isHidden());

    // Minutes: an empty field shows 60 when picked; a typed number picks
    // minutes, a changed time picks daily.
    pages().cbEasySchedule->setChecked(true);
    pages().rbEasyRunDaily->setChecked(true);
    // Cleared while daily is chosen, so that picking minutes next finds an empty field and has to
    // fill in 60.
    pages().edEasyMinutes->clear();
    pages().rbEasyRunEvery->setChecked(true);
    EXPECT_EQ(pages().edEasyMinutes->text(), QStringLiteral("60"));
    // Minutes are picked at this point, so the change of the time alone has to move the choice to
    // daily. The typed 15 below moves it back.
    pages().dtEasy->setTime(QTime(6, 30));
    EXPECT_TRUE(pages().rbEasyRunDaily->isChecked());
    pages().edEasyMinutes->setText(QStringLiteral("15"));
    EXPECT_TRUE(pages().rbEasyRunEvery->isChecked());
}

TEST_F(Wizard, ASavedProfileHasTheWizardsSettingsAndTheFixedOptions) {
    w = Open();
    startNew(QStringLiteral("/data/left"), QStringLiteral("/backup/right"));
    // Ticked although the right side is a local folder. Saving has to drop it, since the wizard
    // has no control to show it.
    w->Pages->cbStoreTimeStampsInNameR->setChecked(true);
    pages().edEasyMasks->setText(QStringLiteral("*.txt"));
    pages().edEasyExclusions->setText(QStringLiteral("*.tmp"));
    walkToStep6(QStringLiteral("  Docs  "));
    pages().btEasySaveProfile->click();
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join(u'\n').toStdString();
    EXPECT_EQ(pages().Step(), Step::Welcome);

    // Read back from the store, so the checks see what was saved and not what the pages still
    // hold.
    auto p = Stored(QStringLiteral("Docs"));
    ASSERT_TRUE(p) << "stored under the trimmed name";
    EXPECT_EQ(p->LeftPath, QStringLiteral("/data/left"));
    EXPECT_EQ(p->RightPath, QStringLiteral("/backup/right"));
    EXPECT_TRUE(p->LeftToRight);
    EXPECT_FALSE(p->RightToLeft);
    EXPECT_TRUE(p->IncludeSubfolders);
    EXPECT_TRUE(p->DetectMoved);
    // The stored numbers differ from those on the pages: right is 0 here and 2 there, left is 1 in
    // both.
    EXPECT_EQ(p->MovedFileMode, 0) << "adjusted on the right";
    EXPECT_EQ(p->FileMasks, QStringLiteral("*.txt"));
    EXPECT_EQ(p->ExcludeMasks, QStringLiteral("*.tmp"));
    // None of these has been set by the test; saving a new profile from the wizard switches them
    // on by itself.
    for (bool on : {p->WarnMoving, p->OverwriteReadOnly, p->OverwriteLarger, p->RemoveEmptiedFolders,
                    p->IgnoreSmallTimeDifferences, p->IgnoreExactHourDifferences, p->RepeatSchedule})
        EXPECT_TRUE(on);
    EXPECT_FALSE(p->StoreTimestampsInNameRight) << "a local right side";
    EXPECT_FALSE(p->Scheduled);
    EXPECT_EQ(p->RepeatMinutes, 60);
    EXPECT_EQ(p->RepeatDays, 0);
    // The clock stands at 12:00 and the default time is 22:00, so the next run falls on the same
    // day. It is stored even though the timer is off.
    EXPECT_DOUBLE_EQ(p->NextRun, pagesform::at(2026, 3, 10, 22, 0));
    // The lists show the new profile.
    EXPECT_EQ(w->SelectedProfileName(), "Docs");

    // A name longer than a stored name may be is cut, as the profile page's
    // commands cut it (to what the files named after the profile allow),
    // and stored under the name that was checked.
    pages().btPerformNew->click();
    pages().edWizardLeftPath->setText(QStringLiteral("/data/left"));
    // The same box is ticked again, now with an FTP address on the right, to show that it survives
    // for a remote side.
    pages().edWizardRightPath->setText(QStringLiteral("ftp://host/right"));
    w->Pages->cbStoreTimeStampsInNameR->setChecked(true);
    // 254 times "x", a blank and "y" make 256 characters. A cut right after the x's would leave a
    // name that looks valid, and the test rules out that one.
    const QString longName = QString(254, u'x') + QStringLiteral(" y");
    walkToStep6(longName);
    pages().btEasySaveProfile->click();
    // Worked out with the program's own function, so the test does not depend on the exact length
    // limit.
    const QString fitted = SyncProfilePrep::FitProfileName(longName);
    EXPECT_LT(fitted.size(), 254);
    EXPECT_FALSE(Stored(QString(254, u'x')));
    auto cut = Stored(fitted);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->StoreTimestampsInNameRight) << "a remote right side";
}

TEST_F(Wizard, SaveAndEditFurtherOpensTheProfileInTheAdvancedMode) {
    w = Open();
    startNew();
    walkToStep6(QStringLiteral("Docs"));
    // Saves as the save button does, then leaves the wizard with the saved profile loaded.
    pages().HotLinkLabel7->Clicked();
    EXPECT_FALSE(w->WizardMode);
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsMain);
    EXPECT_EQ(w->CurrentProfile, "Docs");
    EXPECT_EQ(w->Pages->edLeftPath->text(), QStringLiteral("/data/left"));
    EXPECT_TRUE(w->Pages->cbWarnMoving->isChecked());
    // Loading the profile must not count as a change, or the user would be asked to save what has
    // just been saved.
    EXPECT_FALSE(w->ProfileIsModified());
}

TEST_F(Wizard, AnExistingNameIsOverwrittenOnlyWhenTheUserSaysSo) {
    Store(QStringLiteral("Docs"), [](tSyncProfileBase& P) { P.LeftPath = QStringLiteral("/old"); });
    w = Open();
    startNew(QStringLiteral("/new"), QStringLiteral("/backup/right"));
    walkToStep6(QStringLiteral("Docs"));
    // Taken before the first click, to compare byte by byte after the user's No.
    const QByteArray before = record(QStringLiteral("Docs"));
    pages().btEasySaveProfile->click();
    // This question goes through the decision backend and not through the message-box hook, so it
    // appears in Decisions and not in Boxes.
    EXPECT_EQ(Decisions(),
              QStringList{QStringLiteral(
                  "Ein Profil mit diesem Namen besteht bereits.\r\n\r\nMöchten Sie es überschreiben?")});
    ASSERT_EQ(Backend.Boxes.size(), 1u);
    // No is the preselected button, so a hasty Enter does not overwrite the profile.
    EXPECT_FALSE(Backend.Boxes.front().DefaultYes);
    EXPECT_EQ(pages().Step(), Step::Step6);
    EXPECT_EQ(record(QStringLiteral("Docs")), before);

    // Prepares one answer for the next question; without it the backend falls back to No.
    AnswerYes();
    pages().btEasySaveProfile->click();
    EXPECT_EQ(pages().Step(), Step::Welcome);
    EXPECT_EQ(Stored(QStringLiteral("Docs"))->LeftPath, QStringLiteral("/new"));
}

// A stored profile edited in the wizard and saved unchanged is stored as
// it was: every setting the wizard does not show keeps its value.
TEST_F(Wizard, EditingAStoredProfileKeepsWhatTheWizardDoesNotShow) {
    Store(QStringLiteral("Docs"), [](tSyncProfileBase& P) {
        // What the wizard writes back, as it would write it.
        P.RightToLeft = true;
        P.DetectMoved = true;
        // 1 is the left side, which fits the right-to-left direction; another value would be
        // changed by the wizard and spoil the comparison of the records.
        P.MovedFileMode = 1;
        P.RepeatSchedule = true;
        P.Scheduled = P.SimplifiedScheduling = true;
        P.RepeatDays = 1;
        // Both times are equal and lie at 7:30, the time that the wizard has to show and write
        // back.
        P.NextRun = P.ScheduleStart = pagesform::at(2026, 3, 10, 7, 30);
        P.WarnMoving = P.OverwriteReadOnly = P.OverwriteLarger = P.RemoveEmptiedFolders = true;
        P.IgnoreSmallTimeDifferences = P.IgnoreExactHourDifferences = true;
        P.FileMasks = QStringLiteral("*.doc");
        P.ExcludeMasks = QStringLiteral("(keine)");
        // What it does not show.
        P.Unattended = true;
        P.CreateEmptyFolders = true;
        P.ProcessHiddenFiles = true;
        P.KeepMultipleVersions = true;
        P.MaxVersions = 5;
        P.UseZipPackages = true;
        P.BinaryComparison = 1;
        P.WaitMinutes = 17;
        P.FilterSizes = true;
        P.MinSize = 1024;
        P.Weekdays = 0x1F;
        P.VerifyResults = true;
        P.ExecuteBefore = QStringLiteral("echo vorher");
        P.FolderMasks = QStringLiteral("-tmp");
        P.HasFolderMasks = true;
        P.MaxDeletePercent = 33;
        P.EmailRecipients = "a@b.example";
    });
    w = Open();
    // Taken from the store before the edit. The stamp that changes with every save is already left
    // out by record.
    const QByteArray before = record(QStringLiteral("Docs"));
    ASSERT_FALSE(before.isEmpty());

    pages().btEasyEdit->click();
    ASSERT_EQ(pages().Step(), Step::ChooseProfile);
    EXPECT_TRUE(pages().btOK1->isVisibleTo(pages().tsStep1));
    // Docs is the only profile, so the first item is the right one.
    pickFirst();
    EXPECT_EQ(w->SelectedWizardProfileName(), "Docs");
    pages().btEasyEditProfile->click();
    ASSERT_EQ(pages().Step(), Step::Step1);
    EXPECT_TRUE(w->WizardEditsStoredProfile);
    EXPECT_EQ(pages().edWizardLeftPath->text(), QStringLiteral("/data/left"));
    EXPECT_TRUE(pages().cbEasyRightToLeft->isChecked());
    EXPECT_TRUE(pages().cbEasyAdjustOnLeft->isChecked());
    EXPECT_TRUE(pages().rbEasyRunDaily->isChecked());
    EXPECT_EQ(pages().dtEasy->time(), QTime(7, 30));
    // The field shows 10 only as a suggestion. The comparison of the records after saving makes
    // sure it does not get into the profile.
    EXPECT_EQ(pages().edEasyMinutes->text(), QStringLiteral("10")) << "no minutes stored";
    EXPECT_EQ(pages().edEasyProfileName->text(), QStringLiteral("Docs"));

    // OK jumps to step 6; saving asks nothing for the profile's own name.
    // The masks (stored beside the record) show that it was saved.
    pages().edEasyMasks->setText(QStringLiteral("*.odt"));
    pages().btOK1->click();
    ASSERT_EQ(pages().Step(), Step::Step6);
    pages().btEasySaveProfile->click();
    EXPECT_TRUE(Decisions().isEmpty());
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join(u'\n').toStdString();
    // Every setting kept in the record must come through the round trip; masks, commands and
    // recipients are checked one by one below.
    EXPECT_EQ(record(QStringLiteral("Docs")), before);
    auto after = Stored(QStringLiteral("Docs"));
    EXPECT_EQ(after->FileMasks, QStringLiteral("*.odt"));
    EXPECT_EQ(after->ExecuteBefore, QStringLiteral("echo vorher"));
    EXPECT_EQ(after->FolderMasks, QStringLiteral("-tmp"));
    EXPECT_EQ(after->EmailRecipients, "a@b.example");

    // Saved under another stored profile's name, the other is not replaced
    // without a question.
    Store(QStringLiteral("Other"));
    const QByteArray other = record(QStringLiteral("Other"));
    pages().btEasyEdit->click();
    pickFirst();
    // Two profiles are stored now, so the test makes sure that it edits Docs and not Other.
    ASSERT_EQ(w->SelectedWizardProfileName(), "Docs");
    pages().btEasyEditProfile->click();
    pages().btOK1->click();
    pages().edEasyProfileName->setText(QStringLiteral("Other"));
    pages().btEasySaveProfile->click();
    // Nobody prepared an answer, so the question gets No and Other has to stay as it is.
    EXPECT_EQ(Decisions().size(), 1);
    EXPECT_EQ(record(QStringLiteral("Other")), other);
}

TEST_F(Wizard, NoMinutesAreShownAsTenAndStayZero) {
    Store(QStringLiteral("Docs"), [](tSyncProfileBase& P) {
        P.RepeatMinutes = 0;
        P.RepeatDays = 0;
    });
    w = Open();
    pages().btEasyEdit->click();
    pickFirst();
    pages().btEasyEditProfile->click();
    EXPECT_EQ(pages().edEasyMinutes->text(), QStringLiteral("10"));
    // Neither choice fits a profile with no minutes and no days, so both buttons stay off.
    EXPECT_FALSE(pages().rbEasyRunEvery->isChecked());
    EXPECT_FALSE(pages().rbEasyRunDaily->isChecked());
    pages().btOK1->click();
    pages().btEasySaveProfile->click();
    auto p = Stored(QStringLiteral("Docs"));
    // The 10 that was only shown must not be saved, or editing would give the profile an interval
    // it never had.
    EXPECT_EQ(p->RepeatMinutes, 0);
    EXPECT_EQ(p->RepeatDays, 0);
}

TEST_F(Wizard, RepeatedSaveAndRunClicksStartOneRun) {
    w = Open();
    startNew();
    walkToStep6(QStringLiteral("Docs"));
    // Saves and runs. The test window notes the name and returns at once without the engine, so
    // the clock does not move during the run.
    pages().btEasyRunNow->click();
    EXPECT_EQ(w->Runs, QByteArrayList{"Docs"});
    EXPECT_EQ(pages().Step(), Step::Welcome);
    EXPECT_TRUE(pages().btEasyRunNow->isEnabled());

    // Back on step 6 within three seconds of the run's end: ignored.
    pages().SetStep(Step::Step6);
    // 2 seconds after the run's end lies within the waiting time; the next step brings it to 4
    // seconds, which is past it.
    WizardFixture::Now += 2 * OneSecond;
    pages().btEasyRunNow->click();
    EXPECT_EQ(w->Runs.size(), 1);
    EXPECT_EQ(pages().Step(), Step::Step6);
    WizardFixture::Now += 2 * OneSecond;
    // The first click stored the name, so saving again has to ask whether to overwrite, and needs
    // a Yes to get to the run.
    AnswerYes();
    pages().btEasyRunNow->click();
    EXPECT_EQ(w->Runs.size(), 2);
    EXPECT_EQ(Decisions().size(), 1) << "the name is stored now";

    // The choose page's run button waits one second.
    pages().btEasyEdit->click();
    pickFirst();
    ASSERT_EQ(w->SelectedWizardProfileName(), "Docs");
    // Half a second after the second run is too early. One more second makes 1.5, and the click
    // counts.
    WizardFixture::Now += 0.5 * OneSecond;
    pages().btEasyRunProfile->click();
    EXPECT_EQ(w->Runs.size(), 2);
    WizardFixture::Now += OneSecond;
    pages().btEasyRunProfile->click();
    EXPECT_EQ(w->Runs.size(), 3);
    EXPECT_EQ(pages().Step(), Step::Welcome);
    EXPECT_EQ(w->CurrentProfile, "Docs");
    // The buttons must be usable again after a run.
    for (QPushButton* b : {pages().btEasyRunProfile, pages().btChooseCancel})
        EXPECT_TRUE(b->isEnabled());
}

TEST_F(Wizard, ChoosePageSelectsDeletesAndCancels) {
    for (const char* name : {"A", "B", "C", "D"})
        Store(QString::fromLatin1(name));
    w = Open();
    // Nothing to edit without a selection.
    pages().btEasyEdit->click();
    // Takes away a selection the page may have made itself, to get to the state with nothing
    // chosen.
    pages().eltProfiles->setCurrentItem(nullptr);
    EXPECT_FALSE(pages().btEasyEditProfile->isEnabled());
    // A click on a disabled button does nothing, which is why the handler is called directly below
    // to see its message.
    pages().btEasyEditProfile->click();
    Boxes.clear();
    w->btEasyEditProfileClick();
    EXPECT_EQ(Boxes,
              QStringList{QStringLiteral("Bitte wählen Sie ein Profil aus, das Sie bearbeiten möchten.")});

    // Looks only at the top level, which is enough as these one-word names form no groups. A name
    // that is not found leaves the selection as it was.
    const auto select = [&](const QByteArray& Name) {
        for (int i = 0; i < pages().eltProfiles->topLevelItemCount(); ++i)
            if (w->ItemProfileName(pages().eltProfiles->topLevelItem(i)) == Name)
                pages().eltProfiles->setCurrentItem(pages().eltProfiles->topLevelItem(i));
    };
    select("C");
    EXPECT_EQ(w->SelectedWizardProfileName(), "C");
    // The profile before the selected one in the list, noted while C is still there.
    EXPECT_EQ(w->NeighbourProfileName, "B");
    EXPECT_TRUE(pages().btEasyDeleteProfile->isEnabled());
    windowstest::Screenshot(*w, QStringLiteral("Wizard-7-ChooseProfile"));

    // No keeps the profile.
    pages().btEasyDeleteProfile->click();
    EXPECT_EQ(Decisions(), QStringList{QStringLiteral("Profil löschen \"C\" ?")});
    EXPECT_TRUE(Stored(QStringLiteral("C")));

    // One prepared answer serves one question, so it is called again before each deletion.
    const auto yes = [&] { AnswerYes(); };
    yes();
    pages().btEasyDeleteProfile->click();
    EXPECT_FALSE(Stored(QStringLiteral("C")));
    ASSERT_EQ(pages().eltProfiles->topLevelItemCount(), 3);
    // A, B and D are left, so B is the second.
    EXPECT_EQ(w->SelectedWizardProfileName(), "B") << "the second item of the refilled tree";

    for (const char* name : {"A", "B"}) {
        select(name);
        yes();
        pages().btEasyDeleteProfile->click();
    }
    ASSERT_EQ(pages().eltProfiles->topLevelItemCount(), 1);
    EXPECT_EQ(w->SelectedWizardProfileName(), "D") << "the only item";
    yes();
    pages().btEasyDeleteProfile->click();
    EXPECT_EQ(pages().eltProfiles->topLevelItemCount(), 0);
    // With the last profile gone there is no current item, and the run button has to go off with
    // it.
    EXPECT_EQ(pages().eltProfiles->currentItem(), nullptr);
    EXPECT_FALSE(pages().btEasyRunProfile->isEnabled());

    pages().btChooseCancel->click();
    EXPECT_EQ(pages().Step(), Step::Welcome);
    // The deleted profile must not stay behind as the current one.
    EXPECT_EQ(w->CurrentProfile, QByteArray());
}

// Groups by the first word: a group item stands for its first member.
TEST_F(Wizard, ChoosingAGroupSelectsItsFirstMember) {
    for (const char* name : {"Backup Docs", "Backup Mail", "Solo"})
        Store(QString::fromLatin1(name));
    w = Open();
    pages().btEasyEdit->click();
    QTreeWidget& tree = *pages().eltProfiles;
    // The two Backup profiles share one group item and Solo stands alone, which makes two items at
    // the top.
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    QTreeWidgetItem* group = tree.topLevelItem(0);
    ASSERT_EQ(group->text(0), QStringLiteral("Backup"));
    tree.setCurrentItem(group);
    // Choosing the group also opens it, so the user can see which member the buttons will act on.
    EXPECT_TRUE(group->isExpanded());
    EXPECT_EQ(w->SelectedWizardProfileName(), "Backup Docs");
    EXPECT_TRUE(pages().btEasyRunProfile->isEnabled());
}

} // namespace
