// What the option controls do to each other while the user edits, and the
// dialogs that boxes and links open.
#include "ui/main/ProfilePages.h"

#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "base/Exceptions.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "kit/Progress.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/SyncFTPDialog.h"
#include "ui/main/FolderBrowse.h"
#include "ui/main/NamedControls.h"
#include "ui/main/OptionsPage.h"
#include "ui/main/ProfileDefaults.h"
#include "ui/widgets/AdvSelectItems.h"
#include "ui/widgets/GetInput.h"
#include "ui/widgets/HLLabel.h"
#include "ui/widgets/RadioGroup.h"

#include "ui/main/SchedulePage.h"
#include "ui/main/UserAccount.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <exception>

// Keeps the option controls of the profile pages consistent while the user edits, and carries
// values between the pages, the option dialogs and held_. connectHandlers ties each control to a
// handler, which reads the current states, enables or corrects dependent controls and may open a
// dialog. Values without a control on the page live in held_, are copied into a dialog before it
// opens and are taken back when it is accepted. The flag held_.Updating marks changes made by
// code: handlers that would ask, open a dialog or correct another choice test it first.
// UpdateOptionControls recomputes the dependent states in one go, first with corrections allowed,
// then with the flag set.
std::function<bool(TFSyncFTPModel& Dialog)> TProfilePages::ShowRemoteSiteDialog;

namespace {

// The control's own enabled flag (what the user sees on its page).
bool enabledFlag(const QWidget* W) {
    // isEnabled() would also be false when a parent page or window is disabled. This attribute
    // records the control's own setEnabled(false), so the rules give the same answer while the
    // surrounding page is disabled.
    return !W->testAttribute(Qt::WA_ForceDisabled);
}

void enable(std::initializer_list<QWidget*> Controls, bool On) {
    for (QWidget* w : Controls)
        w->setEnabled(On);
}

// Sets Flag for the lifetime of the object and puts back what it was.
class TUpdatingScope {
public:
    // The old value is kept because scopes can nest: an inner scope that ends inside an outer one
    // puts back true, not false, so the outer block stays protected. It must be captured before
    // the body sets the flag.
    explicit TUpdatingScope(bool& Flag) : flag_(Flag), before_(Flag) { flag_ = true; }
    ~TUpdatingScope() { flag_ = before_; }

private:
    bool& flag_;
    bool before_;
};

const QString FolderMaskCaption = QStringLiteral("Ordnermasken");
const QString RestrictionsCaption = QStringLiteral("Dateimasken-Einschränkungen");

} // namespace

// ---- Wiring ----

void TProfilePages::connectHandlers() {
    // Check boxes react to every change, as the transfers expect.
    auto onToggle = [this](QAbstractButton* Box, void (TProfilePages::*Handler)()) {
        // toggled is also emitted when code calls setChecked, so these handlers run while values
        // are being loaded as well. A handler that changes other choices therefore has to test
        // held_.Updating itself.
        connect(Box, &QAbstractButton::toggled, this, [this, Handler](bool) { (this->*Handler)(); });
    };
    // Radio buttons run their handler when they become selected.
    auto onSelect = [this](QRadioButton* Button, void (TProfilePages::*Handler)()) {
        // Switching within a group emits toggled twice, once for the button that goes off and once
        // for the one that comes on. Without the test on On, the handler of the deselected button
        // would run too and could store the choice just left.
        connect(Button, &QRadioButton::toggled, this, [this, Handler](bool On) {
            if (On) (this->*Handler)();
        });
    };
    // Dialog boxes and buttons react to the user's click only.
    auto onClick = [this](QAbstractButton* Button, void (TProfilePages::*Handler)()) {
        // clicked is not emitted by setChecked, so loading a profile or correcting a box from code
        // opens no dialog through these connections. Qt emits it after the state has changed, so
        // the handler already sees the new state.
        connect(Button, &QAbstractButton::clicked, this, [this, Handler](bool) { (this->*Handler)(); });
    };
    auto onLink = [this](THotLinkLabel* Link, void (TProfilePages::*Handler)()) {
        connect(Link, &THotLinkLabel::Clicked, this, [this, Handler] { (this->*Handler)(); });
    };

    // Both direction boxes share one handler, since it derives everything from the two states
    // together and does not need to know which one changed.
    onToggle(cbLeftToRight, &TProfilePages::cbRightToLeftClick);
    onToggle(cbRightToLeft, &TProfilePages::cbRightToLeftClick);
    onSelect(rbNormalSync, &TProfilePages::rbNormalSyncClick);
    onSelect(rbMoveFiles, &TProfilePages::rbMoveFilesClick);

    onToggle(cbDetectMoved, &TProfilePages::cbDetectMovedClick);
    onSelect(cbAdjustOnLeft, &TProfilePages::cbAdjustOnLeftClick);
    onSelect(cbAdjustOnRight, &TProfilePages::cbAdjustOnRightClick);
    onSelect(rbAdjustAuto, &TProfilePages::rbAdjustAutoClick);
    onToggle(cbExactMirror, &TProfilePages::cbExactMirrorClick);
    onClick(cbSmartTracking, &TProfilePages::cbSmartTrackingMouseUp);
    // The link runs the same handler as the box. As the box is already checked then, the handler
    // goes straight to the dialog, which lets the user edit the settings again without unchecking
    // first.
    onLink(hllSmartTracking, &TProfilePages::cbSmartTrackingMouseUp);
    onClick(cbMoveDeletedInto, &TProfilePages::cbMoveDeletedIntoClick);
    // The archive question and the label reading come with the user's
    // click; a box set by code only updates what depends on it.
    onClick(cbCreateNewFolderEachDay, &TProfilePages::cbCreateNewFolderEachDayClick);
    connect(cbCreateNewFolderEachDay, &QCheckBox::toggled, this,
            [this](bool On) { cbIncludeTimeInCreatedFolderNames->setEnabled(On); });
    onClick(cbVolumeLabel, &TProfilePages::cbVolumeLabelChange);
    // Switching the box off must restore the neutral caption even when code does it, as the failed
    // label reading does. Switching it on from code is ignored here, so no drive is read and no
    // warning appears during loading.
    connect(cbVolumeLabel, &QCheckBox::toggled, this, [this](bool On) {
        if (!On) cbVolumeLabelChange();
    });

    onToggle(cbWait, &TProfilePages::cbWaitClick);
    onToggle(cbTolerateDisconnections, &TProfilePages::cbWaitClick);
    onToggle(cbDatabase, &TProfilePages::cbDatabaseClick);
    onToggle(cbRetryFileList, &TProfilePages::cbRetryAfterChange);
    onToggle(cbRetryProfile, &TProfilePages::cbRetryAfterChange);
    onToggle(cbFilterSizes, &TProfilePages::cbFilterSizesChange);
    onToggle(cbFilterTimestamps, &TProfilePages::cbFilterTimestampsChange);
    onToggle(cbDateiDatum, &TProfilePages::cbDateiDatumClick);
    onToggle(cbSpeedLimit, &TProfilePages::cbSpeedLimitChange);
    onToggle(cbCopyOnly, &TProfilePages::cbCopyOnlyClick);
    onToggle(cbIgnore1Hour, &TProfilePages::cbIgnore1HourClick);
    onToggle(cbIgnore2Secs, &TProfilePages::cbIgnore2SecsClick);
    onToggle(cbStoreTimeStampsInNameR, &TProfilePages::cbStoreTimeStampsInNameRClick);
    onToggle(cbPartialFileUpdating, &TProfilePages::cbPartialFileUpdatingClick);
    onToggle(cbWarnDeleting, &TProfilePages::cbWarnDeletingClick);
    onToggle(cbWarnDeletingFolderPerc, &TProfilePages::cbWarnDeletingFolderPercClick);
    onToggle(cbUA_DeleteFiles, &TProfilePages::cbUA_DeleteFilesClick);
    onToggle(cbEncryption, &TProfilePages::cbEncryptionClick);
    onToggle(cbDecryptR2L, &TProfilePages::cbEncryptionClick);
    onToggle(cbUnzipAll, &TProfilePages::cbEncryptionClick);

    onClick(cbUseZIPPackages, &TProfilePages::cbUseZIPPackagesClick);
    // Covers changes made by setChecked, which do not reach the clicked handler. The dependent box
    // stays right without opening the ZIP dialog.
    connect(cbUseZIPPackages, &QCheckBox::toggled, this,
            [this](bool On) { cbZipDirectlyToDest->setEnabled(On); });
    // Passing false tells the method that no check box was just switched on, so a cancelled dialog
    // leaves cbUseZIPPackages as it is.
    connect(HotLinkLabel5, &THotLinkLabel::Clicked, this, [this] { EditZipPackageSettings(false); });
    onToggle(cbCompressIndividually, &TProfilePages::cbCompressIndividuallyClick);

    onClick(hllFolderMasks, &TProfilePages::hllFolderMasksClick);
    onClick(cbRestrictions, &TProfilePages::cbRestrictionsClick);
    onClick(cbMultipleVersions, &TProfilePages::cbMultipleVersionsClick);
    onClick(cbSecurityAndShares, &TProfilePages::cbSecurityAndSharesClick);
    onClick(cbExecute, &TProfilePages::cbExecuteClick);
    onClick(cbCacheDestination, &TProfilePages::cbCacheDestinationClick);
    onClick(cbOverrideEmail, &TProfilePages::cbOverrideEmailClick);
    onClick(cbAlternateDataStreams, &TProfilePages::cbAlternateDataStreamsClick);
    onLink(hlMoveSettings, &TProfilePages::hlMoveSettingsClick);
    onLink(hllMorePaths, &TProfilePages::hllMorePathsClick);
    onLink(hllNetworkConnections, &TProfilePages::hllNetworkConnectionsClick);
    onLink(hllRunAsUser, &TProfilePages::hllRunAsUserClick);
    onLink(hllShowSummary, &TProfilePages::hllShowSummaryClick);
    onLink(hllVerifyNow, &TProfilePages::hllVerifyNowClick);
    connect(lbDefaults, &THotLinkLabel::Clicked, this, [this] { ShowProfileDefaults(*this); });

    onToggle(cbSelectBaseFolderItems, &TProfilePages::cbSelectBaseFolderItemsChange);
    onLink(hlEditList, &TProfilePages::hlEditListClick);
    onClick(cbSubfolders, &TProfilePages::cbSubfoldersClick);

    onClick(btLeftPath, &TProfilePages::btLeftPathClick);
    onClick(btRightPath, &TProfilePages::btRightPathClick);
    // editingFinished comes with Enter or loss of focus and not from setText, so the setText in
    // basePathExit cannot start the handler again.
    connect(edLeftPath, &QLineEdit::editingFinished, this, [this] { basePathExit(true); });
    connect(edRightPath, &QLineEdit::editingFinished, this, [this] { basePathExit(false); });
    onClick(btLeftFTP, &TProfilePages::btLeftFTPClick);
    onClick(btRightFTP, &TProfilePages::btRightFTPClick);
}

