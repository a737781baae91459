// The service of another computer, reached through a real sshd on this
// machine as the service's own account there: the service channel's client
// exchanges records with that account's BrindlewickService through the
// relay, the service control queries, stops and starts it there, a stopped
// service says so without a hang, and hostile relay names run nothing.
#include "app/Pipes.h"
#include "app/RemoteService.h"
#include "app/ServiceRecordCodec.h"
#include "app/SyncPipeClient.h"
#include "app/SyncServiceControl.h"
#include "platform/ErrorCodes.h"
#include "platform/RemoteComputer.h"
#include "platform/Service.h"
#include "tests/app/EventLoop.h"
#include "tests/support/SshComputer.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>

namespace {

using apptest::waitFor;
using platform::ServiceState;

const QString Service = QString::fromLatin1(RemoteService::DefaultServiceName);

class Host : public SyncPipeClient::TSyncPipeHost {
public:
    void NotifySchedulerState(bool Local, std::uint8_t State, const QByteArray&, const QByteArray&) override {
        if (!Local) states.push_back(State);
    }
    void ReplaceRows(const QList<QByteArray>& Rows) override { tables.push_back(Rows.size()); }
    std::vector<int> states;
    std::vector<qsizetype> tables;
};

class RemoteService_ : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        apptest::ensureApp();
        computer = new sshtest::TSshComputer;
        QString error;
        if (!computer->Start(error)) {
            skipWhy = error;
            delete computer;
            computer = nullptr;
            return;
        }
        // The service of that account, registered there as the account
        // itself does it.
        const platform::RemoteResult r = platform::runRemote(
            computer->Dest,
            {QLatin1String(RemoteService::ProgramName), QStringLiteral("/INSTALL"),
             QStringLiteral("/USER=") + computer->User, QStringLiteral("/SILENT")},
            {}, 60000);
        if (r.error || r.exitCode != 0)
            skipWhy = QStringLiteral("install there: %1 %2 %3").arg(r.message, QString::fromUtf8(r.out),
                                                                     QString::fromUtf8(r.err));
    }
    static void TearDownTestSuite() {
        platform::closeRemoteConnections();
        delete computer;
        computer = nullptr;
    }
    void SetUp() override {
        if (!computer) GTEST_SKIP() << skipWhy.toStdString();
        ASSERT_TRUE(skipWhy.isEmpty()) << skipWhy.toStdString();
    }

    static QString dest() { return computer->Dest; }

    static ServiceState stateThere() {
        ServiceState s = ServiceState::Stopped;
        EXPECT_TRUE(SyncServiceControl::BackEnd().Query(dest(), Service, s))
            << SyncServiceControl::LastServiceErrorText().toStdString();
        return s;
    }
    static bool reaches(ServiceState Wanted, int Ms = 60000) {
        QDeadlineTimer deadline(Ms);
        while (stateThere() != Wanted)
            if (deadline.hasExpired()) return false;
            else QThread::msleep(200);
        return true;
    }
    // The service's channel accepts connections once its start-up is done.
    static bool serving(int Ms = 60000) {
        QDeadlineTimer deadline(Ms);
        for (;;) {
            Pipes::TPipeClient probe;
            probe.SetPipeName(SyncPipeClient::ServicePipeName);
            probe.SetFrameLimit(SyncPipeClient::TableKind, SyncPipeClient::TableFrameLimit);
            probe.SetServerName(dest());
            if (probe.Connect(1000)) return true;
            if (deadline.hasExpired()) return false;
            QThread::msleep(300);
        }
    }

    static sshtest::TSshComputer* computer;
    static QString skipWhy;
};

sshtest::TSshComputer* RemoteService_::computer = nullptr;
QString RemoteService_::skipWhy;

// Both sides under a temporary folder of 100 characters: the service's
// channel there and the sockets here sit far deeper than a Unix socket
// address can name, and must still be reached.
class RemoteServiceLongFolders : public RemoteService_ {
protected:
    static constexpr int LongLength = 100;

