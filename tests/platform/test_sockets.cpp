// The TCP socket of the network clients: a chosen local address, the test
// for waiting bytes that decides whether a kept connection is reused, and
// the errno values that the S3 transport reports.
#include "platform/ErrorCodes.h"
#include "platform/Sockets.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cerrno>

using namespace platform;

namespace {

// A listener on 127.0.0.1 and a client connected to it from BindAddress.
struct TPair {
    TcpSocket Listener, Client, Server;
    bool Open(const QString& BindAddress) {
        return Listener.listenOn(QStringLiteral("127.0.0.1")) &&
               Client.connectTo(QStringLiteral("127.0.0.1"), Listener.localAddress().Port, 2000,
                                BindAddress) &&
               Listener.acceptOne(Server, 2000);
    }
};

} // namespace

TEST(TcpSocket, BindsTheLocalAddressAndTellsWhatIsWaiting) {
    TPair p;
    ASSERT_TRUE(p.Open(QStringLiteral("127.0.0.2"))) << lastSocketErrorText().toStdString();
    EXPECT_EQ(p.Server.peerAddress().Host, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(p.Client.localAddress().Host, QStringLiteral("127.0.0.2"));

    EXPECT_FALSE(p.Client.readableNow());
    ASSERT_TRUE(p.Server.sendAll("x", 1, 2000));
    ASSERT_EQ(p.Client.waitReady(true, 2000), 1);
    EXPECT_TRUE(p.Client.readableNow());
    char c = 0;
    ASSERT_EQ(p.Client.receive(&c, 1, 2000), 1);
    EXPECT_FALSE(p.Client.readableNow());
    // The peer's end of the stream is something to read, too.
    p.Server.close();
    ASSERT_EQ(p.Client.waitReady(true, 2000), 1);
    EXPECT_TRUE(p.Client.readableNow());
    EXPECT_EQ(p.Client.receive(&c, 1, 2000), 0);
}

TEST(TcpSocket, FailuresCarryTheirErrnoValue) {
    // A port nobody listens on.
    TcpSocket gone;
    ASSERT_TRUE(gone.listenOn(QStringLiteral("127.0.0.1")));
    const std::uint16_t closedPort = gone.localAddress().Port;
    gone.close();

    TcpSocket s;
    EXPECT_FALSE(s.connectTo(QStringLiteral("127.0.0.1"), closedPort, 2000));
    EXPECT_EQ(lastSocketErrno(), ECONNREFUSED);
    EXPECT_EQ(lastError(), ERROR_CONNECTION_REFUSED);

    // A local address this machine does not have.
    EXPECT_FALSE(s.connectTo(QStringLiteral("127.0.0.1"), closedPort, 2000, QStringLiteral("192.0.2.1")));
    EXPECT_EQ(lastSocketErrno(), EADDRNOTAVAIL);

    TPair p;
    ASSERT_TRUE(p.Open(QString()));
    char c;
    EXPECT_EQ(p.Client.receive(&c, 1, 100), -1);
    EXPECT_EQ(lastSocketErrno(), ETIMEDOUT);
    EXPECT_EQ(lastError(), ERROR_TIMEOUT);

    // An interrupt holds for every later call, a new connect included.
    p.Client.interrupt();
    EXPECT_EQ(p.Client.receive(&c, 1, 2000), -1);
    EXPECT_EQ(lastSocketErrno(), ECONNABORTED);
    EXPECT_EQ(socketErrorText(ECONNABORTED), QStringLiteral("Operation aborted"));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(p.Client.connectTo(QStringLiteral("127.0.0.1"), p.Listener.localAddress().Port, 5000));
    EXPECT_EQ(lastSocketErrno(), ECONNABORTED);
    EXPECT_LT(t.elapsed(), 1000);
}
