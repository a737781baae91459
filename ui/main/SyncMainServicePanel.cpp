// The service panel of the scheduler page: which scheduler the page shows,
// the service's state polled every second, and its install, uninstall,
// start and stop. Starts and stops run in the service-control threads; the
// install and uninstall run the service program, whose outcome the next
// polls show (and its error line, when it refuses).
#include "app/ServiceRecordCodec.h"
#include "app/ServiceSettingsRoot.h"
#include "app/SyncMultiCom.h"
#include "app/SyncPipeClient.h"
#include "app/SyncScheduler.h"
#include "app/SyncServiceControl.h"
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
#include "profile/SyncMangling.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/kit/widgets/RadioGroup.h"
#include "ui/main/DialogControls.h"
#include "ui/main/HelpWindow.h"
#include "ui/main/MainSettings.h"
#include "ui/main/SyncMain.h"
#include "ui/main/UserAccount.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using DialogControls::Named;

namespace {

const QString ServiceName = QStringLiteral("Brindlewick_Service");

const QString AccessDeniedText =
    QStringLiteral("Zugriff verweigert - bitte starten Sie das Programm als Administrator");
const QByteArray ProgramMissingText = "BrindlewickService konnte nicht gefunden werden";
const QString RemoteHint = QStringLiteral(
    "Der Dienst eines anderen Computers kann nicht erreicht werden: die Verbindung zum Dienst ist nur "
    "auf diesem Computer möglich.");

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
    // The service's socket is local and checks who connects: another
    // computer's service cannot be reached.
    for (QWidget* w : std::initializer_list<QWidget*>{rbRemoteService, edComputerName}) {
        w->setEnabled(false);
        w->setToolTip(RemoteHint);
        w->setAccessibleDescription(RemoteHint);
    }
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
    if (SyncPipeClient::TdmSyncPipe* pipe = ServiceChannel(); pipe && pipe->Connected()) pipe->Disconnect();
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
        if (SyncPipeClient::TdmSyncPipe* pipe = ServiceChannel())
            pipe->SendToService(ServiceRecordCodec::cmdAbortRunning, true);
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
    if (ServiceManagerOpen) return;
    // Only this computer's manager can be reached.
    if (!platform::isLocalComputer(ServiceComputerName)) {
        platform::setLastError(platform::ERROR_NOT_SUPPORTED);
        return;
    }
    ServiceManagerOpen = true;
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
    return manager.Open(Name) && manager.Query(Name, State);
}

bool TFSyncMain::CheckServiceInstalled() {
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

void TFSyncMain::UpdateServiceStatus() {
    platform::ServiceState state{};
    const bool found = OpenServiceByName(ServiceName, state);
    const std::uint32_t error = found ? 0 : platform::lastError();
    ServiceRunning = found && state == platform::ServiceState::Running;
    if (ServiceRunning) {
        lbServiceStatus->setText(QStringLiteral("Der Service läuft."));
        if (lbStatus->text().contains(QStringLiteral("Timer ist aus."))) btScheduler->setEnabled(true);
        if (SyncPipeClient::TdmSyncPipe* pipe = ServiceChannel(); !pipe || !pipe->Connected())
            ConnectServiceScheduler(false);
    } else {
        if (found) {
            const std::uint32_t startError = SyncServiceControl::LastServiceStartError.load();
            lbServiceStatus->setText(startError != 0 ? QString::fromUtf8(Krutils::SysErrorText(
                                                           int(startError), QByteArray(), QByteArray(), true))
                                                     : QStringLiteral("Der Service ist angehalten."));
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
    platform::ServiceState state{};
    if (OpenServiceByName(ServiceName, state) && state == platform::ServiceState::Running)
        SyncServiceControl::RestartService(ServiceComputerName, ServiceName);
}
