// The scheduler page as the view of the service's scheduler: what each state
// of the service channel shows, that the window's own scheduler ignores the
// service (and the reverse), the connection to a fake service socket, a
// worker's status in the overview and the grid, and the tray's cancel.
#include "app/Pipes.h"
#include "app/ProfileGrid.h"
#include "app/ServicePipeRecords.h"
#include "app/ServiceRecordCodec.h"
#include "app/SyncMultiCom.h"
#include "app/SyncPipeClient.h"
#include "app/SyncScheduler.h"
#include "app/SyncServiceControl.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Decision.h"
#include "kit/KitBackend.h"
#include "kit/Progress.h"
#include "kit/ScriptedBackend.h"
#include "platform/Locations.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/ui/main/FakeServiceSocket.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/SyncMain.h"
#include "ui/main/SyncMainSchedulerView.h"
#include "ui/widgets/KrElTreeUtils.h"
#include "ui/widgets/WidgetsBackend.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Puts a real main window in front of scripted dialogs and compares what its scheduler page,
// overview and grid show with exact German texts. The fixture builds one TestWindow per test. Most
// tests encode a record and hand it straight to the message handler of the page's channel, so
// results can be read on the next line; the connection test talks to a fake socket instead. Tray
// messages collect in the window's Statuses. Dialog back-end, message box hook and service
// back-end are process-wide pointers, so each must be put back before the object behind it goes.
static void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}

