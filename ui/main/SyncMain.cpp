/*
 * Builds the program's main window with its pages, menus and timers, and carries it from start to
 * close. RunWindow creates the window. The constructor builds actions, pages and menus and then
 * sets up grid, scheduler and tray in FormCreate, and the first show event loads settings, lists
 * and profile in FormShow. A page change is reported after it has happened, so onPageChanged asks
 * XPageControl1Changing and switches back on a refusal. SuppressPageChecks and Updating keep the
 * code's own page changes from asking or reloading. StartRefused stops nearly every later step,
 * and closing runs through FormCloseQuery, FormClose and the destructor.
 */
#include "ui/main/SyncMain.h"

#include "app/ProfileGrid.h"
#include "app/ProgramBlock.h"
#include "app/RunWindows.h"
#include "app/SyncMultiCom.h"
#include "app/SyncPipeClient.h"
#include "app/SyncScheduler.h"
#include "app/TmxProfile.h"
#include "app/TmxScheduler.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Decision.h"
#include "kit/Progress.h"
#include "platform/Service.h"
#include "ui/main/CopyingResult.h"
#include "ui/main/DialogControls.h"
#include "ui/main/MainSettings.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/PrintDevice.h"
#include "ui/main/ProfilePages.h"
#include "ui/main/SchedulePage.h"
#include "ui/main/SyncFTPWindow.h"
#include "ui/main/SyncMainSchedulerView.h"
#include "ui/main/TrayIcon.h"
#include "ui/widgets/KrElTreeUtils.h"
#include "ui/widgets/KrForm.h"
#include "ui/widgets/RadioGroup.h"
#include "ui/widgets/WindowAccess.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

using DialogControls::Named;

namespace {

// The setting that holds the window's placement: FormCreate reads it, closeEvent writes it.
const QByteArray PlacementName = QByteArrayLiteral("PosFSyncMain");

const QByteArray StopTimerFirst = QByteArrayLiteral(
    "Bitte stoppen Sie zunächst den Timer. Diese Mitteilung muss baldmöglichst bestätigt werden, da sie den "
    "Timer anhält.");
const QByteArray CloseStopsTimer =
    QByteArrayLiteral("Wenn Sie das Programm schließen, wird der Timer angehalten.\r\n\r\nMöchten Sie das "
                      "Programm beenden und den Timer stoppen?");
const QByteArray SaveUnnamedQuestion = QByteArrayLiteral("Änderungen am aktuellen Profil speichern?");

QCheckBox* overviewBox(QWidget* Parent, const char* Name, const QString& Caption) {
    return DialogControls::CheckBox(Parent, Name, Caption);
}

// The action belongs to Owner, which deletes it; a menu that shows it later does not take it over.
QAction* action(QObject* Owner, const char* Name, const QString& Caption) {
    auto* a = new QAction(Caption, Owner);
    a->setObjectName(QString::fromLatin1(Name));
    return a;
}

} // namespace

// Static, so it holds for the class and not for one window. When false, FormCanResize answers
// every size request with the recorded size.
bool TFSyncMain::WindowResizable = true;

// The order of the build calls matters: the menus take up actions made by buildActions, and
// FormCreate reads and sets controls of the pages and menus. FormCreate may leave StartRefused
// set; the object is then still complete enough to be destroyed, and RunWindow looks at the flag.
TFSyncMain::TFSyncMain(const QStringList& Args, QWidget* Parent) : QMainWindow(Parent) {
    setObjectName(QStringLiteral("FSyncMain"));
    Arguments = Args;
    AutostartTimer.setParent(this);
    DisplayTimer.setParent(this);
    ServiceCheckTimer.setParent(this);
    // Single shot, and start() begins the interval anew, so a burst of requests ends in one call.
    // Resizes at 0, 20 and 40 ms give one DisplayTimerTimer at about 90 ms.
    DisplayTimer.setSingleShot(true);
    DisplayTimer.setInterval(50);
    connect(&DisplayTimer, &QTimer::timeout, this, [this] { DisplayTimerTimer(); });
    connect(&AutostartTimer, &QTimer::timeout, this, [this] { AutostartTimerTimer(); });
    closeAfterRunTimer_.setParent(this);
    // This timer repeats: it asks every 50 ms whether the run has ended, until closeAfterRun stops
    // it.
    closeAfterRunTimer_.setInterval(50);
    connect(&closeAfterRunTimer_, &QTimer::timeout, this, [this] { closeAfterRun(); });
    // Installed on the application and not on the window, so eventFilter sees the events of every
    // widget, dialogs included.
    qApp->installEventFilter(this);
    // Before the pages: page controls built with a hidden tab bar are then
    // no stop for Tab from the start.
    WindowAccess::Install(*this);
    RunWindows::Host = this;
    buildActions();
    buildPages();
    buildMenus();
    FormCreate();
}

// Takes the window apart in an order that differs from Qt's own: first the links from outside,
// then the saved state, then pages and scheduler. FormCreate gave Progress pointers to
// progressLink_, which ends with this object, so the progress window is dealt with before anything
// else.
TFSyncMain::~TFSyncMain() {
    unlinkProgressWindow();
    FormDestroy();
    // If another window has registered itself as host meanwhile, its registration stays untouched.
    if (RunWindows::Host == this) {
        RunWindows::Host = nullptr;
        CopyingResult::FreeForm();
    }
    // The pages, lists and scheduler use the form's bases, which go before
    // QMainWindow would delete its children.
    delete takeCentralWidget();
    // The scheduler holds a pointer to this window and to the grid, so it goes while both still
    // exist. The pointer is cleared because schedulerRunning and the closing code test it.
    delete Scheduler;
    Scheduler = nullptr;
    delete popTrayIcon;
}

// ---- Controls ----

void TFSyncMain::buildPages() {
    PageControl1 = Named(new QTabWidget(this), "PageControl1", QStringLiteral("Bereiche"));
    setCentralWidget(PageControl1);
    // The tab shows the caption with its padding, the accessible name goes without: " Optionen "
    // is named "Optionen".
    auto page = [this](const char* Name, const QString& Caption) {
        auto* w = Named(new QWidget(PageControl1), Name, Caption.trimmed());
        PageControl1->addTab(w, Caption);
        return w;
    };
    // The order of these calls fixes the tab indexes, from 0 for tsWizard to 5 for tsAbout.
    // SaveWindowSettings stores the index less one and FormShow adds one again, so a page inserted
    // in between would make stored settings point to a neighbour.
    tsWizard = page("tsWizard", QStringLiteral("Assistentenmodus"));
    tsMain = page("tsMain", QStringLiteral("Profile bearbeiten"));
    tsMultiple = page("tsMultiple", QStringLiteral("Übersicht Profile"));
    tsScheduler = page("tsScheduler", QStringLiteral("Timer"));
    tsOptions = page("tsOptions", QStringLiteral(" Optionen "));
    tsAbout = page("tsAbout", QStringLiteral(" Über "));

    auto* wizardLayout = new QVBoxLayout(tsWizard);
    pcWizard = Named(new QTabWidget(tsWizard), "pcWizard", QStringLiteral("Assistent"));
    // Without its tab bar the wizard offers no direct jump to a step; the current step changes
    // through code.
    pcWizard->tabBar()->hide();
    wizardLayout->addWidget(pcWizard);

    buildProfilePage();
    buildOverviewPage();
    buildSchedulerPage();
    buildOptionsControls();
    buildAboutPage();
    // The wizard shares the editing pages' values: its steps come last.
    buildWizardPages();
    // Needs the three containers that the profile, overview and scheduler builders have just made,
    // so it cannot move above them.
    BuildProfileLists(pnSelector, pnOverview_, pnGrid_);
    if (clbMultiple)
        clbMultiple->setHeaderLabels(
            {QStringLiteral("Profilname"), QStringLiteral("Timer"), QStringLiteral("Zusammenfassung")});
    // Set before the signal is connected: onPageChanged compares with this value, and the changes
    // during building are not reported to it.
    shownPage_ = PageControl1->currentIndex();
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int Index) { onPageChanged(Index); });
}

