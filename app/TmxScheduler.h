#pragma once
// The scheduler as both programs create it: it shows the scheduler's state,
// rebuilds the grid from the table, writes the table to the timer log and
// makes the profiles of the main form. Without a view (the service program)
// every state goes to the clients of the service channel first, then to the
// form's texts below; the interactive program's window is the view.
#include "app/SyncScheduler.h"

#include <QString>

// What the interactive program's window shows of the scheduler: its own, or
// the service's that the service channel reports (Local false).
class TSchedulerView {
public:
    virtual ~TSchedulerView() = default;
    virtual void ShowSchedulerState(bool Local, std::uint8_t State, const QByteArray& ProfileName,
                                    const QByteArray& StatusText) = 0;
    // A worker's status text for the profile's items of the overview.
    virtual void ShowWorkerStatus(const QByteArray& ProfileName, const QByteArray& StatusText) = 0;
    virtual void SetSchedulerButtonEnabled(bool On) = 0;
    // The profile the window shows, selected again when the lists are
    // rebuilt.
    virtual QByteArray ShownProfileName() const = 0;
};

class TTmxScheduler : public TdmScheduler {
public:
    explicit TTmxScheduler(QObject* Parent = nullptr);

    void NotifySchedulerState(bool Local, std::uint8_t State, const QByteArray& ProfileName,
                              const QByteArray& StatusText) override;
    void NotifySchedulerSensitiveState(bool ProfileRunning) override;
    // The row of the message's profile takes its status; the service's
    // clients get it as state 12.
    void NotifyParallelProgress(const SyncMultiCom::TMultiComMessage& Message) override;
    std::unique_ptr<tProfile> CreateNewProfile() override;
    void UpdateProfileList(TDateTime Time) override;

    // The grid from Rows.
    void UpdateGrid();
    // The grid as a text block in the timer log (when the log is on).
    void LogProfileList();

    // The window, in the interactive program.
    TSchedulerView* View = nullptr;

    // What the service's form shows: its status line and its scheduler
    // button.
    QString StatusLabel = QStringLiteral("Scheduler is inactive.");
    QString SchedulerButtonCaption = QStringLiteral("&Start Scheduler");
    bool SchedulerButtonEnabled = true;
    // Whether the program runs profiles in worker processes (the program
    // setting SeparateProcesses above 0).
    bool SeparateProcessesOn() const;
};
