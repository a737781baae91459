// The service channel's server with clients of the same process: what a
// client gets when it connects and when it asks, which commands it can give
// and which bytes of its record are taken.
#include "app/ProfileGrid.h"
#include "app/SyncCommunication.h"
#include "app/TmxProfile.h"
#include "app/TmxScheduler.h"
#include "base/KrIniFiles.h"
#include "service/SyncPipeServer.h"
#include "tests/app/AppFixture.h"
#include "tests/app/EventLoop.h"
#include "ui/kit/Progress.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QtEndian>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace ServicePipeRecords;
using SyncPipeServer::TdmSyncPipe;

constexpr double Second = 1.0 / 86400.0;

TSchedProfileRecord row(TDateTime Next, const QByteArray& Name) {
    TSchedProfileRecord r;
    r.NextRun = Next;
    r.Name = Name;
    return r;
}

struct Frame {
    std::uint8_t kind;
    QByteArray data;
};

class Client {
public:
    explicit Client(const QString& Folder) {
        pipe.SetPipeName(QString::fromLatin1(SyncPipeServer::PipeName));
        pipe.SetSocketFolder(Folder);
        pipe.SetFrameLimit(TableFrameKind, SyncPipeServer::TableFrameLimit);
        pipe.OnPipeMessage = [this](QObject*, Pipes::TPipe, std::uint8_t Kind, const QByteArray& Data) {
            frames.push_back({Kind, Data});
        };
    }
    bool connect() { return pipe.Connect(1000); }
    void send(const TSyncCommunicationRecord& R) { pipe.Write(R.Encode()); }
    // Waits until Count frames have arrived.
    bool await(size_t Count) {
        return apptest::waitFor([&] { return frames.size() >= Count; });
    }
    TSyncCommunicationRecord record(size_t At) const {
        TSyncCommunicationRecord r;
        r.Decode(frames.at(At).data);
        return r;
    }
    Pipes::TPipeClient pipe;
    std::vector<Frame> frames;
};

class ServicePipeTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        apptest::ensureApp();
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(path("s.ini"));
        folder = path("run");
        sched.ServiceHosted = true;
        sched.MainForm = &form;
        sched.Grid = &grid;
        form.ServiceProgram = true;
        form.Scheduler = &sched;
        form.ProfileGrid = &grid;
        server = SyncPipeServer::OpenServicePipe(&sched, folder);
        ASSERT_TRUE(server->IsListening());
    }
    void TearDown() override {
        sched.Timer1.stop();
        sched.Timer2.stop();
        SyncPipeServer::CloseServicePipe(server);
        Progress::AbortAll = false;
        AppFixture::TearDown();
    }

    QString folder;
    TFSyncMainCommon form;
    TProfileGrid grid;
    TTmxScheduler sched;
    std::unique_ptr<TdmSyncPipe> server;
};

TEST_F(ServicePipeTest, AClientGetsTheRecordOnConnectAndTheTableOnRequest) {
    SyncCommunication::Record()->SchedulerOn = 1;
    sched.Rows = {row(2.0, "A"), row(3.0, "B"), row(4.0, "C")};
    // A run has just finished: a client asking now sees that too.
    SyncCommunication::SendServiceStatus(StateRunFinished, "fertig", "Profilausführung abgeschlossen.");
    sched.SchedulerActive = true;

    Client c(folder);
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.await(1));
    EXPECT_EQ(c.frames[0].kind, RecordFrameKind);
    ASSERT_EQ(c.frames[0].data.size(), CommunicationRecordSize);
    EXPECT_EQ(c.record(0).SchedulerOn, 1);

    TSyncCommunicationRecord ask;
    ask.MsgType = CmdSendTable;
    c.send(ask);
    ASSERT_TRUE(c.await(4));
    EXPECT_EQ(c.frames[1].kind, TableFrameKind);
    EXPECT_EQ(c.frames[1].data.size(), 3 * SchedProfileRecordSize);
    EXPECT_EQ(c.record(2).StateCode, StateRunning);
    EXPECT_EQ(c.record(3).StateCode, StateRunFinished);
    EXPECT_EQ(c.record(3).Text1, QByteArray("fertig"));

    // The kind, not the size, tells an empty table.
    sched.Rows.clear();
    sched.SchedulerActive = false;
    SyncCommunication::SendServiceStatus(StateStopped, "", "");
    c.send(ask);
    ASSERT_TRUE(c.await(7));
    EXPECT_EQ(c.frames[5].kind, TableFrameKind);
    EXPECT_TRUE(c.frames[5].data.isEmpty());
    EXPECT_EQ(c.record(6).StateCode, StateStopped);
    EXPECT_EQ(c.frames.size(), 7u);
}