void TFSyncMain::buildProfilePage() {
    auto* layout = new QVBoxLayout(tsMain);
    pnSelector = new QWidget(tsMain);
    pnSelector->setObjectName(QStringLiteral("pnSelector"));
    layout->addWidget(pnSelector);
    Pages = new TProfilePages(*this, tsMain);
    layout->addWidget(Pages, 1);
    // The schedule page's side tabs with the window's short captions.
    if (QTabWidget* schedule = Pages->tsSchedule ? Pages->tsSchedule->PageControl3 : nullptr) {
        schedule->setTabPosition(QTabWidget::West);
        const QStringList captions{QStringLiteral("Std."), QStringLiteral("Erw. "), QStringLiteral("Mehr"),
                                   QStringLiteral("Net")};
        // Stops at the shorter of the two counts: with three tabs the fourth caption is left out,
        // with five the last tab keeps its own text.
        for (int i = 0; i < captions.size() && i < schedule->count(); ++i)
            schedule->setTabText(i, captions.at(i));
        schedule->setCurrentIndex(0);
    }
}

// Builds the page for choosing and starting several profiles. The list itself is not made here:
// pnOverview_ is an empty container that BuildProfileLists receives later.
void TFSyncMain::buildOverviewPage() {
    auto* layout = new QVBoxLayout(tsMultiple);
    gbMultiple = Named(new QGroupBox(QStringLiteral(" &Gewünschte Profile ankreuzen "), tsMultiple),
                       "gbMultiple", QStringLiteral(" &Gewünschte Profile ankreuzen "));
    layout->addWidget(gbMultiple);
    auto* inner = new QVBoxLayout(gbMultiple);
    pnOverview_ = new QWidget(gbMultiple);
    pnOverview_->setObjectName(QStringLiteral("pnOverview"));
    inner->addWidget(pnOverview_, 1);
    auto* boxes = new QHBoxLayout;
    cbRunNowUnattended = overviewBox(gbMultiple, "cbRunNowUnattended", QStringLiteral("&Unbeaufsichtigt"));
    cbSkipEmpty = overviewBox(gbMultiple, "cbSkipEmpty", QStringLiteral("Keine leere Vorschau"));
    cbSkipResults = overviewBox(gbMultiple, "cbSkipResults", QStringLiteral("Keine Ergebnisse anzeigen"));
    cbSkipFatal = overviewBox(gbMultiple, "cbSkipFatal", QStringLiteral("Keine Fehler anzeigen"));
    cbSimultaneously = overviewBox(gbMultiple, "cbSimultaneously", QStringLiteral("gleichzeitig"));
    cbShutDown =
        overviewBox(gbMultiple, "cbShutDown", QStringLiteral("Nach Beendigung Computer herunterfahren"));
    for (QCheckBox* box : {cbRunNowUnattended, cbSkipEmpty, cbSkipResults, cbSkipFatal, cbSimultaneously})
        boxes->addWidget(box);
    boxes->addStretch();
    inner->addLayout(boxes);
    // A row of its own: the page keeps its width.
    inner->addWidget(cbShutDown);
    // Connected to clicked, which setChecked does not emit. Code that sets these boxes must
    // therefore call cbSimultaneouslyClick itself, as FormCreate does.
    connect(cbSimultaneously, &QCheckBox::clicked, this, [this] { cbSimultaneouslyClick(); });
    connect(cbRunNowUnattended, &QCheckBox::clicked, this, [this] { cbSimultaneouslyClick(); });
    auto* buttons = new QHBoxLayout;
    btActivateTimer = DialogControls::Button<QPushButton>(gbMultiple, "btActivateTimer",
                                                          QStringLiteral("Timer aktivieren"));
    btBack = DialogControls::Button<QPushButton>(gbMultiple, "btBack", QStringLiteral("Zurück"));
    btNowAll = DialogControls::Button<QPushButton>(gbMultiple, "btNowAll", QStringLiteral("&alle"));
    btNowNone = DialogControls::Button<QPushButton>(gbMultiple, "btNowNone", QStringLiteral("&keine"));
    btRunMultipleNow =
        DialogControls::Button<QPushButton>(gbMultiple, "btRunMultipleNow", QStringLiteral("&Starten"));
    buttons->addWidget(btBack);
    buttons->addWidget(btNowAll);
    buttons->addWidget(btNowNone);
    buttons->addStretch();
    buttons->addWidget(btRunMultipleNow);
    buttons->addWidget(btActivateTimer);
    inner->addLayout(buttons);
}

// Builds the timer page. The profile grid goes into pnGrid_ later through BuildProfileLists, and
// the choice between the integrated timer and the service stays visible or not as FormShow and
// PageControl1Change decide.
void TFSyncMain::buildSchedulerPage() {
    auto* layout = new QVBoxLayout(tsScheduler);
    auto* top = new QHBoxLayout;
    btScheduler =
        DialogControls::Button<QPushButton>(tsScheduler, "btScheduler", QStringLiteral("Timer starten"));
    lbStatus = DialogControls::Label(tsScheduler, "lbStatus", QStringLiteral("Timer ist nicht aktiv."));
    top->addWidget(btScheduler);
    top->addWidget(lbStatus, 1);
    lbSchedulerChoice = DialogControls::Label(tsScheduler, "lbSchedulerChoice", QStringLiteral("Zeige"));
    rbInternalScheduler = Named(new QRadioButton(QStringLiteral("Integrierten Timer"), tsScheduler),
                                "rbInternalScheduler", QStringLiteral("Integrierten Timer"));
    rbService =
        Named(new QRadioButton(QStringLiteral("Dienst"), tsScheduler), "rbService", QStringLiteral("Dienst"));
    // A group of their own: left to the page, the two would count the
    // service panel's radios as theirs, and a screen reader's toggle could
    // then leave neither chosen.
    auto* schedulerChoice = new QButtonGroup(tsScheduler);
    schedulerChoice->addButton(rbInternalScheduler);
    schedulerChoice->addButton(rbService);
    // The integrated timer is the starting choice; PageControl1Change moves it to the service when
    // one is installed.
    rbInternalScheduler->setChecked(true);
    top->addWidget(lbSchedulerChoice);
    top->addWidget(rbInternalScheduler);
    top->addWidget(rbService);
    layout->addLayout(top);
    gbSchedProfiles = Named(new QGroupBox(QStringLiteral(" Profile "), tsScheduler), "gbSchedProfiles",
                            QStringLiteral("Profile"));
    auto* inner = new QVBoxLayout(gbSchedProfiles);
    pnGrid_ = new QWidget(gbSchedProfiles);
    pnGrid_->setObjectName(QStringLiteral("pnGrid"));
    inner->addWidget(pnGrid_, 1);
    layout->addWidget(gbSchedProfiles, 1);
    btCancelProfile =
        DialogControls::Button<QPushButton>(tsScheduler, "btCancelProfile", QStringLiteral("Abbruch"));
    // Hidden until PageControl1Change shows it, which happens when this page is entered in wizard
    // mode.
    btCancelProfile->hide();
    buildSchedulerProgress(layout);
    buildServicePanel();
}

