/*
 * Checks the service control requests, which run on threads of their own, against a back-end held
 * in memory, and runs one restart against the built-in service manager with a real process. The
 * fixture puts the fake in place with SetBackEnd; a test then issues a request, waits in
 * WaitForThreads and only after that reads the recorded calls and sleeps, since reading them takes
 * no lock. LastServiceStartError carries the outcome of a start back from the thread.
 */
#include "app/SyncServiceControl.h"

#include "platform/ErrorCodes.h"
#include "platform/Identity.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHostInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace SyncServiceControl;
using platform::ServiceState;

namespace {

// A service manager in memory: the service leaves the running state after
// RunningPolls queries following a stop; sleeps are only counted.
class FakeBackEnd : public TServiceBackEnd {
public:
    // Only Brindlewick_Service exists; another name fails and leaves its reason in the last error.
    // The machine goes into the log only when it is not empty, so a request for this computer
    // shows the bare service name.
    bool Open(const QString& Machine, const QString& Name) override {
        log("open " + (Machine.isEmpty() ? std::string() : Machine.toStdString() + ":") + Name.toStdString());
        if (Name == "Brindlewick_Service") return true;
        platform::setLastError(platform::ERROR_SERVICE_DOES_NOT_EXIST);
        return false;
    }
    bool Control(const QString&, const QString&, std::uint32_t Code) override {
        log("control " + std::to_string(Code));
        // log() takes m itself and the mutex is not recursive, so it must have returned before
        // this lock is taken.
        std::unique_lock<std::mutex> lock(m);
        // While the gate is closed the wait gives m back, so other threads can still log their
        // calls and release() can open the gate.
        gate.wait(lock, [&] { return open; });
        if (Code == SERVICE_CONTROL_STOP) stopping = true;
        return true;
    }
    bool Query(const QString&, const QString&, ServiceState& State) override {
        std::lock_guard<std::mutex> lock(m);
        ++queries;
        // Without a stop the state stays Running for good. After one, with RunningPolls at 3,
        // queries 1 to 3 still give Running and query 4 gives Stopped, as 4 > 3. The count runs
        // from the construction of the fake.
        State = running && !(stopping && queries > RunningPolls) ? ServiceState::Running : ServiceState::Stopped;
        return true;
    }
    bool Start(const QString&, const QString&) override {
        log("start");
        // The call succeeds either way and the last error tells the cases apart. After a stop it
        // is 0, although running itself is never reset.
        platform::setLastError(running && !stopping ? std::uint32_t(platform::ERROR_SERVICE_ALREADY_RUNNING) : 0u);
        return true;
    }
    // Returns at once, so a wait of ten seconds costs the test no time.
    void Sleep(int Milliseconds) override {
        std::lock_guard<std::mutex> lock(m);
        sleeps.push_back(Milliseconds);
    }
    void log(const std::string& Line) {
        std::lock_guard<std::mutex> lock(m);
        calls.push_back(Line);
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m);
            open = true;
        }
        // The lock is already given up here, so a woken thread does not run straight into it.
        gate.notify_all();
    }

    std::mutex m;
    std::condition_variable gate;
    bool open = true, running = true, stopping = false;
    int RunningPolls = 3, queries = 0;
    std::vector<std::string> calls;
    std::vector<int> sleeps;
};

class ServiceControl : public ::testing::Test {
protected:
    void SetUp() override { SetBackEnd(&fake); }
    void TearDown() override {
        // A test that ends early may leave threads held in Control; without opening the gate the
        // wait below would run into its limit. The threads must be done before the fake they use
        // goes away with the fixture.
        fake.release();
        EXPECT_TRUE(WaitForThreads(10000));
        SetBackEnd(nullptr);
    }
    FakeBackEnd fake;
};

} // namespace

TEST_F(ServiceControl, RestartStopsPollsThenStarts) {
    RestartService("", "Brindlewick_Service");
    ASSERT_TRUE(WaitForThreads(10000));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"open Brindlewick_Service", "control 1", "start"}));
    // Still running at the first three polls, stopped at the fourth.
    EXPECT_EQ(fake.sleeps, (std::vector<int>{250, 250, 250, 250}));
    EXPECT_EQ(LastServiceStartError.load(), 0u);
}

