/*
 * Builds the profile editing pages out of Qt widgets and lets other code read and set them by
 * object name. The constructor runs the build methods, connects the handlers, computes the
 * dependent states and then enters itself in main_. The small helpers at the top create each
 * control together with its object name, and control() later finds it by that name, either on
 * these pages or in an option dialog. A control's name is therefore part of the interface:
 * renaming one breaks callers such as ShowProfileDefaults without a compile error.
 */
#include "ui/main/ProfilePages.h"

#include "app/TmxMainFormCommon.h"
#include "base/SystemTexts.h"
#include "ui/main/NamedControls.h"
#include "ui/main/OptionDialogs.h"
#include "ui/widgets/HLLabel.h"
#include "ui/widgets/RadioGroup.h"

#include "ui/main/SchedulePage.h"
#include "ui/main/TmxNetworkConnections.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Accessible names are read aloud, so the ampersand that marks a shortcut key has to go, as do
// outer blanks: " &Masken " becomes "Masken".
QString plain(QString Caption) {
    Caption.remove(u'&');
    return Caption.trimmed();
}

// Returns the pointer in its own type, so a control can be created, named and assigned in one
// expression. The widget has no parent at this point. Putting it into a layout that belongs to a
// page gives it one, and with that an owner that deletes it.
template <class T> T* named(T* W, const char* Name, const QString& Accessible) {
    W->setObjectName(QString::fromLatin1(Name));
    W->setAccessibleName(plain(Accessible));
    return W;
}

QCheckBox* check(const char* Name, const QString& Caption) {
    return named(new QCheckBox(Caption), Name, Caption);
}

QRadioButton* radio(const char* Name, const QString& Caption) {
    return named(new QRadioButton(Caption), Name, Caption);
}

QLabel* label(const char* Name, const QString& Caption) {
    return named(new QLabel(Caption), Name, Caption);
}

// The label is created without text, so the caption goes in twice: through named as the accessible
// name and through setText as what the user sees.
THotLinkLabel* link(const char* Name, const QString& Caption) {
    auto* l = named(new THotLinkLabel, Name, Caption);
    l->setText(Caption);
    return l;
}

// An edit has no caption of its own, so the accessible name is passed in, often from the label
// beside it. A Width of 0 leaves the width to the layout.
QLineEdit* edit(const char* Name, const QString& Accessible, int Width = 0) {
    auto* e = named(new QLineEdit, Name, Accessible);
    if (Width > 0) e->setFixedWidth(Width);
    return e;
}

// An edit with its up-down control: one spin box carrying the up-down's name.
QSpinBox* spin(const char* UpDownName, const QString& Accessible, int Min, int Max, int Width = 70) {
    auto* s = named(new QSpinBox, UpDownName, Accessible);
    // QSpinBox keeps its value inside this range: 75 given to a box running from 0 to 59 ends up
    // as 59.
    s->setRange(Min, Max);
    s->setFixedWidth(Width);
    return s;
}

// Day, month and year in this order, with a calendar to open: the last day of 2199 shows as
// 31.12.2199.
QDateEdit* dateEdit(const char* Name, const QString& Accessible) {
    auto* d = named(new QDateEdit, Name, Accessible);
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return d;
}

// A row of controls, left aligned.
QHBoxLayout* row(std::initializer_list<QWidget*> Widgets, int Indent = 0) {
    // Created without a parent, so the caller must hand the result to addLayout. That call also
    // moves the widgets of the row under the page that owns the outer layout.
    auto* h = new QHBoxLayout;
    if (Indent > 0) h->addSpacing(Indent);
    for (QWidget* w : Widgets)
        h->addWidget(w);
    h->addStretch(1);
    return h;
}

// A borderless holder for radio buttons that exclude each other only among
// themselves.
QWidget* radioRow(std::initializer_list<QRadioButton*> Buttons, int Indent = 0) {
    // Qt makes radio buttons exclude each other when they have the same parent. Placed on the page
    // itself, the buttons of two different choices would switch each other off; the holder gives
    // each choice a parent of its own.
    auto* holder = new QWidget;
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(Indent, 0, 0, 0);
    for (QRadioButton* b : Buttons)
        h->addWidget(b);
    h->addStretch(1);
    return holder;
}

// Hands back two things: the page as the result and its empty layout through the reference
// parameter, ready for the caller to fill. The tab widget takes ownership of the page. The object
// name set here is what ActivePage returns and SetActivePage looks for.
QWidget* page(QTabWidget* Tabs, const char* Name, const QString& Caption, QVBoxLayout*& Layout) {
    auto* p = new QWidget;
    p->setObjectName(QString::fromLatin1(Name));
    p->setAccessibleName(plain(Caption));
    Layout = new QVBoxLayout(p);
    Tabs->addTab(p, Caption);
    return p;
}

} // namespace

// buildUpperArea has to run first, as it creates PageControl2, to which the other build methods
// add their tabs; the order of those calls is the order of the tabs. Handlers are connected after
// the building, when the controls they refer to exist. main_ learns of the pages last, so nobody
// reaches them through it while they are half built.
TProfilePages::TProfilePages(TFSyncMainCommon& Main, QWidget* Parent) : QWidget(Parent), main_(Main) {
    setObjectName(QStringLiteral("ProfilePages"));
    buildUpperArea();
    buildMasks();
    buildModes();
    buildFileAccess();
    buildFilters();
    buildMore();
    buildCompare();
    buildAdvanced();
    buildSchedule();
    buildAttended();
    buildUnattended();
    buildPro();
    PageControl2->setCurrentWidget(tsMasks);
    connectHandlers();
    // Dependent controls start as they follow from the boxes.
    UpdateOptionControls();
    main_.ProfilePages = this;
}

// Clears the pointer just when it still leads here. Had newer pages entered themselves meanwhile,
// an unconditional reset would cut those off.
TProfilePages::~TProfilePages() {
    if (main_.ProfilePages == this) main_.ProfilePages = nullptr;
}

// ---- Construction ----

