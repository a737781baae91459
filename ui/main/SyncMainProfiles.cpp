// Choosing, loading, testing for changes and storing the profile on show,
// and the commands of the profile editing page.
#include "ui/main/SyncMainProfiles.h"

#include "app/ProfileGrid.h"
#include "app/ServiceRecordCodec.h"
#include "app/SyncPipeClient.h"
#include "app/SyncScheduler.h"
#include "app/TmxProfile.h"
#include "base/Basics.h"
#include "base/KrutilsMessages.h"
#include "engine/prepare/ListingCache.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/Choice.h"
#include "kit/Decision.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/ProfileDefaults.h"
#include "ui/main/ProfilePages.h"
#include "ui/widgets/GetInput.h"
#include "ui/widgets/HLLabel.h"
#include "ui/widgets/PowerStringGridView.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

using TmxMainFormCommon::SettingsReadOnly;

namespace {

// Moves one profile at a time between the store, a profile object and the editing pages, and
// decides when the pages differ from what is stored. Loading puts the profile's settings on the
// pages, reads them straight back and keeps the resulting option record as the baseline for the
// later change test. Saving reads the pages again, stores them, and then renews that baseline and
// CurrentProfile. The Updating flag keeps name changes made by the program from counting as edits,
// and ListRefreshing keeps the selector's handlers quiet while the lists are being changed.
const QByteArray PasswordWarning =
    "Profileinstellungen sind ungültig:\r\n\r\nAuf dem Registerblatt \"ZIP\" stellen Sie bitte sicher, dass "
    "der Passwortsatz zweimal exakt gleich eingegeben wird.";

// The option-record columns the change test leaves out (1-based start,
// length), in the order they are cut: database volume, settings stamp,
// database placement and computer, last success, last start; the next run
// only while the user has not edited it.
QByteArray withoutVolatileColumns(QByteArray Record, bool KeepNextRun) {
    // The cuts run from the highest column to the lowest, so no cut shifts a column still to be
    // cut. Taking the 20 characters at 1088 first would move column 1249 to 1229, and the next cut
    // would then remove the wrong text. A record that ends before a column is left alone by that
    // cut.
    for (const auto& [start, length] : {std::pair{1757, 10}, {1737, 16}, {1702, 34}, {1249, 5}, {1088, 20}})
        Record.remove(start - 1, length);
    // Column 1026 lies below all the columns cut above, so its position is still the original one
    // here.
    if (!KeepNextRun) Record.remove(1026 - 1, 5);
    return Record;
}

bool storedProfileExists(const QByteArray& Name) {
    tSyncProfileBase p(Name);
    return p.LoadFromStorage();
}

} // namespace

// ---- Questions with the scheduler's timer paused ----

int TFSyncMainProfiles::AskWithTimerPaused(const QByteArray& Question, bool DefaultYes, bool WithCancel,
                                           std::uint8_t Kind, std::int32_t QuestionNo, std::int32_t Countdown,
                                           const QByteArray& Caption) {
    // Both ways return the same kind of answer code. The callers here act only on 1 and treat
    // every other value as a refusal.
    if (Scheduler)
        return Scheduler->AskWithTimerPaused(Question, DefaultYes, WithCancel, Kind, QuestionNo, Countdown,
                                             Caption);
    return Decision::AskDecision(Question, DefaultYes, WithCancel, Caption, Countdown, QuestionNo, Kind);
}

void TFSyncMainProfiles::ShowMessageTimerPaused(const QByteArray& Text) {
    if (Scheduler)
        Scheduler->ShowMessageTimerPaused(Text);
    else
        Krutils::ShowWarning(Text);
}

// Returns false when the user cancels. Value is then of no use, and callers must test the result
// before reading it.
bool TFSyncMainProfiles::AskProfileName(const QString& Prompt, const QString& Initial, QString& Value) {
    bool cancelled = false;
    GetInput::InputDialog(Prompt, 255, cancelled, Initial, QString(), QString(), QString(), nullptr, nullptr,
                          false, Value);
    return !cancelled;
}

