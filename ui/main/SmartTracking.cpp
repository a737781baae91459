/*
 * Builds the four-page settings dialog in code and keeps its options consistent with one another.
 * The constructor makes the controls with their defaults and connects them; from then on the
 * controls themselves are the only place here where the settings are held. FormShow() brings
 * dependent controls into line each time the dialog appears, and the click handlers see to it that
 * at least one database location stays ticked. OK runs accept(), which checks the folders for
 * deleted files and closes the dialog only when they pass.
 */
#include "ui/main/SmartTracking.h"

#include "app/ProfilePagesAccess.h"
#include "base/KrutilsMessages.h"
#include "ui/main/DeletedFilesFolders.h"
#include "ui/main/DialogControls.h"
#include "ui/widgets/RadioGroup.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace DialogControls;

namespace {

// The third choice of rbDeletions: move deleted files into the folders.
constexpr int MoveIntoFolder = 2;

} // namespace

TFSmartTracking::TFSmartTracking(TFSyncMainCommon* Main, QWidget* Parent)
    : tKrForm(QStringLiteral("TFSmartTracking"), Parent), main_(Main) {
    RestorePlacement = false;
    SavePlacementOnHide = false;
    SetDialogFont(*this);
    setWindowTitle(QStringLiteral("Smart Tracking Settings"));
    setAccessibleName(windowTitle());

    auto* top = new QVBoxLayout(this);
    Label2 = Label(
        this, "Label2",
        QStringLiteral("  SmartTracking bewahrt Informationen in einer Datenbank, die mit dem Profilnamen "
                       "verknüpft ist.\n"
                       "  Beim ersten Start speichert die Software den Status der Dateien. Ab dem "
                       "zweiten Mal werden die\n"
                       "  Einstellungen in diesem Dialogfenster aktiv. Benennen Sie das Profil nicht "
                       "um, da es sonst die\n"
                       "  Datenbank nicht wiederfindet. Verwenden Sie nicht mehr als ein Profil für die "
                       "Synchronisation\n"
                       "  derselben Ordner."));
    top->addWidget(Label2);

    PageControl1 = Named(new QTabWidget(this), "PageControl1", QStringLiteral("SmartTracking"));
    top->addWidget(PageControl1, 1);

    // ---- Moved files ----
    ElTabSheet1 = Named(new QWidget, "ElTabSheet1", QStringLiteral("Verschobene Dateien"));
    // The page is made without a parent; addTab() hands it to the tab widget, which owns and
    // deletes it from here on. The other three pages are added the same way.
    PageControl1->addTab(ElTabSheet1, QStringLiteral("Verschobene Dateien"));
    {
        auto* l = new QVBoxLayout(ElTabSheet1);
        rbNewMovedFiles = Named(
            new TRadioGroup(
                QStringLiteral(" Verschobene Dateien angleichen "),
                {QStringLiteral("Aus"), QStringLiteral("Vollautomatisch"),
                 QStringLiteral("Positionen auf der linken Seite anpassen (rechte Seite ist maßgeblich)"),
                 QStringLiteral("Positionen auf der rechten Seite anpassen (linke Seite ist maßgeblich)")},
                ElTabSheet1),
            "rbNewMovedFiles", QStringLiteral(" Verschobene Dateien angleichen "));
        // Index 0 is "Aus", so moved files are left alone until another choice is made.
        rbNewMovedFiles->SetItemIndex(0);
        l->addWidget(rbNewMovedFiles);
        l->addStretch(1);
    }

    // ---- Deleted files ----
    ElTabSheet2 = Named(new QWidget, "ElTabSheet2", QStringLiteral("Gelöschte Dateien"));
    PageControl1->addTab(ElTabSheet2, QStringLiteral("Gelöschte Dateien"));
    {
        auto* l = new QVBoxLayout(ElTabSheet2);
        // The order of the captions matters, because other methods use the indices: 0 copies back,
        // 1 ignores, and 2 is MoveIntoFolder, which accept() and browse() test for. A caption
        // inserted before the last one would need both numbers changed.
        rbDeletions = Named(new TRadioGroup(QStringLiteral(" Dateien, die auf einer Seite gelöscht wurden "),
                                            {QStringLiteral("Von der anderen Seite wieder dorthin kopieren"),
                                             QStringLiteral("Ignorieren"),
                                             QStringLiteral("In Order für gelöschte Dateien verschieben")},
                                            ElTabSheet2),
                            "rbDeletions", QStringLiteral(" Dateien, die auf einer Seite gelöscht wurden "));
        rbDeletions->SetItemIndex(0);
        l->addWidget(rbDeletions);
        Label1 = Label(ElTabSheet2, "Label1", QStringLiteral("&Ordner für gelöschte Dateien:"));
        Label1->setTextFormat(Qt::AutoText);
        l->addWidget(Label1);
        auto* grid = new QGridLayout;
        edDeletedFilesFolderL = Edit(ElTabSheet2, "edDeletedFilesFolderL", QStringLiteral("L:"), 255, 320);
        edDeletedFilesFolderR = Edit(ElTabSheet2, "edDeletedFilesFolderR", QStringLiteral("R:"), 255, 320);
        btDeletedFilesFolderL = FolderButton(ElTabSheet2, "btDeletedFilesFolderL", QStringLiteral("L:"));
        btDeletedFilesFolderR = FolderButton(ElTabSheet2, "btDeletedFilesFolderR", QStringLiteral("R:"));
        // The buddy makes the accelerator in "&Ordner" lead to the left edit; the right one has
        // only the plain label "R:".
        Label1->setBuddy(edDeletedFilesFolderL);
        grid->addWidget(Label(ElTabSheet2, nullptr, QStringLiteral("L:")), 0, 0);
        grid->addWidget(edDeletedFilesFolderL, 0, 1);
        grid->addWidget(btDeletedFilesFolderL, 0, 2);
        grid->addWidget(Label(ElTabSheet2, nullptr, QStringLiteral("R:")), 1, 0);
        grid->addWidget(edDeletedFilesFolderR, 1, 1);
        grid->addWidget(btDeletedFilesFolderR, 1, 2);
        l->addLayout(grid);
        Label5 = Label(ElTabSheet2, "Label5",
                       QStringLiteral("Für FTP-, SSH- oder WebDAV-Server geben Sie\n"
                                      "bitte einen absoluten Pfad an (mit / beginnen)"));
        l->addWidget(Label5);
        l->addStretch(1);
        connect(btDeletedFilesFolderL, &QPushButton::clicked, this, [this] { btDeletedFilesFolderLClick(); });
        connect(btDeletedFilesFolderR, &QPushButton::clicked, this, [this] { btDeletedFilesFolderRClick(); });
    }

    // ---- Conflicts ----
    ElTabSheet3 = Named(new QWidget, "ElTabSheet3", QStringLiteral("Konflikte"));
    PageControl1->addTab(ElTabSheet3, QStringLiteral("Konflikte"));
    {
        auto* l = new QVBoxLayout(ElTabSheet3);
        rgDateConflicts =
            Named(new TRadioGroup(
                      QStringLiteral(" Dateien, die auf beiden Seiten geändert wurden "),
                      {QStringLiteral("Neueste Version kopieren"), QStringLiteral("Nichts tun"),
                       QStringLiteral("Immer links nach rechts kopieren"),
                       QStringLiteral("Immer rechts nach links kopieren"),
                       QStringLiteral("Auf einer Seite umbenennen und beide Versionen synchronisieren")},
                      ElTabSheet3),
                  "rgDateConflicts", QStringLiteral(" Dateien, die auf beiden Seiten geändert wurden "));
        // Index 1 is "Nichts tun": by default a file changed on both sides is not copied in either
        // direction.
        rgDateConflicts->SetItemIndex(1);
        l->addWidget(rgDateConflicts);
        const QString bothNew =
            QStringLiteral("Unterschiedliche Dateien (gleicher Name) nicht in Datenbank sind Konflikt");
        // A checkable group box serves as the check box here: its title is the caption and the
        // options that depend on it sit inside the frame.
        cbBothNewConflict = Named(new QGroupBox(bothNew, ElTabSheet3), "cbBothNewConflict", bothNew);
        cbBothNewConflict->setCheckable(true);
        cbBothNewConflict->setChecked(true);
        auto* g = new QVBoxLayout(cbBothNewConflict);
        cbBothNewConflictCheckArchiveFlagAndTimestamp = CheckBox(
            cbBothNewConflict, "cbBothNewConflictCheckArchiveFlagAndTimestamp",
            QStringLiteral("Nur bei Dateien mit Archiv-Attribut oder geändert seit letzter Synchronisation"),
            true);
        g->addWidget(cbBothNewConflictCheckArchiveFlagAndTimestamp);
        // The percentage of both-new files that still counts is kept, never
        // offered.
        auto* row = new QHBoxLayout;
        ElLabel1 = Label(cbBothNewConflict, "ElLabel1", QString());
        edMaxBothNewPercentage = Named(new QLineEdit(QStringLiteral("1"), cbBothNewConflict),
                                       "edMaxBothNewPercentage", QStringLiteral("edMaxBothNewPercentage"));
        ElLabel2 = Label(cbBothNewConflict, "ElLabel2", QString());
        ElLabel3 = Label(cbBothNewConflict, "ElLabel3", QString());
        // The casts give the braced list a single element type, which the loop needs. Each widget
        // is hidden explicitly, so showing the dialog does not bring it back, while the edit still
        // holds its "1" and can be read and set as usual.
        for (QWidget* w : {static_cast<QWidget*>(ElLabel1), static_cast<QWidget*>(edMaxBothNewPercentage),
                           static_cast<QWidget*>(ElLabel2), static_cast<QWidget*>(ElLabel3)}) {
            row->addWidget(w);
            w->hide();
        }
        g->addLayout(row);
        l->addWidget(cbBothNewConflict);
        l->addStretch(1);
        connect(cbBothNewConflict, &QGroupBox::clicked, this, [this] { cbBothNewConflictClick(); });
    }

    // ---- Options ----
    ElTabSheet4 = Named(new QWidget, "ElTabSheet4", QStringLiteral("Optionen"));
    PageControl1->addTab(ElTabSheet4, QStringLiteral("Optionen"));
    {
        auto* l = new QVBoxLayout(ElTabSheet4);
        ElGroupBox1 = Named(new QGroupBox(QStringLiteral("Mögliche Datenbank-Speicherorte"), ElTabSheet4),
                            "ElGroupBox1", QStringLiteral("Mögliche Datenbank-Speicherorte"));
        auto* g = new QVBoxLayout(ElGroupBox1);
        cbDBProgramFolder =
            CheckBox(ElGroupBox1, "cbDBProgramFolder", QStringLiteral("Programmordner"), true);
        // Ticked and disabled, the box cannot be cleared by the user. Both drives may therefore be
        // unticked and the program folder still remains as a location; only code can bring about
        // the state that noLocation() looks for.
        cbDBProgramFolder->setEnabled(false);
        cbDBLeft = CheckBox(ElGroupBox1, "cbDBLeft", QStringLiteral("Linkes Laufwerk"), true);
        cbDBRight = CheckBox(ElGroupBox1, "cbDBRight", QStringLiteral("Rechtes Laufwerk"), true);
        g->addWidget(cbDBProgramFolder);
        g->addWidget(cbDBLeft);
        g->addWidget(cbDBRight);
        l->addWidget(ElGroupBox1);

        const QString unchanged =
            QStringLiteral("Erkennung unveränderter Dateien trotz abweichendem Zeitstempel");
        gbUnchangedFiles = Named(new QGroupBox(unchanged, ElTabSheet4), "gbUnchangedFiles", unchanged);
        auto* u = new QVBoxLayout(gbUnchangedFiles);
        lbUnchangedFiles =
            Label(gbUnchangedFiles, "lbUnchangedFiles",
                  QStringLiteral("Diese Funktion sollte nur verwendet werden, wennn das Programm den "
                                 "Zeitstempel von kopierten Dateien nicht setzen kann (z. B. bei FTP "
                                 "oder WebDAV)"));
        lbUnchangedFiles->setWordWrap(true);
        cbDetectUnchangedLeft =
            CheckBox(gbUnchangedFiles, "cbDetectUnchangedLeft",
                     QStringLiteral("Unveränderte Dateien auf der linken Seite erkennen"), true);
        cbDetectUnchangedRight =
            CheckBox(gbUnchangedFiles, "cbDetectUnchangedRight",
                     QStringLiteral("Unveränderte Dateien auf der rechten Seite erkennen"), true);
        u->addWidget(lbUnchangedFiles);
        u->addWidget(cbDetectUnchangedLeft);
        u->addWidget(cbDetectUnchangedRight);
        l->addWidget(gbUnchangedFiles);
        l->addStretch(1);
        // A disabled box sends no clicks, so this connection only takes effect if the box is
        // enabled.
        connect(cbDBProgramFolder, &QCheckBox::clicked, this, [this] { cbDBProgramFolderClick(); });
        // The two detection boxes share the handler of the drive boxes. Their state plays no part
        // in noLocation(), so clicking them changes nothing while a location is ticked.
        for (QCheckBox* b : {cbDBLeft, cbDBRight, cbDetectUnchangedLeft, cbDetectUnchangedRight})
            connect(b, &QCheckBox::clicked, this, [this] { cbDBLeftClick(); });
    }

    btOK = Button<QPushButton>(this, "btOK", QStringLiteral("OK"));
    // Enter presses OK from any field that does not use the key itself, so it passes through the
    // same checks as a click.
    btOK->setDefault(true);
    KrButton1 = Button<QPushButton>(this, "KrButton1", QStringLiteral("Abbrechen"));
    top->addLayout(ButtonRow(btOK, KrButton1));
    connect(btOK, &QPushButton::clicked, this, &TFSmartTracking::accept);
    connect(KrButton1, &QPushButton::clicked, this, &TFSmartTracking::reject);
}