void TProfilePages::buildUpperArea() {
    auto* top = new QVBoxLayout(this);
    // Columns of the grid: label, edit, browse button, FTP button. A fifth one holds the link for
    // more paths, in the row of the right path alone.
    auto* grid = new QGridLayout;
    top->addLayout(grid);

    lbProfileName = label("lbProfileName", QStringLiteral("Profilname:"));
    edProfileName = edit("edProfileName", lbProfileName->text());
    grid->addWidget(lbProfileName, 0, 0);
    grid->addWidget(edProfileName, 0, 1);

    lbLeftPath = label("lbLeftPath", QStringLiteral("Linker Pfad:"));
    edLeftPath = edit("edLeftPath", lbLeftPath->text());
    // The visible text is three dots, which tells a screen reader nothing, so the accessible name
    // spells out the purpose of the button.
    btLeftPath = named(new QPushButton(QStringLiteral("...")), "btLeftPath",
                       QStringLiteral("Linken Basisordner wählen"));
    btLeftFTP = named(new QPushButton(QStringLiteral("FTP...")), "btLeftFTP",
                      QStringLiteral("Linke Internet-Einstellungen"));
    lbRightPath = label("lbRightPath", QStringLiteral("Rechter Pfad:"));
    edRightPath = edit("edRightPath", lbRightPath->text());
    btRightPath = named(new QPushButton(QStringLiteral("...")), "btRightPath",
                        QStringLiteral("Rechten Basisordner wählen"));
    btRightFTP = named(new QPushButton(QStringLiteral("FTP...")), "btRightFTP",
                       QStringLiteral("Rechte Internet-Einstellungen"));
    for (QPushButton* b : {btLeftPath, btRightPath})
        b->setFixedWidth(32);
    grid->addWidget(lbLeftPath, 1, 0);
    grid->addWidget(edLeftPath, 1, 1);
    grid->addWidget(btLeftPath, 1, 2);
    grid->addWidget(btLeftFTP, 1, 3);
    grid->addWidget(lbRightPath, 2, 0);
    grid->addWidget(edRightPath, 2, 1);
    grid->addWidget(btRightPath, 2, 2);
    grid->addWidget(btRightFTP, 2, 3);
    hllMorePaths = link("hllMorePaths", QStringLiteral("(mehr)"));
    grid->addWidget(hllMorePaths, 2, 4);

    cbLeftToRight = check("cbLeftToRight", QStringLiteral("Von links nach rechts"));
    cbRightToLeft = check("cbRightToLeft", QStringLiteral("Von rechts nach links"));
    cbSubfolders = check("cbSubfolders", QStringLiteral("Unterordner einbeziehen"));
    cbSelectBaseFolderItems =
        check("cbSelectBaseFolderItems", QStringLiteral("Ordner und Dateien auswählen"));
    hlEditList = link("hlEditList", QStringLiteral("Auswahl bearbeiten"));
    rbNormalSync = radio("rbNormalSync", QStringLiteral("Synchronisieren"));
    rbMoveFiles = radio("rbMoveFiles", QStringLiteral("Dateien verschieben"));
    hlMoveSettings = link("hlMoveSettings", QStringLiteral("Einstellungen..."));
    cbCacheDestination = check("cbCacheDestination", QStringLiteral("Zieldateiliste zwischenspeichern..."));
    cbRunUponShutdown = check("cbRunUponShutdown", QStringLiteral("Beim Abmelden/Herunterfahren ausführen"));
    hllShowSummary = link("hllShowSummary", QStringLiteral("Zusammenfassung anzeigen"));
    hllVerifyNow = link("hllVerifyNow", QStringLiteral("Statistik jetzt anzeigen"));
    lbDefaults = link("lbDefaults", QStringLiteral("Standardeinstellungen"));

    // The two modes get a shared holder, so picking one clears the other. The holder then goes
    // into the row below as a single widget.
    auto* modes = radioRow({rbNormalSync, rbMoveFiles});
    top->addLayout(row({cbLeftToRight, cbRightToLeft, cbSubfolders, cbSelectBaseFolderItems, hlEditList}));
    top->addLayout(row({modes, hlMoveSettings, cbCacheDestination, cbRunUponShutdown}));
    top->addLayout(row({hllShowSummary, hllVerifyNow, lbDefaults}));

    PageControl2 = new QTabWidget;
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    PageControl2->setAccessibleName(QStringLiteral("Profiloptionen"));
    // The stretch of 1 gives the tabs the height that is left over, while the rows above keep
    // theirs.
    top->addWidget(PageControl2, 1);
}

void TProfilePages::buildMasks() {
    QVBoxLayout* l;
    tsMasks = page(PageControl2, "tsMasks", QStringLiteral("Masken"), l);
    lbFileMasks = label("lbFileMasks", QStringLiteral("Dateimasken (Einschluss):"));
    cbFileMasks = named(new QComboBox, "cbFileMasks", lbFileMasks->text());
    cbFileMasks->setEditable(true);
    // The first entry becomes the current text of a combo box that was empty before, so new pages
    // start with "(alle)" here and with "(keine)" in the exclude box.
    cbFileMasks->addItems(
        {QStringLiteral("(alle)"), QStringLiteral("*.doc;*.txt"), QStringLiteral("*.jpg;*.png")});
    lbExcludeMasks = label("lbExcludeMasks", QStringLiteral("Ausschlussmasken:"));
    cbExcludeMasks = named(new QComboBox, "cbExcludeMasks", lbExcludeMasks->text());
    cbExcludeMasks->setEditable(true);
    cbExcludeMasks->addItems({QStringLiteral("(keine)"), QStringLiteral("*.bak;*.tmp")});
    for (QComboBox* c : {cbFileMasks, cbExcludeMasks}) {
        c->setMinimumWidth(360);
        // A mask holds exactly what was typed: completing "*" to a list entry
        // would leave every other file out of the run without a word. The
        // list still offers its entries when opened.
        c->setCompleter(nullptr);
    }
    // A combo box reads its current text as its name: the label says what it is.
    lbFileMasks->setBuddy(cbFileMasks);
    lbExcludeMasks->setBuddy(cbExcludeMasks);
    // The field inside takes the focus: it carries the name too.
    for (QComboBox* c : {cbFileMasks, cbExcludeMasks})
        c->lineEdit()->setAccessibleName(c->accessibleName());
    // A check box, although other controls with this prefix are links: ShowProfileDefaults clears
    // it through SetChecked.
    hllFolderMasks = check("hllFolderMasks", QStringLiteral("Ordnermasken..."));
    cbRestrictions = check("cbRestrictions", QStringLiteral("Dateimasken-Einschränkungen..."));
    l->addWidget(lbFileMasks);
    l->addLayout(row({cbFileMasks}));
    l->addWidget(lbExcludeMasks);
    l->addLayout(row({cbExcludeMasks}));
    l->addWidget(hllFolderMasks);
    l->addWidget(cbRestrictions);
    l->addStretch(1);
}