TEST_F(ServiceControl, StartOfARunningServiceWaitsAndDoesNothing) {
    StartService(QString(), "Brindlewick_Service");
    ASSERT_TRUE(WaitForThreads(10000));
    // No stop was sent, so the fake reports Running at every poll; the wait runs out and Start is
    // never called.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"open Brindlewick_Service"}));
    // 41 polls of 250 ms: about 10 s.
    EXPECT_EQ(fake.sleeps, std::vector<int>(41, 250));
}

TEST_F(ServiceControl, ErrorsOfTheLastStart) {
    StartService("", "No_Such_Service");
    ASSERT_TRUE(WaitForThreads(10000));
    EXPECT_EQ(LastServiceStartError.load(), platform::ERROR_SERVICE_DOES_NOT_EXIST);
    // Another computer goes to the same back-end, named.
    StartService("far-away-host-tmx", "Brindlewick_Service");
    ASSERT_TRUE(WaitForThreads(10000));
    // The second request resets the error of the first, although the service is running and no
    // start is logged.
    EXPECT_EQ(LastServiceStartError.load(), 0u);
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"open No_Such_Service", "open far-away-host-tmx:Brindlewick_Service"}));
    // This computer by name is this computer.
    fake.running = false;
    // With running false a query gives Stopped, so this request gets as far as the start.
    StartService(QHostInfo::localHostName(), "Brindlewick_Service");
    ASSERT_TRUE(WaitForThreads(10000));
    EXPECT_EQ(fake.calls.back(), "start");
    EXPECT_EQ(LastServiceStartError.load(), 0u);
}

TEST_F(ServiceControl, TheEleventhSimultaneousRequestIsDropped) {
    // The closed gate holds the accepted requests in Control, so their threads are still counted
    // when the limit is checked.
    fake.open = false;
    for (int i = 0; i < 11; ++i)
        SendServiceControl("", SERVICE_CONTROL_PAUSE, "Brindlewick_Service");
    EXPECT_EQ(RunningThreads(), 10);
    EXPECT_FALSE(CanStartServiceThread());
    fake.release();
    ASSERT_TRUE(WaitForThreads(10000));
    EXPECT_TRUE(CanStartServiceThread());
    // All threads have ended by now, so a count of ten shows that the eleventh request was dropped
    // and not queued for later.
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), std::string("control 2")), 10);
}

// The system's back-end (here the built-in manager) with a small service
// program: the restart really ends the process and starts a new one.
TEST(ServiceControlSystem, RestartThroughTheBuiltInManager) {
    QTemporaryDir dir;
    // This is a reference to the shared configuration, so the changes take effect for the platform
    // calls below.
    platform::ServiceManagerConfig& c = platform::serviceManagerConfig();
    c.systemd = false;
    c.recordDir = dir.path() + "/services";
    const QString program = dir.path() + "/svc";
    {
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script adds its process id as one line at each start and then loops until it is
        // ended, so the lines in the file count the starts.
        f.write("#!/bin/sh\necho $$ >>\"$TALLOWMERE_HOME/pids\"\nwhile :; do sleep 0.05; done\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    platform::ServiceDefinition d;
    d.name = "Tmx_Restart";
    d.program = program;
    d.account = platform::effectiveUserName();
    d.home = dir.path();
    ASSERT_TRUE(platform::installService(d)) << platform::serviceErrorDetail().toStdString();
    ASSERT_TRUE(platform::startService("Tmx_Restart"));
    // The split gives one piece more than there are line ends: two finished lines make three
    // pieces, hence 2. A file that is not there yet counts as 0.
    const auto pids = [&] {
        QFile f(dir.path() + "/pids");
        return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n').size() - 1 : 0;
    };
    // Waits up to 5 s (100 times 50 ms) for the first process to write its line. Stopped before
    // that, it would leave no trace and the count could not reach 2.
    for (int i = 0; i < 100 && pids() < 1; ++i) QThread::msleep(50);
    RestartService("", "Tmx_Restart");
    ASSERT_TRUE(WaitForThreads(20000));
    EXPECT_EQ(LastServiceStartError.load(), 0u);
    for (int i = 0; i < 100 && pids() < 2; ++i) QThread::msleep(50);
    EXPECT_EQ(pids(), 2);
    platform::ServiceState state;
    ASSERT_TRUE(platform::queryService("Tmx_Restart", state));
    EXPECT_EQ(state, ServiceState::Running);
    EXPECT_TRUE(platform::uninstallService("Tmx_Restart"));
}
