// The service channel's server with clients of the same process: what a
// client gets when it connects and when it asks, which commands it can give
// and which bytes of its record are taken.
#include "app/ProfileGrid.h"
#include "app/SyncCommunication.h"
#include "app/SyncMultiCom.h"
#include "app/TmxProfile.h"
#include "app/TmxScheduler.h"
#include "base/KrIniFiles.h"
#include "base/KrutilsSettings.h"
#include "kit/Progress.h"
#include "service/SyncPipeServer.h"
#include "tests/app/AppFixture.h"
#include "tests/app/EventLoop.h"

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

// Only the two fields the tests depend on are set, and the rest keep the record's defaults. Next
// is a day count, so 2.0 and 3.0 lie a day apart.
TSchedProfileRecord row(TDateTime Next, const QByteArray& Name) {
    TSchedProfileRecord r;
    r.NextRun = Next;
    r.Name = Name;
    return r;
}

// One received message. The kind is kept beside the bytes because the payload alone does not say
// whether it is a table or a record.
struct Frame {
    std::uint8_t kind;
    QByteArray data;
};

// A pipe client in the server's own process and thread. Frames arrive only while the event loop
// turns, so a test has to wait or spin after each send before it looks at them. The message
// handler holds this object's address, so a Client must stay where it was built.
class Client {
public:
    explicit Client(const QString& Folder) {
        pipe.SetPipeName(QString::fromLatin1(SyncPipeServer::PipeName));
        pipe.SetSocketFolder(Folder);
        // The limit is raised for the table kind alone, with the constant from the server's
        // header, so the test has no size of its own to keep in step.
        pipe.SetFrameLimit(TableFrameKind, SyncPipeServer::TableFrameLimit);
        pipe.OnPipeMessage = [this](QObject*, Pipes::TPipe, std::uint8_t Kind, const QByteArray& Data) {
            frames.push_back({Kind, Data});
        };
    }
    // Success means only that the connection stands. The server's first record comes later through
    // the event loop, which is why tests go on with await(1).
    bool connect() { return pipe.Connect(1000); }
    void send(const TSyncCommunicationRecord& R) { pipe.Write(R.Encode()); }
    // Waits until Count frames have arrived.
    bool await(size_t Count) {
        // Count is the total since the connection was made, not the number of further frames. More
        // may already be there when this returns true, so a test for an exact number has to check
        // the size itself.
        return apptest::waitFor([&] { return frames.size() >= Count; });
    }
    // Decodes the frame without looking at its kind, so a caller that may meet a table checks the
    // kind first. An index past the end throws.
    TSyncCommunicationRecord record(size_t At) const {
        TSyncCommunicationRecord r;
        r.Decode(frames.at(At).data);
        return r;
    }
    Pipes::TPipeClient pipe;
    std::vector<Frame> frames;
};

// Holds a scheduler, its form and grid, and the server that speaks for them, all on the test's
// thread. Tests change the scheduler or the shared communication record directly, then let the
// event loop carry the effect to a client or a client's command back.
class ServicePipeTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        apptest::ensureApp();
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(path("s.ini"));
        folder = path("run");
        // The scheduler, form and grid are linked before the pipe opens, because the server is
        // handed this scheduler and may answer from it as soon as a client connects.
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
        // The timers stop first, so that no tick starts work on the scheduler while its server is
        // being closed.
        sched.Timer1.stop();
        sched.Timer2.stop();
        SyncPipeServer::CloseServicePipe(server);
        // This flag is global to the process. Left set, it would reach into the next test.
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
    // Set by hand, without starting any timer, so that the answer reports a running scheduler
    // while no profile can start.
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
    // Four frames in all: the record on connect, then the table, the scheduler's state and the
    // last status. That status was sent before the client connected, so it can only come from what
    // the server side remembers.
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
    // Seven is the four from before, the stop status sent to everyone (index 4), the empty table
    // (5) and the state (6). The last status is itself the stop, so it is not repeated after the
    // state.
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
    // From here on, fields a client has no say in get values other than their defaults, so that
    // any one copied by mistake would show below.
    r.SchedulerOn = 1;
    r.Busy = 1;
    r.NextProfile = "X";
    r.Text1 = "Y";
    r.CurrentRow = 9;
    r.RequestedProfile = "Docs";
    c.send(r);
    // A reference to the shared record, not a copy, so the wait below sees the server's change to
    // it.
    const TSyncCommunicationRecord& rec = *SyncCommunication::Record();
    ASSERT_TRUE(apptest::waitFor([&] { return rec.MsgType == CmdRefresh; }));
    EXPECT_EQ(rec.SchedulerOn, 0);
    EXPECT_EQ(rec.Busy, 0);
    EXPECT_TRUE(rec.NextProfile.isEmpty());
    EXPECT_TRUE(rec.Text1.isEmpty());
    EXPECT_EQ(rec.CurrentRow, 0);
    // The requested profile's next run is cleared at once.
    EXPECT_EQ(sched.Rows[0].NextRun, 0);
    // The name is emptied once it has been acted on. The row's next run going from 5.0 to 0 shows
    // that it was used first.
    EXPECT_TRUE(rec.RequestedProfile.isEmpty());
}

