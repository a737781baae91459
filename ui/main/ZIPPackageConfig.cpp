/*
 * Builds the settings dialog for ZIP packages and keeps its controls in step with each other. The
 * constructor lays out the controls, gives them their presets and connects the clicks. FormShow
 * and the click handlers lead to cbTimestampZIPsClick, which works out from the package, remote
 * and timestamp ticks what may be edited. The settings live in the controls alone, so values put
 * in from outside must be in place before the dialog is shown; FormShow then brings the enabled
 * states in line with them.
 */
#include "ui/main/ZIPPackageConfig.h"

#include "ui/main/DialogControls.h"
#include "ui/widgets/MultiEditTool.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace DialogControls;

TFZIPPackageConfig::TFZIPPackageConfig(TFSyncMainCommon* Main, QWidget* Parent)
    : tKrForm(QStringLiteral("TFZIPPackageConfig"), Parent) {
    (void)Main;
    RestorePlacement = false;
    SavePlacementOnHide = false;
    SetDialogFont(*this);
    setWindowTitle(QStringLiteral("Konfiguration der ZIP-Paket-Funktion"));
    // Reads the title back, so it has to follow setWindowTitle.
    setAccessibleName(windowTitle());

    auto* top = new QVBoxLayout(this);
    Label3 =
        Label(this, "Label3",
              QStringLiteral("  Durch die Verwendung von ZIP-Archiven können viele Dateien in einer\n"
                             "  ZIP-Datei komprimiert abgelegt werden. Da der Inhalt dieser Archive bei\n"
                             "  zukünftigen Synchronisationen nicht sichtbar ist, muss sich die Datei-\n"
                             "  sicherung am Archiv-Dateiattribut oder am Dateialter orientieren."));
    Label1 = Label(this, "Label1",
                   QStringLiteral("  Diese Funktion kann auch dazu verwendet werden, das Übertragen von\n"
                                  "  Dateien über ein langsameres Netzwerk zu beschleunigen. Benutzen Sie\n"
                                  "  dann den Brindlewick Remote Service auf dem Zielcomputer, um ZIP-\n"
                                  "  Archive dort zu entpacken (siehe Remote Service Control Panel). "));
    top->addWidget(Label3);
    top->addWidget(Label1);

    const QString useZip = QStringLiteral("Komprimierung der Daten unter Verwendung von ZIP-Paketen");
    cbUseZIPPackages = Named(new QGroupBox(useZip, this), "cbUseZIPPackages", useZip);
    // Qt ticks a group box as soon as it becomes checkable, so the preset "off" has to be set
    // afterwards. While the box is off, Qt disables the controls inside it.
    cbUseZIPPackages->setCheckable(true);
    cbUseZIPPackages->setChecked(false);
    {
        auto* g = new QVBoxLayout(cbUseZIPPackages);
        Label33 = Label(cbUseZIPPackages, "Label33", QStringLiteral("beim Kopieren von links nach rechts"));
        g->addWidget(Label33);
        cbUseRemoteService =
            CheckBox(cbUseZIPPackages, "cbUseRemoteService",
                     QStringLiteral("Brindlewick Remote Service wird benutzt (wie oben beschrieben)"), false);
        cbUseProfileName =
            CheckBox(cbUseZIPPackages, "cbUseProfileName",
                     QStringLiteral("Profilnamen als Dateinamen für die ZIP-Datei benutzen"), false);
        cbTimestampZIPs = CheckBox(cbUseZIPPackages, "cbTimestampZIPs",
                                   QStringLiteral("Aktuelle Zeit in den ZIP-Dateinamen einfügen"), true);
        cbReplaceZIPPackages =
            CheckBox(cbUseZIPPackages, "cbReplaceZIPPackages",
                     QStringLiteral("Bestehende ZIP-Dateien gleichen Namens löschen und ersetzen"), false);
        lbWarnFTPZIPReplacement =
            Label(cbUseZIPPackages, "lbWarnFTPZIPReplacement",
                  QStringLiteral("Bei Zielen wie FTP, WebDAV etc. wird die Zieldatei immer ersetzt"));
        lbWarnFTPZIPReplacement->setContentsMargins(20, 0, 0, 0);
        // The casts give the braced list one element type; check boxes and a label side by side
        // would not deduce to one.
        for (QWidget* w :
             {static_cast<QWidget*>(cbUseRemoteService), static_cast<QWidget*>(cbUseProfileName),
              static_cast<QWidget*>(cbTimestampZIPs), static_cast<QWidget*>(cbReplaceZIPPackages),
              static_cast<QWidget*>(lbWarnFTPZIPReplacement)})
            g->addWidget(w);

        auto* grid = new QGridLayout;
        auto* perArchive = Label(cbUseZIPPackages, nullptr, QStringLiteral("Dateien pro Archiv:"));
        UpDown2 = Named(new QSpinBox(cbUseZIPPackages), "UpDown2", perArchive->text());
        // The range comes before the value: a new QSpinBox ends at 99 and would cut 250 down to
        // 99. The arrows go from 250 to 300 or 200, while typing can give any whole number from 1
        // to 10000.
        UpDown2->setRange(1, 10000);
        UpDown2->setSingleStep(50);
        UpDown2->setValue(250);
        edFilesPerPackage = UpDown2;
        perArchive->setBuddy(UpDown2);
        grid->addWidget(perArchive, 0, 0);
        grid->addWidget(UpDown2, 0, 1);
        Label5 = Label(cbUseZIPPackages, "Label5", QStringLiteral("Neue ZIP-Datei anfangen nach"));
        // A text field, because the preset "5M" carries a letter. This class does not interpret
        // the text; whoever reads the control has to.
        edMaxPackageSize =
            Named(new QLineEdit(QStringLiteral("5M"), cbUseZIPPackages), "edMaxPackageSize", Label5->text());
        Label6 = Label(cbUseZIPPackages, "Label6", QStringLiteral("Bytes ZIP-Dateigröße"));
        grid->addWidget(Label5, 1, 0);
        grid->addWidget(edMaxPackageSize, 1, 1);
        grid->addWidget(Label6, 1, 2);
        // Column 3 holds nothing and takes the spare width, so the fields stay next to their
        // labels.
        grid->setColumnStretch(3, 1);
        g->addLayout(grid);
    }
    top->addWidget(cbUseZIPPackages);

    // The largest file that still goes into a package matters without
    // packages too, so it lives outside their box.
    {
        auto* grid = new QGridLayout;
        Label30 = Label(this, "Label30", QStringLiteral("Maximale Dateigröße:"));
        edMaxSizeForPackage =
            Named(new QLineEdit(QStringLiteral("5M"), this), "edMaxSizeForPackage", Label30->text());
        Label31 = Label(this, "Label31", QStringLiteral("Bytes"));
        Label32 = Label(this, "Label32", QStringLiteral("(größere Dateien werden direkt hinüberkopiert)"));
        grid->addWidget(Label30, 0, 0);
        grid->addWidget(edMaxSizeForPackage, 0, 1);
        grid->addWidget(Label31, 0, 2);
        grid->addWidget(Label32, 0, 3);
        grid->setColumnStretch(4, 1);
        top->addLayout(grid);
    }

    gbFilters = Named(new QGroupBox(QStringLiteral(" Filter "), this), "gbFilters", QStringLiteral("Filter"));
    {
        auto* g = new QVBoxLayout(gbFilters);
        cbNeedArchiveFlags = CheckBox(gbFilters, "cbNeedArchiveFlags",
                                      QStringLiteral("Nur Dateien mit Archiv-Attribut kopieren"), false);
        cbClearArchiveFlags = CheckBox(gbFilters, "cbClearArchiveFlags",
                                       QStringLiteral("Archiv-Attribute zurücksetzen"), false);
        g->addWidget(cbNeedArchiveFlags);
        g->addWidget(cbClearArchiveFlags);
    }
    top->addWidget(gbFilters);

    ElPopupButton1 = Button<QPushButton>(this, "ElPopupButton1", QStringLiteral("OK"));
    ElPopupButton1->setDefault(true);
    btCancel = Button<QPushButton>(this, "btCancel", QStringLiteral("Abbrechen"));
    btOK = Button<QPushButton>(this, "btOK", QStringLiteral("OK"));
    btOK->hide();
    top->addLayout(ButtonRow(ElPopupButton1, btCancel));

    // Closing leaves the controls as they are: after Cancel they still hold what the user changed,
    // so they may be read back only after OK.
    connect(ElPopupButton1, &QPushButton::clicked, this, &TFZIPPackageConfig::accept);
    connect(btCancel, &QPushButton::clicked, this, &TFZIPPackageConfig::reject);
    // The handlers hang on clicked, which Qt sends for the user's clicks but not for setChecked.
    // The ticks set inside the handlers therefore start no further round, and filling in a
    // profile's values does not touch the archive filters.
    connect(cbUseZIPPackages, &QGroupBox::clicked, this, [this] { cbUseZIPPackagesClick(); });
    connect(cbTimestampZIPs, &QCheckBox::clicked, this, [this] { cbTimestampZIPsClick(); });
    connect(cbReplaceZIPPackages, &QCheckBox::clicked, this, [this] { cbTimestampZIPsClick(); });
    connect(cbUseRemoteService, &QCheckBox::clicked, this, [this] { cbUseRemoteServiceClick(); });
}