TProfilePagesAccess* TFSmartTracking::pages() const {
    return DeletedFilesFolders::PagesOf(main_);
}

// Code that fills the controls with setChecked() causes no clicked signal, so the dependent
// controls may be out of step when the dialog appears; running the handler here corrects them. The
// dialog also starts on its first page again, even if a refused OK had left it on another.
void TFSmartTracking::FormShow() {
    cbBothNewConflictClick();
    PageControl1->setCurrentWidget(ElTabSheet1);
}

// Enables the options inside the group to match its tick. Controls disabled here by name are not
// enabled again by the group box alone, so this must run after each change of the tick: by the
// clicked signal for the user, by FormShow() for code.
void TFSmartTracking::cbBothNewConflictClick() {
    const bool on = cbBothNewConflict->isChecked();
    ElLabel1->setEnabled(on);
    cbBothNewConflictCheckArchiveFlagAndTimestamp->setEnabled(on);
    edMaxBothNewPercentage->setEnabled(on);
    ElLabel3->setEnabled(on);
    ElLabel2->setEnabled(on);
}

// True when no place for the database is ticked. Both handlers below call it after a click and
// tick something else, so that this state does not last.
bool TFSmartTracking::noLocation() const {
    return !cbDBProgramFolder->isChecked() && !cbDBLeft->isChecked() && !cbDBRight->isChecked();
}