// Null when there is no scheduler, so a caller has to test the pointer before using the channel.
SyncPipeClient::TdmSyncPipe* TFSyncMainProfiles::ServiceChannel() const {
    return Scheduler ? Scheduler->ServicePipe : nullptr;
}

// ---- Construction ----

TFSyncMainProfiles::TFSyncMainProfiles() : guard_(std::make_unique<QObject>()) {}

TFSyncMainProfiles::~TFSyncMainProfiles() {
    guard_.reset();
    // The selector may outlive this object. Its callbacks are emptied so that a later change of
    // selection cannot call into a destroyed window.
    if (comboAlive_) {
        comboAlive_->OnChange = {};
        comboAlive_->OnChanging = {};
    }
    // The view must not paint from a grid that is gone.
    if (gridViewAlive_ && ProfileGrid == ownGrid_.get()) gridViewAlive_->setModel(nullptr);
}

// ---- Selection and loading ----

QByteArray TFSyncMainProfiles::ItemProfileName(const QTreeWidgetItem* Item) const {
    // A group yields an empty name, which is how callers tell it from a profile.
    if (!Item || Item->childCount() > 0) return {};
    bool ok = false;
    // The item holds only a number, an index into ProfileNameList, so tree and list must be
    // rebuilt together. An item without a number fails the conversion and gives no name; without
    // the ok test it would read as 0 and pass for the first profile.
    const int index = Item->data(0, Qt::UserRole).toInt(&ok);
    if (!ok || index < 0 || index >= ProfileNameList.size()) return {};
    return ProfileNameList.at(index);
}

QByteArray TFSyncMainProfiles::SelectedProfileName() const {
    return cbProfile ? ItemProfileName(cbProfile->Selected()) : QByteArray();
}

// Creates a blank profile object on first use, and again after NewProfile(true) has dropped the
// old one. The reference holds only until loadedProfile_ is replaced, so it should not be kept
// across a load.
tProfile& TFSyncMainProfiles::shownProfile() {
    if (!loadedProfile_) loadedProfile_ = std::make_unique<tProfile>(this);
    return *loadedProfile_;
}

// A given Name takes precedence over the selector, and an empty one means the selected profile.
// The profile is read into a fresh object, which replaces the one held only when the load
// succeeds.
void TFSyncMainProfiles::LoadSelectedProfile(const QByteArray& Name) {
    if (!Pages) return;
    if (!cbProfile || (!cbProfile->Selected() && Name.isEmpty())) {
        // Before the first showing the option dialogs, part of a new
        // profile, do not exist yet.
        if (pagesFilled_ || !Pages->OptionDialogsExist()) {
            Pages->UpdateOptionControls();
            return;
        }
        // No stored profile to show (a first start, the wizard left): the
        // pages show a new profile, as after deleting the last one, and
        // nothing counts as edited yet.
        NewProfile(true);
        // NewProfile leaves Modified set, so it has to be cleared after the call and not before.
        Pages->Held().Modified = false;
        return;
    }
    TProfileFormHeld& held = Pages->Held();
    held.Modified = false;
    const QByteArray name = Name.isEmpty() ? SelectedProfileName() : Name;
    auto profile = std::make_unique<tProfile>(this, name);
    if (profile->LoadFromStorage()) {
        profile->ShowInMainForm();
        // The object keeps what the pages do not show, for the next save.
        loadedProfile_ = std::move(profile);
        pagesFilled_ = true;
    }
    Pages->UpdateOptionControls();
    // The baseline is built from the pages and not from the stored record. ProfileIsModified
    // builds its record the same way, so a value that the pages merely present differently does
    // not look like a user's edit.
    tProfile& shown = shownProfile();
    shown.TakeSettingsFromMainForm();
    held.ShownOptionRecord = shown.BuildOptionRecord(false);
    CurrentProfile = name;
    // The former value is put back instead of false, so that a caller already updating the pages
    // stays in that state. While the flag is set, edProfileNameChange does not mark the profile as
    // modified.
    const bool updating = held.Updating;
    held.Updating = true;
    Pages->edProfileName->setText(QString::fromUtf8(name));
    held.Updating = updating;
}

