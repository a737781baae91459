// Wizard mode of the main window: the switch between the wizard and the
// advanced (tabbed) mode, the commands of the welcome page, saving and
// running the wizard's profile, and the choose page of stored profiles.
// The pages themselves and the rules of their steps are TWizardPages.
#include "app/RunSeam.h"
#include "app/TmxProfile.h"
#include "base/Basics.h"
#include "base/Exceptions.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/Progress.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/DialogControls.h"
#include "ui/main/ProfilePages.h"
#include "ui/main/SyncMain.h"
#include "ui/main/WizardPages.h"
#include "ui/widgets/HLLabel.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>

namespace {

// Differences between these times are in days, so one second is 1/86400. The run commands use it
// to ignore clicks that follow a run too closely.
constexpr double OneSecond = 1.0 / 86400.0;

const QByteArray ChooseProfileFirst =
    QByteArrayLiteral("Bitte wählen Sie ein Profil aus, das Sie bearbeiten möchten.");
const QByteArray OverwriteQuestion =
    QByteArrayLiteral("Ein Profil mit diesem Namen besteht bereits.\r\n\r\nMöchten Sie es überschreiben?");

TDateTime now() {
    return SyncProfileBaseClass::CurrentTime();
}

// The probe object exists just to turn the name into its storage key. An absent record and an
// empty one both count as no profile, because the test is on the bytes read.
bool storedProfileExists(const QByteArray& Name) {
    QByteArray record;
    tSyncProfileBase probe(Name);
    Krutils::ReadSetting("opt_" + probe.ProfileKey(), "Profiles", record);
    return !record.isEmpty();
}

// Depth first, a parent before its children. btEasyDeleteProfileClick relies on this order: with a
// group on top, position 0 is the group and position 1 its first entry.
void collect(QTreeWidgetItem* Item, QList<QTreeWidgetItem*>& Out) {
    Out << Item;
    for (int i = 0; i < Item->childCount(); ++i)
        collect(Item->child(i), Out);
}

QList<QTreeWidgetItem*> allItems(const QTreeWidget& Tree) {
    QList<QTreeWidgetItem*> out;
    for (int i = 0; i < Tree.topLevelItemCount(); ++i)
        collect(Tree.topLevelItem(i), out);
    return out;
}

// Buttons off for the time a command works, and on again however it ends.
class TButtonsOff {
public:
    // Takes plain pointers but keeps guarded ones, because a command may run a profile, and the
    // window with its buttons can be gone when that returns. The destructor then skips the deleted
    // buttons.
    explicit TButtonsOff(std::initializer_list<QPushButton*> Buttons)
        : buttons_(Buttons.begin(), Buttons.end()) {
        for (QPushButton* b : buttons_)
            b->setEnabled(false);
    }
    ~TButtonsOff() {
        for (const QPointer<QPushButton>& b : buttons_)
            if (b) b->setEnabled(true);
    }
    TButtonsOff(const TButtonsOff&) = delete;
    TButtonsOff& operator=(const TButtonsOff&) = delete;

private:
    QList<QPointer<QPushButton>> buttons_;
};

} // namespace

// ---- Building ----

