// The client end of the service channel against a server of the test's own.
#include "app/SyncPipeClient.h"

#include "tests/app/EventLoop.h"

#include <gtest/gtest.h>

#include <QtEndian>
#include <vector>

namespace {

using namespace SyncPipeClient;
using namespace ServiceRecordCodec;
using apptest::spin;
using apptest::waitFor;

// The arguments of one NotifySchedulerState call, kept so that the tests can check number and
// order of the calls.
struct State {
    bool local;
    int state;
    QByteArray name, text;
};

// Stands in for the window: it keeps what the client wants shown, and its internal flag plays the
// choice of the window's own scheduler.
class Host : public TSyncPipeHost {
public:
    bool internal = false;
    std::vector<State> states;
    std::vector<QList<QByteArray>> tables;
    void NotifySchedulerState(bool Local, std::uint8_t S, const QByteArray& N, const QByteArray& T) override {
        states.push_back({Local, S, N, T});
    }
    bool InternalSchedulerChosen() override { return internal; }
    void ReplaceRows(const QList<QByteArray>& Rows) override { tables.push_back(Rows); }
};

class ServicePipeClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::ensureApp();
        // Name, folder, frame limit and handlers are set before the server becomes active, and the
        // client connects only after that.
        server.SetPipeName(ServicePipeName);
        server.SetSocketFolder(ServiceSocketFolder());
        server.SetFrameLimit(RecordKind, RecordFrameLimit);
        // Set anew at each connection, so it names the client that connected last.
        server.OnPipeConnect = [this](QObject*, Pipes::TPipe p) { clientPipe = p; };
        server.OnPipeMessage = [this](QObject*, Pipes::TPipe, std::uint8_t k, const QByteArray& d) {
            if (k == RecordKind) received.push_back(d);
        };
        server.SetActive(true);
        ASSERT_TRUE(server.Active());
        ASSERT_TRUE(client.Connect(1000));
        // The server learns of the connection through the event loop. Until then clientPipe is 0
        // and a test has no pipe to write to.
        ASSERT_TRUE(waitFor([&] { return clientPipe != 0; }));
    }

    // A record whose every byte differs from its neighbours' and from zero.
    static QByteArray patterned(std::uint8_t State) {
        QByteArray r(RecordSize, '\0');
        for (int i = 0; i < RecordSize; ++i)
            r[i] = char(1 + (i * 7) % 251);
        r[ofsStateCode] = char(State);
        WriteString(r, ofsText1, "Docs");
        WriteString(r, ofsText2, "Timer läuft.");
        return r;
    }

    Pipes::TPipeServer server;
    Pipes::TPipe clientPipe = 0;
    std::vector<QByteArray> received;
    Host host;
    // Declared after host, whose address it keeps, so it is destroyed before it.
    TdmSyncPipe client{&host};
};

TEST_F(ServicePipeClientTest, StopCommandChangesOnlyItsFields) {
    const QByteArray sent = patterned(3);
    ASSERT_TRUE(server.Write(clientPipe, sent, RecordKind));
    ASSERT_TRUE(waitFor([&] { return !host.states.empty(); }));
    EXPECT_FALSE(host.states[0].local);
    EXPECT_EQ(host.states[0].state, 3);
    EXPECT_EQ(host.states[0].name, QByteArray("Docs"));
    EXPECT_EQ(host.states[0].text, QByteArray("Timer läuft."));

    // The command is built on the record received last; only the command byte and the name field
    // are replaced.
    ASSERT_TRUE(client.StopProfile("Docs"));
    ASSERT_TRUE(waitFor([&] { return !received.empty(); }));
    const QByteArray& cmd = received[0];
    ASSERT_EQ(cmd.size(), RecordSize);
    EXPECT_EQ(cmd.at(0), 11);
    EXPECT_EQ(cmd.mid(ofsStopProfileName, 5), QByteArray::fromHex("04446F6373"));
    // Byte 0 is the command and was checked above. The whole name field is skipped, unused rest
    // included, and every other byte must come back as the server sent it.
    for (int i = 1; i < RecordSize; ++i) {
        if (i < ofsStopProfileName || i >= ofsStopProfileName + StringField) {
            ASSERT_EQ(cmd.at(i), sent.at(i)) << "byte " << i;
        }
    }

    // A name the record would cut is not sent.
    EXPECT_FALSE(client.StopProfile(QByteArray(256, 'x')));
}