void TProfilePages::buildModes() {
    QVBoxLayout* l;
    tsModes = page(PageControl2, "tsModes", QStringLiteral("Modi"), l);
    cbDetectMoved = check("cbDetectMoved", QStringLiteral("Verschobene Dateien erkennen - anpassen:"));
    // This one and the next are radio buttons in spite of their prefix. With rbAdjustAuto they
    // form one choice, held together by the radioRow further down.
    cbAdjustOnLeft = radio("cbAdjustOnLeft", QStringLiteral("links"));
    cbAdjustOnRight = radio("cbAdjustOnRight", QStringLiteral("rechts"));
    rbAdjustAuto = radio("rbAdjustAuto", QStringLiteral("automatisch"));
    cbSmartTracking = check("cbSmartTracking", QStringLiteral("SmartTracking verwenden"));
    hllSmartTracking = link("hllSmartTracking", QStringLiteral("SmartTracking-Einstellungen..."));
    cbExactMirror = check("cbExactMirror", QStringLiteral("Exakte Spiegelung"));
    cbWindowsAPI = check("cbWindowsAPI", SystemTexts::UseSystemCopyProfile);
    cbRecycleOverwrittenFiles =
        check("cbRecycleOverwrittenFiles", QStringLiteral("Überschriebene Dateien in den Papierkorb"));
    cbRecycleDeletedFiles =
        check("cbRecycleDeletedFiles", QStringLiteral("Gelöschte Dateien in den Papierkorb"));
    cbMoveDeletedInto =
        check("cbMoveDeletedInto", QStringLiteral("Gelöschte Dateien in einen Ordner verschieben..."));
    cbCreateNewFolderEachDay =
        check("cbCreateNewFolderEachDay", QStringLiteral("Jeden Tag einen neuen Ordner anlegen"));
    cbIncludeTimeInCreatedFolderNames =
        check("cbIncludeTimeInCreatedFolderNames", QStringLiteral("Uhrzeit in den Ordnernamen aufnehmen"));
    cbDontReplaceFiles = check("cbDontReplaceFiles", QStringLiteral("Keine Dateien ersetzen"));
    cbDontAddFiles = check("cbDontAddFiles", QStringLiteral("Keine Dateien hinzufügen"));
    cbVolumeLabel = check("cbVolumeLabel", QStringLiteral("Datenträgerbezeichnung rechts überprüfen"));
    l->addLayout(row({cbDetectMoved, radioRow({cbAdjustOnLeft, cbAdjustOnRight, rbAdjustAuto})}));
    l->addLayout(row({cbSmartTracking, hllSmartTracking}));
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbExactMirror, cbWindowsAPI, cbRecycleOverwrittenFiles,
                                         cbRecycleDeletedFiles, cbMoveDeletedInto, cbCreateNewFolderEachDay})
        l->addWidget(w);
    // The indent of 20 shows that this box depends on the one above it, which creates the daily
    // folder. Other build methods mark dependent controls the same way.
    l->addLayout(row({cbIncludeTimeInCreatedFolderNames}, 20));
    for (QWidget* w : std::initializer_list<QWidget*>{cbDontReplaceFiles, cbDontAddFiles, cbVolumeLabel})
        l->addWidget(w);
    l->addStretch(1);
}

void TProfilePages::buildFileAccess() {
    QVBoxLayout* l;
    tsFileAccess = page(PageControl2, "tsFileAccess", QStringLiteral("Dateizugriff"), l);
    cbDatabase = check("cbDatabase", QStringLiteral("Datenbanksicherer Modus"));
    cbWait = check("cbWait", QStringLiteral("Auf Dateizugriff warten"));
    cbTolerateDisconnections =
        check("cbTolerateDisconnections", QStringLiteral("Bei Verbindungsabbruch warten"));
    // Label, edit and unit label make up one sentence in the row below, such as "bis zu 10
    // Minuten" with the default value.
    lbWaitUpTo = label("lbWaitUpTo", QStringLiteral("bis zu"));
    edWaitMins = edit("edWaitMins", QStringLiteral("Wartezeit in Minuten"), 60);
    Label9 = label("Label9", QStringLiteral("Minuten"));
    cbCheckDestWriteable =
        check("cbCheckDestWriteable",
              QStringLiteral("Nur synchronisieren, wenn alle Dateien kopiert werden können"));
    cbRetryFileList =
        check("cbRetryFileList", QStringLiteral("Nach Fehlern die betroffenen Dateien wiederholen"));
    cbRetryProfile = check("cbRetryProfile", QStringLiteral("Nach Fehlern das ganze Profil wiederholen"));
    lbRetryAfter = label("lbRetryAfter", QStringLiteral("Wiederholen nach"));
    edRetryAfterSeconds = edit("edRetryAfterSeconds", QStringLiteral("Wiederholen nach Sekunden"), 60);
    lbSeconds = label("lbSeconds", QStringLiteral("Sekunden"));
    rbRetryOnce = radio("rbRetryOnce", QStringLiteral("einmal"));
    rbInfiniteRetries = radio("rbInfiniteRetries", QStringLiteral("bis zum Erfolg"));
    // Callers address these entries by index, so their order must stay: 0 is none, 1 locked files
    // alone, 2 all files, 3 all files with errors reported. ShowProfileDefaults picks 1.
    rgVolumeShadowing = new TRadioGroup(QStringLiteral(" Volumenschattenkopien "),
                                        {QStringLiteral("Keine Schattenkopien"),
                                         QStringLiteral("Schattenkopien nur für gesperrte Dateien"),
                                         QStringLiteral("Schattenkopien für alle Dateien"),
                                         QStringLiteral("Schattenkopien für alle Dateien, Fehler melden")});
    rgVolumeShadowing->setObjectName(QStringLiteral("rgVolumeShadowing"));
    // No shadow copies here; the choice is kept so that it travels unchanged.
    rgVolumeShadowing->hide();
    hllNetworkConnections = link("hllNetworkConnections", QStringLiteral("Netzwerkverbindungen..."));
    l->addWidget(cbDatabase);
    l->addWidget(cbWait);
    l->addWidget(cbTolerateDisconnections);
    l->addLayout(row({lbWaitUpTo, edWaitMins, Label9}, 20));
    l->addWidget(cbCheckDestWriteable);
    l->addWidget(cbRetryFileList);
    l->addWidget(cbRetryProfile);
    l->addLayout(
        row({lbRetryAfter, edRetryAfterSeconds, lbSeconds, radioRow({rbRetryOnce, rbInfiniteRetries})}, 20));
    // A hidden widget takes no room in the layout. It is still added, since this places it under
    // the pages, where the search by name begins, and gives it an owner.
    l->addWidget(rgVolumeShadowing);
    l->addWidget(hllNetworkConnections);
    l->addStretch(1);
}

