#pragma once
// The main window of the interactive program: six pages in PageControl1
// (wizard with its tab hidden, profile editing, overview, scheduler,
// options, about), the menus "Bereiche" and "Hilfe" with their actions, and
// the window's life: creation, first showing, activation, guarded page
// changes, deferred refreshes, closing and destruction, with the window
// state written back to the settings store.
//
// What later work adds (tray icon, start password, wizard, options page,
// service panel, first-instance pipe, autostart) is reached through the
// virtual seams below, which do nothing yet.
#include "app/RunWindows.h"
#include "kit/Progress.h"
#include "platform/InstanceLock.h"
#include "platform/Service.h"
#include "ui/main/SyncMainProfiles.h"

#include <QByteArray>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

class QAction;
class QBoxLayout;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class TProfileGrid;
class TProfilePages;
class tProfile;

class TTrayIcon;
class TSchedulerPageView;
class TServicePoller;
class TWizardPages;
class TKrTipDialog;
class TElStringPool;
class TEmailOptionsBox;
class THotLinkLabel;
class TKrMemIniFile;
class TRadioGroup;
namespace Krutils {
class SettingsBatch;
}

class TFSyncMain : public QMainWindow, public TFSyncMainProfiles, public TRunWindowHost {
    Q_OBJECT

public:
    // Builds the controls and runs FormCreate with these arguments (the
    // ones after the program's path).
    explicit TFSyncMain(const QStringList& Arguments, QWidget* Parent = nullptr);
    ~TFSyncMain() override;

    // ---- Event handlers ----
    void FormCreate();
    void FormShow();
    void FormActivate();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    // The page-change guard: may the page From be left for To?
    bool XPageControl1Changing(int From, int To);
    void PageControl1Change();
    void DisplayTimerTimer();
    void RefreshListPage();
    void FormResize();
    // Width and Height: the proposed size, replaced by the kept one while
    // the window may not be resized.
    void FormCanResize(int& Width, int& Height);
    void cbSimultaneouslyClick() override;
    // Tool tips anywhere in the program show only while hints are on.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

    // ---- Operations other parts use ----
    std::unique_ptr<tProfile> CreateProfileObject();
    void SaveWindowSettings();
    void SaveOverviewState() override;
    void RestoreOverviewState() override;
    void ReselectOverviewProfile(const QByteArray& Name);
    // Switches pages as the program does: the guard runs, SuppressPageChecks
    // stays as it is; false when the guard kept the page.
    bool SwitchMainPage(QWidget* Page);

    // ---- Hooks of the profile lists ----
    void ShowProfilePage() override;
    void SetMenusEnabled(bool On) override;
    bool ApplicationVisible() const override;
    bool InternalSchedulerChosen() const override;

    // ---- Seams of later work (nothing yet) ----
    // The start password: sets StartRefused when refused (ProgramPassword.cpp).
    virtual void CheckStartPassword();
    // Takes the first-instance role when no other instance holds it
    // (SyncMainShutdown.cpp).
    virtual bool ClaimCoordinationPipe();
    virtual void SetWizardMode(bool On);

    // ---- The service's scheduler on the scheduler page (SyncMainSchedulerView.cpp) ----
    // Connects the page to the service's channel (Reconnect: drops the held
    // connections first) and asks for its table and state.
    virtual void ConnectServiceScheduler(bool Reconnect);
    // Connects the channel to ServiceComputerName's service now, shows the
    // outcome in lbStatus and asks for the table and state. For another
    // computer only once its service was found running (the connection is
    // warm then and the call short).
    virtual void ConnectServiceChannel();
    // The program comes back from being minimized: its top dialog to the
    // front.
    void ApplicationRestore();
    // What connecting needs of the service panel, which fills them: its
    // held service-manager handle closed, and the service's settings
    // location checked (once a session).
    virtual void CloseServiceManager();
    virtual void CheckServiceLocationOnce();
    int ServiceCurrentRow() const override;
    // Shows the scheduler's states and is the host of the service channel.
    std::unique_ptr<TSchedulerPageView> SchedulerView;
    // The service's run: its bar, its numbers and its text.
    QProgressBar* pbProfile = nullptr;
    QLabel *lbProgressNumbers = nullptr, *lbProgressInfo = nullptr;