void TFSyncMain::buildAboutPage() {
    auto* layout = new QVBoxLayout(tsAbout);
    lbProgramName = DialogControls::Label(tsAbout, "lbProgramName", QStringLiteral("Tallowmere"));
    QFont big = lbProgramName->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    lbProgramName->setFont(big);
    layout->addWidget(lbProgramName);
    auto* version = new QHBoxLayout;
    // Both labels start empty; FormCreate fills in version and build and repeats them as
    // accessible names.
    lbVersion = DialogControls::Label(tsAbout, "lbVersion", QString());
    lbBuild = DialogControls::Label(tsAbout, "lbBuild", QString());
    version->addWidget(lbVersion);
    version->addSpacing(6);
    version->addWidget(lbBuild);
    version->addStretch(1);
    layout->addLayout(version);
    layout->addStretch(1);
}

// Creates the actions before any menu exists, because buildMenus only places them. The handlers
// connected here are those for page switches, exit and the two modes; FormCreate makes further
// connections once the scheduler exists.
void TFSyncMain::buildActions() {
    EditProfiles = action(this, "EditProfiles", QStringLiteral("Profile bearbeiten"));
    Overview = action(this, "Overview", QStringLiteral("Übersicht Profile"));
    GoToScheduler = action(this, "GoToScheduler", QStringLiteral("Timer"));
    Options = action(this, "Options", QStringLiteral("Optionen"));
    acExit = action(this, "acExit", QStringLiteral("Beenden"));
    acStartScheduler = action(this, "acStartScheduler", QStringLiteral("Timer starten"));
    SchedImmediate = action(this, "SchedImmediate", QStringLiteral("Timer starten"));
    acStopScheduler = action(this, "acStopScheduler", QStringLiteral("Timer anhalten"));
    acStopForToday = action(this, "acStopForToday", QStringLiteral("Aktivität für heute beenden"));
    acStopProfileAndTimer =
        action(this, "acStopProfileAndTimer", QStringLiteral("Profil und Timer anhalten"));
    acCancel = action(this, "acCancel", QStringLiteral("Abbrechen"));
    acHelp = action(this, "acHelp", QStringLiteral("Hilfe"));
    acWizardMode = action(this, "acWizardMode", QStringLiteral("&Assistentenmodus"));
    acAdvancedMode = action(this, "acAdvancedMode", QStringLiteral("&Fortgeschrittener Modus"));
    acRestore = action(this, "acRestore", QStringLiteral("Programm zeigen"));
    acMinimize = action(this, "acMinimize", QStringLiteral("Minimieren"));
    acPassword = action(this, "acPassword", QStringLiteral("Passwortschutz..."));
    acEnableEditing = action(this, "acEnableEditing", QStringLiteral("Bearbeitung ermöglichen..."));
    acMultiEditTool = action(this, "acMultiEditTool", QStringLiteral("Multi Edit Tool..."));

    connect(EditProfiles, &QAction::triggered, this, [this] { SwitchMainPage(tsMain); });
    connect(Overview, &QAction::triggered, this, [this] { SwitchMainPage(tsMultiple); });
    connect(GoToScheduler, &QAction::triggered, this, [this] { SwitchMainPage(tsScheduler); });
    connect(Options, &QAction::triggered, this, [this] { SwitchMainPage(tsOptions); });
    connect(acExit, &QAction::triggered, this, [this] { btExitClick(); });
    connect(acWizardMode, &QAction::triggered, this, [this] { SetWizardMode(true); });
    connect(acAdvancedMode, &QAction::triggered, this, [this] { SetWizardMode(false); });
}

void TFSyncMain::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    mnAreas = bar->addMenu(QStringLiteral("Bereiche"));
    mnAreas->setObjectName(QStringLiteral("mnAreas"));
    mnAreas->addAction(EditProfiles);
    mnAreas->addAction(Overview);
    mnAreas->addSeparator();
    mnAreas->addAction(GoToScheduler);
    mnAreas->addAction(SchedImmediate);
    mnAreas->addSeparator();
    mnAreas->addAction(Options);
    mnAreas->addAction(acPassword);
    mnAreas->addAction(acEnableEditing);
    mnReplaceDrives = action(this, "mnReplaceDrives", QStringLiteral("Pfade in Profilen austauschen..."));
    mnAreas->addAction(mnReplaceDrives);
    // The item stands for the action, so that hiding it leaves the action.
    mnMultiEditTool = action(this, "mnMultiEditTool", acMultiEditTool->text());
    connect(mnMultiEditTool, &QAction::triggered, acMultiEditTool, &QAction::trigger);
    mnAreas->addAction(mnMultiEditTool);
    mnAreas->addSeparator();
    mnAreas->addAction(acExit);

    mnHelp = bar->addMenu(QStringLiteral("Hilfe"));
    mnHelp->setObjectName(QStringLiteral("mnHelp"));
    mnHelp->addAction(action(this, "mnIntroduction", QStringLiteral("Einleitung")));
    QAction* contextHelp = action(this, "mnContextHelp", QStringLiteral("Kontextbezogene Hilfe"));
    // Passes the click on to acHelp instead of having a handler of its own, so whatever is
    // connected to acHelp serves both ways in.
    connect(contextHelp, &QAction::triggered, acHelp, &QAction::trigger);
    mnHelp->addAction(contextHelp);
    mnToolTipHints = action(this, "mnToolTipHints", QStringLiteral("ToolTip-Hinweise anzeigen"));
    mnToolTipHints->setCheckable(true);
    // toggled also fires when code changes the mark. FormCreate's setChecked(true) therefore runs
    // this handler, while setChecked(false) on the still unmarked item emits nothing.
    connect(mnToolTipHints, &QAction::toggled, this, [this](bool On) { ShowToolTipHints1Click(On); });
    mnHelp->addAction(mnToolTipHints);
    mnHelp->addSeparator();
    mnHelp->addAction(action(this, "mnHelpProfiles", QStringLiteral("Profile bearbeiten")));
    mnHelp->addAction(action(this, "mnHelpOverview", QStringLiteral("Übersicht Profile")));
    mnHelp->addAction(action(this, "mnHelpScheduler", QStringLiteral("Timer")));
    mnHelp->addAction(action(this, "mnHelpOptions", QStringLiteral("Optionen")));
    mnHelp->addSeparator();
    QAction* tip = action(this, "mnShowTip", QStringLiteral("Tipp anzeigen..."));
    connect(tip, &QAction::triggered, this, [this] { ShowTipsNow1Click(); });
    mnHelp->addAction(tip);
    mnHelp->addSeparator();
    mnHelp->addAction(action(this, "VisitWebsite1", QStringLiteral("Website besuchen")));
    QAction* about = action(this, "mnAbout", QStringLiteral("Über"));
    connect(about, &QAction::triggered, this, [this] { SwitchMainPage(tsAbout); });
    mnHelp->addAction(about);

    // These stand in the bar itself and not in a menu, so SetMenusEnabled, which goes through the
    // bar's actions, covers them too.
    bar->addAction(acAdvancedMode);
    bar->addAction(acWizardMode);
    Exit1 = action(this, "Exit1", QStringLiteral("Beenden"));
    connect(Exit1, &QAction::triggered, this, [this] { btExitClick(); });
    bar->addAction(Exit1);
}

