// The service program's relay and control switches, and the client sides
// that use them, with an ssh stand-in that runs the remote command line on
// this machine: the pipe client reaches a channel "there" through the relay,
// the service control drives a service there, and what fails says so.
#include "app/Pipes.h"
#include "app/RemoteService.h"
#include "app/SyncServiceControl.h"
#include "platform/ErrorCodes.h"
#include "platform/Identity.h"
#include "platform/Locations.h"
#include "platform/RemoteComputer.h"
#include "platform/Service.h"
#include "tests/app/EventLoop.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

using apptest::waitFor;

const QString There = QStringLiteral("tester@far-away:2222");

// ssh as far as these tests need it: the options up to "--" and the host
// are passed over, the command line runs in a shell here with the
// programs' folder first in PATH; the host "unreachable" refuses.
class RemoteSwitches : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::ensureApp();
        ASSERT_TRUE(dir.isValid());
        const QString bin = QFileInfo(QStringLiteral(TMX_BRINDLEWICK_SERVICE)).absolutePath();
        const QString ssh = dir.path() + QStringLiteral("/ssh");
        QFile f(ssh);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n"
                "while [ $# -gt 0 ] && [ \"$1\" != -- ]; do shift; done\n"
                "[ $# -ge 2 ] || exit 0\n"
                "shift; host=$1; shift\n"
                "if [ \"$host\" = unreachable ]; then\n"
                "  echo 'ssh: connect to host unreachable port 22: Connection refused' >&2; exit 255\n"
                "fi\n"
                "PATH='" +
                bin.toUtf8() + "':$PATH exec sh -c \"$*\"\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        platform::setSshProgram(ssh);
        // The service program "there" is this build, with its sanitizer's
        // leak report kept out of the answers.
        qputenv("ASAN_OPTIONS", "detect_leaks=0");
        qputenv("TMX_SERVICE_SYSTEMD", "0");
        platform::serviceManagerConfig().systemd = false;
    }
    void TearDown() override { platform::setSshProgram(QString()); }

    QTemporaryDir dir;
};

struct Channel {
    Pipes::TPipeServer server;
    std::vector<Pipes::TPipe> connected, disconnected;
    std::vector<QByteArray> messages;
    explicit Channel(const QString& Name) {
        server.SetPipeName(Name);
        server.SetSocketFolder(platform::serviceRuntimeDir());
        server.OnPipeConnect = [this](QObject*, Pipes::TPipe p) { connected.push_back(p); };
        server.OnPipeDisconnect = [this](QObject*, Pipes::TPipe p) { disconnected.push_back(p); };
        server.OnPipeMessage = [this](QObject*, Pipes::TPipe, std::uint8_t, const QByteArray& d) {
            messages.push_back(d);
        };
    }
};

} // namespace

TEST_F(RemoteSwitches, APipeClientExchangesMessagesThroughTheRelay) {
    Channel channel(QStringLiteral("RemoteTest"));
    channel.server.SetActive(true);
    ASSERT_TRUE(channel.server.Active());

    Pipes::TPipeClient client;
    std::vector<QByteArray> received;
    int disconnects = 0;
    client.SetPipeName(QStringLiteral("RemoteTest"));
    client.SetServerName(There);
    client.OnPipeMessage = [&](QObject*, Pipes::TPipe, std::uint8_t, const QByteArray& d) { received.push_back(d); };
    client.OnPipeDisconnect = [&](QObject*, Pipes::TPipe) { ++disconnects; };
    ASSERT_TRUE(client.Connect(1000)) << client.LastConnectMessage().toStdString();
    EXPECT_TRUE(client.LastConnectMessage().isEmpty());
    ASSERT_TRUE(waitFor([&] { return channel.connected.size() == 1; }));

    ASSERT_TRUE(client.Write(QByteArray("first")));
    ASSERT_TRUE(client.Write(QByteArray(10000, 'x')));
    ASSERT_TRUE(waitFor([&] { return channel.messages.size() == 2; }));
    EXPECT_EQ(channel.messages[0], "first");
    EXPECT_EQ(channel.messages[1], QByteArray(10000, 'x'));
    ASSERT_TRUE(channel.server.Write(channel.connected[0], QByteArray(2932, '\x07')));
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], QByteArray(2932, '\x07'));

    // The end of the service's side ends the client's, and the relay.
    channel.server.SetActive(false);
    EXPECT_TRUE(waitFor([&] { return disconnects == 1 && !client.Connected(); }, 10000));
}

TEST_F(RemoteSwitches, AStoppedServiceAndAnUnreachableComputerSayWhyAtOnce) {
    struct Case {
        QString computer;
        std::uint32_t error;
        const char* says;
    } cases[] = {
        {There, platform::ERROR_FILE_NOT_FOUND, "nicht aktiv"},
        {QStringLiteral("tester@unreachable"), platform::ERROR_BAD_NETPATH, "unreachable"},
    };
    for (const Case& c : cases) {
        Pipes::TPipeClient client;
        client.SetPipeName(QStringLiteral("NobodyServesThis"));
        client.SetServerName(c.computer);
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(client.Connect(1000));
        EXPECT_EQ(platform::lastError(), c.error) << c.computer.toStdString();
        EXPECT_LT(t.elapsed(), 10000);
        EXPECT_TRUE(client.LastConnectMessage().contains(QLatin1String(c.says)))
            << client.LastConnectMessage().toStdString();
        EXPECT_FALSE(client.Connected());
    }
}

