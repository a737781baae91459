// The service panel of the scheduler page: the polled status and the
// buttons it allows, another computer's service (asked in a worker, no
// install there, its failures shown and logged), the account asked at the
// install and the arguments the service program gets, where the service
// finds its settings, and (tests named RealService*, as root) install,
// start, status, stop and uninstall of the real service program under the
// built-in service manager.
#include "app/ServiceSettingsRoot.h"
#include "app/SyncPipeClient.h"
#include "app/SyncServiceControl.h"
#include "app/TmxMainFormCommon.h"
#include "base/KrIniFiles.h"
#include "base/KrLocalizations.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/KitBackend.h"
#include "kit/ScriptedBackend.h"
#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"
#include "platform/Locations.h"
#include "platform/Registry.h"
#include "platform/Service.h"
#include "profile/SyncMangling.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/TestHome.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/MainSettings.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/SyncMain.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

#include <unistd.h>

// Tests the service panel by putting FakeManager in place of the system's service back-end and
// PanelWindow in place of the main window. A click starts a control thread, which calls the fake
// under its mutex; the test waits for that thread, then polls the status or pumps events, and
// compares texts, buttons and recorded calls. Message boxes, the last start error, the registry
// values and the back-end are shared by the whole process, so SetUp resets them before a test
// opens its window. Towards the end the real service program runs, first as a plain process and
// then under the built-in manager.
static void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}
// Both overloads stand outside the unnamed namespace because GoogleTest finds PrintTo by the
// argument's own namespace. Without this one a QByteArray in a failure message would be listed
// byte by byte.
static void PrintTo(const QByteArray& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}

namespace {

const QString Name = QStringLiteral("Brindlewick_Service");
const QString AccessDenied =
    QStringLiteral("Zugriff verweigert - bitte starten Sie das Programm als Administrator");
// Compared with the question as a whole, so the CR LF between the two lines is part of what must
// match.
const QByteArray LocationQuestion =
    "Der Brindlewick-Dienst benutzt nicht denselben Speicherort für Profile wie\r\n"
    "dieses Programm. Soll der Dienst dieselben Profile benutzen?";

// Global because the message box hook is a plain function and can carry no state of its own. SetUp
// assigns a fresh one, which also puts Answer back to Yes.
struct Boxes {
    QStringList Warnings, Questions;
    bool Answer = true;
} boxes;

// Warnings are recorded and answered with 0. A box of any other kind counts as a question and gets
// 1 for Yes or 0 for No, as Answer says.
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind Kind) {
    if (Kind == Krutils::TBoxKind::Warning) {
        boxes.Warnings << Text;
        return 0;
    }
    boxes.Questions << Text;
    return boxes.Answer ? 1 : 0;
}

// A service manager in memory.
class FakeManager : public SyncServiceControl::TServiceBackEnd {
public:
    // Guards the fields below, since control threads and workers call the back-end while the test
    // reads the recorded lists. It is not recursive, so it must not be held across a call that may
    // come back into this class.
    std::mutex M;
    bool Exists = true, Denied = false;
    platform::ServiceState State = platform::ServiceState::Stopped;
    // What a start leaves as the last error (0: it starts).
    std::uint32_t StartError = 0;
    QStringList Calls;
    // The computers asked, and one that cannot be reached (with that error).
    QStringList Machines;
    QString Unreachable;
    std::uint32_t UnreachableError = 0;
    // Delegates the opening of that computer to the system's back-end.
    QString RealMachine;

    bool Open(const QString& Machine, const QString& Service) override {
        // Decided before the lock is taken, so a slow system call blocks nobody else; a computer
        // passed on this way does not appear in Machines.
        if (!RealMachine.isEmpty() && Machine == RealMachine)
            return SyncServiceControl::TServiceBackEnd::Open(Machine, Service);
        std::lock_guard<std::mutex> lock(M);
        Machines << Machine;
        if (!Unreachable.isEmpty() && Machine == Unreachable) {
            platform::setLastError(UnreachableError);
            return false;
        }
        // A denied access takes precedence over a missing service. The error left here is what the
        // panel words its status from; a successful open leaves the last error as it was.
        if (Denied)
            platform::setLastError(platform::ERROR_ACCESS_DENIED);
        else if (!Exists)
            platform::setLastError(platform::ERROR_SERVICE_DOES_NOT_EXIST);
        return Exists && !Denied;
    }
    bool Control(const QString& Machine, const QString&, std::uint32_t Code) override {
        std::lock_guard<std::mutex> lock(M);
        // An empty machine name means this computer and adds nothing, so a local stop reads
        // "control 1" and a remote one "control 1 " followed by the computer's name.
        Calls << QStringLiteral("control %1").arg(Code) + (Machine.isEmpty() ? QString() : " " + Machine);
        // Other control codes are recorded but leave the state alone.
        if (Code == SyncServiceControl::SERVICE_CONTROL_STOP) State = platform::ServiceState::Stopped;
        return true;
    }
    bool Query(const QString&, const QString&, platform::ServiceState& S) override {
        std::lock_guard<std::mutex> lock(M);
        S = State;
        return true;
    }
    bool Start(const QString& Machine, const QString&) override {
        std::lock_guard<std::mutex> lock(M);
        Calls << QStringLiteral("start") + (Machine.isEmpty() ? QString() : " " + Machine);
        // Set on success as well, where the 0 clears an older error. The state becomes Running
        // just in that case, so a failed start leaves the service stopped.
        platform::setLastError(StartError);
        if (StartError == 0) State = platform::ServiceState::Running;
        return StartError == 0;
    }
    void Sleep(int) override {}
};