void TProfilePages::buildFilters() {
    QVBoxLayout* l;
    tsFilters = page(PageControl2, "tsFilters", QStringLiteral("Filter"), l);
    cbHiddenFiles = check("cbHiddenFiles", QStringLiteral("Versteckte Dateien einbeziehen"));
    cbHiddenFolders = check("cbHiddenFolders", QStringLiteral("Versteckte Ordner durchsuchen"));
    cbFilterSizes = check("cbFilterSizes", QStringLiteral("Nach Dateigröße filtern"));
    lbSize1 = label("lbSize1", QStringLiteral("mindestens"));
    // Both sizes are plain edits and not spin boxes, because a value may end in a unit letter, as
    // in the default "64G".
    edMinSize = edit("edMinSize", QStringLiteral("Mindestgröße"), 90);
    Label8 = label("Label8", QStringLiteral("Bytes, höchstens"));
    edMaxSize = edit("edMaxSize", QStringLiteral("Höchstgröße"), 90);
    lbSize2 = label("lbSize2", QStringLiteral("Bytes"));
    Label83 = label("Label83", QStringLiteral("(K, M und G sind erlaubt)"));
    cbFilterTimestamps = check("cbFilterTimestamps", QStringLiteral("Nach Datum filtern"));
    lbTimestamps = label("lbTimestamps", QStringLiteral("von / bis"));
    dtMinDate = dateEdit("dtMinDate", QStringLiteral("Frühestes Datum"));
    dtMaxDate = dateEdit("dtMaxDate", QStringLiteral("Spätestes Datum"));
    cbDateiDatum = check("cbDateiDatum", QStringLiteral("Nach Dateialter filtern: Dateien"));
    comboDateiDatum = named(new QComboBox, "comboDateiDatum", QStringLiteral("Dateialter"));
    // The index is what callers pass around: 0 means younger than, 1 older than. Swapping the
    // entries would turn the filter round for them.
    comboDateiDatum->addItems({QStringLiteral("jünger als"), QStringLiteral("älter als")});
    // Two members, one widget: edDateiTage and UpDown1 point to the same spin box. Its object name
    // is UpDown1, so a lookup by name works with that and not with edDateiTage. Hours and minutes
    // below follow the same pattern.
    edDateiTage = UpDown1 = spin("UpDown1", QStringLiteral("Tage"), 0, 32767);
    lbTage = label("lbTage", QStringLiteral("Tage"));
    edDateiStunden = UpDown2 = spin("UpDown2", QStringLiteral("Stunden"), 0, 32767);
    lbStunden = label("lbStunden", QStringLiteral("Stunden"));
    // Minutes stop at 59, while the hours above may go past 23: an age of 36 hours can be entered
    // as such or as 1 day and 12 hours.
    edDateiMinuten = UpDown3 = spin("UpDown3", QStringLiteral("Minuten"), 0, 59);
    lbMinuten = label("lbMinuten", QStringLiteral("Minuten"));
    cbTimeFilterFolders =
        check("cbTimeFilterFolders", QStringLiteral("Datumsfilter auch auf Ordner anwenden"));
    cbNeedArchiveFlags =
        check("cbNeedArchiveFlags", QStringLiteral("Nur Dateien mit Archiv-Attribut kopieren"));
    cbClearArchiveFlags =
        check("cbClearArchiveFlags", QStringLiteral("Archiv-Attribut nach dem Kopieren löschen"));
    cbFollowJunctionPoints =
        check("cbFollowJunctionPoints", QStringLiteral("Verknüpfungen zu Ordnern folgen"));
    l->addWidget(cbHiddenFiles);
    l->addWidget(cbHiddenFolders);
    l->addWidget(cbFilterSizes);
    l->addLayout(row({lbSize1, edMinSize, Label8, edMaxSize, lbSize2, Label83}, 20));
    l->addLayout(row({cbFilterTimestamps, lbTimestamps, dtMinDate, dtMaxDate}));
    l->addLayout(row({cbDateiDatum, comboDateiDatum}));
    l->addLayout(row({edDateiTage, lbTage, edDateiStunden, lbStunden, edDateiMinuten, lbMinuten}, 20));
    l->addWidget(cbTimeFilterFolders);
    l->addWidget(cbNeedArchiveFlags);
    l->addWidget(cbClearArchiveFlags);
    l->addWidget(cbFollowJunctionPoints);
    l->addStretch(1);
}