TEST_F(ServicePipeTest, TwoRecordsInOneMessageAreHandledInOrderOtherSizesAreDropped) {
    Client c(folder);
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.await(1));
    TSyncCommunicationRecord table, start;
    table.MsgType = CmdSendTable;
    start.MsgType = CmdStart;
    // Both records travel as one message of exactly twice the record size, which the server has to
    // split.
    c.pipe.Write(table.Encode() + start.Encode());
    ASSERT_TRUE(c.await(3));
    EXPECT_EQ(c.frames[1].kind, TableFrameKind);
    const TSyncCommunicationRecord& rec = *SyncCommunication::Record();
    // The shared record keeps the command handled last, so finding the start here, after the table
    // was sent, shows the order.
    ASSERT_TRUE(apptest::waitFor([&] { return rec.MsgType == CmdStart; }));

    TSyncCommunicationRecord stop;
    stop.MsgType = CmdStop;
    // One byte too many spoils the whole message: the complete stop record at its front is not
    // carried out either.
    c.pipe.Write(stop.Encode() + QByteArray(1, '\0'));
    c.pipe.Write(QByteArray(100, '\2'));
    // That nothing happens cannot be waited for, so the loop gets 200 ms in which a wrongly
    // accepted stop would show.
    apptest::spin(200);
    EXPECT_EQ(rec.MsgType, CmdStart);
    // A message of the wrong size costs the client only that message, not its connection.
    EXPECT_TRUE(server->Pipe.PipeCount() == 1);
}

TEST_F(ServicePipeTest, StatusQueuesKeepTheNewestTen) {
    Client c(folder);
    ASSERT_TRUE(c.connect());
    // The record sent on connect must have arrived first. Were it still queued, it would count
    // among the statuses below.
    ASSERT_TRUE(apptest::waitFor([&] { return server->Pipe.PipeCount() == 1 && c.frames.size() == 1; }));
    // Without the event loop nothing is written meanwhile.
    for (int i = 0; i < 15; ++i)
        SyncCommunication::SendServiceStatus(StateWorkerStatus, QByteArray::number(i), "");
    // Ten older ones are kept before each new one is queued.
    EXPECT_EQ(server->Pipe.QueuedCount(server->Pipe.GetPipe(0)), 11);
    // Statuses 0 to 14 were sent and 4 to 14 are left, which makes 11, and the record on connect
    // makes 12.
    ASSERT_TRUE(c.await(12));
    apptest::spin(100);
    ASSERT_EQ(c.frames.size(), 12u);
    EXPECT_EQ(c.record(1).Text1, QByteArray("4"));
    EXPECT_EQ(c.record(11).Text1, QByteArray("14"));
}

