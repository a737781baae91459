/*
 * Lets the user choose how many older versions of replaced files are kept and in which folder. The
 * widgets themselves hold the values; there is no separate result. Two kinds of rules work on
 * them: UpdateEnabled only greys controls out and follows each toggle, while the click handlers
 * may also change values and run on user clicks and from FormShow. An event filter on the folder
 * edit cleans the name when the user leaves the field.
 */
#include "ui/main/KeepMultipleBackupVersions.h"

#include "app/TmxProfile.h"
#include "base/KrutilsMessages.h"
#include "ui/main/DialogControls.h"
#include "ui/widgets/KrButton.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace DialogControls;

namespace {

const QString DefaultFolder = QStringLiteral("Older");

} // namespace

TFKeepMultipleBackupVersions::TFKeepMultipleBackupVersions(TFSyncMainCommon* /*Main*/, QWidget* Parent)
    : tKrForm(QStringLiteral("TFKeepMultipleBackupVersions"), Parent) {
    // Always centred on the main window: no placement of its own.
    RestorePlacement = false;
    SavePlacementOnHide = false;
    SetDialogBorder(true);
    SetDialogFont(*this);
    setWindowTitle(QStringLiteral("Mehrere Backup-Versionen erhalten"));

    Label2 = Label(this, "Label2",
                   QStringLiteral("  Wenn Dateien auf einer Seite durch neuerere Versionen\n"
                                  "  von der anderen Seite ersetzt werden, können die älteren\n"
                                  "  Versionen erhalten werden, indem er sie umbenannt und\n"
                                  "  auf Wunsch in spezielle Ordner für ältere Versionen\n"
                                  "  verschoben werden. Das Bennennungsschema ist fest\n"
                                  "  programmiert. Zum Beispiel würde eine Datei namens\n"
                                  "  Letter.doc umbenannt in Letter.$1$.doc."));
    cbMultipleVersions =
        CheckBox(this, "cbMultipleVersions", QStringLiteral("Mehrere Versionen erhalten, max."));
    // Takes its caption from the check box, which therefore has to be created first; the folder
    // edit below does the same.
    edMaxVersions = Edit(this, "edMaxVersions", cbMultipleVersions->text());
    edMaxVersions->setText(QStringLiteral("2"));
    edMaxVersions->setFixedWidth(40);
    cbUseVersionsFolder = CheckBox(this, "cbUseVersionsFolder", QStringLiteral("in Ordner:"));
    edVersionsFolder = Edit(this, "edVersionsFolder", cbUseVersionsFolder->text(), 255);
    edVersionsFolder->setText(DefaultFolder);
    cbOlderSubfolder = CheckBox(this, "cbOlderSubfolder", QStringLiteral("als Unterordner in jedem Ordner"));
    cbOlderTree =
        CheckBox(this, "cbOlderTree", QStringLiteral("Hierarchie in einem 'Older'-Ordner erzeugen"), true);
    btOK = Button(this, "btOK", QStringLiteral("OK"));
    btOK->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label2);
    layout->addSpacing(6);
    auto* count = new QHBoxLayout;
    count->addWidget(cbMultipleVersions);
    count->addWidget(edMaxVersions);
    count->addStretch();
    layout->addLayout(count);
    auto* folder = new QHBoxLayout;
    // The indents of 20 and then 40 pixels show which controls depend on the box above them.
    folder->setContentsMargins(20, 0, 0, 0);
    folder->addWidget(cbUseVersionsFolder);
    folder->addWidget(edVersionsFolder, 1);
    layout->addLayout(folder);
    auto* placement = new QVBoxLayout;
    placement->setContentsMargins(40, 0, 0, 0);
    placement->addWidget(cbOlderSubfolder);
    placement->addWidget(cbOlderTree);
    layout->addLayout(placement);
    layout->addSpacing(6);
    layout->addLayout(ButtonRow(btOK));

    // The enabled states follow the boxes however they change (the
    // profile's transfers set them while the dialog is hidden); the rules
    // that change values run on the user's clicks and on showing only, so
    // that a profile shown and taken back keeps its values.
    for (QCheckBox* box : {cbMultipleVersions, cbUseVersionsFolder})
        connect(box, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    // clicked comes from the user only, whereas setChecked() in code emits just toggled.
    // Connecting these handlers to toggled would let a loaded profile change its own values.
    connect(cbMultipleVersions, &QCheckBox::clicked, this, [this] { cbMultipleVersionsClick(); });
    connect(cbUseVersionsFolder, &QCheckBox::clicked, this, [this] { cbUseVersionsFolderClick(); });
    connect(cbOlderSubfolder, &QCheckBox::clicked, this, [this] { cbOlderSubfolderClick(); });
    connect(cbOlderTree, &QCheckBox::clicked, this, [this] { cbOlderTreeClick(); });
    // A filter is used because the focus event carries the reason for the loss, which the edit's
    // editingFinished signal does not.
    edVersionsFolder->installEventFilter(this);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    DoCreate();
}