void TFZIPPackageConfig::FormShow() {
    // The remote box is set here because cbTimestampZIPsClick only reads its tick and leaves its
    // enabled state alone.
    cbUseRemoteService->setEnabled(cbUseZIPPackages->isChecked());
    cbTimestampZIPsClick();
    MultiEditTool::ApplySmallFont(*Label32);
    MultiEditTool::ApplySmallFont(*Label33);
}

// Derives every dependent state anew from the current ticks, so it can be called at any time and
// as often as needed. Example: packages on, remote off, timestamp off gives counts = false and
// replace = true, so the two package limits turn grey and the replacement box opens. Ticking the
// timestamp turns both around.
void TFZIPPackageConfig::cbTimestampZIPsClick() {
    const bool zip = cbUseZIPPackages->isChecked();
    const bool remote = cbUseRemoteService->isChecked();
    // Must run before the states below, which read the timestamp tick set here. The former ticks
    // are not remembered: switching the remote service off again leaves the timestamp on and the
    // replacement off.
    if (remote) {
        // The remote service names and unpacks the archives itself.
        cbTimestampZIPs->setChecked(true);
        cbReplaceZIPPackages->setChecked(false);
        lbWarnFTPZIPReplacement->hide();
    }
    const bool counts = zip && (cbTimestampZIPs->isChecked() || remote);
    for (QWidget* w : {static_cast<QWidget*>(UpDown2), static_cast<QWidget*>(edMaxPackageSize),
                       static_cast<QWidget*>(Label5), static_cast<QWidget*>(Label6)})
        w->setEnabled(counts);
    // These stay usable whatever the ticks say, since the size limit also applies without
    // packages.
    for (QWidget* w : {static_cast<QWidget*>(Label30), static_cast<QWidget*>(Label31),
                       static_cast<QWidget*>(Label32), static_cast<QWidget*>(edMaxSizeForPackage)})
        w->setEnabled(true);
    // Computed, not read back: isEnabled() also answers for the parents.
    const bool naming = zip && !remote;
    // Replacing is offered only for names without the time. With the remote service on, naming is
    // false, so this is false as well and the warning stays hidden.
    const bool replace = naming && !cbTimestampZIPs->isChecked();
    cbUseProfileName->setEnabled(naming);
    cbTimestampZIPs->setEnabled(naming);
    cbReplaceZIPPackages->setEnabled(replace);
    lbWarnFTPZIPReplacement->setVisible(replace);
}

void TFZIPPackageConfig::cbUseRemoteServiceClick() {
    cbTimestampZIPsClick();
}

// Runs after the group box has already changed its tick, so isChecked() gives the new state.
void TFZIPPackageConfig::cbUseZIPPackagesClick() {
    FormShow();
    // Packed backups can only tell new files by the archive attribute.
    if (cbUseZIPPackages->isChecked() && !cbUseRemoteService->isChecked()) {
        // Ticks the filters as a suggestion the user may undo. Switching the packages off does not
        // take the ticks back, and with the remote service ticked the filters stay as they were.
        cbNeedArchiveFlags->setChecked(true);
        cbClearArchiveFlags->setChecked(true);
    }
}