// Records what the panel would do outside the window: the account question, runs of the service
// program and connects. Tests that need the real behaviour switch it on with RecordRuns and
// RealConnect.
class PanelWindow : public TFSyncMain {
public:
    using TFSyncMain::TFSyncMain;
    // The account dialog's answer; none: Cancel.
    std::optional<std::pair<QString, QString>> AccountAnswer;
    QString AskedInfo;
    // Runs of the service program (with RecordRuns, instead of running it).
    bool RecordRuns = true;
    QList<QStringList> Runs;
    int Connects = 0;

    bool AskServiceAccount(QString& Account, QString& Domain, const QString& Info) override {
        AskedInfo = Info;
        // Without an answer the call returns false and leaves Account and Domain untouched, as a
        // cancelled dialog does. AskedInfo is filled before, so it is known even then.
        if (!AccountAnswer) return false;
        Account = AccountAnswer->first;
        Domain = AccountAnswer->second;
        return true;
    }
    bool RunServiceProgram(const QStringList& Args) override {
        if (!RecordRuns) return TFSyncMain::RunServiceProgram(Args);
        Runs << Args;
        return true;
    }
    // Counted only, unless the page is to reach a real service.
    bool RealConnect = false;
    void ConnectServiceScheduler(bool Reconnect) override {
        ++Connects;
        // The count goes up whether or not the base version runs, so Connects says how often a
        // connect was asked for, not how often one was made.
        if (RealConnect) TFSyncMain::ConnectServiceScheduler(Reconnect);
    }
    // The channels made to another computer (none made in these tests).
    QStringList ChannelConnects;
    void ConnectServiceChannel() override {
        // For another computer the name is noted and no channel is opened; for this computer the
        // base version makes the real one.
        if (RemoteServiceChosen())
            ChannelConnects << ServiceComputerName;
        else
            TFSyncMain::ConnectServiceChannel();
    }
};

QByteArray mainSetting(const QByteArray& Key) {
    return MainSettings::Read(Key);
}

QByteArray serviceValue(const QByteArray& Value) {
    // Drops cached values first, so what is returned is what is stored now. A key that does not
    // exist gives an empty array, which the tests read as "nothing stored".
    platform::clearRegistryCache();
    platform::RegistryKey key;
    QByteArray v;
    if (key.open(platform::RegRoot::LocalMachine, ServiceSettingsRoot::ServiceKey, false))
        key.readString(Value, v);
    return v;
}

void setServiceValues(const QByteArray& Preferences, const QByteArray& PrefsPath) {
    platform::RegistryKey key;
    // The last argument lets the key be created, which is needed because clearServiceValues()
    // usually ran just before and removed it.
    ASSERT_TRUE(key.open(platform::RegRoot::LocalMachine, ServiceSettingsRoot::ServiceKey, true));
    ASSERT_TRUE(key.writeString("Preferences", Preferences));
    ASSERT_TRUE(key.writeString("PrefsPath", PrefsPath));
}

void clearServiceValues() {
    platform::RegistryKey software;
    // The result of the delete is ignored on purpose: at the start of a test the key is often not
    // there. The cache is cleared afterwards so that no removed value is read again.
    if (software.open(platform::RegRoot::LocalMachine, "Software", true))
        (void)software.deleteSubKey("Brindlewick");
    platform::clearRegistryCache();
}

// Pumps events until Done holds; false after TimeoutMs.
bool waitFor(const std::function<bool()>& Done, int TimeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!Done()) {
        // The limit is looked at between rounds and does not interrupt Done, so a condition that
        // itself takes long can overrun it. Done is asked first, so success in the last round
        // still counts.
        if (t.elapsed() > TimeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        usleep(20000);
    }
    return true;
}

class ServicePanel : public ::testing::Test {
protected:
    tScriptedBackend backend;
    FakeManager manager;
    QString ini;

    void SetUp() override {
        // Counts across all tests of the process, so each gets a settings file of its own,
        // panel1.ini, panel2.ini and so on, and none sees what another stored.
        static int n = 0;
        ini = testsupport::testHome() + QStringLiteral("/panel%1.ini").arg(++n);
        boxes = Boxes{};
        Krutils::MessageBoxHook = &recordBox;
        KitBackend::Install(&backend);
        OptionDialogs::InstallFactory();
        Krutils::RegistryKeyPath = QByteArrayLiteral("Software\\Tallowmere");
        SyncServiceControl::SetBackEnd(&manager);
        // A start error left by another test would be shown in place of the plain text for a
        // stopped service.
        SyncServiceControl::LastServiceStartError = 0;
        clearServiceValues();
    }
    void TearDown() override {
        // Control threads may still be inside the fake manager, which is a member of this fixture,
        // so they are waited for before the back-end is unset and the member destroyed.
        SyncServiceControl::WaitForThreads(5000);
        SyncServiceControl::SetBackEnd(nullptr);
        KitBackend::Install(nullptr);
        Krutils::MessageBoxHook = nullptr;
        Krutils::SettingsIniFile.reset();
    }
    // The window is opened by the test and not by SetUp, because its first showing already asks
    // the manager. A test that needs the service missing has to set Exists before calling this.
    std::unique_ptr<PanelWindow> open() {
        auto w = std::make_unique<PanelWindow>(QStringList{QStringLiteral("/INI=") + ini});
        w->show();
        QApplication::processEvents();
        return w;
    }
};