void TFSyncMain::buildWizardPages() {
    Wizard = new TWizardPages(*Pages, *pcWizard);
    TWizardPages& w = *Wizard;
    const auto onClick = [this](QPushButton* B, void (TFSyncMain::*Handler)()) {
        connect(B, &QPushButton::clicked, this, [this, Handler] { (this->*Handler)(); });
    };
    connect(pcWizard, &QTabWidget::currentChanged, this, [this] { pcWizardChange(); });

    onClick(w.btPerformNew, &TFSyncMain::btPerformNewClick);
    onClick(w.btEasyEdit, &TFSyncMain::btEasyEditClick);
    onClick(w.btEasyRun, &TFSyncMain::btEasyRunClick);
    onClick(w.btWizardAbout, &TFSyncMain::btWizardAboutClick);
    connect(w.btEasyTimer, &QPushButton::clicked, acStartScheduler, &QAction::trigger);
    connect(w.btWizardExit, &QPushButton::clicked, this, [this] { btExitClick(); });
    connect(w.HotLinkLabel6, &THotLinkLabel::Clicked, this, [this] { acAdvancedModeExecute(); });

    onClick(w.btEasySaveProfile, &TFSyncMain::btEasySaveProfileClick);
    onClick(w.btEasyRunNow, &TFSyncMain::btEasyRunNowClick);
    connect(w.HotLinkLabel7, &THotLinkLabel::Clicked, this, [this] { HotLinkLabel7Click(); });
    // textEdited reports typing but not setText or clear, so filling the field from code does not
    // count as the user choosing a name.
    connect(w.edEasyProfileName, &QLineEdit::textEdited, this, [this] { edProfileNameChange(); });

    // The order matters: the first call may move the selection from a group to one of its
    // profiles, and the second then sets the buttons for the item that is current in the end.
    connect(w.eltProfiles, &QTreeWidget::currentItemChanged, this, [this] {
        eltProfilesAfterSelectionChange();
        eltProfilesItemSelectedChange();
    });
    onClick(w.btEasyEditProfile, &TFSyncMain::btEasyEditProfileClick);
    onClick(w.btEasyRunProfile, &TFSyncMain::btEasyRunProfileClick);
    onClick(w.btEasyDeleteProfile, &TFSyncMain::btEasyDeleteProfileClick);
    onClick(w.btChooseCancel, &TFSyncMain::btChooseCancelClick);

    // The ways back into the wizard from the overview and the About page.
    connect(btBack, &QPushButton::clicked, this, [this] { acWizardModeExecute(); });
    btWelcome =
        DialogControls::Button<QPushButton>(tsAbout, "btWelcome", QStringLiteral("Zurück zum &Assistenten"));
    btWelcome->hide();
    if (auto* about = qobject_cast<QVBoxLayout*>(tsAbout->layout()))
        about->addWidget(btWelcome, 0, Qt::AlignLeft);
    connect(btWelcome, &QPushButton::clicked, this, [this] { acWizardModeExecute(); });
}

// ---- Mode switch ----

void TFSyncMain::SetWizardMode(bool On) {
    if (On)
        acWizardModeExecute();
    else
        acAdvancedModeExecute();
}

void TFSyncMain::acWizardModeExecute() {
    // The switch of the page can be refused. Nothing has been altered at that point, so tab bar,
    // menus and WizardMode still agree with the page that stays.
    if (!SwitchMainPage(tsWizard)) return;
    PageControl1->tabBar()->hide();
    acAdvancedMode->setVisible(true);
    acWizardMode->setVisible(false);
    mnAreas->menuAction()->setVisible(false);
    mnHelp->menuAction()->setVisible(false);
    WizardMode = true;
    btWelcome->show();
    // currentChanged is not emitted when the index stays the same. If the welcome page is already
    // current, its entry work would be skipped, so the handler is called directly.
    if (pcWizard->currentIndex() == TWizardPages::Welcome)
        pcWizardChange();
    else
        Wizard->SetStep(TWizardPages::Welcome);
}

void TFSyncMain::acAdvancedModeExecute() {
    PageControl1->tabBar()->show();
    if (PageControl1->currentWidget() == tsWizard) {
        // Editing locked: the profile page's tab is hidden, the overview
        // takes its place.
        QWidget* page =
            PageControl1->tabBar()->isTabVisible(PageControl1->indexOf(tsMain)) ? tsMain : tsMultiple;
        const bool suppressed = SuppressPageChecks;
        SuppressPageChecks = true;
        PageControl1->setCurrentWidget(page);
        SuppressPageChecks = suppressed;
    }
    acAdvancedMode->setVisible(false);
    acWizardMode->setVisible(true);
    mnAreas->menuAction()->setVisible(true);
    mnHelp->menuAction()->setVisible(true);
    WizardMode = false;
    btWelcome->hide();
    FormResize();
}