TEST_F(ServicePipeTest, ProgressGoesOutAFewTimesASecondAndAlwaysItsLast) {
    Client c(folder);
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.await(1));
    TSyncCommunicationRecord& rec = *SyncCommunication::Record();
    // Goes through all frames on every call, so each use sees what has arrived since the last one.
    const auto progressFrames = [&] {
        std::vector<TSyncCommunicationRecord> out;
        for (size_t i = 0; i < c.frames.size(); ++i)
            if (c.record(i).StateCode == StateProgress) out.push_back(c.record(i));
        return out;
    };
    // A run that reports every block for 0.6 s, pumping as it goes.
    QElapsedTimer t;
    t.start();
    std::int64_t done = 0;
    while (t.elapsed() < 600) {
        // The counters are not arguments of the send. They are read from the shared record, so
        // they have to be set before each call.
        rec.Count = ++done;
        rec.Total = 1000000;
        SyncCommunication::SendServiceStatus(StateProgress, QByteArray(), QByteArray());
        apptest::spin(1);
    }
    // Guards the limit below: with only a handful of reports, few frames would prove nothing about
    // holding them back.
    ASSERT_GT(done, 50);
    ASSERT_TRUE(apptest::waitFor([&] {
        const auto p = progressFrames();
        return !p.empty() && p.back().Count == done;
    })) << "the last progress must follow";
    const auto sent = progressFrames();
    // Sends at about 0, 250 and 500 ms and the held last one make four, and the fifth allows for
    // timing.
    EXPECT_LE(sent.size(), 5u) << "about one per 250 ms of 0.6 s";
    EXPECT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front().Count, 1) << "the first goes out at once";

    // Held progress goes out before the state that follows it.
    rec.Count = done + 1;
    SyncCommunication::SendServiceStatus(StateProgress, "Kopiere a", QByteArray());
    rec.Count = done + 2;
    SyncCommunication::SendServiceStatus(StateProgress, "Kopiere b", QByteArray());
    SyncCommunication::SendServiceStatus(StateRunFinished, QByteArray(), "Profilausführung abgeschlossen.");
    // Taken after the three sends but still correct, since no event loop has run and nothing can
    // have arrived yet.
    const size_t before = c.frames.size();
    // Two frames for three sends: the progress before went out less than 250 ms ago, so "Kopiere
    // a" is held and "Kopiere b" replaces it.
    ASSERT_TRUE(c.await(before + 2));
    // Longer than the 250 ms interval, so a held progress that was not cleared when it was sent
    // would turn up here.
    apptest::spin(300);
    ASSERT_EQ(c.frames.size(), before + 2) << "nothing held is sent twice";
    EXPECT_EQ(c.record(before).StateCode, StateProgress);
    EXPECT_EQ(c.record(before).Text1, QByteArray("Kopiere b"));
    EXPECT_EQ(c.record(before).Count, done + 2);
    EXPECT_EQ(c.record(before + 1).StateCode, StateRunFinished);

    // A table the scheduler sends after a run drops none of the run's last
    // records, which have not yet had a turn of the event loop: its last
    // progress and its failure come before the table.
    apptest::spin(300);
    // The pause before let the interval run out, so x goes out at once and y is held. The error
    // then pushes y out ahead of itself, giving x, y, error, table.
    const size_t ended = c.frames.size();
    SyncCommunication::SendServiceStatus(StateProgress, "Kopiere x", QByteArray());
    SyncCommunication::SendServiceStatus(StateProgress, "Kopiere y", QByteArray());
    SyncCommunication::SendServiceStatus(StateError, QByteArray(), "bob: kein Konto");
    SyncCommunication::SendScheduledProfiles();
    ASSERT_TRUE(c.await(ended + 4));
    EXPECT_EQ(c.record(ended).Text1, QByteArray("Kopiere x"));
    EXPECT_EQ(c.record(ended + 1).Text1, QByteArray("Kopiere y"));
    EXPECT_EQ(c.record(ended + 2).StateCode, StateError);
    EXPECT_EQ(c.record(ended + 2).Text2, QByteArray("bob: kein Konto"));
    EXPECT_EQ(c.frames[ended + 3].kind, TableFrameKind);

    // A client that asks gets the run's progress at once, after the table.
    apptest::spin(300);
    SyncCommunication::SendServiceStatus(StateProgress, "Kopiere c", QByteArray());
    ASSERT_TRUE(apptest::waitFor([&] { return c.record(c.frames.size() - 1).Text1 == "Kopiere c"; }));
    SyncCommunication::SendServiceStatus(StateProgress, "Kopiere d", QByteArray());
    TSyncCommunicationRecord ask;
    ask.MsgType = CmdSendTable;
    const size_t asked = c.frames.size();
    c.send(ask);
    ASSERT_TRUE(apptest::waitFor([&] {
        // Counted from the end, because "Kopiere d" may still go out by itself before the request
        // is handled. That adds one frame ahead of the table.
        return c.frames.size() >= asked + 3 && c.frames[c.frames.size() - 3].kind == TableFrameKind;
    }));
    apptest::spin(300);
    const size_t table = c.frames.size() - 3;
    ASSERT_EQ(c.frames[table].kind, TableFrameKind) << "nothing held comes after the table";
    EXPECT_EQ(c.record(table + 1).StateCode, StateStopped);
    EXPECT_EQ(c.record(table + 2).StateCode, StateProgress);
    EXPECT_EQ(c.record(table + 2).Text1, QByteArray("Kopiere d"));
}