    // ---- Options page and settings location ----
    // (OptionsPage.cpp) Builds the options page, and the parallel-jobs row
    // of the scheduler page.
    void buildOptionsControls();
    // Fills the options page from the program settings just read, with
    // Updating set so that no handler writes.
    void ShowProgramOptions();
    void rgLoggingClick();
    void edLogPathExit();
    void btBrowseLogPathClick();
    void hllLogPathClick();
    void cbKeepLogFilesClick();
    // Switches the settings store to the chosen place and reloads the
    // window from it.
    void rgPrefsLocationClick();
    void lbIniFileLocationClick();
    void cbUseWindowsAPIClick();
    void edBufSizeChange();
    void edMemSizeChange();
    void cbNeverSplitJobsClick();
    void edMaxThreadsChange();
    void edShutdownWaitChange();
    void edDiffToolExit();
    void btBrowseDiffToolClick();
    void cbSeparateProcessClick();
    void UpdateEmailOptionControls();
    // Export and import of all settings.
    void btSavePrefsClick();
    void btLoadPrefsClick();
    void BuildExportList(QList<QByteArray>& List);
    void ImportSection(TKrMemIniFile& File, const QByteArray& Section, Krutils::SettingsBatch& Batch);
    // The file dialogs of the page (tests answer them): true with Chosen set
    // when a file was chosen. Save allows a new name; MustExist refuses one.
    virtual bool ChooseOptionsFile(const QString& Title, const QString& Filter, const QString& Start,
                                   bool Save, bool MustExist, QString& Chosen);
    // Starts the desktop's file manager on a folder; false with the last
    // error set.
    virtual bool OpenFolderInFileManager(const QString& Folder);
    TRadioGroup *rgLogging = nullptr, *rgPrefsLocation = nullptr;
    QCheckBox *cbAbbreviatedLogs = nullptr, *cbLogTiming = nullptr, *cbKeepLogFiles = nullptr,
              *cbUseWindowsAPI = nullptr, *cbNeverSplitJobs = nullptr, *cbSeparateProcess = nullptr;
    QLineEdit *edKeepLogFiles = nullptr, *edMaxThreads = nullptr, *edShutdownWait = nullptr,
              *edDiffTool = nullptr, *edMaxSimultaneous = nullptr;
    QLabel *lbKeepLogFiles = nullptr, *lbBufSize = nullptr, *lbBufSizeUnit = nullptr,
           *lbMaxSimultaneous = nullptr;
    THotLinkLabel *hllLogPath = nullptr, *lbIniFileLocation = nullptr;
    QPushButton *btBrowseLogPath = nullptr, *btBrowseDiffTool = nullptr, *btSavePrefs = nullptr,
                *btLoadPrefs = nullptr;
    TEmailOptionsBox* EmailOptionsBox = nullptr;

    // ---- Program password and editing lock ----
    // (ProgramPassword.cpp.) Connects "Passwortschutz..." and "Bearbeitung
    // ermöglichen..." (FormCreate).
    void connectPasswordCommands();
    // Asks for the password, then sets it, changes what it guards or
    // removes it, in the machine's record; memory follows only a stored
    // change.
    void acPasswordExecute();
    // Lifts the editing lock, with the password when one is set.
    void acEnableEditingExecute() override;
    // Shows SettingsReadOnly: the editing controls disabled, the profile
    // page's tab hidden.
    void ApplyEditingLock() override;
    // Asks Prompt as a password entry: true when the entry matches the
    // password; otherwise "Das Passwort stimmte nicht." unless cancelled.
    bool AskForProgramPassword(const QByteArray& Prompt, bool& Cancelled);
    // The stored hash of the program password (never the password itself);
    // empty when none is set.
    QByteArray ProgramPassword;
    bool PasswordLocksEditing = false, PasswordAtStart = false;