// A difference counts only while encryption is ticked and the password field is enabled. Leftover
// text in unused password fields therefore does not block saving or switching.
bool TFSyncMainProfiles::passwordsDiffer() const {
    return Pages && Pages->edEncryptionPassword->isEnabled() && Pages->cbEncryption->isChecked() &&
           Pages->edEncryptionPassword->text() != Pages->edConfirm->text();
}

void TFSyncMainProfiles::showPasswordWarning() {
    Krutils::ShowWarning(PasswordWarning);
}

// The cheap tests come first, and the stored profile is read only when they find nothing. The call
// has a side effect: the pages' current settings are copied into the profile object on show.
bool TFSyncMainProfiles::ProfileIsModified() {
    if (!Pages) return false;
    TProfileFormHeld& held = Pages->Held();
    if (held.Modified) return true;
    if (Pages->edProfileName->text().isEmpty()) return false;
    // Unlike passwordsDiffer, this looks at the two fields whether or not encryption is on, as a
    // half-typed password is an edit in either case.
    if (Pages->edEncryptionPassword->text() != Pages->edConfirm->text()) return true;

    tProfile& shown = shownProfile();
    shown.TakeSettingsFromMainForm();
    // The same columns are cut from both records, so a run that merely stamped a new start or
    // success time does not raise the save question. Once the user has edited the schedule, the
    // next run stays in both records and is compared too.
    if (withoutVolatileColumns(shown.BuildOptionRecord(false), held.ScheduleEdited) !=
        withoutVolatileColumns(held.ShownOptionRecord, held.ScheduleEdited))
        return true;

    // The values stored beside the option record.
    tProfile stored(this, CurrentProfile);
    // Without a stored profile the comparison is made against empty values, so whatever the new
    // object or the failed load left in these fields plays no part.
    if (!stored.LoadFromStorage()) {
        stored.FileMasks.clear();
        stored.ExcludeMasks.clear();
        stored.DeletedFilesFolderLeft.clear();
        stored.DeletedFilesFolderRight.clear();
        stored.ExecuteBefore.clear();
        stored.ExecuteAfter.clear();
        stored.IntermediateRightPath.clear();
        stored.FolderMasks.clear();
        stored.RunAsUser.clear();
        stored.RunAsDomain.clear();
        stored.RunAsPassword.clear();
        stored.Restrictions.clear();
    }
    if (stored.FileMasks != shown.FileMasks || stored.ExcludeMasks != shown.ExcludeMasks) return true;
    // The two folders matter only while deleted files are moved. With that option off, differing
    // folder texts do not count as a change here.
    if (shown.MoveDeletedFiles && (stored.DeletedFilesFolderLeft != shown.DeletedFilesFolderLeft ||
                                   stored.DeletedFilesFolderRight != shown.DeletedFilesFolderRight))
        return true;
    if (stored.ExecuteBefore != shown.ExecuteBefore || stored.ExecuteAfter != shown.ExecuteAfter) return true;
    if (stored.IntermediateRightPath != shown.IntermediateRightPath) return true;
    if (!shown.FolderMasks.isEmpty() && stored.FolderMasks != shown.FolderMasks) return true;
    if (!shown.RunAsUser.isEmpty() &&
        (stored.RunAsUser != shown.RunAsUser || stored.RunAsDomain != shown.RunAsDomain ||
         stored.RunAsPassword != shown.RunAsPassword))
        return true;
    if (!shown.Restrictions.isEmpty() && stored.Restrictions != shown.Restrictions) return true;
    return false;
}

// ---- Saving ----

