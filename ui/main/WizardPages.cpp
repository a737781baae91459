// The wizard's pages: their controls, the rules of each step, the checks of
// the Next buttons and the navigation between the steps.
#include "ui/main/WizardPages.h"

#include "base/Basics.h"
#include "base/KrutilsMessages.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/SyncFTPDialog.h"
#include "ui/main/DialogControls.h"
#include "ui/main/FolderBrowse.h"
#include "ui/main/NamedControls.h"
#include "ui/main/ProfilePages.h"
#include "ui/widgets/HLLabel.h"
#include "ui/widgets/KrLabel.h"
#include "ui/widgets/WindowAccess.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

using DialogControls::Named;

namespace {

const QByteArray LeftPathMissing = QByteArrayLiteral("Bitte geben Sie einen Pfad für die linke Seite an");
const QByteArray RightPathMissing = QByteArrayLiteral("Bitte geben Sie einen Pfad für die rechte Seite an");
const QByteArray DirectionMissing =
    QByteArrayLiteral("Bitte setzen Sie bei mindestens einer Kopierrichtung ein Häkchen!");
const QByteArray MinutesInvalid = QByteArrayLiteral(
    "Die Anzahl der Minuten, die zwischen den timergesteuerten\r\nProfilaufrufen liegen sollen, ist nicht "
    "gültig.\r\n\r\nDies sind Ihre Möglichkeiten, das Problem zu beheben:\r\n- machen Sie eine gültige "
    "Minutenangabe,\r\n- wählen Sie \"täglich\" aus, oder\r\n- stellen Sie die Timersteuerung für dieses "
    "Profil ab.");
const QByteArray LeaveQuestion =
    QByteArrayLiteral("Möchten Sie den Assistenten verlassen ohne zu speichern?");

// The own enabled flag, whatever the page around it shows.
bool enabledFlag(const QWidget* W) {
    // Qt sets WA_ForceDisabled when setEnabled(false) is called on the widget itself. isEnabled
    // would also answer false when just a parent is disabled, and then a control's own setting
    // could not be told from that of its page.
    return !W->testAttribute(Qt::WA_ForceDisabled);
}

// Accepts blanks around a whole decimal number; an empty text, other characters or a value too
// large for int give Default. So " 15 " gives 15, while "15x" and "" give Default.
int numberOr(const QString& Text, int Default) {
    bool ok = false;
    const int v = Text.trimmed().toInt(&ok, 10);
    return ok ? v : Default;
}

QPushButton* button(QWidget* Parent, const char* Name, const QString& Caption) {
    return DialogControls::Button<QPushButton>(Parent, Name, Caption);
}

QRadioButton* radio(QWidget* Parent, const char* Name, const QString& Caption) {
    return Named(new QRadioButton(Caption, Parent), Name, Caption);
}

THotLinkLabel* link(QWidget* Parent, const char* Name, const QString& Caption) {
    auto* l = Named(new THotLinkLabel(Parent), Name, Caption);
    l->setText(Caption);
    return l;
}

// The label starts without a path; CheckFolders puts it in later through SetFittedCaption. The
// text can be marked with the mouse so that a path can be copied.
TKrLabel* pathLabel(QWidget* Parent, const char* Name, const QString& Side) {
    auto* l = Named(new TKrLabel(Parent), Name, Side);
    l->setMinimumWidth(360);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// A page's heading and its explanation.
QVBoxLayout* pageLayout(QWidget* Page, const QString& Heading, const QString& Explanation) {
    auto* layout = new QVBoxLayout(Page);
    auto* head = new QLabel(Heading, Page);
    QFont big = head->font();
    // Relative to the widget's own font, so the heading grows with it: 9 points become 13.
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    head->setFont(big);
    head->setAccessibleName(Heading);
    layout->addWidget(head);
    if (!Explanation.isEmpty()) {
        auto* text = new QLabel(Explanation, Page);
        text->setWordWrap(true);
        text->setAccessibleName(Explanation);
        layout->addWidget(text);
    }
    layout->addSpacing(8);
    return layout;
}

// The left and right path of steps 2 to 4.
void addPathLabels(QVBoxLayout* Layout, QWidget* Page, TKrLabel*& Left, TKrLabel*& Right,
                   const char* LeftName, const char* RightName) {
    // Left and Right are references to the caller's member pointers, so the labels made here end
    // up in lbLeft1, lbRight1 and their counterparts on steps 3 and 4.
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Links:"), Page), 0, 0);
    Left = pathLabel(Page, LeftName, QStringLiteral("Linke Seite"));
    grid->addWidget(Left, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Rechts:"), Page), 1, 0);
    Right = pathLabel(Page, RightName, QStringLiteral("Rechte Seite"));
    grid->addWidget(Right, 1, 1);
    grid->setColumnStretch(1, 1);
    Layout->addLayout(grid);
    Layout->addSpacing(8);
}

// The navigation row at the bottom of a step: back, OK, next, cancel (each
// may be missing).
void addNavigation(QVBoxLayout* Layout, std::initializer_list<QPushButton*> Left,
                   std::initializer_list<QPushButton*> Right) {
    // The first stretch pushes the row to the bottom edge of the page, the one inside the row
    // keeps the two groups at opposite sides. An empty list adds nothing, as with Left on step 1.
    Layout->addStretch(1);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : Left)
        row->addWidget(b);
    row->addStretch(1);
    for (QPushButton* b : Right)
        row->addWidget(b);
    Layout->addLayout(row);
}

} // namespace

// ---- Building ----

TWizardPages::TWizardPages(TProfilePages& Pages, QTabWidget& Tabs)
    : QObject(&Tabs), pages_(Pages), tabs_(Tabs) {
    // Being a child of the tab widget, this object is deleted together with it.
    setObjectName(QStringLiteral("WizardPages"));
    const auto page = [this](const char* Name, const QString& Caption) {
        auto* w = Named(new QWidget(&tabs_), Name, Caption);
        tabs_.addTab(w, Caption);
        return w;
    };
    // The order of these calls decides the tab indexes, and a step number is a tab index: Step
    // returns the current index, and StepEntered compares it with Step1, Step2 and so on. A page
    // inserted or moved here shifts the ones behind it, so the constants have to change with it.
    tsWelcome = page("tsWelcome", QStringLiteral("Willkommen"));
    tsStep1 = page("tsStep1", QStringLiteral("Schritt 1"));
    tsStep2 = page("tsStep2", QStringLiteral("Schritt 2"));
    tsStep3 = page("tsStep3", QStringLiteral("Schritt 3"));
    tsStep4 = page("tsStep4", QStringLiteral("Schritt 4"));
    tsStep5 = page("tsStep5", QStringLiteral("Schritt 5"));
    tsStep6 = page("tsStep6", QStringLiteral("Schritt 6"));
    tsChooseProfile = page("tsChooseProfile", QStringLiteral("Profil auswählen"));
    buildWelcome();
    buildStep1();
    buildStep2();
    buildStep3();
    buildStep4();
    buildStep5();
    buildStep6();
    buildChoose();
    // Comes last because it connects controls that the builders create. It also means that the
    // initial choices made in the builders, such as cbEasyAdjustOnRight on step 3, run no rule and
    // write nothing into the held data.
    connectRules();
}

void TWizardPages::buildWelcome() {
    QWidget* p = tsWelcome;
    QVBoxLayout* l = pageLayout(p, QStringLiteral("Willkommen beim Assistenten"),
                                QStringLiteral("Der Assistent führt Sie Schritt für Schritt durch die "
                                               "Einrichtung einer Synchronisation. Was möchten Sie tun?"));
    btPerformNew =
        button(p, "btPerformNew",
               QStringLiteral("    &Synchronisation oder Backup durchführen\n (neues Profil erstellen)"));
    btEasyEdit = button(p, "btEasyEdit", QStringLiteral("&Ein gespeichertes Profil bearbeiten oder starten"));
    btEasyRun = button(p, "btEasyRun", QStringLiteral("&Mehrere Profile ausführen"));
    btEasyTimer = button(p, "btEasyTimer", QStringLiteral("&Den Timer starten"));
    for (QPushButton* b : {btPerformNew, btEasyEdit, btEasyRun, btEasyTimer}) {
        b->setMinimumHeight(34);
        l->addWidget(b);
    }
    l->addSpacing(12);
    HotLinkLabel6 = link(p, "HotLinkLabel6", QStringLiteral("Zum fortgeschrittenen Modus wechseln"));
    l->addWidget(HotLinkLabel6);
    btWizardAbout = button(p, "btWizardAbout", QStringLiteral("Ü&ber"));
    btWizardExit = button(p, "btWizardExit", QStringLiteral("Bee&nden"));
    addNavigation(l, {btWizardAbout}, {btWizardExit});
}

void TWizardPages::buildStep1() {
    QWidget* p = tsStep1;
    QVBoxLayout* l = pageLayout(p, QStringLiteral("Schritt 1: Ordner"),
                                QStringLiteral("Welche beiden Ordner sollen synchronisiert werden? Geben Sie "
                                               "den Pfad ein, wählen Sie einen Ordner aus oder richten Sie "
                                               "eine Internet-Verbindung ein."));
    // Builds the row for one side. Edit, Browse and Remote are references to the member pointers,
    // so the rules and checks later reach the controls through the members.
    const auto side = [&](const QString& Caption, const char* EditName, const char* BrowseName,
                          const char* RemoteName, QLineEdit*& Edit, QPushButton*& Browse,
                          QPushButton*& Remote) {
        auto* label = new QLabel(Caption, p);
        l->addWidget(label);
        auto* row = new QHBoxLayout;
        Edit = DialogControls::Edit(p, EditName, Caption);
        // The shortcut marked by & in the label, Alt+L or Alt+R, moves the focus to the field
        // through this buddy.
        label->setBuddy(Edit);
        Browse = DialogControls::FolderButton(p, BrowseName, Caption);
        Remote = button(p, RemoteName, QStringLiteral("FTP..."));
        // Both sides have a button with the same caption, so the spoken name adds the side to tell
        // them apart.
        Remote->setAccessibleName(QStringLiteral("Internet-Verbindung ") +
                                  DialogControls::SpokenCaption(Caption));
        row->addWidget(Edit, 1);
        row->addWidget(Browse);
        row->addWidget(Remote);
        l->addLayout(row);
        l->addSpacing(8);
    };
    side(QStringLiteral("&Linke Seite:"), "edWizardLeftPath", "btWizardBrowseLeft", "btWizFTPL",
         edWizardLeftPath, btWizardBrowseLeft, btWizFTPL);
    side(QStringLiteral("&Rechte Seite:"), "edWizardRightPath", "btWizardBrowseRight", "btWizFTPR",
         edWizardRightPath, btWizardBrowseRight, btWizFTPR);
    btOK1 = button(p, "btOK1", QStringLiteral("OK"));
    btNext1 = button(p, "btNext1", QStringLiteral("&Weiter >"));
    btCancel1 = button(p, "btCancel1", QStringLiteral("Abbrechen"));
    addNavigation(l, {}, {btOK1, btNext1, btCancel1});
}

void TWizardPages::buildStep2() {
    QWidget* p = tsStep2;
    QVBoxLayout* l =
        pageLayout(p, QStringLiteral("Schritt 2: Richtung und Unterordner"),
                   QStringLiteral("In welche Richtung sollen Dateien kopiert werden? Mit beiden "
                                  "Häkchen werden beide Seiten auf den gleichen Stand gebracht."));
    addPathLabels(l, p, lbLeft1, lbRight1, "lbLeft1", "lbRight1");
    cbEasyLeftToRight =
        DialogControls::CheckBox(p, "cbEasyLeftToRight", QStringLiteral("Von &links nach rechts"));
    cbEasyRightToLeft =
        DialogControls::CheckBox(p, "cbEasyRightToLeft", QStringLiteral("Von &rechts nach links"));
    cbEasySubfolders =
        DialogControls::CheckBox(p, "cbEasySubfolders", QStringLiteral("&Unterordner einbeziehen"), true);
    cbEasySelectFolders = DialogControls::CheckBox(p, "cbEasySelectFolders",
                                                   QStringLiteral("Nur &bestimmte Ordner und Dateien"));
    for (QCheckBox* b : {cbEasyLeftToRight, cbEasyRightToLeft})
        l->addWidget(b);
    l->addSpacing(12);
    for (QCheckBox* b : {cbEasySubfolders, cbEasySelectFolders})
        l->addWidget(b);
    btPrevious2 = button(p, "btPrevious2", QStringLiteral("< &Zurück"));
    btOK2 = button(p, "btOK2", QStringLiteral("OK"));
    btNext2 = button(p, "btNext2", QStringLiteral("&Weiter >"));
    btCancel2 = button(p, "btCancel2", QStringLiteral("Abbrechen"));
    addNavigation(l, {btPrevious2}, {btOK2, btNext2, btCancel2});
}

void TWizardPages::buildStep3() {
    QWidget* p = tsStep3;
    QVBoxLayout* l =
        pageLayout(p, QStringLiteral("Schritt 3: Modus"),
                   QStringLiteral("Wie sollen verschobene und gelöschte Dateien behandelt werden?"));
    addPathLabels(l, p, lbLeft2, lbRight2, "lbLeft2", "lbRight2");
    cbEasyDetectMoved = DialogControls::CheckBox(
        p, "cbEasyDetectMoved", QStringLiteral("&Verschobene und umbenannte Dateien erkennen"), true);
    l->addWidget(cbEasyDetectMoved);
    Label55 = DialogControls::Label(p, "Label55", QStringLiteral("Verschobene Dateien anpassen:"));
    // Qt makes radio buttons with the same parent exclude each other. A container of their own
    // makes these three one group, and its left margin indents them below the box they depend on.
    auto* sides = new QWidget(p);
    auto* sidesLayout = new QVBoxLayout(sides);
    sidesLayout->setContentsMargins(20, 0, 0, 0);
    sidesLayout->addWidget(Label55);
    cbEasyAdjustOnLeft = radio(sides, "cbEasyAdjustOnLeft", QStringLiteral("auf der &linken Seite"));
    cbEasyAdjustOnRight = radio(sides, "cbEasyAdjustOnRight", QStringLiteral("auf der r&echten Seite"));
    cbEasySmartTracking =
        radio(sides, "cbEasySmartTracking", QStringLiteral("&SmartTracking (auf beiden Seiten)"));
    // Nothing is connected yet, so this sets the visible choice without writing MovedFilesSide.
    cbEasyAdjustOnRight->setChecked(true);
    for (QRadioButton* r : {cbEasyAdjustOnLeft, cbEasyAdjustOnRight, cbEasySmartTracking})
        sidesLayout->addWidget(r);
    l->addWidget(sides);
    l->addSpacing(12);
    cbEasyExactMirror = DialogControls::CheckBox(
        p, "cbEasyExactMirror",
        QStringLiteral("E&xakte Spiegelung (Dateien, die nur im Ziel existieren, löschen)"));
    l->addWidget(cbEasyExactMirror);
    Label54 = DialogControls::Label(
        p, "Label54",
        QStringLiteral("(Exakte Spiegelung ist nur möglich, wenn in eine Richtung kopiert wird.)"));
    Label54->setWordWrap(true);
    // StepEntered shows this note when the directions chosen on step 2 rule out an exact mirror.
    Label54->hide();
    l->addWidget(Label54);
    btPrev3 = button(p, "btPrev3", QStringLiteral("< &Zurück"));
    btOK3 = button(p, "btOK3", QStringLiteral("OK"));
    btNext3 = button(p, "btNext3", QStringLiteral("&Weiter >"));
    btCancel3 = button(p, "btCancel3", QStringLiteral("Abbrechen"));
    addNavigation(l, {btPrev3}, {btOK3, btNext3, btCancel3});
}

void TWizardPages::buildStep4() {
    QWidget* p = tsStep4;
    QVBoxLayout* l = pageLayout(p, QStringLiteral("Schritt 4: Dateitypen"),
                                QStringLiteral("Welche Dateien sollen einbezogen werden? Mehrere Masken "
                                               "trennen Sie durch Semikolon, z.B. *.doc;*.txt"));
    addPathLabels(l, p, lbLeft3, lbRight3, "lbLeft3", "lbRight3");
    const auto field = [&](const QString& Caption, const char* Name, QLineEdit*& Edit) {
        auto* label = new QLabel(Caption, p);
        Edit = DialogControls::Edit(p, Name, Caption);
        label->setBuddy(Edit);
        l->addWidget(label);
        l->addWidget(Edit);
        l->addSpacing(8);
    };
    field(QStringLiteral("&Einschließen:"), "edEasyMasks", edEasyMasks);
    field(QStringLiteral("&Ausschließen:"), "edEasyExclusions", edEasyExclusions);
    btPrev4 = button(p, "btPrev4", QStringLiteral("< &Zurück"));
    btOK4 = button(p, "btOK4", QStringLiteral("OK"));
    btNext4 = button(p, "btNext4", QStringLiteral("&Weiter >"));
    btCancel4 = button(p, "btCancel4", QStringLiteral("Abbrechen"));
    addNavigation(l, {btPrev4}, {btOK4, btNext4, btCancel4});
}

void TWizardPages::buildStep5() {
    QWidget* p = tsStep5;
    QVBoxLayout* l =
        pageLayout(p, QStringLiteral("Schritt 5: Timer"),
                   QStringLiteral("Soll das Profil automatisch durch den Timer gestartet werden?"));
    cbEasySchedule =
        DialogControls::CheckBox(p, "cbEasySchedule", QStringLiteral("Profil &timergesteuert ausführen"));
    l->addWidget(cbEasySchedule);
    // The container again bounds the radio group, here daily against every so many minutes, and
    // gives the indentation.
    auto* when = new QWidget(p);
    auto* grid = new QGridLayout(when);
    grid->setContentsMargins(20, 0, 0, 0);
    rbEasyRunDaily = radio(when, "rbEasyRunDaily", QStringLiteral("t&äglich um"));
    rbEasyRunDaily->setChecked(true);
    dtEasy = Named(new QTimeEdit(when), "dtEasy", QStringLiteral("Uhrzeit"));
    dtEasy->setDisplayFormat(QStringLiteral("HH:mm"));
    rbEasyRunEvery = radio(when, "rbEasyRunEvery", QStringLiteral("&alle"));
    edEasyMinutes = DialogControls::Edit(when, "edEasyMinutes", QStringLiteral("Minuten"), 6, 60);
    edEasyMinutes->setMaximumWidth(80);
    lbEasyMinutes = DialogControls::Label(when, "lbEasyMinutes", QStringLiteral("Minuten"));
    grid->addWidget(rbEasyRunDaily, 0, 0);
    grid->addWidget(dtEasy, 0, 1);
    grid->addWidget(rbEasyRunEvery, 1, 0);
    grid->addWidget(edEasyMinutes, 1, 1);
    grid->addWidget(lbEasyMinutes, 1, 2);
    grid->setColumnStretch(3, 1);
    l->addWidget(when);
    gbExactMirrorModeMay = Named(new QGroupBox(QStringLiteral(" Bei timergesteuerten Aufrufen "), p),
                                 "gbExactMirrorModeMay", QStringLiteral("Bei timergesteuerten Aufrufen"));
    auto* may = new QVBoxLayout(gbExactMirrorModeMay);
    lbEasyUA =
        DialogControls::Label(gbExactMirrorModeMay, "lbEasyUA",
                              QStringLiteral("Bei der exakten Spiegelung darf das Programm ohne Nachfrage:"));
    cbEasyUA_OverwriteNewer = DialogControls::CheckBox(gbExactMirrorModeMay, "cbEasyUA_OverwriteNewer",
                                                       QStringLiteral("&neuere Dateien überschreiben"));
    cbEasyUA_DeleteFiles = DialogControls::CheckBox(gbExactMirrorModeMay, "cbEasyUA_DeleteFiles",
                                                    QStringLiteral("Dateien &löschen"));
    may->addWidget(lbEasyUA);
    may->addWidget(cbEasyUA_OverwriteNewer);
    may->addWidget(cbEasyUA_DeleteFiles);
    l->addWidget(gbExactMirrorModeMay);
    cbEasyRunUponShutdown = DialogControls::CheckBox(
        p, "cbEasyRunUponShutdown", QStringLiteral("Beim &Herunterfahren des Computers ausführen"));
    l->addWidget(cbEasyRunUponShutdown);
    btPrevious5 = button(p, "btPrevious5", QStringLiteral("< &Zurück"));
    btOK5 = button(p, "btOK5", QStringLiteral("OK"));
    btOK5->hide();
    btNext5 = button(p, "btNext5", QStringLiteral("&Weiter >"));
    btCancel5 = button(p, "btCancel5", QStringLiteral("Abbrechen"));
    addNavigation(l, {btPrevious5}, {btOK5, btNext5, btCancel5});
}

void TWizardPages::buildStep6() {
    QWidget* p = tsStep6;
    QVBoxLayout* l = pageLayout(p, QStringLiteral("Schritt 6: Speichern und ausführen"),
                                QStringLiteral("Unter welchem Namen soll das Profil gespeichert werden?"));
    auto* label = new QLabel(QStringLiteral("&Profilname:"), p);
    edEasyProfileName = DialogControls::Edit(p, "edEasyProfileName", QStringLiteral("Profilname:"), 255);
    label->setBuddy(edEasyProfileName);
    l->addWidget(label);
    l->addWidget(edEasyProfileName);
    l->addSpacing(12);
    btEasySaveProfile = button(p, "btEasySaveProfile", QStringLiteral("Profil &speichern"));
    btEasyRunNow = button(p, "btEasyRunNow", QStringLiteral("Profil speichern und &jetzt ausführen"));
    for (QPushButton* b : {btEasySaveProfile, btEasyRunNow}) {
        b->setMinimumHeight(34);
        l->addWidget(b);
    }
    l->addSpacing(12);
    HotLinkLabel7 = link(p, "HotLinkLabel7",
                         QStringLiteral("Speichern und im fortgeschrittenen Modus weiter bearbeiten"));
    l->addWidget(HotLinkLabel7);
    btPrev6 = button(p, "btPrev6", QStringLiteral("< &Zurück"));
    btCancel6 = button(p, "btCancel6", QStringLiteral("Abbrechen"));
    addNavigation(l, {btPrev6}, {btCancel6});
}

void TWizardPages::buildChoose() {
    QWidget* p = tsChooseProfile;
    QVBoxLayout* l =
        pageLayout(p, QStringLiteral("Profil auswählen"),
                   QStringLiteral("Wählen Sie ein gespeichertes Profil aus, um es zu bearbeiten, "
                                  "auszuführen oder zu löschen."));
    eltProfiles = Named(new QTreeWidget(p), "eltProfiles", QStringLiteral("Profile"));
    eltProfiles->setColumnCount(1);
    eltProfiles->setHeaderHidden(true);
    eltProfiles->setRootIsDecorated(true);
    l->addWidget(eltProfiles, 1);
    btEasyEditProfile = button(p, "btEasyEditProfile", QStringLiteral("&Bearbeiten"));
    btEasyRunProfile = button(p, "btEasyRunProfile", QStringLiteral("&Ausführen"));
    btEasyDeleteProfile = button(p, "btEasyDeleteProfile", QStringLiteral("&Löschen"));
    btChooseCancel = button(p, "btChooseCancel", QStringLiteral("Abbrechen"));
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {btEasyEditProfile, btEasyRunProfile, btEasyDeleteProfile})
        row->addWidget(b);
    row->addStretch(1);
    row->addWidget(btChooseCancel);
    l->addLayout(row);
}