// ---- Pages ----

void TFSyncMain::pcWizardChange() {
    if (PageControl1->currentWidget() != tsWizard) return;
    // Focus and states of a page are a convenience: nothing in them may
    // stop the user from reaching the page.
    try {
        const int step = pcWizard->currentIndex();
        if (step != TWizardPages::ChooseProfile) {
            Wizard->StepEntered(step);
            return;
        }
        // The list is built anew on entry, with CurrentProfile preselected. While it is being
        // filled, ListRefreshing makes eltProfilesAfterSelectionChange return at once, so both
        // handlers are called by hand afterwards to leave a group for a profile and to set the
        // buttons.
        FillWizardProfiles(CurrentProfile);
        eltProfilesAfterSelectionChange();
        eltProfilesItemSelectedChange();
    } catch (const std::exception&) {
    }
}

void TFSyncMain::WizardDefaults() {
    TWizardPages& w = *Wizard;
    NewProfile(true);
    TProfileFormHeld& held = Pages->Held();
    // A new profile runs under no other profile's account.
    held.RunAsUser.clear();
    held.RunAsDomain.clear();
    held.RunAsPassword.clear();
    w.edWizardLeftPath->clear();
    w.edWizardRightPath->clear();
    w.cbEasyLeftToRight->setChecked(false);
    w.cbEasyRightToLeft->setChecked(false);
    w.SetCheckState("cbEasySubfolders", 1);
    w.cbEasySubfolders->setTristate(false);
    QString caption = w.cbEasySubfolders->text();
    if (caption.endsWith(QStringLiteral("..."))) w.cbEasySubfolders->setText(caption.chopped(3));
    w.cbEasySelectFolders->setChecked(false);
    w.cbEasyDetectMoved->setChecked(true);
    w.cbEasyAdjustOnRight->setChecked(true);
    held.MovedFilesSide = 2;
    w.cbEasyExactMirror->setChecked(false);
    w.edEasyMasks->setText(QStringLiteral("(alle)"));
    w.edEasyExclusions->setText(QStringLiteral("(keine)"));
    w.cbEasySchedule->setChecked(false);
    w.edEasyProfileName->clear();
    held.LeftCredentials.clear();
    held.RightCredentials.clear();
    {
        // Setting the time picker is no choice of the user.
        const bool before = held.Updating;
        held.Updating = true;
        w.dtEasy->setTime(QTime(22, 0));
        held.Updating = before;
    }
    w.edEasyMinutes->setText(QStringLiteral("60"));
    // As the minutes edit selects it on a change, also when it read 60.
    w.rbEasyRunEvery->setChecked(true);
    Pages->cbStoreTimeStampsInNameR->setChecked(false);
}

void TFSyncMain::WizardDependencies() {
    Wizard->WizardDependencies();
}

// ---- Welcome page ----

void TFSyncMain::btPerformNewClick() {
    // Both marks are reset before anything else. If they stayed from an earlier edit,
    // EasySaveAndRun would load that stored profile and put the new entries on top of its
    // settings.
    WizardEditsStoredProfile = false;
    WizardEditedProfile.clear();
    Wizard->btOK1->hide();
    WizardDefaults();
    WizardDependencies();
    Wizard->SetStep(TWizardPages::Step1);
}

void TFSyncMain::btEasyEditClick() {
    Wizard->btOK1->show();
    Wizard->SetStep(TWizardPages::ChooseProfile);
}

void TFSyncMain::btEasyRunClick() {
    SwitchMainPage(tsMultiple);
}

void TFSyncMain::btWizardAboutClick() {
    SwitchMainPage(tsAbout);
}

// ---- Saving and running ----