void TProfilePages::buildMore() {
    QVBoxLayout* l;
    tsMore = page(PageControl2, "tsMore", QStringLiteral("Mehr"), l);
    cbEmptyFolders = check("cbEmptyFolders", QStringLiteral("Leere Ordner anlegen"));
    cbRemoveEmptyFolders = check("cbRemoveEmptyFolders", QStringLiteral("Geleerte Ordner entfernen"));
    cbMultipleVersions = check("cbMultipleVersions", QStringLiteral("Mehrere Versionen behalten..."));
    cbSpeedLimit = check("cbSpeedLimit", QStringLiteral("Geschwindigkeit begrenzen auf"));
    // The unit stands in the label next to it, so the edit holds the bare number: "1" reads as 1
    // MB/s.
    edSpeedLimit = edit("edSpeedLimit", QStringLiteral("Geschwindigkeitsgrenze"), 70);
    lbSpeedLimit = label("lbSpeedLimit", QStringLiteral("MB/s"));
    cbFlatRightSide = check("cbFlatRightSide", QStringLiteral("Rechte Seite ohne Unterordner (flach)"));
    cbDontScanDest = check("cbDontScanDest", QStringLiteral("Ziel nicht durchsuchen"));
    cbAlwaysCopy = check("cbAlwaysCopy", QStringLiteral("Immer alle Dateien kopieren"));
    cbDontMirrorTimestamps = check("cbDontMirrorTimestamps", QStringLiteral("Zeitstempel nicht übertragen"));
    cbAutoResume = check("cbAutoResume", QStringLiteral("Abgebrochene Übertragungen fortsetzen"));
    // Box, edit and label read as one sentence in their row: "Nur die ersten 100 Dateien kopieren"
    // with the default value. A change to one caption has to fit the other.
    cbCopyOnly = check("cbCopyOnly", QStringLiteral("Nur die ersten"));
    edCopyOnly = edit("edCopyOnly", QStringLiteral("Anzahl der Dateien"), 60);
    lbCopyOnly = label("lbCopyOnly", QStringLiteral("Dateien kopieren"));
    cbExecute = check("cbExecute", QStringLiteral("Befehle vor und nach dem Profil ausführen..."));
    cbSecurityAndShares = check("cbSecurityAndShares", QStringLiteral("Sicherheit und Freigaben..."));
    l->addWidget(cbEmptyFolders);
    l->addWidget(cbRemoveEmptyFolders);
    l->addWidget(cbMultipleVersions);
    l->addLayout(row({cbSpeedLimit, edSpeedLimit, lbSpeedLimit}));
    for (QWidget* w : std::initializer_list<QWidget*>{cbFlatRightSide, cbDontScanDest, cbAlwaysCopy,
                                                      cbDontMirrorTimestamps, cbAutoResume})
        l->addWidget(w);
    l->addLayout(row({cbCopyOnly, edCopyOnly, lbCopyOnly}));
    l->addWidget(cbExecute);
    l->addWidget(cbSecurityAndShares);
    l->addStretch(1);
}

void TProfilePages::buildCompare() {
    QVBoxLayout* l;
    tsCompare = page(PageControl2, "tsCompare", QStringLiteral("Vergleich"), l);
    cbIgnore2Secs = check("cbIgnore2Secs", QStringLiteral("Kleine Zeitunterschiede ignorieren:"));
    lbMaxSeconds = label("lbMaxSeconds", QStringLiteral("bis zu"));
    // As with the age filter, one spin box serves both members and answers to the name
    // udMaxSeconds. The hours further down do so under udExactHour.
    edMaxSeconds = udMaxSeconds = spin("udMaxSeconds", QStringLiteral("Sekunden Unterschied"), 0, 32767);
    lbMaxSeconds2 = label("lbMaxSeconds2", QStringLiteral("Sekunden"));
    cbIgnore1Hour = check("cbIgnore1Hour", QStringLiteral("Exakte Stundenunterschiede ignorieren:"));
    lbExactHour = label("lbExactHour", QStringLiteral("bis zu"));
    edMaxHours = udExactHour = spin("udExactHour", QStringLiteral("Stunden Unterschied"), 0, 32767);
    lbExactHour2 = label("lbExactHour2", QStringLiteral("Stunden"));
    cbIgnoreTimestamp = check("cbIgnoreTimestamp", QStringLiteral("Zeitstempel nicht vergleichen"));
    cbIgnoreSeconds = check("cbIgnoreSeconds", QStringLiteral("Sekunden nicht vergleichen"));
    cbBinaryComparison = check("cbBinaryComparison", QStringLiteral("Dateiinhalte vergleichen"));
    cbAdjustCase = check("cbAdjustCase", QStringLiteral("Groß-/Kleinschreibung angleichen"));
    // A remark for the box before it, placed in the same row: the user is told that adjusting the
    // case applies to exact mirroring alone.
    Label71 = label("Label71", QStringLiteral("(nur bei exakter Spiegelung)"));
    cbAttributeComparison = check("cbAttributeComparison", QStringLiteral("Attribute vergleichen"));
    cbAdjustFolderTimes = check("cbAdjustFolderTimes", QStringLiteral("Zeitstempel der Ordner angleichen"));
    cbVerifyResults = check("cbVerifyResults", QStringLiteral("Kopierte Dateien überprüfen"));
    l->addLayout(row({cbIgnore2Secs, lbMaxSeconds, edMaxSeconds, lbMaxSeconds2}));
    l->addLayout(row({cbIgnore1Hour, lbExactHour, edMaxHours, lbExactHour2}));
    l->addWidget(cbIgnoreTimestamp);
    l->addWidget(cbIgnoreSeconds);
    l->addWidget(cbBinaryComparison);
    l->addLayout(row({cbAdjustCase, Label71}));
    l->addWidget(cbAttributeComparison);
    l->addWidget(cbAdjustFolderTimes);
    l->addWidget(cbVerifyResults);
    l->addStretch(1);
}