// ---- Dialogs ----

bool TProfilePages::execDialog(const char* Name) {
    // A name that yields no QDialog gives false, the same as Cancel. Callers can therefore treat a
    // missing dialog and a cancelled one alike and keep their old values.
    auto* dialog = qobject_cast<QDialog*>(OptionDialog(Name));
    if (!dialog) return false;
    return dialog->exec() == QDialog::Accepted;
}

// Clears the box on the page and its twin in the dialog. cbCacheDestinationClick takes its result
// from the twin, so a twin left checked would bring the option back the next time the dialog is
// opened and closed.
void TProfilePages::uncheckCacheDestination() {
    TUpdatingScope updating(held_.Updating);
    cbCacheDestination->setChecked(false);
    if (OptionDialogsExist()) SetChecked("TFCacheDestination.cbCacheDestination", false);
}

// ---- Directions and mode ----

void TProfilePages::DirectionsClicked() {
    cbRightToLeftClick();
}

// Selects the side that is written to: left to right gives the right side, right to left gives the
// left side. With both directions checked the first test wins and the right side is chosen; with
// neither, the selection stays as it is.
void TProfilePages::sideFollowsDirection() {
    if (cbLeftToRight->isChecked())
        cbAdjustOnRight->setChecked(true);
    else if (cbRightToLeft->isChecked())
        cbAdjustOnLeft->setChecked(true);
}

