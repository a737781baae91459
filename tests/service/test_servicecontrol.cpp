// The service program as a system service: the registration's account, the
// log-on check, and the handlers that the control thread runs.
#include "base/KrLocalizations.h"
#include "base/KrutilsSettings.h"
#include "kit/Progress.h"
#include "platform/Identity.h"
#include "profile/SyncMangling.h"
#include "service/ServiceControl.h"
#include "service/ServiceMainForm.h"
#include "service/TmxServiceUnit.h"
#include "tests/app/AppFixture.h"
#include "tests/app/EventLoop.h"

#include <QHostInfo>

#include <thread>
#include <vector>

using namespace TmxServiceUnit;

namespace {

// Records the notices and mails of one log-on instead of sending them. The destructor ends the
// recording, so an object lives as long as the part of a test it belongs to.
struct Hooks {
    std::vector<std::pair<int, QString>> states;
    std::vector<QString> mails;
    Hooks() {
        // The two texts are process-wide; a problem left by an earlier part would be reported
        // again in this one.
        ServiceLogonProblem.clear();
        LogonStatusText.clear();
        NotifySchedulerStateHook = [this](int S, const QString& T) { states.emplace_back(S, T); };
        SendServiceMailHook = [this](const QString& T) { mails.push_back(T); };
    }
    ~Hooks() {
        // The recording functions hold a pointer to this object. Empty ones take their place, so a
        // later call still finds something to call and doesn't reach a destroyed object.
        NotifySchedulerStateHook = [](int, const QString&) {};
        SendServiceMailHook = [](const QString&) {};
        ServiceMode = false;
    }
};

// A scheduler that reports its states as the scheduler control does.
class FakeScheduler : public TServiceScheduler {
public:
    void StartScheduler() override {
        // Each call adds two states, 2 and 3 here, 1 and 0 for the stop, so a test can read from
        // the list which call came and in what order.
        states.push_back(2);
        states.push_back(3);
    }
    void StopScheduler() override {
        states.push_back(1);
        states.push_back(0);
    }
    bool InTimerPass() const override { return inPass; }
    std::vector<int> states;
    // Set by the test alone. StopScheduler doesn't clear it, so a pass can be made to last as long
    // as the test likes.
    bool inPass = false;
};

} // namespace

TEST(ServiceInstall, AccountOfTheRegistration) {
    // An account given with this computer's name is a local one, like one given with ".\\": both
    // come back as plain "root", while another domain is refused.
    const QString host = QHostInfo::localHostName();
    struct Case {
        QStringList args;
        bool ok;
        QString account;
    } cases[] = {
        {{"/INSTALL"}, true, ""},
        {{"/INSTALL", "/USER=root", "/SILENT"}, true, "root"},
        {{"/INSTALL", "/USER=.\\root"}, true, "root"},
        {{"/INSTALL", "/USER=" + host + "\\root"}, true, "root"},
        {{"/INSTALL", "/USER=root", "/PASS="}, true, "root"},
        {{"/INSTALL", "/USER=OTHERDOMAIN\\root"}, false, ""},
        {{"/INSTALL", "/USER=no-such-user-tmx"}, false, ""},
        {{"/INSTALL", "/USER=ro ot"}, false, ""},
        {{"/INSTALL", "/USER=root\nUser=x"}, false, ""},
        {{"/INSTALL", "/USER=root", "/PASS=secret"}, false, ""},
    };
    // An empty "/PASS=" goes through and one with a value is refused. So are names with a blank or
    // a line break, even where they begin with a valid account. A refusal has to give a reason;
    // the account is compared only on success.
    for (const Case& c : cases) {
        QString account, error;
        EXPECT_EQ(ApplyInstallAccount(c.args, account, error), c.ok) << c.args.join(' ').toStdString();
        if (c.ok) EXPECT_EQ(account, c.account);
        else EXPECT_FALSE(error.isEmpty());
    }
}

TEST(ServiceInstall, ServiceModeNeedsTheManagersSwitch) {
    EXPECT_TRUE(IsRegistrationRequest({"/UNINSTALL", "/SILENT"}));
    EXPECT_FALSE(IsRegistrationRequest({"/install"}));
    EXPECT_TRUE(StartedByServiceManager({"/MANAGED"}));
    EXPECT_FALSE(StartedByServiceManager({"/timerasapp"}));
    // The mode alone doesn't make a start by the service manager: "/timerasapp" gives Service
    // here, but without "/MANAGED" the line above says no.
    EXPECT_EQ(ChooseMode({"/timerasapp"}), TProgramMode::Service);
}

class ServiceLogOnTest : public apptest::AppFixture {};