    // ---- Wizard mode ----
    // (SyncMainWizard.cpp) The wizard's pages in pcWizard.
    TWizardPages* Wizard = nullptr;
    // The wizard edits the stored profile WizardEditedProfile (its settings
    // that the wizard does not show are kept when it is saved).
    bool WizardEditsStoredProfile = false;
    QByteArray WizardEditedProfile;
    // When the last run from the wizard started or ended: guards against
    // repeated clicks.
    TDateTime LastWizardRunTime = 0;
    // The profile above the one selected on the choose page.
    QByteArray NeighbourProfileName;
    // "Zurück zum Assistenten" on the About page.
    QPushButton* btWelcome = nullptr;
    void buildWizardPages();
    void acWizardModeExecute();
    void acAdvancedModeExecute();
    void WizardDefaults();
    void WizardDependencies();
    // Checks, saves and (with Run) runs the wizard's profile; false when a
    // check or the user stopped it or the profile could not be stored.
    bool EasySaveAndRun(bool Run);
    void pcWizardChange();
    void btPerformNewClick();
    void btEasyEditClick();
    void btEasyRunClick();
    void btWizardAboutClick();
    void btEasySaveProfileClick();
    void btEasyRunNowClick();
    void HotLinkLabel7Click();
    // The choose page.
    QByteArray SelectedWizardProfileName();
    // eltProfiles refilled from the stored profiles, Select selected.
    void FillWizardProfiles(const QByteArray& Select);
    void eltProfilesAfterSelectionChange();
    void eltProfilesItemSelectedChange();
    void btEasyEditProfileClick();
    void btEasyRunProfileClick();
    void btEasyDeleteProfileClick();
    void btChooseCancelClick();
    // One attended run of a wizard profile with the preview allowed (the
    // engine's Execute); true when it completed.
    virtual bool RunWizardProfile(tProfile& Profile);

    // ---- Changes to several profiles ----
    // (SyncMainBatch.cpp) Each command loads the profiles one after the
    // other into the pages, changes controls there and stores them with the
    // ordinary save; the profile shown before is shown again afterwards.
    // Connects the three commands (FormCreate).
    void connectBatchCommands();
    // The Multi Edit Tool over the overview's checked profiles.
    void acMultiEditToolExecute();
    // Replaces a text in the paths of every profile ("Pfade austauschen").
    void mnReplaceDrivesClick();
    // Makes the schedule of every profile follow its check mark in the
    // overview.
    void btScheduleClick();
    // Stores the profile on show during a pass (the save command).
    virtual void SaveBatchProfile();
    // The overview's "Timer aktivieren".
    QPushButton* btSchedule = nullptr;
    // Made on first use and kept for the program run.
    class TFMultiEditTool* FMultiEditTool = nullptr;

    // ---- Runs from the window and the command line (SyncMainRuns.cpp) ----
    // Connects the run, scheduler and stop commands (FormCreate).
    void connectRunCommands();
    virtual void AutostartTimerTimer();
    // Runs the profile on show with the settings the window holds now,
    // saved or not; VerifyOnly and SummaryOnly only verify both sides or
    // show the summary. True when the run is complete; Cancelled tells
    // whether the user cancelled it.
    bool RunCurrentProfile(bool Unattended, bool VerifyOnly, bool SummaryOnly, bool Silent, bool& Cancelled);
    // "S&tarten" of the profile page (the pages' two links run
    // RunCurrentProfile through their seams).
    void btRunNowClick() override;
    // The exit code of the program once the window has closed: 51 after a
    // failed run of a "/RUNX=" sequence.
    int ExitCode = 0;
    // A run of this window is going on (it pumps messages): no command
    // starts a second one meanwhile.
    bool ProfileRunActive = false;
    // The next entry of the command line's run list, and what follows the
    // last one.
    void runNextListEntry();
    // The run left a reason to report it in a box (Ran: it was a run, not
    // a verification or the summary).
    bool incompleteReason(tProfile& Profile, bool Ran);
    // Brings the program forward before a box about a run.
    void bringForward();
    // The run's windows (TRunWindowHost).
    TCopyingStatusAccess* CreateCopyingStatus() override;
    std::int32_t ShowSpecialSafetyDialog(const tSyncProfileRun::TSafetyDialogContent& Content) override;
    bool ShutdownRunsRunning() const override;
    void SetCancelActionEnabled(bool On) override;
    QByteArray CurrentProfileName() const override;
    void ReshowProfile(tProfile& Profile) override;
    // The preview of an attended run (SyncMainPreview.cpp).
    TPreviewAccess* CreatePreviewWindow() override;
    void SetSchedulerNowEnabled(bool On) override;
    // The results window of attended runs, kept while the window lives.
    TResultsAccess* CopyingResultForm() override;