// Central rule for directions and mode; the two radio handlers end up here as well. It first
// settles whether moving is allowed, then derives the options that need a one-way run, and finally
// calls the handlers whose result depends on the direction. Corrections of the user's choices in
// the first part are skipped while held_.Updating is set, but the enabled states are computed
// either way.
void TProfilePages::cbRightToLeftClick() {
    const bool both = cbLeftToRight->isChecked() && cbRightToLeft->isChecked();
    // Moving is ruled out when both directions are checked. One direction, or none, leaves it
    // available. The following rules read this enabled flag back instead of testing the directions
    // again.
    rbMoveFiles->setEnabled(!both);
    cbCacheDestination->setEnabled(enabledFlag(rbMoveFiles));
    if (!held_.Updating) {
        if (enabledFlag(rbMoveFiles)) {
            rbMoveFiles->setToolTip(QStringLiteral("Dies verschiebt die Dateien und löscht die Originale!"));
            // With SmartTracking on, the side for moved files was settled through its own dialog,
            // so a change of direction must not overwrite it.
            if (!cbSmartTracking->isChecked()) sideFollowsDirection();
        } else {
            rbMoveFiles->setToolTip(
                QStringLiteral("(verfügbar, wenn nur in eine Richtung synchronisiert wird)"));
            // Selecting the other button is how a radio button is unchecked.
            rbNormalSync->setChecked(true);
        }
        // A disabled box must not stay checked, or the option would remain in force with no way
        // for the user to switch it off.
        if (!enabledFlag(cbCacheDestination) && cbCacheDestination->isChecked()) uncheckCacheDestination();
    }
    // Exact mirroring needs one direction and files that stay at the source. Left to right with
    // rbNormalSync gives true; the same direction with rbMoveFiles gives false, and so do both
    // directions together.
    const bool exactAllowed = enabledFlag(rbMoveFiles) && !rbMoveFiles->isChecked();
    cbExactMirror->setEnabled(exactAllowed);
    cbAdjustCase->setEnabled(exactAllowed);
    Label71->setEnabled(exactAllowed);
    cbAdjustFolderTimes->setEnabled(exactAllowed && Krutils::IsNTPlatform);
    cbDontScanDest->setEnabled(enabledFlag(rbMoveFiles));
    cbAlwaysCopy->setEnabled(enabledFlag(rbMoveFiles));
    cbSecurityAndShares->setEnabled(Krutils::IsWin2000OrLater);
    // Runs after the enabled flags above are set, because it unchecks whatever they have just
    // disabled. It does so even while held_.Updating is set, so a combination that is not allowed
    // does not survive loading either.
    for (QCheckBox* box : {cbDontScanDest, cbAlwaysCopy, cbExactMirror, cbAdjustCase, cbAdjustFolderTimes})
        if (!enabledFlag(box)) box->setChecked(false);
    tsSchedule->cbCacheRight->setEnabled(cbLeftToRight->isChecked() && !cbRightToLeft->isChecked());
    // Called directly because a box that stays checked emits no signal. If the direction changes
    // while exact mirroring is on, the side for moved files still has to follow.
    cbExactMirrorClick();
    hlMoveSettings->setEnabled(rbMoveFiles->isChecked());
    rgVolumeShadowing->setEnabled(!rbMoveFiles->isChecked());
    // The fast mode of partial updating depends on cbRightToLeft, so a change of direction has to
    // recompute it.
    cbPartialFileUpdatingClick();
}

void TProfilePages::rbNormalSyncClick() {
    if (!held_.Updating) cbRightToLeftClick();
}

void TProfilePages::rbMoveFilesClick() {
    if (!held_.Updating) cbRightToLeftClick();
}

// ---- Moved files and SmartTracking ----

void TProfilePages::cbDetectMovedClick() {
    // Detection makes the two sides selectable, while the automatic choice also needs
    // SmartTracking. The selected button's handler is then run by hand, because enabling a button
    // emits no toggled signal and the stored side and the dialog's list must match it again.
    const bool detect = cbDetectMoved->isChecked();
    cbAdjustOnLeft->setEnabled(detect);
    cbAdjustOnRight->setEnabled(detect);
    rbAdjustAuto->setEnabled(detect && cbSmartTracking->isChecked());
    if (detect) {
        if (cbAdjustOnLeft->isChecked())
            cbAdjustOnLeftClick();
        else if (cbAdjustOnRight->isChecked())
            cbAdjustOnRightClick();
        else if (rbAdjustAuto->isChecked())
            rbAdjustAutoClick();
    } else if (OptionDialogsExist()) {
        // Entry 0 of the dialog's list stands for no detection. This keeps the dialog in step with
        // the unchecked box when it is next opened.
        SetItemIndex("TFSmartTracking.rbNewMovedFiles", 0);
    }
}

// Two numberings meet here. held_.MovedFilesSide uses 1 for left, 2 for right and 3 for automatic,
// while the dialog's list uses 0 for no detection, 1 for automatic, 2 for left and 3 for right.
// Left is thus stored as 1 but shown as entry 2.
void TProfilePages::cbAdjustOnLeftClick() {
    if (held_.Updating) return;
    held_.MovedFilesSide = 1;
    // Exact mirroring from left to right changes the right side, so adjusting on the left
    // contradicts it. The later choice wins and mirroring is switched off. cbAdjustOnRightClick
    // applies the same rule for the opposite direction.
    if (cbLeftToRight->isChecked() && cbExactMirror->isChecked()) cbExactMirror->setChecked(false);
    if (OptionDialogsExist()) SetItemIndex("TFSmartTracking.rbNewMovedFiles", 2);
}

void TProfilePages::cbAdjustOnRightClick() {
    if (held_.Updating) return;
    held_.MovedFilesSide = 2;
    if (cbRightToLeft->isChecked() && cbExactMirror->isChecked()) cbExactMirror->setChecked(false);
    if (OptionDialogsExist()) SetItemIndex("TFSmartTracking.rbNewMovedFiles", 3);
}

void TProfilePages::rbAdjustAutoClick() {
    if (held_.Updating) return;
    held_.MovedFilesSide = 3;
    if (OptionDialogsExist()) SetItemIndex("TFSmartTracking.rbNewMovedFiles", 1);
}

// The reverse of the rule in the side handlers: switching mirroring on turns SmartTracking off and
// selects the side being written to. From left to right that is the right side, whose handler
// objects to mirroring only if right to left is checked, so the two rules do not undo each other
// in a one-way run.
void TProfilePages::cbExactMirrorClick() {
    if (cbExactMirror->isChecked() && !held_.Updating) {
        cbSmartTracking->setChecked(false);
        if (cbLeftToRight->isChecked())
            cbAdjustOnRight->setChecked(true);
        else
            cbAdjustOnLeft->setChecked(true);
    }
    cbLargerMeansNewer->setEnabled(!cbExactMirror->isChecked());
}