bool TFSyncMainProfiles::SaveProfile(const QByteArray& Typed, bool RenameFromCurrent) {
    // False means that nothing was stored and the edits are still on the pages, so a caller must
    // not load another profile over them without thought. The checks come before the first change
    // to CurrentProfile or the baseline.
    if (!Pages) return false;
    if (passwordsDiffer()) {
        showPasswordWarning();
        return false;
    }
    if (!Pages->CheckBasePaths()) return false;
    // Every file a run names after the profile must be possible.
    const QByteArray Name = SyncProfilePrep::FitProfileName(QString::fromUtf8(Typed)).toUtf8();
    if (Name.isEmpty()) return false;
    TProfileFormHeld& held = Pages->Held();
    // The field is corrected only if it holds the typed text. When the name comes from the name
    // dialog, the field may still show another name and is left alone.
    if (Name != Typed && Pages->edProfileName->text() == QString::fromUtf8(Typed)) {
        // The field shows the name the profile is stored under.
        const bool updating = held.Updating;
        held.Updating = true;
        Pages->edProfileName->setText(QString::fromUtf8(Name));
        held.Updating = updating;
    }
    // The old name is taken now because CurrentProfile is overwritten further down. An unsaved new
    // profile has an empty one, so there is nothing to delete. With "Foto" on show, saving as
    // "Fotos" stores "Fotos" and then deletes "Foto"; saving as "foto" stores it and deletes
    // nothing.
    const QByteArray previous = CurrentProfile;
    const bool renamed = RenameFromCurrent && !previous.isEmpty() && Name != previous;

    tProfile& shown = shownProfile();
    shown.TakeSettingsFromMainForm();
    shown.ProfileName = QString::fromUtf8(Name);
    // With settings read-only the store is not touched, but the steps below still run: the pages'
    // values become the new baseline and the call returns true.
    if (!SettingsReadOnly.load()) {
        // The new name is stored first: the old profile goes only once its
        // settings are safe under the new one.
        if (!shown.SaveToStorage()) {
            Krutils::ShowWarningW(shown.LastStoreError);
            return false;
        }
        // A name differing only in case may be the same stored key.
        if (renamed &&
            QString::fromUtf8(Name).compare(QString::fromUtf8(previous), Qt::CaseInsensitive) != 0) {
            SyncProfileBaseClass::DeleteStoredProfile(previous);
            SyncProfileBaseClass::FlushIniFile();
        }
    }
    // From here on the stored values are the reference, so the change test reports nothing until
    // the next edit.
    held.ShownOptionRecord = shown.BuildOptionRecord(false);
    CurrentProfile = Name;

    if (!ShutdownProfileNames.contains(Name) && shown.RunUponShutdown)
        ShutdownProfileNames << Name;
    else if (ShutdownProfileNames.contains(Name) && !shown.RunUponShutdown)
        ShutdownProfileNames.removeAll(Name);
    held.Modified = false;

    // A profile the lists do not hold yet (a new one) is listed at once.
    const int listed = FindProfileTreeIndex(CurrentProfile);
    // FindProfileTreeIndex reports a missing profile either as -1 or as the number of items, so
    // both ends of the range are tested.
    if (renamed || listed < 0 || listed >= (cbProfile ? int(cbProfile->AllItems().size()) : 0))
        RefreshAllLists(CurrentProfile);

    // A PipeWorker instance does not notify the service. The name is written into the channel's
    // record before the command is sent, and is cut to StringMax bytes.
    if (SyncPipeClient::TdmSyncPipe* channel = ServiceChannel(); channel && !PipeWorker) {
        ServiceRecordCodec::WriteString(channel->Record, ServiceRecordCodec::ofsRequestedProfile,
                                        CurrentProfile.left(ServiceRecordCodec::StringMax));
        channel->SendToService(ServiceRecordCodec::cmdRefresh, true);
    }
    return true;
}

