/*
 * Builds a dialog in two columns, owners, groups and access rights on the left and network shares
 * on the right, and keeps dependent controls greyed out until the box they belong to is checked.
 * The constructor makes the controls, lays them out and then connects the boxes to four rule
 * methods, which read check marks and set enabled states without changing a value. The same four
 * methods run again when the dialog is shown from code, so the first display agrees with the
 * boxes. Nothing is stored here: the choices stay in the public controls, to be set and read
 * there.
 */
#include "ui/main/SecurityAndShares.h"

#include "base/SystemTexts.h"
#include "ui/main/DialogControls.h"
#include "ui/widgets/KrButton.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace DialogControls;

namespace {

// In pixels; the rows for the target domain and the DENY limit use it as their left margin too, so
// they line up with the indented boxes.
constexpr int Indent = 20;

// A box that belongs to the box above it, set in under it.
void addIndented(QVBoxLayout* Column, QWidget* Control) {
    // The row has no parent yet; addLayout below hands it to Column. The stretch of 1 gives the
    // control the full width that remains beside the gap.
    auto* row = new QHBoxLayout;
    row->addSpacing(Indent);
    row->addWidget(Control, 1);
    Column->addLayout(row);
}

} // namespace

// The controls are created in reading order, the left column before the right and OK last. No tab
// order is set, so the Tab key follows the order of creation: a new control belongs at its place
// in this sequence as well as in the layout.
TFSecurityAndShares::TFSecurityAndShares(TFSyncMainCommon* /*Main*/, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TFSecurityAndShares"));
    SetDialogFont(*this);
    setWindowTitle(QStringLiteral("Sicherheit und Freigaben"));

    const QString update = QStringLiteral("Existierende Dateien aktualisieren (langsam!)");
    Label2 = Label(this, "Label2", SystemTexts::SecurityExplained);
    cbCopyOwner = CheckBox(this, "cbCopyOwner", QStringLiteral("Besitzerangabe (Owner) kopieren"));
    cbCompareOwner = CheckBox(this, "cbCompareOwner", update);
    cbCopyGroup = CheckBox(this, "cbCopyGroup", QStringLiteral("Gruppenangabe (Group) kopieren"));
    cbCompareGroup = CheckBox(this, "cbCompareGroup", update);
    cbCopyPermissions = CheckBox(this, "cbCopyPermissions", QStringLiteral("Zugriffsrechte kopieren"));
    cbComparePermissions = CheckBox(this, "cbComparePermissions", update);
    // Three boxes share one caption: their accessible names tell which copy
    // box they belong to.
    cbCompareOwner->setAccessibleName(update + QStringLiteral(" (Owner)"));
    cbCompareGroup->setAccessibleName(update + QStringLiteral(" (Group)"));
    cbComparePermissions->setAccessibleName(update + QStringLiteral(" (Zugriffsrechte)"));
    cbProcessBaseFolder =
        CheckBox(this, "cbProcessBaseFolder", QStringLiteral("Ausgangsordner ebenfalls angleichen"));
    cbTranslateSIDs = CheckBox(this, "cbTranslateSIDs",
                               QStringLiteral("Security IDs zwischen Computern/Domains übersetzen"));
    Label28 = Label(this, "Label28", QStringLiteral("Ziel-Domäne Rechte Seite (optional):"));
    edTargetDomain = Edit(this, "edTargetDomain", Label28->text());
    Label28->setBuddy(edTargetDomain);
    cbFullProcessing =
        CheckBox(this, "cbFullProcessing",
                 QStringLiteral("Selten benötigte experimentelle zusätzliche Verarbeitung, um\n"
                                "1:1-Übereinstimmung der effektiven Rechte zu erzielen. Verer-\n"
                                "bung wird neu berechnet und bei Bedarf an- und ausgeschaltet. "));
    Label3 =
        Label(this, "Label3", QStringLiteral("Maximale Anzahl an VERWEIGERN-Einträgen, die hinzugefügt"));
    Label4 = Label(this, "Label4", QStringLiteral("werden dürfen, um häufiger zu vererben:"));
    udDENY = new QSpinBox(this);
    udDENY->setObjectName(QStringLiteral("udDENY"));
    // The spin box keeps to these limits for values set from code too: 9 would become 7, and -1
    // would become 0.
    udDENY->setRange(0, 7);
    udDENY->setValue(0);
    // The caption is one sentence split over two labels. Joined with a space, it gives a screen
    // reader the whole question instead of its second half.
    udDENY->setAccessibleName(SpokenCaption(Label3->text() + u' ' + Label4->text()));
    // Two digits wide in the box's own font, plus 30 pixels: with digits 7 pixels wide that makes
    // 44.
    udDENY->setFixedWidth(udDENY->fontMetrics().horizontalAdvance(u'0') * 2 + 30);
    edDENY = udDENY;
    Label4->setBuddy(udDENY);

    Label1 = Label(this, "Label1",
                   QStringLiteral("  FREIGABEN:\n"
                                  "  Diese Einstellung dupliziert Ordnerfreigaben auf dem\n"
                                  "  anderen Rechner. Sie können damit einen Backup-Server\n"
                                  "  mit allen Freigaben erstellen, der im Notfall sofort\n"
                                  "  die Stelle des Hauptservers übernehmen kann.\n"
                                  "  Geben Sie bitte im Hauptfenster ein lokales Laufwerk\n"
                                  "  und einen UNC-Pfad an, z. B. \\\\backupserver\\c\\ordner."));
    cbShares = CheckBox(this, "cbShares", QStringLiteral("Netzwerkfreigaben kopieren (mit Zugriffsrechten)"));
    cbShareSelectedFoldersOnly = CheckBox(this, "cbShareSelectedFoldersOnly",
                                          QStringLiteral("Nur die Freigaben der ausgewählten Ordner"));
    cbShareUpdatePaths =
        CheckBox(this, "cbShareUpdatePaths", QStringLiteral("Pfade existierender Freigaben aktualisieren"));
    cbShareUpdatePermissions = CheckBox(this, "cbShareUpdatePermissions",
                                        QStringLiteral("Rechte existierender Freigaben aktualisieren"));
    cbShareTranslatePaths = CheckBox(this, "cbShareTranslatePaths",
                                     QStringLiteral("Pfade der Freigaben übersetzen, falls sie auf\n"
                                                    "dem Zielsystem abweichen. Dies ist nur möglich\n"
                                                    "bei den Basisordnern der Synchronisation und\n"
                                                    "deren Unterordnern."),
                                     true);
    btOK = Button(this, "btOK", QStringLiteral("OK"));
    btOK->setDefault(true);

    auto* security = new QVBoxLayout;
    security->addWidget(Label2);
    security->addSpacing(6);
    // Each compare box goes directly under its copy box, the same pairing that cbCopyOwnerClick
    // uses for the enabled states.
    for (auto [copy, compare] :
         {std::pair{cbCopyOwner, cbCompareOwner}, std::pair{cbCopyGroup, cbCompareGroup},
          std::pair{cbCopyPermissions, cbComparePermissions}}) {
        security->addWidget(copy);
        addIndented(security, compare);
    }
    security->addWidget(cbProcessBaseFolder);
    security->addWidget(cbTranslateSIDs);
    auto* domain = new QHBoxLayout;
    domain->setContentsMargins(Indent, 0, 0, 0);
    domain->addWidget(Label28);
    domain->addWidget(edTargetDomain, 1);
    security->addLayout(domain);
    security->addWidget(cbFullProcessing);
    // Label3 spans both columns, and Label4 starts the next row with the spin box behind it.
    // Without vertical spacing the two labels read as one sentence; the stretch in column 1 and
    // the left alignment keep the box next to the words.
    auto* deny = new QGridLayout;
    deny->setContentsMargins(Indent, 0, 0, 0);
    deny->setVerticalSpacing(0);
    deny->addWidget(Label3, 0, 0, 1, 2);
    deny->addWidget(Label4, 1, 0);
    deny->addWidget(udDENY, 1, 1, Qt::AlignLeft);
    deny->setColumnStretch(1, 1);
    security->addLayout(deny);
    // Both columns end in a stretch, so the shorter one stays at the top instead of spreading its
    // boxes apart.
    security->addStretch();

    auto* shares = new QVBoxLayout;
    shares->addWidget(Label1);
    shares->addSpacing(6);
    shares->addWidget(cbShares);
    for (QWidget* w : std::initializer_list<QWidget*>{cbShareSelectedFoldersOnly, cbShareUpdatePaths,
                                                      cbShareUpdatePermissions, cbShareTranslatePaths})
        addIndented(shares, w);
    shares->addStretch();

    auto* columns = new QHBoxLayout;
    columns->addLayout(security);
    columns->addSpacing(16);
    columns->addLayout(shares);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(ButtonRow(btOK));

    // The toggled signal also fires when code changes a box, so loaded settings update the enabled
    // states just as a click does. The three copy boxes share one handler because some controls
    // depend on whether at least one of them is checked.
    for (QCheckBox* copy : {cbCopyOwner, cbCopyGroup, cbCopyPermissions})
        connect(copy, &QCheckBox::toggled, this, [this] { cbCopyOwnerClick(); });
    connect(cbShares, &QCheckBox::toggled, this, [this] { cbSharesClick(); });
    connect(cbFullProcessing, &QCheckBox::toggled, this, [this] { cbFullProcessingClick(); });
    connect(cbTranslateSIDs, &QCheckBox::toggled, this, [this] { cbTranslateSIDsClick(); });
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
}

