// The service panel of the scheduler page: which scheduler the page shows,
// the service's state polled every second, and its install, uninstall,
// start and stop. Starts and stops run in the service-control threads; the
// install and uninstall run the service program, whose outcome the next
// polls show (and its error line, when it refuses).
//
// Another computer's service is reached over ssh (its name is an ssh
// destination): its state is asked in a worker thread, since a login may
// take seconds or run into a time-out, and only its start and stop are
// offered there; installing is done on that computer itself.
#include "app/ServiceRecordCodec.h"
#include "app/ServiceSettingsRoot.h"
#include "app/SyncMultiCom.h"
#include "app/SyncPipeClient.h"
#include "app/SyncScheduler.h"
#include "app/SyncServiceControl.h"
#include "base/ErrMsgs.h"
#include "base/KrLocalizations.h"
#include "base/KrSecurityUtils.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"
#include "platform/Identity.h"
#include "platform/Locations.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/RemoteComputer.h"
#include "profile/SyncMangling.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/DialogControls.h"
#include "ui/main/HelpWindow.h"
#include "ui/main/MainSettings.h"
#include "ui/main/SyncMain.h"
#include "ui/main/UserAccount.h"
#include "ui/widgets/RadioGroup.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <functional>
#include <thread>

using DialogControls::Named;

namespace {

const QString ServiceName = QStringLiteral("Brindlewick_Service");

const QString AccessDeniedText =
    QStringLiteral("Zugriff verweigert - bitte starten Sie das Programm als Administrator");
const QByteArray ProgramMissingText = "BrindlewickService konnte nicht gefunden werden";

QString accountInfo() {
    return QStringList{
        QStringLiteral("   Bitte geben Sie ein Anmeldekonto für den Dienst an. Dies wird benötigt, um"),
        QStringLiteral("   auf private Ordner oder Netzwerk-Volumes zugreifen zu können. Verwenden"),
        QStringLiteral("   Sie ein Konto, von dem Sie wissen, dass es Zugriff"),
        QStringLiteral("   auf die benötigten Ordner hat, ohne dass nach einem Passwort gefragt wird"),
        QStringLiteral(
            "   (etwa weil die Netzwerk-Volumes schon eingebunden sind). Falls Sie keinen Zugriff auf das"),
        QStringLiteral("   Netzwerk benötigen, können Sie versuchen, diese Angaben wegzulassen."),
    }
        .join(QStringLiteral("\r\n"));
}

QString readAccountSetting(const QByteArray& Key) {
    return SyncMangling::DecodeFromStorage(KrLocalizations::UnscrambleText(MainSettings::Read(Key)))
        .trimmed();
}

// The account the service runs as: the one it was installed with, root
// without one.
QString serviceAccountName() {
    const QString account = readAccountSetting("RegServiceAccount");
    return account.isEmpty() ? QStringLiteral("root") : account;
}

} // namespace

// Asks another computer's service manager for the service's state, one
// question at a time, in a thread of its own; the answer is handed to the
// window's thread. Waits for a question still running when it goes, so
// that no question outlives the window (each is bounded by the back-end's
// time-out).
class TServicePoller : public QObject {
public:
    using TDone = std::function<void(const QString& Machine, bool Found, platform::ServiceState State,
                                     std::uint32_t Error, const QString& ErrorText)>;
    TServicePoller(QObject* Parent, TDone Done) : QObject(Parent), done_(std::move(Done)) {}
    ~TServicePoller() override {
        if (worker_.joinable()) worker_.join();
    }
    bool Busy() const { return busy_; }
    // A channel that fails at once after each answer (the relay refused)
    // is tried again only every few seconds.
    bool MayReconnect() const { return !connectTried_.isValid() || connectTried_.elapsed() >= 5000; }
    void ConnectTried() { connectTried_.start(); }
    void Ask(const QString& Machine, const QString& Service) {
        if (busy_) return;
        if (worker_.joinable()) worker_.join();
        busy_ = true;
        SyncServiceControl::TServiceBackEnd& manager = SyncServiceControl::BackEnd();
        worker_ = std::thread([this, &manager, Machine, Service] {
            platform::ServiceState state = platform::ServiceState::Stopped;
            platform::setLastError(0);
            const bool found = manager.Open(Machine, Service) && manager.Query(Machine, Service, state);
            const std::uint32_t error = found ? 0 : platform::lastError();
            const QString text = found ? QString() : SyncServiceControl::LastServiceErrorText();
            QMetaObject::invokeMethod(
                this,
                [this, Machine, found, state, error, text] {
                    busy_ = false;
                    done_(Machine, found, state, error, text);
                },
                Qt::QueuedConnection);
        });
    }

private:
    TDone done_;
    std::thread worker_;
    QElapsedTimer connectTried_;
    bool busy_ = false;
};