void TFSyncMainProfiles::btSaveClick() {
    if (!Pages) return;
    const QString typed = Pages->edProfileName->text();
    // The fitted name only decides whether there is a usable name at all. SaveProfile gets the
    // text as typed, so that it can notice the difference and correct the field.
    if (!SyncProfilePrep::FitProfileName(typed).isEmpty())
        SaveProfile(typed.toUtf8(), true);
    else
        SaveProfileAs();
}

// Asks until a name is acceptable or the user gives up; an empty result means there is no name to
// save under. After a refusal the dialog opens again with the rejected text, so it can be amended.
// The current profile's own name is accepted without the overwrite question.
QByteArray TFSyncMainProfiles::askNewName(const QString& Initial) {
    QString initial = Initial;
    for (;;) {
        QString value;
        if (!AskProfileName(QStringLiteral("Bitte geben Sie den Namen für dieses Profil ein:"), initial,
                            value))
            return {};
        const QByteArray name = SyncProfilePrep::FitProfileName(value).toUtf8();
        if (name.isEmpty()) return {};
        if (name.contains('=')) {
            Krutils::ShowWarning("Der Profilname darf keine Gleichheitszeichen beinhalten.");
            initial = value;
            continue;
        }
        // Another stored profile is not replaced without a word.
        if (!SettingsReadOnly.load() && name != CurrentProfile && storedProfileExists(name) &&
            AskWithTimerPaused("Das Profil \"" + name + "\" existiert bereits. Soll es überschrieben werden?",
                               false, false) != 1) {
            initial = value;
            continue;
        }
        return name;
    }
}

bool TFSyncMainProfiles::saveUnderNewName(bool Rename) {
    if (!Pages) return false;
    const QByteArray name = askNewName(Pages->edProfileName->text());
    if (name.isEmpty()) return false;
    TProfileFormHeld& held = Pages->Held();
    // A profile saved under a new name starts without run history.
    held.LastRunTime = 0;
    held.LastSuccessTime = 0;
    Pages->SetText("lbLastRunResult", QString());
    Pages->SetText("lbLastSuccess", QString());
    Pages->SetText("lbLastRun", QString());
    // A refused save keeps the window as it is: loading the selected
    // profile now would throw the user's edits away.
    if (!SaveProfile(name, Rename)) return false;
    // Loading with an empty name follows the selector, so the lists are rebuilt around the new
    // name first.
    RefreshAllLists(name);
    LoadSelectedProfile(QByteArray());
    return true;
}

bool TFSyncMainProfiles::SaveProfileAs() {
    return saveUnderNewName(false);
}

void TFSyncMainProfiles::btSaveAsClick() {
    SaveProfileAs();
}

void TFSyncMainProfiles::btRenameClick() {
    // The stored profile is replaced only once it is stored under the new
    // name; a cancelled rename leaves it as it was.
    saveUnderNewName(true);
}

// ---- Deleting and new profiles ----

void TFSyncMainProfiles::btDeleteClick() {
    if (!Pages || !cbProfile) return;
    // The question defaults to no, and only the answer 1 goes on to delete.
    if (AskWithTimerPaused("Profil löschen \"" + CurrentProfile + "\" ?", false, false) != 1) return;
    if (!SettingsReadOnly.load()) {
        SyncProfileBaseClass::DeleteStoredProfile(CurrentProfile);
        SyncProfileBaseClass::FlushIniFile();
    }
    RefreshAllLists(QByteArray());
    // While this is set, cbProfileChange returns at once. Selecting the neighbour would otherwise
    // run the change test against the deleted profile and could offer to save it again.
    ListRefreshing = true;
    const QList<QTreeWidgetItem*> items = cbProfile->AllItems();
    if (items.size() >= 2) {
        // A group stands for its first member.
        QTreeWidgetItem* next = items.at(1);
        while (next->childCount() > 0)
            next = next->child(0);
        cbProfile->Select(next);
    } else if (items.size() == 1) {
        cbProfile->Select(items.at(0));
    } else {
        // The last profile is gone. With nothing selected the load below is skipped, and the pages
        // show an empty new profile instead.
        cbProfile->Select(nullptr);
        CurrentProfile.clear();
        NewProfile(true);
    }
    // Clears the mark that NewProfile sets, so that an untouched empty profile does not raise the
    // save question.
    Pages->Held().Modified = false;
    if (cbProfile->Selected()) LoadSelectedProfile(QByteArray());
    ListRefreshing = false;
}