    static void SetUpTestSuite() {
        savedTmp = qgetenv("TMPDIR");
        savedHome = qgetenv("TALLOWMERE_HOME");
        QByteArray base = (savedTmp.isEmpty() ? QByteArray("/tmp") : savedTmp) + "/tmxlong.XXXXXX";
        if (!::mkdtemp(base.data())) {
            skipWhy = QStringLiteral("cannot make a folder");
            return;
        }
        top = QString::fromLocal8Bit(base);
        const QString longTmp = top + QLatin1Char('/') + QString(LongLength - top.size() - 1, QLatin1Char('d'));
        const QString here = longTmp + QStringLiteral("/here");
        // The account there needs to pass through to its own folders.
        if (!QDir().mkpath(here) || ::chmod(base.constData(), 0755) != 0 ||
            ::chmod(longTmp.toLocal8Bit().constData(), 0755) != 0 ||
            ::chmod(here.toLocal8Bit().constData(), 0700) != 0) {
            skipWhy = QStringLiteral("cannot make %1").arg(here);
            return;
        }
        qputenv("TMPDIR", longTmp.toLocal8Bit());
        qputenv("TALLOWMERE_HOME", here.toLocal8Bit());
        RemoteService_::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        RemoteService_::TearDownTestSuite();
        const auto restore = [](const char* Name, const QByteArray& Value) {
            if (Value.isNull())
                qunsetenv(Name);
            else
                qputenv(Name, Value);
        };
        restore("TMPDIR", savedTmp);
        restore("TALLOWMERE_HOME", savedHome);
        if (!top.isEmpty()) QDir(top).removeRecursively();
        top.clear();
    }

    static QByteArray savedTmp, savedHome;
    static QString top;
};

QByteArray RemoteServiceLongFolders::savedTmp;
QByteArray RemoteServiceLongFolders::savedHome;
QString RemoteServiceLongFolders::top;

} // namespace