void TWizardPages::connectRules() {
    // clicked comes from the user's action and not from setChecked, so handlers connected this way
    // stay quiet while code fills the controls. The lambda drops the signal's bool, which the
    // handlers do not take, and this as context ends the connection when the object is destroyed.
    const auto onClick = [this](QAbstractButton* B, void (TWizardPages::*Handler)()) {
        connect(B, &QAbstractButton::clicked, this, [this, Handler] { (this->*Handler)(); });
    };
    // Boxes follow every change of state, also by code (the Updating flag
    // keeps the transfers out); radio buttons when they become selected.
    const auto onToggle = [this](QAbstractButton* B, void (TWizardPages::*Handler)()) {
        connect(B, &QAbstractButton::toggled, this, [this, Handler] { (this->*Handler)(); });
    };
    // A new choice in a radio group toggles two buttons, the one going off and the one coming on.
    // The handler runs for the latter alone, otherwise the old side would write its number as
    // well.
    const auto onSelect = [this](QAbstractButton* B, void (TWizardPages::*Handler)()) {
        connect(B, &QAbstractButton::toggled, this, [this, Handler](bool On) {
            if (On) (this->*Handler)();
        });
    };
    // Both direction boxes share one handler, because the rule looks at the two states together.
    onToggle(cbEasyLeftToRight, &TWizardPages::cbEasyLeftToRightClick);
    onToggle(cbEasyRightToLeft, &TWizardPages::cbEasyLeftToRightClick);
    // Connected by click and not by toggle: the handler opens the selection dialog, and
    // UpdateSubfolderCheckState, which it calls afterwards, is itself handed this box.
    onClick(cbEasySubfolders, &TWizardPages::cbEasySubfoldersClick);
    onToggle(cbEasySelectFolders, &TWizardPages::cbEasySelectFoldersClick);
    onToggle(cbEasyDetectMoved, &TWizardPages::cbEasyDetectMovedClick);
    // The mirror box and the two side buttons act on each other: checking the mirror selects a
    // side, and selecting a side can clear the mirror. The chain ends there, because the mirror's
    // handler returns at once for a cleared box.
    onToggle(cbEasyExactMirror, &TWizardPages::cbEasyExactMirrorClick);
    onSelect(cbEasyAdjustOnLeft, &TWizardPages::cbEasyAdjustOnLeftClick);
    onSelect(cbEasyAdjustOnRight, &TWizardPages::cbEasyAdjustOnRightClick);
    // The dialog opens on the user's click only.
    onClick(cbEasySmartTracking, &TWizardPages::cbEasySmartTrackingMouseUp);
    onToggle(cbEasySchedule, &TWizardPages::cbEasyScheduleClick);
    onSelect(rbEasyRunEvery, &TWizardPages::rbEasyRunEveryClick);
    // This signal and timeChanged below also come when code sets the value, not just when the user
    // types. Their handlers therefore check updating() before they change the kind of schedule.
    connect(edEasyMinutes, &QLineEdit::textChanged, this, [this] { edEasyMinutesChange(); });
    connect(dtEasy, &QTimeEdit::timeChanged, this, [this] { dtEasyChange(); });

    connect(btWizardBrowseLeft, &QPushButton::clicked, this, [this] { browse(true); });
    connect(btWizardBrowseRight, &QPushButton::clicked, this, [this] { browse(false); });
    connect(btWizFTPL, &QPushButton::clicked, this, [this] { editRemoteSite(true); });
    connect(btWizFTPR, &QPushButton::clicked, this, [this] { editRemoteSite(false); });

    onClick(btNext1, &TWizardPages::btNext1Click);
    onClick(btNext2, &TWizardPages::btNext2Click);
    onClick(btNext3, &TWizardPages::btNext3Click);
    onClick(btNext4, &TWizardPages::btNext4Click);
    onClick(btNext5, &TWizardPages::btNext5Click);
    for (QPushButton* b : {btOK1, btOK2})
        onClick(b, &TWizardPages::btOK2Click);
    onClick(btOK3, &TWizardPages::btOK3Click);
    onClick(btOK4, &TWizardPages::btOK4Click);
    for (QPushButton* b : {btPrevious2, btPrev3, btPrev4, btPrevious5, btPrev6})
        onClick(b, &TWizardPages::btPreviousClick);
    for (QPushButton* b : {btCancel1, btCancel2, btCancel3, btCancel4, btCancel5, btCancel6})
        onClick(b, &TWizardPages::btCancel1Click);
}