    // ---- Overview runs, scheduler and stop commands (SyncMainSchedulerRuns.cpp) ----
    // Connects the overview's run buttons, the scheduler's start and stop
    // commands and the grid's cancel links (FormCreate).
    void connectOverviewAndSchedulerCommands();
    // "&Starten" of the overview: the checked profiles, here one after the
    // other or in workers with "gleichzeitig".
    void btRunMultipleNowClick();
    // Stopped tells whether the user ended the batch early.
    void RunCheckedProfiles(bool& Stopped);
    void StartOverviewWorker(tProfile& Profile);
    void btNowAllClick();
    void btNowNoneClick();
    // Starts or stops the scheduler (the internal one or the service's).
    virtual void btSchedulerClick();
    void SchedImmediateExecute();
    void acStopSchedulerExecute();
    void acStopForTodayExecute();
    void acStopProfileAndTimerExecute();
    // Cancels the scheduler's run in this process; false when none runs.
    bool StopRunningProfile();
    // A click in the scheduler grid: the cancel link of a running row.
    void grdProfilesSelectCell(int ACol, int ARow);
    // The program the overview's workers run; empty: this program, or the
    // service program beside it when that is present.
    QString OverviewWorkerProgram;
    QPushButton *btRunMultipleNow = nullptr, *btNowAll = nullptr, *btNowNone = nullptr;

    // ---- Service control panel (SyncMainServicePanel.cpp) ----
    // Builds the panel on the scheduler page and connects its controls and
    // the page's choice between the own scheduler and the service's.
    void buildServicePanel();
    void rbServiceClick();
    void rbInternalSchedulerClick();
    void btCancelProfileClick();
    void btConnectClick();
    void edComputerNameChange();
    void rbRemoteServiceClick();
    void rbLocalServiceClick();
    void btInstallClick();
    void btUnInstallClick();
    void btStartClick();
    void btStopClick();
    void ServiceCheckTimerTimer();
    void OpenServiceManager();
    // The service exists; State is its state then. False with the last
    // error set (access denied, no such service).
    bool OpenServiceByName(const QString& Name, platform::ServiceState& State);
    bool CheckServiceInstalled();
    void UpdateServiceStatus();
    void CheckServiceSettingsLocation();
    void RestartServiceIfRunning();
    // Asks for the service's account and domain (never a password); false
    // when cancelled.
    bool EditServiceAccount(QString& Account, QString& Domain);
    // The account dialog (tests answer it).
    virtual bool AskServiceAccount(QString& Account, QString& Domain, const QString& Info);
    // Runs the service program with Args without waiting; false with the
    // last error when it cannot be started. A run that fails shows its last
    // error line.
    virtual bool RunServiceProgram(const QStringList& Args);
    // The service program; empty: the one beside this program.
    QString ServiceProgramFile;
    // Empty: this computer; else the one whose service the panel shows.
    QString ServiceComputerName;
    // The panel shows another computer's service (reached over ssh).
    bool RemoteServiceChosen() const;
    // Another computer's service is asked in a worker, since ssh may take
    // seconds: one question at a time, its answer applied in this thread
    // (ServicePollDone). ConnectAfter: the page connects to the service's
    // channel once the answer says it runs.
    void PollRemoteService(bool ConnectAfter);
    void ServicePollDone(const QString& Machine, bool Found, platform::ServiceState State,
                         std::uint32_t Error, const QString& ErrorText);
    // The polled state on the panel and its buttons.
    void ApplyServiceStatus(bool Found, platform::ServiceState State, std::uint32_t Error,
                            const QString& ErrorText);
    // A failure to reach another computer's service: in the panel's status
    // and, once while it lasts, in the error log.
    void ReportRemoteServiceFailure(const QString& Text);
    TServicePoller* ServicePoller = nullptr;
    bool RemoteConnectWanted = false;
    bool RemoteInstalledCheckWanted = false;
    QString LoggedServiceFailure;
    bool ServiceManagerOpen = false;
    bool ServiceRunning = false;
    bool ServiceLocationChecked = false;
    // What CheckServiceInstalled found; an install or uninstall sets it
    // at once.
    bool ServiceInstalledFlag = false;
    QGroupBox* gbServiceControlPanel = nullptr;
    QLabel* lbServiceStatus = nullptr;
    QPushButton *btInstall = nullptr, *btUnInstall = nullptr, *btStart = nullptr, *btStop = nullptr,
                *btConnect = nullptr;
    QRadioButton *rbLocalService = nullptr, *rbRemoteService = nullptr;
    QLineEdit* edComputerName = nullptr;
    QCheckBox* cbUseGuardian = nullptr;
    // ---- Log-off and shutdown runs (SyncMainShutdown.cpp) ----
    // This window holds the first-instance role; a later instance tries once
    // more, so that it takes over when the first one has ended.
    bool IsCoordinatingInstance();
    // The session manager asks whether the session may end: true lets it
    // end, false refuses (the marked profiles run first).
    bool WMQueryEndSession();
    // The autostart timer's branch for the requested shutdown runs.
    void RunRequestedShutdownProfiles();
    // Runs the marked profiles unattended; true when none failed or was
    // stopped.
    bool RunShutdownProfiles();
    // Asks with its countdown, then logs off (EndingLogOff) or powers off.
    void LogOffOrShutDown();
    // "&Beenden" of the wizard, the action and the menu; the tray's item.
    void btExitClick();
    void Exit3Click();
    QAction* Exit3 = nullptr;
    std::unique_ptr<platform::TInstanceLock> CoordinationPipeHandle;

