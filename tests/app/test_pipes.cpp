// The message channel: whole messages in order, the limits of what is
// written and read, the one server of a name, and the ends of connections.
#include "app/Pipes.h"
#include "platform/ErrorCodes.h"
#include "platform/Locations.h"

#include "tests/app/EventLoop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocalSocket>
#include <QSysInfo>
#include <QtEndian>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace Pipes;
using apptest::spin;
using apptest::waitFor;

const QString Name = QStringLiteral("TestPipe");

struct Received {
    TPipe pipe;
    std::uint8_t kind;
    QByteArray data;
};

// A server and what it saw.
struct Server {
    TPipeServer server;
    std::vector<TPipe> connected, disconnected;
    std::vector<Received> messages;
    std::vector<std::int32_t> errors;

    Server() {
        apptest::ensureApp();
        server.SetPipeName(Name);
        server.OnPipeConnect = [this](QObject*, TPipe p) { connected.push_back(p); };
        server.OnPipeDisconnect = [this](QObject*, TPipe p) { disconnected.push_back(p); };
        server.OnPipeMessage = [this](QObject*, TPipe p, std::uint8_t k, const QByteArray& d) {
            messages.push_back({p, k, d});
        };
        server.OnPipeError = [this](QObject*, TPipe, TPipeContext, std::int32_t c) { errors.push_back(c); };
    }
};

struct Client {
    TPipeClient client;
    int disconnects = 0;
    std::vector<QByteArray> messages;
    std::vector<qint64> sent;

    Client() {
        client.SetPipeName(Name);
        client.OnPipeDisconnect = [this](QObject*, TPipe) { ++disconnects; };
        client.OnPipeMessage = [this](QObject*, TPipe, std::uint8_t, const QByteArray& d) {
            messages.push_back(d);
        };
        client.OnPipeSent = [this](QObject*, TPipe, qint64 n) { sent.push_back(n); };
    }
};

QString socketPath() {
    return platform::runtimeDir() + QStringLiteral("/") + Name;
}

// Whatever a test leaves at the socket's name is gone when it ends, passed
// or not: the tests of one process share the runtime folder, and a plain
// file there keeps every later server of the name from starting.
struct ClearSocketPathAtEnd {
    ~ClearSocketPathAtEnd() { ::unlink(socketPath().toUtf8().constData()); }
};

QByteArray frame(std::uint8_t kind, const QByteArray& data) {
    QByteArray f(5, '\0');
    qToLittleEndian<quint32>(quint32(data.size()), f.data());
    f[4] = char(kind);
    return f + data;
}

TEST(Pipes, NamesAndPropertiesAreChecked) {
    struct Case {
        QString name;
        bool ok;
    } cases[] = {
        {QString(63, QLatin1Char('a')), true}, {QString(64, QLatin1Char('a')), false}, {QString(), false},
        {QStringLiteral("a\\b"), false},       {QStringLiteral("../b"), false},
    };
    for (const Case& c : cases) {
        TPipeServer s;
        try {
            s.SetPipeName(c.name);
            EXPECT_TRUE(c.ok) << c.name.toStdString();
        } catch (const EPipeException& e) {
            EXPECT_FALSE(c.ok) << c.name.toStdString();
            EXPECT_EQ(e.message(), QStringLiteral("Invalid pipe name specified!"));
        }
    }

    Server s;
    s.server.SetActive(true);
    ASSERT_TRUE(s.server.Active());
    try {
        s.server.SetPipeName(QStringLiteral("Other"));
        ADD_FAILURE() << "renamed while active";
    } catch (const EPipeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot change property while server is active!"));
    }
    Client c;
    ASSERT_TRUE(c.client.Connect(1000));
    try {
        c.client.SetPipeName(QStringLiteral("Other"));
        ADD_FAILURE() << "renamed while connected";
    } catch (const EPipeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot change property when client is connected!"));
    }
}