void TFSyncMainProfiles::btNewClick() {
    TFChoice* choice = Choice::ChoiceForm();
    const int answer = choice->Choose(QStringLiteral("Bitte angeben:"),
                                      {QStringLiteral("Neues, leeres Profil erzeugen"),
                                       QStringLiteral("Neues Profil auf Grundlage des aktuellen erzeugen")},
                                      0);
    // The answers count from 1 in the order of the list above; any other value, such as from a
    // closed dialog, creates nothing.
    if (answer == 1)
        NewProfile(true);
    else if (answer == 2)
        NewProfile(false);
}

// With Empty false only the name, the run labels and the baseline are cleared. The pages and the
// profile object stay, so settings the pages do not show are carried into the copy as well.
void TFSyncMainProfiles::NewProfile(bool Empty) {
    if (!Pages) return;
    TProfileFormHeld& held = Pages->Held();
    held.Updating = true;
    // An empty CurrentProfile makes the next save a plain store: SaveProfile then sees no previous
    // name and leaves the profile used as a template in place.
    CurrentProfile.clear();
    held.ShownOptionRecord.clear();
    if (cbProfile) cbProfile->Select(nullptr);
    for (const char* label : {"lbLastRun", "lbLastRunResult", "lbLastSuccess", "lbLastSuccessResult"})
        Pages->SetText(label, QString());
    Pages->edProfileName->clear();
    if (Empty) {
        loadedProfile_.reset();
        held.LeftCredentials.clear();
        held.RightCredentials.clear();
        held.LeftProtocol = {};
        held.RightProtocol = {};
        held.BaseFolderSelection.clear();
        held.LastRunTime = 0;
        held.LastSuccessTime = 0;
        Pages->edLeftPath->clear();
        Pages->edRightPath->clear();
        Pages->SetCheckState("cbSubfolders", 1);
        QString caption = Pages->Text("cbSubfolders");
        // Removes the three trailing dots from the caption; a caption without them is left as it
        // is.
        if (caption.endsWith(QStringLiteral("..."))) caption.chop(3);
        Pages->SetText("cbSubfolders", caption);
        Pages->SetChecked("cbLeftToRight", true);
        Pages->SetChecked("cbRightToLeft", true);
        Pages->SetChecked("cbSelectBaseFolderItems", false);
        Pages->SetText("cbFileMasks", QStringLiteral("(alle)"));
        Pages->SetText("cbExcludeMasks", QStringLiteral("(keine)"));
        Pages->SetChecked("cbCacheDestination", false);
        if (Pages->OptionDialogsExist()) Pages->SetChecked("TFCacheDestination.cbCacheDestination", false);
        btDefaultsClick();
        // Raised again so that the connections are set with the flag on, whatever state the
        // defaults left it in.
        held.Updating = true;
        TNetworkConnection none{};
        Pages->SetConnections(none, none);
        held.Updating = false;
        Pages->SetChecked("cbVolumeLabel", false);
        if (Pages->OptionDialogsExist()) Pages->SetItemIndex("TFMoveSettings.rgConflict", 0);
    }
    held.Updating = false;
    // A new profile counts as edited from the start, so choosing another one in the selector
    // offers to save it. Callers that only want an empty display clear the mark afterwards.
    held.Modified = true;
    if (Empty) pagesFilled_ = true;
}

void TFSyncMainProfiles::btDefaultsClick() {
    if (Pages) ShowProfileDefaults(*Pages);
}