TEST_F(ServicePipeClientTest, RecordsAndTablesAreTakenByKindAndSize) {
    // Two records in one message, in order.
    ASSERT_TRUE(server.Write(clientPipe, patterned(2) + patterned(5), RecordKind));
    // The message is split by the record size, and each record is reported on its own.
    ASSERT_TRUE(waitFor([&] { return host.states.size() == 2; }));
    EXPECT_EQ(host.states[1].state, 5);

    QByteArray table(3 * RowSize, '\0');
    const double waiting = qToLittleEndian(500000.0);
    // Only the first row gets a time and a name; the other two stay zero and still count as rows.
    std::memcpy(table.data(), &waiting, 8);
    WriteString(table, 8, "Docs");
    ASSERT_EQ(table.size(), 3147);
    ASSERT_TRUE(server.Write(clientPipe, table, TableKind));
    ASSERT_TRUE(waitFor([&] { return !host.tables.empty(); }));
    ASSERT_EQ(host.tables[0].size(), 3);
    EXPECT_EQ(host.tables[0][0].left(8), QByteArray::fromHex("00000000 80841E41"));
    // No record carried a 6: this state comes from the arrival of the table.
    EXPECT_EQ(host.states.back().state, 6);

    // An empty table empties the grid; sizes that fit neither are dropped.
    ASSERT_TRUE(server.Write(clientPipe, QByteArray(), TableKind));
    ASSERT_TRUE(server.Write(clientPipe, QByteArray(1000, 'x'), TableKind));
    ASSERT_TRUE(server.Write(clientPipe, QByteArray(RecordSize + 1, 'x'), RecordKind));
    ASSERT_TRUE(waitFor([&] { return host.tables.size() == 2; }));
    // The messages that do not fit come after the empty table and leave no sign of their own, so
    // they get time to arrive before the counts are checked.
    spin(100);
    EXPECT_TRUE(host.tables[1].isEmpty());
    EXPECT_EQ(host.tables.size(), 2u);
    // Two records and two accepted tables make four calls; the dropped messages add none.
    EXPECT_EQ(host.states.size(), 4u);

    // With the window's own scheduler shown, nothing is shown, but the
    // record still follows the service.
    host.internal = true;
    ASSERT_TRUE(server.Write(clientPipe, patterned(7), RecordKind));
    ASSERT_TRUE(server.Write(clientPipe, table, TableKind));
    // The host is told nothing now, so the client's own copy of the record is the only sign that
    // the message has arrived.
    ASSERT_TRUE(waitFor([&] { return client.Record.at(ofsStateCode) == 7; }));
    // The table sent after it leaves no trace at all, so it is simply given time.
    spin(100);
    EXPECT_EQ(host.states.size(), 4u);
    EXPECT_EQ(host.tables.size(), 2u);
}

TEST_F(ServicePipeClientTest, LostConnectionShowsTheServiceGone) {
    server.SetActive(false);
    ASSERT_TRUE(waitFor([&] { return !host.states.empty(); }));
    // No record was sent in this test, so the client reports state 4 by itself when the connection
    // breaks.
    EXPECT_EQ(host.states.back().state, 4);
    EXPECT_FALSE(host.states.back().local);
    // Not connected: nothing is sent, and with Connect no service answers.
    EXPECT_FALSE(client.SendToService(cmdRefresh, false));
    EXPECT_FALSE(client.SendToService(cmdRefresh, true));
    // The command is written into the client's record even though it could not be sent.
    EXPECT_EQ(client.Record.at(0), char(cmdRefresh));

    // Back: a busy service is asked for its table, an idle one to refresh.
    server.SetActive(true);
    // The client decides by the busy byte of its own record, so setting it here stands for a
    // record received earlier.
    client.Record[ofsBusy] = 1;
    ASSERT_TRUE(client.ConnectToService());
    // Without this the second ConnectToService would find the connection still open; a new one is
    // wanted, so that the request is sent again.
    client.Disconnect();
    ASSERT_TRUE(waitFor([&] { return !client.Connected(); }));
    client.Record[ofsBusy] = 0;
    ASSERT_TRUE(client.ConnectToService());
    // Exactly two, in the order of the connections: the commands that failed above are not sent
    // later.
    ASSERT_TRUE(waitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0].at(0), char(cmdRefreshWithTable));
    EXPECT_EQ(received[1].at(0), char(cmdRefresh));
}

} // namespace