bool TFSyncMain::EasySaveAndRun(bool Run) {
    // Returns true once the profile is stored, whatever a run that follows reports. False means
    // refused input, a declined overwrite, a failed save or a window that was gone after the run,
    // and the callers then do not change the page.
    TWizardPages& w = *Wizard;
    if (Basics::TrimWide(w.edWizardLeftPath->text()).isEmpty()) {
        Krutils::ShowWarning("Bitte geben Sie einen Pfad für die linke Seite an");
        return false;
    }
    if (Basics::TrimWide(w.edWizardRightPath->text()).isEmpty()) {
        Krutils::ShowWarning("Bitte geben Sie einen Pfad für die rechte Seite an");
        return false;
    }
    // The profile is stored under the name that was checked.
    const QByteArray name = SyncProfilePrep::FitProfileName(w.edEasyProfileName->text()).toUtf8();
    if (name.isEmpty()) {
        Krutils::ShowWarning("Bitte geben Sie einen Profilnamen an");
        return false;
    }
    if (name.contains('=')) {
        Krutils::ShowWarning("Der Profilname darf keine Gleichheitszeichen beinhalten.");
        return false;
    }

    std::unique_ptr<tProfile> profile = CreateProfileObject();
    // Decides both the overwrite question and the source of the settings. Editing "A" and saving
    // it as "A" asks nothing; saving it as "B" asks if "B" is stored; a new profile named "A" asks
    // if "A" is stored. An answer other than 1 ends the save with nothing written.
    const bool editing = WizardEditsStoredProfile && !WizardEditedProfile.isEmpty();
    // Another stored profile is replaced only when the user says so, also
    // when an edited profile is saved under another profile's name.
    if ((!editing || name != WizardEditedProfile) && storedProfileExists(name) &&
        AskWithTimerPaused(OverwriteQuestion, false, false) != 1)
        return false;
    if (editing) {
        // What the wizard does not show keeps its stored value.
        profile->ProfileName = QString::fromUtf8(WizardEditedProfile);
        // Loading needs the old name, which is why the new one is set further down. If the record
        // cannot be read, the editing pages supply the settings instead.
        if (!profile->LoadFromStorage()) profile->TakeSettingsFromMainForm();
    } else {
        // The editing pages hold the defaults of a new profile.
        profile->TakeSettingsFromMainForm();
    }
    // Must follow the loading above, which would otherwise overwrite the user's entries. The order
    // is stored settings, then wizard entries, then the new name.
    profile->TakeSettingsFromWizard(w);
    profile->ProfileName = QString::fromUtf8(name);
    if (!profile->SaveToStorage()) {
        Krutils::ShowWarningW(profile->LastStoreError);
        return false;
    }
    // The window may be gone when a run returns. After it, no member may be touched until this
    // pointer has shown that the object still exists.
    QPointer<TFSyncMain> self(this);
    if (Run) RunWizardProfile(*profile);
    if (!self) return false;
    if (Krutils::SettingsIniFile && !TmxMainFormCommon::SettingsReadOnly.load())
        SyncProfileBaseClass::FlushIniFile();
    profile.reset();
    if (editing) WizardEditedProfile = name;
    RefreshAllLists(name);
    return true;
}

bool TFSyncMain::RunWizardProfile(tProfile& Profile) {
    // One run at a time: a start that comes in while the flag is set returns false and leaves the
    // commands and the status line alone.
    if (ProfileRunActive) return false;
    QPointer<TFSyncMain> self(this);
    ProfileRunActive = true;
    DisableProfileCommands();
    ShowStatus(QStringLiteral("Profil wird ausgeführt: ") + Profile.ProfileName, true, 3);
    bool complete = false;
    Profile.StartTime = now();
    SetRunningProfile(&Profile);
    try {
        complete = RunSeam::Execute(Profile, false, false, true);
    } catch (const Exception& e) {
        // The failure is recorded before it is shown: state, result text, notification and stored
        // report belong to the profile and are done even if the window has gone, while the message
        // needs the window.
        Profile.RunState = 2;
        Profile.LastResult = e.message().toUtf8();
        Profile.NotifyAfterRun();
        Krutils::WriteSetting("rep_" + Profile.ProfileKey(), Profile.LastResult, "Reports");
        if (self) Krutils::ShowExceptionError(e, nullptr);
    }
    // The profile belongs to the caller, who frees it soon after, so the reference to it is
    // withdrawn before the early return below.
    SetRunningProfile(nullptr);
    if (!self) return false;
    TFProgress::EndProgress(Progress::FProgress, true);
    ShowStatus(QStringLiteral("Tallowmere"), false, 10);
    EnableProfileCommands();
    ProfileRunActive = false;
    return complete;
}