// ---- Access by name ----

QWidget* TWizardPages::own(const char* Name) const {
    // Null means that the name is none of the wizard's controls; the accessors below then pass it
    // on to the editing pages. Callers can so use one set of names for both faces of the window,
    // and a name found in both would mean the wizard's control.
    return NamedControls::FindOrNull(tabs_, Name);
}

bool TWizardPages::updating() const {
    // The flag lives in the data shared with the editing pages, so one flag covers both faces.
    // Handlers that would write a value or open a dialog return early while it is set.
    return pages_.Held().Updating;
}

bool TWizardPages::Checked(const char* Control) const {
    if (QWidget* w = own(Control)) return NamedControls::Checked(*w);
    return pages_.Checked(Control);
}

void TWizardPages::SetChecked(const char* Control, bool On) {
    QWidget* w = own(Control);
    if (!w) return pages_.SetChecked(Control, On);
    // A selected radio button of a group is cleared only outside it: the
    // wizard shows a schedule that is neither daily nor by minutes so.
    if (auto* r = qobject_cast<QRadioButton*>(w); r && !On && r->isChecked()) {
        // Qt ignores setChecked(false) on the selected button of an exclusive group. Exclusivity
        // is lifted for this one call and put back afterwards, which leaves the group without a
        // selection until the next choice. No rule runs, since the radio buttons' handlers react
        // to becoming selected or to a click.
        r->setAutoExclusive(false);
        r->setChecked(false);
        r->setAutoExclusive(true);
        return;
    }
    NamedControls::SetChecked(*w, On);
}