// The toggled signal stays silent for a box that is set to the state it already has, so a dialog
// whose boxes remain unchecked would show its dependent controls enabled. Running the rules at
// each show from code closes that gap. Spontaneous events come from the window system, for
// instance on restoring a minimized window, and change no box.
void TFSecurityAndShares::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (Event->spontaneous()) return;
    cbCopyOwnerClick();
    cbSharesClick();
    cbFullProcessingClick();
    cbTranslateSIDsClick();
}

// Each compare box follows its own copy box, while the last three controls need at least one of
// the copy boxes. With only cbCopyGroup checked, cbCompareGroup and those three are enabled, and
// cbCompareOwner and cbComparePermissions are grey. Greying a box leaves its check mark, so the
// earlier choice returns with the copy box.
void TFSecurityAndShares::cbCopyOwnerClick() {
    cbCompareOwner->setEnabled(cbCopyOwner->isChecked());
    cbCompareGroup->setEnabled(cbCopyGroup->isChecked());
    cbComparePermissions->setEnabled(cbCopyPermissions->isChecked());
    const bool any = cbCopyOwner->isChecked() || cbCopyGroup->isChecked() || cbCopyPermissions->isChecked();
    cbProcessBaseFolder->setEnabled(any);
    cbTranslateSIDs->setEnabled(any);
    cbFullProcessing->setEnabled(any);
}

// The share boxes depend on cbShares alone; the choices in the left column have no influence on
// them.
void TFSecurityAndShares::cbSharesClick() {
    const bool on = cbShares->isChecked();
    for (QCheckBox* b :
         {cbShareSelectedFoldersOnly, cbShareUpdatePaths, cbShareUpdatePermissions, cbShareTranslatePaths})
        b->setEnabled(on);
}

// Both halves of the split caption change together with the spin box. The number in it is kept
// while it is grey.
void TFSecurityAndShares::cbFullProcessingClick() {
    const bool on = cbFullProcessing->isChecked();
    Label3->setEnabled(on);
    Label4->setEnabled(on);
    udDENY->setEnabled(on);
}

// The domain's label and field go grey together; a name already typed stays in the field.
void TFSecurityAndShares::cbTranslateSIDsClick() {
    const bool on = cbTranslateSIDs->isChecked();
    Label28->setEnabled(on);
    edTargetDomain->setEnabled(on);
}