void TFSyncMain::btEasySaveProfileClick() {
    if (EasySaveAndRun(false)) Wizard->SetStep(TWizardPages::Welcome);
}

void TFSyncMain::btEasyRunNowClick() {
    // Clicks within three seconds of the last stamp are dropped. The stamp is set at the start and
    // again at the end, so the pause counts from the end of a long run: after one that ended at
    // 10:00:00, a click at 10:00:02 does nothing and one at 10:00:04 works.
    if (now() - LastWizardRunTime < 3 * OneSecond) return;
    TWizardPages& w = *Wizard;
    QPointer<TFSyncMain> self(this);
    {
        TButtonsOff off{w.btPrev6, w.btEasyRunNow, w.btEasySaveProfile, w.btCancel6};
        LastWizardRunTime = now();
        try {
            if (EasySaveAndRun(true) && self) w.SetStep(TWizardPages::Welcome);
        } catch (const std::exception& e) {
            if (self) Krutils::ShowExceptionError(e, nullptr);
        }
        if (!self) return;
        LastWizardRunTime = now();
    }
}

void TFSyncMain::HotLinkLabel7Click() {
    if (EasySaveAndRun(false)) acAdvancedModeExecute();
}

// ---- Choose page ----

QByteArray TFSyncMain::SelectedWizardProfileName() {
    QTreeWidgetItem* item = Wizard->eltProfiles->currentItem();
    // Besides returning the name, the call sets NeighbourProfileName to the entry just above among
    // the same siblings. It is emptied first, so without a selection, or on the first sibling, it
    // stays empty. A later call replaces it.
    NeighbourProfileName.clear();
    if (!item) return {};
    QTreeWidgetItem* parent = item->parent();
    const int index = parent ? parent->indexOfChild(item) : Wizard->eltProfiles->indexOfTopLevelItem(item);
    if (index > 0) {
        QTreeWidgetItem* previous =
            parent ? parent->child(index - 1) : Wizard->eltProfiles->topLevelItem(index - 1);
        bool ok = false;
        const int tag = previous->data(0, Qt::UserRole).toInt(&ok);
        if (ok && tag >= 0 && tag < ProfileNameList.size()) NeighbourProfileName = ProfileNameList.at(tag);
    }
    return ItemProfileName(item);
}

void TFSyncMain::FillWizardProfiles(const QByteArray& Select) {
    QTreeWidget& tree = *Wizard->eltProfiles;
    // The selector's tree is filled by the same pass over the stored
    // profiles, grouped by the first word; the wizard shows a copy.
    RefreshLists(Select, false, false, now(), false);
    // Held while the tree is rebuilt and the selection set, so that the selection signals do not
    // make eltProfilesAfterSelectionChange jump into a group.
    ListRefreshing = true;
    tree.clear();
    if (cbProfile) {
        QTreeWidget& source = *cbProfile->Tree();
        for (int i = 0; i < source.topLevelItemCount(); ++i)
            tree.addTopLevelItem(source.topLevelItem(i)->clone());
    }
    QTreeWidgetItem* chosen = nullptr;
    // Entries with children are groups and are passed over even if their name matches. An empty
    // Select picks nothing, and the tree then has no current item.
    for (QTreeWidgetItem* item : allItems(tree))
        if (!Select.isEmpty() && item->childCount() == 0 && ItemProfileName(item) == Select) chosen = item;
    if (chosen)
        for (QTreeWidgetItem* p = chosen->parent(); p; p = p->parent())
            p->setExpanded(true);
    tree.setCurrentItem(chosen);
    ListRefreshing = false;
}