int TWizardPages::CheckState(const char* Control) const {
    if (QWidget* w = own(Control)) return NamedControls::CheckState(*w);
    return pages_.CheckState(Control);
}

void TWizardPages::SetCheckState(const char* Control, int State) {
    if (QWidget* w = own(Control)) return NamedControls::SetCheckState(*w, State);
    pages_.SetCheckState(Control, State);
}

QString TWizardPages::Text(const char* Control) const {
    if (QWidget* w = own(Control)) return NamedControls::Text(*w);
    return pages_.Text(Control);
}

void TWizardPages::SetText(const char* Control, const QString& Text) {
    if (QWidget* w = own(Control)) return NamedControls::SetText(*w, Text);
    pages_.SetText(Control, Text);
}

int TWizardPages::ItemIndex(const char* Control) const {
    if (QWidget* w = own(Control)) return NamedControls::ItemIndex(*w);
    return pages_.ItemIndex(Control);
}

void TWizardPages::SetItemIndex(const char* Control, int Index) {
    if (QWidget* w = own(Control)) return NamedControls::SetItemIndex(*w, Index);
    pages_.SetItemIndex(Control, Index);
}

int TWizardPages::Position(const char* Control) const {
    if (QWidget* w = own(Control)) return NamedControls::Position(*w);
    return pages_.Position(Control);
}

