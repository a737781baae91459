#pragma once
// The service program without a run list: the background scheduler. It
// fills the scheduler's table from the stored profiles, serves the service
// channel, starts the scheduler a second later (unless "/NOSTART"), and
// while the channel cannot be served tries again four times about a second
// apart before it gives up.
#include "app/ProfileGrid.h"
#include "app/TmxScheduler.h"
#include "service/SyncPipeServer.h"

#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace ServiceMainForm {
class TFSyncMain;
}

namespace ServiceSchedulerMode {

class TSchedulerMode {
public:
    explicit TSchedulerMode(ServiceMainForm::TFSyncMain& Form);
    ~TSchedulerMode();

    // The form's showing without a run list: the program settings, the
    // table, the scheduler stopped, the channel served (or the retries
    // begun).
    void Show();
    // The start a second after the showing.
    void StartupTimerTimer();
    // One attempt to serve the channel again.
    void PipeTimerTimer();
    // The form closes: the clients learn that the service is gone.
    void Closing();
    // Running as a system service: the control signals start and stop this
    // scheduler, and the service's own states go to the channel's clients.
    void ServeServiceControl();

    TTmxScheduler Scheduler;
    TProfileGrid Grid;
    std::unique_ptr<SyncPipeServer::TdmSyncPipe> Server;
    QTimer StartupTimer;
    QTimer PipeTimer;
    // The folder of the channel (the service's runtime folder when empty).
    QString SocketFolder;
    // What the form's status line shows.
    QString StatusLabel() const;
    // The line of the channel's state, also when the scheduler reports.
    QString PipeStatus;

private:
    class ServiceSide;
    std::unique_ptr<ServiceSide> serviceSide_;
    ServiceMainForm::TFSyncMain& form_;
    QTimer quitWatch_;
};

} // namespace ServiceSchedulerMode