void TFSyncMain::eltProfilesAfterSelectionChange() {
    if (ListRefreshing) return;
    QTreeWidgetItem* item = Wizard->eltProfiles->currentItem();
    if (!item || item->childCount() == 0) return;
    item->setExpanded(true);
    // Takes the first child that is not hidden. Setting it as current sends the selection signal
    // again, so a child that is itself a group is opened in the same way.
    for (int i = 0; i < item->childCount(); ++i)
        if (!item->child(i)->isHidden()) {
            Wizard->eltProfiles->setCurrentItem(item->child(i));
            return;
        }
}

void TFSyncMain::eltProfilesItemSelectedChange() {
    const bool selected = !SelectedWizardProfileName().isEmpty();
    for (QPushButton* b : {Wizard->btEasyEditProfile, Wizard->btEasyRunProfile, Wizard->btEasyDeleteProfile})
        b->setEnabled(selected);
}

void TFSyncMain::btEasyEditProfileClick() {
    const QByteArray name = SelectedWizardProfileName();
    tProfile profile(this, name);
    if (name.isEmpty() || !profile.LoadFromStorage()) {
        Krutils::ShowWarning(ChooseProfileFirst);
        return;
    }
    // Set after a successful load, so a failed choice leaves the earlier state. EasySaveAndRun
    // later reads the stored profile again by this name, because the object here lives just long
    // enough to fill the wizard.
    WizardEditsStoredProfile = true;
    WizardEditedProfile = name;
    profile.ShowInWizard(*Wizard);
    Wizard->SetStep(TWizardPages::Step1);
}

void TFSyncMain::btEasyRunProfileClick() {
    if (now() - LastWizardRunTime < OneSecond) return;
    TWizardPages& w = *Wizard;
    QPointer<TFSyncMain> self(this);
    TButtonsOff off{w.btEasyRunProfile, w.btEasyEditProfile, w.btEasyDeleteProfile, w.btChooseCancel};
    try {
        const QByteArray name = SelectedWizardProfileName();
        if (name.isEmpty()) return;
        CurrentProfile = name;
        std::unique_ptr<tProfile> profile = CreateProfileObject();
        profile->ProfileName = QString::fromUtf8(name);
        if (profile->LoadFromStorage()) {
            LastWizardRunTime = now();
            RunWizardProfile(*profile);
            if (!self) return;
            LastWizardRunTime = now();
        }
        profile.reset();
        w.SetStep(TWizardPages::Welcome);
    } catch (const std::exception& e) {
        if (self) Krutils::ShowExceptionError(e, nullptr);
    }
}

void TFSyncMain::btEasyDeleteProfileClick() {
    const QByteArray name = SelectedWizardProfileName();
    if (name.isEmpty()) return;
    CurrentProfile = name;
    if (AskWithTimerPaused("Profil löschen \"" + name + "\" ?", false, false) != 1) return;
    if (!TmxMainFormCommon::SettingsReadOnly.load()) {
        SyncProfileBaseClass::DeleteStoredProfile(name);
        SyncProfileBaseClass::FlushIniFile();
    }
    FillWizardProfiles(NeighbourProfileName);
    const QList<QTreeWidgetItem*> items = allItems(*Wizard->eltProfiles);
    // Prefers the second entry, which is the first one inside the group when the tree starts with
    // a group. A single entry is taken itself, and an empty tree gets no selection.
    Wizard->eltProfiles->setCurrentItem(items.size() >= 2 ? items.at(1)
                                        : items.isEmpty() ? nullptr
                                                          : items.at(0));
    // Needed even after setCurrentItem, which sends no signal if the current item stays the same.
    eltProfilesItemSelectedChange();
}

void TFSyncMain::btChooseCancelClick() {
    // The choice is kept although the page is cancelled, and pcWizardChange passes it on as the
    // preselection at the next visit.
    CurrentProfile = SelectedWizardProfileName();
    Wizard->SetStep(TWizardPages::Welcome);
}