void TWizardPages::SetPosition(const char* Control, int Position) {
    if (QWidget* w = own(Control)) return NamedControls::SetPosition(*w, Position);
    pages_.SetPosition(Control, Position);
}

TDateTime TWizardPages::DateTime(const char* Control) const {
    if (QWidget* w = own(Control)) return NamedControls::DateTime(*w);
    return pages_.DateTime(Control);
}

bool TWizardPages::SetDateTime(const char* Control, TDateTime Value) {
    if (QWidget* w = own(Control)) return NamedControls::SetDateTime(*w, Value);
    return pages_.SetDateTime(Control, Value);
}

bool TWizardPages::Enabled(const char* Control) const {
    // Asks for the control's own flag, so a disabled page or group box around it does not change
    // the answer.
    if (QWidget* w = own(Control)) return enabledFlag(w);
    return pages_.Enabled(Control);
}

bool TWizardPages::Visible(const char* Control) const {
    // isHidden looks at the widget's own state. isVisible would also be false for a control on a
    // tab that is not in front, and the answer would then depend on the current step.
    if (QWidget* w = own(Control)) return !w->isHidden();
    return pages_.Visible(Control);
}

QString TWizardPages::ActivePage(const char* PageControl) const {
    // "pcWizard" stands for the tab widget itself; other page controls belong to the editing
    // pages. The answer is the page's object name, for example "tsStep2", which is also the form
    // SetActivePage takes. Without a current tab it is empty.
    if (QByteArray(PageControl) == "pcWizard") {
        const QWidget* w = tabs_.currentWidget();
        return w ? w->objectName() : QString();
    }
    return pages_.ActivePage(PageControl);
}