// ---- Creation ----

void TFSyncMain::FormCreate() {
    // Second half of the construction, run once all controls exist: shared setup, grid, placement,
    // scheduler, commands and finally the remembered options. The later steps depend on the
    // earlier ones, above all on the scheduler having its grid.
    RecordSize = false;
    FirstActivation = true;
    // Progress keeps the address of a member of this window, so it must not be used after the
    // destructor has run.
    Progress::CancelAction = &progressLink_;
    InitCommon();
    // A refused start gets no scheduler, no scheduler view and no tray icon. Code that can still
    // run afterwards tests StartRefused or the pointers.
    if (StartRefused) return;
    // The window's scheduler and its grid (the service program makes its
    // own).
    if (!ProfileGrid) {
        // A grid that already exists is used as it is. One made here belongs to ownGrid_, and
        // ProfileGrid is only a plain pointer to it.
        ownGrid_ = std::make_unique<TProfileGrid>();
        ownGrid_->Setup();
        ProfileGrid = ownGrid_.get();
    }
    SetupProfileGrid();
    // The window opens where it was left.
    QByteArray placement;
    Krutils::ReadSetting(PlacementName, Krutils::RegistrySection, placement);
    // A stored value of any other length is ignored and the window opens at its default place.
    // appliedPos_ is kept because closeEvent passes it to PlacementValue when it writes the new
    // value.
    if (placement.size() == 22) appliedPos_ = KrForm::ApplyPlacement(*this, placement, true);
    if (!Scheduler) {
        auto* scheduler = new TTmxScheduler(this);
        // Grid and main form are set before the scheduler is published in Scheduler, so whoever
        // finds it there finds it connected.
        scheduler->Grid = ProfileGrid;
        scheduler->MainForm = this;
        Scheduler = scheduler;
    }
    SchedulerView = std::make_unique<TSchedulerPageView>(*this);

    createTray();
    connectRunCommands();
    connectOverviewAndSchedulerCommands();
    connectPasswordCommands();
    connectBatchCommands();

    // Just a stored "0" turns the hints off; any other value, an empty one too, leaves them on.
    ShowToolTips = MainSettings::Read("ToolTipHints") != "0";
    // One bit per box, lowest bit first in the order of the list below. 5 is binary 101 and ticks
    // cbRunNowUnattended (bit 0) and cbSkipResults (bit 2). SaveWindowSettings must keep the same
    // order. cbShutDown is left out of the list, so its tick is not carried over to the next
    // start.
    const int overview = MainSettings::ToIntDef(MainSettings::Read("OverviewSettings"), 0);
    const QList<QCheckBox*> boxes{cbRunNowUnattended, cbSkipEmpty, cbSkipResults, cbSkipFatal,
                                  cbSimultaneously};
    for (int bit = 0; bit < boxes.size(); ++bit)
        boxes.at(bit)->setChecked((overview >> bit) & 1);
    // setChecked has emitted no click, so the enabled states are brought into line here.
    cbSimultaneouslyClick();
    mnToolTipHints->setChecked(ShowToolTips);
    // Set directly as well, since the toggled signal stays away when the mark did not change.
    HintsShown = ShowToolTips;
    AutostartHandled = false;

    setWindowTitle(QStringLiteral("Tallowmere ") +
                   QString::fromLatin1(TmxMainFormCommon::ProgramVersionText));
    lbVersion->setText(QStringLiteral("v") + QString::fromLatin1(TmxMainFormCommon::ProgramVersionText));
    lbBuild->setText(QStringLiteral("build ") + QString::fromLatin1(TmxMainFormCommon::BuildNumberText));
    lbVersion->setAccessibleName(lbVersion->text());
    lbBuild->setAccessibleName(lbBuild->text());
    SetTrayIcon(0);
    // Minimizing the progress window takes the program into the tray.
    Progress::TrayIcon = &progressLink_;
}

// Changes what can be clicked, never the ticks themselves, so a box gets its old meaning back when
// it is enabled again. With cbSimultaneously ticked all five others are off; without it
// cbSkipFatal still needs cbRunNowUnattended.
void TFSyncMain::cbSimultaneouslyClick() {
    const bool together = cbSimultaneously->isChecked();
    for (QCheckBox* box : {cbRunNowUnattended, cbSkipEmpty, cbSkipResults, cbShutDown})
        box->setEnabled(!together);
    cbSkipFatal->setEnabled(cbRunNowUnattended->isChecked() && !together);
}

// The caller owns the new profile, which is tied to this window.
std::unique_ptr<tProfile> TFSyncMain::CreateProfileObject() {
    return std::make_unique<tProfile>(this);
}

// ---- First showing ----