TEST_F(RemoteSwitches, TheRelayRefusesNamesThatLeaveTheServicesFolder) {
    // A socket one folder up that a hostile name would reach.
    Pipes::TPipeServer above;
    above.SetPipeName(QStringLiteral("victim"));
    above.SetSocketFolder(platform::serviceRuntimeDir() + QStringLiteral("/.."));
    int reached = 0;
    above.OnPipeConnect = [&](QObject*, Pipes::TPipe) { ++reached; };
    above.SetActive(true);
    ASSERT_TRUE(above.Active());
    for (const QString& name : {QStringLiteral("../victim"), QStringLiteral(""), QStringLiteral(".."),
                                QStringLiteral("a/b"), QStringLiteral("/tmp/x")}) {
        QProcess relay;
        relay.start(QStringLiteral(TMX_BRINDLEWICK_SERVICE), {QStringLiteral("/RELAY=") + name});
        ASSERT_TRUE(relay.waitForFinished(30000));
        EXPECT_EQ(relay.exitCode(), 1) << name.toStdString();
        EXPECT_EQ(relay.readAllStandardOutput(), "RELAY ERROR 123\n") << name.toStdString();
        EXPECT_TRUE(relay.readAllStandardError().contains("Kanalname")) << name.toStdString();
    }
    apptest::spin(200);
    EXPECT_EQ(reached, 0);
}

TEST_F(RemoteSwitches, TheServiceThereIsQueriedStartedPausedAndStopped) {
    using SyncServiceControl::BackEnd;
    const QString name = QStringLiteral("Tmx_Remote");
    SyncServiceControl::TServiceBackEnd& there = BackEnd();
    platform::ServiceState state{};

    EXPECT_FALSE(there.Open(There, name));
    EXPECT_EQ(platform::lastError(), platform::ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_TRUE(SyncServiceControl::LastServiceErrorText().contains(QLatin1String("far-away")))
        << SyncServiceControl::LastServiceErrorText().toStdString();

    const QString program = dir.path() + QStringLiteral("/svc");
    {
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\ntrap 'exit 0' TERM\ntrap '' USR1 USR2\nwhile :; do sleep 0.05; done\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    platform::ServiceDefinition d;
    d.name = name;
    d.program = program;
    d.account = platform::effectiveUserName();
    d.home = testsupport::testHome();
    ASSERT_TRUE(platform::installService(d)) << platform::serviceErrorDetail().toStdString();

    ASSERT_TRUE(there.Open(There, name)) << SyncServiceControl::LastServiceErrorText().toStdString();
    ASSERT_TRUE(there.Query(There, name, state));
    EXPECT_EQ(state, platform::ServiceState::Stopped);
    EXPECT_TRUE(SyncServiceControl::LastServiceErrorText().isEmpty());

    // Started by a control thread, as the panel's start button does.
    SyncServiceControl::StartService(There, name);
    ASSERT_TRUE(SyncServiceControl::WaitForThreads(60000));
    EXPECT_EQ(SyncServiceControl::LastServiceStartError.load(), 0u) << SyncServiceControl::LastServiceErrorText().toStdString();
    ASSERT_TRUE(there.Query(There, name, state));
    EXPECT_EQ(state, platform::ServiceState::Running);

    EXPECT_FALSE(there.Start(There, name));
    EXPECT_EQ(platform::lastError(), platform::ERROR_SERVICE_ALREADY_RUNNING);
    EXPECT_TRUE(SyncServiceControl::LastServiceErrorText().contains(QStringLiteral("läuft bereits")));

    ASSERT_TRUE(there.Control(There, name, SyncServiceControl::SERVICE_CONTROL_PAUSE));
    ASSERT_TRUE(there.Query(There, name, state));
    EXPECT_EQ(state, platform::ServiceState::Paused);
    ASSERT_TRUE(there.Control(There, name, SyncServiceControl::SERVICE_CONTROL_CONTINUE));
    ASSERT_TRUE(there.Control(There, name, SyncServiceControl::SERVICE_CONTROL_STOP));
    QDeadlineTimer deadline(20000);
    while (there.Query(There, name, state) && state != platform::ServiceState::Stopped && !deadline.hasExpired())
        QThread::msleep(100);
    EXPECT_EQ(state, platform::ServiceState::Stopped);

    // The transport's failure is the answer, with its text.
    EXPECT_FALSE(there.Query(QStringLiteral("tester@unreachable"), name, state));
    EXPECT_EQ(platform::lastError(), platform::ERROR_BAD_NETPATH);
    EXPECT_TRUE(SyncServiceControl::LastServiceErrorText().contains(QLatin1String("unreachable")));
    EXPECT_TRUE(platform::uninstallService(name));
}