void TProfilePages::buildAdvanced() {
    QVBoxLayout* l;
    tsAdvancedSettings = page(PageControl2, "tsAdvancedSettings", QStringLiteral("Erweitert"), l);
    cbStoreTimeStampsInNameR =
        check("cbStoreTimeStampsInNameR", QStringLiteral("Zeitstempel rechts in den Dateinamen speichern"));
    cbUTC = check("cbUTC", QStringLiteral("UTC verwenden"));
    cbCopyBackupFiles = check("cbCopyBackupFiles", QStringLiteral("Sicherungsdateien kopieren"));
    cbAlwaysAppend = check("cbAlwaysAppend", QStringLiteral("Dateien immer anhängen"));
    cbLargerMeansNewer = check("cbLargerMeansNewer", QStringLiteral("Größere Dateien gelten als neuer"));
    cbDoNotDemangle = check("cbDoNotDemangle", QStringLiteral("Dateinamen nicht zurückwandeln"));
    cbPartialFileUpdating =
        check("cbPartialFileUpdating", QStringLiteral("Nur geänderte Teile von Dateien kopieren"));
    cbUseRemoteMD5Service =
        check("cbUseRemoteMD5Service", QStringLiteral("Prüfsummendienst der Gegenseite verwenden"));
    cbPartialFastMode = check("cbPartialFastMode", QStringLiteral("Schneller Modus"));
    cbCheckExistenceDuringCopying = check("cbCheckExistenceDuringCopying",
                                          QStringLiteral("Vorhandensein der Dateien beim Kopieren prüfen"));
    cbOverrideEmail = check("cbOverrideEmail", QStringLiteral("E-Mail-Einstellungen für dieses Profil..."));
    cbAlternateDataStreams = check("cbAlternateDataStreams", QStringLiteral("Alternative Datenströme..."));
    hllRunAsUser = link("hllRunAsUser", QStringLiteral("Als anderer Benutzer ausführen..."));
    l->addWidget(cbStoreTimeStampsInNameR);
    // Indented beneath the box for time stamps in file names, to which the choice of UTC belongs.
    l->addLayout(row({cbUTC}, 20));
    for (QWidget* w : std::initializer_list<QWidget*>{cbCopyBackupFiles, cbAlwaysAppend, cbLargerMeansNewer,
                                                      cbDoNotDemangle, cbPartialFileUpdating})
        l->addWidget(w);
    // Both boxes refine cbPartialFileUpdating, the last one added by the loop above, so this row
    // has to follow it directly.
    l->addLayout(row({cbUseRemoteMD5Service, cbPartialFastMode}, 20));
    l->addWidget(cbCheckExistenceDuringCopying);
    l->addWidget(cbOverrideEmail);
    l->addWidget(cbAlternateDataStreams);
    l->addWidget(hllRunAsUser);
    l->addStretch(1);
}

void TProfilePages::buildSchedule() {
    // The schedule is a widget class of its own and is given held_ for the values it works with.
    // It bypasses page(), hence the object and accessible names are set by hand here. It starts
    // without a parent, and addTab takes it over.
    tsSchedule = new TSchedulePage(held_, nullptr);
    tsSchedule->setObjectName(QStringLiteral("tsSchedule"));
    tsSchedule->setAccessibleName(QStringLiteral("Termin"));
    PageControl2->addTab(tsSchedule, QStringLiteral("Termin"));
}

void TProfilePages::buildAttended() {
    QVBoxLayout* l;
    tsAttended = page(PageControl2, "tsAttended", QStringLiteral("Beaufsichtigt"), l);
    cbWarnReadOnly =
        check("cbWarnReadOnly", QStringLiteral("Vor dem Überschreiben schreibgeschützter Dateien warnen"));
    cbWarnNewer = check("cbWarnNewer", QStringLiteral("Vor dem Überschreiben neuerer Dateien warnen"));
    cbWarnLarger = check("cbWarnLarger", QStringLiteral("Vor dem Überschreiben größerer Dateien warnen"));
    cbWarnDeletions = check("cbWarnDeletions", QStringLiteral("Vor dem Löschen von Dateien warnen"));
    cbWarnMoving = check("cbWarnMoving", QStringLiteral("Vor dem Verschieben von Dateien warnen"));
    cbWarnDeletingFolder =
        check("cbWarnDeletingFolder", QStringLiteral("Vor dem Löschen von Ordnern warnen"));
    // Its caption is the same as that of cbWarnDeletingFolderPerc below; what differs is the rest
    // of the row. The first reads "mehr als 10 Dateien", the second "mehr als 40 %" of a folder's
    // files, with the default values. The accessible names of the two edits therefore state the
    // unit.
    cbWarnDeleting = check("cbWarnDeleting", QStringLiteral("Warnen, wenn mehr als"));
    edWarnDeleting = edit("edWarnDeleting", QStringLiteral("Anzahl gelöschter Dateien"), 60);
    lbWarnDeleting = label("lbWarnDeleting", QStringLiteral("Dateien"));
    lbWarnDeleting2 = label("lbWarnDeleting2", QStringLiteral("gelöscht werden sollen"));
    cbWarnDeletingFolderPerc = check("cbWarnDeletingFolderPerc", QStringLiteral("Warnen, wenn mehr als"));
    edWarnDeletingFolderPerc =
        edit("edWarnDeletingFolderPerc", QStringLiteral("Prozent gelöschter Dateien"), 60);
    lbWarnDeletingFolderPerc = label("lbWarnDeletingFolderPerc", QStringLiteral("%"));
    lbWarnDeletingFolderPerc2 = label("lbWarnDeletingFolderPerc2",
                                      QStringLiteral("der Dateien eines Ordners gelöscht werden sollen"));
    for (QWidget* w : std::initializer_list<QWidget*>{cbWarnReadOnly, cbWarnNewer, cbWarnLarger,
                                                      cbWarnDeletions, cbWarnMoving, cbWarnDeletingFolder})
        l->addWidget(w);
    l->addLayout(row({cbWarnDeleting, edWarnDeleting, lbWarnDeleting, lbWarnDeleting2}));
    l->addLayout(row({cbWarnDeletingFolderPerc, edWarnDeletingFolderPerc, lbWarnDeletingFolderPerc,
                      lbWarnDeletingFolderPerc2}));
    l->addStretch(1);
}

