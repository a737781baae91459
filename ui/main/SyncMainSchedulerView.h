#pragma once
// What the scheduler page shows of a scheduler: the window's own, or the
// service's as its channel reports it. One object per main window; it is
// the scheduler's view and the host of the service channel, which it owns.
#include "app/SyncPipeClient.h"
#include "app/TmxScheduler.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

class TFSyncMain;

class TSchedulerPageView : public TSchedulerView, public SyncPipeClient::TSyncPipeHost {
public:
    // Becomes the view of the window's scheduler and makes the service
    // channel (none in a "/P" worker).
    explicit TSchedulerPageView(TFSyncMain& Window);
    ~TSchedulerPageView() override;

    SyncPipeClient::TdmSyncPipe* Channel() const { return channel_.get(); }
    // "Lokaler Dienst: ", or the service's computer and ": ".
    QString ServicePrefix() const;
    // The service's current row (0 = none).
    int ServiceRow = 0;

    // ---- TSchedulerView ----
    void ShowSchedulerState(bool Local, std::uint8_t State, const QByteArray& ProfileName,
                            const QByteArray& StatusText) override;
    void ShowWorkerStatus(const QByteArray& ProfileName, const QByteArray& StatusText) override;
    void SetSchedulerButtonEnabled(bool On) override;
    QByteArray ShownProfileName() const override;

    // ---- TSyncPipeHost ----
    bool Terminating() override;
    bool SchedulerExists() override;
    bool InternalSchedulerChosen() override;
    void NotifySchedulerState(bool Local, std::uint8_t State, const QByteArray& ProfileName,
                              const QByteArray& StatusText) override;
    void ReplaceRows(const QList<QByteArray>& Rows) override;

private:
    void showProgress();
    void setProgressHidden();
    // A control of the service panel, found by its name: the page works
    // with or without the panel.
    template <class T> T* panelControl(const char* Name) const;
    TFSyncMain& window_;
    std::unique_ptr<SyncPipeClient::TdmSyncPipe> channel_;
};