void TWizardPages::SetActivePage(const char* PageControl, const char* Page) {
    // An unknown page name leaves the current step as it is, and the request is not handed on to
    // the editing pages.
    if (QByteArray(PageControl) == "pcWizard") {
        if (QWidget* w = own(Page)) tabs_.setCurrentWidget(w);
        return;
    }
    pages_.SetActivePage(PageControl, Page);
}

// Hands out the editing pages' own data by reference. The wizard keeps no second copy, so a change
// made through either face is seen by the other.
TProfileFormHeld& TWizardPages::Held() {
    return pages_.Held();
}

bool TWizardPages::OptionDialogsExist() const {
    return pages_.OptionDialogsExist();
}

// Lets the direction rule be run from outside as if a box had been clicked; like the click, it
// does nothing while Updating is set.
void TWizardPages::DirectionsClicked() {
    cbEasyLeftToRightClick();
}

void TWizardPages::UpdateOptionControls() {
    WizardDependencies();
}

void TWizardPages::UpdateSubfolderCheckState() {
    ProfilePages::SetSubfolderCheckState(pages_.Held(), *cbEasySubfolders, *cbEasySelectFolders, nullptr);
}

void TWizardPages::GetConnections(TNetworkConnection& Left, TNetworkConnection& Right) const {
    pages_.GetConnections(Left, Right);
}

void TWizardPages::SetConnections(const TNetworkConnection& Left, const TNetworkConnection& Right) {
    pages_.SetConnections(Left, Right);
}

void TWizardPages::WizardDependencies() {
    // Called directly because toggled is not emitted when a box is set to the state it already
    // has. After filling the controls, the enabled and visible states that depend on them could
    // otherwise still belong to the earlier values.
    cbEasyDetectMovedClick();
    cbEasyExactMirrorClick();
    cbEasyScheduleClick();
    TProfileFormHeld& held = pages_.Held();
    // The former value is put back instead of false, since the caller may be in the middle of an
    // update of its own. Clearing the flag here would let the rest of that update run the rules.
    const bool before = held.Updating;
    // Without the flag, a change of cbEasySelectFolders made here would run
    // cbEasySelectFoldersClick, which can open the selection dialog.
    held.Updating = true;
    UpdateSubfolderCheckState();
    held.Updating = before;
}

// ---- Navigation ----

int TWizardPages::Step() const {
    return tabs_.currentIndex();
}

void TWizardPages::SetStep(int Step) {
    // Moves without any check. The button handlers call CheckFolders, CheckDirections or
    // CheckMinutes before they come here, so code that calls SetStep itself has to decide whether
    // it needs them too.
    tabs_.setCurrentIndex(Step);
}

void TWizardPages::StepEntered(int Step) {
    switch (Step) {
    case Step1:
        edWizardLeftPath->setFocus();
        break;
    case Step2:
        cbEasyLeftToRight->setFocus();
        break;
    case Step3: {
        // Exact mirror needs one direction; its mark stays for the way
        // back to one direction.
        const bool oneWay = cbEasyLeftToRight->isChecked() != cbEasyRightToLeft->isChecked();
        // The comparison above is an exclusive or. With left to right alone it is true != false,
        // so the mirror can be chosen and the note is hidden; with both boxes on it is true !=
        // true, so the mirror is greyed and the note explains why.
        cbEasyExactMirror->setEnabled(oneWay);
        Label54->setVisible(!oneWay);
        cbEasyDetectMoved->setFocus();
        // The directions may have changed on step 2 since the mirror was marked. With the mark set
        // and right to left as the one direction, this moves the adjusting side to the left, where
        // the files now arrive.
        cbEasyExactMirrorClick();
        cbEasyDetectMovedClick();
        break;
    }
    case Step4:
        edEasyMasks->setFocus();
        break;
    case Step5:
        cbEasySchedule->setFocus();
        // The group box of this step depends on the mirror mark of step 3, which may have changed
        // since the last visit.
        cbEasyScheduleClick();
        break;
    case Step6:
        edEasyProfileName->setFocus();
        break;
    // Step must be the index of an existing tab: widget() returns null for any other, and the
    // result is dereferenced here.
    default:
        // The welcome and choose pages start at their first control, not
        // where the page before left the focus.
        if (QWidget* first = WindowAccess::FirstFocusable(*tabs_.widget(Step))) first->setFocus();
        break;
    }
}

void TWizardPages::btPreviousClick() {
    // Goes back by tab order, not by the way the user came. After OK on step 2, which jumps to
    // step 6, the back button leads to step 5.
    if (Step() > Welcome) SetStep(Step() - 1);
}

void TWizardPages::btCancel1Click() {
    // Trimmed first so that a field holding just blanks counts as empty in the test below.
    edWizardLeftPath->setText(Basics::TrimWide(edWizardLeftPath->text()));
    edWizardRightPath->setText(Basics::TrimWide(edWizardRightPath->text()));
    // With neither path given there is nothing worth asking about, so the wizard is left at once.
    if (edWizardLeftPath->text().isEmpty() && edWizardRightPath->text().isEmpty()) {
        SetStep(Welcome);
        return;
    }
    // This handler clears no field; when the user confirms, it merely changes the page.
    if (Krutils::AskQuestion(LeaveQuestion, false, false)) SetStep(Welcome);
}

bool TWizardPages::CheckFolders() {
    // The trimmed and expanded path is written back to the field, so the user sees the same path
    // that is checked here and shown on the following steps.
    edWizardLeftPath->setText(SyncFileStuff::ExpandOwnHome(Basics::TrimWide(edWizardLeftPath->text())));
    edWizardRightPath->setText(SyncFileStuff::ExpandOwnHome(Basics::TrimWide(edWizardRightPath->text())));
    const QString left = edWizardLeftPath->text(), right = edWizardRightPath->text();
    // Steps 2 to 4 show both paths, and their labels are filled here, before the checks. They
    // therefore match the fields even when one of the checks below fails.
    for (auto [l, r] : {std::pair{lbLeft1, lbRight1}, {lbLeft2, lbRight2}, {lbLeft3, lbRight3}}) {
        l->SetFittedCaption(left);
        r->SetFittedCaption(right);
    }
    // The first problem ends the check, so the user gets one message at a time: with both fields
    // empty it is the one for the left side.
    if (left.isEmpty()) {
        Krutils::ShowWarning(LeftPathMissing);
        return false;
    }
    if (right.isEmpty()) {
        Krutils::ShowWarning(RightPathMissing);
        return false;
    }
    // The side travels with each path because both the test and the message need it. Left is
    // looked at first, as above.
    for (const auto& [path, isLeft] : {std::pair{&left, true}, {&right, false}})
        if (SyncFileStuff::IsRelativeBasePath(*path, isLeft)) {
            Krutils::ShowWarning(SyncFileStuff::RelativeBasePathText(isLeft, *path));
            return false;
        }
    return true;
}