TEST_F(ServicePipeTest, AbortCommandCancelsTheRunningProfileItself) {
    tSyncProfileBase stored("Docs");
    stored.LeftPath = path("l");
    stored.RightPath = path("r");
    stored.Scheduled = true;
    // A day count of 1.0 is long past, so the profile is due at the first tick.
    stored.NextRun = 1.0;
    ASSERT_TRUE(stored.SaveToStorage());
    sched.Rows = {row(1.0, "Docs")};
    Client c(folder);
    ASSERT_TRUE(c.connect());
    bool cancelled = false;
    sched.AskStopTimer = [] { return false; };
    // Called from within the scheduler's tick on this same thread. The abort can arrive only
    // because the run turns the event loop while it waits.
    sched.RunFunction = [&](tProfile& P, bool, bool, bool) {
        // A run without any window: it sees only its own cancel value.
        QElapsedTimer t;
        t.start();
        TSyncCommunicationRecord abort;
        abort.MsgType = CmdAbortProfile;
        c.send(abort);
        // The time limit makes a lost command a failed test rather than a hang.
        while (P.GetCancelFlag()->load() == 0 && t.elapsed() < 5000)
            apptest::spin(10);
        cancelled = P.GetCancelFlag()->load() != 0;
        return false;
    };
    sched.StartScheduler();
    // The tick is called directly instead of waiting for the timer, and it returns after the run
    // has ended, so the result can be checked at once.
    sched.Timer1Timer();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(sched.RunningProfile, nullptr);
}