void TFSyncMain::FormShow() {
    // Fills the window for its first showing; showEvent calls it once, and again only after
    // FormClose has reset formShown_. The page checks stay off nearly to the end, and
    // ShowCompleted is set last because FormActivate and FormResize do nothing before it.
    if (StartRefused) return;
    mnMultiEditTool->setVisible(false);
    ShowStatus(QStringLiteral("Tallowmere"), false, 10);
    // Hides the tab but keeps the page, so the indexes of the other pages do not move.
    PageControl1->tabBar()->setTabVisible(PageControl1->indexOf(tsWizard), false);

    CreateOptionDialogs();
    // The page switches below are the program's own: without this flag each could ask about the
    // timer or about unsaved changes.
    SuppressPageChecks = true;
    TipsShown = false;
    ReadProgramSettings();
    ShowProgramOptions();
    UpdateWebsiteItem();

    // While this is set, PageControl1Change does not load the profile for an editing page. The
    // profile is loaded once below, after the lists are filled.
    Updating = true;
    PageControl1->setCurrentWidget(
        PageControl1->tabBar()->isTabVisible(PageControl1->indexOf(tsMain)) ? tsMain : tsMultiple);
    Pages->PageControl2->setCurrentIndex(0);
    ListRefreshing = true;

    QByteArray wanted;
    // A run list decides the profile shown: the first name after expansion. If nothing is left of
    // it the list counts as not given. Unless runs are silent, the user is told so and the
    // automatic start is dropped as well.
    if (RunListGiven) {
        ExpandRunList();
        if (RunList.isEmpty()) {
            RunListGiven = false;
            if (!SilentRuns) {
                Krutils::ShowWarning("Profil nicht gefunden.");
                AutoRun = false;
                WorkerRun = false;
            }
        } else {
            wanted = RunList.first().toUtf8();
        }
    } else {
        wanted = MainSettings::Read("CurrentProfileName");
    }
    CurrentProfile = wanted;
    if (PageControl1->currentWidget() != tsWizard) {
        RefreshLists(wanted, false, false, SyncProfileBaseClass::CurrentTime(), true);
        LoadSelectedProfile(QByteArray());
    }
    ListRefreshing = false;
    Updating = false;

    // Without the service program there is nothing to choose, so the integrated timer is set and
    // the choice disappears.
    if (!ServiceProgramPresent) {
        rbInternalScheduler->setChecked(true);
        for (QWidget* w : std::initializer_list<QWidget*>{lbSchedulerChoice, rbInternalScheduler, rbService})
            w->hide();
    }
    SchedProfilesTop = gbSchedProfiles->y();

    // AutostartHandled stays set, so a window set up a second time goes to its remembered page
    // instead of starting the automatic run again.
    if (!AutoRun || AutostartHandled) {
        // Out of range: no page is chosen, and the page shown stays (a tab
        // widget always shows one).
        const int index = MainSettings::ToIntDef(MainSettings::Read("CurrentTabSheet"), -1) + 1;
        PageControl1->setCurrentIndex(index >= 0 && index < PageControl1->count() ? index : -1);
    } else {
        AutostartPending = AutostartHandled = true;
        // An automatic start without named profiles means the timer, so its page is brought up and
        // its list filled before the run begins.
        if (!RunListGiven) {
            PageControl1->setCurrentWidget(tsScheduler);
            if (rbInternalScheduler->isChecked())
                RefreshLists(CurrentProfile, true, false, SyncProfileBaseClass::CurrentTime(), false);
        }
        // The run starts from the timer, after this method has finished and the window is set up,
        // not from inside the show event.
        AutostartTimer.start(100);
    }
    // Brings the record in line with the page now shown; the next page change is judged against
    // it.
    shownPage_ = PageControl1->currentIndex();
    ApplyEditingLock();
    // Triggers the action rather than calling SetWizardMode, so the start takes the same path as a
    // click, with everything connected to the action.
    if (WizardMode)
        acWizardMode->trigger();
    else
        acAdvancedMode->trigger();
    if (PageControl1->currentWidget() == tsMain && btRunNow->isEnabled()) btRunNow->setFocus();
    WindowAccess::FocusFirst(*this);

    // Not earlier: setting the mode above may still change pages.
    SuppressPageChecks = false;
    CheckServiceInstalled();
    ClaimCoordinationPipe();
    // Shares the autostart timer. If it is already running, start() merely begins its 100 ms
    // again.
    if (MinimizeAtStart) AutostartTimer.start(100);
    FormResize();
    ShowCompleted = true;
}

// Runs at every activation, but the part about tips belongs to the first one that finds the window
// complete. TipsShown is set before the inner test, so tips held back by a running timer or
// read-only settings do not appear later.
void TFSyncMain::FormActivate() {
    // A refused start may come as late as the first activation; closeEvent then skips all
    // questions and all saving.
    if (StartRefused) {
        close();
        return;
    }
    if (!ShowCompleted || HiddenInTray()) return;
    BringTopDialogToFront();
    if (FirstActivation && !TipsShown && !WizardMode && !AutoRun && !rbStartupAlways->isChecked()) {
        TipsShown = true;
        if (!AutostartTimer.isActive() && !schedulerRunning() && !TmxMainFormCommon::SettingsReadOnly.load())
            ShowTips(false);
    }
    FirstActivation = false;
}

// ---- Pages ----

bool TFSyncMain::schedulerRunning() const {
    return Scheduler && Scheduler->SchedulerActive;
}

// The answer is read by sign: above 0 saves, 0 does not save, below 0 cancels. The last is handled
// by FormCloseQuery, which asks with WithCancel set.
int TFSyncMain::askSaveChanges(bool WithCancel) {
    const QByteArray name = Pages->edProfileName->text().trimmed().toUtf8();
    const QByteArray question =
        name.isEmpty() ? SaveUnnamedQuestion : "Änderungen speichern am aktuellen Profil \"" + name + "\" ?";
    return AskWithTimerPaused(question, true, WithCancel);
}

// Decides whether the page From may be left; true means yes. A running integrated timer refuses at
// once, then cbProfileChanging may refuse. Unsaved edits cause a question but do not hold the
// page.
bool TFSyncMain::XPageControl1Changing(int From, int To) {
    (void)To;
    if (!isVisible() || SuppressPageChecks || StartRefused) return true;
    bool allow = true;
    if (schedulerRunning() && rbInternalScheduler->isChecked()) {
        ShowMessageTimerPaused(StopTimerFirst);
        allow = false;
    }
    if (allow) allow = cbProfileChanging();
    // No question where nobody could answer it or nothing could be saved: unattended and worker
    // runs, a window in the tray, read-only settings.
    if (allow && PageControl1->widget(From) == tsMain && ProfileIsModified() &&
        !TmxMainFormCommon::SettingsReadOnly.load() && !UnattendedRuns && !WorkerRun && !HiddenInTray()) {
        const QByteArray name = Pages->edProfileName->text().trimmed().toUtf8();
        if (askSaveChanges(false) > 0) {
            // A profile without a name cannot be saved in place, so the user is taken through
            // saving under a new name.
            if (name.isEmpty())
                SaveProfileAs();
            else
                SaveProfile(name, true);
        } else {
            // Answering no drops the edits: loading the profile again replaces what the controls
            // held.
            LoadSelectedProfile(QByteArray());
        }
    }
    return allow;
}

// The change signal is delivered during setCurrentWidget, so onPageChanged has already switched
// back by the time the comparison is made. False therefore means the change was refused.
bool TFSyncMain::SwitchMainPage(QWidget* Page) {
    PageControl1->setCurrentWidget(Page);
    return PageControl1->currentWidget() == Page;
}