// Runs after the click has changed the box, and again from the link while it is checked. Switching
// on prepares the dialog, then either takes over its values or falls back to a fixed side.
// Switching off has to replace the automatic side, which is available only with SmartTracking.
void TProfilePages::cbSmartTrackingMouseUp() {
    if (cbSmartTracking->isChecked()) {
        cbExactMirror->setChecked(false);
        const bool dialogs = OptionDialogsExist();
        if (dialogs) {
            SetText("TFSmartTracking.edDeletedFilesFolderL", held_.DeletedFilesFolderLeft);
            SetText("TFSmartTracking.edDeletedFilesFolderR", held_.DeletedFilesFolderRight);
        }
        // Must come before the dialog opens: it copies the current choice on the page into the
        // dialog's list, so the user starts from the present setting.
        cbDetectMovedClick();
        if (!dialogs || !execDialog("TFSmartTracking")) {
            // Without an accepted dialog, a stored side of 1 or 2 means a fixed side was in use:
            // SmartTracking goes off again and that side is selected. Any other value, such as 3
            // for automatic, gives a null pointer and leaves the box checked.
            QRadioButton* side = held_.MovedFilesSide == 1   ? cbAdjustOnLeft
                                 : held_.MovedFilesSide == 2 ? cbAdjustOnRight
                                                             : nullptr;
            if (side) {
                cbSmartTracking->setChecked(false);
                side->setChecked(true);
                if (enabledFlag(side)) side->setFocus();
            }
        } else {
            held_.DeletedFilesFolderLeft = Text("TFSmartTracking.edDeletedFilesFolderL").trimmed().left(255);
            held_.DeletedFilesFolderRight = Text("TFSmartTracking.edDeletedFilesFolderR").trimmed().left(255);
            // From here the boxes only reflect what the dialog returned. Without the flag,
            // selecting a side would run its handler, which would write the stored side and the
            // dialog's list again.
            TUpdatingScope updating(held_.Updating);
            cbMoveDeletedInto->setChecked(!held_.DeletedFilesFolderLeft.isEmpty());
            const int item = ItemIndex("TFSmartTracking.rbNewMovedFiles");
            // Entry 0 switches detection off and the entries above it switch it on. Entry 2, for
            // example, checks cbDetectMoved and selects cbAdjustOnLeft.
            cbDetectMoved->setChecked(item > 0);
            if (item == 1)
                rbAdjustAuto->setChecked(true);
            else if (item == 2)
                cbAdjustOnLeft->setChecked(true);
            else if (item == 3)
                cbAdjustOnRight->setChecked(true);
            held_.MovedFilesSide = 3;
        }
    } else if (rbAdjustAuto->isChecked()) {
        sideFollowsDirection();
    }
    // Computed last, since both branches may have changed the two boxes it depends on.
    rbAdjustAuto->setEnabled(cbSmartTracking->isChecked() && cbDetectMoved->isChecked());
    hllSmartTracking->setEnabled(cbSmartTracking->isChecked());
}

void TProfilePages::cbMoveDeletedIntoClick() {
    // Runs for a box just switched on. Cancelling the dialog keeps the folders held so far and
    // leaves the box checked.
    if (held_.Updating || !cbMoveDeletedInto->isChecked() || !OptionDialogsExist()) return;
    SetText("TFFoldersForDeletedFiles.edDeletedFilesFolderL", held_.DeletedFilesFolderLeft);
    SetText("TFFoldersForDeletedFiles.edDeletedFilesFolderR", held_.DeletedFilesFolderRight);
    if (execDialog("TFFoldersForDeletedFiles")) {
        held_.DeletedFilesFolderLeft = Text("TFFoldersForDeletedFiles.edDeletedFilesFolderL").trimmed();
        held_.DeletedFilesFolderRight = Text("TFFoldersForDeletedFiles.edDeletedFilesFolderR").trimmed();
    }
}

// Asks when at least one of the two archive boxes is off; if both are already on there is nothing
// to offer. Answering no leaves the daily folder option on. The last line runs in every case,
// which lets UpdateOptionControls use this handler with the flag set just to refresh the dependent
// box.
void TProfilePages::cbCreateNewFolderEachDayClick() {
    if (cbCreateNewFolderEachDay->isChecked() && !held_.Updating &&
        !(cbNeedArchiveFlags->isChecked() && cbClearArchiveFlags->isChecked())) {
        if (Krutils::AskQuestion(
                "Diese Option sollte nur zusammen mit dem \"Archiv\"-Dateiattribut verwendet "
                "werden.\r\n\r\nSollen die \"Archiv\"-Optionen nun eingeschaltet werden?",
                true, false)) {
            cbNeedArchiveFlags->setChecked(true);
            cbClearArchiveFlags->setChecked(true);
        }
    }
    cbIncludeTimeInCreatedFolderNames->setEnabled(cbCreateNewFolderEachDay->isChecked());
}

void TProfilePages::cbVolumeLabelChange() {
    if (held_.Updating) return;
    if (!cbVolumeLabel->isChecked()) {
        cbVolumeLabel->setText(QStringLiteral("Datenträgerbezeichnung rechts überprüfen"));
        return;
    }
    QString left = edLeftPath->text(), right = edRightPath->text(), label;
    // Paths may fail to resolve and drives may not be readable while the user is still editing. An
    // exception from any of these calls is treated like an empty label and ends in the warning
    // below, not in the event loop.
    try {
        SyncFileStuff::ResolveVolumeLabelPath(left);
        SyncFileStuff::ResolveVolumeLabelPath(right);
        Krutils::GetVolumeLabel(right, QString(), QString(), QString(), 0, label);
    } catch (const std::exception&) {
        label.clear();
    }
    if (!label.isEmpty()) {
        cbVolumeLabel->setText(QStringLiteral("Datenträger rechts: ") + label);
        return;
    }
    QString root;
    // The root is needed just for the text of the warning. If it cannot be extracted, the whole
    // right path is shown, so the user still learns which location was meant.
    try {
        root = QString::fromUtf8(Krutils::ExtractPathRoot(right.toUtf8()));
    } catch (const std::exception&) {
        root = right;
    }
    Krutils::ShowWarningW(QStringLiteral("Konnte die Volumenbezeichnung für \"") + root +
                          QStringLiteral("\" nicht lesen, oder das Laufwerk hat keine Bezeichnung."));
    // The handler runs again for the unchecked box and sets its caption.
    cbVolumeLabel->setChecked(false);
}

// ---- Enable-only rules ----

void TProfilePages::cbWaitClick() {
    // Two boxes share the minutes field, so it stays usable while either applies. A box that is
    // checked but disabled does not count.
    const bool on = (cbWait->isChecked() && enabledFlag(cbWait)) ||
                    (cbTolerateDisconnections->isChecked() && enabledFlag(cbTolerateDisconnections));
    enable({edWaitMins, Label9, lbWaitUpTo}, on);
    // toInt gives 0 for empty or non-numeric text as well, so an empty field, "abc" and "0" all
    // become 60, while "5" is kept. Loaded values are left alone because of the flag.
    if (cbWait->isChecked() && !held_.Updating && edWaitMins->text().trimmed().toInt() == 0)
        edWaitMins->setText(QStringLiteral("60"));
}

void TProfilePages::cbDatabaseClick() {
    if (!held_.Updating) cbWaitClick();
}

// The delay and the repeat choice serve both retry boxes, so they are disabled only when neither
// is checked.
void TProfilePages::cbRetryAfterChange() {
    enable({lbSeconds, edRetryAfterSeconds, lbRetryAfter, rbRetryOnce, rbInfiniteRetries},
           cbRetryFileList->isChecked() || cbRetryProfile->isChecked());
}

void TProfilePages::cbFilterSizesChange() {
    enable({edMinSize, edMaxSize, lbSize1, lbSize2, Label8, Label83}, cbFilterSizes->isChecked());
}