void TFSyncMain::buildServicePanel() {
    gbServiceControlPanel = Named(new QGroupBox(QStringLiteral(" Brindlewick-Dienst "), tsScheduler),
                                  "gbServiceControlPanel", QStringLiteral("Brindlewick-Dienst"));
    auto* grid = new QVBoxLayout(gbServiceControlPanel);
    lbServiceStatus = DialogControls::Label(gbServiceControlPanel, "lbServiceStatus", QString());
    grid->addWidget(lbServiceStatus);
    auto* buttons = new QHBoxLayout;
    btInstall = DialogControls::Button<QPushButton>(gbServiceControlPanel, "btInstall",
                                                    QStringLiteral("Dienst installieren..."));
    btUnInstall = DialogControls::Button<QPushButton>(gbServiceControlPanel, "btUnInstall",
                                                      QStringLiteral("Dienst deinstallieren"));
    btStart = DialogControls::Button<QPushButton>(gbServiceControlPanel, "btStart",
                                                  QStringLiteral("Dienst starten"));
    btStop = DialogControls::Button<QPushButton>(gbServiceControlPanel, "btStop",
                                                 QStringLiteral("Dienst beenden"));
    for (QPushButton* b : {btInstall, btUnInstall, btStart, btStop}) {
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    grid->addLayout(buttons);
    auto* computer = new QHBoxLayout;
    rbLocalService = Named(new QRadioButton(QStringLiteral("Lokal"), gbServiceControlPanel), "rbLocalService",
                           QStringLiteral("Lokal"));
    rbLocalService->setChecked(true);
    rbRemoteService = Named(new QRadioButton(QStringLiteral("Anderer Computer:"), gbServiceControlPanel),
                            "rbRemoteService", QStringLiteral("Anderer Computer:"));
    edComputerName =
        Named(new QLineEdit(gbServiceControlPanel), "edComputerName", QStringLiteral("Anderer Computer:"));
    btConnect =
        DialogControls::Button<QPushButton>(gbServiceControlPanel, "btConnect", QStringLiteral("Verbinden"));
    cbUseGuardian = DialogControls::CheckBox(gbServiceControlPanel, "cbUseGuardian",
                                             QStringLiteral("Guardian verwenden"));
    // The guardian is no part of this system: its option never shows.
    cbUseGuardian->hide();
    computer->addWidget(rbLocalService);
    computer->addWidget(rbRemoteService);
    computer->addWidget(edComputerName, 1);
    computer->addWidget(btConnect);
    computer->addWidget(cbUseGuardian);
    grid->addLayout(computer);
    gbServiceControlPanel->hide();
    if (auto* layout = qobject_cast<QVBoxLayout*>(tsScheduler->layout()))
        layout->insertWidget(1, gbServiceControlPanel);

    ServicePoller = new TServicePoller(
        this, [this](const QString& Machine, bool Found, platform::ServiceState State, std::uint32_t Error,
                     const QString& ErrorText) { ServicePollDone(Machine, Found, State, Error, ErrorText); });
    ServiceCheckTimer.setInterval(1000);
    connect(&ServiceCheckTimer, &QTimer::timeout, this, [this] { ServiceCheckTimerTimer(); });
    connect(rbService, &QRadioButton::toggled, this, [this](bool On) {
        if (On) rbServiceClick();
    });
    connect(rbInternalScheduler, &QRadioButton::toggled, this, [this](bool On) {
        if (On) rbInternalSchedulerClick();
    });
    connect(btCancelProfile, &QPushButton::clicked, this, [this] { btCancelProfileClick(); });
    connect(btConnect, &QPushButton::clicked, this, [this] { btConnectClick(); });
    connect(edComputerName, &QLineEdit::textEdited, this, [this] { edComputerNameChange(); });
    connect(rbRemoteService, &QRadioButton::clicked, this, [this] { rbRemoteServiceClick(); });
    connect(rbLocalService, &QRadioButton::clicked, this, [this] { rbLocalServiceClick(); });
    connect(btInstall, &QPushButton::clicked, this, [this] { btInstallClick(); });
    connect(btUnInstall, &QPushButton::clicked, this, [this] { btUnInstallClick(); });
    connect(btStart, &QPushButton::clicked, this, [this] { btStartClick(); });
    connect(btStop, &QPushButton::clicked, this, [this] { btStopClick(); });
}

// ---- Which scheduler the page shows ----

void TFSyncMain::rbServiceClick() {
    if (Updating) return;
    if (SyncMultiCom::TdmMultiCom* multiCom = SyncMultiCom::MultiCom()) multiCom->StopPipes(true);
    // The grid shows again once the service's profile list arrives.
    gbSchedProfiles->hide();
    gbServiceControlPanel->show();
    if (cbSeparateProcess) {
        cbSeparateProcess->show();
        if (lbMaxSimultaneous) lbMaxSimultaneous->show();
        if (edMaxSimultaneous) edMaxSimultaneous->show();
    }
    ConnectServiceScheduler(false);
    // The panel polls while it shows, whatever the connection came to.
    if (!ServiceCheckTimer.isActive()) ServiceCheckTimer.start();
}

void TFSyncMain::rbInternalSchedulerClick() {
    if (Updating) return;
    ServiceCheckTimer.stop();
    HelpWindow::SetContext(tsScheduler, 1000);
    ServiceManagerOpen = false;
    if (cbOnlyScheduledProfiles) {
        cbOnlyScheduledProfiles->show();
        cbOnlyScheduledProfiles->setEnabled(true);
    }
    if (cbSeparateProcess) {
        cbSeparateProcess->show();
        if (lbMaxSimultaneous) lbMaxSimultaneous->show();
        if (edMaxSimultaneous) edMaxSimultaneous->show();
    }
    btCancelProfile->setVisible(WizardMode);
    gbSchedProfiles->show();
    gbServiceControlPanel->hide();
    if (SyncPipeClient::TdmSyncPipe* pipe = ServiceChannel()) {
        if (pipe->Connected()) pipe->Disconnect();
        // What is sent later without the page (a saved profile's refresh)
        // goes to this computer's service, never into a wait for another
        // computer's login.
        if (!pipe->Connected()) pipe->Pipe()->SetServerName(QString());
    }
    const bool running = schedulerRunning();
    lbStatus->setText(running ? QStringLiteral("Timer läuft.") : QStringLiteral("Timer ist aus."));
    btScheduler->setText(running ? QStringLiteral("Timer aus") : QStringLiteral("Timer an"));
    for (QAction* a : {acStopScheduler, acStopForToday, acStopProfileAndTimer})
        a->setEnabled(running);
    acStartScheduler->setEnabled(!running);
    RefreshLists(CurrentProfile, true, false, SyncProfileBaseClass::CurrentTime(), false);
    if (SeparateProcesses > 0 && !WorkerRun && !RunListGiven) {
        SyncMultiCom::StartMultiCom();
        if (SyncMultiCom::TdmMultiCom* multiCom = SyncMultiCom::MultiCom())
            multiCom->SendMessage(SyncMultiCom::mtQuery, QByteArray(), QByteArray(), false, false,
                                  SyncMultiCom::ToAll, 0, 0);
    }
    btScheduler->setEnabled(true);
}

void TFSyncMain::btCancelProfileClick() {
    if (!WizardMode) {
        // Another computer's channel is made by the panel's polls, never
        // here where it could hold the window.
        if (SyncPipeClient::TdmSyncPipe* pipe = ServiceChannel())
            pipe->SendToService(ServiceRecordCodec::cmdAbortRunning, !RemoteServiceChosen());
        return;
    }
    if (schedulerRunning()) Scheduler->StopScheduler(QByteArray());
    SwitchMainPage(tsWizard);
}

// ---- Which computer ----

void TFSyncMain::btConnectClick() {
    ConnectServiceScheduler(true);
}

void TFSyncMain::edComputerNameChange() {
    rbRemoteService->setChecked(true);
    QFont bold = btConnect->font();
    bold.setBold(true);
    btConnect->setFont(bold);
}

void TFSyncMain::rbRemoteServiceClick() {
    QFont bold = btConnect->font();
    bold.setBold(true);
    btConnect->setFont(bold);
}

void TFSyncMain::rbLocalServiceClick() {
    rbRemoteServiceClick();
}

// ---- The service's state ----

void TFSyncMain::OpenServiceManager() {
    // Another computer's manager is reached through each question's ssh
    // session: there is nothing to hold open.
    ServiceManagerOpen = true;
}

bool TFSyncMain::RemoteServiceChosen() const {
    return !platform::isThisComputer(ServiceComputerName);
}

void TFSyncMain::CloseServiceManager() {
    ServiceManagerOpen = false;
}

void TFSyncMain::CheckServiceLocationOnce() {
    if (!ServiceLocationChecked) CheckServiceSettingsLocation();
}

bool TFSyncMain::OpenServiceByName(const QString& Name, platform::ServiceState& State) {
    OpenServiceManager();
    if (!ServiceManagerOpen) return false;
    SyncServiceControl::TServiceBackEnd& manager = SyncServiceControl::BackEnd();
    return manager.Open(ServiceComputerName, Name) && manager.Query(ServiceComputerName, Name, State);
}

bool TFSyncMain::CheckServiceInstalled() {
    if (RemoteServiceChosen()) {
        // Answered by the next poll, away from the window's thread.
        RemoteInstalledCheckWanted = true;
        PollRemoteService(false);
        return ServiceInstalledFlag;
    }
    platform::ServiceState state{};
    ServiceInstalledFlag = OpenServiceByName(ServiceName, state);
    for (QAction* a :
         {acStartScheduler, SchedImmediate, acStopScheduler, acStopForToday, acStopProfileAndTimer})
        a->setVisible(!ServiceInstalledFlag);
    return ServiceInstalledFlag;
}

void TFSyncMain::ServiceCheckTimerTimer() {
    // Nothing is ever started for the guardian, so its countdown and checks
    // have nothing to do.
    UpdateServiceStatus();
}

void TFSyncMain::PollRemoteService(bool ConnectAfter) {
    if (ConnectAfter) RemoteConnectWanted = true;
    if (ServicePoller) ServicePoller->Ask(ServiceComputerName, ServiceName);
}

void TFSyncMain::ServicePollDone(const QString& Machine, bool Found, platform::ServiceState State,
                                 std::uint32_t Error, const QString& ErrorText) {
    // An answer for a computer no longer chosen is stale: ask the chosen
    // one instead when a connect waits for it.
    if (Machine != ServiceComputerName || !RemoteServiceChosen()) {
        if (RemoteConnectWanted && RemoteServiceChosen()) PollRemoteService(true);
        return;
    }
    if (RemoteInstalledCheckWanted) {
        RemoteInstalledCheckWanted = false;
        ServiceInstalledFlag = Found;
        for (QAction* a :
             {acStartScheduler, SchedImmediate, acStopScheduler, acStopForToday, acStopProfileAndTimer})
            a->setVisible(!ServiceInstalledFlag);
    }
    // The page left the service meanwhile: nothing to show or connect.
    if (!rbService->isChecked()) {
        RemoteConnectWanted = false;
        return;
    }
    const bool connectWanted = RemoteConnectWanted;
    RemoteConnectWanted = false;
    ApplyServiceStatus(Found, State, Error, ErrorText);
    SyncPipeClient::TdmSyncPipe* pipe = ServiceChannel();
    if (pipe && pipe->Connected()) return;
    if (ServiceRunning) {
        // It answered just now, so its connection is up and the channel is
        // made at once.
        if (connectWanted || ServicePoller->MayReconnect()) {
            ServicePoller->ConnectTried();
            ConnectServiceChannel();
        }
        return;
    }
    if (!connectWanted) return;
    if (!Found && !ErrorText.isEmpty())
        lbStatus->setText(QStringLiteral("Dienst nicht aktiv: ") + ErrorText);
    else
        lbStatus->setText(QStringLiteral("Dienst nicht aktiv"));
}

void TFSyncMain::ReportRemoteServiceFailure(const QString& Text) {
    lbServiceStatus->setText(Text);
    // Once while it lasts: the panel asks every second.
    if (Text == LoggedServiceFailure) return;
    LoggedServiceFailure = Text;
    // Most texts name the computer already.
    ErrMsgs::LogErrorLine(
        (Text.contains(ServiceComputerName)
             ? Text
             : QStringLiteral("Dienst von ") + ServiceComputerName + QStringLiteral(": ") + Text)
            .toUtf8());
}

void TFSyncMain::UpdateServiceStatus() {
    if (RemoteServiceChosen()) {
        PollRemoteService(false);
        return;
    }
    platform::ServiceState state{};
    const bool found = OpenServiceByName(ServiceName, state);
    const std::uint32_t error = found ? 0 : platform::lastError();
    ApplyServiceStatus(found, state, error, QString());
}

void TFSyncMain::ApplyServiceStatus(bool Found, platform::ServiceState State, std::uint32_t Error,
                                    const QString& ErrorText) {
    const bool found = Found;
    const std::uint32_t error = Error;
    const bool remote = RemoteServiceChosen();
    ServiceRunning = found && State == platform::ServiceState::Running;
    if (found) LoggedServiceFailure.clear();
    if (ServiceRunning) {
        lbServiceStatus->setText(QStringLiteral("Der Service läuft."));
        if (lbStatus->text().contains(QStringLiteral("Timer ist aus."))) btScheduler->setEnabled(true);
        // Another computer's channel: ServicePollDone.
        if (SyncPipeClient::TdmSyncPipe* pipe = ServiceChannel(); !remote && (!pipe || !pipe->Connected()))
            ConnectServiceScheduler(false);
    } else {
        if (found) {
            const std::uint32_t startError = SyncServiceControl::LastServiceStartError.load();
            lbServiceStatus->setText(startError != 0 ? QString::fromUtf8(Krutils::SysErrorText(
                                                           int(startError), QByteArray(), QByteArray(), true))
                                                     : QStringLiteral("Der Service ist angehalten."));
        } else if (remote) {
            // No administrator rights help there: the text says what failed
            // (the connection, the host key, the login, no service).
            ReportRemoteServiceFailure(
                !ErrorText.isEmpty()
                    ? ErrorText
                    : QString::fromUtf8(Krutils::SysErrorText(int(error), QByteArray(), QByteArray(), true)));
        } else {
            lbServiceStatus->setText(
                error == platform::ERROR_ACCESS_DENIED
                    ? AccessDeniedText
                    : QString::fromUtf8(Krutils::SysErrorText(int(error), QByteArray(), QByteArray(), true)));
        }
        if (btScheduler->text() == QLatin1String("Timer an")) {
            btScheduler->setEnabled(false);
            for (QAction* a :
                 {acStartScheduler, SchedImmediate, acStopScheduler, acStopForToday, acStopProfileAndTimer})
                a->setEnabled(false);
        }
        if (found) btCancelProfile->setVisible(WizardMode);
    }
    const bool mayControl = SyncServiceControl::CanStartServiceThread();
    const bool local = ServiceComputerName.isEmpty();
    btStart->setEnabled(found && !ServiceRunning && mayControl);
    btStop->setEnabled(ServiceRunning && mayControl);
    btInstall->setEnabled(local && !found && error != platform::ERROR_ACCESS_DENIED);
    btUnInstall->setEnabled(local && btStart->isEnabled());
}

// ---- Install, uninstall, start, stop ----

bool TFSyncMain::AskServiceAccount(QString& Account, QString& Domain, const QString& Info) {
    QString noPassword;
    return UserAccount::EditLogOnAccount(Account, Domain, noPassword, Info);
}

bool TFSyncMain::EditServiceAccount(QString& Account, QString& Domain) {
    Account = readAccountSetting("RegServiceAccount");
    Domain = readAccountSetting("RegServiceDomain");
    if (!AskServiceAccount(Account, Domain, accountInfo())) return false;
    Account = Account.trimmed();
    Domain = Domain.trimmed();
    MainSettings::Write("RegServiceAccount",
                        KrLocalizations::ScrambleText(SyncMangling::EncodeForStorage(Account)));
    MainSettings::Write("RegServiceDomain",
                        KrLocalizations::ScrambleText(SyncMangling::EncodeForStorage(Domain)));
    // The service runs as its account and is never given a password: one
    // kept from earlier versions goes.
    for (const char* key : {"RegServicePassword", "ServiceAccount", "ServicePassword", "ServiceDomain"})
        Krutils::DeleteSetting(key, MainSettings::Section);
    return true;
}

bool TFSyncMain::RunServiceProgram(const QStringList& Args) {
    const QString program = ServiceProgramFile.isEmpty()
                                ? platform::programDir() + QStringLiteral("/BrindlewickService")
                                : ServiceProgramFile;
    if (!platform::programFileExists(program)) return false;
    // The application's, not the window's: the program goes on when the
    // window closes.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::finished, this, [process](int Code, QProcess::ExitStatus Status) {
        if (Status == QProcess::NormalExit && Code == 0) return;
        // The program says why on its last line of standard error.
        const QList<QByteArray> lines = process->readAllStandardError().trimmed().split('\n');
        const QString line = QString::fromUtf8(lines.last()).trimmed();
        Krutils::ShowWarningW(line.isEmpty() ? QStringLiteral("BrindlewickService: Fehler %1").arg(Code)
                                             : line);
    });
    process->start(program, Args);
    return true;
}