TEST(Pipes, MessagesArriveWholeAndInOrder) {
    Server s;
    s.server.SetActive(true);
    ASSERT_TRUE(s.server.Active());
    struct stat st {};
    ASSERT_EQ(::stat(socketPath().toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Client c;
    ASSERT_TRUE(c.client.Connect(1000));
    QByteArray big(10000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    ASSERT_TRUE(c.client.Write(big));
    ASSERT_TRUE(c.client.Write(QByteArray("one")));
    ASSERT_TRUE(c.client.Write(QByteArray("two")));
    ASSERT_TRUE(waitFor([&] { return s.messages.size() >= 3; }));
    spin(50);
    ASSERT_EQ(s.messages.size(), 3u);
    EXPECT_EQ(s.messages[0].data, big);
    EXPECT_EQ(s.messages[1].data, "one");
    EXPECT_EQ(s.messages[2].data, "two");
    EXPECT_EQ(s.messages[0].kind, RecordFrame);
    ASSERT_EQ(s.connected.size(), 1u);
    EXPECT_EQ(s.messages[0].pipe, s.connected[0]);
    EXPECT_EQ(c.sent, (std::vector<qint64>{10000, 3, 3}));

    // And back, to the one connection.
    ASSERT_TRUE(s.server.Write(s.connected[0], QByteArray("reply")));
    ASSERT_TRUE(waitFor([&] { return c.messages.size() == 1; }));
    EXPECT_EQ(c.messages[0], "reply");

    // A frame that reaches the socket in pieces is still one message.
    QLocalSocket raw;
    raw.connectToServer(socketPath());
    ASSERT_TRUE(raw.waitForConnected(1000));
    const QByteArray f = frame(RecordFrame, QByteArray(300, 'x'));
    for (int at = 0; at < f.size(); at += 100) {
        raw.write(f.mid(at, 100));
        raw.flush();
        spin(20);
    }
    ASSERT_TRUE(waitFor([&] { return s.messages.size() == 4; }));
    EXPECT_EQ(s.messages[3].data, QByteArray(300, 'x'));

    // An empty message is a message too.
    raw.write(frame(RecordFrame, QByteArray()));
    ASSERT_TRUE(waitFor([&] { return s.messages.size() == 5; }));
    EXPECT_TRUE(s.messages[4].data.isEmpty());
}

TEST(Pipes, WhatIsWrittenIsLimitedAndQueued) {
    Server s;
    s.server.SetActive(true);
    Client c;
    EXPECT_FALSE(c.client.Write(QByteArray("x"))) << "not connected";
    ASSERT_TRUE(c.client.Connect(1000));
    ASSERT_TRUE(waitFor([&] { return s.connected.size() == 1; }));
    const TPipe p = s.connected[0];

    EXPECT_FALSE(s.server.Write(p + 1000, QByteArray("x")));
    std::vector<char> huge(size_t(MaxPipeWriteSize) + 1);
    EXPECT_FALSE(s.server.Write(p, huge.data(), qint64(huge.size())));
    EXPECT_EQ(s.server.QueuedCount(p), 0);

    // Fifteen queued before the connection could write any: the newest ten stay.
    for (int i = 1; i <= 15; ++i)
        ASSERT_TRUE(s.server.Write(p, QByteArray::number(i)));
    EXPECT_EQ(s.server.QueuedCount(p), 15);
    s.server.TrimPipeQueues(10);
    EXPECT_EQ(s.server.QueuedCount(p), 10);
    ASSERT_TRUE(waitFor([&] { return c.messages.size() == 10; }));
    spin(50);
    std::vector<QByteArray> expected;
    for (int i = 6; i <= 15; ++i)
        expected.push_back(QByteArray::number(i));
    EXPECT_EQ(c.messages, expected);

    for (int i = 0; i < 5; ++i)
        s.server.Write(p, QByteArray("gone"));
    s.server.FlushPipeQueues();
    EXPECT_EQ(s.server.QueuedCount(p), 0);

    // Only the messages of one kind: the others keep their order.
    for (const char* m : {"a", "b", "c"}) {
        ASSERT_TRUE(s.server.Write(p, QByteArray(m)));
        ASSERT_TRUE(s.server.Write(p, QByteArray("table"), 2));
    }
    s.server.FlushPipeQueues(2);
    EXPECT_EQ(s.server.QueuedCount(p), 3);
    ASSERT_TRUE(waitFor([&] { return c.messages.size() == 13; }));
    EXPECT_EQ(c.messages[10], "a");
    EXPECT_EQ(c.messages[12], "c");

    // Broadcast reaches every connection.
    Client c2;
    ASSERT_TRUE(c2.client.Connect(1000));
    ASSERT_TRUE(waitFor([&] { return s.server.PipeCount() == 2; }));
    ASSERT_TRUE(s.server.Broadcast("all", 3));
    ASSERT_TRUE(waitFor([&] { return c.messages.size() == 14 && c2.messages.size() == 1; }));
    EXPECT_EQ(c2.messages[0], "all");
}

TEST(Pipes, AFrameBeyondTheLimitEndsTheConnection) {
    struct Case {
        const char* what;
        QByteArray header;
        const char* logged;
    };
    QByteArray tooLong(5, '\0');
    qToLittleEndian<quint32>(quint32(DefaultFrameLimit + 1), tooLong.data());
    tooLong[4] = char(RecordFrame);
    QByteArray otherKind = frame(7, "x");
    const Case cases[] = {
        {"over the limit", tooLong, "frame of 65537 bytes over the limit of 65536, connection closed"},
        {"unknown kind", otherKind, "frame of unknown kind 7 (1 bytes), connection closed"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Server s;
        s.server.SetActive(true);
        QLocalSocket raw;
        raw.connectToServer(socketPath());
        ASSERT_TRUE(raw.waitForConnected(1000));
        raw.write(frame(RecordFrame, "before"));
        raw.write(k.header);
        raw.flush();
        ASSERT_TRUE(waitFor([&] { return s.disconnected.size() == 1; }));
        ASSERT_EQ(s.messages.size(), 1u);
        EXPECT_EQ(s.messages[0].data, "before");
        EXPECT_EQ(s.errors, std::vector<std::int32_t>{platform::ERROR_INSUFFICIENT_BUFFER});
        EXPECT_TRUE(apptest::errorLog().contains(QByteArray("Pipe TestPipe: ") + k.logged));
        EXPECT_TRUE(waitFor([&] { return raw.state() == QLocalSocket::UnconnectedState; }));
    }

    // A channel told to take larger frames of a kind takes them.
    Server s;
    s.server.SetFrameLimit(2, 1 << 20);
    s.server.SetActive(true);
    Client c;
    ASSERT_TRUE(c.client.Connect(1000));
    ASSERT_TRUE(c.client.Write(QByteArray(500000, 't'), 2));
    ASSERT_TRUE(waitFor([&] { return s.messages.size() == 1; }));
    EXPECT_EQ(s.messages[0].kind, 2);
    EXPECT_EQ(s.messages[0].data.size(), 500000);
}

TEST(Pipes, OneServerPerNameAndStaleSocketsAreReplaced) {
    const ClearSocketPathAtEnd clear; // after the servers below have stopped
    Server first, second;
    first.server.SetActive(true);
    ASSERT_TRUE(first.server.Active());
    EXPECT_TRUE(first.server.IsListening());
    second.server.SetActive(true);
    EXPECT_FALSE(second.server.Active());
    EXPECT_EQ(platform::lastError(), platform::ERROR_ALREADY_EXISTS);
    // The loser did not touch the winner's socket.
    Client c;
    ASSERT_TRUE(c.client.Connect(1000));
    c.client.Disconnect();

    first.server.SetActive(false);
    EXPECT_FALSE(QFile::exists(socketPath()));

    // A socket file that a killed server left behind: bound, never served.
    const QByteArray path = socketPath().toUtf8();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(socketPath()));
    EXPECT_FALSE(c.client.Connect(200));
    second.server.SetActive(true);
    ASSERT_TRUE(second.server.Active());
    EXPECT_TRUE(c.client.Connect(1000));
    c.client.Disconnect();
    second.server.SetActive(false);

    // Anything else of that name is not ours to remove.
    {
        QFile plain(socketPath());
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    second.server.SetActive(true);
    EXPECT_FALSE(second.server.Active());
    EXPECT_EQ(platform::lastError(), platform::ERROR_FILE_EXISTS);
    EXPECT_TRUE(QFile::exists(socketPath()));
}

TEST(Pipes, ThisComputerByItsNames) {
    Server s;
    s.server.SetActive(true);
    for (const QString& local :
         {QSysInfo::machineHostName().toUpper(), QStringLiteral("."), QStringLiteral("localhost")}) {
        Client c;
        c.client.SetServerName(local);
        EXPECT_TRUE(c.client.Connect(1000)) << local.toStdString();
    }
    // Another computer is an ssh destination; one that ssh would take for
    // an option is refused before anything runs.
    Client remote;
    remote.client.SetServerName(QStringLiteral("-oProxyCommand=touch"));
    EXPECT_FALSE(remote.client.Connect(1000));
    EXPECT_EQ(platform::lastError(), platform::ERROR_INVALID_NAME);
    EXPECT_FALSE(remote.client.LastConnectMessage().isEmpty());

}

// A socket folder far deeper than a socket address can name (a long TMPDIR
// or TALLOWMERE_HOME) still serves, with the longest name a pipe may have;
// the socket file lies in that folder and goes with the server.
TEST(Pipes, DeepSocketFoldersServe) {
    const QString deep = platform::runtimeDir() + QLatin1Char('/') + QString(100, QLatin1Char('d')) +
                         QLatin1Char('/') + QString(100, QLatin1Char('e'));
    const QString longest(63, QLatin1Char('n'));
    Server far;
    far.server.SetPipeName(longest);
    far.server.SetSocketFolder(deep);
    far.server.SetActive(true);
    ASSERT_TRUE(far.server.Active()) << platform::errorText(platform::lastError()).toStdString();
    const QString file = deep + QLatin1Char('/') + longest;
    struct stat st {};
    ASSERT_EQ(::lstat(file.toUtf8().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    Client farClient;
    farClient.client.SetPipeName(longest);
    farClient.client.SetSocketFolder(deep);
    ASSERT_TRUE(farClient.client.Connect(1000)) << farClient.client.LastConnectMessage().toStdString();
    ASSERT_TRUE(farClient.client.Write(QByteArray("from far")));
    ASSERT_TRUE(waitFor([&] { return far.messages.size() == 1; }));
    EXPECT_EQ(far.messages[0].data, "from far");
    farClient.client.Disconnect();
    far.server.SetActive(false);
    EXPECT_NE(::lstat(file.toUtf8().constData(), &st), 0);

    // Nobody serves it now: the client says so, as for a short path.
    Client late;
    late.client.SetPipeName(longest);
    late.client.SetSocketFolder(deep);
    EXPECT_FALSE(late.client.Connect(100));
    EXPECT_EQ(platform::lastError(), platform::ERROR_FILE_NOT_FOUND);
}

TEST(Pipes, EndsOfConnectionsAreReported) {
    Server s;
    s.server.SetActive(true);
    Client a, b;
    ASSERT_TRUE(a.client.Connect(1000));
    ASSERT_TRUE(b.client.Connect(1000));
    ASSERT_TRUE(waitFor([&] { return s.connected.size() == 2; }));

    // Disconnecting writes what is queued first.
    ASSERT_TRUE(a.client.Write(QByteArray("last words")));
    a.client.Disconnect();
    EXPECT_EQ(a.disconnects, 1);
    EXPECT_FALSE(a.client.Connected());
    ASSERT_TRUE(waitFor([&] { return s.disconnected.size() == 1; }));
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0].data, "last words");
    EXPECT_EQ(s.server.PipeCount(), 1);

    // A client that writes and goes at once is still heard, then gone.
    {
        QLocalSocket raw;
        raw.connectToServer(socketPath());
        ASSERT_TRUE(raw.waitForConnected(1000));
        raw.write(frame(RecordFrame, "hello and bye"));
        raw.flush();
        raw.waitForBytesWritten(1000);
    }
    ASSERT_TRUE(waitFor([&] { return s.disconnected.size() == 2; }));
    ASSERT_EQ(s.messages.size(), 2u);
    EXPECT_EQ(s.messages[1].data, "hello and bye");
    EXPECT_EQ(s.connected.size(), 3u);

    // A peer that goes while a handler waits in the event loop is reported
    // gone once the handler returns, after the messages it sent.
    {
        Client going;
        ASSERT_TRUE(going.client.Connect(1000));
        ASSERT_TRUE(waitFor([&] { return s.connected.size() == 4; }));
        bool inHandler = false;
        s.server.OnPipeMessage = [&](QObject*, TPipe, std::uint8_t, const QByteArray& d) {
            s.messages.push_back({0, 0, d});
            if (d != "first") return;
            inHandler = true;
            going.client.Disconnect();
            spin(200);
            EXPECT_EQ(s.disconnected.size(), 2u);
            inHandler = false;
        };
        going.client.Write(QByteArray("first"));
        going.client.Write(QByteArray("second"));
        ASSERT_TRUE(waitFor([&] { return s.disconnected.size() == 3; }));
        EXPECT_FALSE(inHandler);
        ASSERT_EQ(s.messages.size(), 4u);
        EXPECT_EQ(s.messages[3].data, "second");
    }

    // Stopping the server ends its clients, with no events of its own.
    s.server.SetActive(false);
    EXPECT_EQ(s.server.PipeCount(), 0);
    ASSERT_TRUE(waitFor([&] { return b.disconnects == 1; }));
    EXPECT_FALSE(b.client.Connected());
    EXPECT_EQ(s.disconnected.size(), 3u);
    EXPECT_FALSE(b.client.Write(QByteArray("x")));
}

} // namespace