    // ---- Tray icon, balloons, tips, hints and help (SyncMainTray.cpp) ----
    // Makes the tray icon and its menu and connects the tray, balloon, tip,
    // hint and help commands (FormCreate).
    void createTray();
    virtual void SetTrayIcon(int Index) override;
    void SetTrayAnimation(bool On, int DelayMs) override;
    bool ApplicationHidden() const override;
    void HideToTray() override;
    // "Abbrechen" (window and tray): Cancel, else Skip, of the visible
    // progress window, else Cancel of the copying status window.
    void acCancelExecute();
    // The progress window drives "Abbrechen" and goes to the tray through
    // this window while it lives (FormCreate hands both over); the
    // destructor takes them back.
    void unlinkProgressWindow();
    virtual void ShowStatus(const QString& Text, bool Busy, int Level);
    virtual void ShowTips(bool Forced);
    virtual void BringTopDialogToFront();
    // The program is hidden in the tray.
    virtual bool HiddenInTray() const;
    // The tray icon (a system one, or the tests').
    std::unique_ptr<TTrayIcon> Tray;
    // Brings the program back from the tray (or from the taskbar) with its
    // progress windows and its top dialog; SyncMain::RestoreMainWindow runs
    // it before every message box.
    void RestoreMainWindow();
    void RestoreProgressWindows();
    void JvTrayIcon1Click();
    void acMinimizeExecute();
    void acRestoreExecute();
    void mnFullBalloonsClick();
    void mnMediumBalloonsClick();
    void mnFewBalloonsClick();
    void ShowTipsNow1Click();
    void cbShowTipsClick();
    void ShowToolTipHints1Click(bool On);
    // Help on the focused control's context (10 when none has one).
    void acHelpExecute();
    void ShowHelp(int Context);
    // "Website besuchen": the web page named by the program setting
    // "WebsiteURL" (section Main, empty by default), in the desktop's
    // browser. The item shows only while the setting names a web page.
    void VisitWebsite1Click();
    QString WebsiteAddress() const;
    void UpdateWebsiteItem();
    // The desktop's browser on Url (tests record it instead).
    virtual bool OpenWebPage(const QString& Url);
    QMenu* popTrayIcon = nullptr;
    QMenu* mnBalloons = nullptr;
    QAction *mnStatus = nullptr, *mnFullBalloons = nullptr, *mnMediumBalloons = nullptr,
            *mnFewBalloons = nullptr;
    // The options page's "Tipps beim Programmstart anzeigen", where it exists.
    QCheckBox* cbShowTips = nullptr;
    TKrTipDialog* Tips = nullptr;
    TElStringPool* elstrTips = nullptr;

private:
    void setBalloonLevel(int Level);
    void checkBalloonItems();
    bool internalSchedulerRunning() const;
    bool hiddenInTray_ = false;
    // What hiding to the tray hid, shown again on the way back.
    QList<QPointer<QWidget>> trayHidden_;
    bool statusHidden_ = false;
    // "Abbrechen" is offered while the progress window or the copying status
    // window runs an operation that it can stop.
    class TProgressLink : public tCancelAction, public tProgressTrayIcon {
    public:
        explicit TProgressLink(TFSyncMain& Window) : window_(Window) {}
        void SetEnabled(bool Enabled) override;
        void SetCaption(const QString& Caption) override;
        void HideApplication() override;