void TProfilePages::cbFilterTimestampsChange() {
    // The fixed date range and the relative age exclude each other, and the one switched on last
    // wins. Unchecking the other box runs its handler, which finds itself unchecked and merely
    // disables its fields, so the two do not call each other endlessly.
    if (cbFilterTimestamps->isChecked() && cbDateiDatum->isChecked() && !held_.Updating)
        cbDateiDatum->setChecked(false);
    enable({dtMinDate, dtMaxDate, lbTimestamps}, cbFilterTimestamps->isChecked());
    // This box applies to either kind of time filter, so both handlers compute it from both
    // states. If each looked at its own box alone, the one that runs last would disable it for the
    // other.
    cbTimeFilterFolders->setEnabled(cbFilterTimestamps->isChecked() || cbDateiDatum->isChecked());
}

void TProfilePages::cbDateiDatumClick() {
    if (cbDateiDatum->isChecked() && cbFilterTimestamps->isChecked() && !held_.Updating)
        cbFilterTimestamps->setChecked(false);
    enable({comboDateiDatum, edDateiTage, edDateiStunden, edDateiMinuten, lbTage, lbStunden, lbMinuten},
           cbDateiDatum->isChecked());
    cbTimeFilterFolders->setEnabled(cbFilterTimestamps->isChecked() || cbDateiDatum->isChecked());
}

void TProfilePages::cbSpeedLimitChange() {
    enable({edSpeedLimit, lbSpeedLimit}, cbSpeedLimit->isChecked());
}

void TProfilePages::cbCopyOnlyClick() {
    enable({edCopyOnly, lbCopyOnly}, cbCopyOnly->isChecked());
}

void TProfilePages::cbIgnore1HourClick() {
    enable({edMaxHours, lbExactHour, lbExactHour2}, cbIgnore1Hour->isChecked());
}

void TProfilePages::cbIgnore2SecsClick() {
    enable({edMaxSeconds, lbMaxSeconds, lbMaxSeconds2}, cbIgnore2Secs->isChecked());
}

void TProfilePages::cbStoreTimeStampsInNameRClick() {
    cbUTC->setEnabled(cbStoreTimeStampsInNameR->isChecked());
}

void TProfilePages::cbPartialFileUpdatingClick() {
    const bool on = cbPartialFileUpdating->isChecked();
    cbUseRemoteMD5Service->setEnabled(on);
    // The fast mode needs partial updating and the right to left direction together, which is why
    // cbRightToLeftClick calls this handler too.
    cbPartialFastMode->setEnabled(on && cbRightToLeft->isChecked());
}

void TProfilePages::cbWarnDeletingClick() {
    enable({edWarnDeleting, lbWarnDeleting, lbWarnDeleting2}, cbWarnDeleting->isChecked());
}

void TProfilePages::cbWarnDeletingFolderPercClick() {
    enable({edWarnDeletingFolderPerc, lbWarnDeletingFolderPerc, lbWarnDeletingFolderPerc2},
           cbWarnDeletingFolderPerc->isChecked());
}

void TProfilePages::cbUA_DeleteFilesClick() {
    edMaxDelete->setEnabled(cbUA_DeleteFiles->isChecked());
}

void TProfilePages::cbEncryptionClick() {
    enable({rbDES, rbAES, rbZIPPassword, edEncryptionPassword, lbEncryptionPassword, edConfirm, lbConfirm,
            cbDecryptR2L},
           cbEncryption->isChecked());
}

// ---- ZIP page ----

void TProfilePages::cbUseZIPPackagesClick() {
    cbZipDirectlyToDest->setEnabled(cbUseZIPPackages->isChecked());
    // The dialog opens just for a box switched on by the user. Loading sets held_.Updating, and
    // Preparing suppresses the dialog in the same way; the dependent box above is refreshed
    // regardless.
    if (cbUseZIPPackages->isChecked() && !held_.Updating && !Preparing) EditZipPackageSettings(true);
}

// Copies the page's values into the dialog, runs it and copies them back on acceptance.
// FromCheckBox decides what Cancel means: after a click on the box the option is switched off
// again, after the link everything stays. If the option dialogs do not exist, the outcome is the
// same as Cancel.
void TProfilePages::EditZipPackageSettings(bool FromCheckBox) {
    bool accepted = false;
    if (OptionDialogsExist()) {
        SetChecked("TFZIPPackageConfig.cbUseZIPPackages", cbUseZIPPackages->isChecked());
        SetChecked("TFZIPPackageConfig.cbNeedArchiveFlags", cbNeedArchiveFlags->isChecked());
        SetChecked("TFZIPPackageConfig.cbClearArchiveFlags", cbClearArchiveFlags->isChecked());
        SetChecked("TFZIPPackageConfig.cbUseRemoteService", held_.ZipViaRemoteService);
        accepted = execDialog("TFZIPPackageConfig");
    }
    // Opened after the dialog has closed, so it covers just the transfer back. The boxes then take
    // the dialog's values without their handlers correcting them halfway through.
    TUpdatingScope updating(held_.Updating);
    if (accepted) {
        cbUseZIPPackages->setChecked(Checked("TFZIPPackageConfig.cbUseZIPPackages"));
        cbNeedArchiveFlags->setChecked(Checked("TFZIPPackageConfig.cbNeedArchiveFlags"));
        cbClearArchiveFlags->setChecked(Checked("TFZIPPackageConfig.cbClearArchiveFlags"));
        held_.ZipViaRemoteService = Checked("TFZIPPackageConfig.cbUseRemoteService");
        // Packages and individual compression exclude each other. The handler of the other box has
        // the same rule in reverse, but it is held back by the flag, so it is applied here by
        // hand.
        if (cbUseZIPPackages->isChecked()) cbCompressIndividually->setChecked(false);
    } else if (FromCheckBox) {
        cbUseZIPPackages->setChecked(false);
    }
}

void TProfilePages::cbCompressIndividuallyClick() {
    if (cbCompressIndividually->isChecked() && cbUseZIPPackages->isChecked() && !held_.Updating)
        cbUseZIPPackages->setChecked(false);
    cbEncryptionClick();
}

// ---- Boxes and links that open a dialog ----

void TProfilePages::hllFolderMasksClick() {
    // With no mask and neither option set, both options are offered as switched on. Once a mask or
    // an option is held, the stored choice is shown unchanged.
    if (held_.FolderMasks.isEmpty() && !held_.FolderMaskOption1 && !held_.FolderMaskOption2)
        held_.FolderMaskOption1 = held_.FolderMaskOption2 = true;
    // The dialog works on copies and cancelled starts as true, so the held values change only
    // after an explicit confirmation.
    bool cancelled = true, option1 = held_.FolderMaskOption1, option2 = held_.FolderMaskOption2;
    QString value;
    GetInput::CaptionOverride = FolderMaskCaption;
    GetInput::InputDialog(
        QStringLiteral("Geben Sie die Maske an, die auf Ordner angewendet werden soll (semikolongetrennt)"),
        0, cancelled, held_.FolderMasks,
        QStringLiteral("Diese Einstellungen regeln das Verhalten der Ordner-Masken:"),
        QStringLiteral("Den gesamten Baum nach passenden Ordnern durchsuchen"),
        QStringLiteral("Alle Unterordner von passenden Ordnern mitanwählen"), &option1, &option2, false,
        value);
    if (!cancelled) {
        held_.FolderMasks = value.trimmed();
        held_.FolderMaskOption1 = option1;
        held_.FolderMaskOption2 = option2;
    }
    TUpdatingScope updating(held_.Updating);
    // The click has already flipped the button, so its state is derived again from the mask. With
    // a mask held, clicking and cancelling leaves it checked; confirming an empty mask unchecks
    // it.
    hllFolderMasks->setChecked(!held_.FolderMasks.isEmpty());
}