// Runs the whole chain of rules once, as if the versions box had been clicked, without changing
// that box. This fills in missing values before the user sees them.
void TFKeepMultipleBackupVersions::FormShow() {
    cbMultipleVersionsClick();
}

// Changes no value or tick, so switching the versions box off and on again brings back the earlier
// choices.
void TFKeepMultipleBackupVersions::UpdateEnabled() {
    const bool versions = cbMultipleVersions->isChecked();
    edMaxVersions->setEnabled(versions);
    cbUseVersionsFolder->setEnabled(versions);
    // Must follow the setEnabled call above, whose effect it reads: with versions off and the
    // folder box still ticked, the result is false and all three folder controls are disabled.
    const bool folder = cbUseVersionsFolder->isEnabled() && cbUseVersionsFolder->isChecked();
    edVersionsFolder->setEnabled(folder);
    cbOlderSubfolder->setEnabled(folder);
    cbOlderTree->setEnabled(folder);
}

void TFKeepMultipleBackupVersions::cbMultipleVersionsClick() {
    // Only the exact text "0" is replaced, whether the box is ticked or not.
    if (edMaxVersions->text() == u"0") edMaxVersions->setText(QStringLiteral("2"));
    UpdateEnabled();
    cbUseVersionsFolderClick();
}

void TFKeepMultipleBackupVersions::cbUseVersionsFolderClick() {
    UpdateEnabled();
    // A name of blanks counts as empty. This runs even when the folder box is not ticked, so a
    // name is ready once it is.
    if (edVersionsFolder->text().trimmed().isEmpty()) edVersionsFolder->setText(DefaultFolder);
}

void TFKeepMultipleBackupVersions::cbOlderSubfolderClick() {
    // setChecked() does not emit clicked, so the two handlers cannot call each other in a loop.
    // Unticking a box leaves the other alone, hence both may be off.
    if (cbOlderSubfolder->isChecked()) cbOlderTree->setChecked(false);
}

void TFKeepMultipleBackupVersions::cbOlderTreeClick() {
    if (cbOlderTree->isChecked()) cbOlderSubfolder->setChecked(false);
}

void TFKeepMultipleBackupVersions::edVersionsFolderExit() {
    const QString name = tProfile::VersionsFolderName(edVersionsFolder->text());
    // Since characters are only taken out, equal length means an unchanged name. "Old/er" shrinks
    // from 6 to 5 characters and goes on to the warning.
    if (name.size() == edVersionsFolder->text().size()) return;
    Krutils::ShowWarningW(QStringLiteral("Unzulässige Zeichen wurden vom Ordnernamen entfernt"));
    edVersionsFolder->setText(name);
}

bool TFKeepMultipleBackupVersions::eventFilter(QObject* Watched, QEvent* Event) {
    // Leaving the field for another control of this window; a window that
    // merely loses the focus (the warning itself, another program) is no
    // leaving.
    if (Watched == edVersionsFolder && Event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(Event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) edVersionsFolderExit();
    }
    // The event is passed on in either case, so the edit still handles its own loss of focus.
    return tKrForm::eventFilter(Watched, Event);
}