TEST_F(RemoteService_, StartedThereTheChannelClientExchangesRecordsThenStopAndStart) {
    ASSERT_TRUE(SyncServiceControl::BackEnd().Open(dest(), Service))
        << SyncServiceControl::LastServiceErrorText().toStdString();
    if (stateThere() != ServiceState::Running) {
        SyncServiceControl::StartService(dest(), Service);
        ASSERT_TRUE(SyncServiceControl::WaitForThreads(90000));
        ASSERT_EQ(SyncServiceControl::LastServiceStartError.load(), 0u)
            << SyncServiceControl::LastServiceErrorText().toStdString();
    }
    ASSERT_TRUE(reaches(ServiceState::Running));
    ASSERT_TRUE(serving());

    // The interactive program's client of the service channel, as the
    // scheduler page uses it.
    Host host;
    SyncPipeClient::TdmSyncPipe client(&host);
    client.Pipe()->SetServerName(dest());
    ASSERT_TRUE(client.ConnectToService()) << client.Pipe()->LastConnectMessage().toStdString();
    // The record on connecting, then the table the refresh asks for.
    EXPECT_TRUE(waitFor([&] { return !host.states.empty(); }, 20000));
    ASSERT_TRUE(client.SendToService(ServiceRecordCodec::cmdRefreshWithTable, false));
    EXPECT_TRUE(waitFor([&] { return !host.tables.empty(); }, 20000));

    // Stopped there by a control thread, as the panel's stop button does:
    // the client learns that the service is gone (state 4).
    SyncServiceControl::SendServiceControl(dest(), SyncServiceControl::SERVICE_CONTROL_STOP, Service);
    ASSERT_TRUE(SyncServiceControl::WaitForThreads(90000));
    EXPECT_TRUE(reaches(ServiceState::Stopped));
    EXPECT_TRUE(waitFor([&] { return !client.Connected(); }, 30000));
    EXPECT_EQ(host.states.back(), 4);

    // A stopped service: its message, and no hang.
    QElapsedTimer t;
    t.start();
    Pipes::TPipeClient stopped;
    stopped.SetPipeName(SyncPipeClient::ServicePipeName);
    stopped.SetServerName(dest());
    EXPECT_FALSE(stopped.Connect(1000));
    EXPECT_EQ(platform::lastError(), platform::ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(stopped.LastConnectMessage().contains(QStringLiteral("nicht aktiv")))
        << stopped.LastConnectMessage().toStdString();
    EXPECT_LT(t.elapsed(), 15000);

    // Started again there.
    SyncServiceControl::StartService(dest(), Service);
    ASSERT_TRUE(SyncServiceControl::WaitForThreads(90000));
    EXPECT_EQ(SyncServiceControl::LastServiceStartError.load(), 0u)
        << SyncServiceControl::LastServiceErrorText().toStdString();
    EXPECT_TRUE(reaches(ServiceState::Running));
    EXPECT_TRUE(serving());
}

TEST_F(RemoteServiceLongFolders, TheServiceThereIsReached) {
    ASSERT_GE(computer->Home.size(), LongLength);
    ASSERT_TRUE(SyncServiceControl::BackEnd().Open(dest(), Service))
        << SyncServiceControl::LastServiceErrorText().toStdString();
    if (stateThere() != ServiceState::Running) {
        SyncServiceControl::StartService(dest(), Service);
        ASSERT_TRUE(SyncServiceControl::WaitForThreads(90000));
        ASSERT_EQ(SyncServiceControl::LastServiceStartError.load(), 0u)
            << SyncServiceControl::LastServiceErrorText().toStdString();
    }
    ASSERT_TRUE(reaches(ServiceState::Running));

    Host host;
    SyncPipeClient::TdmSyncPipe client(&host);
    client.Pipe()->SetServerName(dest());
    QDeadlineTimer deadline(60000);
    while (!client.ConnectToService() && !deadline.hasExpired())
        QThread::msleep(300);
    ASSERT_TRUE(client.Pipe()->Connected()) << client.Pipe()->LastConnectMessage().toStdString();
    EXPECT_TRUE(waitFor([&] { return !host.states.empty(); }, 20000));
    ASSERT_TRUE(client.SendToService(ServiceRecordCodec::cmdRefreshWithTable, false));
    EXPECT_TRUE(waitFor([&] { return !host.tables.empty(); }, 20000));
    client.Pipe()->Disconnect();

    // Calls from here share one lasting connection, although this side's
    // runtime and temporary folders are too deep for its socket.
    const int before = computer->Connections();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(platform::runRemote(dest(), {QStringLiteral("true")}).error, 0u);
    EXPECT_LE(computer->Connections() - before, 1);
}

TEST_F(RemoteService_, HostileRelayNamesAreRefusedAndRunNothing) {
    passwd* pw = ::getpwnam(computer->User.toLocal8Bit().constData());
    ASSERT_NE(pw, nullptr);
    const QString home = QString::fromLocal8Bit(pw->pw_dir);
    struct Case {
        QString name;
        QByteArray answer;
    } cases[] = {
        {QStringLiteral("../service/") + SyncPipeClient::ServicePipeName, "RELAY ERROR 123\n"},
        {QStringLiteral(".."), "RELAY ERROR 123\n"},
        {QStringLiteral("x; touch pwned-a"), "RELAY ERROR 2\n"},
        {QStringLiteral("$(touch pwned-b)"), "RELAY ERROR 2\n"},
        {QStringLiteral("`touch pwned-c` 'q\""), "RELAY ERROR 2\n"},
    };
    for (const Case& c : cases) {
        const platform::RemoteResult r =
            platform::runRemote(dest(), RemoteService::RelayCommand(c.name), {}, 30000);
        ASSERT_EQ(r.error, 0u) << r.message.toStdString();
        EXPECT_EQ(r.out, c.answer) << c.name.toStdString();
        EXPECT_EQ(r.exitCode, 1) << c.name.toStdString();
    }
    for (const char* file : {"pwned-a", "pwned-b", "pwned-c"})
        EXPECT_FALSE(QFile::exists(home + QLatin1Char('/') + QLatin1String(file))) << file;
}