TEST_F(ServicePipeTest, OnlyTheCommandAndTheProfileNamesAreTakenFromAClient) {
    Client c(folder);
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.await(1));
    sched.Rows = {row(5.0, "Docs")};
    TSyncCommunicationRecord r;
    r.MsgType = CmdRefresh;
    r.SchedulerOn = 1;
    r.Busy = 1;
    r.NextProfile = "X";
    r.Text1 = "Y";
    r.CurrentRow = 9;
    r.RequestedProfile = "Docs";
    c.send(r);
    const TSyncCommunicationRecord& rec = *SyncCommunication::Record();
    ASSERT_TRUE(apptest::waitFor([&] { return rec.MsgType == CmdRefresh; }));
    EXPECT_EQ(rec.SchedulerOn, 0);
    EXPECT_EQ(rec.Busy, 0);
    EXPECT_TRUE(rec.NextProfile.isEmpty());
    EXPECT_TRUE(rec.Text1.isEmpty());
    EXPECT_EQ(rec.CurrentRow, 0);
    // The requested profile's next run is cleared at once.
    EXPECT_EQ(sched.Rows[0].NextRun, 0);
    EXPECT_TRUE(rec.RequestedProfile.isEmpty());
}

TEST_F(ServicePipeTest, TwoRecordsInOneMessageAreHandledInOrderOtherSizesAreDropped) {
    Client c(folder);
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.await(1));
    TSyncCommunicationRecord table, start;
    table.MsgType = CmdSendTable;
    start.MsgType = CmdStart;
    c.pipe.Write(table.Encode() + start.Encode());
    ASSERT_TRUE(c.await(3));
    EXPECT_EQ(c.frames[1].kind, TableFrameKind);
    const TSyncCommunicationRecord& rec = *SyncCommunication::Record();
    ASSERT_TRUE(apptest::waitFor([&] { return rec.MsgType == CmdStart; }));

    TSyncCommunicationRecord stop;
    stop.MsgType = CmdStop;
    c.pipe.Write(stop.Encode() + QByteArray(1, '\0'));
    c.pipe.Write(QByteArray(100, '\2'));
    apptest::spin(200);
    EXPECT_EQ(rec.MsgType, CmdStart);
    EXPECT_TRUE(server->Pipe.PipeCount() == 1);
}

TEST_F(ServicePipeTest, StatusQueuesKeepTheNewestTen) {
    Client c(folder);
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(apptest::waitFor([&] { return server->Pipe.PipeCount() == 1 && c.frames.size() == 1; }));
    // Without the event loop nothing is written meanwhile.
    for (int i = 0; i < 15; ++i)
        SyncCommunication::SendServiceStatus(StateProgress, QByteArray::number(i), "");
    // Ten older ones are kept before each new one is queued.
    EXPECT_EQ(server->Pipe.QueuedCount(server->Pipe.GetPipe(0)), 11);
    ASSERT_TRUE(c.await(12));
    apptest::spin(100);
    ASSERT_EQ(c.frames.size(), 12u);
    EXPECT_EQ(c.record(1).Text1, QByteArray("4"));
    EXPECT_EQ(c.record(11).Text1, QByteArray("14"));
}

TEST_F(ServicePipeTest, AbortCommandCancelsTheRunningProfileItself) {
    tSyncProfileBase stored("Docs");
    stored.LeftPath = path("l");
    stored.RightPath = path("r");
    stored.Scheduled = true;
    stored.NextRun = 1.0;
    ASSERT_TRUE(stored.SaveToStorage());
    sched.Rows = {row(1.0, "Docs")};
    Client c(folder);
    ASSERT_TRUE(c.connect());
    bool cancelled = false;
    sched.AskStopTimer = [] { return false; };
    sched.RunFunction = [&](tProfile& P, bool, bool, bool) {
        // A run without any window: it sees only its own cancel value.
        QElapsedTimer t;
        t.start();
        TSyncCommunicationRecord abort;
        abort.MsgType = CmdAbortProfile;
        c.send(abort);
        while (P.GetCancelFlag()->load() == 0 && t.elapsed() < 5000)
            apptest::spin(10);
        cancelled = P.GetCancelFlag()->load() != 0;
        return false;
    };
    sched.StartScheduler();
    sched.Timer1Timer();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(sched.RunningProfile, nullptr);
}

TEST_F(ServicePipeTest, AClientThatNeverReadsIsDropped) {
    // A raw client that connects and reads nothing.
    const QByteArray sock =
        (folder + QLatin1Char('/') + QLatin1String(SyncPipeServer::PipeName)).toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, sock.constData(), size_t(sock.size()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_TRUE(apptest::waitFor([&] { return server->Pipe.PipeCount() == 1; }));
    // Tables of 3 MiB each, sent faster than a non-reader takes them.
    sched.Rows = tSchedProfilesArray(3000, row(1.0, "Docs"));
    const QByteArray big = EncodeTable(sched.Rows);
    for (int i = 0; i < 8 && server->Pipe.PipeCount() == 1; ++i) {
        server->Pipe.Write(server->Pipe.GetPipe(0), big, TableFrameKind);
        apptest::spin(20);
    }
    EXPECT_TRUE(apptest::waitFor([&] { return server->Pipe.PipeCount() == 0; }));
    ::close(fd);
}

} // namespace