void TProfilePages::cbRestrictionsClick() {
    // Without a mask or a direction there is nothing to show yet, so left to right is offered as
    // the starting choice.
    if (held_.Restrictions.isEmpty() && !held_.RestrictOption1 && !held_.RestrictOption2)
        held_.RestrictOption1 = true;
    bool cancelled = true, option1 = held_.RestrictOption1, option2 = held_.RestrictOption2;
    QString value;
    GetInput::CaptionOverride = RestrictionsCaption;
    GetInput::InputDialog(
        QStringLiteral(
            "In einer Richtung sollen nur Dateien kopiert werden, die zu folgenden Masken passen:"),
        0, cancelled, held_.Restrictions,
        QStringLiteral("Die Einschränkung gilt für folgende Kopierrichtung:"),
        QStringLiteral("links nach rechts"), QStringLiteral("rechts nach links"), &option1, &option2, true,
        value);
    if (!cancelled) {
        held_.Restrictions = value.trimmed();
        held_.RestrictOption1 = option1;
        held_.RestrictOption2 = option2;
    }
    TUpdatingScope updating(held_.Updating);
    cbRestrictions->setChecked(!held_.Restrictions.isEmpty());
    // A direction without a mask has no meaning. Clearing both also undoes the starting choice
    // made above when the user cancels, so nothing is left over in held_.
    if (!cbRestrictions->isChecked()) held_.RestrictOption1 = held_.RestrictOption2 = false;
}

void TProfilePages::cbMultipleVersionsClick() {
    if (held_.Updating || !cbMultipleVersions->isChecked() || !OptionDialogsExist()) return;
    // The dialog has its own copy of the box. It is set before opening so that both agree, and
    // cleared again after Cancel, because the page's state would otherwise differ from what the
    // dialog holds.
    SetChecked("TFKeepMultipleBackupVersions.cbMultipleVersions", true);
    const bool accepted = execDialog("TFKeepMultipleBackupVersions");
    TUpdatingScope updating(held_.Updating);
    if (!accepted) SetChecked("TFKeepMultipleBackupVersions.cbMultipleVersions", false);
    cbMultipleVersions->setChecked(accepted && Checked("TFKeepMultipleBackupVersions.cbMultipleVersions"));
}

void TProfilePages::cbSecurityAndSharesClick() {
    if (held_.Updating || !cbSecurityAndShares->isChecked() || !OptionDialogsExist()) return;
    const bool accepted = execDialog("TFSecurityAndShares");
    TUpdatingScope updating(held_.Updating);
    // The box stands for four separate options. It stays checked if the dialog was accepted with
    // at least one of them set; accepting with none selected unchecks it just as Cancel does.
    cbSecurityAndShares->setChecked(accepted && (Checked("TFSecurityAndShares.cbCopyOwner") ||
                                                 Checked("TFSecurityAndShares.cbCopyGroup") ||
                                                 Checked("TFSecurityAndShares.cbCopyPermissions") ||
                                                 Checked("TFSecurityAndShares.cbShares")));
}

void TProfilePages::cbExecuteClick() {
    if (held_.Updating || !cbExecute->isChecked() || !OptionDialogsExist()) return;
    SetText("TFExecuteBeforeAfter.edBeforeScript", held_.ExecuteBefore);
    SetText("TFExecuteBeforeAfter.edAfterScript", held_.ExecuteAfter);
    if (execDialog("TFExecuteBeforeAfter")) {
        held_.ExecuteBefore = Text("TFExecuteBeforeAfter.edBeforeScript");
        held_.ExecuteAfter = Text("TFExecuteBeforeAfter.edAfterScript");
    }
    TUpdatingScope updating(held_.Updating);
    // Derived from the held scripts and not from the dialog's result. Cancelling with a script
    // already held keeps the box checked, while one without any script goes off.
    cbExecute->setChecked(!held_.ExecuteBefore.isEmpty() || !held_.ExecuteAfter.isEmpty());
}

// The boxes below open their dialog on every click: the box shows checked
// while the dialog is open and then what the dialog decided.
void TProfilePages::cbCacheDestinationClick() {
    if (!OptionDialogsExist()) return;
    TUpdatingScope updating(held_.Updating);
    cbCacheDestination->setChecked(true);
    execDialog("TFCacheDestination");
    // The state is read from the dialog's own box whichever way the dialog was closed; the return
    // value of execDialog is not used.
    cbCacheDestination->setChecked(Checked("TFCacheDestination.cbCacheDestination"));
}

void TProfilePages::cbOverrideEmailClick() {
    if (!OptionDialogsExist()) return;
    TUpdatingScope updating(held_.Updating);
    cbOverrideEmail->setChecked(true);
    execDialog("TFOverrideEmailSettings");
    // The box sums up the dialog: one of the four switches or a recipient is enough to keep it
    // checked. Recipients made up of blanks count as none.
    cbOverrideEmail->setChecked(Checked("TFOverrideEmailSettings.cbNoEmail") ||
                                Checked("TFOverrideEmailSettings.cbNoLogFiles") ||
                                Checked("TFOverrideEmailSettings.cbOnlyWhenError") ||
                                Checked("TFOverrideEmailSettings.cbNoDriveMissingEmail") ||
                                !Text("TFOverrideEmailSettings.edRecipients").trimmed().isEmpty());
}

void TProfilePages::cbAlternateDataStreamsClick() {
    if (!OptionDialogsExist()) return;
    TUpdatingScope updating(held_.Updating);
    cbAlternateDataStreams->setChecked(true);
    execDialog("TFAlternateDataStreams");
    cbAlternateDataStreams->setChecked(Checked("TFAlternateDataStreams.cbSplitResourceForks"));
}

void TProfilePages::hlMoveSettingsClick() {
    if (OptionDialogsExist()) execDialog("TFMoveSettings");
}

void TProfilePages::hllMorePathsClick() {
    if (OptionDialogsExist()) {
        SetText("TFMorePaths.edRightPath", held_.IntermediateRightPath);
        SetChecked("TFMorePaths.cbContinueAfterInterimIncomplete", held_.ContinueAfterInterimIncomplete);
        if (execDialog("TFMorePaths")) {
            held_.IntermediateRightPath = Text("TFMorePaths.edRightPath");
            held_.ContinueAfterInterimIncomplete = Checked("TFMorePaths.cbContinueAfterInterimIncomplete");
        }
    }
    // The asterisk tells the user that a further path is set without opening the dialog. It is
    // computed after Cancel as well, from the value still held.
    hllMorePaths->setText(held_.IntermediateRightPath.isEmpty() ? QStringLiteral("(mehr)")
                                                                : QStringLiteral("(*mehr)"));
}