void TFSyncMainProfiles::edProfileNameChange() {
    if (Pages && !Pages->Held().Updating) Pages->Held().Modified = true;
}

void TFSyncMainProfiles::acEnableEditingExecute() {
    if (!SettingsReadOnly.load()) return;
    SettingsReadOnly = false;
    ApplyEditingLock();
}

// ---- Selector ----

bool TFSyncMainProfiles::cbProfileChanging() {
    // Selections made by the program pass without the password check.
    if (ListRefreshing) return true;
    // The difference has to be caught before the switch. In cbProfileChange the save would be
    // refused, and the load that follows there would replace the user's edits.
    if (passwordsDiffer()) {
        showPasswordWarning();
        return false;
    }
    return true;
}

void TFSyncMainProfiles::cbProfileChange() {
    if (!cbProfile || !Pages || ListRefreshing) return;
    QTreeWidgetItem* item = cbProfile->Selected();
    if (!item) return;
    // A group cannot be shown, so its first visible member is chosen instead. The repeated call
    // handles groups within groups. If every member is hidden, the profile on show stays.
    if (item->childCount() > 0) {
        item->setExpanded(true);
        for (int i = 0; i < item->childCount(); ++i)
            if (!item->child(i)->isHidden()) {
                cbProfile->Select(item->child(i));
                cbProfileChange();
                return;
            }
        return;
    }
    // The name is kept, not the item, because a save can rebuild the lists and leave the item
    // pointer dangling.
    const QByteArray picked = ItemProfileName(item);
    // The question is asked only where someone can answer it. In unattended or worker runs, or
    // with the window not visible, unsaved edits are dropped by the load below.
    if (ProfileIsModified() && !SettingsReadOnly.load() && !UnattendedRuns && !WorkerRun &&
        ApplicationVisible()) {
        const QByteArray name = Pages->edProfileName->text().toUtf8();
        if (!name.isEmpty()) {
            if (AskWithTimerPaused("Änderungen speichern am aktuellen Profil \"" + name + "\" ?", true,
                                   false) == 1)
                SaveProfile(name, true);
        } else if (AskWithTimerPaused("Änderungen am aktuellen Profil speichern?", true, false) == 1) {
            SaveProfileAs();
        }
        // A save under another name rebuilt the lists around the saved
        // profile; the user's pick is what comes next.
        if (SelectedProfileName() != picked) {
            QTreeWidgetItem* again = nullptr;
            selectByName(*cbProfile->Tree(), again, picked);
            if (again) cbProfile->Select(again);
        }
    }
    LoadSelectedProfile(QByteArray());
}

// There are three outcomes: the position of the profile, -1 without a selector or with an empty
// tree, and the item count when the name is not found. With five items a missing name gives 5, so
// callers must test the upper end before indexing.
int TFSyncMainProfiles::FindProfileTreeIndex(const QByteArray& Name) const {
    if (!cbProfile) return -1;
    const QList<QTreeWidgetItem*> items = cbProfile->AllItems();
    if (items.isEmpty()) return -1;
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i)->childCount() == 0 && ItemProfileName(items.at(i)) == Name) return i;
    return int(items.size());
}

// ---- Command switches ----

void TFSyncMainProfiles::DisableProfileCommands() {
    for (QPushButton* b : {btRunNow, btNew, btSave, btSaveAs, btRename, btDelete})
        if (b) b->setEnabled(false);
    SetMenusEnabled(false);
}

void TFSyncMainProfiles::EnableProfileCommands() {
    SetMenusEnabled(true);
    for (QPushButton* b : {btRunNow, btNew, btSave, btSaveAs, btRename, btDelete})
        if (b) b->setEnabled(true);
}

// ---- Overview ----

void TFSyncMainProfiles::clbMultipleAfterSelectionChange() {
    // Moves the current row from a group to its first visible member, so that btEditClick finds a
    // profile there. A group whose members are all hidden stays current and yields no name.
    if (!clbMultiple) return;
    QTreeWidgetItem* item = clbMultiple->currentItem();
    if (!item || item->childCount() == 0) return;
    item->setExpanded(true);
    for (int i = 0; i < item->childCount(); ++i)
        if (!item->child(i)->isHidden()) {
            clbMultiple->setCurrentItem(item->child(i));
            return;
        }
}