bool TWizardPages::CheckDirections() {
    if (cbEasyLeftToRight->isChecked() || cbEasyRightToLeft->isChecked()) return true;
    Krutils::ShowWarning(DirectionMissing);
    return false;
}

bool TWizardPages::CheckMinutes() {
    // The minutes count just when the schedule is on and the interval is chosen, so a leftover
    // text does not block anyone who picked the daily time. The default 0 makes unreadable text
    // fail as well: "", "abc", "0" and "-5" are refused, "1" passes.
    if (cbEasySchedule->isChecked() && rbEasyRunEvery->isChecked() &&
        numberOr(edEasyMinutes->text(), 0) < 1) {
        Krutils::ShowWarning(MinutesInvalid);
        return false;
    }
    return true;
}

void TWizardPages::btNext1Click() {
    if (CheckFolders()) SetStep(Step2);
}

void TWizardPages::btNext2Click() {
    if (CheckDirections()) SetStep(Step3);
}

void TWizardPages::btNext3Click() {
    SetStep(Step4);
}

void TWizardPages::btNext4Click() {
    SetStep(Step5);
}

void TWizardPages::btNext5Click() {
    if (CheckMinutes()) SetStep(Step6);
}

void TWizardPages::btOK2Click() {
    // OK is the short way to the saving page: steps 3 to 5 are passed over and their controls keep
    // the values they hold.
    if (CheckDirections()) SetStep(Step6);
}

void TWizardPages::btOK3Click() {
    SetStep(Step6);
}

void TWizardPages::btOK4Click() {
    SetStep(Step6);
}

// ---- Rules of the steps ----

void TWizardPages::cbEasyLeftToRightClick() {
    // While code fills the controls, the two boxes change one after the other. Acting on the state
    // in between could replace the side that is being loaded.
    if (updating()) return;
    // Moved files are adjusted on the destination side.
    const bool ltr = cbEasyLeftToRight->isChecked(), rtl = cbEasyRightToLeft->isChecked();
    // Acts when there is exactly one direction and the source side is selected; with both or none,
    // or with SmartTracking, the choice stays. Example: from left to right with "right" selected,
    // checking the second box changes nothing, and clearing the first then selects "left". That
    // selection runs cbEasyAdjustOnLeftClick, which stores MovedFilesSide 1.
    if (rtl && !ltr && cbEasyAdjustOnRight->isChecked())
        cbEasyAdjustOnLeft->setChecked(true);
    else if (ltr && !rtl && cbEasyAdjustOnLeft->isChecked())
        cbEasyAdjustOnRight->setChecked(true);
}

void TWizardPages::cbEasySubfoldersClick() {
    // A box with two states needs no more than its own toggle. With three states a click opens the
    // selection dialog instead.
    if (updating() || !cbEasySubfolders->isTristate()) return;
    // The selection dialog works on the editing pages' paths.
    pages_.edLeftPath->setText(edWizardLeftPath->text());
    pages_.edRightPath->setText(edWizardRightPath->text());
    pages_.SelectItems(false);
    // The click has already moved the box to its next state, so it is set anew from the held data
    // once the dialog is done.
    UpdateSubfolderCheckState();
}

void TWizardPages::cbEasySelectFoldersClick() {
    if (updating()) return;
    // The dialog opens when the box has just been checked and a profile is shown. In the other
    // cases refreshing the subfolder boxes is enough.
    if (!cbEasySelectFolders->isChecked() || !pages_.Held().ProfileShown) {
        UpdateSubfolderCheckState();
        return;
    }
    // The wizard's paths go to the editing pages first, because SelectItems works with the fields
    // there and they may still hold older paths.
    pages_.edLeftPath->setText(edWizardLeftPath->text());
    pages_.edRightPath->setText(edWizardRightPath->text());
    pages_.SelectItems(false);
    UpdateSubfolderCheckState();
}

void TWizardPages::cbEasyDetectMovedClick() {
    // Needs no check of updating(), since it changes no value and just derives which controls are
    // enabled. That is why WizardDependencies and StepEntered can call it at any time.
    const bool detect = cbEasyDetectMoved->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{cbEasySmartTracking, cbEasyAdjustOnLeft,
                                                      cbEasyAdjustOnRight, Label55})
        w->setEnabled(detect);
}

void TWizardPages::cbEasyExactMirrorClick() {
    // Selects the destination as the side where moved files are adjusted: right when copying left
    // to right, otherwise left. With one direction, the side's own handler then finds the mirror
    // allowed and leaves its mark alone.
    if (updating() || !cbEasyExactMirror->isChecked()) return;
    (cbEasyLeftToRight->isChecked() ? cbEasyAdjustOnRight : cbEasyAdjustOnLeft)->setChecked(true);
}

void TWizardPages::cbEasyAdjustOnLeftClick() {
    if (updating()) return;
    // MovedFilesSide is 1 for left, 2 for right and 3 for SmartTracking.
    // cbEasySmartTrackingMouseUp reads it to return to the former choice.
    pages_.Held().MovedFilesSide = 1;
    // When files are copied to the right, the left side is a source. Adjusting moved files there
    // contradicts an exact mirror, so the newer choice wins and the mark is cleared.
    if (cbEasyLeftToRight->isChecked() && cbEasyExactMirror->isChecked())
        cbEasyExactMirror->setChecked(false);
}

void TWizardPages::cbEasyAdjustOnRightClick() {
    if (updating()) return;
    // The counterpart of the left side: here the mark is cleared when files are copied from right
    // to left, as the right side is then a source.
    pages_.Held().MovedFilesSide = 2;
    if (cbEasyRightToLeft->isChecked() && cbEasyExactMirror->isChecked())
        cbEasyExactMirror->setChecked(false);
}