// Clearing the program folder while both drives are off ticks both drives. With the left drive
// still on, for example, noLocation() is false and nothing changes.
void TFSmartTracking::cbDBProgramFolderClick() {
    if (!noLocation()) return;
    cbDBLeft->setChecked(true);
    cbDBRight->setChecked(true);
}

// The counterpart for the drives: if the last drive is cleared while the program folder is off,
// the program folder is ticked. setChecked() works on a disabled box too and sends no clicked
// signal, so the two handlers cannot set each other off.
void TFSmartTracking::cbDBLeftClick() {
    if (noLocation()) cbDBProgramFolder->setChecked(true);
}

// Lets the user pick the folder of one side. Cancelling while "move into folder" is chosen sets
// the choice to 1, "Ignorieren", because moving needs a folder; with another choice selected,
// cancelling leaves it as it is.
void TFSmartTracking::browse(bool Left) {
    QLineEdit* edit = Left ? edDeletedFilesFolderL : edDeletedFilesFolderR;
    if (DeletedFilesFolders::BrowseFolder(this, pages(), Left, edit) ==
            DeletedFilesFolders::TBrowseResult::Cancelled &&
        rbDeletions->ItemIndex() == MoveIntoFolder)
        rbDeletions->SetItemIndex(1);
}

void TFSmartTracking::btDeletedFilesFolderLClick() {
    browse(true);
}