void TFSyncMain::onPageChanged(int Index) {
    // Also ends the nested call caused by switching back: with the timer on page 3 and a click on
    // page 1, the way back reports 3, which is still shownPage_.
    if (Index == shownPage_) return;
    if (!SuppressPageChecks && !XPageControl1Changing(shownPage_, Index)) {
        // The guard keeps the page: a running scheduler keeps its own.
        const int back = schedulerRunning() ? PageControl1->indexOf(tsScheduler) : shownPage_;
        // Switching back is itself a page change and must not be checked, or the user would be
        // asked again.
        SuppressPageChecks = true;
        PageControl1->setCurrentIndex(back);
        SuppressPageChecks = false;
        // Back where it was, so nothing needs refreshing. Otherwise the running timer's page has
        // been brought up in place of the one shown before, and the rest treats this as a real
        // change.
        if (back == shownPage_) return;
    }
    const int left = shownPage_;
    shownPage_ = PageControl1->currentIndex();
    if (PageControl1->widget(left) == tsScheduler && PageControl1->currentWidget() != tsScheduler) {
        // The service's scheduler is followed only while its page shows.
        if (SyncPipeClient::TdmSyncPipe* pipe = ServiceChannel(); pipe && pipe->Connected())
            pipe->Disconnect();
        ServiceCheckTimer.stop();
    }
    PageControl1Change();
}

// Prepares the page that has just come up. List pages are refreshed through DisplayTimer, the
// others load the selected profile at once unless Updating is set. Wizard mode cuts the timer page
// down to the integrated timer and renames the overview's frame.
void TFSyncMain::PageControl1Change() {
    if (StartRefused) return;
    QWidget* page = PageControl1->currentWidget();
    if (page == tsScheduler) {
        if (WizardMode) {
            rbInternalScheduler->setChecked(true);
            for (QWidget* w :
                 std::initializer_list<QWidget*>{lbSchedulerChoice, rbInternalScheduler, rbService})
                w->hide();
            btCancelProfile->show();
        } else {
            for (QWidget* w :
                 std::initializer_list<QWidget*>{lbSchedulerChoice, rbInternalScheduler, rbService})
                w->setVisible(ServiceProgramPresent);
            if (!ServiceProgramPresent) rbInternalScheduler->setChecked(true);
            btCancelProfile->hide();
            // An installed service is chosen each time the page is entered outside wizard mode, so
            // an earlier choice of the integrated timer does not last beyond leaving the page.
            if (ServiceProgramPresent && CheckServiceInstalled() && !rbService->isChecked())
                rbService->setChecked(true);
        }
        // Asked last, since the lines above may have changed the choice either way.
        if (rbService->isChecked()) ConnectServiceScheduler(false);
    }
    if (page == tsScheduler || page == tsMultiple) {
        // The flag tells DisplayTimerTimer that a refresh is wanted; the same timer also runs
        // after a mere resize, when the lists need no refill.
        DisplayRefreshPending = true;
        DisplayTimer.start();
    } else if (!Updating) {
        LoadSelectedProfile(QByteArray());
    }
    // Read by eventFilter: the wizard page has no tooltips, whatever the user's option says.
    HintsShown = ShowToolTips && page != tsWizard;
    if (page == tsMultiple) {
        if (btEdit) btEdit->setVisible(!WizardMode);
        btActivateTimer->setVisible(!WizardMode);
        btBack->setVisible(WizardMode);
        gbMultiple->setTitle(WizardMode ? QStringLiteral(" &Zu startende Profile ankreuzen ")
                                        : QStringLiteral(" &Gewünschte Profile ankreuzen "));
    }
}

// Does the work that other methods put off, each part behind its own mark: refilling the lists,
// showing the profile selector again, and setting the settings location. One run can do all three.
void TFSyncMain::DisplayTimerTimer() {
    DisplayTimer.stop();
    if (DisplayRefreshPending) {
        RefreshListPage();
        DisplayRefreshPending = false;
    }
    if (ProfileTreeHidden) {
        if (cbProfile) cbProfile->show();
        ProfileTreeHidden = false;
    }
    // Holds the index plus one, so that 0 can mean nothing is pending: 2 selects item 1. Updating
    // is set around the change to mark it as the program's own.
    if (PendingPrefsLocation > 0) {
        Updating = true;
        PrefsLocationIndex = PendingPrefsLocation - 1;
        if (rgPrefsLocation) rgPrefsLocation->SetItemIndex(PrefsLocationIndex);
        Updating = false;
        PendingPrefsLocation = 0;
    }
}

// Refills the list on the page shown. With the service chosen, the timer page is left alone here,
// because its contents do not come from the internal scheduler.
void TFSyncMain::RefreshListPage() {
    QWidget* page = PageControl1->currentWidget();
    if (page == tsScheduler && rbInternalScheduler->isChecked()) {
        RefreshLists(CurrentProfile, true, true, SyncProfileBaseClass::CurrentTime(), false);
    } else if (page == tsMultiple) {
        // The lists keep the overview's state around the refill.
        RefreshLists(CurrentProfile, false, true, SyncProfileBaseClass::CurrentTime(), true);
        // The overview shows the progress of profiles that run elsewhere.
        SyncMultiCom::StartMultiCom();
    }
}

// Hides the profile selector while the size changes. Every further resize restarts DisplayTimer,
// so the selector returns about 50 ms after the last one.
void TFSyncMain::FormResize() {
    if (isVisible() && ShowCompleted) {
        if (cbProfile) cbProfile->hide();
        ProfileTreeHidden = true;
        DisplayTimer.start();
    }
}

// Width and Height carry the requested size in and the permitted size out. FixedWidth 0 means no
// size is recorded yet. With WindowResizable false and a window of 800 by 600, a first request for
// 1000 by 700 records 800 by 600 and gives that back.
void TFSyncMain::FormCanResize(int& Width, int& Height) {
    if (RecordSize) {
        FixedWidth = Width;
        FixedHeight = Height;
    } else if (FixedWidth == 0) {
        FixedWidth = width();
        FixedHeight = height();
    }
    if (!WindowResizable) {
        Width = FixedWidth;
        Height = FixedHeight;
    }
}

// ---- Hooks of the profile lists ----

void TFSyncMain::ShowProfilePage() {
    // Goes to the page without the checks, so neither the timer nor unsaved edits can prevent it.
    // onPageChanged still runs and updates the page.
    SuppressPageChecks = true;
    PageControl1->setCurrentWidget(tsMain);
    SuppressPageChecks = false;
}

void TFSyncMain::SetMenusEnabled(bool On) {
    for (QAction* a : menuBar()->actions())
        a->setEnabled(On);
}

bool TFSyncMain::ApplicationVisible() const {
    return isVisible() && !isMinimized() && !HiddenInTray();
}

bool TFSyncMain::InternalSchedulerChosen() const {
    return rbInternalScheduler->isChecked();
}

// ---- Closing ----