void TWizardPages::cbEasySmartTrackingMouseUp() {
    // The button is already selected when clicked arrives, but MovedFilesSide still holds the
    // earlier choice, because selecting SmartTracking stores nothing by itself. The way back after
    // a cancelled dialog relies on this.
    if (!cbEasySmartTracking->isChecked()) return;
    TProfileFormHeld& held = pages_.Held();
    cbEasyExactMirror->setChecked(false);
    bool ok = false;
    // Without the option dialogs ok stays false, and the click is handled like a cancelled dialog.
    if (pages_.OptionDialogsExist()) {
        // The fields are filled from the held folders each time, so entries left over from a
        // cancelled dialog do not come back.
        pages_.SetText("TFSmartTracking.edDeletedFilesFolderL", held.DeletedFilesFolderLeft);
        pages_.SetText("TFSmartTracking.edDeletedFilesFolderR", held.DeletedFilesFolderRight);
        if (auto* dialog = qobject_cast<QDialog*>(pages_.OptionDialog("TFSmartTracking")))
            ok = dialog->exec() == QDialog::Accepted;
    }
    if (!ok) {
        // With 3 the result is null: SmartTracking was in force before the click, so cancelling
        // the dialog leaves it selected.
        QRadioButton* side = held.MovedFilesSide == 1   ? cbEasyAdjustOnLeft
                             : held.MovedFilesSide == 2 ? cbEasyAdjustOnRight
                                                        : nullptr;
        if (side) {
            // Selecting the button also runs its handler, which stores the number that is already
            // held.
            side->setChecked(true);
            side->setFocus();
        }
        return;
    }
    // Taken over after OK alone. Trimming makes a folder of blanks an empty one, and an empty left
    // folder clears cbMoveDeletedInto on the editing pages below.
    held.DeletedFilesFolderLeft = Basics::TrimWide(pages_.Text("TFSmartTracking.edDeletedFilesFolderL"));
    held.DeletedFilesFolderRight = Basics::TrimWide(pages_.Text("TFSmartTracking.edDeletedFilesFolderR"));
    pages_.cbMoveDeletedInto->setChecked(!held.DeletedFilesFolderLeft.isEmpty());
    // Stored after the dialog was accepted; set any earlier, it would overwrite the side needed
    // for the way back.
    held.MovedFilesSide = 3;
}

void TWizardPages::cbEasyScheduleClick() {
    // Like cbEasyDetectMovedClick this changes no value, so it also runs while the controls are
    // being filled.
    const bool on = cbEasySchedule->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{rbEasyRunDaily, dtEasy, rbEasyRunEvery, edEasyMinutes,
                                                      lbEasyMinutes, cbEasyUA_OverwriteNewer,
                                                      cbEasyUA_DeleteFiles, gbExactMirrorModeMay, lbEasyUA})
        w->setEnabled(on);
    // Visibility follows the mirror and not the schedule, because the permissions in this group
    // concern exact mirroring. With the mirror on and the schedule off, the group is shown but
    // greyed.
    gbExactMirrorModeMay->setVisible(cbEasyExactMirror->isChecked());
}

void TWizardPages::rbEasyRunEveryClick() {
    if (updating()) return;
    // Choosing the interval without a usable number fills in 60, so that CheckMinutes passes; a
    // positive number stays. The new text runs edEasyMinutesChange, which selects a button that is
    // already selected, and with no further signal the chain ends.
    if (numberOr(edEasyMinutes->text(), 0) <= 0) edEasyMinutes->setText(QStringLiteral("60"));
}

void TWizardPages::edEasyMinutesChange() {
    if (updating()) return;
    // Entering a positive number selects the interval by itself. An empty field or 0 changes
    // nothing, so the user can delete the old number and type a new one without the choice jumping
    // about.
    if (numberOr(edEasyMinutes->text(), 0) > 0) rbEasyRunEvery->setChecked(true);
}

void TWizardPages::dtEasyChange() {
    // Changing the time means the daily schedule. The check lets code set the time of a profile
    // that runs by minutes without switching it to daily.
    if (!updating()) rbEasyRunDaily->setChecked(true);
}

void TWizardPages::browse(bool Left) {
    QLineEdit* edit = Left ? edWizardLeftPath : edWizardRightPath;
    const QString title = Left ? QStringLiteral("Bitte wählen Sie den Basisordner für die linke Seite:")
                               : QStringLiteral("Bitte wählen Sie den Basisordner für die rechte Seite:");
    QString chosen;
    // The macros are expanded just for the folder where the browser starts; the field keeps its
    // text until a folder is chosen, and both fields stay as they are when none is.
    if (!FolderBrowse::ChooseFolder(tabs_.window(), title, SyncFileStuff::ExpandPathMacros(edit->text(), 0),
                                    chosen))
        return;
    // Both faces of the window show the chosen folder.
    edit->setText(chosen);
    (Left ? pages_.edLeftPath : pages_.edRightPath)->setText(chosen);
}

void TWizardPages::editRemoteSite(bool Left) {
    QLineEdit* path = Left ? edWizardLeftPath : edWizardRightPath;
    TProfileFormHeld& held = pages_.Held();
    // This and protocol are references into the held data of the chosen side, so what is written
    // to them needs no copying back. The two flags below are local copies and are stored at the
    // end.
    QByteArray& credentials = Left ? held.LeftCredentials : held.RightCredentials;
    TInternetProtocolSettings& protocol = Left ? held.LeftProtocol : held.RightProtocol;
    // The option belongs to the right side, so for the left it is passed as false whatever the box
    // shows.
    bool tempNames = !Left && pages_.cbStoreTimeStampsInNameR->isChecked();
    bool autoResume = pages_.cbAutoResume->isChecked();
    TFSyncFTPModel dialog;
    QString newUrl;
    const bool accepted =
        SyncFTP::EditSettings(dialog, SyncProfileBaseClass::JoinUrlCredentials(path->text(), credentials),
                              true, protocol, tempNames, !Left, autoResume, enabledFlag(pages_.cbAutoResume),
                              true, &held.HttpOptions, newUrl, TProfilePages::ShowRemoteSiteDialog);
    // Leaves before the address and the two flags are written back.
    if (!accepted) return;
    QString rest;
    // The counterpart of JoinUrlCredentials above: the dialog works on one complete address, while
    // the wizard keeps the credentials in the held data and shows the rest in the path field.
    SyncProfileBaseClass::SplitUrlCredentials(newUrl, credentials, rest);
    path->setText(rest);
    pages_.cbAutoResume->setChecked(autoResume);
    // For the left side tempNames was forced to false; storing it would clear the right side's
    // option.
    if (!Left) pages_.cbStoreTimeStampsInNameR->setChecked(tempNames);
}