void TProfilePages::hllNetworkConnectionsClick() {
    if (!OptionDialogsExist()) return;
    // A snapshot is taken before the dialog runs and put back unless it is accepted. After
    // acceptance nothing is copied, so the connections stay as the dialog left them.
    TNetworkConnection left, right;
    GetConnections(left, right);
    if (!execDialog("TFTmxNetworkConnections")) SetConnections(left, right);
}

void TProfilePages::hllRunAsUserClick() {
    UserAccount::EditLogOnAccount(held_.RunAsUser, held_.RunAsDomain, held_.RunAsPassword, QString());
}

namespace {

// A run from a link: its error is shown, not passed on into the event loop,
// and the shared progress window goes away with the run.
void runFromLink(const std::function<void()>& Run) {
    // Calling an empty std::function would throw std::bad_function_call, so a link without a
    // callback does nothing, and the progress window is not touched either.
    if (!Run) return;
    try {
        Run();
    } catch (const std::exception& e) {
        Krutils::ShowExceptionError(e, nullptr);
    }
    TFProgress::EndProgress(Progress::FProgress, true);
}

} // namespace

void TProfilePages::hllShowSummaryClick() {
    runFromLink(OnShowSummary);
}

void TProfilePages::hllVerifyNowClick() {
    runFromLink(OnVerifyNow);
}

// ---- Subfolders and item selection ----

void ProfilePages::SetSubfolderCheckState(TProfileFormHeld& Held, QCheckBox& S, QCheckBox& T,
                                          QWidget* EditList) {
    // The state of cbSelectBaseFolderItems changes below, and its toggled handler would otherwise
    // open the selection dialog from inside this update.
    TUpdatingScope updating(Held.Updating);
    static const QString dots = QStringLiteral("...");
    // Either of these texts stands for the whole tree, which is stored as an empty selection with
    // the subfolder box fully checked. For "*", the selection is cleared, S becomes checked, T is
    // unchecked further down and the edit link is disabled.
    if (Held.BaseFolderSelection == u"*" || Held.BaseFolderSelection == u"/") {
        S.setCheckState(Qt::Checked);
        Held.BaseFolderSelection.clear();
    }
    // An active selection is shown as a partly checked box with dots after its text. The endsWith
    // test keeps repeated calls from adding more dots, and the other branch removes them again.
    if (T.checkState() != Qt::Unchecked && !Held.BaseFolderSelection.isEmpty()) {
        S.setTristate(true);
        S.setCheckState(Qt::PartiallyChecked);
        if (!S.text().endsWith(dots)) S.setText(S.text() + dots);
    } else {
        // setTristate(false) does not change the current state, so a partly checked box has to be
        // turned into a checked one explicitly.
        if (S.checkState() == Qt::PartiallyChecked) S.setCheckState(Qt::Checked);
        S.setTristate(false);
        if (S.text().endsWith(dots)) S.setText(S.text().chopped(dots.size()));
    }
    // All subfolders and a selection exclude each other. If T is checked but the selection is
    // empty while S is checked, T goes off here.
    if (S.checkState() == Qt::Checked) T.setCheckState(Qt::Unchecked);
    if (EditList) EditList->setEnabled(T.checkState() != Qt::Unchecked);
}

void TProfilePages::UpdateSubfolderCheckState() {
    // The wizard's twins of the two boxes are not part of these pages.
    ProfilePages::SetSubfolderCheckState(held_, *cbSubfolders, *cbSelectBaseFolderItems, hlEditList);
}

void TProfilePages::cbSelectBaseFolderItemsChange() {
    // Switching the box off, or changing it while no profile is shown, just brings the two boxes
    // in line. The held selection text is not cleared for an ordinary selection, so checking the
    // box again offers it for editing.
    if (held_.Updating) return;
    if (cbSelectBaseFolderItems->checkState() == Qt::Unchecked || !held_.ProfileShown)
        UpdateSubfolderCheckState();
    else
        SelectItems(false);
    hlEditList->setEnabled(cbSelectBaseFolderItems->checkState() != Qt::Unchecked);
}

void TProfilePages::hlEditListClick() {
    SelectItems(false);
}

void TProfilePages::cbSubfoldersClick() {
    // The box has three states only while a selection is active. A click then opens the selection
    // for editing, and accepting it sets the box again through UpdateSubfolderCheckState.
    if (!held_.Updating && cbSubfolders->isTristate()) SelectItems(false);
}

// Lets the user choose items below the base folders, or converts the held selection without a
// dialog when Silent is set. It returns 1 when a selection was taken over and 2 when it was
// cancelled, a path is empty, the shell is unavailable or the settings could not be read. The
// silent path still shows the warnings and errors that come before it.
int TProfilePages::SelectItems(bool Silent) {
    if (!Krutils::ShellAvailable) {
        Krutils::ShowWarningW(SystemTexts::FunctionUnavailable);
        return 2;
    }
    if (edLeftPath->text().trimmed().isEmpty() || edRightPath->text().trimmed().isEmpty()) {
        Krutils::ShowWarningW(QStringLiteral("Bitte wählen Sie zuerst den linken und rechten Pfad aus."));
        return 2;
    }
    TFAdvSelectItems::TProfileSettings settings;
    // A temporary profile takes the settings from the main form, so the selection works with what
    // the user sees now, including edits not yet stored. Resolving the paths may throw; the error
    // is shown and the held selection stays.
    try {
        tProfile profile(&main_);
        profile.TakeSettingsFromMainForm();
        profile.ResolveBasePaths(true);
        settings.LeftPath = profile.LeftPathExpanded;
        settings.RightPath = profile.RightPathExpanded;
        settings.IncludeSubfolders = profile.IncludeSubfolders;
        settings.ProcessHiddenFiles = profile.ProcessHiddenFiles;
    } catch (const std::exception& e) {
        Krutils::ShowExceptionError(e, nullptr);
        return 2;
    }
    QString text;
    int result = 2;
    if (Silent) {
        text = TFAdvSelectItems::ConvertSilently(settings, held_.BaseFolderSelection);
        result = 1;
    } else {
        TFAdvSelectItems dialog(window());
        dialog.Profile = settings;
        dialog.SelectionText = held_.BaseFolderSelection;
        // The hook runs after the dialog has its settings and current selection but before it
        // opens, so a listener finds it filled.
        if (OnSelectItemsDialog) OnSelectItemsDialog(dialog);
        if (dialog.exec() == QDialog::Accepted) {
            text = dialog.GetSelectionText();
            result = 1;
        }
    }
    // On Cancel the local text is still empty. Storing it without this test would erase the held
    // selection.
    if (result == 1) {
        // A selection left as it was does not clear earlier edits.
        if (text != held_.BaseFolderSelection) held_.Modified = true;
        held_.BaseFolderSelection = text;
        UpdateSubfolderCheckState();
    }
    return result;
}