TEST_F(ServiceLogOnTest, OnlyTheServicesOwnAccountLogsOn) {
    {
        // Each part has a block of its own, so its Hooks object is gone before the next one clears
        // the texts and starts new lists.
        Hooks h;
        ServiceMode = true;
        ServiceLogOnAs("", "");
        ReportLogonProblem();
        EXPECT_TRUE(LogonStatusText.isEmpty());
        EXPECT_TRUE(h.states.empty() && h.mails.empty());
    }
    {
        Hooks h;
        ServiceMode = true;
        // As stored by the interactive program.
        Krutils::WriteSetting("ServiceAccount",
                              KrLocalizations::ScrambleText(SyncMangling::EncodeForStorage(
                                  " " + platform::effectiveUserName() + " ")),
                              "Main");
        // The name was stored encoded, scrambled and with a blank on either side. The status text
        // below holds it plain, so reading has to undo all three.
        ServiceLogOn();
        ReportLogonProblem();
        EXPECT_EQ(LogonStatusText, "The service is logged on as " + platform::effectiveUserName() + ".");
        EXPECT_TRUE(ServiceLogonProblem.isEmpty());
        EXPECT_TRUE(h.states.empty() && h.mails.empty());
    }
    // Two ways to be refused: another account's name, and the right name in a foreign domain. The
    // own name alone isn't enough.
    for (const auto& [account, domain] : std::vector<std::pair<QString, QString>>{
             {"someone-else", ""}, {platform::effectiveUserName(), "OTHERDOMAIN"}}) {
        Hooks h;
        ServiceMode = true;
        ServiceLogOnAs(account, domain);
        ReportLogonProblem();
        EXPECT_TRUE(ServiceLogonProblem.startsWith(account + ": ")) << ServiceLogonProblem.toStdString();
        EXPECT_EQ(LogonStatusText, LogonRefusedText());
        EXPECT_TRUE(LogonStatusText.startsWith("Dieser Benutzer kann sich nicht als Dienst anmelden. Es gibt drei "
                                               "Lösungen für dieses Problem:\r\n\r\n1. versuchen Sie"));
        ASSERT_EQ(h.states.size(), 1u);
        // The notice carries only the short problem under state 9; the mail below adds the long
        // text with the advice. Each goes out once.
        EXPECT_EQ(h.states[0], std::make_pair(9, ServiceLogonProblem));
        ASSERT_EQ(h.mails.size(), 1u);
        EXPECT_EQ(h.mails[0], ServiceLogonProblem + "\r\n" + LogonStatusText);
    }
}

// The handlers run in the control thread and reach the scheduler in the
// main thread (here: the test's, running its event loop).
class ServiceHandlers : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        apptest::ensureApp();
        SetServiceScheduler(&scheduler);
    }
    void TearDown() override {
        // The scheduler is a member of the fixture, so the service must not keep the pointer
        // beyond the test.
        SetServiceScheduler(nullptr);
        // A stop sets this for the whole process, and later runs would see it as a request to end.
        Progress::AbortAll = false;
        AppFixture::TearDown();
    }
    // Runs Handler in a thread of its own while the event loop runs here.
    void inControlThread(const std::function<void()>& Handler) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            Handler();
            done = true;
        });
        // The event loop has to turn here while the handler works, because the handler's calls to
        // the scheduler are carried out in this thread. Joining at once would leave both threads
        // waiting for each other.
        EXPECT_TRUE(apptest::waitFor([&] { return done.load(); }, 30000));
        t.join();
    }
    FakeScheduler scheduler;
};

TEST_F(ServiceHandlers, PauseAndContinueStopAndStartTheScheduler) {
    ServiceMainForm::TFSyncMain main;
    TBrindlewick_Service service(&main);
    // Code 2 pauses: the scheduler goes through 1 and 0. Code 3 continues it through 2 and 3. Both
    // return false, unlike the stop with code 1 in the next test.
    inControlThread([&] { EXPECT_FALSE(service.ServiceController(2)); });
    EXPECT_EQ(scheduler.states, (std::vector<int>{1, 0}));
    scheduler.states.clear();
    inControlThread([&] { EXPECT_FALSE(service.ServiceController(3)); });
    EXPECT_EQ(scheduler.states, (std::vector<int>{2, 3}));
    // The form is a local variable of the test, so the service has to let go of it before the two
    // are destroyed.
    service.ReleaseMainForm();
}

TEST_F(ServiceHandlers, StopWaitsForTheTimerPassButNotForever) {
    ServiceMainForm::TFSyncMain main;
    main.ClosingAllowed = false;
    TBrindlewick_Service service(&main);
    // Shortens the wait to 1.5 seconds, which the two time limits below are measured against.
    service.StopWaitMs = 1500;
    // A pass that never ends: the wait is bounded.
    scheduler.inPass = true;
    main.HasBeenClosed = false;
    main.ClosingAllowed = false;
    // The form is closed by the stop; keep it "open" to see the bound.
    main.OnClosed = [&] { main.HasBeenClosed = false; };
    const auto t0 = std::chrono::steady_clock::now();
    inControlThread([&] { EXPECT_TRUE(service.ServiceController(1)); });
    const auto took = std::chrono::steady_clock::now() - t0;
    // The lower limit leaves 100 ms for timers that fire a little early. The upper one is far
    // above 1.5 seconds, so a slow machine passes but a wait without an end doesn't.
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_LT(took, std::chrono::milliseconds(10000));
    EXPECT_TRUE(Progress::AbortAll.load()) << "the quit flags are set";
    EXPECT_TRUE(main.ClosingAllowed.load());
    // StopScheduler adds two states, and the ASSERT guards the index below. The pass is still
    // running at that point, so the stop went ahead in spite of it.
    ASSERT_GE(scheduler.states.size(), 2u);
    EXPECT_EQ(scheduler.states[0], 1) << "the scheduler is stopped after the wait";
    service.ReleaseMainForm();
}