void TProfilePages::buildUnattended() {
    QVBoxLayout* l;
    tsUnattended = page(PageControl2, "tsUnattended", QStringLiteral("Unbeaufsichtigt"), l);
    // A radio button despite its prefix. It forms a choice with cbUA_WhenScheduled, and neither is
    // checked when built; ShowProfileDefaults selects the scheduled one.
    cbUnattended = radio("cbUnattended", QStringLiteral("Immer unbeaufsichtigt ausführen"));
    cbUA_WhenScheduled =
        radio("cbUA_WhenScheduled", QStringLiteral("Nur geplante Läufe unbeaufsichtigt ausführen"));
    // Does the job of radioRow with the buttons one below the other: a parent of their own keeps
    // the pair exclusive. The zero margins line it up with the other controls of the page.
    auto* holder = new QWidget;
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(cbUnattended);
    v->addWidget(cbUA_WhenScheduled);
    auto* group = new QGroupBox(QStringLiteral(" Unbeaufsichtigt darf das Programm: "));
    auto* g = new QVBoxLayout(group);
    cbUA_OverwriteReadOnly =
        check("cbUA_OverwriteReadOnly", QStringLiteral("Schreibgeschützte Dateien überschreiben"));
    cbUA_OverwriteLarger = check("cbUA_OverwriteLarger", QStringLiteral("Größere Dateien überschreiben"));
    cbUA_OverwriteNewer = check("cbUA_OverwriteNewer", QStringLiteral("Neuere Dateien überschreiben"));
    // The row goes on with the edit and its label, giving "Dateien löschen, höchstens 90 % der
    // Dateien" by default. The number is thus an upper limit in percent, not a count of files.
    cbUA_DeleteFiles = check("cbUA_DeleteFiles", QStringLiteral("Dateien löschen, höchstens"));
    edMaxDelete = edit("edMaxDelete", QStringLiteral("Höchstens zu löschender Anteil in Prozent"), 60);
    lbMaxDelete = label("lbMaxDelete", QStringLiteral("% der Dateien"));
    g->addWidget(cbUA_OverwriteReadOnly);
    g->addWidget(cbUA_OverwriteLarger);
    g->addWidget(cbUA_OverwriteNewer);
    g->addLayout(row({cbUA_DeleteFiles, edMaxDelete, lbMaxDelete}));
    cbUnattendedSpecialWarnings =
        check("cbUnattendedSpecialWarnings", QStringLiteral("Spezielle Sicherheitsabfragen aktivieren"));
    l->addWidget(holder);
    l->addWidget(group);
    l->addWidget(cbUnattendedSpecialWarnings);
    l->addStretch(1);
}

void TProfilePages::buildPro() {
    QVBoxLayout* l;
    tsPro = page(PageControl2, "tsPro", QStringLiteral("ZIP"), l);
    cbUseZIPPackages = check("cbUseZIPPackages", QStringLiteral("Dateien in ZIP-Paketen ablegen"));
    HotLinkLabel5 = link("HotLinkLabel5", QStringLiteral("Paketeinstellungen..."));
    cbZipDirectlyToDest = check("cbZipDirectlyToDest", QStringLiteral("Direkt im Ziel packen"));
    cbCompressIndividually =
        check("cbCompressIndividually", QStringLiteral("Jede Datei einzeln komprimieren"));
    cbUnzipAll = check("cbUnzipAll", QStringLiteral("Von rechts nach links alles entpacken"));
    cbEncryption = check("cbEncryption", QStringLiteral("Verschlüsseln:"));
    // One choice of three, joined by the radioRow below. ShowProfileDefaults relies on that when
    // it checks rbAES before clearing the other two.
    rbDES = radio("rbDES", QStringLiteral("DES"));
    rbAES = radio("rbAES", QStringLiteral("AES"));
    rbZIPPassword = radio("rbZIPPassword", QStringLiteral("ZIP-Passwort"));
    lbEncryptionPassword = label("lbEncryptionPassword", QStringLiteral("Passwort:"));
    edEncryptionPassword = edit("edEncryptionPassword", lbEncryptionPassword->text(), 200);
    lbConfirm = label("lbConfirm", QStringLiteral("Bestätigen:"));
    edConfirm = edit("edConfirm", lbConfirm->text(), 200);
    // Only the display is masked: text() on such an edit still returns what was typed, so reading
    // the control by name works as for other edits.
    for (QLineEdit* e : {edEncryptionPassword, edConfirm})
        e->setEchoMode(QLineEdit::Password);
    cbDecryptR2L = check("cbDecryptR2L", QStringLiteral("Von rechts nach links entschlüsseln"));
    l->addLayout(row({cbUseZIPPackages, HotLinkLabel5}));
    l->addLayout(row({cbZipDirectlyToDest}, 20));
    l->addWidget(cbCompressIndividually);
    l->addWidget(cbUnzipAll);
    l->addLayout(row({cbEncryption, radioRow({rbDES, rbAES, rbZIPPassword})}));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(20, 0, 0, 0);
    grid->addWidget(lbEncryptionPassword, 0, 0);
    grid->addWidget(edEncryptionPassword, 0, 1);
    grid->addWidget(lbConfirm, 1, 0);
    grid->addWidget(edConfirm, 1, 1);
    // The empty third column takes the spare width. Without it the grid would spread the two real
    // columns and move the edits, fixed at 200, away from their labels.
    grid->setColumnStretch(2, 1);
    l->addLayout(grid);
    l->addLayout(row({cbDecryptR2L}, 20));
    l->addStretch(1);
}

// ---- Controls by name ----