namespace {

using namespace ServicePipeRecords;

// Answers 0 whatever the text or kind, so a message box raised by the window cannot hold up the
// run waiting for a click.
int silentBox(const QString&, const QString&, Krutils::TBoxKind) {
    return 0;
}

// Pumps events until Done holds; false after ten seconds.
bool waitUntil(const std::function<bool()>& Done) {
    QElapsedTimer t;
    t.start();
    // The condition is asked before the clock, so one that already holds returns without pumping
    // an event, and one that comes true during the last round still counts.
    while (!Done()) {
        if (t.elapsed() > 10000) return false;
        // Runs on the window's own thread, so results posted by worker threads reach the page only
        // because events are pumped here. The short sleep after it keeps the loop from spinning.
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

// Replaces three virtual hooks of the main window with recorders. None of them calls the base
// version, so the tests read counts and texts instead of causing the real effects.
class TestWindow : public TFSyncMain {
public:
    using TFSyncMain::TFSyncMain;
    // What the tray was told: text, busy, level.
    QStringList Statuses;
    int ManagerClosed = 0, LocationChecks = 0;
    void ShowStatus(const QString& Text, bool Busy, int Level) override {
        // Busy is a bool and formats as 0 or 1, so an idle message reads "Timer angehalten.|0|3"
        // and one during a run "Profil wird ausgeführt: Dokumente|1|3".
        Statuses << QStringLiteral("%1|%2|%3").arg(Text).arg(Busy).arg(Level);
    }
    void CloseServiceManager() override { ++ManagerClosed; }
    void CheckServiceLocationOnce() override { ++LocationChecks; }
};

// For the pictures: a service that is installed, stopped unless told.
class InstalledStoppedService : public SyncServiceControl::TServiceBackEnd {
public:
    // Query hands out this value unchanged, and Start and Control succeed without touching it, so
    // the service stays in the state the test chose whatever the page asks of it.
    platform::ServiceState State = platform::ServiceState::Stopped;
    bool Open(const QString&, const QString&) override { return true; }
    bool Control(const QString&, const QString&, std::uint32_t) override { return true; }
    bool Query(const QString&, const QString&, platform::ServiceState& S) override {
        S = State;
        return true;
    }
    bool Start(const QString&, const QString&) override { return true; }
    void Sleep(int) override {}
};

class SchedulerView : public ::testing::Test {
protected:
    // The service's scheduler shown, without the panel connecting to it:
    // these tests drive the connection themselves.
    void showServiceQuietly() {
        // The blocker lasts to the end of this function: the button becomes checked but sends no
        // toggled signal, and its destructor lets signals through again for what the test does
        // next.
        const QSignalBlocker quiet(w->rbService);
        w->rbService->setChecked(true);
    }
    QTemporaryDir dir;
    tScriptedBackend backend;
    std::unique_ptr<TestWindow> w;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The hooks go in before the window is built, so a dialog raised by its constructor or
        // first showing already meets the scripted answers.
        KitBackend::Install(&backend);
        Decision::Install();
        Krutils::MessageBoxHook = &silentBox;
        OptionDialogs::InstallFactory();
        // The settings file lies in the fixture's temporary folder, so each test starts from fresh
        // settings and leaves none behind.
        w = std::make_unique<TestWindow>(
            QStringList{QStringLiteral("/INI=") + dir.path() + QStringLiteral("/view.ini")});
        w->show();
        QApplication::processEvents();
        ASSERT_FALSE(w->StartRefused);
        w->acAdvancedMode->trigger();
        // receive() and receiveTable() dereference the view and its channel unchecked. A null one
        // ends the test here, because a fatal failure in SetUp keeps the test body from running.
        ASSERT_NE(w->SchedulerView, nullptr);
        ASSERT_NE(channel(), nullptr);
        EXPECT_EQ(w->ServiceChannel(), channel());
    }
    void TearDown() override {
        // The window goes first, while the back-end and hooks it may still use are in place. The
        // settings file object is global and would otherwise outlive the temporary folder and
        // carry over into the next test.
        w.reset();
        KitBackend::Install(nullptr);
        Krutils::MessageBoxHook = nullptr;
        Krutils::SettingsIniFile.reset();
    }
    SyncPipeClient::TdmSyncPipe* channel() const { return w->SchedulerView->Channel(); }
    // A record as the service sends it, through the client's own handling.
    void receive(const TSyncCommunicationRecord& Record) {
        // Calls the handler directly, with no socket and no event loop between, which is why the
        // tests can check the page straight after receive().
        channel()->PipePipeMessage(SyncPipeClient::RecordKind, Record.Encode());
    }
    void receiveTable(const QList<QByteArray>& Names) {
        tSchedProfilesArray rows;
        for (const QByteArray& name : Names) {
            TSchedProfileRecord row;
            row.Name = name;
            // Both paths derive from the name, so "B" gets /l/B and /r/B and the grid's text for a
            // row can be predicted from the name alone.
            row.LeftPath = "/l/" + name;
            row.RightPath = "/r/" + name;
            rows << row;
        }
        channel()->PipePipeMessage(SyncPipeClient::TableKind, EncodeTable(rows));
    }
    // Saves a profile with both sides below the temporary folder; the side folders themselves are
    // not created. A failed assertion returns from this helper, not from the calling test.
    void store(const QByteArray& Name) {
        tSyncProfileBase p(Name);
        p.LeftPath = dir.path() + QStringLiteral("/l");
        p.RightPath = dir.path() + QStringLiteral("/r");
        ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
    }
    QString lastStatus() const { return w->Statuses.isEmpty() ? QString() : w->Statuses.last(); }
};

// Every state of the service as the page shows it, in the order a service
// sends them, with the panel's stop button following them.
TEST_F(SchedulerView, ServiceStatesAsOneTable) {
    QPushButton* btStop = w->btStop;
    // Signals stay on here, unlike in showServiceQuietly(), so the page's own handler for the
    // choice runs. It starts the poll timer, hence the stop has to come after this line.
    w->rbService->setChecked(true);
    // The panel's own polls would set the stop button from the system.
    w->ServiceCheckTimer.stop();
    const QString errorLog = platform::stateDir() + QStringLiteral("/ERRORS.LOG");
    // A log left by an earlier run could already hold the expected line and let the error case
    // pass without anything being written.
    QFile::remove(errorLog);
    const std::int64_t total = 4 * 1048576;

    // Fill sets fields on a fresh record and Check looks at the page after it was received. The
    // lambdas capture locals by reference, so the cases must not outlive this function.
    struct Case {
        const char* What;
        std::function<void(TSyncCommunicationRecord&)> Fill;
        std::function<void()> Check;
    };
    const std::vector<Case> cases{
        {"0 stopped", [](TSyncCommunicationRecord& r) { r.StateCode = StateStopped; },
         [&] {
             EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Lokaler Dienst: Timer ist aus."));
             EXPECT_EQ(w->btScheduler->text(), QStringLiteral("Timer an"));
             EXPECT_TRUE(w->btScheduler->isEnabled());
             EXPECT_TRUE(btStop->isEnabled());
             EXPECT_TRUE(w->gbSchedProfiles->title().isEmpty());
             EXPECT_EQ(lastStatus(), QStringLiteral("Timer angehalten.|0|3"));
         }},
        {"2 started", [](TSyncCommunicationRecord& r) { r.StateCode = StateStarted; },
         [&] {
             EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Lokaler Dienst: Timer läuft."));
             EXPECT_EQ(w->btScheduler->text(), QStringLiteral("Timer aus"));
             EXPECT_TRUE(w->rbInternalScheduler->isEnabled());
             EXPECT_TRUE(w->cbOnlyScheduledProfiles->isEnabled());
             EXPECT_EQ(lastStatus(), QStringLiteral("Timer läuft|0|5"));
         }},
        {"3 with empty texts", [](TSyncCommunicationRecord& r) { r.StateCode = StateRunning; },
         [&] {
             EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Lokaler Dienst: Timer läuft."));
             EXPECT_TRUE(w->btScheduler->isEnabled());
             EXPECT_TRUE(w->btCancelProfile->isHidden());
         }},
        {"3 with the next start",
         [](TSyncCommunicationRecord& r) {
             r.StateCode = StateRunning;
             r.Text2 = "Nächster Start:\r\nDocs";
         },
         [&] {
             // The same Text2 appears twice in different form: the label turns the line break into
             // one blank, while the tray text keeps the CR LF.
             EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Lokaler Dienst: Nächster Start: Docs"));
             EXPECT_EQ(lastStatus(), QStringLiteral("Lokaler Dienst: Nächster Start:\r\nDocs|0|3"));
         }},
        {"3 running a profile",
         [](TSyncCommunicationRecord& r) {
             r.StateCode = StateRunning;
             r.Text1 = "Dokumente";
         },
         [&] {
             EXPECT_EQ(w->lbStatus->text(),
                       QStringLiteral("Lokaler Dienst: Profil wird ausgeführt: Dokumente"));
             // During a run the timer button is locked and the cancel button appears, the opposite
             // of the case with empty texts, where the same state code leaves the timer button
             // usable and cancel hidden.
             EXPECT_FALSE(w->btScheduler->isEnabled());
             EXPECT_FALSE(w->btCancelProfile->isHidden()) << "the service's run may be cancelled";
             EXPECT_EQ(lastStatus(), QStringLiteral("Profil wird ausgeführt: Dokumente|1|3"));
         }},
        {"7 reading the file list",
         [](TSyncCommunicationRecord& r) {
             r.StateCode = StateProgress;
             r.Count = 12345;
             r.Text1 = "Erstellen der Dateiliste";
         },
         [&] {
             // With a Count but no Total the number is shown as entries read and the bar stays
             // hidden. With a Total, as in the bytes case, Count is a byte position.
             EXPECT_EQ(w->lbProgressInfo->text(), QStringLiteral("Einlesen ... 12345 Einträge"));
             EXPECT_FALSE(w->lbProgressInfo->isHidden());
             EXPECT_TRUE(w->pbProfile->isHidden());
             EXPECT_EQ(w->btCancelProfile->text(), QStringLiteral("Abbrechen"));
             EXPECT_FALSE(w->btScheduler->isEnabled());
         }},
        {"7 preparing, skippable",
         [](TSyncCommunicationRecord& r) {
             r.StateCode = StateProgress;
             r.Step = 2;
             r.StepCount = 5;
             r.ProgressKind = 1;
         },
         [&] {
             EXPECT_EQ(w->lbProgressInfo->text(), QStringLiteral("Vorbereitung, Schritt 2 von 5"));
             // The caption changes for this record; the bytes case that follows checks that it
             // goes back to "Abbrechen".
             EXPECT_EQ(w->btCancelProfile->text(), QStringLiteral("Überspringen"));
         }},
        {"7 bytes",
         [&](TSyncCommunicationRecord& r) {
             r.StateCode = StateProgress;
             r.Total = total;
             r.Count = total / 4;
         },
         [&] {
             EXPECT_FALSE(w->pbProfile->isHidden());
             EXPECT_TRUE(w->lbProgressInfo->isHidden());
             // Total is 4 * 1048576 = 4194304 and Count a quarter of it, 1048576, which gives 25
             // on the bar and "( 25.00%)" in the text, padded by a blank.
             EXPECT_EQ(w->pbProfile->value(), 25);
             const QString blank = QStringLiteral(" ");
             EXPECT_EQ(w->lbProgressNumbers->text(),
                       SyncFileStuff::FormatSizeShort(blank, total / 4) + QStringLiteral(" von ") +
                           SyncFileStuff::FormatSizeShort(blank, total) + QStringLiteral(" ( 25.00%)"));
             EXPECT_EQ(w->btCancelProfile->text(), QStringLiteral("Abbrechen"));
         }},
        {"7 without a total keeps the bar", [](TSyncCommunicationRecord& r) { r.StateCode = StateProgress; },
         [&] {
             // The record carries neither Count nor Total, so the 25 comes from the bytes case
             // just before. Moving or removing that case breaks this one.
             EXPECT_FALSE(w->pbProfile->isHidden());
             EXPECT_EQ(w->pbProfile->value(), 25);
         }},
        {"8 waiting for access",
         [](TSyncCommunicationRecord& r) {
             r.StateCode = StateWaitingForAccess;
             r.Text1 = "Warte auf Zugriff: a.txt";
         },
         [&] {
             EXPECT_TRUE(w->pbProfile->isHidden());
             EXPECT_EQ(w->lbProgressInfo->text(), QStringLiteral("Warte auf Zugriff: a.txt"));
             EXPECT_FALSE(w->btCancelProfile->isHidden());
         }},
        {"9 error",
         [](TSyncCommunicationRecord& r) {
             r.StateCode = StateError;
             r.Text2 = "Kein Zugriff";
         },
         [&] {
             // An error goes to the title of the profile box and, with a CR LF after it, to the
             // log. The status line must not take the text over, which the last check of this case
             // covers.
             EXPECT_EQ(w->gbSchedProfiles->title(), QStringLiteral("SERVICE ERROR: Kein Zugriff"));
             QFile log(errorLog);
             ASSERT_TRUE(log.open(QIODevice::ReadOnly));
             EXPECT_TRUE(log.readAll().contains("SERVICE ERROR: Kein Zugriff\r\n"));
             EXPECT_NE(w->lbStatus->text(), QStringLiteral("Lokaler Dienst: Kein Zugriff"));
         }},
        {"5 finished with a text",
         [](TSyncCommunicationRecord& r) {
             r.StateCode = StateRunFinished;
             r.Text2 = "Fertig.";
         },
         [&] { EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Lokaler Dienst: Fertig.")); }},
        {"1 stopping", [](TSyncCommunicationRecord& r) { r.StateCode = StateStopping; },
         [&] {
             // Stopping has the same words as stopped, so the two differ by their buttons: here
             // both the timer button and the panel's stop button are locked.
             EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Lokaler Dienst: Timer ist aus."));
             EXPECT_FALSE(w->btScheduler->isEnabled());
             EXPECT_FALSE(btStop->isEnabled());
             EXPECT_FALSE(w->cbOnlyScheduledProfiles->isEnabled()) << "only for the own scheduler";
             EXPECT_TRUE(w->Exit1->isEnabled());
             EXPECT_TRUE(w->lbProgressInfo->text().isEmpty());
         }},
    };
    // The record is new for each case but the window is not reset, so what a case leaves on the
    // page is the starting point of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TSyncCommunicationRecord r;
        c.Fill(r);
        receive(r);
        c.Check();
    }

    // The table shows the profile box; a worker's state 12 fills cells 3
    // and 4 of its row, and the service's current row is highlighted.
    receiveTable({"A", "B"});
    EXPECT_FALSE(w->gbSchedProfiles->isHidden());
    // Two profiles give three rows because row 0 is the heading; "A" is row 1 and "B" row 2. Cell
    // takes the column first, then the row.
    ASSERT_EQ(w->ProfileGrid->RowCount(), 3);
    EXPECT_EQ(w->ProfileGrid->Cell(1, 2), "B");
    EXPECT_EQ(w->ProfileGrid->Cell(2, 2), "L: /l/B\x01R: /r/B");
    TSyncCommunicationRecord r;
    r.StateCode = StateWorkerStatus;
    // This name selects the row: "B" stands in row 2, so Text2 lands in cell (3, 2) and Text1 in
    // (4, 2), while (4, 1) of "A" stays empty.
    r.StopProfileName = "B";
    r.Text1 = "[b]Abbruch";
    r.Text2 = "Kopiere 3 von 9";
    r.CurrentRow = 2;
    receive(r);
    EXPECT_EQ(w->ProfileGrid->Cell(3, 2), "Kopiere 3 von 9");
    EXPECT_EQ(w->ProfileGrid->Cell(4, 2), "[b]Abbruch");
    EXPECT_EQ(w->ProfileGrid->Cell(4, 1), "");
    EXPECT_EQ(w->ServiceCurrentRow(), 2);
    EXPECT_NE(w->lbStatus->text(), QStringLiteral("Lokaler Dienst: Kopiere 3 von 9"));

    // The service stopped or gone: the box goes.
    TSyncCommunicationRecord gone;
    gone.StateCode = StateStoppedByCommand;
    receive(gone);
    EXPECT_TRUE(w->gbSchedProfiles->isHidden());
    // The profile rows are dropped along with the box; the one row left is the heading.
    EXPECT_EQ(w->ProfileGrid->RowCount(), 1);
    if (!windowstest::ScreenshotFolder().isEmpty()) {
        // The panel as for an installed service that is stopped.
        InstalledStoppedService manager;
        SyncServiceControl::SetBackEnd(&manager);
        w->ServiceProgramPresent = true;
        w->PageControl1->setCurrentWidget(w->tsScheduler);
        w->ServiceCheckTimer.stop();
        w->UpdateServiceStatus();
        receive(TSyncCommunicationRecord());
        windowstest::Screenshot(*w, QStringLiteral("SchedulerPage-ServiceStopped"));
        // The manager is a local of this block, so polling has to end and the back-end has to be
        // unset before the block does.
        w->ServiceCheckTimer.stop();
        SyncServiceControl::SetBackEnd(nullptr);
    }
}

// Only the scheduler the page shows is applied: the service's states while
// the own one is shown change nothing, and the own one's while the service
// is shown neither.
TEST_F(SchedulerView, OnlyTheShownSchedulerIsApplied) {
    ASSERT_TRUE(w->rbInternalScheduler->isChecked());
    w->Statuses.clear();
    const QString before = w->lbStatus->text();
    // The first argument says whose state it is: false for the service, true for the window's own
    // scheduler. The page shows the own one here, so both calls must leave it as it was.
    w->Scheduler->NotifySchedulerState(false, StateRunning, QByteArray(), QByteArray());
    w->Scheduler->NotifySchedulerState(false, StateError, QByteArray(), "x");
    EXPECT_EQ(w->lbStatus->text(), before);
    EXPECT_TRUE(w->Statuses.isEmpty());
    EXPECT_FALSE(w->gbSchedProfiles->title().startsWith(QStringLiteral("SERVICE ERROR")));

    // The own scheduler's states, without a prefix.
    w->Scheduler->StartScheduler();
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Timer läuft."));
    EXPECT_EQ(w->btScheduler->text(), QStringLiteral("Timer aus"));
    EXPECT_FALSE(w->rbService->isEnabled()) << "no switch while the own scheduler runs";
    w->Scheduler->StopScheduler(QByteArray());
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Timer ist aus."));
    EXPECT_EQ(w->btScheduler->text(), QStringLiteral("Timer an"));
    EXPECT_TRUE(w->rbService->isEnabled());

    showServiceQuietly();
    w->Statuses.clear();
    // The reverse direction. The label still reads what StopScheduler left, since the quiet switch
    // does not rewrite it, and a state that got through would change it to "Timer läuft.".
    w->Scheduler->NotifySchedulerState(true, StateStarted, QByteArray(), QByteArray());
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Timer ist aus."));
    EXPECT_TRUE(w->Statuses.isEmpty());
}

// Connecting to a fake service socket: the request is 10 for an idle
// service and 8 for a busy one; a reconnect closes what the page holds
// first. Without the service, or for another computer, the service is not
// active.
TEST_F(SchedulerView, ConnectingToTheService) {
    using namespace ServiceRecordCodec;
    servicetest::FakeServiceSocket server;
    ASSERT_TRUE(server.Active());
    std::vector<QByteArray>& received = server.Received;

    showServiceQuietly();
    w->WizardMode = false;
    // Shown by hand, so that finding it hidden after the connect proves that connecting hides it.
    w->btCancelProfile->show();
    w->ConnectServiceScheduler(false);
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Verbunden mit lokalem Dienst"));
    EXPECT_TRUE(channel()->Connected());
    EXPECT_TRUE(w->btCancelProfile->isHidden());
    EXPECT_TRUE(w->cbOnlyScheduledProfiles->isHidden());
    EXPECT_TRUE(w->ServiceCheckTimer.isActive());
    EXPECT_EQ(w->LocationChecks, 1);
    EXPECT_EQ(w->ManagerClosed, 0);
    // The argument is a running total, not a number of new requests: 1 after the first connect, 2
    // after the reconnect and 3 after the cancel.
    ASSERT_TRUE(server.WaitFor(1));
    EXPECT_EQ(received[0].at(ofsMsgType), char(cmdRefresh));

    // A busy service: the record it last sent asks for the table at once.
    TSyncCommunicationRecord busy;
    busy.Busy = 1;
    busy.StateCode = StateRunning;
    channel()->PipePipeMessage(SyncPipeClient::RecordKind, busy.Encode());
    w->ConnectServiceScheduler(true);
    EXPECT_EQ(w->ManagerClosed, 1);
    EXPECT_TRUE(channel()->Connected());
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Verbunden mit lokalem Dienst"));
    ASSERT_TRUE(server.WaitFor(2));
    EXPECT_EQ(received.back().at(ofsMsgType), char(cmdRefreshWithTable));
    // The page's cancel asks the service to abort its running profile.
    w->btCancelProfile->click();
    ASSERT_TRUE(server.WaitFor(3));
    EXPECT_EQ(received.back().at(ofsMsgType), char(cmdAbortRunning));
    // Pins the number itself. The check above compares with the same constant and would still pass
    // if the command were renumbered.
    EXPECT_EQ(int(cmdAbortRunning), 9);
    if (!windowstest::ScreenshotFolder().isEmpty()) {
        InstalledStoppedService manager;
        manager.State = platform::ServiceState::Running;
        SyncServiceControl::SetBackEnd(&manager);
        w->ServiceProgramPresent = true;
        w->PageControl1->setCurrentWidget(w->tsScheduler);
        w->ServiceCheckTimer.stop();
        w->UpdateServiceStatus();
        receiveTable({"Dokumente", "Fotos"});
        TSyncCommunicationRecord running;
        running.StateCode = StateRunning;
        running.Text1 = "Dokumente";
        receive(running);
        windowstest::Screenshot(*w, QStringLiteral("SchedulerPage-ServiceRunning"));
        w->ServiceCheckTimer.stop();
        SyncServiceControl::SetBackEnd(nullptr);
    }

    server.Stop();
    w->ConnectServiceScheduler(true);
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Dienst nicht aktiv"));
    EXPECT_TRUE(w->ServiceCheckTimer.isActive()) << "the panel's polls go on";

    // The panel's choice of another computer: its service is asked first,
    // away from the window's thread (here: stopped there), and its name is
    // the prefix.
    InstalledStoppedService manager;
    SyncServiceControl::SetBackEnd(&manager);
    // Neither radio button nor edit is deleted here: tsScheduler is their parent. The button stays
    // unchecked, and the edit's text is what later stands before the colon in the status line.
    auto* local = new QRadioButton(QStringLiteral("Lokal"), w->tsScheduler);
    local->setObjectName(QStringLiteral("rbLocalService"));
    auto* computer = new QLineEdit(QStringLiteral("fileserver"), w->tsScheduler);
    computer->setObjectName(QStringLiteral("edComputerName"));
    const int checks = w->LocationChecks;
    w->ConnectServiceScheduler(true);
    // Read before events are pumped again, so the interim text is still there; the final one
    // arrives during waitUntil().
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Verbinden..."));
    EXPECT_TRUE(waitUntil([&] { return w->lbStatus->text() == QStringLiteral("Dienst nicht aktiv"); }));
    EXPECT_FALSE(channel()->Connected());
    // Its settings are its own.
    EXPECT_EQ(w->LocationChecks, checks);
    // A record with no field set counts as stopped, as the text "Timer ist aus." shows.
    TSyncCommunicationRecord stopped;
    receive(stopped);
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("fileserver: Timer ist aus."));
    w->ServiceCheckTimer.stop();
    // The manager is a local and is gone before TearDown runs, so the window must be destroyed
    // here, ahead of it. The later reset in TearDown then finds an empty pointer and does nothing.
    w.reset();
    SyncServiceControl::SetBackEnd(nullptr);
}

// A worker's status: column 2 of its overview items (#1 as a blank), and
// its row's status and cancel link, which a completed one clears.
TEST_F(SchedulerView, WorkerStatusFillsOverviewAndRow) {
    store("Alpha");
    store("Beta");
    w->cbOnlyScheduledProfiles->setChecked(false);
    w->RefreshLists(QByteArray(), true, false, SyncProfileBaseClass::CurrentTime(), true);
    // The scheduler counts its profiles from 0, Alpha before Beta, while the grid has a heading
    // row. Index 1 here is therefore row 2 in the Cell calls below.
    ASSERT_EQ(w->Scheduler->FindRow("Beta"), 1);
    SyncMultiCom::TMultiComMessage m;
    m.MsgType = 5;
    m.ProfileName = "Beta";
    // The literal is split because a hex escape takes in all hex digits that follow: written in
    // one piece, the "3" would become part of the \x01 character.
    m.StatusText = "Kopiere\x01"
                   "3 von 9";
    m.Running = true;
    w->Scheduler->NotifyParallelProgress(m);
    QTreeWidgetItem* beta = nullptr;
    for (QTreeWidgetItem* item : KrElTreeUtils::AllItems(*w->clbMultiple))
        if (w->ItemProfileName(item) == "Beta") beta = item;
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->text(2), QStringLiteral("Kopiere 3 von 9"));
    EXPECT_EQ(w->ProfileGrid->Cell(3, 2), "Kopiere\x01"
                                          "3 von 9");
    EXPECT_EQ(w->ProfileGrid->Cell(4, 2), "[b]Abbruch");

    m.StatusText = "Fertig";
    m.Running = false;
    m.Completed = true;
    // The same message is sent again with Running off and Completed on. The status text is
    // replaced, the cancel link in cell 4 is emptied and the scheduler no longer counts index 1 as
    // running.
    w->Scheduler->NotifyParallelProgress(m);
    EXPECT_EQ(beta->text(2), QStringLiteral("Fertig"));
    EXPECT_EQ(w->ProfileGrid->Cell(4, 2), "");
    EXPECT_FALSE(w->Scheduler->Running(1));
}

// The tray's cancel presses Skip when the progress window shows only Skip.
TEST_F(SchedulerView, TrayCancelPressesSkipWhenOnlySkipShows) {
    WidgetsBackend::InstallWindows();
    // The global pointer is aimed at a local window object, so the old value is kept and put back
    // before p goes out of scope.
    TFProgress* shared = Progress::FProgress;
    TFProgress p;
    Progress::FProgress = &p;
    TFProgress::StartCount(&p, 10, false, false, true);
    QApplication::processEvents();
    w->acCancel->setEnabled(true);
    w->acCancel->trigger();
    // Tells the two buttons apart: the skip mark is set while the cancel mark is still 0, so the
    // tray's cancel did not abort the run.
    EXPECT_EQ(p.Skipped.load(), -1);
    EXPECT_EQ(p.Cancelled.load(), 0);
    TFProgress::EndProgress(&p);
    Progress::FProgress = shared;
    KitBackend::Install(&backend);
}

} // namespace