void TFSyncMainProfiles::clbMultipleItemChecked(QTreeWidgetItem* Item) {
    if (!Item) return;
    const Qt::CheckState state = Item->checkState(0);
    // Hidden members take the group's check mark too, not just the visible ones.
    for (int i = 0; i < Item->childCount(); ++i)
        Item->child(i)->setCheckState(0, state);
}

void TFSyncMainProfiles::btEditClick() {
    static const QByteArray Warning = "Bitte wählen Sie ein Profil zum Bearbeiten aus. Dies geschieht durch "
                                      "Klicken auf den Profilnamen (nicht durch Häkchen).";
    QTreeWidgetItem* item = clbMultiple ? clbMultiple->currentItem() : nullptr;
    const QByteArray name = ItemProfileName(item);
    // Nothing selected and a selected group both end here, as ItemProfileName gives an empty name
    // for either.
    if (name.isEmpty()) {
        Krutils::ShowWarning(Warning);
        return;
    }
    CurrentProfile = name;
    const int index = FindProfileTreeIndex(name);
    const QList<QTreeWidgetItem*> items = cbProfile ? cbProfile->AllItems() : QList<QTreeWidgetItem*>();
    if (index < 0 || index >= items.size()) {
        Krutils::ShowWarning(Warning);
        return;
    }
    cbProfile->Select(items.at(index));
    LoadSelectedProfile(QByteArray());
    ShowProfilePage();
}

void TFSyncMainProfiles::clbMultipleDblClick() {
    btEditClick();
}

void TFSyncMainProfiles::cbRunNowUnattendedClick() {
    cbSimultaneouslyClick();
}

void TFSyncMainProfiles::cbOnlyScheduledProfilesChange() {
    OnlyScheduledProfiles = cbOnlyScheduledProfiles && cbOnlyScheduledProfiles->isChecked();
    // The filter choice is recorded in any case, but the lists are rebuilt only when the internal
    // scheduler is in use.
    if (InternalSchedulerChosen()) RefreshAllLists(CurrentProfile);
}

// ---- Drive cache ----

void TFSyncMainProfiles::ClearDriveCache(const QByteArray& ProfileName) {
    // The right listings kept by scheduled runs of this program go too.
    SyncProfilePrep::TListingCache::Program().ClearProfile(QString::fromUtf8(ProfileName));
    // The separator after the name keeps similar names apart: clearing "Foto" does not match the
    // keys of "Fotos". An empty ProfileName clears every entry.
    const QString prefix = QString::fromUtf8(ProfileName) + QChar(1);
    // Entries are emptied in place and only the tail is cut, so the indices of the remaining
    // entries stay valid. With four entries of which 0 and 2 belong to other profiles, keep ends
    // at 3: entry 3 goes, and entry 1 stays as an empty slot.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < DriveCache.size(); ++i) {
        TDriveCacheEntry& e = DriveCache[i];
        if (ProfileName.isEmpty() || e.CacheKey.startsWith(prefix)) {
            e.CachedListing.reset();
            e.CacheKey.clear();
            e.CacheTag = 0;
        } else {
            keep = i + 1;
        }
    }
    DriveCache.resize(keep);
}

// Hands out an index, because growing the list can move its entries in memory. A slot counts as
// free while it has no listing, so the caller must store one before asking again, or it gets the
// same slot twice.
std::int32_t TFSyncMainProfiles::AllocDriveCacheEntry() {
    for (std::size_t i = 0; i < DriveCache.size(); ++i)
        if (!DriveCache[i].CachedListing) return std::int32_t(i);
    DriveCache.emplace_back();
    return std::int32_t(DriveCache.size() - 1);
}