QWidget* TProfilePages::OptionDialog(const char* Name) const {
    // Two things can be absent: the set of dialogs as a whole, or a dialog of this name within it.
    // Both end in the exception below, so callers get a usable pointer or none at all and need no
    // null check.
    TOptionDialogs* dialogs = main_.OptionDialogs ? OptionDialogs::Of(main_) : nullptr;
    QWidget* d = dialogs ? dialogs->Dialog(Name) : nullptr;
    if (!d) throw std::logic_error(std::string("no option dialog ") + Name);
    return d;
}

QWidget& TProfilePages::control(const char* Name) const {
    // The part before the first dot names the dialog, the rest the control in it:
    // "TFSecurityAndShares.cbCopyOwner" looks for cbCopyOwner inside TFSecurityAndShares. A name
    // without a dot is looked up on these pages.
    if (const char* dot = std::strchr(Name, '.')) {
        const std::string dialog(Name, dot);
        return *NamedControls::Find(*OptionDialog(dialog.c_str()), dot + 1);
    }
    return *NamedControls::Find(*this, Name);
}

// This and the accessors after it resolve the name anew on each call and leave the handling of the
// control's type to NamedControls. No pointer is kept, so option dialogs created after the pages
// are found as well. A dotted name whose dialog does not exist throws, for reading as for setting.
bool TProfilePages::Checked(const char* Control) const {
    return NamedControls::Checked(control(Control));
}
void TProfilePages::SetChecked(const char* Control, bool On) {
    NamedControls::SetChecked(control(Control), On);
}
int TProfilePages::CheckState(const char* Control) const {
    return NamedControls::CheckState(control(Control));
}
void TProfilePages::SetCheckState(const char* Control, int State) {
    NamedControls::SetCheckState(control(Control), State);
}
QString TProfilePages::Text(const char* Control) const {
    return NamedControls::Text(control(Control));
}
void TProfilePages::SetText(const char* Control, const QString& Text) {
    NamedControls::SetText(control(Control), Text);
}
// Serves different kinds of controls: ShowProfileDefaults sets an index both on the radio group
// rgVolumeShadowing and on the combo box comboDateiDatum.
int TProfilePages::ItemIndex(const char* Control) const {
    return NamedControls::ItemIndex(control(Control));
}
void TProfilePages::SetItemIndex(const char* Control, int Index) {
    NamedControls::SetItemIndex(control(Control), Index);
}
int TProfilePages::Position(const char* Control) const {
    return NamedControls::Position(control(Control));
}
// Takes the name of the up-down, for example "UpDown1" or "udMaxSeconds", since that is the object
// name spin() gives the box.
void TProfilePages::SetPosition(const char* Control, int Position) {
    NamedControls::SetPosition(control(Control), Position);
}
TDateTime TProfilePages::DateTime(const char* Control) const {
    return NamedControls::DateTime(control(Control));
}
// Passes on the result of NamedControls::SetDateTime, so a caller that cares can check it;
// ShowProfileDefaults does not.
bool TProfilePages::SetDateTime(const char* Control, TDateTime Value) {
    return NamedControls::SetDateTime(control(Control), Value);
}

// The control's own enabled flag, whatever page it lies on and whether or
// not the pages, a page or the window around them is disabled (an editing
// lock must not change what the transfers read).
bool TProfilePages::Enabled(const char* Control) const {
    // Qt sets this attribute on a widget when setEnabled(false) is called on that widget itself.
    // With the page tsFilters disabled, isEnabled() would be false for edMinSize, while this still
    // gives true unless edMinSize was disabled on its own.
    return !control(Control).testAttribute(Qt::WA_ForceDisabled);
}

bool TProfilePages::Visible(const char* Control) const {
    // Looks at the control's own hidden flag. isVisible() would not do, as it is false for a
    // control on a tab that is not in front. The result is false for rgVolumeShadowing, which
    // buildFileAccess hides.
    return !control(Control).isHidden();
}

QString TProfilePages::ActivePage(const char* PageControl) const {
    auto* tabs = qobject_cast<QTabWidget*>(&control(PageControl));
    if (!tabs) throw std::logic_error(std::string(PageControl) + " is no page control");
    // A tab widget without tabs has no current widget; the answer is then an empty string.
    return tabs->currentWidget() ? tabs->currentWidget()->objectName() : QString();
}

void TProfilePages::SetActivePage(const char* PageControl, const char* Page) {
    auto* tabs = qobject_cast<QTabWidget*>(&control(PageControl));
    if (!tabs) throw std::logic_error(std::string(PageControl) + " is no page control");
    const QString name = QString::fromLatin1(Page);
    // Compares object names, not captions, so translated or changed tab texts make no difference.
    // The first match wins.
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->objectName() == name) {
            tabs->setCurrentIndex(i);
            return;
        }
    }
    // A name that fits no tab is a programming error. Throwing brings it to light, where a plain
    // return would leave the wrong page in front.
    throw std::logic_error(std::string("no page ") + Page + " in " + PageControl);
}

// Tests the pointer alone. OptionDialog also needs the dialog of the given name, so it may still
// throw for an unknown name when this is true.
bool TProfilePages::OptionDialogsExist() const {
    return main_.OptionDialogs != nullptr;
}

void TProfilePages::GetConnections(TNetworkConnection& Left, TNetworkConnection& Right) const {
    // OptionDialog throws when there is no dialog of this name. The check below covers the other
    // case, a widget found under the name that is of a different class, for which qobject_cast
    // gives null.
    auto* d = qobject_cast<TFTmxNetworkConnections*>(OptionDialog("TFTmxNetworkConnections"));
    if (!d) throw std::logic_error("no network connections dialog");
    d->GetConnections(Left, Right);
}

void TProfilePages::SetConnections(const TNetworkConnection& Left, const TNetworkConnection& Right) {
    // Finds the dialog just as GetConnections does. Both sides are handed over in one call, so a
    // caller that wants to change one side has to pass the other along with it.
    auto* d = qobject_cast<TFTmxNetworkConnections*>(OptionDialog("TFTmxNetworkConnections"));
    if (!d) throw std::logic_error("no network connections dialog");
    d->SetConnections(Left, Right);
}