// ---- Base paths ----

void TProfilePages::browseBasePath(bool Left) {
    if (!Krutils::ShellAvailable) {
        Krutils::ShowWarningW(SystemTexts::FolderChoiceUnavailable);
        return;
    }
    QLineEdit* path = Left ? edLeftPath : edRightPath;
    const QString title = Left ? QStringLiteral("Bitte wählen Sie den Basisordner für die linke Seite:")
                               : QStringLiteral("Bitte wählen Sie den Basisordner für die rechte Seite:");
    QString chosen;
    // The dialog starts from the typed path with its macros expanded, while the field keeps the
    // text as typed. It is replaced only when a folder was chosen.
    if (FolderBrowse::ChooseFolder(window(), title, SyncFileStuff::ExpandPathMacros(path->text(), 0), chosen))
        path->setText(chosen);
}

// Compares the expanded path with the trimmed text and writes back only if the expansion changed
// something. Blanks around the path alone do not cause a rewrite.
void TProfilePages::basePathExit(bool Left) {
    QLineEdit* path = Left ? edLeftPath : edRightPath;
    const QString typed = path->text().trimmed();
    const QString expanded = SyncFileStuff::ExpandOwnHome(typed);
    if (expanded != typed) path->setText(expanded);
}

// Tests the left path first and stops at the first relative one, putting the focus there, so the
// user deals with one problem at a time. True means that neither path was found to be relative.
bool TProfilePages::CheckBasePaths() {
    for (const bool left : {true, false}) {
        // A field that still has the focus may not have emitted editingFinished yet. Expanding
        // here makes the test see the final path.
        basePathExit(left);
        QLineEdit* path = left ? edLeftPath : edRightPath;
        if (!SyncFileStuff::IsRelativeBasePath(path->text(), left)) continue;
        Krutils::ShowWarning(SyncFileStuff::RelativeBasePathText(left, path->text()));
        path->setFocus();
        return false;
    }
    return true;
}

void TProfilePages::btLeftPathClick() {
    browseBasePath(true);
}

void TProfilePages::btRightPathClick() {
    browseBasePath(false);
}

// Edits the remote address of one side. The credentials are kept apart from the visible path,
// joined with it for the dialog and split off again afterwards, so they do not appear in the path
// field. The references pick the side once, so the rest of the code is the same for both.
void TProfilePages::editRemoteSite(bool Left) {
    QLineEdit* path = Left ? edLeftPath : edRightPath;
    QByteArray& credentials = Left ? held_.LeftCredentials : held_.RightCredentials;
    TInternetProtocolSettings& protocol = Left ? held_.LeftProtocol : held_.RightProtocol;
    // Timestamps in names are an option of the right side. For the left side the value is false
    // and is not written back at the end, so the box keeps its state.
    bool tempNames = !Left && cbStoreTimeStampsInNameR->isChecked();
    bool autoResume = cbAutoResume->isChecked();
    TFSyncFTPModel dialog;
    QString newUrl;
    // ShowRemoteSiteDialog is handed in as the callback that shows the dialog. The edited address
    // comes back in newUrl, and the two local flags are written to the boxes after acceptance.
    const bool accepted =
        SyncFTP::EditSettings(dialog, SyncProfileBaseClass::JoinUrlCredentials(path->text(), credentials),
                              true, protocol, tempNames, !Left, autoResume, enabledFlag(cbAutoResume), true,
                              &held_.HttpOptions, newUrl, ShowRemoteSiteDialog);
    // Cancel leaves everything as it was, also credentials that a path
    // without a scheme could not carry through the joined form.
    if (!accepted) return;
    QString rest;
    SyncProfileBaseClass::SplitUrlCredentials(newUrl, credentials, rest);
    path->setText(rest);
    cbAutoResume->setChecked(autoResume);
    if (!Left) cbStoreTimeStampsInNameR->setChecked(tempNames);
}

void TProfilePages::btLeftFTPClick() {
    editRemoteSite(true);
}

void TProfilePages::btRightFTPClick() {
    editRemoteSite(false);
}

// ---- Every dependent state ----

void TProfilePages::UpdateOptionControls() {
    tsSchedule->cbRepeatClick();
    tsSchedule->cbScheduledClick();
    cbDatabaseClick();
    cbWaitClick();
    cbExactMirrorClick();
    // The order matters if both time filters are checked: unless held_.Updating is set, this call
    // unchecks cbDateiDatum, so the date range wins. The next call then finds the conflict gone.
    cbFilterTimestampsChange();
    cbDateiDatumClick();
    cbFilterSizesChange();
    // The same rule as in cbRightToLeftClick, applied here first because moving has to be
    // deselected before the mode handlers are chosen below.
    const bool oneWay = !(cbLeftToRight->isChecked() && cbRightToLeft->isChecked());
    rbMoveFiles->setEnabled(oneWay);
    cbCacheDestination->setEnabled(oneWay);
    if (!oneWay && rbMoveFiles->isChecked()) rbNormalSync->setChecked(true);
    // A button that was already selected emits no signal, so its handler is called directly.
    // Either one leads to cbRightToLeftClick, which computes the direction rules.
    if (rbMoveFiles->isChecked())
        rbMoveFilesClick();
    else if (rbNormalSync->isChecked())
        rbNormalSyncClick();
    if (!enabledFlag(cbCacheDestination) && cbCacheDestination->isChecked()) uncheckCacheDestination();

    // From here the handlers should just set enabled states. Without the flag,
    // cbCreateNewFolderEachDayClick could ask its archive question and cbUseZIPPackagesClick would
    // open its dialog for every profile that uses packages.
    held_.Updating = true;
    hllSmartTracking->setEnabled(cbSmartTracking->isChecked());
    cbCreateNewFolderEachDayClick();
    tsSchedule->cbUseSimplifiedChange();
    cbUseZIPPackagesClick();
    cbIgnore1HourClick();
    cbIgnore2SecsClick();
    cbRetryAfterChange();
    // With the flag set, the side handlers it calls return at once, so the stored side is kept and
    // the enabled states are still refreshed.
    cbDetectMovedClick();
    cbUA_DeleteFilesClick();
    tsSchedule->cbCheckNetworkClick();
    tsSchedule->cbTimeWindowClick();
    cbSpeedLimitChange();
    cbCopyOnlyClick();
    cbPartialFileUpdatingClick();
    cbEncryptionClick();
    cbWarnDeletingFolderPercClick();
    cbWarnDeletingClick();
    cbStoreTimeStampsInNameRClick();
    cbZipDirectlyToDest->setEnabled(cbUseZIPPackages->isChecked());
    held_.Updating = false;
}