void TFSyncMain::btInstallClick() {
    SyncServiceControl::LastServiceStartError = 0;
    QString account, domain;
    if (!EditServiceAccount(account, domain)) return;
    QString fullAccount;
    if (!account.isEmpty()) {
        if (domain.isEmpty()) {
            QByteArray sid;
            QString found;
            if (platform::lookupAccountName(account, sid, found))
                domain = found;
            else if (platform::lastError() != platform::ERROR_NONE_MAPPED)
                Krutils::ShowWarning(Krutils::LastErrorText(true, 0));
        }
        if (domain.isEmpty()) {
            Krutils::ShowWarning("Konto nicht gefunden");
            return;
        }
        fullAccount = domain + QLatin1Char('\\') + account;
        KrSecurityUtils::GrantServiceLogonRight(QString(), fullAccount);
    }
    // Each switch its own argument, and no password: the service runs as
    // the account and needs none.
    if (!RunServiceProgram({QStringLiteral("/INSTALL"), QStringLiteral("/USER=") + fullAccount}))
        Krutils::ShowWarning(ProgramMissingText);
    ServiceInstalledFlag = true;
    for (QAction* a :
         {acStartScheduler, SchedImmediate, acStopScheduler, acStopForToday, acStopProfileAndTimer})
        a->setVisible(false);
}