    private:
        TFSyncMain& window_;
    };
    TProgressLink progressLink_{*this};
    bool progressCancelEnabled_ = false;
    bool statusCancelEnabled_ = false;
    void updateCancelAction();

public:
    // ---- Fields ----
    bool ShowToolTips = true;
    // Hints are shown now (ShowToolTips, and not on the wizard page).
    bool HintsShown = true;
    bool Updating = false;
    bool SuppressPageChecks = false;
    bool ShowCompleted = false;
    bool FirstActivation = true;
    bool TipsShown = false;
    bool AutostartPending = false, AutostartHandled = false;
    bool ProfileTreeHidden = false;
    bool SettingsImported = false;
    std::int32_t PendingPrefsLocation = 0;
    std::int32_t SchedProfilesTop = 0;
    bool RecordSize = false;
    std::int32_t FixedWidth = 0, FixedHeight = 0;
    bool ShutdownRunsRequested = false, ShutdownRunsActive = false, EndingLogOff = false,
         ShutdownProfilesDone = false;
    bool IsCoordinator = false;
    // Under a compatibility layer the window keeps its size.
    static bool WindowResizable;

    // ---- Controls ----
    QTabWidget* PageControl1;
    QWidget *tsWizard, *tsMain, *tsMultiple, *tsScheduler, *tsOptions, *tsAbout;
    QTabWidget* pcWizard;
    // The profile page's selector area (the lists' selector and buttons).
    QWidget* pnSelector;
    // Overview page.
    QGroupBox* gbMultiple;
    QCheckBox *cbRunNowUnattended, *cbSkipEmpty, *cbSkipResults, *cbSkipFatal, *cbSimultaneously, *cbShutDown;
    QPushButton *btActivateTimer, *btBack;
    // Scheduler page.
    QGroupBox* gbSchedProfiles;
    QLabel* lbStatus;
    QPushButton *btScheduler, *btCancelProfile;
    QRadioButton *rbInternalScheduler, *rbService;
    QLabel* lbSchedulerChoice;
    // Options page (as far as the window state needs it).
    QLineEdit *edBufSize, *edMemSize, *edLogPath;
    QRadioButton *rbStartupRestore, *rbStartupNothing, *rbStartupAlways;
    // About page.
    QLabel *lbProgramName, *lbVersion, *lbBuild;

    // ---- Actions and menus ----
    QAction *EditProfiles, *Overview, *GoToScheduler, *Options, *acExit, *acStartScheduler, *SchedImmediate,
        *acStopScheduler, *acStopForToday, *acStopProfileAndTimer, *acCancel, *acHelp, *acWizardMode,
        *acAdvancedMode, *acRestore, *acMinimize, *acPassword, *acEnableEditing, *acMultiEditTool;
    QMenu *mnAreas, *mnHelp;
    QAction *mnReplaceDrives, *mnMultiEditTool, *mnToolTipHints, *Exit1;

    QTimer AutostartTimer, DisplayTimer, ServiceCheckTimer;

protected:
    // One overview run in this process: the engine's Execute.
    virtual bool RunOverviewProfile(tProfile& Profile, bool Unattended);
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void buildPages();
    void buildProfilePage();
    void buildOverviewPage();
    void buildSchedulerPage();
    void buildSchedulerProgress(QBoxLayout* Layout);
    void buildAboutPage();
    void buildActions();
    void buildMenus();
    void onPageChanged(int Index);
    bool schedulerRunning() const;
    int askSaveChanges(bool WithCancel);

    QWidget *pnOverview_ = nullptr, *pnGrid_ = nullptr;
    // Where the stored placement put the window (see KrForm).
    std::optional<QPoint> appliedPos_;
    int shownPage_ = -1;
    bool closing_ = false;
    bool activationQueued_ = false;
    // The window was set up by its first showing.
    bool formShown_ = false;
    // A close asked for while a run waited in its preview: the run was
    // cancelled and the window closes once the run has returned (the run
    // pumps messages under the close request, so it cannot close earlier).
    bool cancelWaitingPreview();
    bool windowRunActive();
    void closeAfterRun();
    bool closeAfterRun_ = false;
    QTimer closeAfterRunTimer_;
};

namespace SyncMain {

// Runs the interactive program with its window: builds it, shows it, runs
// the message loop; 1 when the start was refused, else the window's
// ExitCode (51 after a failed "/RUNX=" run).
int RunWindow(const QStringList& Arguments);

// Passes the session manager's question whether the session may end to the
// window; a refusal cancels the session end (SyncMainShutdown.cpp). Without
// a session manager no question ever comes.
void InstallSessionEndQuery(TFSyncMain& Window);

// Brings the program's window back before a message box (installed as
// Krutils::OnBeforeMessageBox); nothing without a main window or off its
// thread.
void RestoreMainWindow();

} // namespace SyncMain