bool TFSyncMain::FormCloseQuery() {
    // Decides whether the window may close; true means yes. The order counts: a waiting run is
    // dealt with before any question, and an import or a general abort closes without asking.
    if (ShutdownRunsActive) return false;
    // A run waiting in its preview pumps messages beneath this request:
    // closing now would free what the run still uses and leave it waiting
    // in a hidden process. The run is cancelled as "Abbrechen" does, and
    // the window closes as usual once the run has returned.
    if (closeAfterRun_ || cancelWaitingPreview()) {
        // Further close requests also end here while the flag is set, until closeAfterRun clears
        // it.
        closeAfterRun_ = true;
        closeAfterRunTimer_.start();
        return false;
    }
    // After an import nothing may be saved over the imported settings.
    if (SettingsImported) return true;
    // Without a scheduler or option dialogs the window was never fully set up, so there is nothing
    // to ask about.
    if (Progress::AbortAll.load() || !Scheduler || !OptionDialogs) return true;
    if (PageControl1->currentWidget() == tsScheduler && rbInternalScheduler->isChecked() &&
        schedulerRunning() && !HiddenInTray()) {
        if (AskWithTimerPaused(CloseStopsTimer, false, false, 3, 1) <= 0) return false;
    }
    if (PageControl1->currentWidget() == tsMain && ProfileIsModified() && !UnattendedRuns && !WorkerRun &&
        !HiddenInTray()) {
        const QByteArray name = Pages->edProfileName->text().trimmed().toUtf8();
        const int answer = askSaveChanges(true);
        // Cancel keeps the window open. No falls through and closes without saving; yes closes
        // only if the save reports success.
        if (answer < 0) return false;
        if (answer > 0) return name.isEmpty() ? SaveProfileAs() : SaveProfile(name, true);
    }
    return true;
}

// Returns true only when it has just cancelled a preview. Result 0 means still undecided; after
// SetResult(2) the next call finds 2 and returns false, so the timer may call this again and
// again.
bool TFSyncMain::cancelWaitingPreview() {
    TPreviewAccess* preview = RunWindows::Preview;
    if (!preview || !preview->Profile || preview->Result() != 0 || !preview->WindowShowing()) return false;
    preview->SetResult(2);
    return true;
}

// Several signs are combined because a run need not have a preview at every moment: between two
// profiles the disabled start button alone can still tell that it goes on.
bool TFSyncMain::windowRunActive() {
    return RunWindows::Preview || ProfileRunActive || !RunningProfileName().isEmpty() ||
           (btRunNow && !btRunNow->isEnabled());
}

void TFSyncMain::closeAfterRun() {
    // A batch goes on to its next profile: its preview is cancelled too.
    cancelWaitingPreview();
    if (windowRunActive()) return;
    closeAfterRunTimer_.stop();
    // Cleared before close(), or FormCloseQuery would refuse again and restart the timer without
    // end.
    closeAfterRun_ = false;
    close();
}

// Winds the window down once closing is settled. Pipes and timers stop first so that no callback
// arrives while the rest is released, and the settings are saved while the lists still exist.
void TFSyncMain::FormClose() {
    if (SyncMultiCom::TdmMultiCom* multiCom = SyncMultiCom::MultiCom()) multiCom->StopPipes(true);
    AutostartTimer.stop();
    DisplayTimer.stop();
    ServiceCheckTimer.stop();
    if (Scheduler) {
        // Written before the scheduler is stopped, because it records whether the scheduler was
        // running. After an import it is left out, so that the imported value survives.
        if (!SettingsImported && !TmxMainFormCommon::SettingsReadOnly.load())
            MainSettings::Write("CurrentState", schedulerRunning() ? "J" : "N");
        if (schedulerRunning()) Scheduler->StopScheduler(QByteArray());
    }
    if (!SettingsImported) SaveWindowSettings();
    FreeCommon();
    // What FreeCommon let go (the profile lists among it) comes back only
    // by setting up anew: a closed window shown again starts afresh, unlike
    // one that only hid in the tray.
    formShown_ = false;
}

// Writes what the next start reads back in FormCreate and FormShow. Read-only settings skip
// everything but the start-up option at the end.
void TFSyncMain::SaveWindowSettings() {
    if (!TmxMainFormCommon::SettingsReadOnly.load()) {
        MainSettings::Write("CurrentProfileName", CurrentProfile);
        // Shifted down by one, matching the addition in FormShow; the wizard page is thus stored
        // as -1.
        MainSettings::Write("CurrentTabSheet", QByteArray::number(PageControl1->currentIndex() - 1));
        MainSettings::Write("BufSize", edBufSize->text().toUtf8());
        MainSettings::Write("MemSize", edMemSize->text().toUtf8());
        MainSettings::Write("WizardMode", WizardMode ? "J" : "N");
        PrintDevice::Close();
        // Packs the boxes in the bit order that FormCreate reads: cbRunNowUnattended and
        // cbSimultaneously alone give 1 + 16 = 17.
        int overview = 0;
        const QList<QCheckBox*> boxes{cbRunNowUnattended, cbSkipEmpty, cbSkipResults, cbSkipFatal,
                                      cbSimultaneously};
        for (int bit = 0; bit < boxes.size(); ++bit)
            if (boxes.at(bit)->isChecked()) overview |= 1 << bit;
        MainSettings::Write("OverviewSettings", QByteArray::number(overview));
        // A folder that came from an override applies to this session and does not replace the
        // stored one.
        if (LogFolderOverride.isEmpty()) MainSettings::Write("LogFolder", edLogPath->text().toUtf8());
        // An empty list would overwrite the remembered ticks and collapsed groups with nothing, so
        // they are written only when there are items.
        if (clbMultiple && clbMultiple->topLevelItemCount() > 0) {
            SaveOverviewState();
            MainSettings::Write("CurrentMultCollapsedList", CurrentMultCollapsedList);
            MainSettings::Write("CurrentMultChecks", CurrentMultChecks);
        }
    }
    // The first chosen button in this order decides the stored number; 0 stands for none of the
    // three.
    const int startup = rbStartupRestore->isChecked()   ? 1
                        : rbStartupNothing->isChecked() ? 2
                        : rbStartupAlways->isChecked()  ? 4
                                                        : 0;
    // The start-up option lives in the key store, even for a read-only INI
    // file.
    Krutils::WriteSetting("StartupOption", QByteArray::number(startup), Krutils::RegistrySection);
}

// ---- Overview state ----

namespace {

// The byte 0xFF does not occur in UTF-8 text, so it cannot be part of a name and serves as a
// border.
const char Frame = char(0xFF);

// Borders on both sides make a search match whole names. With | for the byte, "Foto" and "Foto
// alt" are joined as |Foto||Foto alt|; a search for |alt| finds nothing, though the letters are
// there.
QByteArray framed(const QByteArray& Text) {
    return Frame + Text + Frame;
}

// The overview item's index into ProfileNameList (its tag), or -1.
int itemIndex(const QTreeWidgetItem* Item) {
    bool ok = false;
    const int index = Item->data(0, Qt::UserRole).toInt(&ok);
    return ok ? index : -1;
}

// Covers groups as well as profiles; callers tell them apart by childCount.
template <class F> void forEachItem(QTreeWidget* Tree, F Visit) {
    for (QTreeWidgetItem* item : KrElTreeUtils::AllItems(*Tree))
        Visit(item);
}

} // namespace