void TFSyncMain::btUnInstallClick() {
    if (!RunServiceProgram({QStringLiteral("/UNINSTALL"), QStringLiteral("/SILENT")}))
        Krutils::ShowWarning(ProgramMissingText);
    ServiceInstalledFlag = false;
}

void TFSyncMain::btStartClick() {
    btStart->setEnabled(false);
    SyncServiceControl::StartService(ServiceComputerName, ServiceName);
}

void TFSyncMain::btStopClick() {
    btStop->setEnabled(false);
    SyncServiceControl::SendServiceControl(ServiceComputerName, SyncServiceControl::SERVICE_CONTROL_STOP,
                                           ServiceName);
}

// ---- Where the service finds its settings ----

void TFSyncMain::CheckServiceSettingsLocation() {
    const bool choiceShown = rgPrefsLocation && !rgPrefsLocation->isHidden();
    // Another account cannot read this user's key store; the same account
    // reads the same one.
    if (choiceShown && PrefsLocationIndex == 0 && serviceAccountName() != platform::effectiveUserName()) {
        Krutils::ShowWarningW(QStringLiteral(
            "Um sicherzustellen, dass der Dienst immer Zugriff auf die Profile und Einstellungen hat,\r\n"
            "ändern Sie bitte die Angabe zu \"Einstellungen speichern\" auf dem Registerblatt "
            "\"Optionen\".\r\n"
            "\r\n"
            "Bitte wählen Sie dort \"eine INI-Datei für alle Benutzer\"\r\n"
            "\r\n"
            "Um die bestehenden Profile zum neuen Speicherort zu übernehmen, wählen Sie bitte \"Speichern in "
            "INI\"\r\n"
            "vor dem Wechsel und \"Laden von INI\" nach Wechsel der Option und Neustart."));
        ServiceLocationChecked = true;
    }
    const QByteArray location = TmxMainFormCommon::SettingsInIni.load()
                                    ? SettingsFileName().toUtf8()
                                    : Krutils::FindCurrentUserHive() + '\\' + Krutils::RegistryKeyPath;
    platform::RegistryKey key;
    // Without the right to write the machine's key the service keeps what
    // it has.
    if (!key.open(platform::RegRoot::LocalMachine, ServiceSettingsRoot::ServiceKey, true)) return;
    int index = -1;
    QByteArray stored;
    QByteArray prefsPath;
    if (Krutils::ReadRegistryValue(key, "Preferences", stored)) index = MainSettings::ToIntDef(stored, -1);
    if (index >= 0) Krutils::ReadRegistryValue(key, "PrefsPath", prefsPath);
    const QByteArray question =
        "Der Brindlewick-Dienst benutzt nicht denselben Speicherort für Profile wie\r\n"
        "dieses Programm. Soll der Dienst dieselben Profile benutzen?";
    bool write = true;
    if (index >= 0 && !prefsPath.isEmpty()) {
        // Paths compare exactly: names differing in case are different
        // files here. Asked once: the check runs again at each connect.
        if ((choiceShown && index != PrefsLocationIndex) || prefsPath != location) {
            write = Krutils::AskQuestion(question, true, false);
            ServiceLocationChecked = true;
        } else {
            write = false;
        }
    }
    if (write) {
        key.writeString("Preferences", QByteArray::number(PrefsLocationIndex));
        key.writeString("PrefsPath", location);
        RestartServiceIfRunning();
    }
}

void TFSyncMain::RestartServiceIfRunning() {
    // Another computer's service keeps its own settings: nothing here
    // concerns it.
    if (RemoteServiceChosen()) return;
    platform::ServiceState state{};
    if (OpenServiceByName(ServiceName, state) && state == platform::ServiceState::Running)
        SyncServiceControl::RestartService(ServiceComputerName, ServiceName);
}