TEST_F(ServicePipeTest, ARunWhoseAccountCouldNotBeTakenIsAnError) {
    tSyncProfileBase stored("Docs");
    stored.LeftPath = path("l");
    stored.RightPath = path("r");
    stored.Scheduled = true;
    stored.NextRun = 1.0;
    ASSERT_TRUE(stored.SaveToStorage());
    sched.Rows = {row(1.0, "Docs")};
    Client c(folder);
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.await(1));
    sched.AskStopTimer = [] { return false; };
    bool failLogon = true;
    int runs = 0;
    // The flag is captured by reference, so the same function serves the failing run and the later
    // good one.
    sched.RunFunction = [&](tProfile& P, bool, bool, bool) {
        ++runs;
        P.LogonFailed = failLogon;
        if (failLogon) P.LogonProblem = "bob: Den Benutzer bob gibt es auf diesem Rechner nicht.";
        return !failLogon;
    };
    const auto errors = [&] {
        std::vector<TSyncCommunicationRecord> out;
        // The kind is checked before decoding, since the tables that come with a run are no
        // records.
        for (size_t i = 0; i < c.frames.size(); ++i)
            if (c.frames[i].kind == RecordFrameKind && c.record(i).StateCode == StateError)
                out.push_back(c.record(i));
        return out;
    };
    sched.StartScheduler();
    sched.Timer1Timer();
    ASSERT_TRUE(apptest::waitFor([&] { return errors().size() == 1; }));
    EXPECT_TRUE(errors()[0].Text1.isEmpty());
    EXPECT_EQ(errors()[0].Text2, QByteArray("bob: Den Benutzer bob gibt es auf diesem Rechner nicht."));
    // The run's end comes after it, and the table the run's end sends drops
    // neither.
    EXPECT_TRUE(apptest::waitFor([&] {
        for (size_t i = 0; i < c.frames.size(); ++i)
            if (c.frames[i].kind == RecordFrameKind && c.record(i).StateCode == StateRunFinished) return true;
        return false;
    }));

    // A run that took its account says nothing of the kind.
    failLogon = false;
    // Stores the past run time again, whatever the first run left there, so that the profile is
    // due a second time.
    ASSERT_TRUE(stored.SaveToStorage());
    sched.StopScheduler(QByteArray());
    sched.Rows = {row(1.0, "Docs")};
    sched.StartScheduler();
    sched.Timer1Timer();
    apptest::spin(200);
    // Shows that the second run took place. Without it, the unchanged number of errors would prove
    // nothing.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(errors().size(), 1u);

    // A worker's run: its message holds the start of its result, the store
    // all of it.
    ASSERT_TRUE(Krutils::WriteSetting(
        "rep_Docs", "Fehler beim Anmelden als Benutzer bob: Den Benutzer bob gibt es nicht.", "Reports"));
    SyncMultiCom::TMultiComMessage status;
    status.ProfileName = "Docs";
    // Cut off in the middle of a word. The error expected below has the full sentence, so it must
    // come from the stored report, with the words before "bob" removed.
    status.StatusText = "Fehler beim Anmelden als Benutzer bob: Den Be";
    status.Running = true;
    sched.NotifyParallelProgress(status);
    status.Running = false;
    status.Completed = true;
    sched.NotifyParallelProgress(status);
    ASSERT_TRUE(apptest::waitFor([&] { return errors().size() == 2; }));
    EXPECT_EQ(errors()[1].Text2, QByteArray("bob: Den Benutzer bob gibt es nicht."));
    ASSERT_TRUE(Krutils::WriteSetting("rep_Docs", "3 kopiert", "Reports"));
    // The same message again, still with the failure in its text. Only the stored report has
    // changed, and that decides.
    sched.NotifyParallelProgress(status);
    apptest::spin(200);
    EXPECT_EQ(errors().size(), 2u) << "a run whose account was taken says nothing of the kind";
}

TEST_F(ServicePipeTest, AClientThatNeverReadsIsDropped) {
    // A raw client that connects and reads nothing.
    const QByteArray sock =
        (folder + QLatin1Char('/') + QLatin1String(SyncPipeServer::PipeName)).toLocal8Bit();
    // A bare socket, because the Client class would read whenever the event loop turns.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, sock.constData(), size_t(sock.size()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The system completes a connect before the server has accepted it, so the server's own count
    // is what to wait for.
    ASSERT_TRUE(apptest::waitFor([&] { return server->Pipe.PipeCount() == 1; }));
    // Tables of 3 MiB each, sent faster than a non-reader takes them.
    sched.Rows = tSchedProfilesArray(3000, row(1.0, "Docs"));
    const QByteArray big = EncodeTable(sched.Rows);
    // Stops as soon as the client is gone, since there is then no first pipe to write to. Eight
    // tables make 24 MiB at most.
    for (int i = 0; i < 8 && server->Pipe.PipeCount() == 1; ++i) {
        server->Pipe.Write(server->Pipe.GetPipe(0), big, TableFrameKind);
        // Lets the server hand the socket what it will take. The rest stays queued, and that
        // growing backlog is what gets the client dropped.
        apptest::spin(20);
    }
    EXPECT_TRUE(apptest::waitFor([&] { return server->Pipe.PipeCount() == 0; }));
    ::close(fd);
}

} // namespace