void TFSmartTracking::btDeletedFilesFolderRClick() {
    browse(false);
}

// The page comes to the front before the focus is set, so the user sees the edit that needs
// correcting.
void TFSmartTracking::showDeletedFilesPage(QLineEdit* Edit) {
    PageControl1->setCurrentWidget(ElTabSheet2);
    Edit->setFocus();
}

// Checks in two stages and closes only at the end. CheckFolders() comes first and gets a callback
// that shows the edit it objects to; after that, moving deleted files requires a folder on both
// sides. Each early return skips tKrForm::accept(), which is what keeps the dialog open.
void TFSmartTracking::accept() {
    const bool foldersFine =
        DeletedFilesFolders::CheckFolders(pages(), edDeletedFilesFolderL, edDeletedFilesFolderR,
                                          [this](QLineEdit* Edit) { showDeletedFilesPage(Edit); });
    if (!foldersFine) return;
    if (rbDeletions->ItemIndex() == MoveIntoFolder) {
        for (QLineEdit* edit : {edDeletedFilesFolderL, edDeletedFilesFolderR}) {
            // Blanks alone count as empty. With "/deleted" on the left and "  " on the right, the
            // left passes and the warning appears with the right edit in view. If both are empty,
            // only the left is reported, as the loop stops at the first.
            if (!edit->text().trimmed().isEmpty()) continue;
            showDeletedFilesPage(edit);
            Krutils::ShowWarning(
                "Die SmartTracking-Einstellung zum Löschen von Dateien erfordert, dass Sie einen "
                "Ordner angeben, \r\nin den die zu löschenden Dateien verschoben werden.");
            // The message took the focus while it was open, so the edit is given it once more.
            edit->setFocus();
            return;
        }
    }
    tKrForm::accept();
}