// Turns the tree into two strings of framed names. Groups are remembered by their shown text,
// ticked profiles by their entry in ProfileNameList, so both survive a refill that creates new
// items.
void TFSyncMain::SaveOverviewState() {
    if (!clbMultiple) return;
    QByteArray collapsed, checks;
    for (int i = 0; i < clbMultiple->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = clbMultiple->topLevelItem(i);
        // A single profile at the top has nothing to collapse.
        if (item->childCount() > 0 && !item->isExpanded()) collapsed += framed(item->text(0).toUtf8());
    }
    forEachItem(clbMultiple, [&](QTreeWidgetItem* Item) {
        // The tag may be missing or lie beyond the current name list, so the index is checked on
        // both ends before use.
        const int index = itemIndex(Item);
        if (Item->childCount() == 0 && Item->checkState(0) == Qt::Checked && index >= 0 &&
            index < ProfileNameList.size())
            checks += framed(ProfileNameList.at(index));
    });
    CurrentMultCollapsedList = collapsed;
    CurrentMultChecks = checks;
}

// The reverse of SaveOverviewState, for a freshly filled tree. Everything is expanded first, so a
// group missing from the remembered string ends up open.
void TFSyncMain::RestoreOverviewState() {
    if (!clbMultiple) return;
    clbMultiple->expandAll();
    for (int i = 0; i < clbMultiple->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = clbMultiple->topLevelItem(i);
        if (item->isExpanded() && CurrentMultCollapsedList.contains(framed(item->text(0).toUtf8()))) {
            // Collapses the group and all items below it. Each item climbs its chain of parents,
            // beginning with itself, and is collapsed if it meets the group on the way.
            forEachItem(clbMultiple, [item](QTreeWidgetItem* Sub) {
                for (QTreeWidgetItem* p = Sub; p; p = p->parent())
                    if (p == item) Sub->setExpanded(false);
            });
        }
    }
    // Sets the tick both ways: a profile not found in the string is unticked, even if it was
    // ticked before the call.
    forEachItem(clbMultiple, [this](QTreeWidgetItem* Item) {
        const int index = itemIndex(Item);
        if (Item->childCount() == 0 && index >= 0 && index < ProfileNameList.size())
            Item->setCheckState(0, CurrentMultChecks.contains(framed(ProfileNameList.at(index)))
                                       ? Qt::Checked
                                       : Qt::Unchecked);
    });
}

void TFSyncMain::ReselectOverviewProfile(const QByteArray& Name) {
    (void)Name;
}

// Writes out the settings file and empties the name list.
void TFSyncMain::FormDestroy() {
    ClearDriveCache(QByteArray());
    if (Krutils::SettingsIniFile && !TmxMainFormCommon::SettingsReadOnly.load()) {
        try {
            // This runs from the destructor, where an escaping exception would end the program, so
            // a failed write becomes a message. Unattended runs skip the message, which would wait
            // for somebody to confirm it.
            Krutils::SettingsIniFile->UpdateFile();
        } catch (const std::exception&) {
            if (!UnattendedRuns)
                Krutils::ShowWarning("Die Einstellungen konnten nicht in der INI-Datei gespeichert werden.");
        }
    }
    ProfileNameList.clear();
}

// ---- Qt events ----

void TFSyncMain::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    // Set up once: a window that comes back from the tray (or any hiding)
    // shows the page, profile and inner page it was left with.
    if (Event->spontaneous() || formShown_) return;
    formShown_ = true;
    FormShow();
    // The first activation, also where the platform activates nothing.
    if (!activationQueued_) {
        // Queued behind the events now pending. If a real activation comes first it clears
        // FirstActivation, and the queued call then does nothing, except for a refused start,
        // which still has to close.
        activationQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            if (FirstActivation || StartRefused) FormActivate();
        });
    }
}

bool TFSyncMain::eventFilter(QObject* Watched, QEvent* Event) {
    // Returning true swallows the event, so no widget of the application shows a tooltip while
    // hints are off.
    if (Event->type() == QEvent::ToolTip && !HintsShown) return true;
    return QMainWindow::eventFilter(Watched, Event);
}

void TFSyncMain::changeEvent(QEvent* Event) {
    QMainWindow::changeEvent(Event);
    if (Event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
    // Restoring means the old state was minimized and the new one is not; going from normal to
    // maximized does not count.
    if (Event->type() == QEvent::WindowStateChange &&
        (static_cast<QWindowStateChangeEvent*>(Event)->oldState() & Qt::WindowMinimized) && !isMinimized())
        ApplicationRestore();
}

void TFSyncMain::closeEvent(QCloseEvent* Event) {
    // Once closing has begun, another close event is accepted without asking, saving or releasing
    // a second time.
    if (closing_) {
        Event->accept();
        return;
    }
    if (!StartRefused && !FormCloseQuery()) {
        Event->ignore();
        return;
    }
    // Set before the saving below, so that a close request arriving in the middle of it takes the
    // short way above.
    closing_ = true;
    if (!StartRefused) {
        // A lost placement costs the user a drag, never an error box.
        try {
            Krutils::WriteSetting(PlacementName, KrForm::PlacementValue(*this, appliedPos_),
                                  Krutils::RegistrySection, true, false, 1);
        } catch (const std::exception&) {
        }
        FormClose();
    }
    Event->accept();
}

void TFSyncMain::resizeEvent(QResizeEvent* Event) {
    QMainWindow::resizeEvent(Event);
    FormResize();
}

// ---- The program ----

namespace SyncMain {

// Runs the whole program and returns its exit code. The dialogs are installed before the window
// exists, so they can be asked for from its creation on. The window lives on this stack and is
// destroyed on return, after the event loop has ended.
int RunWindow(const QStringList& Arguments) {
    OptionDialogs::InstallFactory();
    SyncFTPWindow::Install();
    TFSyncMain window(Arguments);
    // A start can also be refused without a text; it then ends without this message.
    if (window.StartRefused && !window.CommandLineError.isEmpty())
        Krutils::ShowWarningW(window.CommandLineError);
    // Asked before show(), so the window's contents do not appear until the check is done. It may
    // set StartRefused, hence the test after it.
    window.CheckStartPassword();
    // A refused start ends without showing the window.
    if (window.StartRefused) return 1;
    window.show();
    InstallSessionEndQuery(window);
    QApplication::exec();
    // The start can still be refused inside the event loop, so the flag is tested again and
    // outweighs ExitCode.
    return window.StartRefused ? 1 : window.ExitCode;
}

} // namespace SyncMain
