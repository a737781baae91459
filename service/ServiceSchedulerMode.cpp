/*
 * Runs the background scheduler behind the service's main form and keeps its channel served.
 * Show() hooks the scheduler and the grid into the form, fills the table and opens the channel. A
 * channel that listens leads to StartupTimer and so to StartScheduler(); one that does not leads
 * to PipeTimer, whose attempts end either in the same start or in closing the form. The form's
 * Close() calls Closing() while the channel still exists, and the destructor then takes everything
 * apart.
 */
#include "service/ServiceSchedulerMode.h"

#include "app/SyncCommunication.h"
#include "kit/Progress.h"
#include "profile/SyncProfileBaseClass.h"
#include "service/ServiceControl.h"
#include "service/ServiceMainForm.h"
#include "service/TmxServiceUnit.h"

namespace ServiceSchedulerMode {

namespace {
const QString pipeName = QString::fromLatin1(SyncPipeServer::PipeName);
} // namespace

TSchedulerMode::TSchedulerMode(ServiceMainForm::TFSyncMain& Form) : form_(Form) {
    Scheduler.ServiceHosted = true;
    Scheduler.MainForm = &Form;
    Scheduler.Grid = &Grid;
    Scheduler.OnQuit = [this] { form_.Close(); };
    StartupTimer.setSingleShot(true);
    StartupTimer.setInterval(1000);
    StartupTimer.callOnTimeout([this] { StartupTimerTimer(); });
    PipeTimer.setInterval(10000);
    PipeTimer.callOnTimeout([this] { PipeTimerTimer(); });
    // A quit request (a signal) ends the program even while no pass runs.
    quitWatch_.setInterval(250);
    quitWatch_.callOnTimeout([this] {
        // While a timer pass runs the close is put off; the next look, 250 ms later, tries again.
        if (Progress::AbortAll.load() && !Scheduler.InTimerPass.load()) form_.Close();
    });
}

// What the service's control signals need of the scheduler.
class TSchedulerMode::ServiceSide : public TmxServiceUnit::TServiceScheduler {
public:
    explicit ServiceSide(TTmxScheduler& Scheduler) : scheduler_(Scheduler) {
        TmxServiceUnit::SetServiceScheduler(this);
        TmxServiceUnit::NotifySchedulerStateHook = [this](int State, const QString& Text) {
            scheduler_.NotifySchedulerState(true, std::uint8_t(State), QByteArray(), Text.toUtf8());
        };
    }
    ~ServiceSide() override {
        TmxServiceUnit::SetServiceScheduler(nullptr);
        // An empty function, not a null one, so that a state reported later can still be called
        // through the hook.
        TmxServiceUnit::NotifySchedulerStateHook = [](int, const QString&) {};
    }
    void StartScheduler() override { scheduler_.StartScheduler(); }
    void StopScheduler() override { scheduler_.StopScheduler(QByteArray()); }
    bool InTimerPass() const override { return scheduler_.InTimerPass.load(); }

private:
    TTmxScheduler& scheduler_;
};

void TSchedulerMode::ServeServiceControl() {
    // Without this check a second call would register the new side first and then destroy the old
    // one, whose destructor would clear the new registration.
    if (!serviceSide_) serviceSide_ = std::make_unique<ServiceSide>(Scheduler);
}

TSchedulerMode::~TSchedulerMode() {
    // Goes first: until then a control signal could start the scheduler again while its timers are
    // being stopped.
    serviceSide_.reset();
    StartupTimer.stop();
    PipeTimer.stop();
    quitWatch_.stop();
    Scheduler.Timer1.stop();
    Scheduler.Timer2.stop();
    SyncPipeServer::CloseServicePipe(Server);
    // Scheduler and Grid are members of this object, so the form must not keep pointers to them.
    form_.Scheduler = nullptr;
    form_.ProfileGrid = nullptr;
}

QString TSchedulerMode::StatusLabel() const {
    return Scheduler.StatusLabel;
}

void TSchedulerMode::Show() {
    form_.Scheduler = &Scheduler;
    form_.ProfileGrid = &Grid;
    // The service's grid lists only timed profiles.
    form_.OnlyScheduledProfiles = true;
    Scheduler.ConfigureWorkers();
    Server = SyncPipeServer::OpenServicePipe(&Scheduler, SocketFolder);
    // Command 11: a client stops a profile that runs in a worker.
    Server->OnStopWorkerProfile = [this](const QByteArray& Name) {
        const std::int32_t row = Scheduler.FindRow(Name);
        if (row >= 0) Scheduler.StopProfile(row);
    };
    form_.RefreshProfileList(QByteArray(), true, false, SyncProfileBaseClass::CurrentTime(), false);
    Scheduler.StopScheduler(QByteArray());
    quitWatch_.start();
    if (Server->IsListening()) {
        PipeStatus = QStringLiteral("Opened pipe ") + pipeName;
        StartupTimer.start();
    } else {
        PipeTimer.setInterval(1000);
        PipeTimer.start();
        PipeStatus = QStringLiteral("ERROR opening pipe ") + pipeName;
    }
    Scheduler.StatusLabel = PipeStatus;
}

void TSchedulerMode::StartupTimerTimer() {
    StartupTimer.stop();
    if (form_.StartRefused) {
        form_.Close();
        return;
    }
    // With "/NOSTART" the scheduler stays stopped while the channel is still served; the window's
    // button or the service control can start it later.
    if (!form_.Arguments.contains(QStringLiteral("/NOSTART"))) Scheduler.StartScheduler();
}

void TSchedulerMode::PipeTimerTimer() {
    if (!Server->IsListening()) {
        PipeStatus = QStringLiteral("reopening pipe ") + pipeName;
        Server->Pipe.SetActive(false);
        Server->Open(SocketFolder);
    }
    if (Server->IsListening()) {
        PipeStatus = QStringLiteral("reopening pipe OK: ") + pipeName;
        Scheduler.StatusLabel = PipeStatus;
        StartupTimer.start();
        PipeTimer.stop();
        return;
    }
    // The interval counts the attempts in its last two digits.
    PipeTimer.setInterval(PipeTimer.interval() + 1);
    // Counting from 1000, failed attempts make 1001, 1002 and 1003, which return here; the fourth
    // makes 1004, and 1004 % 100 = 4 gives up. The four attempts depend on Show() beginning at a
    // multiple of 100.
    if (PipeTimer.interval() % 100 <= 3) return;
    PipeTimer.stop();
    PipeStatus = QStringLiteral("given up opening pipe: ") + pipeName;
    Scheduler.StatusLabel = PipeStatus;
    // Without its channel nobody can reach the scheduler: the program ends
    // rather than idle without end.
    TmxServiceUnit::ErrorLine(PipeStatus);
    // Set before Close(), which calls OnClosed before it returns.
    form_.ExitCode = TmxServiceUnit::StartFailedExitCode;
    form_.Close();
}

void TSchedulerMode::Closing() {
    Scheduler.Timer1.stop();
    Scheduler.Timer2.stop();
    // Sent now because the destructor closes the channel.
    SyncCommunication::SendServiceStatus(ServicePipeRecords::StateStoppedByCommand, QByteArray(),
                                         QByteArray());
}

} // namespace ServiceSchedulerMode