// ---- Status and buttons ----

TEST_F(ServicePanel, StatusAndButtonsFollowTheService) {
    auto w = open();
    // Installed at the first showing: the own scheduler's actions go.
    EXPECT_TRUE(w->ServiceInstalledFlag);
    for (QAction* a : {w->acStartScheduler, w->SchedImmediate, w->acStopScheduler, w->acStopForToday,
                       w->acStopProfileAndTimer})
        EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
    w->btScheduler->setText(QStringLiteral("Timer an"));
    w->lbStatus->setText(QStringLiteral("Timer ist aus."));
    struct Case {
        const char* What;
        bool Exists, Denied;
        platform::ServiceState State;
        std::uint32_t StartError;
        QString Status;
        bool Start, Stop, Install, UnInstall;
    };
    // The expected texts come from the same function and error codes the panel uses, so the test
    // does not depend on the wording of the system's messages.
    const QString missing = QString::fromUtf8(
        Krutils::SysErrorText(int(platform::ERROR_SERVICE_DOES_NOT_EXIST), QByteArray(), QByteArray(), true));
    const QString badAccount = QString::fromUtf8(Krutils::SysErrorText(
        int(platform::ERROR_INVALID_SERVICE_ACCOUNT), QByteArray(), QByteArray(), true));
    // Access denied locks all four buttons, while a missing service leaves just the install. The
    // last case has the buttons of a stopped service, but the failed start's reason replaces the
    // status text.
    const std::vector<Case> cases{
        {"not installed", false, false, platform::ServiceState::Stopped, 0, missing, false, false, true,
         false},
        {"access denied", true, true, platform::ServiceState::Stopped, 0, AccessDenied, false, false, false,
         false},
        {"stopped", true, false, platform::ServiceState::Stopped, 0,
         QStringLiteral("Der Service ist angehalten."), true, false, false, true},
        {"running", true, false, platform::ServiceState::Running, 0, QStringLiteral("Der Service läuft."),
         false, true, false, false},
        {"stopped after a failed start", true, false, platform::ServiceState::Stopped,
         platform::ERROR_INVALID_SERVICE_ACCOUNT, badAccount, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        manager.Exists = c.Exists;
        manager.Denied = c.Denied;
        manager.State = c.State;
        SyncServiceControl::LastServiceStartError = c.StartError;
        w->UpdateServiceStatus();
        EXPECT_EQ(w->lbServiceStatus->text(), c.Status);
        EXPECT_EQ(w->btStart->isEnabled(), c.Start);
        EXPECT_EQ(w->btStop->isEnabled(), c.Stop);
        EXPECT_EQ(w->btInstall->isEnabled(), c.Install);
        EXPECT_EQ(w->btUnInstall->isEnabled(), c.UnInstall);
        // The state alone is not enough: a service that is missing or cannot be opened counts as
        // not running, whatever State holds.
        EXPECT_EQ(w->ServiceRunning, c.State == platform::ServiceState::Running && c.Exists && !c.Denied);
        // A stopped service offers no scheduler to switch on.
        EXPECT_EQ(w->btScheduler->isEnabled(), w->ServiceRunning);
    }
    // Guards the table above: an empty error text, or one equal to the plain stopped text, would
    // let its cases pass without showing anything.
    EXPECT_FALSE(missing.isEmpty());
    EXPECT_NE(badAccount, QStringLiteral("Der Service ist angehalten."));
}

TEST_F(ServicePanel, StartAndStopRunInControlThreads) {
    auto w = open();
    w->UpdateServiceStatus();
    ASSERT_TRUE(w->btStart->isEnabled());
    manager.StartError = platform::ERROR_INVALID_SERVICE_ACCOUNT;
    w->btStart->click();
    // The button is locked by the click itself, before the control thread has answered, so a
    // second click cannot start another one.
    EXPECT_FALSE(w->btStart->isEnabled());
    ASSERT_TRUE(SyncServiceControl::WaitForThreads(5000));
    // The thread's end does not rewrite the panel here; the poll is made by hand so that the test
    // need not wait for the timer.
    w->UpdateServiceStatus();
    EXPECT_EQ(w->lbServiceStatus->text(),
              QString::fromUtf8(Krutils::SysErrorText(int(platform::ERROR_INVALID_SERVICE_ACCOUNT),
                                                      QByteArray(), QByteArray(), true)));
    manager.StartError = 0;
    w->btStart->click();
    ASSERT_TRUE(SyncServiceControl::WaitForThreads(5000));
    w->UpdateServiceStatus();
    EXPECT_EQ(w->lbServiceStatus->text(), QStringLiteral("Der Service läuft."));
    w->btStop->click();
    EXPECT_FALSE(w->btStop->isEnabled());
    ASSERT_TRUE(SyncServiceControl::WaitForThreads(5000));
    w->UpdateServiceStatus();
    EXPECT_EQ(w->lbServiceStatus->text(), QStringLiteral("Der Service ist angehalten."));
    // The failed start is in the list too, since the fake records a call before it decides the
    // outcome. The stop arrives as control code 1.
    EXPECT_EQ(manager.Calls, (QStringList{"start", "start", "control 1"}));
}

TEST_F(ServicePanel, ChoosingTheSchedulerShowsThePanel) {
    // Not installed, so that the own scheduler's actions show.
    manager.Exists = false;
    auto w = open();
    EXPECT_TRUE(w->gbServiceControlPanel->isHidden());
    w->rbService->setChecked(true);
    EXPECT_FALSE(w->gbServiceControlPanel->isHidden());
    EXPECT_TRUE(w->gbSchedProfiles->isHidden());
    // Choosing the service connects once by itself, and the button further down adds a second
    // connect. RealConnect is off, so both are merely counted.
    EXPECT_EQ(w->Connects, 1);
    EXPECT_TRUE(w->ServiceCheckTimer.isActive());
    EXPECT_EQ(w->ServiceCheckTimer.interval(), 1000);
    // Another computer can be chosen; the guardian is none of this
    // system's.
    EXPECT_TRUE(w->rbRemoteService->isEnabled());
    EXPECT_TRUE(w->edComputerName->isEnabled());
    EXPECT_EQ(w->edComputerName->accessibleName(), QStringLiteral("Anderer Computer:"));
    EXPECT_TRUE(w->cbUseGuardian->isHidden());
    EXPECT_FALSE(w->cbUseGuardian->isChecked());
    w->btConnect->click();
    EXPECT_EQ(w->Connects, 2);

    // Going back must undo what the choice did: the panel is hidden, the profile box returns,
    // polling stops and the timer button belongs to the window's own scheduler again.
    w->rbInternalScheduler->setChecked(true);
    EXPECT_TRUE(w->gbServiceControlPanel->isHidden());
    EXPECT_FALSE(w->gbSchedProfiles->isHidden());
    EXPECT_FALSE(w->ServiceCheckTimer.isActive());
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Timer ist aus."));
    EXPECT_EQ(w->btScheduler->text(), QStringLiteral("Timer an"));
    EXPECT_TRUE(w->btScheduler->isEnabled());
    EXPECT_TRUE(w->acStartScheduler->isEnabled());
    EXPECT_FALSE(w->acStopScheduler->isEnabled());
}

// ---- Another computer ----

// Choosing another computer and connecting, as a user does, with the
// service shown.
void chooseComputer(PanelWindow& W, const QString& Name) {
    W.rbService->setChecked(true);
    // Nothing stored here yet for the service of this computer (which the
    // page connected to first).
    clearServiceValues();
    W.edComputerName->setText(Name);
    // Typing chooses the computer and asks for a connect.
    W.edComputerNameChange();
    ASSERT_TRUE(W.rbRemoteService->isChecked());
    // Bold marks a computer that is chosen but not yet connected to; the test that uses this
    // helper checks that connecting takes it away.
    ASSERT_TRUE(W.btConnect->font().bold());
    W.btConnect->click();
}

TEST_F(ServicePanel, AnotherComputersServiceIsAskedThereAndNeverInstalled) {
    const QString there = QStringLiteral("svc@build-7:2222");
    auto w = open();
    w->RealConnect = true;
    manager.State = platform::ServiceState::Stopped;
    chooseComputer(*w, there);
    EXPECT_EQ(w->ServiceComputerName, there);
    EXPECT_TRUE(w->RemoteServiceChosen());
    EXPECT_FALSE(w->btConnect->font().bold());
    // The answer comes from a worker; the window went on meanwhile.
    ASSERT_TRUE(waitFor(
        [&] { return w->lbServiceStatus->text() == QStringLiteral("Der Service ist angehalten."); }, 10000))
        << w->lbServiceStatus->text().toStdString();
    {
        // The lock is confined to this block. Held any longer, it would block the worker that asks
        // the manager, and the waits below would run into their limit.
        std::lock_guard<std::mutex> lock(manager.M);
        EXPECT_TRUE(manager.Machines.contains(there));
    }
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Dienst nicht aktiv"));
    EXPECT_TRUE(w->btStart->isEnabled());
    // The same state on this computer would allow the uninstall; for another computer both buttons
    // stay locked whether its service runs or not.
    EXPECT_FALSE(w->btInstall->isEnabled());
    EXPECT_FALSE(w->btUnInstall->isEnabled());

    // Start and stop go to that computer.
    w->btStart->click();
    ASSERT_TRUE(SyncServiceControl::WaitForThreads(5000));
    // Two waits are needed: the first ends with the control thread, this one when a later status
    // answer has come back from the worker and reached the buttons.
    ASSERT_TRUE(waitFor([&] { return w->btStop->isEnabled(); }, 10000));
    EXPECT_EQ(w->lbServiceStatus->text(), QStringLiteral("Der Service läuft."));
    EXPECT_FALSE(w->btInstall->isEnabled());
    EXPECT_FALSE(w->btUnInstall->isEnabled());
    // Running there: the page makes its channel to it.
    EXPECT_EQ(w->ChannelConnects, QStringList{there});
    w->btStop->click();
    ASSERT_TRUE(SyncServiceControl::WaitForThreads(5000));
    ASSERT_TRUE(waitFor([&] { return w->btStart->isEnabled(); }, 10000));
    EXPECT_FALSE(w->btInstall->isEnabled());
    EXPECT_FALSE(w->btUnInstall->isEnabled());
    {
        std::lock_guard<std::mutex> lock(manager.M);
        EXPECT_EQ(manager.Calls, (QStringList{"start " + there, "control 1 " + there}));
    }
    // Its settings are its own: nothing is written or asked here for it.
    EXPECT_TRUE(serviceValue("PrefsPath").isEmpty());
    // For a local service with nothing stored the settings path would have been written on
    // connecting, so an empty value together with no question shows that the check was left out.
    EXPECT_TRUE(boxes.Questions.isEmpty());

    // Back to this computer: the install is offered again when it is not
    // installed here.
    manager.Exists = false;
    w->rbLocalService->click();
    w->btConnect->click();
    EXPECT_TRUE(w->ServiceComputerName.isEmpty());
    // For this computer the status is read within the call, so the button can be checked on the
    // next line without waiting.
    w->UpdateServiceStatus();
    EXPECT_TRUE(w->btInstall->isEnabled());
    // Switching back to the own scheduler stops the poll timer, so no further status question is
    // started while the window is being closed.
    w->rbInternalScheduler->setChecked(true);
}

TEST_F(ServicePanel, AnotherComputerThatFailsSaysWhyOnceInTheLog) {
    const QString errorLog = platform::stateDir() + QStringLiteral("/ERRORS.LOG");
    QFile::remove(errorLog);
    const QString gone = QStringLiteral("backup@gone.example");
    manager.Unreachable = gone;
    manager.UnreachableError = platform::ERROR_SERVICE_DOES_NOT_EXIST;
    auto w = open();
    w->RealConnect = true;
    chooseComputer(*w, gone);
    const QString missing = QString::fromUtf8(
        Krutils::SysErrorText(int(platform::ERROR_SERVICE_DOES_NOT_EXIST), QByteArray(), QByteArray(), true));
    ASSERT_TRUE(waitFor([&] { return w->lbServiceStatus->text() == missing; }, 10000))
        << w->lbServiceStatus->text().toStdString();
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Dienst nicht aktiv"));
    // The missing service does not offer an install here, although the same error on this computer
    // would enable that button.
    for (QPushButton* b : {w->btStart, w->btStop, w->btInstall, w->btUnInstall})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // Further polls of the same failure add nothing to the log.
    ASSERT_TRUE(waitFor(
        [&] {
            w->UpdateServiceStatus();
            // Locked after the status call, not before: the call may lead into the fake manager,
            // which takes the same mutex.
            std::lock_guard<std::mutex> lock(manager.M);
            return manager.Machines.count(gone) >= 3;
        },
        10000));
    QFile log(errorLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    // By now the computer was asked at least three times, and the log must still hold the line
    // exactly once.
    EXPECT_EQ(logged.count(QByteArray("Dienst von ") + gone.toUtf8() + ": " + missing.toUtf8()), 1)
        << logged.constData();

    // A name ssh would take for an option is refused before anything runs,
    // in words that say so.
    const QString hostile = QStringLiteral("-oProxyCommand=touch%20x");
    // Hands this one name to the system's back-end, because the refusal is made there; the fake
    // would answer as for an installed service.
    manager.RealMachine = hostile;
    w->edComputerName->setText(hostile);
    w->btConnect->click();
    ASSERT_TRUE(waitFor(
        [&] { return w->lbStatus->text().startsWith(QStringLiteral("Dienst nicht aktiv: ")); }, 10000))
        << w->lbStatus->text().toStdString();
    // The page's line is the fixed beginning plus the panel's own status text, so both places give
    // the same reason.
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Dienst nicht aktiv: ") + w->lbServiceStatus->text());
    EXPECT_FALSE(w->lbServiceStatus->text().isEmpty());
    EXPECT_FALSE(w->btInstall->isEnabled());
    w->rbInternalScheduler->setChecked(true);
}

// ---- Install and uninstall ----

TEST_F(ServicePanel, InstallPassesTheAccountAndNeverAPassword) {
    auto w = open();
    const QString host = platform::localAccountDomain();
    // Password values are planted as if left from earlier settings, so the check after the loop
    // shows that installing empties them.
    MainSettings::Write("RegServicePassword", KrLocalizations::ScrambleText("alt"));
    MainSettings::Write("ServicePassword", "x");
    struct Case {
        const char* What;
        QString Account, Domain;
        QStringList Args;
    };
    // An empty account passes "/USER=" with nothing behind it. An account without a domain gets
    // this computer's, so "root" becomes host\root, and " root " shows that blanks around the name
    // are cut off.
    const std::vector<Case> cases{
        {"no account: root", "", "", {"/INSTALL", "/USER="}},
        {"the domain looked up", "root", "", {"/INSTALL", "/USER=" + host + "\\root"}},
        {"the domain given", " root ", host, {"/INSTALL", "/USER=" + host + "\\root"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        w->Runs.clear();
        w->AccountAnswer = std::make_pair(c.Account, c.Domain);
        // Called directly, not through the button: the fake says the service is installed, so the
        // install button is locked and a click would do nothing.
        w->btInstallClick();
        ASSERT_EQ(w->Runs.size(), 1);
        EXPECT_EQ(w->Runs.first(), c.Args);
        // The stored account is encoded first and scrambled second, so reading it back takes the
        // two steps in reverse order.
        EXPECT_EQ(SyncMangling::DecodeFromStorage(
                      KrLocalizations::UnscrambleText(mainSetting("RegServiceAccount"))),
                  c.Account.trimmed());
        EXPECT_TRUE(w->ServiceInstalledFlag);
        EXPECT_FALSE(w->acStartScheduler->isVisible());
    }
    for (const QByteArray key : {"RegServicePassword", "ServicePassword"})
        EXPECT_TRUE(mainSetting(key).isEmpty()) << key.constData();
    EXPECT_FALSE(w->AskedInfo.contains(QStringLiteral("Windows")));
    EXPECT_TRUE(boxes.Warnings.isEmpty());
}

TEST_F(ServicePanel, InstallStopsAtAnUnknownAccountOrACancel) {
    manager.Exists = false;
    auto w = open();
    EXPECT_FALSE(w->ServiceInstalledFlag);
    EXPECT_TRUE(w->acStartScheduler->isVisible());
    // With no domain given the name has to be looked up, fails, and ends the install with a
    // warning before the service program is called.
    w->AccountAnswer = std::make_pair(QStringLiteral("no-such-user-tmx"), QString());
    w->btInstallClick();
    EXPECT_EQ(boxes.Warnings, QStringList{"Konto nicht gefunden"});
    w->AccountAnswer.reset();
    w->btInstallClick();
    // Covers both attempts, the unknown account and the cancelled dialog: neither may have reached
    // the service program.
    EXPECT_TRUE(w->Runs.isEmpty());
    EXPECT_FALSE(w->ServiceInstalledFlag);
}

TEST_F(ServicePanel, TheServiceProgramsRefusalIsShown) {
    auto w = open();
    w->RecordRuns = false;
    w->AccountAnswer = std::make_pair(QString(), QString());
    // The folder does not exist, so the program cannot be found; the warning names the file
    // without its path, for the install and the uninstall alike.
    w->ServiceProgramFile = testsupport::testHome() + QStringLiteral("/missing/BrindlewickService");
    w->btInstallClick();
    EXPECT_EQ(boxes.Warnings, QStringList{"BrindlewickService konnte nicht gefunden werden"});
    boxes.Warnings.clear();
    w->btUnInstallClick();
    EXPECT_EQ(boxes.Warnings, QStringList{"BrindlewickService konnte nicht gefunden werden"});

    // A program that refuses, as the service program does without root.
    boxes.Warnings.clear();
    const QString script = testsupport::testHome() + QStringLiteral("/refusing");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Writes two lines to the error output and fails. The warning must show just the last one, and
    // echoing $1 and $2 there proves which arguments arrived.
    f.write(
        "#!/bin/sh\necho \"erste Zeile\" >&2\necho \"BrindlewickService: $1 $2 verweigert\" >&2\nexit 1\n");
    // Closed before it is run: the text may still be buffered until then, and a file open for
    // writing cannot be executed.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    w->ServiceProgramFile = script;
    w->btInstallClick();
    ASSERT_TRUE(waitFor([] { return !boxes.Warnings.isEmpty(); }, 10000));
    // The runs are children of the application object, so an empty list means that the finished
    // process object was deleted as well.
    EXPECT_TRUE(waitFor([] { return qApp->findChildren<QProcess*>().isEmpty(); }, 10000));
    EXPECT_EQ(boxes.Warnings, QStringList{"BrindlewickService: /INSTALL /USER= verweigert"});
}

// ---- Where the service finds its settings ----

TEST_F(ServicePanel, TheServiceIsToldWhereTheSettingsAre) {
    auto w = open();
    const QByteArray own = w->SettingsFileName().toUtf8();
    const QByteArray index = QByteArray::number(w->PrefsLocationIndex);
    struct Case {
        const char* What;
        std::optional<QByteArray> Stored;
        bool Answer;
        bool Asked;
        QByteArray After;
    };
    // Changes panel7.ini, for example, to PANEL7.ini. File names here are case-sensitive, so this
    // is another file and the question must come.
    QByteArray otherCase = own;
    otherCase.replace("panel", "PANEL");
    const std::vector<Case> cases{
        {"nothing stored: written", std::nullopt, true, false, own},
        {"the same: left", own, true, false, own},
        {"the name in another case: asked, No", otherCase, false, true, otherCase},
        {"another file: asked, Yes", "/srv/other.ini", true, true, own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        clearServiceValues();
        // With no stored value the key stays absent, which is different from an empty path: the
        // location is then written without asking.
        if (c.Stored) setServiceValues(index, *c.Stored);
        boxes.Questions.clear();
        boxes.Answer = c.Answer;
        w->CheckServiceSettingsLocation();
        EXPECT_EQ(boxes.Questions,
                  c.Asked ? QStringList{QString::fromUtf8(LocationQuestion)} : QStringList{});
        // A No leaves the stored path as it was, a Yes replaces it by the window's own file, and
        // an equal path is not touched.
        EXPECT_EQ(serviceValue("PrefsPath"), c.After);
        EXPECT_TRUE(boxes.Warnings.isEmpty());
    }
    EXPECT_EQ(serviceValue("Preferences"), index);
}

TEST_F(ServicePanel, AYesRestartsARunningService) {
    auto w = open();
    manager.State = platform::ServiceState::Running;
    setServiceValues(QByteArray::number(w->PrefsLocationIndex), "/srv/other.ini");
    w->CheckServiceSettingsLocation();
    ASSERT_TRUE(SyncServiceControl::WaitForThreads(5000));
    // The order matters: the stop must come before the start, so that the service comes up again
    // with the new location. The Yes is the default answer set by SetUp.
    EXPECT_EQ(manager.Calls, (QStringList{"control 1", "start"}));
    EXPECT_TRUE(w->ServiceLocationChecked);
}

TEST_F(ServicePanel, TheKeyStoreWarningOnlyForAnotherAccount) {
    auto w = open();
    w->PrefsLocationIndex = 0;
    // No account: the service runs as root, the test too.
    ASSERT_EQ(geteuid(), 0u);
    w->CheckServiceSettingsLocation();
    EXPECT_TRUE(boxes.Warnings.isEmpty());
    // Stored in the form the install uses, encoded and then scrambled. The named account differs
    // from the one the test runs under, and that difference brings up the warning.
    MainSettings::Write("RegServiceAccount",
                        KrLocalizations::ScrambleText(SyncMangling::EncodeForStorage("nobody")));
    w->CheckServiceSettingsLocation();
    ASSERT_EQ(boxes.Warnings.size(), 1);
    EXPECT_TRUE(boxes.Warnings.first().startsWith(
        "Um sicherzustellen, dass der Dienst immer Zugriff auf die Profile und Einstellungen hat,\r\n"));
    EXPECT_TRUE(w->ServiceLocationChecked);
}

// ---- A run of the real service program on the page ----

TEST_F(ServicePanel, TheServicesRunShowsOnThePage) {
    // A due profile whose left side is away at first: the service's run
    // waits before it builds its list again, then copies.
    const QString home = testsupport::testHome() + QStringLiteral("/pagerun");
    QDir(home).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/R")));
    // Set for the moment so that the profile is saved into the same file the service and the
    // window get by /INI. It is released before either of them opens that file.
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
    tSyncProfileBase stored("Docs");
    stored.LoadFromStorage();
    stored.LeftPath = home + QStringLiteral("/L");
    stored.RightPath = home + QStringLiteral("/R");
    stored.LeftToRight = true;
    stored.RightToLeft = false;
    stored.IncludeSubfolders = true;
    stored.Scheduled = true;
    // Times are counted in days, so 1.0 / 1440 is one minute. Both the start and the next run lie
    // a minute in the past, and the profile is due as soon as the scheduler starts.
    stored.NextRun = stored.ScheduleStart = SyncProfileBaseClass::CurrentTime() - 1.0 / 1440;
    stored.RetryBuildingFileList = true;
    stored.RetryAfterSeconds = 10;
    // Its one file takes seconds to copy: the page has time to show it.
    stored.ObeySpeedLimit = true;
    stored.SpeedLimit = 2.0;
    ASSERT_TRUE(stored.SaveToStorage());
    Krutils::SettingsIniFile.reset();

    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The program is started directly and not through a manager. It shares the window's settings
    // file, so the profile saved above is the one it runs.
    service.start(QStringLiteral(TMX_BRINDLEWICK_SERVICE),
                  {QStringLiteral("/TIMERASAPP"), QStringLiteral("/NOSTART"), QStringLiteral("/INI=") + ini});
    const QString socket =
        SyncPipeClient::ServiceSocketFolder() + QLatin1Char('/') + SyncPipeClient::ServicePipeName;
    // The service creates this socket itself, so its presence shows that the program has come up
    // far enough for the window to connect.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(socket); }, 30000));
    // Ends the service on every way out, a failed assertion included: it asks first and kills
    // after twenty seconds. Declared before the window, it acts after the window is gone, while
    // the process object still exists.
    struct Stop {
        QProcess& P;
        ~Stop() {
            P.terminate();
            if (!P.waitForFinished(20000)) P.kill();
            P.waitForFinished(5000);
        }
    } stop{service};

    auto w = open();
    // Marks the settings location as checked already, so that connecting brings up no question or
    // warning about it.
    w->ServiceLocationChecked = true;
    w->RealConnect = true;
    // The panel asks the fake, which knows nothing of the process started above, so it has to be
    // told that a service is running.
    manager.State = platform::ServiceState::Running;
    w->rbService->setChecked(true);
    ASSERT_TRUE(waitFor([&] { return w->ServiceChannel() && w->ServiceChannel()->Connected(); }, 10000));
    // The scheduler button's command to the service.
    ASSERT_TRUE(w->ServiceChannel()->SendToService(ServiceRecordCodec::cmdStartScheduler, true));

    // The left folder does not exist yet, so the run stops at building its list and the page shows
    // the waiting text instead of progress.
    ASSERT_TRUE(waitFor(
        [&] {
            return !w->lbProgressInfo->isHidden() &&
                   w->lbProgressInfo->text() == QStringLiteral("Warte auf Zugriff");
        },
        60000))
        << w->lbStatus->text().toStdString() << " / " << w->lbProgressInfo->text().toStdString();
    EXPECT_FALSE(w->btCancelProfile->isHidden());
    EXPECT_EQ(w->btCancelProfile->text(), QStringLiteral("Abbrechen"));
    EXPECT_TRUE(w->pbProfile->isHidden());
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Lokaler Dienst: Profil wird ausgeführt: Docs"));

    // The left side comes back: the run's bytes show while it copies.
    const QString left = home + QStringLiteral("/L");
    ASSERT_TRUE(QDir().mkpath(left));
    QFile big(left + QStringLiteral("/gross.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 8 * 1024 * 1024 bytes are large enough, under the speed limit set in the profile, for the
    // byte display to be seen before the copy ends.
    big.write(QByteArray(8 * 1024 * 1024, 'x'));
    big.close();
    ASSERT_TRUE(waitFor(
        [&] {
            return !w->pbProfile->isHidden() && !w->lbProgressNumbers->isHidden() &&
                   w->lbProgressNumbers->text().contains(QStringLiteral(" von "));
        },
        60000))
        << w->lbProgressInfo->text().toStdString() << " / " << w->lbStatus->text().toStdString();
    // The bar counts in percent, matching the percentage at the end of the numbers beside it.
    EXPECT_EQ(w->pbProfile->maximum(), 100);
    EXPECT_TRUE(w->lbProgressNumbers->text().endsWith(QStringLiteral("%)")))
        << w->lbProgressNumbers->text().toStdString();
    EXPECT_TRUE(w->lbProgressInfo->isHidden());
    // Once the run is over the page shows the scheduler again, without the
    // run's progress.
    ASSERT_TRUE(waitFor([&] { return w->pbProfile->isHidden() && w->lbProgressInfo->isHidden(); }, 30000));
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/R/gross.bin")));
    w->rbInternalScheduler->setChecked(true);
}

// ---- The real service program (root) ----

class RealServicePanel : public ServicePanel {
protected:
    // The base version runs first and installs the fake; this one then unsets it, so the calls go
    // to the system's back-end.
    void SetUp() override {
        ServicePanel::SetUp();
        SyncServiceControl::SetBackEnd(nullptr);
        // The built-in manager, here and in the service program.
        setenv("TMX_SERVICE_SYSTEMD", "0", 1);
        // The environment variable reaches the service programs started from here, while this
        // process needs its own setting changed directly.
        platform::serviceManagerConfig().systemd = false;
    }
    void TearDown() override {
        SyncServiceControl::WaitForThreads(10000);
        // Cleans up after a test that failed half-way: a service left installed would change the
        // starting state of the next run. It is stopped before it is removed.
        if (platform::serviceInstalled(Name)) {
            platform::stopService(Name);
            platform::uninstallService(Name);
        }
        ServicePanel::TearDown();
    }
};

TEST_F(RealServicePanel, RealServiceInstallStartStatusStopUninstall) {
    // Skipping leaves the test body at once; the fixture's TearDown still runs.
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    // Where the service listens, for a failure's message.
    const auto runtimeEntries = [] {
        QStringList found;
        QDirIterator it(testsupport::testHome() + QStringLiteral("/runtime"),
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) found << it.next();
        return found.join(' ');
    };
    auto w = open();
    w->RecordRuns = false;
    w->ServiceProgramFile = QStringLiteral(TMX_BRINDLEWICK_SERVICE);
    w->UpdateServiceStatus();
    ASSERT_TRUE(w->btInstall->isEnabled()) << w->lbServiceStatus->text().toStdString();

    w->AccountAnswer = std::make_pair(QString(), QString());
    w->btInstall->click();
    // Polls until the panel shows the given text, at most thirty seconds. Each round asks anew,
    // because installing and starting go on outside this thread.
    const auto status = [&](const QString& Text) {
        return waitFor(
            [&] {
                w->UpdateServiceStatus();
                return w->lbServiceStatus->text() == Text;
            },
            30000);
    };
    ASSERT_TRUE(status(QStringLiteral("Der Service ist angehalten.")))
        << w->lbServiceStatus->text().toStdString() << " " << boxes.Warnings.join('|').toStdString();
    EXPECT_TRUE(w->btStart->isEnabled());
    EXPECT_TRUE(w->btUnInstall->isEnabled());
    EXPECT_FALSE(w->btInstall->isEnabled());

    // Switched on just before the start, so that the page reaches the real service once it runs,
    // and off again before the stop.
    w->RealConnect = true;
    w->btStart->click();
    ASSERT_TRUE(status(QStringLiteral("Der Service läuft."))) << w->lbServiceStatus->text().toStdString();
    EXPECT_TRUE(w->btStop->isEnabled());
    EXPECT_FALSE(w->btUnInstall->isEnabled());
    // The running service is found where it listens, and its scheduler
    // shows on the page.
    EXPECT_TRUE(waitFor(
        [&] {
            w->UpdateServiceStatus();
            return w->ServiceChannel() && w->ServiceChannel()->Connected() &&
                   w->lbStatus->text() != QStringLiteral("Dienst nicht aktiv");
        },
        60000))
        << w->lbStatus->text().toStdString() << " / connected: "
        << (w->ServiceChannel() && w->ServiceChannel()->Connected()) << " / "
        << (w->ServiceChannel() ? w->ServiceChannel()->Pipe()->LastConnectMessage().toStdString() : std::string())
        << " / " << w->lbServiceStatus->text().toStdString() << " / runtime: " << runtimeEntries().toStdString();
    w->RealConnect = false;

    w->btStop->click();
    ASSERT_TRUE(status(QStringLiteral("Der Service ist angehalten.")))
        << w->lbServiceStatus->text().toStdString();

    w->btUnInstall->click();
    // The uninstall runs as a separate program, so the click returns before the service is gone.
    // The install button becoming usable is the sign that the manager no longer knows it.
    ASSERT_TRUE(waitFor(
        [&] {
            w->UpdateServiceStatus();
            return w->btInstall->isEnabled();
        },
        30000));
    EXPECT_FALSE(platform::serviceInstalled(Name));
    // The uninstall's program has ended and is gone.
    EXPECT_TRUE(waitFor([] { return qApp->findChildren<QProcess*>().isEmpty(); }, 10000));
    EXPECT_TRUE(boxes.Warnings.isEmpty()) << boxes.Warnings.join('|').toStdString();
}

} // namespace
